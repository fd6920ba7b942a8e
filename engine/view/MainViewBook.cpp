// The main view's side of the bookmark window: opening and closing it, the bookmarks that
// recording adds, the list's refresh after changes, and the position it follows.

#include "MainView.h"

#include "BookViewList.h"
#include "BookViewNote.h"

#include "AudioEnv.h"
#include "OptProf.h"
#include "WaveEdit.h"

using dict::audio::OptBool;

void CMainView::AttachBookViews(CBookViewList* list, CBookViewNote* note) {
    m_bookList = list;
    m_bookNote = note;
    if (list)
        list->SetViews(this, note);
    if (note)
        note->SetViews(this, list);
}

void CMainView::ToggleBookWnd() {
    const BOOL shown = OptBool("ViewShowBook");
    if (GetHost())
        GetHost()->ShowBookWnd(!shown);
    if (COptProf* store = dict::audio::GetOptions())
        store->SetBool("ViewShowBook", !shown, FALSE);
    m_bookAutoShow = !shown ? FALSE : OptBool("BookAutoShow");
}

void CMainView::OnBookShow() {
    if (GetHost())
        GetHost()->ShowBookWnd(TRUE);
    if (COptProf* store = dict::audio::GetOptions())
        store->SetBool("ViewShowBook", TRUE, FALSE);
}

void CMainView::OnBookAdded(DWORD id) {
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
