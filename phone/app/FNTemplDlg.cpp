/*
 * Builds a file-name template from fields in angle brackets and gives each of eight prompts a
 * point and an audio file. Typing, Insert and the folder picker all change the template's edit
 * field, whose change notice makes OnTemplChange copy the text to m_templ and call Refresh.
 * Refresh then renews the example, the prompt icons and the state of OK. The file and point
 * controls show the selected row only and write to its entry in m_own. While m_filling is set,
 * notices from the template, the file field and the list are not taken for edits.
 */
#include "FNTemplDlg.h"

#include "App.h"
#include "AppStrings.h"
#include "CommDlg.h"
#include "FNFrmt.h"
#include "FileHelpers.h"
#include "KeyMapDlg.h"
#include "TextHelpers.h"
#include "Utils.h"
#include "WinApp.h"
#include "configres.h"

#include <cstdlib>

BEGIN_MESSAGE_MAP(CFNTemplDlg, CBaseDlg)
ON_EN_CHANGE(IDC_FNT_TEMPL, &CFNTemplDlg::OnTemplChange)
ON_CBN_SELCHANGE(IDC_FNT_FIELD, &CFNTemplDlg::OnField)
ON_EN_CHANGE(IDC_FNT_DIGITS, &CFNTemplDlg::OnDigits)
ON_EN_CHANGE(IDC_FNT_MIN, &CFNTemplDlg::OnDigits)
ON_EN_CHANGE(IDC_FNT_MAX, &CFNTemplDlg::OnDigits)
ON_BN_CLICKED(IDC_FNT_INSERT, &CFNTemplDlg::OnInsert)
ON_BN_CLICKED(IDC_FNT_PATH, &CFNTemplDlg::OnPath)
ON_CBN_SELCHANGE(IDC_FNT_POINT, &CFNTemplDlg::OnPoint)
ON_EN_CHANGE(IDC_FNT_FILE, &CFNTemplDlg::OnFileChange)
ON_BN_CLICKED(IDC_FNT_BROWSE, &CFNTemplDlg::OnBrowse)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_FNT_PROMPTS, &CFNTemplDlg::OnRowChanged)
END_MESSAGE_MAP()

namespace {
// The position in this table has a meaning: 0 to 3 take no numbers, 4 takes one digit count, and 5
// onwards take a minimum and a maximum. OnField and OnInsert use the combo box selection directly
// as this index, so the combo box must keep the order of insertion.
const char* const kFields[] = {"Date",       "Time",    "UserName", "UserID",  "SystemNumber",
                               "UserNumber", "Prompt0", "Prompt1",  "Prompt2", "Prompt3",
                               "Prompt4",    "Prompt5", "Prompt6",  "Prompt7"};
// Must match the table: six general fields and eight prompts make 14.
constexpr int kFieldCount = 14;
} // namespace

CFNTemplDlg::CFNTemplDlg(const CString& templ, const CString& root, TemplPrompts* prompts, CWnd* parent)
    : CBaseDlg(IDD_FNTEMPL, parent), m_templ(templ), m_prompts(prompts), m_root(root) {
    // The root is brought to the same form as the folder picked in OnPath, which compares the two
    // as text.
    m_root.Trim();
    SetTrailSlashStr(m_root, 1);
    for (int k = 0; k < 8; ++k) {
        // The rows edit these copies, so clearing a missing file in OnInitDialog does not touch
        // the caller's prompts.
        m_own[static_cast<size_t>(k)].Number = k;
        m_own[static_cast<size_t>(k)].Kind = (*prompts)[static_cast<size_t>(k)].Kind;
        m_own[static_cast<size_t>(k)].File = (*prompts)[static_cast<size_t>(k)].File;
    }
    m_browse = static_cast<HBITMAP>(::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE), IMAGE_BITMAP, 0, 0,
                                                LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
}

CFNTemplDlg::~CFNTemplDlg() {
    if (m_browse)
        ::DeleteObject(m_browse);
}

