/*
 * Joins the keyboard handling of a container dialog and the page embedded in it. PlacePage lays
 * the page over a placeholder control and makes the destructor responsible for deleting it. The
 * tab ring needs both halves: ContainerTabKeys moves the focus from the container's controls into
 * the page, and EmbeddedPageKeys moves it out again at the page's first and last tab stops. Both
 * take a key before normal dialog handling does and return FALSE to leave it to that handling.
 */
#include "DlgContainer.h"

#include "WndHelpers.h"

CDlgContainer::CDlgContainer(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CDlgContainer::~CDlgContainer() {
    if (m_page) {
        // The window goes before the object, since the C++ page must still exist while its window
        // is destroyed. A page whose window is already gone is only deleted.
        if (m_page->GetSafeHwnd() && ::IsWindow(m_page->GetSafeHwnd()))
            m_page->DestroyWindow();
        delete m_page;
        m_page = nullptr;
    }
}

// The defaults do nothing, so a container overrides just the notifications it needs.
void CDlgContainer::OnChangeName(LPCTSTR) {}
void CDlgContainer::OnChangeIsTime(BOOL) {}
void CDlgContainer::OnChangeIsSize(BOOL) {}
void CDlgContainer::OnChangeIsAlDef(BOOL) {}
void CDlgContainer::OnChangeIsCopyDef(BOOL) {}
void CDlgContainer::OnChangeIsFfnDef(BOOL) {}
void CDlgContainer::OnChangePriority(int) {}
void CDlgContainer::OnChangePrm() {}
BOOL CDlgContainer::CheckUniquePrm(CUserPrm*) {
    return TRUE;
}

void CDlgContainer::PlacePage(CDialog* page, int placeholderId) {
    // Ownership is taken before the window check, so a page without a window is still deleted by
    // the destructor.
    m_page = page;
    if (!page || !page->GetSafeHwnd())
        return;
    CRect r(0, 0, 0, 0);
    if (CWnd* place = GetDlgItem(placeholderId)) {
        place->GetWindowRect(&r);
        ScreenToClient(&r);
    }
    page->MoveWindow(&r);
    page->ShowWindow(SW_SHOW);
}

HWND KeyControlOf(HWND dlg, HWND hwnd) {
    const HWND parent = ::GetParent(hwnd);
    // Climbs one level at most: the edit field's parent is the combo box and the combo box's
    // parent is dlg, so the combo box is returned.
    if (parent && parent != dlg && ::GetParent(parent) == dlg)
        return parent;
    return hwnd;
}

namespace {
// The page's first tab stop (null when it has none).
HWND FirstTabStop(HWND page) {
    return ::GetNextDlgTabItem(page, nullptr, FALSE);
}
} // namespace

BOOL ContainerTabKeys(HWND container, HWND page, int afterId, int beforeId, MSG* msg) {
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_TAB || !page)
        return FALSE;
    const HWND ctl = KeyControlOf(container, msg->hwnd);
    if (::GetParent(ctl) != container)
        return FALSE;
    const int id = ::GetDlgCtrlID(ctl);
    const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (!shift && id == beforeId) {
        if (HWND first = FirstTabStop(page))
            ::PostMessage(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
        return TRUE;
    }
    if (shift && id == afterId) {
        // to the first tab stop, then one back: the page's last
        if (HWND first = FirstTabStop(page)) {
            ::PostMessage(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
            ::PostMessage(page, WM_NEXTDLGCTL, 1, FALSE);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL CDlgContainer::PreTranslateMessage(MSG* msg) {
    if (m_page && ContainerTabKeys(m_hWnd, m_page->GetSafeHwnd(), m_afterPageId, m_beforePageId, msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL EmbeddedPageKeys(CDialog& page, HWND container, const int* afterId, const int* beforeId, MSG* msg) {
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    const HWND pageWnd = page.GetSafeHwnd();
    if (!pageWnd || (msg->hwnd != pageWnd && !::IsChild(pageWnd, msg->hwnd)))
        return FALSE;
    const HWND ctl = KeyControlOf(pageWnd, msg->hwnd);
    switch (msg->wParam) {
    case VK_RETURN: {
        const DWORD style = static_cast<DWORD>(::GetWindowLong(msg->hwnd, GWL_STYLE));
        // Enter in a multi-line field must reach the field itself to break the line.
        if ((IsWndClass(msg->hwnd, "Edit") || IsWndClass(msg->hwnd, "RICHEDIT")) && (style & ES_MULTILINE))
            return FALSE;
        if (IsWndClass(ctl, "Button")) {
            // A default push button gets Enter through normal dialog handling and a plain one
            // swallows it. Other kinds, such as check boxes, go on to the container's OK.
            const DWORD type = static_cast<DWORD>(::GetWindowLong(ctl, GWL_STYLE)) & BS_TYPEMASK;
            if (type == BS_DEFPUSHBUTTON)
                return FALSE;
            if (type == BS_PUSHBUTTON)
                return TRUE;
        }
        ::SendMessage(container, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
    case VK_ESCAPE:
        ::SendMessage(container, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    case VK_TAB: {
        if (!afterId || !beforeId)
            return FALSE;
        const HWND first = FirstTabStop(pageWnd);
        if (!first)
            return FALSE;
        const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (shift && ctl == first) {
            if (HWND before = ::GetDlgItem(container, *beforeId))
                ::PostMessage(container, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(before), TRUE);
            return TRUE;
        }
        // GetNextDlgTabItem wraps round, so a next stop equal to the first means ctl is the last.
        // With stops A, B and C, Tab on C finds A and leaves the page, while Tab on B finds C and
        // stays inside.
        if (!shift && ::GetNextDlgTabItem(pageWnd, ctl, FALSE) == first) {
            if (HWND after = ::GetDlgItem(container, *afterId))
                ::PostMessage(container, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(after), TRUE);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
