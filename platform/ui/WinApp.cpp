/*
 * Holds the application object together with the start-up, message loop and helpers that work
 * through it. Constructing a CWinApp records it in g_app, and AfxWinMain needs that done before it
 * runs: it prepares the folders and the GUI, calls InitInstance and then Run, whose loop offers
 * messages to PreTranslateMessage before dispatching them and calls OnIdle when the queue is
 * empty. Message boxes and wait cursors use g_app when there is one and otherwise fall back to
 * file-level state or no owner.
 */
#include "WinApp.h"

#include "FrameWnd.h"
#include "UiCore.h"

#include "platform/base/Root.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>

namespace {
CWinApp* g_app = nullptr;
int g_globalWait = 0;
std::string g_appName = "dictsuite";
} // namespace

// Before blocking in GetMessage, OnIdle is called with 0, 1, 2 and so on until it returns FALSE or
// a message arrives; the count starts again at 0 after each handled message. A thread that is not
// a CWinApp gets no idle calls, and a null thread is accepted.
int AfxRunMessageLoop(CWinThread* thread) {
    MSG m;
    auto* app = dynamic_cast<CWinApp*>(thread);
    for (;;) {
        // idle work (the bars' command states) each time the queue has run dry
        for (LONG n = 0; app && !::PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE); ++n)
            if (!app->OnIdle(n))
                break;
        // Zero means WM_QUIT, whose wParam becomes the exit code below.
        if (!::GetMessage(&m, nullptr, 0, 0))
            break;
        bool done = false;
        // A TRUE answer means the message is used up, so it is neither translated nor dispatched.
        if (app)
            done = app->PreTranslateMessage(&m) != FALSE;
        else if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP)
            done = dict::ui::PreTranslateInLoop(m, nullptr);
        if (!done) {
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
    }
    if (thread)
        thread->m_nExitCode = static_cast<int>(m.wParam);
    return static_cast<int>(m.wParam);
}

CWinApp::CWinApp(LPCTSTR appName) {
    g_app = this;
    if (appName)
        g_appName = appName;
    // Both names point into g_appName's buffer, which outlives the object's use of them; without a
    // name the default stays.
    m_pszAppName = g_appName.c_str();
    m_pszExeName = g_appName.c_str();
    m_bAutoDelete = FALSE;
    dict::SetThreadLoop(&AfxRunMessageLoop);
    dict::AttachCurrentThread(this);
}

CWinApp::~CWinApp() {
    // Another application object may have registered itself since, and its entry must stay.
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::Run() {
    dict::ui::EnsureApp();
    m_nExitCode = AfxRunMessageLoop(this);
    return ExitInstance();
}
int CWinApp::ExitInstance() { return m_nExitCode; }

// Only mouse button and key messages with a window are offered; everything else goes straight to
// dispatch. For keys the order matters: the windows from the target upwards, then dialog
// navigation, then the main window.
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    if (!msg->hwnd)
        return FALSE;
    HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    // a mouse button goes to the windows it lands in and their parents only
    if (msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONDBLCLK)
        return CWnd::WalkPreTranslateTree(main, msg);
    if (msg->message < WM_KEYDOWN || msg->message > WM_SYSKEYUP)
        return FALSE;
    if (CWnd::WalkPreTranslateTree(main, msg))
        return TRUE;
    // a dialog without an object of the class library navigates by itself
    HWND top = ::GetAncestor(msg->hwnd, GA_ROOT);
    auto w = dict::ui::Find(top);
    // The dialog's answer is final, so the main window's accelerators do not see keys typed in
    // such a dialog.
    if (w && w->isDialog && !dict::ui::AttachedWnd(top))
        return ::IsDialogMessage(top, msg);
    // the main window's own handling (accelerators) also sees keys of other top-level windows
    if (main && top != main)
        if (CWnd* mw = CWnd::FromHandlePermanent(main); mw && mw->PreTranslateMessage(msg))
            return TRUE;
    return FALSE;
}

// The first idle pass asks the control bars of every visible frame for their command states; a
// hidden frame's bars are brought up to date at the first idle pass after it is shown.
BOOL CWinApp::OnIdle(LONG count) {
    // Later passes have nothing to do, and the FALSE below lets the loop block after one pass.
    if (count == 0)
        for (HWND h : dict::ui::TopLevelWindows()) {
            auto w = dict::ui::Find(h);
            if (!w || w->threadKey != dict::ui::ThreadKey())
                continue;  // another thread's window has its own idle time
            if (!::IsWindowVisible(h))
                continue;
            // Top-level windows that are not a CFrameWnd, or have no object attached, give null
            // here and are passed over.
            if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h)); frame && ::IsWindow(h))
                frame->UpdateControlBars();
        }
    return FALSE;
}

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
    HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    // A box owned by a hidden window is avoided by showing it without an owner.
    if (owner && !::IsWindowVisible(owner))
        owner = nullptr;
    // An icon is added only when the caller chose none: MB_YESNO alone gets the question mark,
    // while MB_YESNO with an icon of its own keeps it.
    if ((type & MB_ICONMASK) == 0) {
        UINT t = type & MB_TYPEMASK;
        if (t == MB_OK || t == MB_OKCANCEL)
            type |= MB_ICONEXCLAMATION;
        else if (t == MB_YESNO || t == MB_YESNOCANCEL)
            type |= MB_ICONQUESTION;
        else if (t == MB_ABORTRETRYIGNORE || t == MB_RETRYCANCEL)
            type |= MB_ICONEXCLAMATION;
    }
    return ::MessageBox(owner, prompt, m_pszAppName, type);
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIcon(m_hInstance, MAKEINTRESOURCE(id)); }
HICON CWinApp::LoadStandardIcon(LPCTSTR name) const { return ::LoadIcon(nullptr, name); }
HCURSOR CWinApp::LoadStandardCursor(LPCTSTR name) const { return ::LoadCursor(nullptr, name); }

