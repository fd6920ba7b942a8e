/*
 * Edits a copy of the program's hot keys, one code per list row, and leaves the live table alone
 * until Save. The selected row and the key field mirror each other: selecting a row shows its
 * code, and typing a key changes the code of that row. Rows, m_codes and the entries of the live
 * table share one index. Registration status is known only for codes in the live table, so an edit
 * blanks the status column until Save registers the keys and refills the list.
 */
#include "OptHotKey.h"

#include "AppOptProf.h"
#include "DataExchange.h"
#include "HotKeys.h"
#include "Opt.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "optionsres.h"

#include <algorithm>
#include <cmath>

BEGIN_MESSAGE_MAP(COptHotKey, COptPage)
ON_BN_CLICKED(IDC_HK_USE, &COptHotKey::OnUse)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_HK_LIST, &COptHotKey::OnSelChanged)
ON_NOTIFY(NM_SETFOCUS, IDC_HK_LIST, &COptHotKey::OnListFocus)
ON_EN_CHANGE(IDC_HK_KEY, &COptHotKey::OnKeyChanged)
ON_BN_CLICKED(IDC_HK_CLEAR, &COptHotKey::OnClear)
ON_BN_CLICKED(IDC_HK_CLEARALL, &COptHotKey::OnClearAll)
ON_WM_DESTROY()
END_MESSAGE_MAP()

COptHotKey::COptHotKey() : COptPage(IDD_OPT_HOTKEY) {}

CHotKeys* COptHotKey::Keys() const {
    return GetSheet()->GetOwner()->GetHotKeys();
}

int COptHotKey::Selected() const {
    // Before InitPage has attached the list there is no window to ask, and -1 means no selection.
    return m_list.m_hWnd ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
}

void COptHotKey::InitPage() {
    m_list.SubclassDlgItem(IDC_HK_LIST, this);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // Column widths in percent of the list width: with a list 500 pixels wide, 40 gives a column
    // of 200. These values are the starting point for GetArr, and each column is limited to the
    // list width.
    int percent[3] = {40, 40, 19};
    Work().GetArr("HKListCol", percent, 3);
    RECT r{};
    m_list.GetWindowRect(&r);
    const int width = r.right - r.left;
    const UINT titles[3] = {58590, 58591, 58592};
    for (int i = 0; i < 3; ++i) {
        CString title;
        title.LoadString(titles[i]);
        m_list.InsertColumn(i, title, LVCFMT_LEFT,
                            std::min(width, static_cast<int>(width * percent[i] * 0.01)));
    }
}

CString COptHotKey::StatusText(int row) const {
    CString s;
    CHotKeys* keys = Keys();
    // Rows without a code, and the whole list while hot keys are off, show no status.
    if (!m_use || m_codes[static_cast<size_t>(row)] == 0 || !keys)
        return s;
    s.LoadString(keys->IsRegistered(row) ? 58610 : 58611);
    return s;
}

// Rebuilds all rows, which loses the selection. With fromTable the codes are read again from the
// live table, otherwise those in m_codes are shown. Without a table both the list and m_codes end
// up empty.
void COptHotKey::FillRows(bool fromTable) {
    CHotKeys* keys = Keys();
    const int n = keys ? keys->GetCount() : 0;
    m_codes.resize(static_cast<size_t>(n));
    m_list.DeleteAllItems();
    for (int i = 0; i < n; ++i) {
        if (fromTable)
            m_codes[static_cast<size_t>(i)] = keys->GetCode(i);
        m_list.InsertItem(i, keys->GetText(i));
        m_list.SetItemText(i, 1, HotKeyToText(m_codes[static_cast<size_t>(i)]));
        m_list.SetItemText(i, 2, StatusText(i));
    }
}

