/*
 * Edits a table of key functions in a two-column list with a combo of digits, and provides helpers
 * that keep list column widths as percentages. While the dialog is open, the item data of each row
 * holds its key code: ShowRow copies it to the combo, OnKeyChosen writes a choice back, and OnOK
 * checks all rows before copying them to the caller's table. Cancel therefore leaves that table
 * alone. m_row carries the selection between these steps.
 */
#include "KeyMapDlg.h"

#include "App.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "PhoneProduct.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "configres.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CKeyMapDlg, CDialog)
ON_BN_CLICKED(IDC_KEY_PROTECT, &CKeyMapDlg::OnProtect)
ON_CBN_SELCHANGE(IDC_KEY_SET, &CKeyMapDlg::OnKeyChosen)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_KEY_LIST, &CKeyMapDlg::OnRowChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
constexpr int kListFrame = 2; // a list's border on each side
} // namespace

int ListColumnsWidth(CListCtrlPrc& list) {
    CRect r;
    list.GetClientRect(&r);
    // A client width of 300 with a 17 pixel scroll bar leaves 300 - 4 - 17 = 279; a very narrow
    // list gives 0, not a negative width.
    return std::max(0, r.Width() - 2 * kListFrame - ::GetSystemMetrics(SM_CXVSCROLL));
}

void FitListColumns(CListCtrlPrc& list, int width) {
    const int count = list.GetColCount();
    int used = 0, widest = 0;
    for (int c = 0; c < count; ++c) {
        used += list.GetColumnWidth(c);
        if (list.GetColumnWidth(c) > list.GetColumnWidth(widest))
            widest = c;
    }
    // Columns of 200 and 90 in a width of 279 are 11 too wide, so the first shrinks to 189. Among
    // equally wide columns the lowest index is cut.
    if (count > 0 && used > width)
        list.SetColumnWidth(widest, std::max(0, list.GetColumnWidth(widest) - (used - width)));
}

void LoadListColumns(CListCtrlPrc& list, const char* option, const char* const* titles, const int* formats,
                     int count) {
    // The array needs its count entries before GetArr fills it; titles and formats must hold as
    // many.
    list.AllocColPrc(count);
    if (App* app = GetTheApp())
        app->GetWnd().GetArr(option, list.GetColPrcArray(), count);
    const int width = ListColumnsWidth(list);
    for (int c = 0; c < count; ++c)
        list.InsertColumn(c, titles[c], formats[c], CListCtrlPrc::ColWidthFromPrc(width, list.GetPrc(c)));
    FitListColumns(list, width);
}

void StoreListColumns(CListCtrlPrc& list, const char* option, const char* tag) {
    App* app = GetTheApp();
    // The widths are read from the control, so this has to run while the list window still exists.
    if (!app || !list.GetSafeHwnd())
        return;
    const int n = list.GetColPrc(ListColumnsWidth(list));
    app->GetWnd().SetArr(option, list.GetColPrcArray(), n);
    if (!app->GetWnd().WriteRegOpt(AppErrorSlot())) {
        AddErrorPoint(AppErrorSlot(), tag);
        PostErrorRecord(AppErrorSlot());
    }
}

// The table stays the caller's: keys must point to one that outlives the dialog.
CKeyMapDlg::CKeyMapDlg(CKeyTable* keys, CWnd* parent) : CDialog(IDD_KEYMAP, parent), m_keys(keys) {}

void CKeyMapDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_KEY_PROTECT, m_protect);
}

