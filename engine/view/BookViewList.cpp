/*
 * Shows the bookmarks of the view's current sound as a three-column list and runs the bookmark
 * commands on them. A row keeps just the bookmark's id as item data; texts and positions come from
 * the sound's bookmark collection. Refresh rebuilds the rows and Update matches them to a changed
 * collection; both then sort, select and pass the selected bookmark to the note editor. While
 * m_filling is set, the list's change notices are ignored, and m_autoSelections marks selections
 * made by the code during playback, so that a user's click can be told from them.
 */
#include "BookViewList.h"

#include "BookViewNote.h"
#include "MainView.h"

#include "Menu.h"

#include "AudioEnv.h"
#include "Bookmarks.h"
#include "OptProf.h"
#include "TextHelpers.h"
#include "WaveFile.h"
#include "WaveFmtUtil.h"
#include "WinApp.h"
#include "bookmarksres.h"
#include "displayres.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using dict::audio::OptBool;

namespace {
// Column widths in percent of the client width.
constexpr int kDefaultCols[3] = {49, 25, 24};

// The stored widths are taken as a set or not at all: {60, 0, 40} is refused for its zero and
// gives 49, 25, 24.
void ReadColumns(int out[3]) {
    int cols[3] = {0, 0, 0};
    COptProf* store = dict::audio::GetOptions();
    const int n = store ? store->GetArr("BookListCol", cols, 3) : 0;
    const bool ok = n >= 3 && cols[0] > 0 && cols[1] > 0 && cols[2] > 0;
    for (int i = 0; i < 3; ++i)
        out[i] = ok ? cols[i] : kDefaultCols[i];
}

// How many leading characters of "hhhh:mm:ss.t" a sound of this length does not need.
int LeadingToDrop(double lengthSec) {
    // The first limit above the length wins, so the steps must stay in rising order. A sound of 45
    // seconds drops 8 characters and keeps "ss.t"; one of 300 seconds drops 6 and keeps "m:ss.t".
    const struct {
        double below;
        int drop;
    } steps[] = {{10, 9}, {60, 8}, {600, 6}, {3600, 5}, {36000, 3}, {360000, 2}, {3600000, 1}};
    for (const auto& s : steps)
        if (lengthSec < s.below)
            return s.drop;
    // From 3600000 seconds, which is 1000 hours, all four hour digits are needed.
    return 0;
}
} // namespace

IMPLEMENT_DYNCREATE(CBookViewList, CListView)

BEGIN_MESSAGE_MAP(CBookViewList, CListView)
ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, &CBookViewList::OnItemChanged)
END_MESSAGE_MAP()

CBookViewList::CBookViewList() = default;

CBookViewList::~CBookViewList() = default;

BOOL CBookViewList::PreCreateWindow(CREATESTRUCT& cs) {
    // With LVS_SHAREIMAGELISTS the control does not destroy the image list, which belongs to
    // m_icons. LVS_SHOWSELALWAYS keeps the selection visible while the focus is elsewhere, as in
    // the note editor.
    cs.style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS;
    return CListView::PreCreateWindow(cs);
}

// Null without a view or a sound. The collection belongs to the sound, so it is fetched anew where
// it is needed and not stored.
CBookmarks* CBookViewList::Books() const {
    CWaveFile* wave = m_view ? m_view->GetSound() : nullptr;
    return wave ? &wave->GetBookmarks() : nullptr;
}

void CBookViewList::MakeColumns() {
    CListCtrl& list = GetListCtrl();
    // Deletes the first column until the call fails, so existing columns do not pile up with the
    // new ones.
    while (list.DeleteColumn(0)) {
    }
    CRect r;
    GetClientRect(&r);
    int cols[3];
    ReadColumns(cols);
    const UINT titles[3] = {58741, 58742, 58743};
    const int formats[3] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_RIGHT};
    // Adding 0.49 rounds to about the nearest pixel: 24 percent of 333 is 79.92, which becomes 80.
    for (int i = 0; i < 3; ++i)
        list.InsertColumn(i, FormatRes(titles[i]), formats[i],
                          static_cast<int>(r.Width() * cols[i] * 0.01 + 0.49));
}

