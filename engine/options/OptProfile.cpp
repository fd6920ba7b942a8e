/*
 * Edits the set of profiles held in the sheet's working copy, which Work() returns. InitPage fills
 * the list from that copy, and each row carries its profile's id as item data; store calls take
 * that id, because row numbers change with sorting, inserting and deleting. Selecting a row loads
 * the name, note and read-only fields, and typing in them writes straight back to the copy and
 * marks the page modified. Changes of the active profile go through ActivateProf, which also
 * informs the sheet. While m_bFilling is set, the list, name and note handlers ignore changes the
 * page makes itself.
 */
#include "OptProfile.h"

#include "AppOptProf.h"
#include "Gdi.h"
#include "Opt.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "optionsres.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(COptProfile, COptPage)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_PROF_LIST, &COptProfile::OnListChanged)
ON_NOTIFY(NM_DBLCLK, IDC_PROF_LIST, &COptProfile::OnListDblClk)
ON_NOTIFY(LVN_GETDISPINFO, IDC_PROF_LIST, &COptProfile::OnListDispInfo)
ON_BN_CLICKED(IDC_PROF_ACTIVATE, &COptProfile::OnActivateBtn)
ON_BN_CLICKED(IDC_PROF_NEW, &COptProfile::OnNew)
ON_BN_CLICKED(IDC_PROF_CLONE, &COptProfile::OnClone)
ON_BN_CLICKED(IDC_PROF_DELETE, &COptProfile::OnDelete)
ON_BN_CLICKED(IDC_PROF_EXPORT, &COptProfile::OnExportBtn)
ON_BN_CLICKED(IDC_PROF_IMPORT, &COptProfile::OnImportBtn)
ON_EN_CHANGE(IDC_PROF_NAME, &COptProfile::OnNameChanged)
ON_EN_CHANGE(IDC_PROF_NOTE, &COptProfile::OnNoteChanged)
ON_BN_CLICKED(IDC_PROF_READONLY, &COptProfile::OnReadOnly)
ON_CBN_SELCHANGE(IDC_PROF_STARTUP, &COptProfile::OnStartupChanged)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {
// the ten button pictures: enabled and disabled forms
enum Pic { Activate, New, Clone, Delete, Export, Import, ActivateDis, CloneDis, DeleteDis, ExportDis };
// Must stay in the order of Pic, whose values index both this table and m_bitmaps. New and Import
// have no disabled form, since those two buttons stay usable without a selection.
constexpr UINT kPicIds[10] = {
    IDB_PROF_ACTIVATE, IDB_PROF_NEW,          IDB_PROF_CLONE,     IDB_PROF_DELETE,     IDB_PROF_EXPORT,
    IDB_PROF_IMPORT,   IDB_PROF_ACTIVATE_DIS, IDB_PROF_CLONE_DIS, IDB_PROF_DELETE_DIS, IDB_PROF_EXPORT_DIS};

// Callback of the list's sort: a and b are the item data of two rows, so profile ids, and store is
// the address of the working copy that Sort passes. Case is ignored, so "home" and "Home" compare
// as equal.
int CompareNames(LPARAM a, LPARAM b, LPARAM store) {
    auto* w = reinterpret_cast<CAppOptProf*>(store);
    return w->GetProfName(static_cast<int>(a)).CompareNoCase(w->GetProfName(static_cast<int>(b)));
}
} // namespace

COptProfile::COptProfile() : COptPage(IDD_OPT_PROFILE) {}

// BM_SETIMAGE leaves a bitmap with its sender, so the page frees the pictures itself. Slots are
// still null if InitPage did not run.
COptProfile::~COptProfile() {
    for (HBITMAP& b : m_bitmaps)
        if (b)
            ::DeleteObject(b);
}

// Gives -1 both when no row is selected and before InitPage has attached m_list to its window.
int COptProfile::SelectedRow() const {
    return m_list.m_hWnd ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
}

int COptProfile::SelectedId() const {
    const int row = SelectedRow();
    return row < 0 ? -1 : static_cast<int>(m_list.GetItemData(row));
}

// Rows follow the sort order and not the store's order, so the id has to be searched for. -1 means
// the profile has no row.
int COptProfile::FindRow(int id) const {
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        if (static_cast<int>(m_list.GetItemData(i)) == id)
            return i;
    return -1;
}

