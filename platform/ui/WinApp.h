#pragma once
// The application object: the GUI thread's CWinThread, its message loop, and the
// application-wide helpers (message boxes, window classes, the wait cursor).

#include "Thread.h"
#include "Wnd.h"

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
    CWnd* GetMainWnd() { return m_pMainWnd; }

    DICT_DECLARE_RUNTIME_CLASS(CWinApp)

private:
    int m_waitCount = 0;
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