BOOL CFNTemplDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    // Without this, setting the template text below would run Refresh before the list is attached
    // and has its rows.
    m_filling = TRUE;
    if (m_browse)
        SendDlgItemMessage(IDC_FNT_BROWSE, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_browse));
    SendDlgItemMessage(IDC_FNT_DIGITS, EM_LIMITTEXT, 1, 0);
    SendDlgItemMessage(IDC_FNT_MIN, EM_LIMITTEXT, 2, 0);
    SendDlgItemMessage(IDC_FNT_MAX, EM_LIMITTEXT, 2, 0);
    SendDlgItemMessage(IDC_FNT_DIGITS_SPIN, UDM_SETRANGE32, 1, 4);
    SendDlgItemMessage(IDC_FNT_MIN_SPIN, UDM_SETRANGE32, 1, 12);
    SendDlgItemMessage(IDC_FNT_MAX_SPIN, UDM_SETRANGE32, 1, 12);
    SetDlgItemText(IDC_FNT_ROOT, ResText(IDS_EXAMPLE_ROOT));
    SetDlgItemText(IDC_FNT_TEMPL, m_templ);
    // Puts the caret at the end, so that Insert appends until the user moves it.
    SendDlgItemMessage(IDC_FNT_TEMPL, EM_SETSEL, static_cast<WPARAM>(m_templ.GetLength()),
                       m_templ.GetLength());
    for (int i = 0; i < kFieldCount; ++i) {
        const int at = static_cast<int>(
            SendDlgItemMessage(IDC_FNT_FIELD, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFields[i])));
        SendDlgItemMessage(IDC_FNT_FIELD, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
    SendDlgItemMessage(IDC_FNT_FIELD, CB_SETCURSEL, 0, 0);
    for (int kind = 1; kind <= 2; ++kind) {
        const CString text = FormatStr(
            "%d - %s", kind, ResText(kind == 1 ? IDS_TEMPL_AFTER_LOGIN : IDS_TEMPL_BEFORE_NEW).GetString());
        const int at = static_cast<int>(
            SendDlgItemMessage(IDC_FNT_POINT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString())));
        SendDlgItemMessage(IDC_FNT_POINT, CB_SETITEMDATA, static_cast<WPARAM>(at), kind);
    }
    m_list.SubclassDlgItem(IDC_FNT_PROMPTS, this);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    static const char* const titles[] = {"Prompt", "Point", "Audio file"};
    static const int formats[] = {LVCFMT_LEFT, LVCFMT_CENTER, LVCFMT_LEFT};
    LoadListColumns(m_list, "PromptCol", titles, formats, 3);
    m_images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
    // The order gives the image indexes that Refresh uses: 0 for an unused prompt, 1 for a used
    // one.
    m_images.Add(::LoadIcon(nullptr, MAKEINTRESOURCE(IDI_PROMPT_UNUSED)));
    m_images.Add(::LoadIcon(nullptr, MAKEINTRESOURCE(IDI_PROMPT_USED)));
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    for (int k = 0; k < 8; ++k) {
        TemplPrompt& p = m_own[static_cast<size_t>(k)];
        // A file that no longer exists is dropped, so its row starts out empty.
        if (!IsFileExist(p.File))
            p.File.Empty();
        m_list.InsertItem(k, FormatStr("Prompt%d", k), 0);
        m_list.SetItemText(k, 1, FormatStr("%d", p.Kind));
        m_list.SetItemText(k, 2, p.File);
        m_list.SetItemData(k, static_cast<DWORD_PTR>(p.Kind));
    }
    m_filling = FALSE;
    // Comes after m_filling is cleared, so that OnRowChanged accepts the selection and loads
    // prompt 0 into the file and point controls.
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    OnField();
    Refresh();
    return TRUE;
}

