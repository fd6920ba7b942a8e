/*
 * Turns window messages into calls on C++ objects and wraps the window functions those objects
 * need. AfxWndProc finds the object attached to a handle, records the message on a per-thread
 * stack and calls WindowProc, which tries OnWndMsg and leaves the rest to DefWindowProc. OnWndMsg
 * searches the message maps from the most derived class to the root, while WM_COMMAND and
 * WM_NOTIFY go through OnCommand and OnNotify. A window joins this path through CreateEx, which
 * hooks its creation, or SubclassWindow, and its WM_NCDESTROY parts it from the object.
 */
#include "Wnd.h"

#include "DataExchange.h"
#include "Menu.h"
#include "UiCore.h"
#include "WinApp.h"

#include <QApplication>
#include <QIcon>

#include <vector>

namespace {
// A stack, because messages nest: a handler that sends another message finds its own entry on top
// again once the inner call returns.
thread_local std::vector<MSG> t_current;  // the messages being handled, innermost last

// Objects that FromHandle made for windows without one of their own. The map owns them through
// unique_ptr, so a CWnd* handed out keeps its address until its entry is erased.
std::map<HWND, std::unique_ptr<CWnd>>& Temporaries() {
    static std::map<HWND, std::unique_ptr<CWnd>> m;
    return m;
}

// The destructor pops the message even when a handler throws. Copying is deleted because a second
// destructor would pop an entry it never pushed.
struct CurrentMessage {
    explicit CurrentMessage(const MSG& m) { t_current.push_back(m); }
    ~CurrentMessage() { t_current.pop_back(); }
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;
};

// Looks through derived maps before base maps and returns the first match, so a derived class's
// entry hides the base's one. Code and id count only for WM_COMMAND and WM_NOTIFY, with an
// inclusive id range: nID 100 and nLastID 109 match 109 but not 110.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            // A registered message's number is read through the pointer at each lookup, so it may
            // be assigned after the static table was built.
            UINT m = e->pRegistered ? *e->pRegistered : e->nMessage;
            if (m != message)
                continue;
            if (message == WM_COMMAND || message == WM_NOTIFY) {
                if (e->nCode == code && id >= e->nID && id <= e->nLastID)
                    return e;
                continue;
            }
            return e;
        }
        if (map->pfnGetBaseMap == nullptr)
            break;
    }
    return nullptr;
}
} // namespace

// ---- CCmdTarget ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root of the chain: a table with nothing but the closing entry, and a null base pointer
    // that ends FindEntry's walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The cast brings CN_UPDATE_COMMAND_UI back to its unsigned form: it came in as -1 and is
    // compared as 0xFFFFFFFF.
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e)
        return FALSE;
    if (pHandlerInfo)
        return TRUE;  // only asked whether there is a handler
    switch (e->kind) {
    case dict::ui::kUpdateUi: e->pfn(this, nID, reinterpret_cast<LPARAM>(pExtra)); return TRUE;
    // FALSE from the handler reports the command as unhandled, but the search is not resumed: an
    // entry for the same id in a base map is not tried.
    case dict::ui::kCommandEx: return e->pfn(this, nID, 0) ? TRUE : FALSE;
    default: e->pfn(this, nID, 0); return TRUE;
    }
}

// one count with the application's, so that a window's cursor question keeps it
void CCmdTarget::BeginWaitCursor() {
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(1);
    else
        ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}
void CCmdTarget::EndWaitCursor() {
    // Takes back one BeginWaitCursor, so the calls must come in pairs. Without an application
    // object nothing is counted, and the first call clears the cursor.
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(-1);
    else
        ::SetCursor(nullptr);
}

// ---- CCmdUI ----

void CCmdUI::Enable(BOOL on) {
    m_bEnableChanged = TRUE;
    // The item is addressed by position, so m_nIndex must be its current place in the menu.
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    else if (m_pOther)
        m_pOther->EnableWindow(on);
}
void CCmdUI::SetCheck(int check) {
    // A menu item knows two states, so any nonzero check ticks it. A control gets the number
    // itself, which lets 2 reach a three-state button as its indeterminate state.
    if (m_pMenu)
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    else if (m_pOther)
        m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}
