// The bookmark list and note editor beside a real main view: the rows of a sound's bookmarks,
// New, Delete, the note typed into the editor with its undo steps, the Go to and Find Closest
// commands, the suggested names of intervals, and a saved file that carries the changes.

#include "ViewFixture.h"
#include "BookViewList.h"
#include "BookViewNote.h"
#include "Bookmarks.h"
#include "Splitter.h"
#include "bookmarksres.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
constexpr DWORD kRate = 8000;
constexpr DWORD kSec = kRate * 2;

// The bookmark window's panes in a plain frame (the docking frame is the application's).
class CBookTestFrame : public CFrameWnd {
public:
    CSplitterWnd m_split;

protected:
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
        return m_split.CreateStatic(this, 2, 1) &&
               m_split.CreateView(0, 0, RUNTIME_CLASS(CBookViewList), CSize(0, 150), context) &&
               m_split.CreateView(1, 0, RUNTIME_CLASS(CBookViewNote), CSize(0, 0), context);
    }
};

struct Books {
    Fixture f{Samples(100)};
    CMainView* v = nullptr;
    CBookTestFrame* frame = nullptr;
    CBookViewList* list = nullptr;
    CBookViewNote* note = nullptr;

    // A sound of 30 s whose file has bookmarks at 10 s to 20 s (an interval, "first line") and
    // at 30 s... (a point, "call back").
    Books() {
        v = f.Make();
        EXPECT_TRUE(f.Open(Samples(40 * kRate), "dictation.wav"));
        CBookmarks& b = v->GetSound()->GetBookmarks();
        b.SetText(b.AddBookmark(10 * kSec, 20 * kSec), "first line\r\nsecond line");
        b.SetText(b.AddBookmark(30 * kSec, 0), "call back");
        v->GetSound()->SetModified(4, 0);
        EXPECT_TRUE(v->GetSound()->SaveFile(f.File("marked.wav").c_str(), FALSE));
        EXPECT_TRUE(v->OpenFile(1, f.File("marked.wav").c_str())); // without the save question
        frame = new CBookTestFrame;
        CCreateContext ctx;
        EXPECT_TRUE(frame->Create(nullptr, "Bookmarks", WS_OVERLAPPEDWINDOW, CRect(500, 0, 860, 360), nullptr,
                                  nullptr, 0, &ctx));
        list = dynamic_cast<CBookViewList*>(frame->m_split.GetPane(0, 0));
        note = dynamic_cast<CBookViewNote*>(frame->m_split.GetPane(1, 0));
        v->AttachBookViews(list, note);
        frame->InitialUpdateFrame(nullptr, TRUE);
        dict::ui::test::Pump(20);
    }
    ~Books() {
        v->AttachBookViews(nullptr, nullptr);
        if (::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
    }
    std::string Cell(int row, int col) { return list->GetListCtrl().GetItemText(row, col).GetString(); }
    std::string NoteText() {
        char buf[512] = {};
        ::GetWindowText(note->GetEdit()->m_hWnd, buf, sizeof buf);
        return buf;
    }
};
} // namespace

TEST(BookView, ListsTheFilesBookmarksWithTheirTimesAndFeedsTheNote) {
    Books t;
    ASSERT_TRUE(t.list && t.note);
    ASSERT_EQ(t.list->GetListCtrl().GetItemCount(), 2);
    EXPECT_EQ(t.Cell(0, 0), "first line");
    EXPECT_EQ(t.Cell(0, 1), "0:10.0");
    EXPECT_EQ(t.Cell(0, 2), "0:10.0");
    EXPECT_EQ(t.Cell(1, 0), "call back");
    EXPECT_EQ(t.Cell(1, 1), "0:30.0");
    EXPECT_EQ(t.Cell(1, 2), "") << "a point has no length";
    EXPECT_EQ(t.NoteText(), "first line\r\nsecond line") << "row 0 is selected and its whole note shown";
    t.f.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(30);
    const std::string png = dict::ui::test::Screenshot(t.frame->m_hWnd, "corvane_bookmarks");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(t.frame->m_hWnd).empty())
        << ::testing::PrintToString(dict::ui::test::LayoutProblems(t.frame->m_hWnd));
}