// The state change makes the list send LVN_ITEMCHANGED, so OnListChanged loads the row's fields
// before this returns, unless the row was selected already.
void COptProfile::SelectRow(int row) {
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
}

void COptProfile::InitPage() {
    ShowItem(IDC_OPT_RESTORE, FALSE);
    // The second argument is true for indices 0 to 5, the enabled forms, and false for 6 to 9.
    for (int i = 0; i < 10; ++i)
        m_bitmaps[i] = LoadPicture(kPicIds[i], i < ActivateDis);
    // These two pictures are set once here; the other four buttons change theirs with their state
    // in UpdateControls.
    SendDlgItemMessage(IDC_PROF_NEW, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_bitmaps[New]));
    SendDlgItemMessage(IDC_PROF_IMPORT, BM_SETIMAGE, IMAGE_BITMAP,
                       reinterpret_cast<LPARAM>(m_bitmaps[Import]));
    // Has to precede the other uses of m_list, which has no window until now.
    m_list.SubclassDlgItem(IDC_PROF_LIST, this);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_images.Create(IDB_PROF_MARKER, 14, 0, RGB(255, 255, 255));
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    RECT r{};
    m_list.GetWindowRect(&r);
    // Room for a vertical scroll bar and a small margin are left out so that the column fits
    // without sideways scrolling. A list 220 wide with a bar of 17 gives 203 * 0.95, cut to 192.
    m_list.InsertColumn(0, "", LVCFMT_LEFT,
                        static_cast<int>((r.right - r.left - ::GetSystemMetrics(SM_CXVSCROLL)) * 0.95));
    CAppOptProf& w = Work();
    m_bFilling = TRUE;
    for (int i = 0; i < w.GetProfCount(); ++i) {
        const int id = w.GetProfIdAt(i);
        // I_IMAGECALLBACK stores no image; the list asks OnListDispInfo when it draws the row, so
        // the marker can move to another profile without any row being rewritten.
        m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, i, w.GetProfName(id), 0, 0, I_IMAGECALLBACK,
                          id);
    }
    m_bFilling = FALSE;
    // Sorting moves rows, so it comes before FindRow. The selection follows the end of m_bFilling,
    // because OnListChanged must run to load the fields.
    Sort();
    if (const int row = FindRow(w.GetActiveProf()); row >= 0)
        SelectRow(row);
    FillStartupList(TRUE);
}

// Reorders the rows by the names in the working copy; each row's id moves with it.
void COptProfile::Sort() {
    m_list.SortItems(CompareNames, reinterpret_cast<DWORD_PTR>(&Work()));
}

// Picks the picture from the button's present state, so EnableItem must have been called for it
// first.
void COptProfile::SetButtonBitmap(int id, int enabledIndex, int disabledIndex) {
    CWnd* button = GetDlgItem(id);
    if (!button)
        return;
    HBITMAP image = m_bitmaps[button->IsWindowEnabled() ? enabledIndex : disabledIndex];
    button->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
}

// Brings the controls in line with the selected row and the active profile. It has to be called
// after any change of either, of the read-only flag or of the row count.
void COptProfile::UpdateControls() {
    CAppOptProf& w = Work();
    const int id = SelectedId();
    const BOOL selected = id != -1;
    const BOOL readOnly = selected && w.IsProfReadOnly(id);
    SendDlgItemMessage(IDC_PROF_NAME, EM_SETREADONLY, readOnly);
    SendDlgItemMessage(IDC_PROF_NOTE, EM_SETREADONLY, readOnly);
    // The read-only box stays enabled for a read-only profile, otherwise the flag could not be
    // cleared again.
    for (int ctl : {IDC_PROF_NAME, IDC_PROF_NOTE, IDC_PROF_READONLY})
        EnableItem(ctl, selected);
    EnableItem(IDC_PROF_ACTIVATE, selected && id != w.GetActiveProf());
    for (int ctl : {IDC_PROF_CLONE, IDC_PROF_DELETE, IDC_PROF_EXPORT})
        EnableItem(ctl, selected);
    SetButtonBitmap(IDC_PROF_ACTIVATE, Activate, ActivateDis);
    SetButtonBitmap(IDC_PROF_CLONE, Clone, CloneDis);
    SetButtonBitmap(IDC_PROF_DELETE, Delete, DeleteDis);
    SetButtonBitmap(IDC_PROF_EXPORT, Export, ExportDis);
    // The labels take their colour from the buttons in OnCtlColor, so they must be repainted once
    // the buttons' states have changed.
    for (int label : {IDC_PROF_LBLACTIVATE, IDC_PROF_LBLCLONE, IDC_PROF_LBLDELETE, IDC_PROF_LBLEXPORT})
        if (CWnd* l = GetDlgItem(label))
            l->Invalidate();
}

