#pragma once
// The "Bookmarks" page: the bookmarks window opening by itself, bookmarks made at recording
// events, and how files saved from bookmark intervals are named and confirmed.

#include "CommCtrl.h"
#include "OptPage.h"

class COptBook : public COptPage {
public:
    explicit COptBook(UINT templateId);
    DECLARE_OPT_PAGE_VALUES();
    void InitPage() override;

    int m_autoShow = 1;
    int m_create = 0;
    int m_events = 15;
    int m_prompt = 0;
    int m_begName = 0;
    CString m_prefix;
    int m_endNumb = 0;
    int m_endTime = 1;
    int m_endNote = 1;

    // The recording events of the list, in row order: text and bit.
    static constexpr int kRows = 6;
    static const UINT kRowText[kRows];
    static const int kRowBit[kRows];

protected:
    afx_msg void OnListClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnListKey(NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void Toggle();
    void RefreshImages();
    CListCtrl m_list;
    CImageList m_images;
};
