/*
 * Tests the configuration sheet twice over: first with probe pages that count the sheet's calls
 * and answer as told, then with the real pages and their dialogs, driven by clicks and texts. The
 * fixture reads the Options and Wnd stores, records message boxes and replies to Yes/No questions.
 * Settings are put in memory before a page is first shown, because that is when the page reads
 * them. Apply asks the pages in order and writes the Options store only when none has failed, so
 * many tests compare the application's memory with a store read afresh. Modal dialogs get their
 * work before DoModal.
 */
#include "Opt.h"

#include "App.h"
#include "BaseDlg.h"
#include "DlgContainer.h"
#include "OptionPage.h"
#include "RegOpt.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WindowHooks.h"
#include "configres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// The tests append the subkeys Options and Wnd to this key.
const char kKey[] = "Software\\Quorvan\\Ringmoor";

// Gives the window's text, cut at 1023 characters. A window without text, or a null handle, gives
// an empty string because the buffer starts zeroed.
std::string TextOf(HWND h) {
    char buf[1024] = {};
    ::GetWindowText(h, buf, sizeof buf);
    return buf;
}

// A page that counts what the sheet asks of it and answers as the test sets it. Its controls: a
// single-line edit, a multi-line edit and a plain push button.
struct ProbePage : OptionPage {
    // The id is only passed on to the base; the sheet pointer lets the page report its changes
    // back through OnModified.
    ProbePage(UINT id, COpt* sheet) : OptionPage(id, sheet) {}
    // Raised by the overrides below, so a test can tell how often the sheet asked for each step
    // and which pages it left out.
    int reads = 0, fills = 0, applies = 0, kills = 0;
    // The answers the test chooses: valid is returned when the page is to be left, applyOk when it
    // is to be stored, and modified when the sheet asks for changes.
    BOOL valid = TRUE, applyOk = TRUE, modified = FALSE;
    CString error;
    HWND edit = nullptr, multi = nullptr, button = nullptr;

    // The controls are made in the order edit, multi-line edit, button. Windows tabs through
    // siblings in that order, so the edit is the page's first tab stop and the button its last,
    // which the key test relies on.
    BOOL OnInitDialog() override {
        OptionPage::OnInitDialog();
        // For a child window the menu argument carries the control's id; the cast through INT_PTR
        // widens the int to the size of a pointer.
        auto make = [this](const char* cls, DWORD style, int y, int id) {
            return ::CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 150, 20,
                                    m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                    nullptr);
        };
        edit = make("EDIT", WS_BORDER, 40, 6900);
        // ES_WANTRETURN lets Enter start a new line here; without it the dialog would take Enter
        // for its default button.
        multi = make("EDIT", WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 70, 6901);
        button = make("BUTTON", BS_PUSHBUTTON, 100, 6902);
        return TRUE;
    }
    void ReadParam() override { ++reads; }
    void FillControls() override { ++fills; }
    // A page that was never shown reports no change, even when the test has set the flag.
    BOOL IsModified() override { return IsLive() && modified; }
    // FALSE keeps the sheet on this page and also stops an Apply before any page is stored.
    BOOL OnKillActive() override {
        ++kills;
        return valid;
    }
    // Plays a page's part in Apply. A page not yet live succeeds without being counted. A failing
    // page leaves its text in m_applyError, from where the sheet takes it for the message box; the
    // failing-page test finds it emptied afterwards.
    BOOL OnOKExt() override {
        if (!IsLive())
            return TRUE; // never shown: nothing to store
        ++applies;
        if (!applyOk)
            m_applyError = error;
        return applyOk;
    }
};

// A sheet with the real switching, Apply and key handling, but with probe pages in place of the
// program's own.
struct ProbeSheet : COpt {
    using COpt::COpt;
    int oks = 0, cancels = 0;
    std::unique_ptr<OptionPage> MakePage(int index) override {
        // pages of no template of the program: only the probe's own controls
        return std::make_unique<ProbePage>(6950 + static_cast<UINT>(index), this);
    }
    // The cast holds because MakePage above makes every page of this sheet a ProbePage.
    ProbePage* Probe(int i) { return static_cast<ProbePage*>(GetPage(i)); }
    // Counts the call and then runs the real OK, so applying and closing happen as in the program.
    void OnOK() override {
        ++oks;
        COpt::OnOK();
    }
    // Counts without calling the base, so Esc does not end the dialog and a test can still look at
    // its windows.
    void OnCancel() override { ++cancels; }
    BOOL Open() { return Create(IDD_OPT, nullptr); }
};

class Sheet : public ::testing::Test {
protected:
    // Reads the two stores these tests use. A failed read ends SetUp, and the test body is then
    // not run.
    void SetUp() override {
        ErrorSlot slot;
        ASSERT_TRUE(app.GetOptions().ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        ASSERT_TRUE(app.GetWnd().ReadRegOpt(slot, CString(kKey) + "\\Wnd", HKEY_CURRENT_USER));
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            boxes.push_back(text ? text : "");
            // Only the low four bits name the buttons; icon and default-button flags are masked
            // off before the comparison. Every box that is not a Yes/No question is answered with
            // OK.
            return (type & 0x0F) == MB_YESNO ? answer : IDOK;
        });
    }
    // The hook points to this fixture, so it is removed before the fixture goes.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    // The Options store as it is in the registry.
    int StoredInt(const char* name) {
        // A separate store object reads the key anew. Comparing it with app.GetOptions() shows
        // whether a value has been written or is only in memory.
        CRegOpt stored;
        ErrorSlot slot;
        EXPECT_TRUE(stored.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        return stored.GetInt(name);
    }
    // GetFocus knows only the windows of the calling thread, which are the ones these tests
    // create.
    HWND Focus() { return ::GetFocus(); }

    // Built before the application and destroyed after it, since members go in reverse order.
    dict::test::TestRoot root;
    App app;
    std::vector<std::string> boxes;
    int answer = IDYES;
};

// Opens the sheet once for each stored last page, with and without a line, and closes it on
// another page to see that one remembered.
TEST_F(Sheet, OpensOnTheLastPageOrTheLinesPageAndKeepsTheShownPage) {
    // Pages run from 0 to 10, so 10 is still accepted while 11 and -1 fall back to page 0. With a
    // line index, here 2, page 0 is shown although the stored page is 3.
    struct Case {
        int lastPage, lineIndex, shown;
    } cases[] = {{3, -1, 3}, {10, -1, 10}, {11, -1, 0}, {-1, -1, 0}, {3, 2, 0}};
    for (const Case& c : cases) {
        app.GetWnd().SetInt("OptLastPage", c.lastPage);
        ProbeSheet sheet(c.lineIndex);
        ASSERT_TRUE(sheet.Open());
        HWND h = sheet.GetSafeHwnd();
        EXPECT_EQ(sheet.GetShownPage(), c.shown) << c.lastPage << " " << c.lineIndex;
        EXPECT_EQ(sheet.GetLineIndex(), c.lineIndex);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_OPT_APPLY)));
        // only the shown page was read and filled, once
        for (int i = 0; i < COpt::kPageCount; ++i) {
            // Pages read their settings when first shown, so only the opening page has a count of
            // 1.
            EXPECT_EQ(sheet.Probe(i)->reads, i == c.shown ? 1 : 0) << i;
            // Looks at the page's own style bit: IsWindowVisible would also ask the parent, and
            // the sheet itself is not shown here. A page without a window gives a style of 0 and
            // so counts as hidden.
            EXPECT_EQ((::GetWindowLong(sheet.Probe(i)->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0,
                      i == c.shown)
                << i;
        }
        // Leaves page 7 as the shown one, whatever the case opened with; destroying the window
        // puts that number into the Wnd store's memory.
        sheet.SelectTreePage(7);
        sheet.DestroyWindow();
        EXPECT_EQ(app.GetWnd().GetInt("OptLastPage"), 7);
    }
}

// Walks the tree of the real sheet and checks each entry's title and the page number it carries.
TEST_F(Sheet, TreeListsTheElevenPagesAndTheSheetLooksRight) {
    app.GetWnd().SetInt("OptLastPage", 0);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    HWND h = sheet.GetSafeHwnd();
    HWND tree = ::GetDlgItem(h, IDC_OPT_TREE);
    // Asks the tree for a neighbour: TVGN_ROOT ignores the item and gives the first entry,
    // TVGN_NEXT the next one on the same level, and null ends the walk.
    auto next = [tree](HTREEITEM it, UINT code) {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessage(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(it)));
    };
    const char* titles[] = {"Modem devices",  "Sound",
                            "Folders",        "File name rules",
                            "Authentication", "Password setting",
                            "Save mode",      "Access authorities",
                            "Alerts",         "Copy recordings",
                            "Logging"};
    int i = 0;
    for (HTREEITEM it = next(nullptr, TVGN_ROOT); it; it = next(it, TVGN_NEXT), ++i) {
        // Stops the test before titles is read past its eleven entries, should the tree hold more.
        ASSERT_LT(i, 11);
        char text[64] = {};
        TVITEM item{};
        // The mask says which members are wanted. For the text the tree copies into the caller's
        // buffer, so pointer and size are set before the message is sent.
        item.mask = TVIF_TEXT | TVIF_PARAM;
        item.hItem = it;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ASSERT_TRUE(::SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_STREQ(text, titles[i]);
        // The item's data is the page index, which ties the order in the tree to the order of the
        // pages.
        EXPECT_EQ(item.lParam, i);
    }
    // The loop alone would also pass with too few entries; this makes the number exact.
    EXPECT_EQ(i, 11);
    sheet.ShowWindow(SW_SHOW);
    EXPECT_EQ(TextOf(h), "Configuration");
    EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_OPT_APPLY)), "Apply");
    EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_OPT_HELP)), "Help");
    dict::ui::test::Pump(50);
    const std::string png = dict::ui::test::Screenshot(h, "ringmoor_config_sheet");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(h).empty()) << dict::ui::test::LayoutProblems(h).front();
    sheet.DestroyWindow();
}