void CCmdUI::SetText(LPCTSTR text) {
    if (m_pMenu) {
        // ModifyMenu replaces the item's flags along with its text. The grayed and checked bits
        // are read first and handed back, otherwise a new caption would enable and uncheck the
        // item.
        UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION);
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)), m_nID, text);
    } else if (m_pOther) {
        m_pOther->SetWindowText(text);
    }
}
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    // Reset on each run, so that an Enable call for an earlier item does not count for this one
    // when the same CCmdUI serves several.
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
    // With no update handler, the second OnCmdMsg only asks whether a command handler exists, the
    // 1 being just a non-null mark. Its answer becomes the enabled state, so an item nobody
    // handles is grayed.
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        // items with a command handler stay enabled
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, reinterpret_cast<void*>(1)));
    }
    return handled;
}

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // A temporary object does not own its window, so dropping it from the map leaves the window
    // alone.
    if (m_hWnd && !m_temporary) {
        HWND h = m_hWnd;
        // The link is cut before DestroyWindow because the derived parts of this object are
        // already gone. Messages sent during the destruction then find no object in AfxWndProc.
        dict::ui::AttachWnd(h, nullptr);
        m_hWnd = nullptr;
        if (::IsWindow(h))
            ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return hwnd ? dict::ui::AttachedWnd(hwnd) : nullptr; }

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    if (CWnd* w = dict::ui::AttachedWnd(hwnd))
        return w;
    auto& t = Temporaries();
    // Objects of windows that no longer exist are dropped first, so the map does not keep growing.
    // Both next and erase yield the following element, which keeps the iterator valid.
    for (auto it = t.begin(); it != t.end();)
        it = ::IsWindow(it->first) ? std::next(it) : t.erase(it);
    auto& slot = t[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
        slot->m_temporary = true;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd)
        return FALSE;
    m_hWnd = hwnd;
    dict::ui::AttachWnd(hwnd, this);
    // FromHandle answers with this object from now on, so the temporary one is deleted. A pointer
    // to it from an earlier FromHandle must not be used any more.
    Temporaries().erase(hwnd);
    return TRUE;
}

