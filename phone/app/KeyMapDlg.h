#pragma once
// "Key function mapping": which keypad key starts each key function of a line. The keys are
// protected until "Protect" is cleared; '*' and '#' keep their functions. OK refuses a key used
// for two functions.

#include "Dialog.h"
#include "ListCtrlPrc.h"
#include "OptDev.h"

// The width a dialog's list columns share: the list's width inside its frame, less the
// vertical scroll bar that more rows bring, so that the columns stay whole however many rows
// there are.
int ListColumnsWidth(CListCtrlPrc& list);
// Keeps the columns within that width: the widest column gives up what rounding (or a column
// kept at the control's least width) takes beyond it.
void FitListColumns(CListCtrlPrc& list, int width);
// The columns of a dialog's list, their widths percentages of ListColumnsWidth kept under the
// option in the Wnd store; storing writes the Wnd store (a failure is posted under the tag).
void LoadListColumns(CListCtrlPrc& list, const char* option, const char* const* titles, const int* formats,
                     int count);
void StoreListColumns(CListCtrlPrc& list, const char* option, const char* tag);

class CKeyMapDlg : public CDialog {
public:
    CKeyMapDlg(CKeyTable* keys, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnProtect();
    afx_msg void OnKeyChosen();
    afx_msg void OnRowChanged(NMHDR* hdr, LRESULT* result);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    int SelectedRow() const;
    void SelectRow(int row);
    void ShowRow(int row);

    int m_protect = 1;
    int m_row = -1; // the selected row
    CListCtrlPrc m_list;
    CKeyTable* m_keys;
};