TEST(BookView, NewTypedNoteDeleteAndTheSavedFileCarriesThem) {
    Books t;
    CBookmarks& books = t.v->GetSound()->GetBookmarks();
    // New at the play position 0 while not recording: a point at 0, with the note typed in
    t.v->SetPos(0, TRUE, FALSE);
    const int undoBefore = t.v->GetUndoCount();
    t.list->OnCmd(ID_BOOK_NEWPOINT);
    ASSERT_EQ(t.list->GetListCtrl().GetItemCount(), 3);
    const DWORD made = t.list->GetSelectedIds().at(0);
    EXPECT_EQ(books.GetStart(made), 0u);
    EXPECT_EQ(t.list->FindRow(made), 0) << "sorted before the others";
    t.frame->ShowWindow(SW_SHOW);
    t.note->GetEdit()->SetFocus();
    dict::ui::test::TypeText(t.note->GetEdit()->m_hWnd, "intro");
    dict::ui::test::WaitFor([&] { return t.Cell(0, 0) == "intro" && books.GetText(made, FALSE) == "intro"; });
    EXPECT_EQ(t.Cell(0, 0), "intro") << "every keystroke reaches the row";
    EXPECT_EQ(books.GetText(made, FALSE), "intro");
    // choosing another bookmark makes creation and note one undo step
    t.list->SelectRows({2});
    EXPECT_EQ(t.v->GetUndoCount(), undoBefore + 1);
    // a changed note of an existing bookmark is one more step; choosing without a change none
    t.note->GetEdit()->SetFocus();
    ::SendMessage(t.note->GetEdit()->m_hWnd, EM_SETSEL, 0, -1);
    dict::ui::test::TypeText(t.note->GetEdit()->m_hWnd, "ring Mr. \xC3\x96zt\xC3\xBCrk");
    t.list->SelectRows({1});
    EXPECT_EQ(t.v->GetUndoCount(), undoBefore + 2);
    t.list->SelectRows({2});
    EXPECT_EQ(t.v->GetUndoCount(), undoBefore + 2);
    // Delete the interval
    t.list->SelectRows({1});
    t.list->OnCmd(ID_BOOK_DELETE);
    ASSERT_EQ(t.list->GetListCtrl().GetItemCount(), 2);
    EXPECT_EQ(t.v->GetUndoCount(), undoBefore + 3);
    EXPECT_EQ(t.list->GetSelectedIds().size(), 1u) << "a row stays selected";

    ASSERT_TRUE(t.v->GetSound()->SaveFile(t.f.File("changed.wav").c_str(), FALSE));
    CWaveFile back(nullptr);
    ASSERT_NE(back.OpenWFile(t.f.File("changed.wav").c_str()), 0);
    const CBookmarks& read = back.GetBookmarks();
    ASSERT_EQ(read.GetListCount(), 2);
    std::vector<std::pair<DWORD, std::string>> got;
    for (int i = 0; i < read.GetListCount(); ++i)
        got.emplace_back(read.GetStart(read.GetID(i)), read.GetText(read.GetID(i), FALSE).GetString());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<DWORD, std::string>>{
                       {0, "intro"}, {30 * kSec, "ring Mr. \xC3\x96zt\xC3\xBCrk"}}));
}

TEST(BookView, EnterEndsTheNoteOfANewBookmarkAndBreaksTheLineOfAnOldOne) {
    Books t;
    CBookmarks& books = t.v->GetSound()->GetBookmarks();
    t.f.frame->ShowWindow(SW_SHOW);
    t.frame->ShowWindow(SW_SHOW);
    t.frame->SetForegroundWindow();
    HWND listWnd = t.list->m_hWnd;
    ::SetFocus(listWnd);
    ASSERT_TRUE(t.f.Until([&] { return ::GetFocus() == listWnd; }, 5000)) << "the bookmark window is active";
    dict::ui::test::Pump(50);
    t.v->SetPos(5 * kSec, TRUE, FALSE);
    const int undoBefore = t.v->GetUndoCount();
    t.list->OnCmd(ID_BOOK_NEWPOINT);
    const DWORD made = t.list->GetSelectedIds().at(0);
    HWND edit = t.note->GetEdit()->m_hWnd;
    dict::ui::test::Pump(50);
    ASSERT_EQ(::GetFocus(), edit);
    dict::ui::test::TypeText(edit, "call");
    dict::ui::test::PressKey(edit, VK_RETURN);
    dict::ui::test::Pump(50);
    EXPECT_EQ(books.GetText(made, FALSE), "call") << "no line break stored";
    EXPECT_EQ(t.v->GetUndoCount(), undoBefore + 1) << "the new bookmark is one step at once";
    EXPECT_TRUE(
        t.f.Until([&] { return ::IsChild(t.v->m_hWnd, ::GetFocus()) || ::GetFocus() == t.v->m_hWnd; }, 5000))
        << "the focus went back to the main window";
    // in an existing bookmark's note Enter is a line break
    t.note->GetEdit()->SetFocus();
    ::SendMessage(edit, EM_SETSEL, 4, 4);
    dict::ui::test::PressKey(edit, VK_RETURN);
    dict::ui::test::TypeText(edit, "back");
    dict::ui::test::Pump(50);
    EXPECT_EQ(books.GetText(made, FALSE), "call\r\nback");
}

