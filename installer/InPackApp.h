#pragma once
// The setup program: its start-up checks, the background window, the wizard and the install
// state the pages fill and the install sequence reads.

#include "CString.h"
#include "OsVersion.h"
#include "PropSheet.h"
#include "SoftInst.h"
#include "WinApp.h"

#include <memory>
#include <vector>

class CInPackFrame;

class CInPackApp : public CWinApp {
public:
    CInPackApp();
    ~CInPackApp() override;

    // The whole run: checks, background window, wizard. FALSE in every case.
    BOOL InitInstance() override;
    int ExitInstance() override;
    // Shows theLastError in the error report window when it holds an error.
    void ShowError();
    // "Are you sure you want to exit the setup?"; TRUE for Yes.
    BOOL ConfirmExit();

    // The program's path as started (the distribution lies beside it); by default this process's.
    static void SetProgramPath(const char* path);

    // This build's record (never null once constructed).
    const CSoftVer* Record() const { return m_pRecord; }
    // TRUE when this build's record lists a file whose flags share a bit with mask.
    BOOL IsFileByFlag(DWORD mask) const;
    // TRUE once the install sequence has run to its end.
    BOOL Installed() const { return m_bInstalled; }

    CPropertySheet* m_pWizard = nullptr;
    HBITMAP m_hSideBitmap = nullptr;
    OSVERSIONINFO m_osVersion{};
    CString m_strDestFolder; // ends in "/"
    CString m_strDestPath;   // the same without it
    CString m_strInstFolder; // as recorded at start, ends in "/", or empty
    int m_nInstMajor = 0;
    int m_nInstMinor = 0;
    int m_nCommonReg = 0;
    int m_nCommonSet = 0;
    int m_nSetAccess = 0;
    int m_nInstCommonReg = -1;
    int m_nInstCommonSet = -1;
    int m_nInstSetAccess = -1;
    // FALSE when the recorded folder failed the trust test: nothing is removed there
    BOOL m_bInstFolderTrusted = FALSE;
    CSoftInst m_softInst;

    // Versions as one number: major * 100 + minor.
    int InstalledVersion() const { return m_nInstMajor * 100 + m_nInstMinor; }
    int ThisVersion() const { return m_softInst.GetMajor() * 100 + m_softInst.GetMinor(); }

private:
    friend class CPageProcess;
    BOOL CheckStart();
    void RunWizard();

    const CSoftVer* m_pRecord = nullptr;
    std::unique_ptr<CInPackFrame> m_pFrame;
    CString m_strTitle;
    BOOL m_bInstalled = FALSE;
};

// The running setup program.
CInPackApp* GetInPackApp();