// Follows the Apply button through a refused page change, changes on a shown and a hidden page,
// and a successful Apply.
TEST_F(Sheet, AnInvalidPageCannotBeLeftAndApplyFollowsTheChanges) {
    app.GetWnd().SetInt("OptLastPage", 1);
    ProbeSheet sheet;
    ASSERT_TRUE(sheet.Open());
    HWND apply = ::GetDlgItem(sheet.GetSafeHwnd(), IDC_OPT_APPLY);
    // The page now answers FALSE to OnKillActive, so selecting page 2 changes nothing.
    sheet.Probe(1)->valid = FALSE;
    sheet.SelectTreePage(2);
    EXPECT_EQ(sheet.GetShownPage(), 1);
    EXPECT_FALSE(sheet.OnApply()) << "an invalid shown page stops Apply";
    // The shown page is checked before any page is stored, so no store call was made.
    EXPECT_EQ(sheet.Probe(1)->applies, 0);
    sheet.Probe(1)->valid = TRUE;
    sheet.SelectTreePage(2);
    EXPECT_EQ(sheet.GetShownPage(), 2);

    sheet.Probe(2)->modified = TRUE;
    // OnModified only tells the sheet that something may have changed; the sheet then asks
    // IsModified and sets the button. Taking the change back and reporting again therefore
    // disables it.
    sheet.Probe(2)->OnModified();
    EXPECT_TRUE(::IsWindowEnabled(apply));
    sheet.Probe(2)->modified = FALSE;
    sheet.Probe(2)->OnModified();
    EXPECT_FALSE(::IsWindowEnabled(apply));
    sheet.Probe(1)->modified = TRUE; // a page that is not shown still counts
    sheet.Probe(2)->OnModified();
    EXPECT_TRUE(::IsWindowEnabled(apply));

    // a successful Apply disables the button; pages never shown store nothing
    app.GetOptions().SetInt("AnswerRings", 5);
    // The value 5 was put in the application's memory by the test and by no page; Apply writes the
    // whole Options store, so it reaches the registry too.
    ASSERT_TRUE(sheet.OnApply());
    // Page 1 still answers that it is modified, so the button is switched off by the successful
    // Apply itself.
    EXPECT_FALSE(::IsWindowEnabled(apply));
    EXPECT_EQ(StoredInt("AnswerRings"), 5);
    for (int i = 0; i < COpt::kPageCount; ++i)
        EXPECT_EQ(sheet.Probe(i)->applies, i == 1 || i == 2 ? 1 : 0) << i;
    sheet.DestroyWindow();
}

// A later page fails: the earlier ones have applied, the store is not written, the failing page is
// shown with its message; the first page failing leaves the shown page alone.
TEST_F(Sheet, AFailingPageStopsApplyBeforeTheStoreIsWritten) {
    // The pages are stored in index order, so with pages 0, 2 and 5 live and 5 failing, 0 and 2
    // are stored first.
    app.GetWnd().SetInt("OptLastPage", 2);
    ProbeSheet sheet;
    ASSERT_TRUE(sheet.Open());
    sheet.ShowWindow(SW_SHOW);
    // Showing pages 5 and 0 once makes them live. Without it they would pass Apply unasked and
    // page 5 could not fail. Page 2 is then shown again, so the jump to page 5 can be seen.
    for (int i : {5, 0})
        sheet.SelectTreePage(i);
    sheet.SelectTreePage(2);
    sheet.Probe(5)->applyOk = FALSE;
    sheet.Probe(5)->error = "The page could not be stored.";
    app.GetOptions().SetInt("AnswerRings", 6);
    EXPECT_FALSE(sheet.OnApply());
    EXPECT_EQ(sheet.Probe(0)->applies, 1);
    EXPECT_EQ(sheet.Probe(2)->applies, 1);
    EXPECT_EQ(sheet.Probe(5)->applies, 1);
    // The write comes after the last page, so the failure on page 5 keeps the 6 out of the
    // registry while memory holds it.
    EXPECT_NE(StoredInt("AnswerRings"), 6) << "the Options store is not written";
    EXPECT_EQ(app.GetOptions().GetInt("AnswerRings"), 6) << "what is in memory stays";
    EXPECT_EQ(sheet.GetShownPage(), 5);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The page could not be stored.");
    // The message is used once: after showing it the sheet empties it, so a later Apply does not
    // repeat it.
    EXPECT_TRUE(sheet.Probe(5)->GetApplyError().IsEmpty());

    // OK stays open while a page fails
    sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // OK runs the same Apply and closes only when it succeeds; page 5 still refuses.
    EXPECT_TRUE(::IsWindowVisible(sheet.GetSafeHwnd()));

    sheet.Probe(5)->applyOk = TRUE;
    sheet.Probe(0)->applyOk = FALSE;
    sheet.SelectTreePage(2);
    // Earlier runs of Apply have already raised this count, so the check compares with the value
    // just before. Page 0 now fails first, and page 2 must stay at the same number.
    const int before = sheet.Probe(2)->applies;
    EXPECT_FALSE(sheet.OnApply());
    EXPECT_EQ(sheet.GetShownPage(), 2);
    EXPECT_EQ(sheet.Probe(2)->applies, before) << "the pages after a failing one are not asked";

    // OK with no change still writes the store and ends the dialog
    sheet.Probe(0)->applyOk = TRUE;
    sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(StoredInt("AnswerRings"), 6);
    // Ending a modeless dialog hides its window but does not destroy it, so the handle can still
    // be asked here and DestroyWindow still has to follow.
    EXPECT_FALSE(::IsWindowVisible(sheet.GetSafeHwnd()));
    sheet.DestroyWindow();
}

// Enter, Esc and the tab ring between the tree, the shown page and OK.
TEST_F(Sheet, KeysOfAPageActOnTheSheet) {
    using namespace dict::ui::test;
    // Page 1 is a probe page with three tab stops, between the tree before it and OK after it.
    app.GetWnd().SetInt("OptLastPage", 1);
    ProbeSheet sheet;
    ASSERT_TRUE(sheet.Open());
    sheet.ShowWindow(SW_SHOW);
    HWND h = sheet.GetSafeHwnd(), tree = ::GetDlgItem(h, IDC_OPT_TREE), ok = ::GetDlgItem(h, IDOK);
    ProbePage* page = sheet.Probe(1);
    Pump(50);

    ::SetFocus(tree);
    // A key press takes effect only once its messages have been handled, so each press is followed
    // by a wait for its result before the check.
    PressKey(tree, VK_TAB);
    dict::ui::test::WaitFor([&] { return Focus() == page->edit; });
    EXPECT_EQ(Focus(), page->edit) << "Tab on the tree: the page's first tab stop";
    // The last argument holds Shift down, which turns the direction round.
    PressKey(page->edit, VK_TAB, true);
    dict::ui::test::WaitFor([&] { return Focus() == tree; });
    EXPECT_EQ(Focus(), tree) << "Shift+Tab on the page's first: the tree";
    ::SetFocus(page->button);
    PressKey(page->button, VK_TAB);
    dict::ui::test::WaitFor([&] { return Focus() == ok; });
    EXPECT_EQ(Focus(), ok) << "Tab on the page's last: OK";
    PressKey(ok, VK_TAB, true);
    dict::ui::test::WaitFor([&] { return Focus() == page->button; });
    EXPECT_EQ(Focus(), page->button) << "Shift+Tab on OK: the page's last tab stop";

    // Enter on a plain push button does nothing, in a multi-line field it starts a new line, in a
    // single-line field it is the sheet's OK
    PressKey(page->button, VK_RETURN);
    // Nothing is expected to happen, so there is no condition to wait for; messages are handled
    // for a while and OK must still not have run.
    Pump(100);
    EXPECT_EQ(sheet.oks, 0);
    ::SetFocus(page->multi);
    TypeText(page->multi, "one");
    PressKey(page->multi, VK_RETURN);
    TypeText(page->multi, "two");
    Pump(100);
    EXPECT_EQ(sheet.oks, 0);
    EXPECT_NE(TextOf(page->multi).find("one"), std::string::npos);
    // Enter went into the text as a line break and not to the sheet.
    EXPECT_NE(TextOf(page->multi).find('\n'), std::string::npos) << TextOf(page->multi);
    ::SetFocus(page->edit);
    // The probe pages all accept, so this OK succeeds and hides the sheet. Its windows still
    // exist, and the edit field can take the Esc that follows.
    PressKey(page->edit, VK_RETURN);
    dict::ui::test::WaitFor([&] { return sheet.oks == 1; });
    EXPECT_EQ(sheet.oks, 1);
    PressKey(page->edit, VK_ESCAPE);
    dict::ui::test::WaitFor([&] { return sheet.cancels == 1; });
    EXPECT_EQ(sheet.cancels, 1);
    sheet.DestroyWindow();
}

