#include "FormView.h"

#include "Resource.h"
#include "UiCore.h"

BEGIN_MESSAGE_MAP(CFormView, CView)
    ON_COMMAND(IDOK, &CFormView::OnOK)
    ON_COMMAND(IDCANCEL, &CFormView::OnCancel)
END_MESSAGE_MAP()

CFormView::CFormView(UINT templateId) : m_nIDTemplate(templateId) {}
CFormView::~CFormView() = default;

// The form is a child dialog of the frame made from the template, whatever style the
// template says: a child without caption or frame, placed where the frame puts its pane.
BOOL CFormView::Create(LPCTSTR, LPCTSTR, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*) {
    const dict::ui::DialogRes* r = dict::ui::FindDialogRes(static_cast<int>(m_nIDTemplate));
    if (!r || !parent || !parent->m_hWnd) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    dict::ui::DialogRes form = *r;
    form.style = (r->style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE |
                               WS_DISABLED)) |
                 WS_CHILD | (style & (WS_BORDER | WS_VSCROLL | WS_HSCROLL));
    form.exStyle = r->exStyle & ~WS_EX_DLGMODALFRAME;
    form.menuId = 0;
    form.x = form.y = 0;
    CREATESTRUCT cs{};
    cs.style = static_cast<LONG>(form.style);
    cs.hwndParent = parent->m_hWnd;
    if (!PreCreateWindow(cs))
        return FALSE;
    HookNextCreation();
    HWND h = dict::ui::CreateDialogFromRes(form, parent->m_hWnd, nullptr, 0, true);
    dict::ui::SetCreationHook(nullptr);
    if (!h) {
        m_hWnd = nullptr;
        return FALSE;
    }
    ::SetWindowLongPtr(h, GWLP_ID, static_cast<LONG_PTR>(id));
    ::MoveWindow(h, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    if (style & WS_VISIBLE)
        ::ShowWindow(h, SW_SHOW);
    return TRUE;
}

void CFormView::OnInitialUpdate() {
    UpdateData(FALSE);
    CView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* msg) {
    if (CView::PreTranslateMessage(msg))
        return TRUE;
    // a form reached by the keyboard works as a dialog: Tab, arrows, mnemonics
    if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP && m_hWnd &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        // leave the frame's accelerators their chance first
        CFrameWnd* frame = GetParentFrame();
        if (frame && frame->PreTranslateMessage(msg))
            return TRUE;
        return ::IsDialogMessage(m_hWnd, msg);
    }
    return FALSE;
}