// Draws the label beside a button in the button's own state, grey when it is disabled. Other
// controls keep what the base class set. A system grey of 0 is replaced by the normal text colour.
HBRUSH COptProfile::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = COptPage::OnCtlColor(dc, wnd, ctlColor);
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    const int button = id == IDC_PROF_LBLACTIVATE ? IDC_PROF_ACTIVATE
                       : id == IDC_PROF_LBLCLONE  ? IDC_PROF_CLONE
                       : id == IDC_PROF_LBLDELETE ? IDC_PROF_DELETE
                       : id == IDC_PROF_LBLEXPORT ? IDC_PROF_EXPORT
                                                  : 0;
    if (button) {
        CWnd* b = GetDlgItem(button);
        const COLORREF grey = ::GetSysColor(COLOR_GRAYTEXT);
        dc->SetTextColor(b && b->IsWindowEnabled() ? ::GetSysColor(COLOR_WINDOWTEXT)
                                                   : (grey ? grey : ::GetSysColor(COLOR_WINDOWTEXT)));
    }
    return brush;
}

void COptProfile::OnListDispInfo(NMHDR* nm, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(nm);
    if (info->item.mask & LVIF_IMAGE) {
        const int id = static_cast<int>(m_list.GetItemData(info->item.iItem));
        // Image 0 is the marker of the active profile; -1 draws no image.
        info->item.iImage = id == Work().GetActiveProf() ? 0 : -1;
    }
    *result = 0;
}

void COptProfile::OnListChanged(NMHDR* nm, LRESULT* result) {
    *result = 0;
    const auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
    // Goes on just for a row that turns from unselected to selected; focus changes and
    // deselections end here.
    if (m_bFilling || lv->iItem < 0 || !(lv->uChanged & LVIF_STATE) || (lv->uOldState & LVIS_SELECTED) ||
        !(lv->uNewState & LVIS_SELECTED))
        return;
    CAppOptProf& w = Work();
    const int id = static_cast<int>(m_list.GetItemData(lv->iItem));
    // Setting the texts can raise EN_CHANGE. Without the flag, a stored name such as " Work "
    // would be trimmed and the page marked modified merely by selecting the row.
    m_bFilling = TRUE;
    SetDlgItemText(IDC_PROF_NAME, w.GetProfName(id));
    SetDlgItemText(IDC_PROF_NOTE, w.GetProfNote(id));
    CheckDlgButton(IDC_PROF_READONLY, w.IsProfReadOnly(id) ? BST_CHECKED : BST_UNCHECKED);
    m_bFilling = FALSE;
    UpdateControls();
}

void COptProfile::OnListDblClk(NMHDR*, LRESULT* result) {
    OnActivateBtn();
    *result = 0;
}

// Runs at each keystroke. The trimmed name is compared with the row's text, so a blank typed after
// "Home" changes nothing. An empty or duplicate name is accepted for the moment, as typing may
// pass through one; Validate refuses it later.
void COptProfile::OnNameChanged() {
    const int row = SelectedRow();
    if (m_bFilling || row < 0)
        return;
    CString name;
    GetDlgItemText(IDC_PROF_NAME, name);
    name.Trim();
    if (name == m_list.GetItemText(row, 0))
        return;
    CAppOptProf& w = Work();
    const int id = SelectedId();
    w.SetProfName(id, name);
    m_list.SetItemText(row, 0, name);
    if (id == w.GetActiveProf())
        GetSheet()->SetCaptionProfile(name);
    // The start-up list shows the names too, so it is rebuilt while keeping its present choice.
    FillStartupList(FALSE);
    SetModified();
}

void COptProfile::OnNoteChanged() {
    if (m_bFilling || SelectedRow() < 0)
        return;
    CString note;
    GetDlgItemText(IDC_PROF_NOTE, note);
    Work().SetProfNote(SelectedId(), note);
    SetModified();
}