// Calls nest: two begins and one end leave the count at 1 and the cursor showing. The count does
// not drop below zero, so a surplus end has no lasting effect, and code 0 only sets the cursor
// again.
void CWinApp::DoWaitCursor(int code) {
    if (code > 0)
        ++m_waitCount;
    else if (code < 0 && m_waitCount > 0)
        --m_waitCount;
    ::SetCursor(m_waitCount > 0 ? ::LoadCursor(nullptr, IDC_WAIT) : nullptr);
}
void CWinApp::BeginWaitCursor() { DoWaitCursor(1); }
void CWinApp::EndWaitCursor() { DoWaitCursor(-1); }

namespace dict::ui {
int WaitCursorCount() {
    // The clamp keeps a negative global count from reducing the application's own.
    return (g_app ? g_app->WaitCursorCount() : 0) + std::max(g_globalWait, 0);
}
} // namespace dict::ui

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() {
    // The calling thread's own main window comes before the application's.
    if (CWinThread* t = AfxGetThread(); t && t->m_pMainWnd)
        return t->m_pMainWnd;
    return g_app ? g_app->m_pMainWnd : nullptr;
}
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
LPCTSTR AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : g_appName.c_str(); }

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
    if (g_app)
        return g_app->DoMessageBox(text, type, helpId);
    return ::MessageBox(nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    CString s;
    s.LoadString(promptId);
    // A help id of -1, the default, stands for the prompt's own id.
    return AfxMessageBox(s.GetString(), type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    // The returned pointer is the text stored in this set. Set nodes do not move when others are
    // added, so it stays valid for the rest of the program.
    static std::set<std::string> names;
    char name[96];
    // The attributes make up the name, so equal requests share one class: style 8 without handles
    // gives "Afx:8:0:0:0".
    std::snprintf(name, sizeof name, "Afx:%x:%lx:%lx:%lx", classStyle,
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(cursor)),
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(background)),
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(icon)));
    auto [it, added] = names.insert(name);
    if (added) {
        WNDCLASS wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.hIcon = icon;
        wc.lpszClassName = it->c_str();
        ::RegisterClass(&wc);
    }
    return it->c_str();
}

BOOL AfxRegisterClass(WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName)
        return FALSE;
    WNDCLASS existing;
    // A class that is already registered counts as success and keeps its existing attributes.
    if (::GetClassInfo(wc->hInstance, wc->lpszClassName, &existing))
        return TRUE;
    return ::RegisterClass(wc) ? TRUE : FALSE;
}

int AfxWinMain(int argc, char** argv) {
    // The layer's folders first: one that is refused (a runtime folder of another account, a data
    // folder that cannot be made) ends the program with its reason and an error code, before
    // anything half started would end it as a crash.
    try {
        dict::RuntimeDir();
        dict::DataDir();
        dict::ConfigDir();
    } catch (const std::exception& e) {
        const char* program = argc > 0 && argv[0] ? argv[0] : "dictsuite";
        // Only the part after the last slash is printed, so "/opt/bin/tool" reports as "tool".
        const char* slash = std::strrchr(program, '/');
        std::fprintf(stderr, "%s: %s\n", slash ? slash + 1 : program, e.what());
        return 1;
    }
    dict::ui::EnsureApp();
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    // Static because m_lpCmdLine points into it; the pointer is taken after the last append, since
    // growing may move the buffer. Arguments are joined by single spaces without quotes.
    static std::string cmdLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            cmdLine += ' ';
        cmdLine += argv[i];
    }
    app->m_lpCmdLine = cmdLine.data();
    // On FALSE the loop is not run: a main window made so far is destroyed, and ExitInstance still
    // supplies the exit code.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

// Without an application object the nesting is counted in g_globalWait; the comma expression
// raises it and still yields IDC_WAIT.
CWaitCursor::CWaitCursor() {
    if (g_app)
        g_app->BeginWaitCursor();
    else
        ::SetCursor(::LoadCursor(nullptr, (++g_globalWait, IDC_WAIT)));
}
// With two objects alive the inner one's end leaves the count at 1, so the cursor stays until the
// outer one goes.
CWaitCursor::~CWaitCursor() {
    if (g_app)
        g_app->EndWaitCursor();
    else if (--g_globalWait <= 0)
        ::SetCursor(nullptr);
}
// Sets the cursor again without touching the count, for use after something else has changed it.
void CWaitCursor::Restore() {
    if (g_app)
        g_app->DoWaitCursor(0);
    else
        ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}
