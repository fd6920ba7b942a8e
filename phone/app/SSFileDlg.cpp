/*
 * Edits the sound file paths of a prompt table in a two-column list, with one text field for the
 * selected row. Work goes on in m_edit, a copy of the caller's table, and only OK writes paths
 * back. A row's number is also its index in the table; m_sel holds the selected one and is -1
 * until the first selection. Typing and browsing both reach the copy through OnFileChange, while
 * the row-change handlers check the path before a user's move and refill the field after it.
 */
#include "SSFileDlg.h"

#include "AppStrings.h"
#include "CommDlg.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "KeyMapDlg.h"
#include "RegOpt.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "configres.h"

BEGIN_MESSAGE_MAP(CSSFileDlg, CBaseDlg)
ON_NOTIFY(LVN_ITEMCHANGING, IDC_SSF_LIST, &CSSFileDlg::OnRowChanging)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_SSF_LIST, &CSSFileDlg::OnRowChanged)
ON_NOTIFY(NM_DBLCLK, IDC_SSF_LIST, &CSSFileDlg::OnUserAction)
ON_EN_CHANGE(IDC_SSF_FILE, &CSSFileDlg::OnFileChange)
ON_BN_CLICKED(IDC_SSF_BROWSE, &CSSFileDlg::OnBrowse)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSSFileDlg::CSSFileDlg(CSysFileTable* files, CWnd* parent) : CBaseDlg(IDD_SSFILE, parent), m_files(files) {
    m_browse = static_cast<HBITMAP>(::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE), IMAGE_BITMAP, 0, 0,
                                                LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
}

CSSFileDlg::~CSSFileDlg() {
    // BM_SETIMAGE only lends the bitmap to the button, so the dialog has to delete it.
    if (m_browse)
        ::DeleteObject(m_browse);
}

void CSSFileDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    DDX_Text(dx, IDC_SSF_FILE, m_file);
}

BOOL CSSFileDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    m_edit = *m_files;
    m_list.SubclassDlgItem(IDC_SSF_LIST, this);
    if (m_browse)
        SendDlgItemMessage(IDC_SSF_BROWSE, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_browse));
    static const char* const titles[] = {"Name", "File location"};
    static const int formats[] = {LVCFMT_LEFT, LVCFMT_LEFT};
    LoadListColumns(m_list, "SsfCol", titles, formats, 2);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (int row = 0; row < kPromptCount; ++row) {
        CSysFilePrm& f = m_edit[static_cast<size_t>(row)];
        // A path whose file is gone is blanked in the copy and the list; the caller's table still
        // holds it.
        if (!IsFileExist(f.File))
            f.File.Empty();
        m_list.InsertItem(row, f.Name);
        m_list.SetItemText(row, 1, f.File);
    }
    // With m_sel still -1, OnRowChanging lets this through unchecked; OnRowChanged then sets m_sel
    // to 0 and fills the field.
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return TRUE;
}

BOOL CSSFileDlg::PreTranslateMessage(MSG* msg) {
    // a click or a key in the list is the user's: the row change it makes is checked
    if ((msg->message == WM_LBUTTONDOWN || msg->message == WM_KEYDOWN) &&
        (msg->hwnd == m_list.GetSafeHwnd() || ::IsChild(m_list.GetSafeHwnd(), msg->hwnd)))
        m_userAction = TRUE;
    return CBaseDlg::PreTranslateMessage(msg);
}

void CSSFileDlg::OnUserAction(NMHDR*, LRESULT* result) {
    if (m_sel >= 0)
        OnBrowse();
    *result = 0;
}

// TRUE in *result refuses the change. One move can raise several notifications, for the row losing
// the selection and the row gaining it, so the file is checked on the first and m_veto repeats the
// answer for the rest, without a second message.
void CSSFileDlg::OnRowChanging(NMHDR* hdr, LRESULT* result) {
    const auto* lv = reinterpret_cast<NMLISTVIEW*>(hdr);
    *result = FALSE;
    if (!(lv->uChanged & LVIF_STATE) || m_sel < 0)
        return;
    if (m_userAction) {
        m_userAction = FALSE;
        m_veto = !CheckFile();
    }
    *result = m_veto;
}