TEST(BookView, OpeningAnotherFileWhileTheWindowIsOpenShowsItsBookmarks) {
    Books t;
    t.frame->ShowWindow(SW_SHOW);
    for (const BOOL autoShow : {TRUE, FALSE}) {
        SCOPED_TRACE(autoShow ? "auto show" : "no auto show");
        t.f.opts.SetBool("BookAutoShow", autoShow, FALSE);
        CWaveFile other(nullptr);
        wavtest::WriteFile(t.f.File("other.wav"), Wav(Samples(20 * kRate, 4)));
        ASSERT_EQ(other.OpenWFile(t.f.File("other.wav").c_str()), 1);
        CBookmarks& b = other.GetBookmarks();
        b.SetText(b.AddBookmark(2 * kSec, 0), "greeting");
        b.SetText(b.AddBookmark(4 * kSec, 0), "address");
        b.SetText(b.AddBookmark(6 * kSec, 8 * kSec), "body");
        other.SetModified(4, 0);
        const std::string name = autoShow ? "letter1.wav" : "letter2.wav";
        ASSERT_TRUE(other.SaveFile(t.f.File(name).c_str(), FALSE));
        ASSERT_TRUE(t.v->OpenFile(1, t.f.File(name).c_str()));
        EXPECT_TRUE(t.f.Until([&] { return t.list->GetListCtrl().GetItemCount() == 3; }, 5000))
            << t.list->GetListCtrl().GetItemCount() << " rows";
        EXPECT_EQ(t.Cell(0, 0), "greeting");
        EXPECT_EQ(t.Cell(2, 0), "body");
    }
}

TEST(BookView, GoToCommandsAndFindClosest) {
    Books t;
    // intervals [10 s, 20 s] and a point at 30 s; at 10 s Next goes to 20 s, then to 30 s
    t.v->SetPos(10 * kSec, TRUE, FALSE);
    t.list->SelectRows({0});
    t.list->OnCmd(ID_BOOK_NEXT);
    EXPECT_EQ(t.v->GetPos(), 20 * kSec);
    t.list->OnCmd(ID_BOOK_NEXT);
    EXPECT_EQ(t.v->GetPos(), 30 * kSec);
    EXPECT_EQ(t.list->FindRow(t.list->GetSelectedIds().at(0)), 1);
    // Previous from 20 s reaches the interval that ends there and goes to its start; on the
    // first row there is no Previous
    t.v->SetPos(20 * kSec, TRUE, FALSE);
    t.list->OnCmd(ID_BOOK_PREVIOUS);
    EXPECT_EQ(t.v->GetPos(), 10 * kSec);
    EXPECT_EQ(t.list->FindRow(t.list->GetSelectedIds().at(0)), 0);
    EXPECT_FALSE(t.list->IsCmdEnabled(ID_BOOK_PREVIOUS));
    // Find Closest: at 24 s the bookmark at 10 s is 14 s away, the one at 30 s 6 s: 30 s wins;
    // at equal distance (20 s) the earlier one stays
    const struct {
        DWORD at;
        int row;
    } closest[] = {{24 * kSec, 1}, {20 * kSec, 0}, {2 * kSec, 0}, {39 * kSec, 1}};
    for (const auto& c : closest) {
        t.v->SetPos(c.at, TRUE, FALSE);
        t.list->OnCmd(ID_BOOK_FINDCLOSEST);
        EXPECT_EQ(t.list->FindRow(t.list->GetSelectedIds().at(0)), c.row) << c.at;
    }
    // an interval over a selection inside the existing one is refused and that one selected
    t.v->SetSelection(12 * kSec, 15 * kSec);
    t.list->SelectRows({1});
    t.list->OnCmd(ID_BOOK_NEWINTERVAL);
    EXPECT_EQ(t.list->GetListCtrl().GetItemCount(), 2);
    EXPECT_EQ(t.list->FindRow(t.list->GetSelectedIds().at(0)), 0);
}