BOOL CKeyMapDlg::OnInitDialog() {
    // Set before the base call, whose data exchange puts it into the check box, so the dialog
    // opens protected.
    m_protect = 1;
    CDialog::OnInitDialog();
    m_list.SubclassDlgItem(IDC_KEY_LIST, this);
    for (char c = '0'; c <= '9'; ++c) {
        const char text[2] = {c, 0};
        SendDlgItemMessage(IDC_KEY_SET, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    static const char* const titles[] = {"Function", "Key"};
    static const int formats[] = {LVCFMT_LEFT, LVCFMT_LEFT};
    LoadListColumns(m_list, "KeyMapCol", titles, formats, 2);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (int row = 0; row < kKeyFuncCount; ++row) {
        const CKeyPrm& k = (*m_keys)[static_cast<size_t>(row)];
        m_list.InsertItem(row, k.Name);
        m_list.SetItemText(row, 1, FormatStr("%c", k.Key));
        // ShowRow and OnOK read the key from the item data; the text in column 1 is only its
        // display, so both must change together.
        m_list.SetItemData(row, static_cast<DWORD_PTR>(k.Key));
    }
    SelectRow(0);
    OnProtect();
    return TRUE;
}

int CKeyMapDlg::SelectedRow() const {
    return m_row;
}

void CKeyMapDlg::SelectRow(int row) {
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
    m_row = row;
    ShowRow(row);
}

void CKeyMapDlg::ShowRow(int row) {
    if (row < 0)
        return;
    const int key = static_cast<int>(m_list.GetItemData(row));
    CWnd* combo = GetDlgItem(IDC_KEY_SET);
    if (row < 8) {
        // the combo follows the Protect check for the changeable keys
        combo->EnableWindow(!m_protect);
        // The combo was filled from '0' to '9', so its index is the digit: '7' gives 55 - 48 = 7.
        // A code outside the digits clears the choice with -1.
        SendDlgItemMessage(IDC_KEY_SET, CB_SETCURSEL, key >= '0' && key <= '9' ? key - '0' : -1, 0);
    } else {
        // '*' and '#' keep their functions
        combo->EnableWindow(FALSE);
        SendDlgItemMessage(IDC_KEY_SET, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        combo->SetWindowText(FormatStr("%c", key));
    }
}

void CKeyMapDlg::OnProtect() {
    if (!UpdateData(TRUE))
        return;
    GetDlgItem(IDC_KEY_LIST)->EnableWindow(!m_protect);
    // This sets the combo without regard to the row; ShowRow has to follow, to disable it again
    // for rows from 8 up.
    GetDlgItem(IDC_KEY_SET)->EnableWindow(!m_protect);
    ShowRow(SelectedRow());
}

void CKeyMapDlg::OnRowChanged(NMHDR* hdr, LRESULT* result) {
    const auto* lv = reinterpret_cast<NMLISTVIEW*>(hdr);
    // Moving the selection also reports the row that loses it. That report is ignored, so m_row
    // keeps the last row that was selected.
    if ((lv->uChanged & LVIF_STATE) && (lv->uNewState & LVIS_SELECTED)) {
        m_row = lv->iItem;
        ShowRow(lv->iItem);
    }
    *result = 0;
}

void CKeyMapDlg::OnKeyChosen() {
    const int row = SelectedRow();
    const int choice = static_cast<int>(SendDlgItemMessage(IDC_KEY_SET, CB_GETCURSEL));
    if (row < 0 || row >= 8 || choice < 0)
        return;
    const int key = '0' + choice;
    m_list.SetItemText(row, 1, FormatStr("%c", key));
    m_list.SetItemData(row, static_cast<DWORD_PTR>(key));
}

void CKeyMapDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    const int sel = SelectedRow();
    for (int i = 0; i < kKeyFuncCount; ++i)
        for (int k = i + 1; k < kKeyFuncCount; ++k) {
            const int key = static_cast<int>(m_list.GetItemData(i));
            if (key != static_cast<int>(m_list.GetItemData(k)))
                continue;
            // With rows 2 and 5 both on '7', a selected row 5 stays selected; with any other
            // selection row 2 is shown.
            SelectRow(k == sel ? k : i);
            AfxMessageBox(FormatRes(IDS_KEY_TWICE, key), MB_OK);
            return;
        }
    // Reached only when no key occurs twice, so a refused OK has written nothing to the table.
    for (int row = 0; row < kKeyFuncCount; ++row)
        (*m_keys)[static_cast<size_t>(row)].Key = static_cast<int>(m_list.GetItemData(row));
    EndDialog(IDOK);
}

void CKeyMapDlg::OnDestroy() {
    // Done before the base call while the list is still there, and after Cancel as well as OK, so
    // changed column widths are kept either way.
    StoreListColumns(m_list, "KeyMapCol", "CKeyMapDlg::OnDestroy");
    CDialog::OnDestroy();
}