HWND CWnd::Detach() {
    // The window lives on and belongs to the caller, and the destructor will not destroy it. Its
    // window procedure stays as it is; UnsubclassWindow puts back a saved one before coming here.
    HWND h = m_hWnd;
    if (h)
        dict::ui::AttachWnd(h, nullptr);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // Attached before the procedure is changed, so that AfxWndProc finds the object from its first
    // message on.
    if (!Attach(hwnd))
        return FALSE;
    auto old = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    // Saving AfxWndProc itself would make DefWindowProc call it, and it would call this object
    // again without end. Null sends unhandled messages to the system's default procedure instead.
    m_pfnSuper = old == &AfxWndProc ? nullptr : old;
    ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd && m_pfnSuper)
        ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::HookNextCreation() {
    // Runs inside CreateWindowEx as soon as the handle exists, so m_hWnd is already valid in
    // handlers that run during creation. The lambda holds a bare this, so the object must outlive
    // the hook.
    dict::ui::SetCreationHook([this](HWND hwnd) {
        m_hWnd = hwnd;
        dict::ui::AttachWnd(hwnd, this);
        auto old = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC));
        m_pfnSuper = old == &AfxWndProc ? nullptr : old;
        ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
    });
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(0);
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    CREATESTRUCT cs = dict::ui::MakeCreateStruct(exStyle, className, windowName, style, x, y, width, height,
                                                 parent, idOrMenu, nullptr, param);
    if (!PreCreateWindow(cs))
        return FALSE;
    // Set only after PreCreateWindow has agreed, so that a refusal leaves no hook behind for
    // another window.
    HookNextCreation();
    HWND h = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                              cs.cx, cs.cy, cs.hwndParent, cs.hMenu, nullptr, cs.lpCreateParams);
    // Cleared after success and failure alike: a hook that never ran would take over the next
    // window the thread creates.
    dict::ui::SetCreationHook(nullptr);
    if (!h) {
        // A creation that fails late, for instance because OnCreate returned -1, may already have
        // set the handle through the hook.
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                    UINT id, LPVOID param) {
    // Edges become a position and a size: {10, 20, 110, 70} gives x 10, y 20, width 100 and height
    // 50. The id travels in the menu argument, where the system expects a child window's
    // identifier.
    return CreateEx(exStyle, className, windowName, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), param);
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void*) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, nullptr);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    // During this call AfxWndProc clears m_hWnd and PostNcDestroy may delete the object, so no
    // member is touched afterwards.
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        // Windows without an attached object are passed over. The window given as stop is still
        // asked before the walk ends.
        CWnd* w = FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg))
            return TRUE;
        if (h == stop)
            break;
        if (!(::GetWindowLong(h, GWL_STYLE) & WS_CHILD))
            break;  // a top-level window ends the chain
    }
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (!OnWndMsg(message, wParam, lParam, &r))
        r = DefWindowProc(message, wParam, lParam);
    return r;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    // Commands and notifications need their code and id for a match, so they never reach the plain
    // lookup below, which passes 0 for both.
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            if (result)
                *result = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        if (OnNotify(wParam, lParam, &r)) {
            if (result)
                *result = r;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, 0, 0);
    if (!e)
        return FALSE;
    r = e->pfn(this, wParam, lParam);
    if (result)
        *result = r;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // A control puts its handle in lParam and its code in the high word of wParam. Without a
    // handle the command comes from a menu or an accelerator, whose high words differ (0 and 1),
    // so CN_COMMAND stands in for both.
    int code = lParam ? HIWORD(wParam) : CN_COMMAND;
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm)
        return FALSE;
    // the control that sent it may handle its own notification first
    if (nm->hwndFrom && nm->hwndFrom != m_hWnd)
        if (CWnd* child = CWnd::FromHandlePermanent(nm->hwndFrom))
            for (const AFX_MSGMAP* map = child->GetMessageMap(); map;
                 map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
                const AFX_MSGMAP_ENTRY* hit = nullptr;
                for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn && !hit; ++e)
                    if (e->kind == dict::ui::kNotifyReflect && e->nCode == nm->code)
                        hit = e;
                if (hit) {
                    LRESULT scratch = 0;
                    if (hit->pfn(child, reinterpret_cast<WPARAM>(nm), reinterpret_cast<LPARAM>(result ? result : &scratch)))
                        return TRUE;
                    // A handler that declined ends the reflection: the control's base maps are not
                    // tried, and the parent's own map comes next.
                    break;
                }
            }
    UINT id = static_cast<UINT>(nm->idFrom);
    // a tool tip's requests name the tool in idFrom; they are found by the tip window's own id
    constexpr UINT kTipFirst = 0U - 520U, kTipLast = 0U - 539U;
    // These codes are negative numbers held in a UINT, so the order is reversed: kTipFirst is
    // 4294966776 and kTipLast 4294966757. Code -530, which is 4294966766, lies between them.
    if (nm->code <= kTipFirst && nm->code >= kTipLast && nm->hwndFrom)
        id = static_cast<UINT>(::GetDlgCtrlID(nm->hwndFrom));
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_NOTIFY, nm->code, id);
    if (!e)
        return FALSE;
    LRESULT handled = e->pfn(this, reinterpret_cast<WPARAM>(nm), reinterpret_cast<LPARAM>(result));
    // Only this kind lets the return value decide. Any other handler found here counts as having
    // dealt with the notification.
    if (e->kind == dict::ui::kNotifyEx)
        return handled ? TRUE : FALSE;
    return TRUE;
}