// The reverse of the sum in MakeColumns: 80 of 333 pixels is 24.02, stored as 24. A client width
// of zero is left out, as it would be the divisor.
void CBookViewList::StoreColumnWidths() {
    CRect r;
    GetClientRect(&r);
    if (r.Width() <= 0)
        return;
    int cols[3];
    for (int i = 0; i < 3; ++i)
        cols[i] = static_cast<int>(GetListCtrl().GetColumnWidth(i) * 100.0 / r.Width() + 0.49);
    if (COptProf* store = dict::audio::GetOptions())
        store->SetArr("BookListCol", cols, 3, TRUE);
}

void CBookViewList::OnInitialUpdate() {
    // A later call just feeds the note editor again; a second setup would rebuild the rows and
    // lose the selection.
    if (m_initDone) {
        FeedNote();
        return;
    }
    GetListCtrl().SetExtendedStyle(GetListCtrl().GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // The order of the two Add calls fixes the image numbers that FillRow uses: 0 for a point, 1
    // for an interval.
    if (m_icons.Create(16, 16, ILC_MASK | ILC_COLOR4, 2, 0)) {
        m_icons.Add(::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_BOOK_POINT)));
        m_icons.Add(::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_BOOK_INTERVAL)));
    }
    // The columns must exist before the next two calls fill rows, since FillRow writes into the
    // second and third column.
    MakeColumns();
    ApplyShowIcon();
    Refresh();
    EnableToolTips(OptBool("ViewShowTips"));
    m_initDone = TRUE;
}

LRESULT CBookViewList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The widths are read before the base class handles WM_DESTROY, while the list and its columns
    // are still there. Without m_initDone there may be no columns yet, and the stored widths must
    // not be overwritten.
    if (message == WM_DESTROY && m_initDone)
        StoreColumnWidths();
    if (message == WM_BOOKSCROLL) {
        OnBookScroll();
        return 0;
    }
    if (message == WM_RBUTTONUP) {
        OnContextMenu();
        return 0;
    }
    // The base class handles the double click first, so the list has dealt with the click before
    // the command reads the selection.
    if (message == WM_LBUTTONDBLCLK) {
        const LRESULT r = CListView::WindowProc(message, wParam, lParam);
        OnCmd(ID_BOOK_CURRENT);
        return r;
    }
    return CListView::WindowProc(message, wParam, lParam);
}

// The popup menu at the cursor: each item enabled by the list's rule, the chosen command run.
void CBookViewList::OnContextMenu() {
    CMenu menu;
    if (!menu.LoadMenu(IDR_BOOK_POPUP))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    if (m_view && CMainView::GetHost())
        CMainView::GetHost()->AddAccelTexts(popup->m_hMenu);
    for (UINT id : {ID_BOOK_NEWPOINT, ID_BOOK_NEWINTERVAL, ID_BOOK_DELETE, ID_BOOK_REPOSITION,
                    ID_BOOK_CURRENT, ID_BOOK_SETSEL})
        popup->EnableMenuItem(id, MF_BYCOMMAND | (IsCmdEnabled(id) ? MF_ENABLED : MF_GRAYED));
    POINT at{0, 0};
    ::GetCursorPos(&at);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message; 0
    // means that nothing was chosen.
    const UINT cmd =
        static_cast<UINT>(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, at.x, at.y, this));
    if (cmd)
        OnCmd(cmd);
}

// ---- rows --------------------------------------------------------------------------------------

void CBookViewList::FillRow(int row, DWORD id) {
    // When the collection does not know the id, the row is left as it is.
    CBookmarks* books = Books();
    CString note, pos, len;
    if (!books || !books->GetDispTexts(id, &note, &pos, &len))
        return;
    CListCtrl& list = GetListCtrl();
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = books->IsInterval(id) ? 1 : 0;
    list.SetItem(&item);
    list.SetItemText(row, 0, note);
    list.SetItemText(row, 1, pos);
    list.SetItemText(row, 2, len);
}

int CBookViewList::FindRow(DWORD id) const {
    CListCtrl& list = GetListCtrl();
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (static_cast<DWORD>(list.GetItemData(i)) == id)
            return i;
    return -1;
}

std::vector<DWORD> CBookViewList::GetRowIds() const {
    std::vector<DWORD> ids;
    CListCtrl& list = GetListCtrl();
    for (int i = 0; i < list.GetItemCount(); ++i)
        ids.push_back(static_cast<DWORD>(list.GetItemData(i)));
    return ids;
}

