/*
 * Edits a note text in a multi-line edit whose wrapping can be switched while the dialog is open.
 * Switching replaces the edit control by a new one under the same id, so the code looks it up by
 * id each time and keeps no handle. The caller's string and the stored wrap option are written in
 * OnOK, which leaves both untouched on Cancel.
 */
#include "NotesDlg.h"

#include "AudioEnv.h"
#include "OptProf.h"
#include "WinApp.h"
#include "editres.h"

namespace {
// Without an option store the editor wraps.
BOOL ReadWrapOption() {
    COptProf* store = dict::audio::GetOptions();
    return store ? store->GetBool("ViewNoteWordWrap") : TRUE;
}
} // namespace

BEGIN_MESSAGE_MAP(CNotesDlg, CDialog)
ON_BN_CLICKED(IDC_NOTES_WRAP, &CNotesDlg::OnWordWrap)
END_MESSAGE_MAP()

CNotesDlg::CNotesDlg(CString* text, CWnd* parent)
    : CDialog(IDD_FILENOTES, parent), m_text(text), m_wrap(ReadWrapOption()) {}

BOOL CNotesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Comes first because it may replace the edit; the text and focus must go to the control that
    // stays.
    ApplyWrap();
    if (CWnd* edit = GetDlgItem(IDC_NOTES_EDIT)) {
        edit->SetWindowText(m_text ? m_text->GetString() : "");
        edit->SetFocus();
    }
    CheckDlgButton(IDC_NOTES_WRAP, m_wrap ? BST_CHECKED : BST_UNCHECKED);
    return FALSE; // the focus is set
}

void CNotesDlg::ApplyWrap() {
    CWnd* old = GetDlgItem(IDC_NOTES_EDIT);
    if (!old)
        return;
    const DWORD style = old->GetStyle();
    // ES_AUTOHSCROLL is what tells a scrolling edit from a wrapping one.
    const BOOL scrolls = (style & ES_AUTOHSCROLL) != 0;
    if (m_wrap && !scrolls)
        return; // already wrapping
    const DWORD newStyle =
        m_wrap ? style & ~(WS_HSCROLL | ES_AUTOHSCROLL) : style | WS_HSCROLL | ES_AUTOHSCROLL;
    CRect r;
    old->GetWindowRect(&r);
    // GetWindowRect gives screen coordinates, while a child window is created in its parent's
    // client coordinates.
    ScreenToClient(&r);
    CString text;
    old->GetWindowText(text);
    // Noted now, because destroying the old edit loses the focus.
    const BOOL focused = ::GetFocus() == old->m_hWnd;
    HFONT font = reinterpret_cast<HFONT>(old->SendMessage(WM_GETFONT));
    HWND made =
        ::CreateWindowEx(WS_EX_CLIENTEDGE, "edit", "", newStyle, r.left, r.top, r.Width(), r.Height(), m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_NOTES_EDIT)), nullptr, nullptr);
    // The old edit is still whole at this point, so a failed creation costs neither the text nor
    // the control.
    if (!made)
        return;
    // Both edits share one id for a moment, so handles are used from here on. The new one is
    // placed right behind the old one before that is destroyed, which keeps its place in the tab
    // order.
    HWND oldHwnd = old->m_hWnd;
    ::SetWindowPos(made, oldHwnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::DestroyWindow(oldHwnd);
    ::SendMessage(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ::SetWindowText(made, text);
    if (focused)
        ::SetFocus(made);
}

void CNotesDlg::OnWordWrap() {
    m_wrap = IsDlgButtonChecked(IDC_NOTES_WRAP) == BST_CHECKED;
    ApplyWrap();
}

void CNotesDlg::OnOK() {
    if (CWnd* edit = GetDlgItem(IDC_NOTES_EDIT)) {
        CString text;
        edit->GetWindowText(text);
        if (m_text)
            *m_text = text;
    }
    if (COptProf* store = dict::audio::GetOptions())
        store->SetBool("ViewNoteWordWrap", m_wrap, FALSE);
    CDialog::OnOK();
}

BOOL CNotesDlg::PreTranslateMessage(MSG* msg) {
    // Ctrl+A in the editor selects the whole text
    if (msg->message == WM_KEYDOWN && msg->wParam == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        char cls[16] = {};
        ::GetClassName(msg->hwnd, cls, sizeof cls);
        // The message may be for another control, such as the check box, so the class of its
        // window decides.
        if (CString(cls).CompareNoCase("edit") == 0) {
            ::SendMessage(msg->hwnd, EM_SETSEL, 0, -1);
            ::SendMessage(msg->hwnd, EM_SCROLLCARET, 0, 0);
            // Reporting the key as handled keeps it from reaching the edit as well.
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
