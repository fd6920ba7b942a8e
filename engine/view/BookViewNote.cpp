/*
 * Shows one bookmark's note in an edit box and turns what is typed into undo steps. SetBookmark
 * loads the text and keeps a copy in m_textAtSelect; each EN_CHANGE then passes the whole text to
 * the list, and Commit compares the box with that copy. Commit runs on loss of focus, on a change
 * of bookmark and on Enter in a new note. m_setting keeps text set by the code itself from being
 * taken for typing.
 */
#include "BookViewNote.h"

#include "BookViewList.h"
#include "MainView.h"

#include "AudioEnv.h"
#include "Bookmarks.h"
#include "OptProf.h"
#include "bookmarksres.h"

using dict::audio::OptBool;

IMPLEMENT_DYNCREATE(CBookViewNote, CFormView)

CBookViewNote::CBookViewNote() : CFormView(IDD_BOOK_NOTE) {}

CBookViewNote::~CBookViewNote() = default;

void CBookViewNote::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // OnInitialUpdate can run again on the same view; m_init keeps the option from being applied
    // more than once here.
    if (!m_init) {
        m_init = TRUE;
        ApplyWordWrap(FALSE);
    }
    if (CWnd* e = GetEdit())
        e->EnableWindow(m_id != static_cast<DWORD>(-1));
}

void CBookViewNote::SetBookmark(DWORD id, const char* text) {
    // Must come before m_id, the box and m_textAtSelect are replaced: Commit reads all three and
    // would otherwise compare the wrong bookmark's text.
    if (m_id != static_cast<DWORD>(-1) && id != m_id)
        Commit();
    m_id = id;
    m_setting = TRUE;
    if (CWnd* e = GetEdit()) {
        e->SetWindowText(text ? text : "");
        e->EnableWindow(id != static_cast<DWORD>(-1));
    }
    m_setting = FALSE;
    m_textAtSelect = text ? text : "";
    // Cleared here, so FocusNew has to be called after SetBookmark for a new bookmark to keep its
    // mark.
    m_justCreated = FALSE;
}

void CBookViewNote::FocusNew(BOOL created) {
    CWnd* e = GetEdit();
    if (!e)
        return;
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetActiveView(this);
    // Comes after SetActiveView, since activating a view can move the focus to the view itself.
    // Selecting 0 to -1 takes the whole text, so the first key typed replaces it.
    e->SetFocus();
    e->SendMessage(EM_SETSEL, 0, -1);
    // The list took the bookmarks' snapshot before it added the new one: the undo step made from
    // it on Commit removes the bookmark with its note.
    m_justCreated = created;
}

// The change since the bookmark was chosen becomes one undo step: its creation with its first
// note, or the note's old text.
void CBookViewNote::Commit() {
    if (m_id == static_cast<DWORD>(-1) || !m_view || !m_view->GetSound())
        return;
    CBookmarks& books = m_view->GetSound()->GetBookmarks();
    if (m_justCreated) {
        auto rec = std::make_unique<UndoRec>();
        rec->kind = 9;
        books.GetChanges(rec->changes);
        m_view->PushUndo(std::move(rec));
        // what is typed from here on is a change of this note
        if (CWnd* e = GetEdit())
            e->GetWindowText(m_textAtSelect);
    } else {
        CString now;
        if (CWnd* e = GetEdit())
            e->GetWindowText(now);
        // The bookmark already has the new text, so the step stores the old one. If "abc" became
        // "abcd", the record holds "abc" and the copy becomes "abcd"; a second Commit without
        // typing pushes nothing. FindIndex rules out a bookmark deleted meanwhile.
        if (now != m_textAtSelect && books.FindIndex(m_id) >= 0) {
            auto rec = std::make_unique<UndoRec>();
            rec->kind = 10;
            BookChange c;
            c.kind = 3;
            c.text = m_textAtSelect;
            c.start = books.GetStart(m_id);
            c.end = books.GetEnd(m_id);
            c.id = m_id;
            rec->changes.Add(c);
            m_view->PushUndo(std::move(rec));
            m_textAtSelect = now;
        }
    }
    m_justCreated = FALSE;
}