// Needs no m_bFilling test, because CheckDlgButton sends no BN_CLICKED.
void COptProfile::OnReadOnly() {
    if (SelectedRow() < 0)
        return;
    Work().SetProfReadOnly(SelectedId(), IsDlgButtonChecked(IDC_PROF_READONLY) == BST_CHECKED);
    UpdateControls();
    SetModified();
}

// Makes id active in the working copy, then lets the sheet update its caption and react to the new
// profile. The rows are redrawn so that the marker is asked for again. OnDelete passes -1 when no
// profile is left.
void COptProfile::ActivateProf(int id) {
    CAppOptProf& w = Work();
    w.SetActiveProf(id);
    GetSheet()->SetCaptionProfile(w.GetActiveProfName());
    GetSheet()->ProfileChanged();
    if (m_list.m_hWnd)
        m_list.RedrawItems(0, m_list.GetItemCount() - 1);
}

void COptProfile::OnActivateBtn() {
    // UpdateControls will disable this button once its profile is active, and a disabled window
    // cannot handle the keyboard, so the focus leaves it first.
    if (CWnd* b = GetDlgItem(IDC_PROF_ACTIVATE); b && ::GetFocus() == b->m_hWnd)
        FocusPrevious();
    const int id = SelectedId();
    // The sheet's question comes last, so nothing is asked when there is nothing to activate. A
    // FALSE answer cancels the operation.
    if (id == -1 || id == Work().GetActiveProf() || !GetSheet()->AskSaveChanges(0))
        return;
    ActivateProf(id);
    UpdateControls();
    SetModified();
}

// An id deleted in the working copy may still belong to a profile in the program's options, so
// both are asked and the larger proposal wins: 3 from the copy and 4 from the program give 4.
int COptProfile::ProposedId() {
    return std::max(Work().GetNewProfId(), GetSheet()->GetProgramOptions().GetNewProfId());
}

// Creates a profile, as a copy of sourceId or from no source when it is -1, and makes it active
// and selected. Callers must have settled the other pages' changes with AskSaveChanges first.
void COptProfile::AddNew(int sourceId) {
    const int selected = SelectedRow();
    CAppOptProf& w = Work();
    const int id = w.NewProf(sourceId, ProposedId());
    if (id == -1)
        return;
    ActivateProf(id);
    // A new profile goes to the end, a clone directly below its source: cloning row 2 inserts row
    // 3. The list is not sorted again until the page is next activated.
    const int row = sourceId == -1 ? m_list.GetItemCount() : selected + 1;
    m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, row, w.GetProfName(id), 0, 0, I_IMAGECALLBACK, id);
    SelectRow(row);
    FillStartupList(FALSE);
    UpdateControls();
    SetModified();
}

void COptProfile::OnNew() {
    if (GetSheet()->AskSaveChanges(0))
        AddNew(-1);
}

void COptProfile::OnClone() {
    const int id = SelectedId();
    if (id != -1 && GetSheet()->AskSaveChanges(0))
        AddNew(id);
}

// Removes the selected profile from the working copy. Afterwards some row is selected and some
// profile active, unless the list is empty.
void COptProfile::OnDelete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    CAppOptProf& w = Work();
    w.DeleteProf(static_cast<int>(m_list.GetItemData(row)));
    m_list.DeleteItem(row);
    const int left = m_list.GetItemCount();
    if (left == 0) {
        ActivateProf(-1);
        // With no row left to select, OnListChanged will not refresh the fields, so they are
        // cleared here.
        m_bFilling = TRUE;
        SetDlgItemText(IDC_PROF_NAME, "");
        SetDlgItemText(IDC_PROF_NOTE, "");
        CheckDlgButton(IDC_PROF_READONLY, BST_UNCHECKED);
        m_bFilling = FALSE;
        FocusPrevious();
    } else {
        // The row that moves up is selected, or the new last one: deleting row 2 of 3 leaves 2
        // rows and selects row 1.
        const int next = std::min(row, left - 1);
        SelectRow(next);
        // The active id has no pack any more exactly when the deleted profile was the active one.
        if (w.GetProfPack(w.GetActiveProf()) == nullptr)
            ActivateProf(static_cast<int>(m_list.GetItemData(next)));
    }
    FillStartupList(FALSE);
    UpdateControls();
    SetModified();
}

