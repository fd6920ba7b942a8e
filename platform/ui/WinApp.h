#pragma once
// The application object: the GUI thread's CWinThread, its message loop, and the
// application-wide helpers (message boxes, window classes, the wait cursor).

#include "Thread.h"
#include "Wnd.h"

#include <string>

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;
    // Offers a message to the windows on its way before it is dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnIdle(LONG count);
    virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);

    HICON LoadIcon(UINT id) const;
    HICON LoadStandardIcon(LPCTSTR name) const;
    HCURSOR LoadStandardCursor(LPCTSTR name) const;
    void BeginWaitCursor();
    void EndWaitCursor();
    void DoWaitCursor(int code);  // 1 shows it, -1 takes one away, 0 shows it again
    int WaitCursorCount() const { return m_waitCount; }
    CWnd* GetMainWnd() { return m_pMainWnd; }

    // Profile settings (WinAppProfile.cpp): values under
    // HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>; the profile name
    // is the application name unless set. Without a registry key they live under
    // HKEY_CURRENT_USER\Software\<profile name>.
    LPCTSTR m_pszRegistryKey = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    void SetRegistryKey(LPCTSTR company);
    void SetProfileName(LPCTSTR name);
    // The registry path of the application's settings below HKEY_CURRENT_USER.
    CString GetAppRegistryPath() const;
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    // A null value removes the entry; a null entry removes the whole section.
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);

    DICT_DECLARE_RUNTIME_CLASS(CWinApp)

private:
    int m_waitCount = 0;
    std::string m_registryKey, m_profileName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCTSTR AfxGetAppName();
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
// Registers (once) a window class with these attributes and gives its name.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
BOOL AfxRegisterClass(WNDCLASS* wc);
// Runs the application object: InitInstance, then the message loop, then ExitInstance.
int AfxWinMain(int argc, char** argv);
// The GUI thread's message loop (also what a CWinThread without a thread function runs).
int AfxRunMessageLoop(CWinThread* thread);

// Shows the wait cursor while it lives.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};
