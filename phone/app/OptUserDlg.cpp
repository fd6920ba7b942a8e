/*
 * Edits user accounts through working copies: OnInitDialog makes one CUserPrm per user in
 * m_records, the list shows a row for each, and the embedded property page edits the selected one.
 * Rows and records are tied by the record id held as item data, because their orders differ.
 * Adding and deleting touch only the copies and their EditState; OnApply carries them over to
 * CUsers, the lines, the data file and the stored options. m_cur and m_curRow name the record on
 * the page and its row, and must be reset before a record they refer to is used after removal.
 */
#include "OptUserDlg.h"

#include "App.h"
#include "AppStrings.h"
#include "DataFile.h"
#include "FNFrmt.h"
#include "FileProt.h"
#include "KeyMapDlg.h"
#include "LineAccess.h"
#include "PropUserDlg.h"
#include "TD.h"
#include "TextHelpers.h"
#include "User.h"
#include "Users.h"
#include "WinApp.h"
#include "accountsres.h"

#include <algorithm>
#include <cstring>

BEGIN_MESSAGE_MAP(COptUserDlg, CDlgContainer)
ON_BN_CLICKED(IDC_UL_ADD, &COptUserDlg::OnAdd)
ON_BN_CLICKED(IDC_UL_DELETE, &COptUserDlg::OnDelete)
ON_BN_CLICKED(IDC_UL_APPLY, &COptUserDlg::OnApplyCmd)
ON_NOTIFY(LVN_ITEMCHANGING, IDC_UL_LIST, &COptUserDlg::OnItemChanging)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_UL_LIST, &COptUserDlg::OnItemChanged)
END_MESSAGE_MAP()

namespace {
constexpr char kApplyTag[] = "COptUserDlg::OnApply_";
constexpr int kColumns = 7;
const int kDefaultCols[kColumns] = {40, 10, 10, 10, 10, 10, 10};

} // namespace

COptUserDlg::COptUserDlg(CWnd* parent) : CDlgContainer(IDD_USER_ACCOUNTS, parent) {
    m_afterPageId = IDOK;
    m_beforePageId = IDC_UL_LIST;
    // The id counter goes on from the stored UsersLastID, so OnAdd tries the number after it
    // first.
    if (App* app = GetTheApp())
        m_nextId = app->GetSet().GetInt("UsersLastID");
}

COptUserDlg::~COptUserDlg() = default;

CPropUserDlg* COptUserDlg::GetPropPage() const {
    return static_cast<CPropUserDlg*>(GetPage());
}

CString COptUserDlg::ColumnText(const CUserPrm& p, int column) {
    switch (column) {
    case 0:
        return p.Name;
    case 1:
        return p.IsTime ? "*" : "";
    case 2:
        return p.IsSize ? "*" : "";
    case 3:
        return p.IsAlDef ? "G" : "U";
    case 4:
        return p.IsCopyDef ? "G" : "U";
    case 5:
        return p.IsFfnDef ? "G" : "U";
    case 6:
        // Priority 2 shows Y and 3 shows N; any other value falls back to G.
        return p.PriorityType == 2 ? "Y" : p.PriorityType == 3 ? "N" : "G";
    default:
        return CString();
    }
}

void COptUserDlg::InsertRow(int row, const CUserPrm& prm) {
    // InsertItem returns the index really used, and the texts and the id must go to that row.
    row = m_list.InsertItem(row, prm.Name);
    for (int c = 1; c < kColumns; ++c)
        m_list.SetItemText(row, c, ColumnText(prm, c));
    // The id is widened with its sign, so casting the item data back to int returns negative ids
    // unchanged.
    m_list.SetItemData(row, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(prm.RecordId)));
}

