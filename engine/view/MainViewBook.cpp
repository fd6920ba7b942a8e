// The main view's side of the bookmark window: opening and closing it, the bookmarks that
// recording adds, the list's refresh after changes, and the position it follows.

#include "MainView.h"

#include "BookViewList.h"
#include "BookViewNote.h"

#include "AudioEnv.h"
#include "OptProf.h"
#include "WaveEdit.h"

using dict::audio::OptBool;

// Either pointer may be null. Each view present gets this view and the other one, which may itself
// be null, so a caller whose second window appears later has to call again with both.
void CMainView::AttachBookViews(CBookViewList* list, CBookViewNote* note) {
    m_bookList = list;
    m_bookNote = note;
    if (list)
        list->SetViews(this, note);
    if (note)
        note->SetViews(this, list);
}

// The stored option, not the window, tells whether the book is shown, so it must be kept in step
// with the host's window.
void CMainView::ToggleBookWnd() {
    const BOOL shown = OptBool("ViewShowBook");
    if (GetHost())
        GetHost()->ShowBookWnd(!shown);
    if (COptProf* store = dict::audio::GetOptions())
        store->SetBool("ViewShowBook", !shown, FALSE);
    // Closing the window by hand also stops OnBookAdded from opening it again at the next
    // bookmark. Opening it takes the setting from the option once more.
    m_bookAutoShow = !shown ? FALSE : OptBool("BookAutoShow");
}

void CMainView::OnBookShow() {
    if (GetHost())
        GetHost()->ShowBookWnd(TRUE);
    if (COptProf* store = dict::audio::GetOptions())
        store->SetBool("ViewShowBook", TRUE, FALSE);
}

void CMainView::OnBookAdded(DWORD id) {
    // m_bookList is tested afresh below because showing the window can attach a list through
    // AttachBookViews. Without a list no row is added here.
    if (!m_bookList && m_bookAutoShow)
        OnBookShow();
    if (m_bookList)
        m_bookList->AddRow(id, TRUE);
}

void CMainView::OnBooksChanged() {
    if (m_bookList)
        m_bookList->Update();
}

void CMainView::RefreshBookList() {
    if (m_bookList)
        m_bookList->Refresh();
}

void CMainView::NotifyBookScroll() {
    if (m_bookList && !m_recording && OptBool("BookScroll"))
        m_bookList->PostMessage(WM_BOOKSCROLL);
}

LRESULT CMainView::OnMsgBookAdded(WPARAM wParam, LPARAM) {
    OnBookAdded(static_cast<DWORD>(wParam));
    return 0;
}

LRESULT CMainView::OnMsgBookRefresh(WPARAM, LPARAM) {
    RefreshBookList();
    return 0;
}

// Carries Tab across windows: forward from this form's last tab stop to the list, backward from
// its first to the note's edit control.
BOOL CMainView::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && m_bookList && m_bookNote) {
        HWND focus = ::GetFocus();
        HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
        const BOOL shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (shift && focus && focus == first) {
            if (CWnd* edit = m_bookNote->GetEdit()) {
                if (CFrameWnd* frame = m_bookNote->GetParentFrame()) {
                    frame->SetActiveView(m_bookNote);
                    frame->SetForegroundWindow();
                }
                edit->SetFocus();
            }
            return TRUE;
        }
        // GetNextDlgTabItem wraps around, so a successor equal to the first tab stop means that
        // the focus is on the last one.
        if (!shift && focus && ::IsChild(m_hWnd, focus) &&
            ::GetNextDlgTabItem(m_hWnd, focus, FALSE) == first) {
            if (CFrameWnd* frame = m_bookList->GetParentFrame()) {
                frame->SetActiveView(m_bookList);
                frame->SetForegroundWindow();
            }
            m_bookList->SetFocus();
            return TRUE;
        }
    }
    return CFormView::PreTranslateMessage(msg);
}