BOOL CBookViewNote::PreTranslateMessage(MSG* msg) {
    CWnd* e = GetEdit();
    // Only plain Enter ends a new note; with Shift or Ctrl it goes on to the base class. Commit
    // clears m_justCreated, so a later Enter in the same note is not caught.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_justCreated && e &&
        msg->hwnd == e->m_hWnd && !(::GetKeyState(VK_SHIFT) & 0x8000) &&
        !(::GetKeyState(VK_CONTROL) & 0x8000)) {
        // the bookmark with what was typed is one step; the main window's view goes on
        Commit();
        if (m_view && m_view->m_hWnd) {
            if (CFrameWnd* frame = m_view->GetParentFrame())
                frame->SetForegroundWindow();
            // Moving the focus raises EN_KILLFOCUS and thus a second Commit, which finds the text
            // unchanged.
            HWND first = ::GetNextDlgTabItem(m_view->m_hWnd, nullptr, FALSE);
            ::SetFocus(first ? first : m_view->m_hWnd);
        }
        return TRUE;
    }
    return CFormView::PreTranslateMessage(msg);
}

void CBookViewNote::OnEditChange() {
    if (m_setting || m_id == static_cast<DWORD>(-1) || !m_list)
        return;
    CString text;
    if (CWnd* e = GetEdit())
        e->GetWindowText(text);
    m_list->SetNote(m_id, text);
}

void CBookViewNote::ApplyWordWrap(BOOL toggle) {
    if (toggle)
        if (COptProf* store = dict::audio::GetOptions())
            store->SetBool("BookWordWrap", !OptBool("BookWordWrap"), TRUE);
    CWnd* e = GetEdit();
    if (!e)
        return;
    const BOOL wrap = OptBool("BookWordWrap");
    const DWORD style = e->GetStyle();
    const BOOL hasH = (style & WS_HSCROLL) != 0;
    if (hasH != !wrap)
        return; // already as the option says
    CRect r;
    e->GetWindowRect(&r);
    ScreenToClient(&r);
    CString text;
    e->GetWindowText(text);
    const WPARAM font = static_cast<WPARAM>(e->SendMessage(WM_GETFONT));
    const BOOL focused = ::GetFocus() == e->m_hWnd;
    // Built from the old style, so the other bits, WS_DISABLED among them, carry over to the new
    // box.
    const DWORD newStyle =
        wrap ? (style & ~(WS_HSCROLL | ES_AUTOHSCROLL)) : (style | WS_HSCROLL | ES_AUTOHSCROLL);
    // An edit control's wrapping is fixed at creation, hence the new window. Position, text, font
    // and focus had to be read before this call.
    e->DestroyWindow();
    HWND box = ::CreateWindowEx(WS_EX_CLIENTEDGE, "EDIT", "", newStyle, r.left, r.top, r.Width(), r.Height(),
                                m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_BOOK_NOTE_EDIT)),
                                nullptr, nullptr);
    if (!box)
        return;
    ::SendMessage(box, WM_SETFONT, font, FALSE);
    m_setting = TRUE;
    ::SetWindowText(box, text);
    m_setting = FALSE;
    if (focused)
        ::SetFocus(box);
}

// The box's left edge serves as margin on all sides. With margin 7, label height 10 and a 200 by
// 100 pane, the box starts at y 24 and measures 186 by 69; a tiny pane gives 0, not a negative
// size.
void CBookViewNote::Layout(int cx, int cy) {
    CWnd* label = GetDlgItem(IDC_BOOK_NOTE_LABEL);
    CWnd* e = GetEdit();
    if (!label || !e || cx <= 0 || cy <= 0)
        return;
    CRect lr, er;
    label->GetWindowRect(&lr);
    ScreenToClient(&lr);
    e->GetWindowRect(&er);
    ScreenToClient(&er);
    const int margin = er.left;
    label->SetWindowPos(nullptr, lr.left, margin, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int top = margin + lr.Height() + margin;
    e->SetWindowPos(nullptr, er.left, top, std::max(0, cx - er.left - margin), std::max(0, cy - top - margin),
                    SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CBookViewNote::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_BOOK_NOTE_EDIT) {
            if (HIWORD(wParam) == EN_CHANGE) {
                OnEditChange();
                return 0;
            }
            if (HIWORD(wParam) == EN_KILLFOCUS) {
                Commit();
                return 0;
            }
        }
        break;
    case WM_SIZE: {
        const LRESULT r = CFormView::WindowProc(message, wParam, lParam);
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
            Layout(LOWORD(lParam), HIWORD(lParam));
        return r;
    }
    default:
        break;
    }
    return CFormView::WindowProc(message, wParam, lParam);
}
