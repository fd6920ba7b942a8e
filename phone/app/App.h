#pragma once
// The telephone server's application object. It owns the program's long-lived objects (the
// stores Options, Set and Wnd, the product table, the lines, the users, the application's own
// engine client, the logs and the loading window), runs the start-up sequence from nothing to open
// lines, and offers the helpers the rest of the program reaches through the one application
// object: the error report, the default recording format, the folder check, the digit sounds,
// the MAPI mail sender, the loading progress and the diagnostic header.

#include "CString.h"
#include "ErrorRecords.h"
#include "MailJob.h"
#include "OsVersion.h"
#include "RegOpt.h"
#include "SoftInst.h"
#include "WinApp.h"
#include "WinTypes.h"

#include <deque>
#include <memory>
#include <vector>
#include <mutex>

class CLoadingDlg;
class CUsers;
class CUser;
class QS;
class Frm;

// The fixed name of the single-instance mutex (the show-yourself message's is WM_MESS_SHOWME_NAME).
constexpr const char* kInstanceMutexName = "Ringmoor-Instance-3C9E1F47-5A2B-4D6E-8F10-B7C4A9D2E580";

// The installed version the program runs with.
constexpr int kProductMajor = 1;
constexpr int kProductMinor = 20;

class App : public CWinApp {
public:
    App();
    ~App() override;

    BOOL InitInstance() override;

    // Shows one error record (and frees it and the trace); without a record only the trace goes.
    // At most one error window is open at a time: another error waits until it is closed, unless
    // it is the same error or a delivery worker's that nobody can answer; those, and the retries of
    // waiting deliveries, go to the event log without a window.
    void ReportError(std::unique_ptr<ErrorRecord> record, std::unique_ptr<CString> trace = nullptr);
    // The default recording format (see the data layer's GetDefWFrmt).
    int GetDefWFrmt(BYTE* buffer, int size);
    BOOL IsDefWFrmt(const WAVEFORMATEX* format);
    // Makes a folder path usable: trimmed, relative names inside the program folder, created on
    // the operator's word when it is missing.
    BOOL CheckFoldApp(CString& folder);
    // The sound file of a keypad character ('0'..'9', 'A'..'D'); empty for any other.
    CString GetDigitSndFile(char ch);
    // Sends one alert mail through Simple MAPI (mail workers only).
    BOOL SendMail(CMailJob* job);
    void InitMail();
    void SetLoadingText(const char* text);
    void SetLoadingPos(int pos);
    CString GetDebugInfo();
    CString GetSysInfo();
    void SetLogEventUse(BOOL use);
    CString GetFoldApp() const { return m_foldApp; }

    CSoftInst& GetSoftInst() { return *m_soft; }
    CRegOpt& GetOptions() { return *m_options; }
    CRegOpt& GetSet() { return *m_set; }
    CRegOpt& GetWnd() { return *m_wnd; }
    CUsers& GetUsers() { return *m_users; }
    QS& GetEngine() { return *m_engine; }
    BOOL IsEngineLoaded() const { return m_engineLoaded; }
    BOOL GetLogEventUse() const { return m_logEventUse; }
    int GetLogEventType() const { return m_logEventType; }
    BOOL GetLogSmtpUse() const { return m_logSmtpUse; }
    void SetLogEventType(int type) { m_logEventType = type; }
    void SetLogSmtpUse(BOOL use) { m_logSmtpUse = use; }
    BOOL IsLoading() const { return m_loading != nullptr; }
    CLoadingDlg* GetLoadingDlg() { return m_loading.get(); }
    UINT GetShowMeMessage() const { return m_showMe; }
    int GetMaxSizeWFmt() const { return m_maxWFmtSize; }
    // The main frame (null before it exists).
    Frm* GetFrame();

private:
    // The body of the start-up sequence; FALSE ends the program.
    BOOL Start();
    // Shows the record of the slot under the start-up tag and point.
    void ReportStartFailure(ErrorSlot& slot, int point);
    void ReportWinFailure(DWORD code, int point);
    void WriteLogEntry(UINT textId);
    void DestroyLoading();

    OSVERSIONINFO m_version{};
    HANDLE m_instanceMutex = nullptr;
    UINT m_showMe = 0;
    BOOL m_logEventUse = FALSE;
    std::mutex m_mailLock;
    HMODULE m_mailLib = nullptr;
    CString m_foldApp;
    std::unique_ptr<CRegOpt> m_options, m_set, m_wnd;
    std::unique_ptr<CSoftInst> m_soft;
    std::unique_ptr<CUsers> m_users;
    std::unique_ptr<QS> m_engine;
    BOOL m_engineLoaded = FALSE;
    std::unique_ptr<CLoadingDlg> m_loading;
    int m_logEventType = 1;
    BOOL m_logSmtpUse = FALSE;
    int m_installedMajor = 0, m_installedMinor = 0;
    int m_maxWFmtSize = 0;
    CString m_appTitle;
    // The error window on screen (its point and code), and the errors that wait for it to close.
    struct ShownError {
        CString point;
        DWORD code = 0;
    };
    std::vector<ShownError> m_errorsShown;
    std::deque<std::pair<std::unique_ptr<ErrorRecord>, std::unique_ptr<CString>>> m_errorsWaiting;
    void LogError(const ErrorRecord& record, const CString& details, BOOL shown);
    void ShowReport(std::unique_ptr<ErrorRecord> record, std::unique_ptr<CString> trace);
};

// The one application object (null before it exists).
App* GetTheApp();
// The product table of the running program (one of its own before the application exists).
CSoftInst& GetProductDescriptor();