// Ctrl+A (with or without Shift) selects the whole text of an edit field; a plain A types.
TEST(BaseDlg, CtrlASelectsTheWholeTextOfTheFocusedEditField) {
    using namespace dict::ui::test;
    // The dialog is tested without the sheet, so the test root and an application object are made
    // here, before the first window.
    dict::test::TestRoot root;
    CWinApp winApp("BaseDlgTest");
    CBaseDlg dlg(0);
    static const DLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, 200, 120};
    ASSERT_TRUE(dlg.CreateIndirect(&tmpl, nullptr));
    // Both kinds of field get the same text of 14 characters and differ only in style.
    auto make = [&](DWORD style, int y) {
        return ::CreateWindowEx(0, "EDIT", "some text here", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10,
                                y, 150, 40, dlg.GetSafeHwnd(), nullptr, nullptr, nullptr);
    };
    HWND edit = make(0, 10), multi = make(ES_MULTILINE, 60);
    // Runs all four combinations: without and with Shift, on the single-line and on the multi-line
    // field.
    for (bool shift : {false, true})
        for (HWND e : {edit, multi}) {
            ::SetFocus(e);
            ::SendMessage(e, EM_SETSEL, 2, 2);
            PressCtrlKey(e, 'A', shift);
            // The caret was put at 2 with nothing selected, and both variables start at 1. Only a
            // selection from 0 to 14, the length of "some text here", can end the wait.
            DWORD from = 1, to = 1;
            dict::ui::test::WaitFor([&] {
                ::SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
                return from == 0 && to == 14;
            });
            EXPECT_EQ(from, 0u) << shift;
            EXPECT_EQ(to, 14u) << shift;
            // The A must not arrive as a character as well: with everything selected it would have
            // replaced the text.
            EXPECT_EQ(TextOf(e), "some text here");
        }
    ::SetFocus(edit);
    ::SendMessage(edit, EM_SETSEL, 14, 14);
    // The caret was set behind the last character first, which also drops the selection. Typing
    // into a full selection would leave only "A".
    TypeText(edit, "A");
    dict::ui::test::WaitFor([&] { return TextOf(edit) == "some text hereA"; });
    EXPECT_EQ(TextOf(edit), "some text hereA");
    dlg.DestroyWindow();
}
} // namespace

namespace {
// A container with a list before its page and OK after it, the page a dialog of two edit fields.
struct ProbeContainer : CDlgContainer {
    // Names the controls on either side of the page in the tab order: the list before it and OK
    // after it.
    ProbeContainer() : CDlgContainer(0) {
        m_beforePageId = 6910;
        m_afterPageId = IDOK;
    }
    HWND list = nullptr, ok = nullptr, cancel = nullptr, first = nullptr, last = nullptr;
    // Builds the dialog in the order in which Tab should run: list, page, OK, Cancel. It returns
    // FALSE when the dialog itself cannot be made.
    BOOL Open() {
        static const DLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, 300, 200};
        if (!CreateIndirect(&tmpl, nullptr))
            return FALSE;
        auto make = [](HWND parent, const char* cls, int x, int y, int id) {
            return ::CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, x, y, 80, 20,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                    nullptr);
        };
        list = make(m_hWnd, "LISTBOX", 10, 10, 6910);
        auto* page = new CBaseDlg(0);
        // A child dialog with DS_CONTROL lets the parent's tab order run through its fields.
        static const DLGTEMPLATE child{WS_CHILD | DS_CONTROL, 0, 0, 0, 0, 150, 80};
        page->CreateIndirect(&child, this);
        first = make(page->GetSafeHwnd(), "EDIT", 5, 5, 6911);
        last = make(page->GetSafeHwnd(), "EDIT", 5, 40, 6912);
        ::CreateWindowEx(0, "STATIC", "", WS_CHILD, 100, 10, 150, 80, m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(6913)), nullptr, nullptr);
        // The placeholder must exist by now, since the page takes its position from it: left edge
        // 100 in the container.
        PlacePage(page, 6913);
        ok = make(m_hWnd, "BUTTON", 10, 150, IDOK);
        cancel = make(m_hWnd, "BUTTON", 100, 150, IDCANCEL);
        return TRUE;
    }
};

// Checks the two steps that enter the page: Tab from the list to the first field, and Shift+Tab
// from OK to the last one.
TEST(DlgContainer, TabRunsFromTheContainerThroughThePageAndBack) {
    using namespace dict::ui::test;
    dict::test::TestRoot root;
    CWinApp winApp("ContainerTest");
    ProbeContainer box;
    ASSERT_TRUE(box.Open());
    ASSERT_TRUE(box.GetPage());
    CRect r;
    ::GetWindowRect(box.GetPage()->GetSafeHwnd(), &r);
    // GetWindowRect gives screen coordinates; the placeholder was placed in those of the
    // container.
    box.ScreenToClient(&r);
    EXPECT_EQ(r.left, 100) << "the page sits on its placeholder";
    Pump(50);
    // Holds pointers to the handles in box, so each step reads them when it runs.
    struct Step {
        HWND* from;
        bool shift;
        HWND* to;
    } steps[] = {{&box.list, false, &box.first}, {&box.ok, true, &box.last}};
    for (const Step& s : steps) {
        ::SetFocus(*s.from);
        PressKey(*s.from, VK_TAB, s.shift);
        dict::ui::test::WaitFor([&] { return ::GetFocus() == *s.to; });
        EXPECT_EQ(::GetFocus(), *s.to) << s.shift;
    }
    box.DestroyWindow();
}
} // namespace

#include "AdwDlg.h"
#include "FNFrmtDlg.h"
#include "FNTemplDlg.h"
#include "FileHelpers.h"
#include "KeyMapDlg.h"
#include "OptDev.h"
#include "OptNaming.h"
#include "SSFileDlg.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace {
using namespace dict::ui::test;

// Takes a picture and runs the layout checks on one window. All of them are EXPECTs, so one
// failure does not hide the others. The messages, and with them problems.front(), are evaluated
// only when a check fails.
void ExpectLooksRight(HWND h, const std::string& name) {
    Pump(50);
    const std::string png = Screenshot(h, name);
    EXPECT_FALSE(IsBlankImage(png)) << name;
    const std::vector<std::string> problems = LayoutProblems(h);
    EXPECT_TRUE(problems.empty()) << name << ": " << problems.front();
    const std::vector<std::string> cut = CutTexts(h);
    EXPECT_TRUE(cut.empty()) << name << ": " << ::testing::PrintToString(cut);
    const std::vector<std::string> hidden = ColumnsOutOfView(h);
    EXPECT_TRUE(hidden.empty()) << name << ": " << ::testing::PrintToString(hidden);
    const std::vector<std::string> over = CutWrappedTexts(h);
    EXPECT_TRUE(over.empty()) << name << ": " << ::testing::PrintToString(over);
}

