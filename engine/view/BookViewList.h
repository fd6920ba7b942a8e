#pragma once
// The upper pane of the bookmark window: one row per bookmark of the open sound (its note's
// first line, position and length), the bookmark commands, the selection that follows playback
// with Auto Scroll, and the feed of the note editor below.

#include "BookInterval.h"
#include "ListView.h"

#include <vector>

class CMainView;
class CBookViewNote;
class CBookmarks;

class CBookViewList : public CListView {
    DECLARE_DYNCREATE(CBookViewList)
public:
    CBookViewList();
    ~CBookViewList() override;

    void SetViews(CMainView* view, CBookViewNote* note) {
        m_view = view;
        m_note = note;
    }
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;

    void Refresh();
    void Update();
    void AddRow(DWORD id, BOOL select);
    void OnBookScroll();
    BOOL IsCmdEnabled(UINT cmd);
    void OnCmd(UINT cmd);
    // The selected intervals in list order, with their suggested names when records is given.
    int GetIntervals(std::vector<BookInterval>* records);
    void SaveSel();
    void RestoreSel();
    void SetNote(DWORD id, const char* text);
    // The rows' icons shown or hidden as the option BookShowIcon says.
    void ApplyShowIcon();

    // The rows' bookmark ids in order, and the selected ones.
    std::vector<DWORD> GetRowIds() const;
    std::vector<DWORD> GetSelectedIds() const;
    // Selects exactly these rows (the first focused and made visible).
    void SelectRows(const std::vector<int>& rows);
    int FindRow(DWORD id) const;

    // The name parts of an interval (number, start time, note) as the options give them.
    static CString IntervalName(int ordinal, int count, double startSec, double lengthSec,
                                const CString& note, BOOL number, BOOL time, BOOL withNote);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnItemChanged(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    CBookmarks* Books() const;
    void FillRow(int row, DWORD id);
    void Sort();
    void FeedNote();
    void OnContextMenu();
    void GoTo(int row, DWORD position);
    void MakeColumns();
    void StoreColumnWidths();
    BOOL IsPlayFollow() const;

    CImageList m_icons;
    CMainView* m_view = nullptr;
    CBookViewNote* m_note = nullptr;
    std::vector<DWORD> m_savedSel;
    int m_autoSelections = 0;
    BOOL m_initDone = FALSE;
    BOOL m_filling = FALSE;
};