std::vector<DWORD> CBookViewList::GetSelectedIds() const {
    std::vector<DWORD> ids;
    CListCtrl& list = GetListCtrl();
    POSITION pos = list.GetFirstSelectedItemPosition();
    while (pos) {
        const int row = list.GetNextSelectedItem(pos);
        ids.push_back(static_cast<DWORD>(list.GetItemData(row)));
    }
    return ids;
}

void CBookViewList::Sort() {
    CBookmarks* books = Books();
    if (!books)
        return;
    // rows in the collection's order: start position, then serial
    std::vector<DWORD> ids = GetRowIds();
    const std::vector<DWORD> selected = GetSelectedIds();
    // Bookmarks that compare as equal keep their present order.
    std::stable_sort(ids.begin(), ids.end(),
                     [books](DWORD a, DWORD b) { return books->ComparePos(a, b) < 0; });
    // An unchanged order skips the rebuild, which keeps the scroll position and the focus.
    if (ids == GetRowIds())
        return;
    // Rebuilding would raise a notice for the rows it inserts and selects, so notices are muted.
    // The selection is carried over by id, since the row numbers change; the focus is not, and the
    // callers set it through SelectRows afterwards.
    m_filling = TRUE;
    CListCtrl& list = GetListCtrl();
    list.DeleteAllItems();
    for (size_t i = 0; i < ids.size(); ++i) {
        const int row = list.InsertItem(static_cast<int>(i), "");
        list.SetItemData(row, ids[i]);
        FillRow(row, ids[i]);
        if (std::find(selected.begin(), selected.end(), ids[i]) != selected.end())
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    m_filling = FALSE;
}

// Replaces the whole selection. The old one is cleared silently, then the first given row gets the
// focus and is scrolled into view. With several rows just the last one raises a notice that
// counts; an empty vector leaves nothing selected and empties the note editor.
void CBookViewList::SelectRows(const std::vector<int>& rows) {
    CListCtrl& list = GetListCtrl();
    m_filling = TRUE;
    for (int i = 0; i < list.GetItemCount(); ++i)
        list.SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_filling = FALSE;
    if (rows.empty()) {
        FeedNote();
        return;
    }
    // One count is enough for a call, because one selecting notice gets through. OnItemChanged
    // takes the count back and so does not move playback.
    if (IsPlayFollow())
        ++m_autoSelections;
    list.SetItemState(rows[0], LVIS_FOCUSED, LVIS_FOCUSED);
    list.EnsureVisible(rows[0], FALSE);
    m_filling = rows.size() > 1;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k + 1 == rows.size())
            m_filling = FALSE; // the last selection tells the note editor
        list.SetItemState(rows[k], LVIS_SELECTED, LVIS_SELECTED);
    }
    m_filling = FALSE;
    FeedNote();
}

void CBookViewList::Refresh() {
    if (!m_hWnd)
        return;
    CListCtrl& list = GetListCtrl();
    m_filling = TRUE;
    list.DeleteAllItems();
    if (CBookmarks* books = Books()) {
        for (int i = 0; i < books->GetListCount(); ++i) {
            const DWORD id = books->GetID(i);
            const int row = list.InsertItem(i, "");
            list.SetItemData(row, id);
            FillRow(row, id);
        }
    }
    m_filling = FALSE;
    Sort();
    // Counts left from the old rows would make the next click of the user pass for an automatic
    // selection.
    m_autoSelections = 0;
    if (list.GetItemCount() > 0)
        SelectRows({0});
    else
        FeedNote();
    CWaveFile* wave = m_view ? m_view->GetSound() : nullptr;
    // The list can be used just with a sound that is not an MP3 file.
    EnableWindow(wave && !wave->IsMP3File(FALSE));
}