// Sends only the notification of a click, so the state of a check box or radio stays as it is. It
// also reaches a disabled control, which a real click would not.
void ClickItem(HWND dlg, int id) {
    ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
}
// Sets the check and then reports it. Other radios of the group are not cleared, so callers
// uncheck the previous choice themselves before calling this.
void CheckItem(HWND dlg, int id) {
    ::SendDlgItemMessage(dlg, id, BM_SETCHECK, BST_CHECKED, 0);
    ClickItem(dlg, id);
}
BOOL Checked(HWND dlg, int id) {
    return ::SendDlgItemMessage(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
BOOL Enabled(HWND dlg, int id) {
    return ::IsWindowEnabled(::GetDlgItem(dlg, id));
}
// Reads the control's own style bit, so the answer does not depend on whether the page or the
// sheet around it is visible.
BOOL Shown(HWND dlg, int id) {
    return (::GetWindowLong(::GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Runs a modal dialog; inside it, work gets the dialog's window, and the dialog ends with Cancel
// unless work ended it.
template <typename Dlg> INT_PTR RunModal(Dlg& dlg, const std::function<void(HWND)>& work) {
    // Registered first, because DoModal blocks until the dialog has ended. A failing ASSERT inside
    // work leaves only that lambda, and the lines below still close the dialog.
    WhenModal([&] {
        work(dlg.GetSafeHwnd());
        // When work has pressed OK successfully the window is hidden or gone, and its result
        // stands. Otherwise the dialog is ended with Cancel, so the return value tells whether OK
        // was accepted.
        if (::IsWindow(dlg.GetSafeHwnd()) && ::IsWindowVisible(dlg.GetSafeHwnd()))
            dlg.EndDialog(IDCANCEL);
    });
    return dlg.DoModal();
}

// Takes each real page and then each dialog reached from the pages, checks its title and looks
// over its layout.
TEST_F(Sheet, EveryPageAndDialogLooksRight) {
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.ShowWindow(SW_SHOW);
    const char* names[] = {
        "modem_devices",      "sound", "folders", "file_name_rules", nullptr, "password_setting", "save_mode",
        "access_authorities", nullptr, nullptr,   "logging"};
    const char* titles[] = {
        "Modem devices",      "Sound", "Folders", "File name rules", nullptr, "Password setting", "Save mode",
        "Access authorities", nullptr, nullptr,   "Logging"};
    // The two arrays run parallel to the page numbers. Entries 4, 8 and 9 are null, and these
    // pages are skipped.
    for (int i = 0; i < COpt::kPageCount; ++i) {
        if (!names[i])
            continue; // pages of the accounts' side have screenshots of their own
        sheet.SelectTreePage(i);
        ASSERT_EQ(sheet.GetShownPage(), i);
        HWND page = sheet.GetPage(i)->GetSafeHwnd();
        // the banner carries the page's title
        std::pair<const char*, bool> banner{titles[i], false};
        ::EnumChildWindows(
            page,
            [](HWND c, LPARAM p) -> BOOL {
                // The callback captures nothing, as a C callback requires, so the wanted title and
                // the result travel together through the LPARAM. Returning TRUE goes on to the
                // next child.
                auto* want = reinterpret_cast<std::pair<const char*, bool>*>(p);
                if (::IsWindowVisible(c) && TextOf(c) == want->first)
                    want->second = true;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&banner));
        EXPECT_TRUE(banner.second) << titles[i];
        ExpectLooksRight(sheet.GetSafeHwnd(), std::string("ringmoor_config_") + names[i]);
    }
    sheet.DestroyWindow();

    CKeyTable keys;
    // Gives each function a key of its own: function 0 gets '1', function 6 gets '8' and function
    // 9 gets '9'. The '7' is left out.
    for (int k = 0; k < kKeyFuncCount; ++k)
        keys[static_cast<size_t>(k)] = {FormatStr("Function %d", k), "1234568*#9"[k]};
    CKeyMapDlg keyMap(&keys);
    RunModal(keyMap, [](HWND h) {
        EXPECT_EQ(TextOf(h), "Key function mapping");
        ExpectLooksRight(h, "ringmoor_config_key_mapping");
    });
    CSysFileTable files;
    for (int p = 0; p < kPromptCount; ++p)
        files[static_cast<size_t>(p)].Name = GetPromptName(p);
    CSSFileDlg ssf(&files);
    RunModal(ssf, [](HWND h) {
        EXPECT_EQ(TextOf(h), "System sound files");
        // the dialog says when the chosen row's prompt is played
        WaitFor([h] { return !TextOf(::GetDlgItem(h, IDC_SSF_WHEN)).empty(); });
        EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_SSF_WHEN)), "Plays after the caller discards a recording.");
        ExpectLooksRight(h, "ringmoor_config_system_sound_files");
    });
    CAdwPrm adw;
    CAdwDlg adwDlg(&adw);
    RunModal(adwDlg, [](HWND h) {
        EXPECT_EQ(TextOf(h), "Associated wave devices");
        ExpectLooksRight(h, "ringmoor_config_wave_devices");
    });
    CFNFrmt frmt;
    frmt.ReadOpt(app.GetOptions());
    CFNFrmtDlg fnf(&frmt, FALSE);
    RunModal(fnf, [](HWND h) {
        EXPECT_EQ(TextOf(h), "Specify file name format");
        ExpectLooksRight(h, "ringmoor_config_file_name_format");
    });
    TemplPrompts prompts{};
    // Value-initialised, so every prompt starts without a file.
    CFNTemplDlg fnt(kDefaultTempl, root.Path().c_str(), &prompts);
    RunModal(fnt, [](HWND h) {
        EXPECT_EQ(TextOf(h), "Specify file name template");
        ExpectLooksRight(h, "ringmoor_config_file_name_template");
    });
}
} // namespace

namespace {
// "Save calls as one file" excludes the file name template and access to every file of the user's
// folder: each page keeps them apart when it is shown, from its siblings' live values.
TEST_F(Sheet, ThePageBannerIsABoldGradientFromTheButtonShadowToTheButtonFace) {
    // Compares the banner at the top of the Folders page with the label it stands for, then
    // examines the picture of it pixel by pixel.
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.ShowWindow(SW_SHOW);
    sheet.SelectTreePage(2);
    HWND page = sheet.GetPage(2)->GetSafeHwnd();
    HWND label = ::GetDlgItem(page, IDC_PAGE_TITLE);
    // The banner is a window of its own, found by its id; the label stays on the page, hidden, and
    // supplies the place and the title.
    HWND banner = ::GetDlgItem(page, 0xFFFF);
    ASSERT_TRUE(banner);
    EXPECT_FALSE(::IsWindowVisible(label));
    EXPECT_EQ(TextOf(banner), "Folders");
    CRect labelRect, bannerRect;
    ::GetWindowRect(label, &labelRect);
    ::GetWindowRect(banner, &bannerRect);
    EXPECT_EQ(bannerRect, labelRect) << "in the label's place";
    ExpectLooksRight(sheet.GetSafeHwnd(), "ringmoor_config_banner_page");

    const auto band = dict::ui::test::PixelsOf(dict::ui::test::Screenshot(banner, "ringmoor_config_banner"));
    // The picture has to be exactly as wide as the banner, or the x positions below would not be
    // its edges.
    ASSERT_EQ(band.width, bannerRect.Width());
    // the top row is clear of the text: it runs from the buttons' shadow to their face
    const COLORREF from = ::GetSysColor(COLOR_BTNSHADOW), to = ::GetSysColor(COLOR_BTNFACE);
    // With equal system colours there would be no gradient to find, and the checks below would say
    // nothing.
    ASSERT_NE(from, to);
    // Compares red, green and blue one by one and allows a difference of 3 in each for rounding:
    // 0x80 against 0x83 passes, 0x84 does not.
    auto near = [](DWORD got, COLORREF want) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
            if (d > 3 || d < -3)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(near(band.At(0, 0), from)) << std::hex << band.At(0, 0);
    EXPECT_TRUE(near(band.At(band.width - 1, 0), to)) << std::hex << band.At(band.width - 1, 0);
    // Counts the colour steps along the top row. A flat band has none; the red part may only stay
    // or rise from left to right, so the gradient never turns back.
    int changes = 0;
    for (int x = 1; x < band.width; ++x) {
        const DWORD a = band.At(x - 1, 0), b = band.At(x, 0);
        changes += a != b;
        EXPECT_LE(GetRValue(a), GetRValue(b)) << "one way from shadow to face, at " << x;
    }
    EXPECT_GT(changes, 10) << "a gradient, not a plain band";
    // the bold title in white over its black shadow
    EXPECT_NE(std::find(band.colours.begin(), band.colours.end(), RGB(255, 255, 255)), band.colours.end());
    EXPECT_NE(std::find(band.colours.begin(), band.colours.end(), RGB(0, 0, 0)), band.colours.end());
    sheet.DestroyWindow();
}

// Sets a stored template, then goes to and fro between three pages. Each page has to follow what
// its siblings show at that moment, before anything has been applied.
TEST_F(Sheet, TheExclusiveSettingsAreKeptApartByThePagesShown) {
    app.GetOptions().SetInt("FnRuleType", 2);
    app.GetOptions().SetInt("SaveModeType", 1);
    app.GetOptions().SetInt("AccessType", 2);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_SAVEMODE);
    HWND save = sheet.GetPage(COpt::PAGE_SAVEMODE)->GetSafeHwnd();
    EXPECT_FALSE(Enabled(save, IDC_SAVE_ONEFILE)) << "the stored template excludes one file";
    EXPECT_TRUE(Shown(save, IDC_SAVE_TEMPL_INFO));
    EXPECT_FALSE(Shown(save, IDC_SAVE_ACCESS_INFO));

    // the File name rules page back to the format: one file is possible again
    sheet.SelectTreePage(COpt::PAGE_FNRULE);
    HWND rules = sheet.GetPage(COpt::PAGE_FNRULE)->GetSafeHwnd();
    EXPECT_TRUE(Checked(rules, IDC_FNR_TEMPL));
    // A real click on the radio, which also unchecks its neighbour, unlike CheckItem further down.
    Click(::GetDlgItem(rules, IDC_FNR_FORMAT));
    EXPECT_FALSE(Checked(rules, IDC_FNR_TEMPL));
    sheet.SelectTreePage(COpt::PAGE_SAVEMODE);
    // The File name rules page has not been applied; the Save mode page takes the new rule from
    // that page's controls when it is shown again.
    EXPECT_TRUE(Enabled(save, IDC_SAVE_ONEFILE));
    EXPECT_FALSE(Shown(save, IDC_SAVE_TEMPL_INFO));
    ::SendDlgItemMessage(save, IDC_SAVE_INDIVIDUAL, BM_SETCHECK, BST_UNCHECKED, 0);
    CheckItem(save, IDC_SAVE_ONEFILE);
    // One file brings in its own choices, such as a new file by number of calls, and shuts out the
    // setting for priority recordings.
    EXPECT_TRUE(Enabled(save, IDC_SAVE_BYCALLS));
    EXPECT_FALSE(Enabled(save, IDC_SAVE_PRIORITY));

    // one file now: the template cannot be chosen, nor access to every file of the folder
    sheet.SelectTreePage(COpt::PAGE_FNRULE);
    EXPECT_FALSE(Enabled(rules, IDC_FNR_TEMPL));
    EXPECT_TRUE(Shown(rules, IDC_FNR_ONEFILE_INFO));
    // Works because the access page has not been shown yet: it reads this value on the next line.
    // 1 is access to all files, 2 to the current one.
    app.GetOptions().SetInt("AccessType", 1);
    sheet.SelectTreePage(COpt::PAGE_ACCESS);
    HWND access = sheet.GetPage(COpt::PAGE_ACCESS)->GetSafeHwnd();
    EXPECT_TRUE(Checked(access, IDC_ACC_CURRENT)) << "the stored 'all files' gives way";
    EXPECT_FALSE(Enabled(access, IDC_ACC_ALL));
    EXPECT_TRUE(Shown(access, IDC_ACC_ONEFILE_INFO));
    ASSERT_TRUE(sheet.OnApply());
    // The three stored values fit together: one file (2), the format rule (1) and access to the
    // current file (2), although the test put 1 in memory for access.
    EXPECT_EQ(StoredInt("SaveModeType"), 2);
    EXPECT_EQ(StoredInt("FnRuleType"), 1);
    EXPECT_EQ(StoredInt("AccessType"), 2);
    sheet.DestroyWindow();
}

// The administrator clicks the rule radios: one of them is checked at a time, Apply follows, and
// the chosen rule's "Specify..." is the one that can be pressed, so the template dialog opens.
TEST_F(Sheet, TheTemplateRuleIsChosenByClickingItsRadio) {
    // Starts from the format rule, with a save mode that permits the template, so that the
    // template's radio can be clicked.
    app.GetOptions().SetInt("FnRuleType", 1);
    app.GetOptions().SetInt("SaveModeType", 1);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.ShowWindow(SW_SHOW);
    sheet.SelectTreePage(COpt::PAGE_FNRULE);
    HWND rules = sheet.GetPage(COpt::PAGE_FNRULE)->GetSafeHwnd();
    HWND apply = ::GetDlgItem(sheet.GetSafeHwnd(), IDC_OPT_APPLY);
    EXPECT_TRUE(Checked(rules, IDC_FNR_FORMAT));
    EXPECT_FALSE(::IsWindowEnabled(apply));
    // Only the one radio is clicked; that the other one loses its check and the two "Specify..."
    // buttons change over is the work of the group and the page.
    Click(::GetDlgItem(rules, IDC_FNR_TEMPL));
    EXPECT_TRUE(Checked(rules, IDC_FNR_TEMPL));
    EXPECT_FALSE(Checked(rules, IDC_FNR_FORMAT)) << "the two rules are one group of radios";
    EXPECT_TRUE(Enabled(rules, IDC_FNR_TEMPL_SPEC));
    EXPECT_FALSE(Enabled(rules, IDC_FNR_FORMAT_SPEC));
    EXPECT_TRUE(::IsWindowEnabled(apply));
    bool opened = false;
    // The click on "Specify..." does not return until the dialog it opens has ended, so what
    // happens inside must be arranged beforehand.
    WhenModal([&] {
        HWND dlg = ::GetActiveWindow();
        // The active window must be another one than the sheet and must have the template field; a
        // message box or the format dialog would not pass.
        opened = dlg && dlg != sheet.GetSafeHwnd() && ::GetDlgItem(dlg, IDC_FNT_TEMPL) != nullptr;
        ::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Click(::GetDlgItem(rules, IDC_FNR_TEMPL_SPEC));
    EXPECT_TRUE(opened) << "the template dialog opens from the template's Specify...";
    // Stores 2 for the template; the way back to the format below has to store 1 again.
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_EQ(StoredInt("FnRuleType"), 2);
    Click(::GetDlgItem(rules, IDC_FNR_FORMAT));
    EXPECT_TRUE(Checked(rules, IDC_FNR_FORMAT));
    EXPECT_FALSE(Checked(rules, IDC_FNR_TEMPL));
    EXPECT_TRUE(Enabled(rules, IDC_FNR_FORMAT_SPEC));
    EXPECT_FALSE(Enabled(rules, IDC_FNR_TEMPL_SPEC));
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_EQ(StoredInt("FnRuleType"), 1);
    sheet.DestroyWindow();
}

// Every choice of the pages is one group of radios: a click on one radio unchecks the others of
// its choice, whatever controls lie between them on the page.
TEST_F(Sheet, EveryRadioClickedLeavesItAloneCheckedInItsChoice) {
    // These values leave the radios usable: a template would exclude one file, and the log must be
    // in use for its choices to be enabled.
    app.GetOptions().SetInt("FnRuleType", 1);
    app.GetOptions().SetInt("SaveModeType", 1);
    app.GetOptions().SetInt("LogEventUse", 1);
    // The two weaker password settings ask a question; Yes lets the clicked radio stay checked.
    answer = IDYES;
    // Each entry names a page and the radios that belong to one choice there. A page with several
    // choices has several entries, so each group is checked by itself.
    const struct {
        int page;
        std::vector<int> radios;
    } choices[] = {
        {COpt::PAGE_FNRULE, {IDC_FNR_TEMPL, IDC_FNR_FORMAT}},
        {COpt::PAGE_PASSWORD, {IDC_PASW_NONE, IDC_PASW_GLOBAL, IDC_PASW_USER}},
        {COpt::PAGE_SAVEMODE, {IDC_SAVE_ONEFILE, IDC_SAVE_INDIVIDUAL}},
        {COpt::PAGE_SAVEMODE, {IDC_SAVE_ONEFILE, IDC_SAVE_BYSIZE, IDC_SAVE_BYTIME, IDC_SAVE_BYCALLS}},
        {COpt::PAGE_ACCESS, {IDC_ACC_ALL, IDC_ACC_CURRENT}},
        {COpt::PAGE_ACCESS, {IDC_ACC_UPD_RERECORD, IDC_ACC_UPD_LISTEN, IDC_ACC_UPD_RECORD, IDC_ACC_UPD_ALL}},
        {COpt::PAGE_LOG, {IDC_LOG_AUDIT, IDC_LOG_DEBUGGING, IDC_LOG_REPORT}},
        {COpt::PAGE_LOG, {IDC_LOG_BYSIZE, IDC_LOG_DAILY}},
    };
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.ShowWindow(SW_SHOW);
    for (const auto& c : choices) {
        sheet.SelectTreePage(c.page);
        HWND page = sheet.GetPage(c.page)->GetSafeHwnd();
        for (int clicked : c.radios) {
            if (!Enabled(page, clicked))
                continue; // the first radio of a choice may enable the others
            // A real click and not CheckItem, which would set the check itself and so could not
            // show whether the others are cleared by the group.
            Click(::GetDlgItem(page, clicked));
            for (int other : c.radios)
                EXPECT_EQ(Checked(page, other), other == clicked)
                    << "page " << c.page << ": clicked " << clicked << ", radio " << other;
        }
    }
    sheet.DestroyWindow();
}

// A stored template that does not parse stops every Apply while it is in use, also with its page
// never shown. The pages before it have applied in memory; the Options store is not written.
TEST_F(Sheet, AStoredBadTemplateStopsApplyAfterTheEarlierPagesApplied) {
    // Rule 2 puts the template in use; with the format rule the stored text would not be looked
    // at. Writing the store first gives the registry a known state to compare with later.
    app.GetOptions().SetInt("FnRuleType", 2);
    app.GetOptions().SetStr("FnRuleTempl", "<UserID>_<Date>");
    app.GetOptions().SetStr("FoldRoot", root.Path().c_str());
    ErrorSlot slot;
    ASSERT_TRUE(app.GetOptions().WriteRegOpt(slot));
    // The folder is made beforehand, so the Folders page has no reason to ask about it and the
    // only box is the template's.
    const std::string temp = root.File("other-temp");
    std::filesystem::create_directories(temp);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_FOLD);
    HWND fold = sheet.GetPage(COpt::PAGE_FOLD)->GetSafeHwnd();
    ::SetWindowText(::GetDlgItem(fold, IDC_FOLD_TEMP), temp.c_str());
    boxes.clear();
    EXPECT_FALSE(sheet.OnApply());
    ASSERT_EQ(boxes.size(), 1u) << boxes[0];
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the message; what follows it is left open.
    EXPECT_EQ(boxes[0].rfind("Template error: <Syntax error> ", 0), 0u) << boxes[0];
    EXPECT_EQ(sheet.GetShownPage(), COpt::PAGE_FNRULE) << "the failing page is shown";
    // Folders comes before File name rules in the page order, so its new value is already in the
    // application's memory when the rules page fails.
    EXPECT_EQ(app.GetOptions().GetStr("FoldTemp"), temp.c_str()) << "the Folders page applied in memory";
    CRegOpt stored;
    ASSERT_TRUE(stored.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
    EXPECT_NE(stored.GetStr("FoldTemp"), temp.c_str()) << "the store is not written";
    // the example shows the fault too
    HWND rules = sheet.GetPage(COpt::PAGE_FNRULE)->GetSafeHwnd();
    EXPECT_EQ(TextOf(::GetDlgItem(rules, IDC_FNR_EXAMPLE)).rfind("<Syntax error>", 0), 0u);
    sheet.DestroyWindow();
}

// Logging in without a password, or with one for all users, is taken only on the warning's Yes;
// the global password cannot stay empty and is stored protected.
TEST_F(Sheet, WeakerPasswordSettingsNeedTheirWarningAndTheGlobalOneItsText) {
    // Goes through the warnings first, then the empty password and at last what is stored.
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_PASSWORD);
    HWND p = sheet.GetPage(COpt::PAGE_PASSWORD)->GetSafeHwnd();
    EXPECT_TRUE(Checked(p, IDC_PASW_USER));
    // The field hides what is typed into it; ES_PASSWORD is a style bit of the edit control.
    EXPECT_NE(::GetWindowLong(::GetDlgItem(p, IDC_PASW_GLOBAL_EDIT), GWL_STYLE) & ES_PASSWORD, 0);
    // Each case starts from what the previous one kept. No after "none" returns to the user's own
    // password and Yes keeps "none"; then No after "one for all" returns to "none", and Yes keeps
    // it.
    struct Case {
        int radio, reply, kept;
        const char* warning;
    } cases[] = {
        {IDC_PASW_NONE, IDNO, IDC_PASW_USER, "Without passwords a caller reaches every user's recordings"},
        {IDC_PASW_NONE, IDYES, IDC_PASW_NONE, "Without passwords"},
        {IDC_PASW_GLOBAL, IDNO, IDC_PASW_NONE, "With one password for all users"},
        {IDC_PASW_GLOBAL, IDYES, IDC_PASW_GLOBAL, "With one password for all users"}};
    for (const Case& c : cases) {
        answer = c.reply;
        boxes.clear();
        for (int id : {IDC_PASW_USER, IDC_PASW_NONE, IDC_PASW_GLOBAL})
            ::SendDlgItemMessage(p, id, BM_SETCHECK, id == c.radio ? BST_CHECKED : BST_UNCHECKED, 0);
        // The radios were set by hand before, as a real click would leave them. The page asks its
        // question now and on No has to restore the earlier choice itself.
        ClickItem(p, c.radio);
        ASSERT_EQ(boxes.size(), 1u) << c.radio;
        EXPECT_EQ(boxes[0].rfind(c.warning, 0), 0u) << boxes[0];
        for (int id : {IDC_PASW_USER, IDC_PASW_NONE, IDC_PASW_GLOBAL})
            EXPECT_EQ(Checked(p, id), id == c.kept) << c.radio << " " << c.reply;
    }
    EXPECT_TRUE(Enabled(p, IDC_PASW_GLOBAL_EDIT));
    boxes.clear();
    sheet.SelectTreePage(COpt::PAGE_SOUND);
    // The refused page change is the proof that leaving the page checks it, not only Apply.
    EXPECT_EQ(sheet.GetShownPage(), COpt::PAGE_PASSWORD) << "an empty global password keeps the page";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Field 'One password for all users' cannot be empty.");
    ::SetWindowText(::GetDlgItem(p, IDC_PASW_GLOBAL_EDIT), "4711");
    ::SetWindowText(::GetDlgItem(p, IDC_PASW_INVID), "4");
    ASSERT_TRUE(sheet.OnApply());
    CRegOpt stored;
    ErrorSlot slot;
    ASSERT_TRUE(stored.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
    EXPECT_EQ(stored.GetInt("PasswordType"), 3);
    EXPECT_EQ(stored.GetInt("InvID"), 4) << "the lockout after failed tries stays";
    CString pasw;
    // The password comes back through ReadPasw only. The store's own text listing is then searched
    // for it and must not contain it.
    EXPECT_EQ(stored.ReadPasw("PasswordGlobal", pasw), PASW_OK);
    EXPECT_EQ(pasw, "4711");
    EXPECT_EQ(stored.GetText().Find("4711"), -1) << "no dump shows it";
    sheet.DestroyWindow();
}

// Folders: a missing folder is created on Yes and refused on No (the page stays); an emptied field
// takes its default.
TEST_F(Sheet, FoldersAreCheckedBeforeThePageIsLeft) {
    // Tries to leave the page twice with a folder that does not exist, first with No and then with
    // Yes.
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_FOLD);
    HWND p = sheet.GetPage(COpt::PAGE_FOLD)->GetSafeHwnd();
    // Two levels are missing, "new" and "temp" below it. The text is entered with blanks around
    // it; the question and the stored value show it without them.
    const std::string fresh = root.File("new/temp");
    ::SetWindowText(::GetDlgItem(p, IDC_FOLD_TEMP), ("  " + fresh + " ").c_str());
    answer = IDNO;
    boxes.clear();
    sheet.SelectTreePage(COpt::PAGE_SOUND);
    EXPECT_EQ(sheet.GetShownPage(), COpt::PAGE_FOLD);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The folder '" + fresh + "' does not exist.\r\nDo you want to create this folder?");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // Now the folder is made on the way out, and the emptied root field is filled with the default
    // of FoldRoot.
    answer = IDYES;
    ::SetWindowText(::GetDlgItem(p, IDC_FOLD_ROOT), "");
    sheet.SelectTreePage(COpt::PAGE_SOUND);
    EXPECT_EQ(sheet.GetShownPage(), COpt::PAGE_SOUND);
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_EQ(TextOf(::GetDlgItem(p, IDC_FOLD_ROOT)), app.GetOptions().GetDefStr("FoldRoot").GetString());
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_EQ(app.GetOptions().GetStr("FoldTemp"), fresh.c_str());
    sheet.DestroyWindow();
}

// Save mode: a stored size of 10.5 MB is shown as 10 and stored back whole; an out-of-range number
// is refused with its range.
TEST_F(Sheet, SaveModeNumbersAreWholeAndInRange) {
    // The fraction is what this test is about. The other three settings put the page in one-file
    // mode with a rule and an access type that go with it.
    app.GetOptions().SetDouble("SaveFileSize", 10.5);
    app.GetOptions().SetInt("SaveModeType", 2);
    app.GetOptions().SetInt("FnRuleType", 1);
    app.GetOptions().SetInt("AccessType", 2);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_SAVEMODE);
    HWND p = sheet.GetPage(COpt::PAGE_SAVEMODE)->GetSafeHwnd();
    EXPECT_EQ(TextOf(::GetDlgItem(p, IDC_SAVE_SIZE)), "10");
    // No field was edited, yet the value in memory goes from 10.5 to 10.0, because a page that has
    // been shown stores what its fields say.
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_EQ(app.GetOptions().GetDouble("SaveFileSize"), 10.0);
    ::SetWindowText(::GetDlgItem(p, IDC_SAVE_LEVEL), "7");
    boxes.clear();
    EXPECT_FALSE(sheet.OnApply());
    ASSERT_FALSE(boxes.empty());
    // The level 7 is outside 1 to 4. Only the last box is compared, so other messages before it
    // would not matter.
    EXPECT_EQ(boxes.back(), "Please enter an integer between 1 and 4.");
    sheet.DestroyWindow();
}

// Logging: switching the event log on with a new file writes the header, a separator and the run
// line; Report to Audit writes the column line between separators; switching off closes the log.
TEST_F(Sheet, TheLoggingPageSwitchesAndAnnotatesTheRunningLog) {
    // The folder exists but the file does not, so switching the log on starts a new file and
    // writes its header.
    const std::string log = root.File("logs/event.log");
    std::filesystem::create_directories(root.File("logs"));
    // Starts with the log off and of type 1, so that both the switch and the change to Audit, type
    // 2, are real changes for Apply.
    app.SetLogEventUse(FALSE);
    app.SetLogEventType(1);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_LOG);
    HWND p = sheet.GetPage(COpt::PAGE_LOG)->GetSafeHwnd();
    EXPECT_FALSE(Enabled(p, IDC_LOG_EVENT_FILE));
    CheckItem(p, IDC_LOG_EVENT_USE);
    // The file field follows the check box at once, before any Apply.
    EXPECT_TRUE(Enabled(p, IDC_LOG_EVENT_FILE));
    ::SetWindowText(::GetDlgItem(p, IDC_LOG_EVENT_FILE), log.c_str());
    ::SendDlgItemMessage(p, IDC_LOG_REPORT, BM_SETCHECK, BST_UNCHECKED, 0);
    CheckItem(p, IDC_LOG_AUDIT);
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_TRUE(app.GetLogEventUse());
    EXPECT_EQ(app.GetLogEventType(), 2);
    ::SendDlgItemMessage(p, IDC_LOG_EVENT_USE, BM_SETCHECK, BST_UNCHECKED, 0);
    ClickItem(p, IDC_LOG_EVENT_USE);
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_FALSE(app.GetLogEventUse());
    // The log has been switched off by the second Apply, so its closing line is already in the
    // file when it is read.
    std::ifstream f(log);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A text that is not found gives npos, the largest value. The chain of comparisons then fails
    // for a missing run line or column line, but not for a missing closing line; that one needs
    // the separate check against npos.
    const size_t header = text.find("Product: Ringmoor"), run = text.find(";;;;Run log event\r\n"),
                 columns =
                     text.find("- - - - -\r\nDate\\Time;DevName;DevID;UserName;UserSysID;Activity;FileName;"
                               "Note\r\n- - - - -\r\n"),
                 close = text.find(";;;;Close log event\r\n- - - - -\r\n");
    EXPECT_EQ(header, 0u) << text;
    EXPECT_LT(header, run);
    EXPECT_NE(text.substr(0, run).find("- - - - -\r\n"), std::string::npos)
        << "a separator before the run line";
    EXPECT_LT(run, columns);
    EXPECT_LT(columns, close);
    EXPECT_NE(close, std::string::npos) << text;
    // a size of 0 is refused with its range
    CheckItem(p, IDC_LOG_EVENT_USE);
    ::SendDlgItemMessage(p, IDC_LOG_DAILY, BM_SETCHECK, BST_UNCHECKED, 0);
    // The size is checked only when it is in use, so the log is switched on again and set to start
    // a new file by size.
    CheckItem(p, IDC_LOG_BYSIZE);
    ::SetWindowText(::GetDlgItem(p, IDC_LOG_SIZE), "0");
    boxes.clear();
    EXPECT_FALSE(sheet.OnApply());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("0.1"), std::string::npos) << boxes.back();
    sheet.DestroyWindow();
}
} // namespace