void CWnd::PostNcDestroy() {}
void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    try {
        // A failed check leaves by an exception, which skips the exchanges still to come; those
        // already made are not undone here. Exceptions of other types pass on to the caller.
        DoDataExchange(&dx);
    } catch (const dict::ui::DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

// The pointer leads into a vector that may move when messages nest, so copy what is needed before
// any call that may send another message.
const MSG* CWnd::GetCurrentMessage() { return t_current.empty() ? nullptr : &t_current.back(); }

LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m)
        return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = dict::ui::AttachedWnd(hwnd);
    if (!w)
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    LRESULT r;
    {
        // The scope ends before the clean-up below, so PostNcDestroy runs with this message
        // already off the stack.
        CurrentMessage cur(m);
        r = w->WindowProc(message, wParam, lParam);
    }
    // A handler may have detached or deleted the object meanwhile, so w is compared with the
    // attached pointer before it is touched.
    if (message == WM_NCDESTROY) {
        // the window is gone: the object lets go of it, and may delete itself
        if (dict::ui::AttachedWnd(hwnd) == w) {
            dict::ui::AttachWnd(hwnd, nullptr);
            // With a null handle the destructor will not destroy the window a second time.
            w->m_hWnd = nullptr;
            w->m_pfnSuper = nullptr;
            w->PostNcDestroy();
        }
    }
    return r;
}

// default handlers
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// None of these handlers uses its arguments. Default passes on the message as it arrived, so a
// derived handler that calls its base with changed values does not change what the system gets.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnActivateApp(BOOL, DWORD) { Default(); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnEnterSizeMove() { Default(); }
void CWnd::OnExitSizeMove() { Default(); }
void CWnd::OnHotKey(UINT, UINT, UINT) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }

