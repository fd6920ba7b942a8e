#pragma once
// corvane's application object. It owns the option store, the device lists, the product
// record, the trace files and the automation server, and decides at start-up which face the
// process shows: a registration run ("RegServer", "UnregServer"), the hidden automation
// engine ("Embedding", "Automation") or the interactive recorder.

#include "AppOptProf.h"
#include "ChainCache.h"
#include "DebugProt.h"
#include "FileDSS.h"
#include "FootCtrl.h"
#include "HotKeys.h"
#include "OsVersion.h"
#include "RecFmt.h"
#include "RecView.h"
#include "SoftInst.h"
#include "TapiDevs.h"
#include "WaveDevs.h"
#include "WinApp.h"

#include <memory>
#include <vector>

class CAudioDevLink;
class CMainFrame;

// Messages of the application's windows.
constexpr UINT WM_TRAYNOTIFY = WM_USER + 5;
constexpr UINT WM_ABOUTLINK = WM_USER + 7;
constexpr UINT WM_APAUSEDLG = WM_USER + 13;
// WM_THINICON and WM_THINTITLE of the thin strip are in ThinView.h.

// The recent-file commands.
constexpr UINT ID_FILE_MRU_FIRST = 57616;
constexpr UINT ID_FILE_MRU_LAST = 57631;

class CMainApp : public CWinApp {
public:
    CMainApp();
    ~CMainApp() override;

    // The process arguments (argv[0] the program), given by main before the application runs.
    static void SetArgs(int argc, char** argv);

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Ctrl+C, SIGTERM and SIGHUP close the main window as File -> Exit does.
    static void TakeStopRequests(HWND frame);
    BOOL PreTranslateMessage(MSG* msg) override;
    int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId) override;

    // Shows the error held in theLastError, or hands it to the automation client.
    int ReportError();
    // The report text of the error record: the seven labelled lines and the record's details.
    CString BuildReportText();
    HMODULE InitMail();
    BOOL InitSchem();
    int SetPriority();
    void WriteProtHeader(CDebugProt* file, BOOL automatic);

    // Recent files (the list lives in the current user's branch under the product key).
    void AddToRecentFileList(LPCTSTR path);
    void RemoveRecentFile(LPCTSTR path);
    BOOL OnOpenRecentFile(UINT id);
    CString GetRecentFile(UINT id) const;
    void RemoveRecentCmd(UINT id);
    const std::vector<CString>& GetRecentFiles() const { return m_recent; }

    BOOL DoOpenFileDlg(CString& path, UINT titleId);
    HWND GetSafeOwner(CWnd* parent, HWND* reenable);

    // Faces and edition rules fixed at start-up.
    BOOL IsAutomation() const { return m_pOpt->IsAutomation(); }
    BOOL IsPlayerOnly() const { return m_bPlayerOnly; }
    BOOL IsModemEdition() const { return m_bModemEdition; }
    BOOL IsInitialized() const { return m_bInitialized; }
    BOOL IsEdition(const char* code) const;
    int GetFileKindMask() const { return m_nFileKindMask; }
    BOOL IsLargeFonts() const { return m_bLargeFonts; }

    CAppOptProf& Options() { return *m_pOpt; }
    CSoftInst& Product() { return m_softInst; }
    CWaveDevs& WaveInDevs() { return m_waveIn; }
    CWaveDevs& WaveOutDevs() { return m_waveOut; }
    CMixerDevs& MixerDevs() { return m_mixers; }
    CTapiDevs& TapiDevs() { return m_tapiDevs; }
    CMapRecFmts& RecFmts() { return m_recFmts; }
    CFileDSS* GetDSS() const { return m_pDSS.get(); }
    HMODULE GetMailModule() const { return m_hMail; }
    void AddExitDelete(const char* path) { m_exitDelete.push_back(path); }
    UINT GetClipFormat() const { return m_clipFormat; }
    const RECT& GetOtherMainRect() const { return m_rcOtherMain; }
    const RECT& GetOtherThinRect() const { return m_rcOtherThin; }
    const OSVERSIONINFO& GetOsVersion() const { return m_osVersion; }
    // "Software\<company>\<product>" of this build.
    CString GetProductKey() const { return m_softInst.GetRegKey(); }
    CDebugProt* GetTrace1() const { return m_pTrace1.get(); }
    // The two trace files as the Debug dialog switches them (general, sound activation).
    std::unique_ptr<CDebugProt>& TraceSlot(int n) { return n == 1 ? m_pTrace1 : m_pTrace2; }
    CHotKeys* GetHotKeys() const { return m_pHotKeys.get(); }
    CMainFrame* GetMainFrame() const;

    int m_nCommonReg = 0;
    int m_nCommonSet = 0;
    int m_nSetAccess = -1;
    int m_nInstMajor = 0;
    int m_nInstMinor = 0;

private:
    BOOL InitInstanceSteps();
    BOOL StartInteractiveChecks();
    void OpenTraceFiles();
    // FALSE when a running copy took the start over (the new copy ends).
    BOOL LookForOtherCopy();
    void RegisterWindowClasses();
    void LoadRecentFiles();
    void SaveRecentFiles();
    void InitDevices();
    void OpenStartupFile();
    // The work of a recorder that was killed (or crashed) before it was saved: the user is asked
    // whether to open it, one such file at a time. TRUE when one was opened.
    BOOL OfferRecoveredSound();
    void ShowMainWindow();
    // The box shown while the window is not in its normal state: FALSE when the text was
    // recorded instead of shown (hidden without MinHideErr).
    BOOL PrepareShow(const char* text, UINT type, BOOL recordBox);

    BOOL m_bInitialized = FALSE;
    HMODULE m_hMail = nullptr;
    BOOL m_bModemEdition = FALSE;
    BOOL m_bPlayerOnly = FALSE;
    int m_nFileKindMask = 3;
    CWaveDevs m_waveIn;
    CWaveDevs m_waveOut;
    CTapiDevs m_tapiDevs;
    CMixerDevs m_mixers;
    CMapRecFmts m_recFmts;
    std::unique_ptr<CFileDSS> m_pDSS;
    std::vector<CString> m_exitDelete;
    UINT m_clipFormat = 0;
    RECT m_rcOtherMain{0, 0, 0, 0};
    RECT m_rcOtherThin{0, 0, 0, 0};
    CSoftInst m_softInst;
    OSVERSIONINFO m_osVersion{};
    BOOL m_bLargeFonts = FALSE;
    UINT m_nMaxSizeWFmt = 0;
    std::unique_ptr<CAppOptProf> m_pOpt;
    std::unique_ptr<CAudioDevLink> m_pDevLink;
    std::unique_ptr<CHotKeys> m_pHotKeys;
    std::unique_ptr<CDebugProt> m_pTrace1;
    std::unique_ptr<CDebugProt> m_pTrace2;
    std::vector<CString> m_recent;
    CString m_appName;
    CString m_regCompany;
    CString m_regProduct;
    BOOL m_bServer = FALSE;
};

extern CMainApp theApp;

// Step texts of the main view ("0.1 sec", "10 min") to seconds.
double ParseSeconds(const char* text);