namespace {
void SetItemText(HWND dlg, int id, const char* text) {
    ::SetWindowText(::GetDlgItem(dlg, id), text);
}

// Builds tokens from the field list, then tries a template that does not parse and one whose
// prompt has no sound file yet.
TEST_F(Sheet, TheTemplateDialogInsertsTokensAndRefusesWhatCannotWork) {
    TemplPrompts prompts{};
    CFNTemplDlg dlg(kDefaultTempl, root.Path().c_str(), &prompts);
    RunModal(dlg, [&](HWND h) {
        // Each case picks a field by its place in the list. One number of digits fills both ends,
        // so 3 gives "-3-3"; a minimum and maximum give "-2-7"; the date takes no numbers.
        struct Case {
            int field;
            const char *digits, *lo, *hi, *token;
        } cases[] = {{4, "3", nullptr, nullptr, "<SystemNumber-3-3>"},
                     {5, nullptr, "2", "7", "<UserNumber-2-7>"},
                     {0, nullptr, nullptr, nullptr, "<Date>"}};
        for (const Case& c : cases) {
            // Emptied before each insertion, so that the token is the whole text and can be
            // compared as it is.
            SetItemText(h, IDC_FNT_TEMPL, "");
            ::SendDlgItemMessage(h, IDC_FNT_FIELD, CB_SETCURSEL, static_cast<WPARAM>(c.field), 0);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_FNT_FIELD, CBN_SELCHANGE), 0);
            // Only the inputs the chosen field uses are filled; the null entries skip the rest.
            if (c.digits)
                SetItemText(h, IDC_FNT_DIGITS, c.digits);
            if (c.lo) {
                SetItemText(h, IDC_FNT_MIN, c.lo);
                SetItemText(h, IDC_FNT_MAX, c.hi);
            }
            ASSERT_TRUE(Enabled(h, IDC_FNT_INSERT)) << c.token;
            ClickItem(h, IDC_FNT_INSERT);
            EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_FNT_TEMPL)), c.token);
        }
        SetItemText(h, IDC_FNT_MIN, "8");
        SetItemText(h, IDC_FNT_MAX, "5");
        EXPECT_FALSE(Enabled(h, IDC_FNT_INSERT)) << "a minimum above the maximum";

        SetItemText(h, IDC_FNT_TEMPL, "<UserID>_<Date>");
        // The example line doubles as the error line, and OK is off as long as the template does
        // not parse.
        EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_FNT_EXAMPLE)).rfind("<Syntax error> ", 0), 0u);
        EXPECT_FALSE(Enabled(h, IDOK));
        // a prompt the template uses needs its sound file
        SetItemText(h, IDC_FNT_TEMPL, "<UserID>_<SystemNumber-4-4>_<Prompt2-1-4>");
        EXPECT_TRUE(Enabled(h, IDOK)) << TextOf(::GetDlgItem(h, IDC_FNT_EXAMPLE));
        boxes.clear();
        ClickItem(h, IDOK);
        ASSERT_EQ(boxes.size(), 1u);
        // The prompts start without files, so the name in the message is empty. The dialog stays
        // open and selects row 2, the row of Prompt2, and the file entered next goes to that row.
        EXPECT_EQ(boxes[0].rfind("File '' not found.", 0), 0u) << boxes[0];
        EXPECT_EQ(
            ::SendDlgItemMessage(h, IDC_FNT_PROMPTS, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
            2);
        const std::string sound = root.File("prompt2.wav");
        // The stream is a temporary, so it is closed at the end of the statement and the file
        // exists when OK looks for it.
        std::ofstream(sound) << "RIFF";
        SetItemText(h, IDC_FNT_FILE, sound.c_str());
        ClickItem(h, IDOK);
    });
    // Read after the dialog has ended: the template and the prompt's file are available from the
    // dialog object, not only from its window.
    EXPECT_EQ(dlg.GetTempl(), "<UserID>_<SystemNumber-4-4>_<Prompt2-1-4>");
    EXPECT_EQ(dlg.GetPrompt(2).File, root.File("prompt2.wav").c_str());
}