void COptHotKey::Load() {
    CAppOptProf& w = Work();
    m_use = w.GetBool("HKUse");
    CHotKeys* keys = Keys();
    if (keys && GetSheet()->GetProgramOptions().GetProfilesEnabled()) {
        // with profiles the live keys follow the profile being edited
        keys->Unregister();
        {
            // The lock covers only the reading of the options; the block ends it before the keys
            // are registered.
            auto lock = w.LockForWrite();
            keys->Load(w.GetActiveOptions());
        }
        if (m_use)
            keys->Register(GetSheet()->GetOwner()->GetMainWnd());
    }
    // Comes after Register, because the status column asks the live table which keys are
    // registered.
    FillRows(true);
    SelectionRule();
}

void COptHotKey::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_HK_USE, m_use);
}

// With hot keys on, the first row is selected so that the key field has a target; with them off
// the selection is removed. The key field is refreshed explicitly because a selection that does
// not change sends no notification.
void COptHotKey::SelectionRule() {
    if (m_use && m_list.GetItemCount() > 0) {
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else {
        const int sel = Selected();
        if (sel >= 0)
            m_list.SetItemState(sel, 0, LVIS_SELECTED);
    }
    ShowSelectedKey();
}

void COptHotKey::ShowSelectedKey() {
    const int sel = Selected();
    const WORD code =
        sel >= 0 && sel < static_cast<int>(m_codes.size()) ? m_codes[static_cast<size_t>(sel)] : 0;
    // Code 0 empties the key field, which also covers the case of no selected row.
    SendDlgItemMessage(IDC_HK_KEY, HKM_SETHOTKEY, code);
}

void COptHotKey::UpdateControls() {
    const int sel = Selected();
    const bool any = std::any_of(m_codes.begin(), m_codes.end(), [](WORD c) { return c != 0; });
    EnableItem(IDC_HK_LIST, m_use);
    EnableItem(IDC_HK_KEY, m_use);
    // The check of sel comes before the index, as -1 must not reach m_codes.
    EnableItem(IDC_HK_CLEAR, m_use && sel >= 0 && m_codes[static_cast<size_t>(sel)] != 0);
    EnableItem(IDC_HK_CLEARALL, m_use && any);
}

void COptHotKey::OnSelChanged(NMHDR* nm, LRESULT* result) {
    const auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
    // Reacts only when the selected bit flips. A change from 0 to selected and focused passes,
    // while gaining or losing the focus mark alone is ignored.
    if ((lv->uChanged & LVIF_STATE) && ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED)) {
        ShowSelectedKey();
        UpdateControls();
    }
    *result = 0;
}

void COptHotKey::OnListFocus(NMHDR*, LRESULT* result) {
    // Focus moves on to the key field, so a key pressed after clicking a row is entered for that
    // row.
    if (CWnd* key = GetDlgItem(IDC_HK_KEY))
        key->SetFocus();
    *result = 0;
}

void COptHotKey::OnKeyChanged() {
    const int sel = Selected();
    if (sel >= 0) {
        WORD code = static_cast<WORD>(SendDlgItemMessage(IDC_HK_KEY, HKM_GETHOTKEY));
        // A key that is not allowed is reported and then treated as no key: the row's former code
        // is replaced by 0 and not restored.
        if (code && !IsHotKeyAllowed(code)) {
            AfxMessageBox(FormatRes(58613, HotKeyToText(code).GetString()), MB_ICONWARNING);
            SendDlgItemMessage(IDC_HK_KEY, HKM_SETHOTKEY, 0);
            code = 0;
        }
        m_codes[static_cast<size_t>(sel)] = code;
        m_list.SetItemText(sel, 1, HotKeyToText(code));
        m_list.SetItemText(sel, 2, "");
    }
    SetModified();
    UpdateControls();
}