// Matches the rows to the collection after a change: rows of deleted bookmarks go, the others are
// refilled, new ones are appended, and then the list is sorted. The selection is worked out last,
// from ids, because sorting moves the rows.
void CBookViewList::Update() {
    if (!m_hWnd)
        return;
    CBookmarks* books = Books();
    CListCtrl& list = GetListCtrl();
    const std::vector<DWORD> selected = GetSelectedIds();
    int lowestDeleted = -1;
    m_filling = TRUE;
    // Runs from the bottom up, so that a deletion does not shift the rows still to be visited.
    for (int row = list.GetItemCount() - 1; row >= 0; --row) {
        const DWORD id = static_cast<DWORD>(list.GetItemData(row));
        if (!books || books->FindIndex(id) < 0) {
            list.DeleteItem(row);
            lowestDeleted = lowestDeleted < 0 ? row : std::min(lowestDeleted, row);
        } else {
            FillRow(row, id);
        }
    }
    std::vector<DWORD> added;
    if (books)
        for (int i = 0; i < books->GetListCount(); ++i) {
            const DWORD id = books->GetID(i);
            if (FindRow(id) < 0) {
                const int row = list.InsertItem(list.GetItemCount(), "");
                list.SetItemData(row, id);
                FillRow(row, id);
                added.push_back(id);
            }
        }
    m_filling = FALSE;
    Sort();
    std::vector<int> rows;
    // New bookmarks take the selection. If there are none and the selection is gone, the row at
    // the place of the lowest deleted index is taken: with rows 3 and 4 of five deleted, three are
    // left and min(3, 2) selects row 2. Otherwise the former selection is found again by id.
    if (!added.empty()) {
        for (DWORD id : added)
            rows.push_back(FindRow(id));
    } else if (GetSelectedIds().empty()) {
        const int n = list.GetItemCount();
        if (n > 0)
            rows.push_back(lowestDeleted >= 0 ? std::min(lowestDeleted, n - 1) : 0);
    } else {
        for (DWORD id : selected)
            if (int r = FindRow(id); r >= 0)
                rows.push_back(r);
        if (rows.empty() && list.GetItemCount() > 0)
            rows.push_back(0);
    }
    // SelectRows gives the focus to the first entry, so sorting puts it on the topmost row.
    std::sort(rows.begin(), rows.end());
    SelectRows(rows);
}

void CBookViewList::AddRow(DWORD id, BOOL select) {
    if (!m_hWnd || !Books() || Books()->FindIndex(id) < 0)
        return;
    int row = FindRow(id);
    // An id that already has a row is refilled instead of getting a second one. A new row goes to
    // the end; putting it in order is left to the caller.
    if (row < 0) {
        m_filling = TRUE;
        row = GetListCtrl().InsertItem(GetListCtrl().GetItemCount(), "");
        GetListCtrl().SetItemData(row, id);
        m_filling = FALSE;
    }
    FillRow(row, id);
    if (select)
        SelectRows({row});
}

void CBookViewList::SaveSel() {
    m_savedSel = GetSelectedIds();
}

// The saved selection consists of ids, so it holds when rows have moved; bookmarks that are gone
// are skipped.
void CBookViewList::RestoreSel() {
    std::vector<int> rows;
    for (DWORD id : m_savedSel)
        if (int r = FindRow(id); r >= 0)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    SelectRows(rows);
}

// ---- the note editor ------------------------------------------------------------------------------

void CBookViewList::FeedNote() {
    if (!m_note)
        return;
    CListCtrl& list = GetListCtrl();
    int row = -1;
    // With several rows selected, the note editor shows the first of them.
    if (POSITION pos = list.GetFirstSelectedItemPosition())
        row = list.GetNextSelectedItem(pos);
    CBookmarks* books = Books();
    // The id -1 stands for no bookmark and comes with an empty text.
    if (row < 0 || !books) {
        m_note->SetBookmark(static_cast<DWORD>(-1), "");
        return;
    }
    const DWORD id = static_cast<DWORD>(list.GetItemData(row));
    m_note->SetBookmark(id, books->GetText(id, FALSE));
}

void CBookViewList::SetNote(DWORD id, const char* text) {
    // Books() can be non-null just when m_view is set, so m_view is used below without a check.
    CBookmarks* books = Books();
    if (!books || books->FindIndex(id) < 0)
        return;
    books->SetText(id, text);
    if (int row = FindRow(id); row >= 0)
        FillRow(row, id);
    if (CWaveFile* wave = m_view->GetSound())
        wave->SetModified(4, 0);
}

BOOL CBookViewList::IsPlayFollow() const {
    return m_view && m_view->IsPlayingNow() && OptBool("BookScroll");
}