// wrappers
LRESULT CWnd::SendMessage(UINT m, WPARAM w, LPARAM l) const { return ::SendMessage(m_hWnd, m, w, l); }
BOOL CWnd::PostMessage(UINT m, WPARAM w, LPARAM l) const { return ::PostMessage(m_hWnd, m, w, l); }
void CWnd::SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPTSTR buffer, int size) const { return ::GetWindowText(m_hWnd, buffer, size); }
void CWnd::GetWindowText(CString& text) const {
    int n = ::GetWindowTextLength(m_hWnd);
    // One more than the length for the terminating zero: 5 characters need 6. Cutting the string
    // to the count really copied drops that zero, and also fits a text that became shorter between
    // the two calls.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    int got = ::GetWindowText(m_hWnd, buf.data(), n + 1);
    buf.resize(static_cast<size_t>(std::max(got, 0)));
    text = CString(buf);
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
void CWnd::MoveWindow(LPCRECT r, BOOL repaint) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    // The special values are handles cast to CWnd*, not objects, so they must be compared before
    // after is dereferenced.
    HWND a = after == reinterpret_cast<const CWnd*>(HWND_TOPMOST)      ? HWND_TOPMOST
             : after == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST) ? HWND_NOTOPMOST
             : after == reinterpret_cast<const CWnd*>(HWND_BOTTOM)    ? HWND_BOTTOM
             : after                                                  ? after->m_hWnd
                                                                      : HWND_TOP;
    return ::SetWindowPos(m_hWnd, a, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
void CWnd::GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
void CWnd::ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
// Converts the two corners in turn. The casts rely on left and top, and right and bottom, lying
// side by side in RECT as x and y do in POINT.
void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}
void CWnd::ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}
void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT me, over;
    ::GetWindowRect(m_hWnd, &me);
    HWND o = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    // Without an owner, or with a hidden one, the window is centred on the primary screen.
    if (!o || !::IsWindowVisible(o) || !::GetWindowRect(o, &over))
        over = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    int w = me.right - me.left, h = me.bottom - me.top;
    // Half the leftover space goes before the window: 400 by 300 on a 1920 by 1080 screen lands at
    // 760, 390. For a window larger than the area the leftover is negative, and it overhangs on
    // both sides.
    int x = over.left + ((over.right - over.left) - w) / 2;
    int y = over.top + ((over.bottom - over.top) - h) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT r, BOOL erase) { ::InvalidateRect(m_hWnd, r, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, CString& text) const {
    // Emptied first, so a missing control leaves an empty text and not the caller's old one.
    text.Empty();
    CWnd* c = GetDlgItem(id);
    if (!c)
        return 0;
    c->GetWindowText(text);
    return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT v, BOOL isSigned) { ::SetDlgItemInt(m_hWnd, id, v, isSigned); }
UINT CWnd::GetDlgItemInt(int id, BOOL* ok, BOOL isSigned) const { return ::GetDlgItemInt(m_hWnd, id, ok, isSigned); }
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
int CWnd::GetCheckedRadioButton(int first, int last) const {
    // Tests each id from first to last inclusive, so the buttons of a group need ids within one
    // range; 0 means none is checked.
    for (int id = first; id <= last; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED)
            return id;
    return 0;
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT m, WPARAM w, LPARAM l) const {
    return ::SendDlgItemMessage(m_hWnd, id, m, w, l);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    DWORD s = GetStyle();
    // A bit in both masks ends up set: style 6, remove 2, add 3 gives (6 & ~2) | 3 = 7. FALSE
    // below means the style already was as asked.
    DWORD n = (s & ~remove) | add;
    if (n == s)
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(n));
    return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    DWORD s = GetExStyle();
    DWORD n = (s & ~remove) | add;
    if (n == s)
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(n));
    return TRUE;
}
CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }
HICON CWnd::SetIcon(HICON icon, BOOL) {
    auto w = dict::ui::Find(m_hWnd);
    if (w && w->widget)
        w->widget->setWindowIcon(QIcon(dict::ui::PixmapOf(icon)));
    return nullptr;
}
int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    return ::MessageBox(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
void CWnd::SetFontFace(LPCTSTR family, int pointSize, BOOL fixedPitch) {
    dict::ui::SetWindowFont(m_hWnd, family, pointSize, fixedPitch != FALSE);
}
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::FindWindow(LPCTSTR className, LPCTSTR windowName) {
    HWND h = ::FindWindow(className, windowName);
    // A handle that Find does not know gives nullptr instead of a temporary object.
    return h && dict::ui::Find(h) ? FromHandle(h) : nullptr;
}
CWnd* CWnd::GetNextDlgTabItem(CWnd* ctl, BOOL previous) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, ctl ? ctl->m_hWnd : nullptr, previous));
}

// ---- the modal loops' pre-translation ----
namespace dict::ui {
bool PreTranslateInLoop(MSG& m, HWND modalWindow) {
    // Only keyboard messages go on from here. The range runs from 0x0100 to 0x0105 and so takes in
    // WM_CHAR and the system keys too. A true result means the message is used up and must not be
    // dispatched.
    if (m.message < WM_KEYDOWN || m.message > WM_SYSKEYUP || !m.hwnd)
        return false;
    if (CWinApp* app = AfxGetApp()) {
        if (app->PreTranslateMessage(&m))
            return true;
    } else if (CWnd::WalkPreTranslateTree(nullptr, &m)) {
        return true;
    }
    // dialogs without an object of the class library navigate by themselves
    HWND top = ::GetAncestor(m.hwnd, GA_ROOT);
    auto w = Find(top);
    if (w && w->isDialog && !AttachedWnd(top))
        return ::IsDialogMessage(top, &m) != FALSE;
    (void)modalWindow;
    return false;
}

// Unlike PreTranslateInLoop, this neither checks the kind of message nor offers it to dialog
// navigation; the caller picks the messages.
bool PreTranslateMouse(MSG& m) {
    if (!m.hwnd)
        return false;
    if (CWinApp* app = AfxGetApp())
        return app->PreTranslateMessage(&m) != FALSE;
    return CWnd::WalkPreTranslateTree(nullptr, &m) != FALSE;
}
} // namespace dict::ui