// Rebuilds the start-up combo from the rows. Entry 0 has id -1 and row i becomes entry i + 1,
// which requires a combo that keeps insertion order. TRUE takes the choice from the working copy,
// FALSE keeps the one now shown.
void COptProfile::FillStartupList(BOOL keepStored) {
    CAppOptProf& w = Work();
    int want = -1;
    if (keepStored) {
        want = w.GetStartupProf();
        if (!w.GetProfPack(want))
            want = -1;
    } else {
        // Must be read before CB_RESETCONTENT discards the entries and their ids.
        const LRESULT sel = SendDlgItemMessage(IDC_PROF_STARTUP, CB_GETCURSEL);
        if (sel >= 0)
            want = static_cast<int>(
                SendDlgItemMessage(IDC_PROF_STARTUP, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
    }
    SendDlgItemMessage(IDC_PROF_STARTUP, CB_RESETCONTENT);
    CString current;
    current.LoadString(58827);
    SendDlgItemMessage(IDC_PROF_STARTUP, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(current.GetString()));
    SendDlgItemMessage(IDC_PROF_STARTUP, CB_SETITEMDATA, 0, static_cast<LPARAM>(-1));
    int pick = 0;
    for (int i = 0; i < m_list.GetItemCount(); ++i) {
        const CString text = m_list.GetItemText(i, 0);
        const int id = static_cast<int>(m_list.GetItemData(i));
        SendDlgItemMessage(IDC_PROF_STARTUP, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        SendDlgItemMessage(IDC_PROF_STARTUP, CB_SETITEMDATA, static_cast<WPARAM>(i + 1), id);
        if (id == want)
            pick = i + 1;
    }
    SendDlgItemMessage(IDC_PROF_STARTUP, CB_SETCURSEL, static_cast<WPARAM>(pick));
    // The profile chosen until now has no row any more, so the stored choice goes back to -1 along
    // with the display.
    if (!keepStored && pick == 0 && want != -1)
        w.SetStartupProf(-1);
}

void COptProfile::OnStartupChanged() {
    const LRESULT sel = SendDlgItemMessage(IDC_PROF_STARTUP, CB_GETCURSEL);
    const int id = sel < 0 ? -1
                           : static_cast<int>(SendDlgItemMessage(IDC_PROF_STARTUP, CB_GETITEMDATA,
                                                                 static_cast<WPARAM>(sel)));
    Work().SetStartupProf(id);
    SetModified();
}

// Names edited since the last visit are sorted now, not during typing, so a row does not jump
// while its name is being changed. The combo is then rebuilt in the same order.
void COptProfile::OnActivate() {
    COptPage::OnActivate();
    Sort();
    FillStartupList(TRUE);
}

// Checks the whole working copy, from the broadest failure to the narrowest: no profile, none
// active, an empty name, a duplicate name. An unmodified page passes unchecked.
BOOL COptProfile::Validate() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    // Shows custom when it has text, otherwise the resource text, and returns FALSE after moving
    // the focus to the control to correct.
    auto fail = [&](UINT text, const CString& custom, int focus) {
        AfxMessageBox(custom.IsEmpty() ? FormatRes(text) : custom, MB_ICONERROR);
        if (CWnd* ctl = GetDlgItem(focus))
            ctl->SetFocus();
        return FALSE;
    };
    if (w.GetProfCount() == 0) {
        CString s;
        s.LoadString(IDS_OPT_NO_PROFILE);
        return fail(0, s, IDC_PROF_NEW);
    }
    if (!w.GetProfPack(w.GetActiveProf()))
        return fail(58813, {}, IDC_PROF_NEW);
    for (int i = 0; i < w.GetProfCount(); ++i) {
        const int id = w.GetProfIdAt(i);
        if (w.GetProfName(id).IsEmpty()) {
            // Selecting the row first loads that profile into the name field, which then receives
            // the focus.
            if (const int row = FindRow(id); row >= 0)
                SelectRow(row);
            return fail(58814, {}, IDC_PROF_NAME);
        }
    }
    if (const int dup = w.FindDupProfName(); dup != -1) {
        if (const int row = FindRow(dup); row >= 0)
            SelectRow(row);
        return fail(58815, {}, IDC_PROF_NAME);
    }
    return TRUE;
}

// The handlers have already written each edit to the working copy, so just the flag is left to
// clear.
BOOL COptProfile::Save() {
    m_bModified = FALSE;
    return TRUE;
}