// Sends a wrong number and then an empty prefix before the correct values, and watches the
// caller's record in between.
TEST_F(Sheet, TheFormatDialogChecksItsFieldsAndChangesTheRecordOnlyOnOk) {
    CFNFrmt frmt;
    frmt.ReadOpt(app.GetOptions());
    // Both levels start at 0, so the 1 found at the end can only come from the dialog's OK.
    frmt.LastLevel = 0;
    frmt.FirstLevel = 0;
    CFNFrmtDlg dlg(&frmt, FALSE);
    EXPECT_EQ(
        RunModal(dlg,
                 [&](HWND h) {
                     // five digits for the system's number: the number kind stays
                     SetItemText(h, IDC_FNF_SYSNAME, "5");
                     boxes.clear();
                     ::SendDlgItemMessage(h, IDC_FNF_SYSNUM, BM_SETCHECK, BST_UNCHECKED, 0);
                     // Changing the kind of number checks the old kind's digits first. 5 is above
                     // the limit of 4, so the page of choices goes back to the system's number.
                     CheckItem(h, IDC_FNF_USERNUM);
                     ASSERT_EQ(boxes.size(), 1u);
                     EXPECT_EQ(boxes[0], "Please enter an integer between 1 and 4.");
                     EXPECT_TRUE(Checked(h, IDC_FNF_SYSNUM));
                     EXPECT_FALSE(Checked(h, IDC_FNF_USERNUM));
                     SetItemText(h, IDC_FNF_SYSNAME, "3");
                     // a prefix chosen but empty
                     ::SendDlgItemMessage(h, IDC_FNF_FIRST_USER, BM_SETCHECK, BST_UNCHECKED, 0);
                     CheckItem(h, IDC_FNF_FIRST_PREFIX);
                     // Blanks alone count as empty.
                     SetItemText(h, IDC_FNF_PREFIX, "  ");
                     boxes.clear();
                     ClickItem(h, IDOK);
                     ASSERT_EQ(boxes.size(), 1u);
                     EXPECT_EQ(boxes[0], "Field 'Specify prefix' cannot be empty.");
                     // The dialog works on values of its own; the caller's record is written only
                     // by an accepted OK.
                     EXPECT_EQ(frmt.FirstLevel, 0) << "nothing is taken before OK is accepted";
                     SetItemText(h, IDC_FNF_PREFIX, "Office");
                     // The example follows each change at once, without waiting for OK.
                     EXPECT_NE(TextOf(::GetDlgItem(h, IDC_FNF_EXAMPLE)).find("Office_"), std::string::npos)
                         << TextOf(::GetDlgItem(h, IDC_FNF_EXAMPLE));
                     ClickItem(h, IDOK);
                 }),
        IDOK);
    EXPECT_EQ(frmt.FirstLevel, 1);
    EXPECT_EQ(frmt.Prefix, "Office");
    EXPECT_EQ(frmt.SysName, 3);

    // read-only: every field disabled, the example shown, OK without checks
    CFNFrmtDlg view(&frmt, TRUE);
    // The same record is opened for viewing only: the fields are off, but OK still has to end the
    // dialog.
    EXPECT_EQ(RunModal(view,
                       [&](HWND h) {
                           for (int id : {IDC_FNF_ROOT, IDC_FNF_PREFIX, IDC_FNF_SYSNAME, IDC_FNF_USERNUM})
                               EXPECT_FALSE(Enabled(h, id)) << id;
                           EXPECT_FALSE(TextOf(::GetDlgItem(h, IDC_FNF_EXAMPLE)).empty());
                           ClickItem(h, IDOK);
                       }),
              IDOK);
}