BOOL COptUserDlg::OnInitDialog() {
    CDlgContainer::OnInitDialog();
    auto* page = new CPropUserDlg(this, &m_afterPageId, &m_beforePageId);
    page->CreatePage();
    PlacePage(page, IDC_UL_PLACE);

    m_list.SubclassDlgItem(IDC_UL_LIST, this);
    m_list.AllocColPrc(kColumns);
    std::copy(kDefaultCols, kDefaultCols + kColumns, m_list.GetColPrcArray());
    App* app = GetTheApp();
    // The first call only asks for the number of stored widths. Unless it is exactly kColumns, the
    // default percentages stay in the array.
    if (app && app->GetWnd().GetArr("UsersCol", nullptr, 0) == kColumns)
        app->GetWnd().GetArr("UsersCol", m_list.GetColPrcArray(), kColumns);
    const int total = ListColumnsWidth(m_list);
    for (int c = 0; c < kColumns; ++c)
        m_list.InsertColumn(c, ResText(IDS_USERS_COL_FIRST + static_cast<UINT>(c)),
                            c == 0 ? LVCFMT_LEFT : LVCFMT_CENTER,
                            CListCtrlPrc::ColWidthFromPrc(total, m_list.GetPrc(c)));
    FitListColumns(m_list, total);

    // Off while the list is filled and rebuilt, so OnItemChanging neither checks the page nor
    // vetoes anything before a record is shown.
    m_notify = FALSE;
    if (app) {
        CUsers& users = app->GetUsers();
        for (int i = 0; i < users.GetCount(); ++i) {
            CUser* user = users.GetArrayItem(i);
            auto prm = std::make_unique<CUserPrm>(*user, FALSE);
            prm->EditState = USERPRM_STORED;
            // The copy owns nothing here; the user belongs to CUsers.
            prm->User = user;
            InsertRow(m_list.GetItemCount(), *prm);
            m_records.push_back(std::move(prm));
        }
    }
    if (m_list.GetItemCount() > 0) {
        m_list.EnsureVisible(0, FALSE);
    } else {
        GetPropPage()->ShowUser(nullptr, FALSE);
        GetDlgItem(IDC_UL_DELETE)->EnableWindow(FALSE);
    }
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    // sort by the records' names: the item data is the record id, so compare through the records
    std::vector<std::pair<CString, int>> rows;
    for (int r = 0; r < m_list.GetItemCount(); ++r)
        rows.emplace_back(m_list.GetItemText(r, 0), static_cast<int>(m_list.GetItemData(r)));
    // The comparison is by byte value, so "Zoe" comes before "adam"; equal names keep their order
    // from CUsers. Rows are then rebuilt from the ids, while m_records stays unsorted.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    m_list.DeleteAllItems();
    for (const auto& row : rows)
        if (CUserPrm* prm = FindRecord(row.second))
            InsertRow(m_list.GetItemCount(), *prm);
    m_notify = TRUE;
    if (m_list.GetItemCount() > 0)
        SelectRow(0);
    return TRUE;
}

// Records marked for deletion are skipped, although they stay in m_records until OnApply removes
// them.
CUserPrm* COptUserDlg::FindRecord(int id) const {
    for (const auto& r : m_records)
        if (r->RecordId == id && r->EditState != USERPRM_DELETE)
            return r.get();
    return nullptr;
}

