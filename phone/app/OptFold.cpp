/*
 * Moves two folder paths between the edit fields, the page's members and the option store.
 * ReadParam loads the members, typing or browsing changes them, and OnOKExt writes them back, so
 * the stored options stay as they were until then. Leaving the page runs CheckOne on both paths,
 * and a refused path keeps the page open with its text selected.
 */
#include "OptFold.h"

#include "App.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "configres.h"

BEGIN_MESSAGE_MAP(COptFold, OptionPage)
ON_CONTROL_RANGE(EN_CHANGE, IDC_FOLD_TEMP, IDC_FOLD_ROOT, &COptFold::OnEditChange)
ON_CONTROL_RANGE(BN_CLICKED, IDC_FOLD_TEMP_BROWSE, IDC_FOLD_ROOT_BROWSE, &COptFold::OnBrowse)
END_MESSAGE_MAP()

COptFold::COptFold(COpt* sheet) : OptionPage(IDD_OPT_FOLD, sheet) {}

void COptFold::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_Text(dx, IDC_FOLD_TEMP, m_foldTemp);
    DDX_Text(dx, IDC_FOLD_ROOT, m_foldRoot);
}

void COptFold::ReadParam() {
    CRegOpt& o = GetTheApp()->GetOptions();
    m_foldTemp = o.GetStr("FoldTemp");
    m_foldRoot = o.GetStr("FoldRoot");
}

void COptFold::FillControls() {
    EnableBrowse(IDC_FOLD_TEMP_BROWSE, TRUE);
    EnableBrowse(IDC_FOLD_ROOT_BROWSE, TRUE);
}

void COptFold::OnEditChange(UINT id) {
    if (!IsLive())
        return;
    // The trimmed text goes into the member, while the edit keeps exactly what was typed.
    CString text;
    GetDlgItemText(static_cast<int>(id), text);
    text.Trim();
    (id == IDC_FOLD_TEMP ? m_foldTemp : m_foldRoot) = text;
    OnModified();
}

void COptFold::OnBrowse(UINT id) {
    if (!UpdateData(TRUE))
        return;
    const BOOL temp = id == IDC_FOLD_TEMP_BROWSE;
    CString& folder = temp ? m_foldTemp : m_foldRoot;
    folder.Trim();
    // The length test protects the root itself: "/data/" becomes "/data", but "/" stays "/".
    if (folder.GetLength() > 1 && folder.Right(1) == "/")
        folder = folder.Left(folder.GetLength() - 1);
    UpdateData(FALSE);
    // The dialog works on a copy, so a cancelled choice leaves the member as it was.
    CString chosen = folder;
    if (!BrowseFolder(m_hWnd, ResText(temp ? IDS_BROWSE_TEMP : IDS_BROWSE_ROOT), chosen))
        return;
    folder = chosen;
    UpdateData(FALSE);
    OnModified();
    SendDlgItemMessage(temp ? IDC_FOLD_TEMP : IDC_FOLD_ROOT, EM_SETSEL, 0, -1);
}

void COptFold::SetStates() {
    CRegOpt& o = GetTheApp()->GetOptions();
    EnableRestore(m_foldTemp != o.GetDefStr("FoldTemp") || m_foldRoot != o.GetDefStr("FoldRoot"));
}

BOOL COptFold::IsModified() {
    if (!IsLive())
        return FALSE;
    CRegOpt& o = GetTheApp()->GetOptions();
    return m_foldTemp != o.GetStr("FoldTemp") || m_foldRoot != o.GetStr("FoldRoot");
}

void COptFold::RestoreDefault() {
    CRegOpt& o = GetTheApp()->GetOptions();
    m_foldTemp = o.GetDefStr("FoldTemp");
    m_foldRoot = o.GetDefStr("FoldRoot");
    UpdateData(FALSE);
    OnModified();
}

// With emptyTakesDefault, an empty path becomes the option's default and is accepted without a
// folder check. Otherwise CheckFoldApp decides, and after either answer the fields are filled
// again from the members.
BOOL COptFold::CheckOne(CString& folder, const char* option, int editId, BOOL emptyTakesDefault) {
    if (folder.IsEmpty() && emptyTakesDefault) {
        folder = GetTheApp()->GetOptions().GetDefStr(option);
        return UpdateData(FALSE);
    }
    if (GetTheApp()->CheckFoldApp(folder)) {
        UpdateData(FALSE);
        return TRUE;
    }
    UpdateData(FALSE);
    if (CWnd* edit = GetDlgItem(editId)) {
        edit->SetFocus();
        edit->SendMessage(EM_SETSEL, 0, -1);
    }
    return FALSE;
}

BOOL COptFold::OnKillActive() {
    if (!IsLive())
        return TRUE;
    // The second folder is checked only once the first has passed, so the focus lands on one
    // refused field at a time.
    return CheckOne(m_foldTemp, "FoldTemp", IDC_FOLD_TEMP, TRUE) &&
           CheckOne(m_foldRoot, "FoldRoot", IDC_FOLD_ROOT, TRUE);
}

BOOL COptFold::OnOKExt() {
    if (!IsLive())
        return TRUE;
    CRegOpt& o = GetTheApp()->GetOptions();
    o.SetStr("FoldTemp", m_foldTemp);
    o.SetStr("FoldRoot", m_foldRoot);
    return TRUE;
}
