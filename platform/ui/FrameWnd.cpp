/*
 * Builds a top-level window around a view and keeps its title, menu state, layout, status text and
 * command routing in step. LoadFrame collects the resources of one id and calls Create; while the
 * window is being made, OnCreate creates the view through OnCreateClient and CreateView and lays
 * it out. InitialUpdateFrame has to come after that, because it finds the views through their
 * windows. From then on m_pViewActive decides who sees a command first, until OnDestroy clears it.
 * The end runs through OnNcDestroy to PostNcDestroy, which may delete the object.
 */
#include "FrameWnd.h"

#include "Menu.h"
#include "Resource.h"
#include "View.h"
#include "WinApp.h"

#include <vector>

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_NCDESTROY()
    ON_WM_SIZE()
    ON_WM_INITMENUPOPUP()
    ON_MESSAGE(WM_SETMESSAGESTRING, &CFrameWnd::OnSetMessageString)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    // Only a table that LoadFrame loaded is destroyed here; one assigned to m_hAccelTable from
    // outside stays with its owner.
    if (m_ownsAccel && m_hAccelTable)
        ::DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);  // ours, not the window's
    return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCTSTR menuName, DWORD exStyle, CCreateContext* context) {
    HMENU menu = nullptr;
    // The menu is loaded before the window is made, so a name that cannot be loaded fails with no
    // window created.
    if (menuName) {
        menu = ::LoadMenu(nullptr, menuName);
        if (!menu)
            return FALSE;
    }
    m_hMenuDefault = menu;
    if (windowName)
        m_strTitle = windowName;
    // OnCreate runs inside CreateEx, so the context is kept in a member for it. The context
    // belongs to the caller and may live on its stack, hence the reset straight after.
    m_pCreating = context;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // A default left edge means a default size as well: rectDefault carries no real width or
    // height.
    if (rect.left == CW_USEDEFAULT)
        width = height = CW_USEDEFAULT;
    BOOL ok = CreateEx(exStyle, className, windowName, style, rect.left, rect.top, width, height,
                       parent ? parent->m_hWnd : nullptr, menu, context);
    m_pCreating = nullptr;
    if (!ok) {
        if (menu && !::IsWindow(m_hWnd))
            ::DestroyMenu(menu);
        m_hMenuDefault = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT idResource, DWORD defaultStyle, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = idResource;
    // the title is the first part of the id's string, up to a line break
    CString title;
    // "Recorder\nWave" has its break at index 8, so Left(8) keeps "Recorder". Without a string the
    // application's name is used, and without that the title stays empty.
    if (title.LoadString(idResource)) {
        int nl = title.Find('\n');
        if (nl >= 0)
            title = title.Left(nl);
    } else if (const char* app = AfxGetAppName()) {
        title = app;
    }
    m_strTitle = title;
    const int id = static_cast<int>(idResource);
    // Create refuses a menu name it cannot load, so an id without a menu passes null and the frame
    // simply opens without one.
    LPCTSTR menuName = dict::ui::FindMenuRes(id) ? MAKEINTRESOURCE(idResource) : nullptr;
    if (!Create(nullptr, m_strTitle, defaultStyle, rectDefault, parent, menuName, 0, context))
        return FALSE;
    if (dict::ui::FindImageRes(id, true)) {
        m_hIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(idResource));
        if (m_hIcon) {
            SetIcon(m_hIcon, TRUE);
            SetIcon(m_hIcon, FALSE);
        }
    }
    // A table set before LoadFrame takes precedence, and m_ownsAccel then stays false.
    if (!m_hAccelTable && dict::ui::FindAccelRes(id)) {
        m_hAccelTable = ::LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(idResource));
        m_ownsAccel = m_hAccelTable != nullptr;
    }
    if (::IsWindow(m_hWnd))
        OnUpdateFrameTitle(TRUE);
    return ::IsWindow(m_hWnd) ? TRUE : FALSE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    CCreateContext* context = m_pCreating;
    // Without a context from Create, the window's creation parameter is taken for one, so a
    // non-null parameter must point to a CCreateContext.
    if (!context && cs)
        context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (!OnCreateClient(cs, context))
        return -1;
    RecalcLayout();
    return 0;
}

// No view class is a success with an empty client area; a view class whose view cannot be made
// fails the whole frame through OnCreate's -1.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (context && context->m_pNewViewClass)
        return CreateView(context, AFX_IDW_PANE_FIRST) ? TRUE : FALSE;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    if (!context || !context->m_pNewViewClass)
        return nullptr;
    CObject* obj = context->m_pNewViewClass->CreateObject();
    auto* wnd = dynamic_cast<CWnd*>(obj);
    if (!wnd) {
        delete obj;
        return nullptr;
    }
    CRect client;
    GetClientRect(&client);
    // Set before the view's Create, which receives the same context and can already find its frame
    // there.
    context->m_pCurrentFrame = this;
    if (!wnd->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context)) {
        delete wnd;  // a view deletes itself only once its window existed
        return nullptr;
    }
    if (auto* view = dynamic_cast<CView*>(wnd))
        context->m_pLastView = view;
    return wnd;
}