int CFNTemplDlg::SelectedRow() const {
    // Gives -1 when no row is selected, which the callers test before they index m_own.
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

int CFNTemplDlg::DigitValue(int id) const {
    CString t;
    GetDlgItemText(id, t);
    t.Trim();
    // An empty field counts as 0, below each range in OnDigits, and so disables Insert.
    return t.IsEmpty() ? 0 : std::atoi(t);
}

void CFNTemplDlg::Refresh() {
    TemplPromptFlags used{};
    CString example;
    if (GetTemplExample(m_templ, &used, example)) {
        SetDlgItemText(IDC_FNT_EXAMPLE, ResText(IDS_EXAMPLE_ROOT) + example);
        m_valid = TRUE;
    } else {
        // On failure, example holds what TemplFailText turns into the message, not a path.
        SetDlgItemText(IDC_FNT_EXAMPLE, TemplFailText(example));
        m_valid = FALSE;
        // Flags set before the failure are discarded, so no prompt is shown as used by a template
        // that is not valid.
        used = {};
    }
    for (int k = 0; k < 8; ++k) {
        LVITEM item{};
        item.mask = LVIF_IMAGE;
        item.iItem = k;
        item.iImage = used[static_cast<size_t>(k)] ? 1 : 0;
        m_list.SetItem(&item);
    }
    GetDlgItem(IDOK)->EnableWindow(m_valid);
    // The text may have been drawn before m_valid changed; a repaint makes WindowProc choose the
    // colour again.
    GetDlgItem(IDC_FNT_EXAMPLE)->Invalidate();
}

void CFNTemplDlg::OnTemplChange() {
    if (m_filling)
        return;
    GetDlgItemText(IDC_FNT_TEMPL, m_templ);
    m_templ.Trim();
    Refresh();
}

void CFNTemplDlg::OnField() {
    const int sel = static_cast<int>(SendDlgItemMessage(IDC_FNT_FIELD, CB_GETCURSEL));
    // OnDigits checks all three numbers, even those the field does not use. The defaults keep a
    // leftover value from blocking Insert: after a digit count of 9, choosing Date resets it to 4
    // and Insert is enabled.
    SetDlgItemInt(IDC_FNT_DIGITS, 4);
    SetDlgItemInt(IDC_FNT_MIN, 1);
    SetDlgItemInt(IDC_FNT_MAX, 5);
    const BOOL digits = sel == 4, range = sel >= 5;
    for (int id : {IDC_FNT_DIGITS, IDC_FNT_DIGITS_SPIN, IDC_FNT_DIGITS_LABEL})
        GetDlgItem(id)->EnableWindow(digits);
    for (int id :
         {IDC_FNT_MIN, IDC_FNT_MIN_SPIN, IDC_FNT_MIN_LABEL, IDC_FNT_MAX, IDC_FNT_MAX_SPIN, IDC_FNT_MAX_LABEL})
        GetDlgItem(id)->EnableWindow(range);
    OnDigits();
}

void CFNTemplDlg::OnDigits() {
    const int d = DigitValue(IDC_FNT_DIGITS), lo = DigitValue(IDC_FNT_MIN), hi = DigitValue(IDC_FNT_MAX);
    if (CWnd* insert = GetDlgItem(IDC_FNT_INSERT))
        insert->EnableWindow(d >= 1 && d <= 4 && lo >= 1 && lo <= 12 && hi >= 1 && hi <= 12 && lo <= hi);
}

void CFNTemplDlg::OnInsert() {
    const int sel = static_cast<int>(SendDlgItemMessage(IDC_FNT_FIELD, CB_GETCURSEL));
    if (sel < 0 || sel >= kFieldCount)
        return;
    CString token;
    // With the default numbers, Date gives <Date>, SystemNumber gives <SystemNumber-4-4> with the
    // digit count used twice, and UserNumber gives <UserNumber-1-5>.
    if (sel < 4)
        token = FormatStr("<%s>", kFields[sel]);
    else if (sel == 4)
        token = FormatStr("<%s-%i-%i>", kFields[sel], DigitValue(IDC_FNT_DIGITS), DigitValue(IDC_FNT_DIGITS));
    else
        token = FormatStr("<%s-%i-%i>", kFields[sel], DigitValue(IDC_FNT_MIN), DigitValue(IDC_FNT_MAX));
    // Replaces the selection or inserts at the caret, and can be undone. The resulting EN_CHANGE
    // brings the new text into m_templ.
    SendDlgItemMessage(IDC_FNT_TEMPL, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(token.GetString()));
}

void CFNTemplDlg::OnPath() {
    CString folder = m_root;
    if (!BrowseFolder(m_hWnd, ResText(IDS_BROWSE_INROOT), folder))
        return;
    SetTrailSlashStr(folder, 1);
    // The picked folder must begin with the root. The length test comes first, so a folder shorter
    // than the root is refused at once.
    if (folder.GetLength() < m_root.GetLength() || folder.Left(m_root.GetLength()) != m_root) {
        AfxMessageBox(ResText(IDS_OUTSIDE_ROOT), MB_OK);
        return;
    }
    const CString relative = folder.Mid(m_root.GetLength());
    SetDlgItemText(IDC_FNT_TEMPL, relative + m_templ);
}

void CFNTemplDlg::OnRowChanged(NMHDR* hdr, LRESULT* result) {
    const auto* lv = reinterpret_cast<NMLISTVIEW*>(hdr);
    *result = 0;
    // The list also reports the row that loses the selection; only the one that gains it is
    // loaded.
    if (m_filling || !(lv->uChanged & LVIF_STATE) || !(lv->uNewState & LVIS_SELECTED))
        return;
    const TemplPrompt& p = m_own[static_cast<size_t>(lv->iItem)];
    // Loading the row's file is not an edit, so OnFileChange must ignore the notice.
    m_filling = TRUE;
    SetDlgItemText(IDC_FNT_FILE, p.File);
    m_filling = FALSE;
    // Stays -1 when neither entry has the prompt's kind, which leaves the combo box with nothing
    // selected.
    int found = -1;
    for (int i = 0; i < 2; ++i)
        if (static_cast<int>(SendDlgItemMessage(IDC_FNT_POINT, CB_GETITEMDATA, static_cast<WPARAM>(i))) ==
            p.Kind)
            found = i;
    SendDlgItemMessage(IDC_FNT_POINT, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

void CFNTemplDlg::OnPoint() {
    const int row = SelectedRow();
    const int sel = static_cast<int>(SendDlgItemMessage(IDC_FNT_POINT, CB_GETCURSEL));
    if (row < 0 || sel < 0)
        return;
    // The kind is the entry's item data, 1 or 2, not its position in the combo box.
    const int kind =
        static_cast<int>(SendDlgItemMessage(IDC_FNT_POINT, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
    m_own[static_cast<size_t>(row)].Kind = kind;
    m_list.SetItemText(row, 1, FormatStr("%d", kind));
    m_list.SetItemData(row, static_cast<DWORD_PTR>(kind));
}

void CFNTemplDlg::OnFileChange() {
    const int row = SelectedRow();
    if (m_filling || row < 0)
        return;
    CString file;
    GetDlgItemText(IDC_FNT_FILE, file);
    // The path is stored as typed, existing or not; OnOK looks for the file if the template uses
    // the prompt.
    m_own[static_cast<size_t>(row)].File = file;
    m_list.SetItemText(row, 2, file);
}

void CFNTemplDlg::OnBrowse() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    CFileDialog dlg(TRUE, nullptr, m_own[static_cast<size_t>(row)].File, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                    ResText(IDS_SOUND_FILTER), this);
    const CString title = FormatRes(IDS_PROMPT_FILE_TITLE, FormatStr("Prompt%d", row).GetString());
    // The dialog keeps only a pointer to the text, so title must live until DoModal returns.
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() == IDOK)
        SetDlgItemText(IDC_FNT_FILE, dlg.GetPathName());
}

void CFNTemplDlg::OnOK() {
    if (m_templ.IsEmpty()) {
        AfxMessageBox(ResText(IDS_TEMPL_EMPTY), MB_OK);
        GetDlgItem(IDC_FNT_TEMPL)->SetFocus();
        return;
    }
    CString message;
    if (!CheckTempl(m_templ, message)) {
        AfxMessageBox(TemplFailText(message), MB_OK);
        GetDlgItem(IDC_FNT_TEMPL)->SetFocus();
        return;
    }
    TemplPromptFlags used{};
    CString example;
    GetTemplExample(m_templ, &used, example);
    for (int k = 0; k < 8; ++k) {
        // Only prompts named in the template need an existing file. With <Prompt2-1-5> and no file
        // in row 2, OK stops there, while an empty row that the template does not use passes.
        if (!used[static_cast<size_t>(k)] || IsFileExist(m_own[static_cast<size_t>(k)].File))
            continue;
        // Selecting the row also loads its file and point through OnRowChanged, ready to be
        // corrected.
        m_list.SetItemState(k, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_list.EnsureVisible(k, FALSE);
        AfxMessageBox(FormatRes(IDS_FILE_NOT_FOUND, m_own[static_cast<size_t>(k)].File.GetString()),
                      MB_ICONWARNING);
        return;
    }
    EndDialog(IDOK);
}

LRESULT CFNTemplDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC &&
        reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_FNT_EXAMPLE) && !m_valid) {
        // While the template is not valid the example control holds the failure message, shown in
        // dark red; the base class runs first so that this colour is the last one set.
        const LRESULT brush = CBaseDlg::WindowProc(message, wParam, lParam);
        ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(128, 0, 0));
        return brush;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