TEST(BookView, IntervalNamesAreAsWideAsTheSoundNeeds) {
    const struct {
        int ordinal, count;
        double start, length;
        const char* note;
        BOOL number, time, withNote;
        const char* name;
    } cases[] = {
        {1, 3, 10.0, 120.0, "first line\r\nmore", TRUE, TRUE, TRUE, "01_0-10.0_first line"},
        {2, 12, 5.0, 8.0, "", TRUE, TRUE, FALSE, "002_5.0"},
        {9, 9, 0.0, 1.0, "", TRUE, FALSE, FALSE, "09"},    // two digits up to nine intervals
        {10, 10, 0.0, 1.0, "", TRUE, FALSE, FALSE, "010"}, // three from ten
        {1, 1, 45.0, 59.0, "a/b:c", FALSE, TRUE, TRUE, "45.0_a b c"},
        {1, 1, 3725.0, 4000.0, "", FALSE, TRUE, FALSE, "1-02-05.0"},
        {1, 1, 65.0, 3000.0, "", FALSE, TRUE, FALSE, "01-05.0"},
        {3, 150, 0.0, 10.0, "", TRUE, FALSE, FALSE, "0003"},
        {1, 1, 0.0, 10.0, "note", FALSE, FALSE, TRUE, "note"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBookViewList::IntervalName(c.ordinal, c.count, c.start, c.length, c.note, c.number, c.time,
                                              c.withNote),
                  c.name);
    const CString longNote(std::string(70, 'x').c_str());
    EXPECT_EQ(CBookViewList::IntervalName(1, 1, 0, 1, longNote, FALSE, FALSE, TRUE),
              std::string(64, 'x') + "...");
}

TEST(BookView, TabTravelsFromTheViewsLastControlIntoTheList) {
    Books t;
    t.f.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(20);
    HWND first = ::GetNextDlgTabItem(t.v->m_hWnd, nullptr, FALSE);
    ASSERT_TRUE(first);
    HWND last = ::GetNextDlgTabItem(t.v->m_hWnd, first, TRUE);
    ASSERT_TRUE(last);
    t.f.frame->SetForegroundWindow();
    dict::ui::test::Pump(20);
    ::SetFocus(last);
    ASSERT_EQ(::GetFocus(), last);
    MSG tab{};
    tab.hwnd = last;
    tab.message = WM_KEYDOWN;
    tab.wParam = VK_TAB;
    EXPECT_TRUE(t.v->PreTranslateMessage(&tab));
    dict::ui::test::Pump(20);
    HWND now = ::GetFocus();
    EXPECT_TRUE(now == t.list->m_hWnd || ::IsChild(t.list->m_hWnd, now));
    // from any other control Tab stays in the view
    t.f.frame->SetForegroundWindow();
    dict::ui::test::Pump(20);
    ::SetFocus(first);
    ASSERT_EQ(::GetFocus(), first);
    tab.hwnd = first;
    t.v->PreTranslateMessage(&tab);
    dict::ui::test::WaitFor([&] { return ::GetFocus() == ::GetNextDlgTabItem(t.v->m_hWnd, first, FALSE); });
    EXPECT_EQ(::GetFocus(), ::GetNextDlgTabItem(t.v->m_hWnd, first, FALSE));
}

TEST(BookView, SwitchingTheIconsOffKeepsTheSelectedRows) {
    Books t;
    t.list->SelectRows({1});
    const BOOL before = t.f.opts.GetBool("BookShowIcon");
    t.list->OnCmd(ID_BOOK_SHOWICON);
    EXPECT_NE(t.f.opts.GetBool("BookShowIcon"), before);
    EXPECT_EQ(t.list->GetSelectedIds(), std::vector<DWORD>{t.list->GetRowIds().at(1)});
    t.list->OnCmd(ID_BOOK_SHOWICON);
    EXPECT_EQ(t.f.opts.GetBool("BookShowIcon"), before);
    EXPECT_EQ(t.list->GetSelectedIds(), std::vector<DWORD>{t.list->GetRowIds().at(1)});
}
