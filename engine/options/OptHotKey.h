#pragma once
// The "Hot Keys" page: the program's global hot-key commands with their keys and whether the
// system took each key, a hot-key control to assign, clear and reset them, and the switch that
// turns global hot keys on or off.

#include "CommCtrl.h"
#include "OptPage.h"

#include <vector>

class CHotKeys;

class COptHotKey : public COptPage {
public:
    COptHotKey();
    DECLARE_OPT_PAGE_VALUES();
    void InitPage() override;

    int m_use = 0;
    std::vector<WORD> m_codes;

protected:
    afx_msg void OnUse();
    afx_msg void OnSelChanged(NMHDR* nm, LRESULT* result);
    afx_msg void OnListFocus(NMHDR* nm, LRESULT* result);
    afx_msg void OnKeyChanged();
    afx_msg void OnClear();
    afx_msg void OnClearAll();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CHotKeys* Keys() const;
    int Selected() const;
    CString StatusText(int row) const;
    void FillRows(bool fromTable);
    void SelectionRule();
    void ShowSelectedKey();
    CListCtrl m_list;
};