void CSSFileDlg::OnRowChanged(NMHDR* hdr, LRESULT* result) {
    const auto* lv = reinterpret_cast<NMLISTVIEW*>(hdr);
    *result = 0;
    // The row losing its selection reports here too and is skipped.
    if (!(lv->uChanged & LVIF_STATE) || !(lv->uNewState & LVIS_SELECTED))
        return;
    m_veto = FALSE;
    // Set before the field is refilled: OnFileChange writes to row m_sel, and a stale index would
    // put the new path into the old row.
    m_sel = lv->iItem;
    m_file = m_edit[static_cast<size_t>(m_sel)].File;
    UpdateData(FALSE);
    // what the row's prompt is for: when the line plays it
    CString when;
    // The prompt is found by name, and its offset picks the description: a match at i = 3 takes
    // IDS_PROMPT_WHEN_FIRST + 3. Without a match the text is cleared.
    for (int i = 0; i <= static_cast<int>(IDS_PROMPT_LAST - IDS_PROMPT_FIRST); ++i)
        if (GetPromptName(i) == m_edit[static_cast<size_t>(m_sel)].Name)
            when = FormatRes(IDS_PROMPT_PLAYS,
                             ResText(IDS_PROMPT_WHEN_FIRST + static_cast<UINT>(i)).GetString());
    SetDlgItemText(IDC_SSF_WHEN, when);
    SendDlgItemMessage(IDC_SSF_FILE, EM_SETSEL, 0, -1);
}

void CSSFileDlg::ShowMissing(int row) {
    m_list.EnsureVisible(row, FALSE);
    SendDlgItemMessage(IDC_SSF_FILE, EM_SETSEL, 0, -1);
    AfxMessageBox(FormatRes(IDS_FILE_NOT_FOUND, m_edit[static_cast<size_t>(row)].File.GetString()),
                  MB_ICONWARNING);
}

BOOL CSSFileDlg::CheckFile() {
    if (!UpdateData(TRUE))
        return FALSE;
    if (m_sel < 0 || IsFileExist(m_file))
        return TRUE;
    ShowMissing(m_sel);
    return FALSE;
}

void CSSFileDlg::OnFileChange() {
    if (m_sel < 0)
        return;
    GetDlgItemText(IDC_SSF_FILE, m_file);
    m_edit[static_cast<size_t>(m_sel)].File = m_file;
    m_list.SetItemText(m_sel, 1, m_file);
}

void CSSFileDlg::OnBrowse() {
    if (m_sel < 0)
        return;
    CFileDialog dlg(TRUE, nullptr, m_file, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, ResText(IDS_SOUND_FILTER),
                    this);
    const CString title = FormatRes(IDS_SSF_TITLE, m_edit[static_cast<size_t>(m_sel)].Name.GetString());
    // The structure keeps only the pointer, so title must outlive DoModal.
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK)
        return;
    SetDlgItemText(IDC_SSF_FILE, dlg.GetPathName()); // the field's change puts it into the row
}

void CSSFileDlg::OnOK() {
    if (!CheckFile())
        return;
    for (int row = 0; row < kPromptCount; ++row) {
        if (IsFileExist(m_edit[static_cast<size_t>(row)].File))
            continue;
        // This move is the program's: a leftover click flag or veto must not check or block it.
        m_userAction = FALSE;
        m_veto = FALSE;
        m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_list.SetFocus();
        ShowMissing(row);
        return;
    }
    // Reached only when each row's file exists; names are not written back.
    for (int row = 0; row < kPromptCount; ++row)
        (*m_files)[static_cast<size_t>(row)].File = m_edit[static_cast<size_t>(row)].File;
    EndDialog(IDOK);
}

void CSSFileDlg::OnDestroy() {
    // Done while the list window still exists, under the key OnInitDialog loads from.
    StoreListColumns(m_list, "SsfCol", "CSSFileDlg::OnDestroy");
    CBaseDlg::OnDestroy();
}