// Covers the two dialogs of a line: the key mapping and the system sound files. Each has to refuse
// OK once and accept it after the correction.
TEST_F(Sheet, TheLineDialogsRefuseATwiceUsedKeyAndMissingSoundFiles) {
    CKeyTable keys;
    const char* chars = "1234568*#9";
    for (int k = 0; k < kKeyFuncCount; ++k)
        keys[static_cast<size_t>(k)] = {FormatStr("Function %d", k), chars[k] == '9' ? '9' : chars[k]};
    // After these three lines the functions hold 1, 2, 3, 4, 5, 6, 8, 9, * and # in that order. No
    // key is used twice and '7' is free.
    keys[8].Key = '*';
    keys[9].Key = '#';
    keys[7].Key = '9';
    CKeyMapDlg keyMap(&keys);
    RunModal(keyMap, [&](HWND h) {
        HWND list = ::GetDlgItem(h, IDC_KEY_LIST);
        EXPECT_FALSE(::IsWindowEnabled(list)) << "protected at first";
        ::SendDlgItemMessage(h, IDC_KEY_PROTECT, BM_SETCHECK, BST_UNCHECKED, 0);
        ClickItem(h, IDC_KEY_PROTECT);
        EXPECT_TRUE(::IsWindowEnabled(list));
        // '*' and '#' stay where they are
        LVITEM sel{};
        // The mask names the bits to change and the state gives their new values; here both are
        // the same, so the row becomes selected and focused.
        sel.stateMask = sel.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessage(list, LVM_SETITEMSTATE, 9, reinterpret_cast<LPARAM>(&sel));
        // Row 9 holds '#', so no other key can be chosen for it; row 0 holds '1' and can be
        // changed.
        EXPECT_FALSE(Enabled(h, IDC_KEY_SET));
        ::SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
        EXPECT_TRUE(Enabled(h, IDC_KEY_SET));
        ::SendDlgItemMessage(h, IDC_KEY_SET, CB_SETCURSEL, 2, 0); // row 0 gets '2', as row 1 has
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_KEY_SET, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_KEY_SET)));
        boxes.clear();
        ClickItem(h, IDOK);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Key '2' can be used for only one function.");
        // A refused OK leaves the dialog open. The next choice, entry 7, is the free key, and OK
        // then goes through.
        EXPECT_TRUE(::IsWindowVisible(h));
        ::SendDlgItemMessage(h, IDC_KEY_SET, CB_SETCURSEL, 7, 0);
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_KEY_SET, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_KEY_SET)));
        ClickItem(h, IDOK);
    });
    // The caller's table is changed, which the dialog does only on its accepted OK.
    EXPECT_EQ(keys[0].Key, '7');

    CSysFileTable files;
    const std::string there = root.File("there.wav");
    std::ofstream(there) << "RIFF";
    // Every prompt gets a file that exists; only number 5 is then pointed to one that does not.
    for (int p = 0; p < kPromptCount; ++p)
        files[static_cast<size_t>(p)] = {FormatStr("Prompt%d", p), there.c_str()};
    files[5].File = root.File("gone.wav").c_str();
    CSSFileDlg ssf(&files);
    EXPECT_EQ(
        RunModal(ssf,
                 [&](HWND h) {
                     boxes.clear();
                     ClickItem(h, IDOK);
                     // One box for the one missing file; OK stops there and keeps the dialog open.
                     ASSERT_EQ(boxes.size(), 1u);
                     EXPECT_EQ(boxes[0], "File '' not found.\nPlease verify the correct file name was given.")
                         << "a file that is gone shows empty";
                     EXPECT_TRUE(::IsWindowVisible(h));
                     // No row is selected by the test. The refused OK has brought up the row with
                     // the missing file, so this text lands on prompt 5, as the check after the
                     // dialog shows.
                     SetItemText(h, IDC_SSF_FILE, there.c_str());
                     ClickItem(h, IDOK);
                 }),
        IDOK);
    EXPECT_EQ(files[5].File, there.c_str());
}
} // namespace

