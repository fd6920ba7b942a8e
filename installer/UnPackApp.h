#pragma once
// The uninstall program: its checks, the confirmation, and the one-page wizard that removes the
// telephone product.

#include "CString.h"
#include "DeleteBat.h"
#include "FrameWnd.h"
#include "OsVersion.h"
#include "PropSheet.h"
#include "SoftInst.h"
#include "WinApp.h"

#include <memory>

// The owner of the wizard: a minimised frame whose class marks a running wizard.
class CUnPackFrame : public CFrameWnd {
public:
    CUnPackFrame();
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

class CUnPackApp : public CWinApp {
public:
    CUnPackApp();
    ~CUnPackApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    void ShowError();

    // The program's own path (the folder it lies in must be the recorded install folder); by
    // default this process's.
    static void SetProgramPath(const char* path);

    CPropertySheet* m_pWizard = nullptr;
    HBITMAP m_hSideBitmap = nullptr;
    OSVERSIONINFO m_osVersion{};
    CString m_strInstFolder; // ends in "/"
    CString m_strInstPath;   // the same without it
    int m_nInstMajor = 0;
    int m_nInstMinor = 0;
    CSoftInst m_softInst;
    CDeleteBat m_deleteBat;
    int m_nCommonReg = -1;
    int m_nCommonSet = -1;
    // TRUE once every step ran and everything was removed
    BOOL m_bRemoved = FALSE;

private:
    BOOL CheckStart();
    void RunWizard();
    // A reader's failure with its tag in front, shown; always FALSE.
    BOOL Report(const char* tag);

    std::unique_ptr<CUnPackFrame> m_pFrame;
    CString m_strTitle;
};

// The running uninstall program (null in another program).
CUnPackApp* GetUnPackApp();
