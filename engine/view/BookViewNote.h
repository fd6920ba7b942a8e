#pragma once
// The lower pane of the bookmark window: the note of the bookmark selected in the list. Every
// keystroke goes into the bookmark at once; leaving the note, or choosing another bookmark,
// makes the change one undo step of the main view.

#include "FormView.h"

class CMainView;
class CBookViewList;

class CBookViewNote : public CFormView {
    DECLARE_DYNCREATE(CBookViewNote)
public:
    CBookViewNote();
    ~CBookViewNote() override;

    void SetViews(CMainView* view, CBookViewList* list) {
        m_view = view;
        m_list = list;
    }
    void OnInitialUpdate() override;
    // The bookmark the list selected (id -1: none) and its whole note.
    void SetBookmark(DWORD id, const char* text);
    // After New: the edit box takes the focus with its text selected; created marks the new
    // bookmark's creation as not yet an undo step.
    void FocusNew(BOOL created);
    // With toggle the option BookWordWrap is switched first; the edit box then follows it.
    void ApplyWordWrap(BOOL toggle);
    DWORD GetBookmarkId() const { return m_id; }
    CWnd* GetEdit() const { return GetDlgItem(1290); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter in the note of a bookmark just made ends the note there, as an in-place edit does.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void Commit();
    void OnEditChange();
    void Layout(int cx, int cy);

    BOOL m_init = FALSE;
    DWORD m_id = static_cast<DWORD>(-1);
    BOOL m_justCreated = FALSE;
    CString m_textAtSelect;
    CMainView* m_view = nullptr;
    CBookViewList* m_list = nullptr;
    BOOL m_setting = FALSE;
};