// The administrator clicks rows of the prompt list: each click selects its row and the dialog
// says when that prompt plays; a click away from a row whose file is gone keeps the row.
TEST_F(Sheet, AClickedPromptRowSaysWhenItPlays) {
    // Uses real clicks at screen positions in the list, so scrolling and selection work as they do
    // for a person.
    CSysFileTable files;
    const std::string there = root.File("there.wav");
    std::ofstream(there) << "RIFF";
    for (int p = 0; p < kPromptCount; ++p)
        files[static_cast<size_t>(p)] = {GetPromptName(p), there.c_str()};
    // Only row 20 lacks its file. It can be clicked like the others, but the dialog does not let
    // the selection leave it.
    files[20].File = root.File("gone.wav").c_str();
    CSSFileDlg ssf(&files);
    RunModal(ssf, [&](HWND h) {
        HWND list = ::GetDlgItem(h, IDC_SSF_LIST);
        // Searching from -1 starts at the first row; the result is -1 when no row is selected.
        const auto selected = [list] {
            return static_cast<int>(
                ::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        };
        // Scrolls the row into view before asking for its rectangle, because the rectangle changes
        // with scrolling. The click goes to its middle.
        const auto clickRow = [&](int row) {
            ::SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
            // LVM_GETITEMRECT reads the wanted part from the left member and then overwrites the
            // whole rectangle.
            RECT r{LVIR_BOUNDS, 0, 0, 0};
            ASSERT_TRUE(
                ::SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
            ASSERT_TRUE(ClickItemsAt(list, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
        };
        // The order matters: row 20 stands last because the selection cannot leave it, and going
        // from 6 to 35 and back to 0 makes the list scroll both ways.
        const struct {
            int row;
            const char* when;
        } rows[] = {{6, "Plays to callers of a closed line."},
                    {1, "Plays when the caller may not open the recording asked for."},
                    {35, "Plays when the line answers a call."},
                    {0, "Plays after the caller discards a recording."},
                    {20, "Plays after too many wrong user numbers or passwords."}};
        for (const auto& c : rows) {
            clickRow(c.row);
            EXPECT_TRUE(WaitFor([&] { return selected() == c.row; }, 5000))
                << c.row << ", selected " << selected();
            EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_SSF_WHEN)), c.when) << c.row;
        }
        // the last row's file is gone: a click on another row is refused with the reason
        boxes.clear();
        clickRow(3);
        ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }, 5000));
        EXPECT_EQ(boxes[0], "File '' not found.\nPlease verify the correct file name was given.");
        // The selection and the description both stay with row 20, so the refusal undid the click
        // completely.
        EXPECT_EQ(selected(), 20);
        EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_SSF_WHEN)), rows[4].when);
    });
}

namespace {
// Without lines the page shows "No devices" and nothing to edit; the clean interval's spin steps
// by a tenth within 0..2, from what was typed (with a point, whatever the user's locale).
TEST_F(Sheet, TheModemPageWithoutLinesAndItsCleanIntervalSteps) {
    // No lines are set up in this test, so the page has to work without a single one.
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_DEV);
    // The cast gives access to StepCleanRec, which the test calls directly instead of clicking the
    // small arrows.
    auto* page = static_cast<COptDev*>(sheet.GetPage(COpt::PAGE_DEV));
    HWND p = page->GetSafeHwnd();
    EXPECT_EQ(TextOf(::GetDlgItem(p, IDC_DEV_LINE)), "No devices");
    for (int id : {IDC_DEV_CLOSE, IDC_DEV_JUMP, IDC_DEV_RINGS, IDC_DEV_KEYMAP, IDC_DEV_SSFILES})
        EXPECT_FALSE(Enabled(p, id)) << id;
    EXPECT_TRUE(Enabled(p, IDC_DEV_LINE));
    // 1.95 plus 0.1 would be 2.05 and is held at 2; 0 does not go below 0. 1.23 less 0.1 is 1.13
    // and shows as 1.1, since one decimal is kept.
    struct Case {
        const char* typed;
        int direction;
        const char* shown;
    } cases[] = {{"1.95", 1, "2"}, {"2", 1, "2"}, {"0", -1, "0"}, {"0.5", 1, "0.6"}, {"1.23", -1, "1.1"}};
    for (const Case& c : cases) {
        ::SetWindowText(::GetDlgItem(p, IDC_DEV_CLEAN), c.typed);
        page->StepCleanRec(c.direction);
        EXPECT_EQ(TextOf(::GetDlgItem(p, IDC_DEV_CLEAN)), c.shown) << c.typed << " " << c.direction;
    }
    ASSERT_TRUE(sheet.OnApply()) << "no line, nothing to store for lines";
    sheet.DestroyWindow();
}
} // namespace

#include "FormatChooser.h"

namespace {
// The Sound page: a cancelled chooser changes nothing; a chosen format is shown, enables Apply and
// is stored by it.
TEST_F(Sheet, TheSoundPageTakesTheChosenFormatAndKeepsItOnCancel) {
    // The chooser is installed first; the hook below then answers for it, so no window opens.
    dict::acmui::InstallFormatChooser();
    // -1 stands for a cancelled chooser, which is what the first click is to meet.
    int pick = -1;
    std::vector<std::string> offered;
    dict::acmui::SetChooserHook([&](const std::vector<dict::acmui::FormatChoice>& offers, int) {
        for (const auto& o : offers)
            offered.push_back(o.tagName);
        return pick < 0 ? -1 : pick;
    });
    // Takes the hook away on every way out, also when an ASSERT returns early. It is declared
    // after the variables the hook refers to, so it runs before they are destroyed.
    struct HookGone {
        ~HookGone() { dict::acmui::SetChooserHook(nullptr); }
    } hookGone;
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    sheet.SelectTreePage(COpt::PAGE_SOUND);
    HWND p = sheet.GetPage(COpt::PAGE_SOUND)->GetSafeHwnd();
    const std::string before = TextOf(::GetDlgItem(p, IDC_SOUND_FORMAT));
    ClickItem(p, IDC_SOUND_CHANGE);
    // Filled by the first click, so the list of formats is known although that choice was
    // cancelled.
    ASSERT_FALSE(offered.empty()) << "the chooser was asked";
    EXPECT_EQ(TextOf(::GetDlgItem(p, IDC_SOUND_FORMAT)), before);
    EXPECT_FALSE(Enabled(sheet.GetSafeHwnd(), IDC_OPT_APPLY));
    // Looks for PCM among the formats offered and stops at the end of the list if it is not there,
    // which the ASSERT then reports. The index fits the next offer too, because the first one
    // started at 0.
    size_t pcm = 0;
    while (pcm < offered.size() && offered[pcm] != "PCM")
        ++pcm;
    ASSERT_LT(pcm, offered.size());
    pick = static_cast<int>(pcm);
    ClickItem(p, IDC_SOUND_CHANGE);
    // The second click takes the same way, but now with a choice: the page shows it, and it
    // differs from the default, so it can be restored.
    EXPECT_EQ(TextOf(::GetDlgItem(p, IDC_SOUND_FORMAT)), "PCM");
    EXPECT_TRUE(Enabled(sheet.GetSafeHwnd(), IDC_OPT_APPLY));
    EXPECT_TRUE(Enabled(p, IDC_PAGE_RESTORE)) << "not the default format";
    ASSERT_TRUE(sheet.OnApply());
    BYTE stored[64] = {};
    // The format is stored as a binary block. For PCM it is the bare WAVEFORMATEX of 18 bytes with
    // nothing after it; the buffer of 64 leaves room for more.
    EXPECT_EQ(app.GetOptions().GetBin("TapiRecWFmt", stored, sizeof stored), 18) << "a PCM block is 18 bytes";
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(stored)->wFormatTag, WAVE_FORMAT_PCM);
    sheet.DestroyWindow();
}
} // namespace