int COptUserDlg::SelectedRow() const {
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

void COptUserDlg::SelectRow(int row) {
    // Selection by code must not be vetoed by OnItemChanging. The old value is put back instead of
    // TRUE, so a caller that had switched notices off keeps them off.
    const BOOL notify = m_notify;
    m_notify = FALSE;
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
    m_notify = notify;
    // Called directly because a row that is already selected raises no change notice. If
    // OnItemChanged has already shown the record, ShowRow returns early.
    ShowRow(row);
}

BOOL COptUserDlg::PreTranslateMessage(MSG* msg) {
    // Notes that the coming selection change was started by the user in the list; OnItemChanging
    // uses this to decide when to check the page.
    if ((msg->message == WM_LBUTTONDOWN || msg->message == WM_KEYDOWN) &&
        KeyControlOf(GetSafeHwnd(), msg->hwnd) == m_list.GetSafeHwnd())
        m_userAction = TRUE;
    return CDlgContainer::PreTranslateMessage(msg);
}

void COptUserDlg::OnItemChanging(NMHDR*, LRESULT* result) {
    *result = 0;
    if (SelectedRow() < 0 || !m_notify)
        return;
    // One click can raise several changing notices, for the old row and for the new one. The page
    // is checked on the first only, and m_veto gives the others the same answer, so a refused move
    // is refused as a whole.
    if (m_userAction) {
        m_userAction = FALSE;
        m_veto = !GetPropPage()->CheckCurPrm();
    }
    if (m_veto)
        *result = TRUE;
}

void COptUserDlg::OnItemChanged(NMHDR* hdr, LRESULT* result) {
    *result = 0;
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
    // A notice that selects a row names it directly; for any other, such as a row losing its
    // selection, the current selection is used, which may be -1.
    const int row = nm && (nm->uNewState & LVIS_SELECTED) ? nm->iItem : SelectedRow();
    ShowRow(row);
}

void COptUserDlg::ShowRow(int row) {
    if (row < 0)
        return;
    const int id = static_cast<int>(m_list.GetItemData(row));
    // The record already on the page is not loaded again. Code that needs a reload, such as
    // OnDelete, clears m_cur first.
    if (m_cur && m_cur->RecordId == id)
        return;
    m_curRow = row;
    if (CUserPrm* prm = FindRecord(id)) {
        GetPropPage()->ShowUser(prm, FALSE);
        m_cur = prm;
    }
}

void COptUserDlg::OnAdd() {
    // Input on the page must pass its check before the selection leaves that record.
    if (!GetPropPage()->CheckCurPrm())
        return;
    App* app = GetTheApp();
    // the next id: never -1, never one of a user, and never one given before in this window
    do {
        ++m_nextId;
    } while (m_nextId == -1 || (app && app->GetUsers().GetUserByID(m_nextId)) || FindRecord(m_nextId));
    auto prm = std::make_unique<CUserPrm>();
    prm->SetDefaults(m_nextId);
    prm->EditState = USERPRM_NEW;
    const int selected = SelectedRow();
    // The new row goes just below the selected one: with row 2 selected it becomes row 3, and
    // without a selection it becomes row 0.
    const int row = selected < 0 ? 0 : selected + 1;
    InsertRow(row, *prm);
    // The record must be in m_records before SelectRow, since ShowRow looks it up there by id. The
    // row is inserted earlier because prm is empty after the move.
    m_records.push_back(std::move(prm));
    GetDlgItem(IDC_UL_DELETE)->EnableWindow(TRUE);
    SelectRow(row);
    if (CWnd* name = GetPropPage()->GetDlgItem(IDC_PU_NAME)) {
        name->SetFocus();
        // Selects the whole name, so that typing replaces the default.
        name->SendMessage(EM_SETSEL, 0, -1);
    }
    OnChangePrm();
}

void COptUserDlg::OnDelete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    if (AfxMessageBox(ResText(IDS_ASK_DELETE_USER), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    const int id = static_cast<int>(m_list.GetItemData(row));
    m_notify = FALSE;
    m_list.DeleteItem(row);
    m_notify = TRUE;
    auto it = std::find_if(m_records.begin(), m_records.end(), [id](const auto& r) {
        return r->RecordId == id && r->EditState != USERPRM_DELETE;
    });
    if (it != m_records.end()) {
        if ((*it)->EditState == USERPRM_NEW) {
            // An account never applied is destroyed at once, so the page has to let go of it
            // before the erase.
            if (GetPropPage()->GetShown() == it->get())
                GetPropPage()->ShowUser(nullptr, FALSE);
            m_records.erase(it);
        } else {
            // the lines hear of it when the deletion is applied
            (*it)->EditState = USERPRM_DELETE;
            m_pendingDelete = TRUE;
        }
    }
    // The old record may be gone already, and ShowRow would otherwise compare ids through a
    // dangling pointer.
    m_cur = nullptr;
    m_curRow = -1;
    if (m_list.GetItemCount() > 0) {
        // Selects the row above the deleted one: deleting row 4 selects row 3, while deleting row
        // 0 or 1 selects row 0.
        SelectRow(row <= 1 ? 0 : row - 1);
    } else {
        GetPropPage()->ShowUser(nullptr, FALSE);
        GetDlgItem(IDC_UL_DELETE)->EnableWindow(FALSE);
    }
    // The Delete button may just have been disabled, and a disabled button that keeps the focus
    // would swallow keyboard input.
    m_list.SetFocus();
    OnChangePrm();
}

void COptUserDlg::SetColumn(int column) {
    if (m_curRow < 0 || !m_cur)
        return;
    const BOOL notify = m_notify;
    m_notify = FALSE;
    // The text is read from the record, not from the value passed to the OnChange methods, so the
    // page must have stored a new value in the record before it calls them.
    m_list.SetItemText(m_curRow, column, ColumnText(*m_cur, column));
    m_notify = notify;
}

void COptUserDlg::OnChangeName(LPCTSTR) {
    SetColumn(0);
}
void COptUserDlg::OnChangeIsTime(BOOL) {
    SetColumn(1);
}
void COptUserDlg::OnChangeIsSize(BOOL) {
    SetColumn(2);
}
void COptUserDlg::OnChangeIsAlDef(BOOL) {
    SetColumn(3);
}
void COptUserDlg::OnChangeIsCopyDef(BOOL) {
    SetColumn(4);
}
void COptUserDlg::OnChangeIsFfnDef(BOOL) {
    SetColumn(5);
}
void COptUserDlg::OnChangePriority(int) {
    SetColumn(6);
}

void COptUserDlg::OnChangePrm() {
    CWaitCursor wait;
    // A pending deletion alone is enough to enable Apply, since the loop passes over deleted
    // records. Everything is evaluated afresh, so undoing the last change can disable the button
    // again.
    BOOL changed = m_pendingDelete;
    for (const auto& r : m_records)
        changed = changed || (r->EditState != USERPRM_DELETE && r->IsChanged());
    GetDlgItem(IDC_UL_APPLY)->EnableWindow(changed);
}

BOOL COptUserDlg::CheckUniquePrm(CUserPrm* prm) {
    // Compares the ID field, not the record id. Records marked for deletion do not count, so their
    // ID can be given to another account before the deletion is applied.
    for (const auto& r : m_records)
        if (r.get() != prm && r->RecordId != prm->RecordId && r->EditState != USERPRM_DELETE &&
            r->ID == prm->ID)
            return FALSE;
    return TRUE;
}

void COptUserDlg::OnApplyCmd() {
    OnApply();
}

void COptUserDlg::OnOK() {
    // The dialog stays open when a check or a write fails.
    if (OnApply())
        EndDialog(IDOK);
}

// Two accounts whose names make one folder name would share their recordings and their numbering
// (the anonymous user's name counts too): the second is shown and refused.
BOOL COptUserDlg::CheckFolderNames() {
    App* app = GetTheApp();
    CUser* anon = app ? app->GetUsers().GetAnonym() : nullptr;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const CUserPrm& r = *m_records[i];
        if (r.EditState == USERPRM_DELETE)
            continue;
        const CString name = SafeNamePart(r.Name);
        BOOL clash = anon && SafeNamePart(anon->GetName()) == name;
        CString other = clash ? anon->GetName() : CString();
        // Only earlier records are compared, so each pair is tested once and the later record is
        // the one shown: if records 1 and 3 clash, record 3 is selected.
        for (size_t j = 0; j < i && !clash; ++j) {
            clash = m_records[j]->EditState != USERPRM_DELETE && SafeNamePart(m_records[j]->Name) == name;
            if (clash)
                other = m_records[j]->Name;
        }
        if (!clash)
            continue;
        // The row is searched by id because the index in m_records says nothing about the position
        // in the list.
        for (int row = 0; row < m_list.GetItemCount(); ++row)
            if (static_cast<int>(m_list.GetItemData(row)) == r.RecordId)
                SelectRow(row);
        // the two names differ, or one would not be refused: say what they have in common
        AfxMessageBox(FormatRes(IDS_NAME_SAME_FOLDER, ResText(IDS_USERS_COL_FIRST).GetString(),
                                other.GetString(), r.Name.GetString(), name.GetString()),
                      MB_OK | MB_ICONWARNING);
        if (CWnd* field = GetPropPage()->GetDlgItem(IDC_PU_NAME))
            field->SetFocus();
        return FALSE;
    }
    return TRUE;
}

// Works in a fixed order: checks, column widths, records, the stores of the users, then the last
// id. A failure returns FALSE without undoing earlier steps; records already handled are erased or
// marked USERPRM_STORED, so another call does not delete or create them twice.
BOOL COptUserDlg::OnApply() {
    if (!GetPropPage()->CheckCurPrm() || !CheckFolderNames())
        return FALSE;
    App* app = GetTheApp();
    if (!app)
        return FALSE;
    CWaitCursor wait;
    m_list.GetColPrc(ListColumnsWidth(m_list));
    app->GetWnd().SetArr("UsersCol", m_list.GetColPrcArray(), kColumns);

    CUsers& users = app->GetUsers();
    int highest = 0;
    BOOL any = FALSE;
    for (auto it = m_records.begin(); it != m_records.end();) {
        CUserPrm& r = **it;
        if (r.EditState == USERPRM_DELETE) {
            // the lines whose caller is this user lose the account now, before the user goes
            if (CUser* user = users.GetUserByID(r.RecordId)) {
                // GetCurUser is compared by pointer, so this has to run while the user object
                // still exists.
                for (int i = 0; i < LineCount(); ++i)
                    if (TD* line = LineAt(i); line && line->GetCurUser() == user)
                        line->UserDeleted();
            }
            // A user no longer in CUsers is not an error: the data file entry and the record are
            // still removed.
            if (users.GetUserByID(r.RecordId) && !users.DelUser(r.RecordId)) {
                AddErrorPoint(AppErrorSlot(), ErrPoint(kApplyTag, 4));
                PostErrorRecord(AppErrorSlot());
                return FALSE;
            }
            theDataFile.DelUser(r.RecordId);
            if (m_cur == &r)
                m_cur = nullptr;
            // The erase returns the next record, which is why the loop header does not advance the
            // iterator.
            it = m_records.erase(it);
            continue;
        }
        CUser* user = nullptr;
        if (r.EditState == USERPRM_NEW) {
            std::unique_ptr<CUser> made;
            if (!users.GetNewUser(r.RecordId, made) || !made) {
                AddErrorPoint(AppErrorSlot(), ErrPoint(kApplyTag, 1));
                PostErrorRecord(AppErrorSlot());
                return FALSE;
            }
            // The plain pointer is taken before the move, because made is empty afterwards and
            // StoreToUser still needs the user.
            user = made.get();
            users.Add(std::move(made));
        } else {
            user = users.GetUserByID(r.RecordId);
            // A stored user that has vanished from CUsers is skipped and not created again; its
            // record stays in the list.
            if (!user) {
                ++it;
                continue;
            }
        }
        r.StoreToUser(*user, TRUE);
        r.EditState = USERPRM_STORED;
        r.User = user;
        // Ids are compared as unsigned, so negative ones rank above all positive ones: after 3,
        // the id -2 becomes the highest. The first record is taken whatever its id.
        if (!any || static_cast<unsigned>(r.RecordId) > static_cast<unsigned>(highest))
            highest = r.RecordId;
        any = TRUE;
        ++it;
    }
    const BOOL debugLog = app->GetLogEventUse() && app->GetLogEventType() == 3;
    if (debugLog) {
        AppEventLog().WriteStr("\r\n", FALSE);
        AppEventLog().WriteStr(CString(kApplyTag) + "\r\n");
        AppEventLog().WriteStr("Users\r\n");
    }
    // Writes the store of every user in CUsers, not only of those changed here.
    for (int i = 0; i < users.GetCount(); ++i) {
        CUser* user = users.GetArrayItem(i);
        ErrorSlot slot;
        if (!user->GetStore().WriteRegOpt(slot)) {
            AddErrorPoint(slot, ErrPoint(kApplyTag, 2));
            PostErrorRecord(slot);
            return FALSE;
        }
        if (debugLog) {
            AppEventLog().WriteStr(FormatStr("UserID=%d\r\n", user->GetRecordId()), FALSE);
            AppEventLog().WriteStr(user->GetStore().GetText(), FALSE);
        }
    }
    // The traces of the lines get the marker whether or not the detailed event log is on.
    for (int i = 0; i < LineCount(); ++i)
        if (TD* line = LineAt(i)) {
            line->GetTrace().WriteStr("\r\n", FALSE);
            line->GetTrace().WriteStr(CString(kApplyTag) + "\r\n", TRUE);
        }
    // the last id given only rises: a deleted user's id is never handed out again
    CRegOpt& set = app->GetSet();
    const int last = set.GetInt("UsersLastID");
    int keep = last;
    // m_nextId also covers accounts added and deleted again before applying: with 7 stored,
    // m_nextId 9 and highest 8, 9 is kept. The id -1 is left out because as unsigned it is the
    // largest value, and nothing could rise above it.
    for (int id : {m_nextId, highest})
        if (static_cast<unsigned>(id) > static_cast<unsigned>(keep) && id != -1)
            keep = id;
    set.SetInt("UsersLastID", keep);
    ErrorSlot slot;
    if (!set.WriteRegOpt(slot)) {
        AddErrorPoint(slot, ErrPoint(kApplyTag, 3));
        PostErrorRecord(slot);
        return FALSE;
    }
    GetDlgItem(IDC_UL_APPLY)->EnableWindow(FALSE);
    m_list.SetFocus();
    // Cleared only after everything is written, so after a failure OnChangePrm still counts the
    // deletion as a change.
    m_pendingDelete = FALSE;
    return TRUE;
}