// TRUE ends the notice here; with this kind of reflected handler FALSE would pass it on to the
// parent window.
BOOL CBookViewList::OnItemChanged(NMHDR* hdr, LRESULT*) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
    if (m_filling || !(nm->uChanged & LVIF_STATE))
        return TRUE;
    // Counts a change from unselected to selected, so moving the focus or deselecting a row does
    // not seek.
    const BOOL nowSelected = (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED);
    if (nowSelected && IsPlayFollow()) {
        if (m_autoSelections == 0) {
            // the user picked the row while it plays: playback goes there
            if (CBookmarks* books = Books()) {
                m_view->SetPos(books->GetStart(static_cast<DWORD>(GetListCtrl().GetItemData(nm->iItem))),
                               TRUE, FALSE);
                m_view->SetNewPos();
            }
        } else {
            // This selection came from SelectRows while playing, so its count is used up and the
            // position stays.
            --m_autoSelections;
        }
    }
    FeedNote();
    return TRUE;
}

// ---- following playback ------------------------------------------------------------------------------

void CBookViewList::OnBookScroll() {
    CBookmarks* books = Books();
    CListCtrl& list = GetListCtrl();
    const int n = list.GetItemCount();
    if (!books || n == 0 || !m_view)
        return;
    const DWORD pos = m_view->GetPos();
    int first = -1;
    if (POSITION p = list.GetFirstSelectedItemPosition())
        first = list.GetNextSelectedItem(p);
    auto startOf = [&](int row) { return books->GetStart(static_cast<DWORD>(list.GetItemData(row))); };
    // Playback mostly moves a little ahead, so the search starts three rows below the selection.
    // With row 4 selected of 20 it starts at row 7; if that row has already been reached, the
    // target may lie further down and the search starts at row 19. This relies on rows sorted by
    // start.
    int from = first < 0 ? n - 1 : std::min(first + 3, n - 1);
    if (startOf(from) <= pos)
        from = n - 1;
    // Before the first bookmark's start no row matches, and the first row is taken.
    int target = 0;
    for (int row = from; row >= 0; --row)
        if (startOf(row) <= pos) {
            target = row;
            break;
        }
    // An unchanged row is not selected again, which would clear the selection and reload the note
    // editor at each scroll message.
    if (target != first)
        SelectRows({target});
}

// ---- commands ------------------------------------------------------------------------------------------

BOOL CBookViewList::IsCmdEnabled(UINT cmd) {
    if (!m_view || !m_view->CheckCmd(cmd))
        return FALSE;
    CBookmarks* books = Books();
    CListCtrl& list = GetListCtrl();
    const std::vector<DWORD> sel = GetSelectedIds();
    int first = -1;
    if (POSITION p = list.GetFirstSelectedItemPosition())
        first = list.GetNextSelectedItem(p);
    switch (cmd) {
    case ID_BOOK_NEWPOINT:
    case ID_BOOK_NEWINTERVAL:
    case ID_BOOK_AUTOSCROLL:
    case ID_BOOK_SHOWICON:
        return TRUE;
    case ID_BOOK_DELETE:
        return !sel.empty();
    case ID_BOOK_REPOSITION:
        // A point can be moved to the current position, but an interval needs a selection in the
        // view to supply its new start and end.
        return sel.size() == 1 && books && (!books->IsInterval(sel[0]) || m_view->HasSelection());
    case ID_BOOK_SAVEINTERVAL:
        return books &&
               std::any_of(sel.begin(), sel.end(), [books](DWORD id) { return books->IsInterval(id); });
    case ID_BOOK_PREVIOUS:
        return first > 0;
    case ID_BOOK_CURRENT:
        return first >= 0;
    case ID_BOOK_NEXT:
        return first >= 0 && first < list.GetItemCount() - 1;
    case ID_BOOK_SETSEL:
        // Several bookmarks span a range between them; a single one must be an interval to give a
        // range.
        return sel.size() > 1 || (sel.size() == 1 && books && books->IsInterval(sel[0]));
    case ID_BOOK_FINDCLOSEST:
        return list.GetItemCount() > 0;
    default:
        return FALSE;
    }
}