void CFrameWnd::InitialUpdateFrame(void*, BOOL makeVisible) {
    if (!m_pViewActive)
        if (auto* first = dynamic_cast<CView*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))))
            SetActiveView(first, FALSE);
    // every view of the frame, children of children included, in creation order
    std::vector<HWND> pending{m_hWnd};
    std::vector<HWND> views;
    // Walks the tree depth first with a stack. Children are pushed in reverse so that the first is
    // popped first: with children A and B, and A1 inside A, the visits run A, A1, B.
    while (!pending.empty()) {
        HWND h = pending.back();
        pending.pop_back();
        std::vector<HWND> kids;
        for (HWND c = ::GetWindow(h, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            pending.push_back(*it);
        if (h != m_hWnd && dynamic_cast<CView*>(CWnd::FromHandlePermanent(h)))
            views.push_back(h);
    }
    // The handles were collected beforehand because an update handler may create or destroy
    // windows; one that has gone meanwhile is passed over.
    for (HWND v : views)
        if (::IsWindow(v))
            ::SendMessage(v, WM_INITIALUPDATE, 0, 0);
    RecalcLayout();
    if (makeVisible)
        ActivateFrame();
}

void CFrameWnd::ActivateFrame(int cmdShow) {
    // -1 lets the current state choose: a minimized frame is restored, any other is shown.
    if (cmdShow == -1)
        cmdShow = IsIconic() ? SW_RESTORE : SW_SHOW;
    ShowWindow(cmdShow);
    if (IsWindowVisible())
        BringWindowToTop();
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (view == old)
        return;
    // The switch happens before either view is told, so GetActiveView gives the new view in both
    // calls. The old view hears first; a null view just deactivates the old one.
    m_pViewActive = view;
    if (notify && old)
        old->OnActivateView(FALSE, view, old);
    if (notify && view)
        view->OnActivateView(TRUE, view, old);
}

CWnd* CFrameWnd::GetMessageBar() {
    HWND bar = m_hWnd ? ::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR) : nullptr;
    return bar ? CWnd::FromHandle(bar) : nullptr;
}

void CFrameWnd::SetMessageText(LPCTSTR text) {
    if (CWnd* bar = GetMessageBar())
        bar->SetWindowText(text ? text : "");
}

void CFrameWnd::SetMessageText(UINT id) {
    CString text;
    text.LoadString(id);
    SetMessageText(text);
}

// A text pointer in lParam wins; only when it is null is wParam read as a string id.
LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
    if (lParam)
        SetMessageText(reinterpret_cast<LPCTSTR>(lParam));
    else
        SetMessageText(static_cast<UINT>(wParam));
    return 0;
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    // Order matters: each step takes its room from client and the pane gets what is left. With a
    // client 300 high and a status bar of 20, the bar covers 280 to 300 and the pane 0 to 280.
    RepositionControlBars(client);
    // A hidden bar takes no room. One that is registered as a control bar is left to
    // RepositionControlBars, or it would be placed twice.
    if (HWND bar = ::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR);
        bar && ::IsWindowVisible(bar) && !GetControlBar(AFX_IDW_STATUS_BAR)) {
        CRect r;
        ::GetWindowRect(bar, &r);
        int h = r.Height();
        ::MoveWindow(bar, client.left, client.bottom - h, client.Width(), h, TRUE);
        client.bottom -= h;
    }
    if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::MoveWindow(pane, client.left, client.top, client.Width(), std::max(0, client.Height()), TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // A minimized frame has no useful client area, so its children keep their last places.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

// Only stores the text; the caption changes when OnUpdateFrameTitle runs.
void CFrameWnd::SetTitle(LPCTSTR title) { m_strTitle = title ? title : ""; }

void CFrameWnd::OnUpdateFrameTitle(BOOL) {
    if (m_hWnd)
        SetWindowText(m_strTitle);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
    // A match sends WM_COMMAND to the frame, so accelerators take the same route as menu items,
    // active view first. A disabled frame, as under a modal dialog, takes no accelerators.
    if (m_hAccelTable && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && m_hWnd &&
        ::IsWindowEnabled(m_hWnd))
        return ::TranslateAccelerator(m_hWnd, m_hAccelTable, msg) ? TRUE : FALSE;
    return FALSE;
}

// Commands go to the active view first, then to the frame.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    if (CView* view = m_pViewActive; view && view->m_hWnd)
        if (view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
            return TRUE;
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Before a popup of the menu bar opens, each item asks the command route for its state.
void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
    if (sysMenu || !popup)
        return;
    CCmdUI state;
    state.m_pMenu = popup;
    UINT count = popup->GetMenuItemCount();
    for (UINT i = 0; i < count; ++i) {
        UINT id = popup->GetMenuItemID(static_cast<int>(i));
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;  // separators and popups
        state.m_nIndex = i;
        state.m_nID = id;
        // Ids from 0xF000 up are still asked for their state, but are not greyed for want of a
        // handler.
        state.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000);
    }
}

void CFrameWnd::OnClose() {
    // the main window's close ends the program's message loop once the window is gone
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    // The frame gets WM_DESTROY before its children do, and a view deletes itself with its window,
    // so the pointer is dropped while it is still valid.
    m_pViewActive = nullptr;
    CWnd::OnDestroy();
}

void CFrameWnd::OnNcDestroy() {
    CWinApp* app = AfxGetApp();
    // Decided before the base call, which can end in the deletion of this object; afterwards only
    // the locals are used.
    bool isMain = app && app->m_pMainWnd == this;
    CWnd::OnNcDestroy();
    if (isMain) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
}

// A frame made with new belongs to its window.
void CFrameWnd::PostNcDestroy() {
    if (m_bAutoDelete)
        delete this;
}

CFrameWnd* GetParentFrameOf(const CWnd* wnd) {
    if (!wnd)
        return nullptr;
    for (HWND h = ::GetParent(wnd->m_hWnd); h; h = ::GetParent(h))
        if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h)))
            return f;
    return nullptr;
}