void COptHotKey::OnClear() {
    SendDlgItemMessage(IDC_HK_KEY, HKM_SETHOTKEY, 0);
    // Moves the focus before UpdateControls disables this button, which it does once the row's
    // code is 0.
    FocusPrevious();
    const int sel = Selected();
    if (sel >= 0) {
        m_codes[static_cast<size_t>(sel)] = 0;
        m_list.SetItemText(sel, 1, "");
        m_list.SetItemText(sel, 2, "");
    }
    SetModified();
    UpdateControls();
}

void COptHotKey::OnClearAll() {
    SendDlgItemMessage(IDC_HK_KEY, HKM_SETHOTKEY, 0);
    FocusPrevious();
    for (size_t i = 0; i < m_codes.size(); ++i) {
        m_codes[i] = 0;
        m_list.SetItemText(static_cast<int>(i), 1, "");
        m_list.SetItemText(static_cast<int>(i), 2, "");
    }
    ShowSelectedKey();
    SetModified();
    UpdateControls();
}

void COptHotKey::OnUse() {
    UpdateData(TRUE);
    SetModified();
    SelectionRule();
    UpdateControls();
}

void COptHotKey::OnDestroy() {
    // The widths are stored when the window goes, independently of Save and m_bModified. The list
    // must still exist for this, so the base class is called last.
    if (m_list.m_hWnd && m_list.GetColumnWidth(0) > 0) {
        RECT r{};
        m_list.GetWindowRect(&r);
        // At least 1, because the width is a divisor below.
        const int width = std::max(1, static_cast<int>(r.right - r.left));
        int percent[3];
        for (int i = 0; i < 3; ++i)
            percent[i] = static_cast<int>(std::floor(m_list.GetColumnWidth(i) * 100.0 / width + 0.49));
        GetSheet()->GetProgramOptions().SetArr("HKListCol", percent, 3, FALSE);
    }
    COptPage::OnDestroy();
}

BOOL COptHotKey::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetBool("HKUse", m_use, FALSE);
    if (CHotKeys* keys = Keys()) {
        // The old registrations are dropped while the table still holds their codes. Then the new
        // codes go in, are registered if hot keys are on, and are saved to the options.
        keys->Unregister();
        for (int i = 0; i < keys->GetCount() && i < static_cast<int>(m_codes.size()); ++i)
            keys->SetCode(i, m_codes[static_cast<size_t>(i)]);
        if (m_use)
            keys->Register(GetSheet()->GetOwner()->GetMainWnd());
        {
            auto lock = w.LockForWrite();
            keys->Save(w.GetActiveOptions());
        }
        // FillRows deletes the rows, so the selection is remembered and set again afterwards.
        const int sel = Selected();
        FillRows(true);
        if (sel >= 0)
            m_list.SetItemState(sel, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    m_bModified = FALSE;
    return TRUE;
}

void COptHotKey::RestoreDefaults() {
    m_use = Work().GetDefBool("HKUse");
    if (CHotKeys* keys = Keys())
        for (int i = 0; i < keys->GetCount() && i < static_cast<int>(m_codes.size()); ++i) {
            // Only the edited copy takes the default codes; the live keys go on working as before
            // until Save. The status is blanked because it would describe the old codes.
            m_codes[static_cast<size_t>(i)] = keys->GetDefCode(i);
            m_list.SetItemText(i, 1, HotKeyToText(m_codes[static_cast<size_t>(i)]));
            m_list.SetItemText(i, 2, "");
        }
    ShowSelectedKey();
    SelectionRule();
    COptPage::RestoreDefaults();
}

BOOL COptHotKey::IsDefault() {
    if (m_use != Work().GetDefBool("HKUse"))
        return FALSE;
    CHotKeys* keys = Keys();
    // Without a key table only the on/off setting decides. The double bound keeps the index inside
    // both the table and m_codes.
    for (int i = 0; keys && i < keys->GetCount() && i < static_cast<int>(m_codes.size()); ++i)
        if (m_codes[static_cast<size_t>(i)] != keys->GetDefCode(i))
            return FALSE;
    return TRUE;
}