// The position is set after the selection, so it is the one that stands, even where it is an
// interval's end and not its start.
void CBookViewList::GoTo(int row, DWORD position) {
    SelectRows({row});
    m_view->SetPos(position, TRUE, FALSE);
    m_view->SetNewPos();
}

void CBookViewList::OnCmd(UINT cmd) {
    if (m_view && m_view->RefuseDuringFileOp(cmd))
        return;
    // Checked again here, because a double click comes in without a menu that could have greyed
    // the command. Passing it also means that m_view is set.
    if (!IsCmdEnabled(cmd))
        return;
    CBookmarks* books = Books();
    CWaveFile* wave = m_view->GetSound();
    if (!books || !wave)
        return;
    CListCtrl& list = GetListCtrl();
    const std::vector<DWORD> sel = GetSelectedIds();
    int first = -1;
    if (POSITION p = list.GetFirstSelectedItemPosition())
        first = list.GetNextSelectedItem(p);
    const DWORD pos = m_view->GetPos();
    auto idAt = [&](int row) { return static_cast<DWORD>(list.GetItemData(row)); };
    auto secText = [wave](DWORD position) {
        return SecToText(BytesToSec(wave->GetWFmt(), position, 1), 1, 6);
    };
    switch (cmd) {
    case ID_BOOK_NEWPOINT:
    case ID_BOOK_NEWINTERVAL: {
        // Drops the selection first, which also detaches the note editor from the bookmark it was
        // showing.
        SelectRows({});
        const BOOL recording = m_view->IsRecordingNow();
        books->SaveState();
        DWORD id = 0;
        if (recording) {
            id = books->AddRecBookmark();
        } else if (cmd == ID_BOOK_NEWPOINT) {
            id = books->AddBookmark(pos, 0);
        } else {
            const DWORD a = m_view->GetSelStart(), b = m_view->GetSelEnd();
            if (!m_view->HasSelection() || !books->IsDiffPos(a, b))
                return;
            // A new interval may not overlap an existing one. The one in the way is selected and
            // its start and end are named in the message.
            if (DWORD other = books->FindOverlap(a, b, 0)) {
                if (int r = FindRow(other); r >= 0)
                    SelectRows({r});
                AfxMessageBox(FormatRes(58738, secText(books->GetStart(other)).GetString(),
                                        secText(books->GetEnd(other)).GetString()),
                              MB_ICONWARNING);
                return;
            }
            id = books->AddBookmark(a, b);
        }
        if (!id)
            return;
        wave->SetModified(4, 0);
        // Added without selecting, because Sort may move the row; its number is looked up
        // afterwards. While recording, the new row stays at the end unsorted.
        AddRow(id, FALSE);
        if (!recording)
            Sort();
        SelectRows({FindRow(id)});
        if (m_note)
            m_note->FocusNew(!recording);
        break;
    }
    case ID_BOOK_DELETE: {
        // SaveState must come before the change and GetChanges after it, so that the undo record
        // can hold what the deletion altered.
        books->SaveState();
        books->DeleteIDs(sel.data(), static_cast<int>(sel.size()));
        auto rec = std::make_unique<UndoRec>();
        rec->kind = 11;
        books->GetChanges(rec->changes);
        m_view->PushUndo(std::move(rec));
        wave->SetModified(4, 0);
        Update();
        break;
    }
    case ID_BOOK_REPOSITION: {
        DWORD id = sel[0];
        // A point is given the current position and an end of 0, as for a new point.
        DWORD start = pos, end = 0;
        if (books->IsInterval(id) && m_view->HasSelection()) {
            start = m_view->GetSelStart();
            end = m_view->GetSelEnd();
            if (!books->IsDiffPos(start, end))
                return;
        }
        books->SaveState();
        // The id is passed by address, and the messages below use it as it stands after the call.
        // Just a result of 1 leads to an undo record and a modified sound.
        const int r = books->MoveBookmark(&id, start, end);
        if (r == 1) {
            auto rec = std::make_unique<UndoRec>();
            rec->kind = 10;
            books->GetChanges(rec->changes);
            m_view->PushUndo(std::move(rec));
            wave->SetModified(4, 0);
            Update();
        } else if (r == -1) {
            AfxMessageBox(FormatRes(58739, secText(books->GetStart(id)).GetString(),
                                    secText(books->GetEnd(id)).GetString()),
                          MB_ICONWARNING);
        } else if (r == -2) {
            AfxMessageBox(FormatRes(58740, secText(books->GetStart(id)).GetString()), MB_ICONWARNING);
        }
        break;
    }
    case ID_BOOK_SAVEINTERVAL: {
        // the main view saves the chosen intervals under the names the list suggests
        std::vector<BookInterval> intervals;
        if (GetIntervals(&intervals) > 0) {
            m_view->SetIntervalsForSave(std::move(intervals));
            m_view->SaveIntervals(TRUE);
        }
        break;
    }
    case ID_BOOK_CURRENT: {
        const DWORD id = idAt(first);
        // On an interval, repeated use switches between its ends: with 1000 to 5000, position 1000
        // leads to 5000, and the next call back to 1000.
        const BOOL toEnd = !books->IsInterval(id) || books->GetStart(id) == pos;
        GoTo(first, toEnd ? books->GetEnd(id) : books->GetStart(id));
        break;
    }
    case ID_BOOK_NEXT: {
        const DWORD id = idAt(first);
        // An interval is left by way of its end. With an interval from 1000 to 5000 and a point at
        // 8000, the steps from 1000 are 5000 and then 8000.
        if (books->IsInterval(id) && books->GetStart(id) == pos) {
            GoTo(first, books->GetEnd(id));
            break;
        }
        const int row = std::min(first + 1, list.GetItemCount() - 1);
        const DWORD next = idAt(row);
        // If the next interval begins at the current position, its end is taken, so that the
        // command still moves.
        const BOOL toEnd = books->IsInterval(next) && books->GetStart(next) == pos;
        GoTo(row, toEnd ? books->GetEnd(next) : books->GetStart(next));
        break;
    }
    case ID_BOOK_PREVIOUS: {
        const DWORD id = idAt(first);
        // The mirror image of the next command: from an interval's end the step back goes to its
        // start, and from elsewhere to the end of the row above.
        if (books->IsInterval(id) && books->GetEnd(id) == pos) {
            GoTo(first, books->GetStart(id));
            break;
        }
        const int row = std::max(first - 1, 0);
        const DWORD prev = idAt(row);
        const BOOL toStart = books->IsInterval(prev) && books->GetEnd(prev) == pos;
        GoTo(row, toStart ? books->GetStart(prev) : books->GetEnd(prev));
        break;
    }
    case ID_BOOK_SETSEL:
        // The ids come in row order, so the range runs from the topmost bookmark's start to the
        // start of the lowest, not to its end: starts at 1000 and 8000 give 1000 to 8000.
        if (sel.size() == 1)
            m_view->SetSelection(books->GetStart(sel[0]), books->GetEnd(sel[0]));
        else
            m_view->SetSelection(books->GetStart(sel.front()), books->GetStart(sel.back()));
        break;
    case ID_BOOK_AUTOSCROLL:
        if (COptProf* store = dict::audio::GetOptions())
            store->SetBool("BookScroll", !OptBool("BookScroll"), TRUE);
        break;
    case ID_BOOK_SHOWICON:
        if (COptProf* store = dict::audio::GetOptions())
            store->SetBool("BookShowIcon", !OptBool("BookShowIcon"), TRUE);
        ApplyShowIcon();
        break;
    case ID_BOOK_FINDCLOSEST: {
        const int n = list.GetItemCount();
        // In sorted rows, a becomes the last one starting at or before the position and c the
        // first one starting at or after it; -1 means that there is none.
        int a = -1, c = -1;
        for (int row = 0; row < n; ++row) {
            const DWORD s = books->GetStart(idAt(row));
            if (s <= pos)
                a = row;
            if (c < 0 && s >= pos)
                c = row;
        }
        if (a < 0)
            a = 0;
        int pick = a;
        // Distances are compared in seconds. At 10 s with starts at 4 s and 13 s they are 6 and 3,
        // so c is picked; on a tie a stays.
        if (c >= 0) {
            const double da = std::fabs(BytesToSec(wave->GetWFmt(), pos, -1) -
                                        BytesToSec(wave->GetWFmt(), books->GetStart(idAt(a)), -1));
            const double dc = std::fabs(BytesToSec(wave->GetWFmt(), books->GetStart(idAt(c)), -1) -
                                        BytesToSec(wave->GetWFmt(), pos, -1));
            if (dc < da)
                pick = c;
        }
        SetFocus();
        SelectRows({pick});
        break;
    }
    default:
        break;
    }
    m_view->UpdateView();
}

// The icons of the rows come and go with the list's small image list; the rows and their
// selection stay.
void CBookViewList::ApplyShowIcon() {
    // Update can choose a selection of its own, so the present one is saved before it and put back
    // after it.
    SaveSel();
    GetListCtrl().SetImageList(OptBool("BookShowIcon") && m_icons.m_hImageList ? &m_icons : nullptr,
                               LVSIL_SMALL);
    Update();
    RestoreSel();
}

// ---- intervals ------------------------------------------------------------------------------------------

CString CBookViewList::IntervalName(int ordinal, int count, double startSec, double lengthSec,
                                    const CString& note, BOOL number, BOOL time, BOOL withNote) {
    // The three parts stay empty unless asked for, and the joining below skips empty ones.
    CString parts[3];
    if (number) {
        // The number is zero-padded to one digit more than the count needs, up to six digits: with
        // 5 intervals the first is "01", with 12 it is "001".
        const char* format = count <= 9      ? "%02i"
                             : count < 100   ? "%03i"
                             : count < 1000  ? "%04i"
                             : count < 10000 ? "%05i"
                                             : "%06i";
        parts[0] = FormatStr(format, ordinal);
    }
    if (time) {
        CString t = SecToText(startSec, 1, 0);
        // The cut depends on the length of the whole sound and not on this start, so the names
        // from one sound have time parts of the same form. In a sound of 3000 seconds,
        // "0000:12:05.3" loses 5 characters and ends as "12-05.3".
        t = t.Mid(std::min(LeadingToDrop(lengthSec), t.GetLength()));
        t.Replace(":", "-");
        parts[1] = t;
    }
    if (withNote) {
        // Just the first line of the note goes into the name, cut to 64 characters plus "...".
        CString line = note;
        const int cut = line.FindOneOf("\r\n");
        if (cut >= 0)
            line = line.Left(cut);
        if (line.GetLength() > 64)
            line = line.Left(64) + "...";
        parts[2] = line;
    }
    CString name;
    for (int i = 0; i < 3; ++i) {
        name += parts[i];
        // An underscore is added just when a filled part follows: "01", an empty time and "Intro"
        // give "01_Intro".
        BOOL later = FALSE;
        for (int k = i + 1; k < 3; ++k)
            later = later || !parts[k].IsEmpty();
        if (!parts[i].IsEmpty() && later)
            name += "_";
    }
    // These characters are not allowed in Windows file names. They are replaced after joining, so
    // that those from the note are caught too.
    for (int i = 0; i < name.GetLength(); ++i)
        if (std::strchr("\\/:*?\"<>|", name[i]))
            name.SetAt(i, ' ');
    return name;
}

// Selected points are skipped. With null records the function just counts the intervals; otherwise
// the old content is replaced, and the path of a record is left empty.
int CBookViewList::GetIntervals(std::vector<BookInterval>* records) {
    CBookmarks* books = Books();
    CWaveFile* wave = m_view ? m_view->GetSound() : nullptr;
    if (!books || !wave)
        return 0;
    std::vector<DWORD> ids;
    for (DWORD id : GetSelectedIds())
        if (books->IsInterval(id))
            ids.push_back(id);
    if (records) {
        records->clear();
        const int n = static_cast<int>(ids.size());
        for (int i = 0; i < n; ++i) {
            BookInterval r;
            r.id = ids[static_cast<size_t>(i)];
            r.start = books->GetStart(r.id);
            r.end = books->GetEnd(r.id);
            // The ordinal counts from 1 over the selected intervals in row order, so skipped
            // points leave no gaps in the numbers.
            r.text = IntervalName(i + 1, n, books->GetStartSec(r.id), wave->GetLenSec(),
                                  books->GetText(r.id, FALSE), OptBool("BookEndNameNumb"),
                                  OptBool("BookEndNameTime"), OptBool("BookEndNameNote"));
            records->push_back(r);
        }
    }
    return static_cast<int>(ids.size());
}
