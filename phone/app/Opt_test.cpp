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

#include <string>
#include <vector>

namespace {
const char kKey[] = "Software\\Quorvan\\Ringmoor";

std::string TextOf(HWND h) {
    char buf[1024] = {};
    ::GetWindowText(h, buf, sizeof buf);
    return buf;
}

// A page that counts what the sheet asks of it and answers as the test sets it. Its controls: a
// single-line edit, a multi-line edit and a plain push button.
struct ProbePage : OptionPage {
    ProbePage(UINT id, COpt* sheet) : OptionPage(id, sheet) {}
    int reads = 0, fills = 0, applies = 0, kills = 0;
    BOOL valid = TRUE, applyOk = TRUE, modified = FALSE;
    CString error;
    HWND edit = nullptr, multi = nullptr, button = nullptr;

    BOOL OnInitDialog() override {
        OptionPage::OnInitDialog();
        auto make = [this](const char* cls, DWORD style, int y, int id) {
            return ::CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 150, 20,
                                    m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                    nullptr);
        };
        edit = make("EDIT", WS_BORDER, 40, 6900);
        multi = make("EDIT", WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 70, 6901);
        button = make("BUTTON", BS_PUSHBUTTON, 100, 6902);
        return TRUE;
    }
    void ReadParam() override { ++reads; }
    void FillControls() override { ++fills; }
    BOOL IsModified() override { return IsLive() && modified; }
    BOOL OnKillActive() override {
        ++kills;
        return valid;
    }
    BOOL OnOKExt() override {
        if (!IsLive())
            return TRUE; // never shown: nothing to store
        ++applies;
        if (!applyOk)
            m_applyError = error;
        return applyOk;
    }
};

struct ProbeSheet : COpt {
    using COpt::COpt;
    int oks = 0, cancels = 0;
    std::unique_ptr<OptionPage> MakePage(int index) override {
        // pages of no template of the program: only the probe's own controls
        return std::make_unique<ProbePage>(6950 + static_cast<UINT>(index), this);
    }
    ProbePage* Probe(int i) { return static_cast<ProbePage*>(GetPage(i)); }
    void OnOK() override {
        ++oks;
        COpt::OnOK();
    }
    void OnCancel() override { ++cancels; }
    BOOL Open() { return Create(IDD_OPT, nullptr); }
};

class Sheet : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorSlot slot;
        ASSERT_TRUE(app.GetOptions().ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        ASSERT_TRUE(app.GetWnd().ReadRegOpt(slot, CString(kKey) + "\\Wnd", HKEY_CURRENT_USER));
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT) {
            boxes.push_back(text ? text : "");
            return IDOK;
        });
    }
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    // The Options store as it is in the registry.
    int StoredInt(const char* name) {
        CRegOpt stored;
        ErrorSlot slot;
        EXPECT_TRUE(stored.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        return stored.GetInt(name);
    }
    HWND Focus() { return ::GetFocus(); }

    dict::test::TestRoot root;
    App app;
    std::vector<std::string> boxes;
};

TEST_F(Sheet, OpensOnTheLastPageOrTheLinesPageAndKeepsTheShownPage) {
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
            EXPECT_EQ(sheet.Probe(i)->reads, i == c.shown ? 1 : 0) << i;
            EXPECT_EQ((::GetWindowLong(sheet.Probe(i)->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0,
                      i == c.shown)
                << i;
        }
        sheet.SelectTreePage(7);
        sheet.DestroyWindow();
        EXPECT_EQ(app.GetWnd().GetInt("OptLastPage"), 7);
    }
}

TEST_F(Sheet, TreeListsTheElevenPagesAndTheSheetLooksRight) {
    app.GetWnd().SetInt("OptLastPage", 0);
    COpt sheet(-1);
    ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
    HWND h = sheet.GetSafeHwnd();
    HWND tree = ::GetDlgItem(h, IDC_OPT_TREE);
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
        ASSERT_LT(i, 11);
        char text[64] = {};
        TVITEM item{};
        item.mask = TVIF_TEXT | TVIF_PARAM;
        item.hItem = it;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ASSERT_TRUE(::SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_STREQ(text, titles[i]);
        EXPECT_EQ(item.lParam, i);
    }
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

TEST_F(Sheet, AnInvalidPageCannotBeLeftAndApplyFollowsTheChanges) {
    app.GetWnd().SetInt("OptLastPage", 1);
    ProbeSheet sheet;
    ASSERT_TRUE(sheet.Open());
    HWND apply = ::GetDlgItem(sheet.GetSafeHwnd(), IDC_OPT_APPLY);
    sheet.Probe(1)->valid = FALSE;
    sheet.SelectTreePage(2);
    EXPECT_EQ(sheet.GetShownPage(), 1);
    EXPECT_FALSE(sheet.OnApply()) << "an invalid shown page stops Apply";
    EXPECT_EQ(sheet.Probe(1)->applies, 0);
    sheet.Probe(1)->valid = TRUE;
    sheet.SelectTreePage(2);
    EXPECT_EQ(sheet.GetShownPage(), 2);

    sheet.Probe(2)->modified = TRUE;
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
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_FALSE(::IsWindowEnabled(apply));
    EXPECT_EQ(StoredInt("AnswerRings"), 5);
    for (int i = 0; i < COpt::kPageCount; ++i)
        EXPECT_EQ(sheet.Probe(i)->applies, i == 1 || i == 2 ? 1 : 0) << i;
    sheet.DestroyWindow();
}

// A later page fails: the earlier ones have applied, the store is not written, the failing page is
// shown with its message; the first page failing leaves the shown page alone.
TEST_F(Sheet, AFailingPageStopsApplyBeforeTheStoreIsWritten) {
    app.GetWnd().SetInt("OptLastPage", 2);
    ProbeSheet sheet;
    ASSERT_TRUE(sheet.Open());
    sheet.ShowWindow(SW_SHOW);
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
    EXPECT_NE(StoredInt("AnswerRings"), 6) << "the Options store is not written";
    EXPECT_EQ(app.GetOptions().GetInt("AnswerRings"), 6) << "what is in memory stays";
    EXPECT_EQ(sheet.GetShownPage(), 5);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The page could not be stored.");
    EXPECT_TRUE(sheet.Probe(5)->GetApplyError().IsEmpty());

    // OK stays open while a page fails
    sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(::IsWindowVisible(sheet.GetSafeHwnd()));

    sheet.Probe(5)->applyOk = TRUE;
    sheet.Probe(0)->applyOk = FALSE;
    sheet.SelectTreePage(2);
    const int before = sheet.Probe(2)->applies;
    EXPECT_FALSE(sheet.OnApply());
    EXPECT_EQ(sheet.GetShownPage(), 2);
    EXPECT_EQ(sheet.Probe(2)->applies, before) << "the pages after a failing one are not asked";

    // OK with no change still writes the store and ends the dialog
    sheet.Probe(0)->applyOk = TRUE;
    sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(StoredInt("AnswerRings"), 6);
    EXPECT_FALSE(::IsWindowVisible(sheet.GetSafeHwnd()));
    sheet.DestroyWindow();
}

// Enter, Esc and the tab ring between the tree, the shown page and OK.
TEST_F(Sheet, KeysOfAPageActOnTheSheet) {
    using namespace dict::ui::test;
    app.GetWnd().SetInt("OptLastPage", 1);
    ProbeSheet sheet;
    ASSERT_TRUE(sheet.Open());
    sheet.ShowWindow(SW_SHOW);
    HWND h = sheet.GetSafeHwnd(), tree = ::GetDlgItem(h, IDC_OPT_TREE), ok = ::GetDlgItem(h, IDOK);
    ProbePage* page = sheet.Probe(1);
    Pump(50);

    ::SetFocus(tree);
    PressKey(tree, VK_TAB);
    Pump(100, [&] { return Focus() == page->edit; });
    EXPECT_EQ(Focus(), page->edit) << "Tab on the tree: the page's first tab stop";
    PressKey(page->edit, VK_TAB, true);
    Pump(100, [&] { return Focus() == tree; });
    EXPECT_EQ(Focus(), tree) << "Shift+Tab on the page's first: the tree";
    ::SetFocus(page->button);
    PressKey(page->button, VK_TAB);
    Pump(100, [&] { return Focus() == ok; });
    EXPECT_EQ(Focus(), ok) << "Tab on the page's last: OK";
    PressKey(ok, VK_TAB, true);
    Pump(100, [&] { return Focus() == page->button; });
    EXPECT_EQ(Focus(), page->button) << "Shift+Tab on OK: the page's last tab stop";

    // Enter on a plain push button does nothing, in a multi-line field it starts a new line, in a
    // single-line field it is the sheet's OK
    PressKey(page->button, VK_RETURN);
    Pump(100);
    EXPECT_EQ(sheet.oks, 0);
    ::SetFocus(page->multi);
    TypeText(page->multi, "one");
    PressKey(page->multi, VK_RETURN);
    TypeText(page->multi, "two");
    Pump(100);
    EXPECT_EQ(sheet.oks, 0);
    EXPECT_NE(TextOf(page->multi).find("one"), std::string::npos);
    EXPECT_NE(TextOf(page->multi).find('\n'), std::string::npos) << TextOf(page->multi);
    ::SetFocus(page->edit);
    PressKey(page->edit, VK_RETURN);
    Pump(100, [&] { return sheet.oks == 1; });
    EXPECT_EQ(sheet.oks, 1);
    PressKey(page->edit, VK_ESCAPE);
    Pump(100, [&] { return sheet.cancels == 1; });
    EXPECT_EQ(sheet.cancels, 1);
    sheet.DestroyWindow();
}

// Ctrl+A (with or without Shift) selects the whole text of an edit field; a plain A types.
TEST(BaseDlg, CtrlASelectsTheWholeTextOfTheFocusedEditField) {
    using namespace dict::ui::test;
    dict::test::TestRoot root;
    CWinApp winApp("BaseDlgTest");
    CBaseDlg dlg(0);
    static const DLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, 200, 120};
    ASSERT_TRUE(dlg.CreateIndirect(&tmpl, nullptr));
    auto make = [&](DWORD style, int y) {
        return ::CreateWindowEx(0, "EDIT", "some text here", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10,
                                y, 150, 40, dlg.GetSafeHwnd(), nullptr, nullptr, nullptr);
    };
    HWND edit = make(0, 10), multi = make(ES_MULTILINE, 60);
    for (bool shift : {false, true})
        for (HWND e : {edit, multi}) {
            ::SetFocus(e);
            ::SendMessage(e, EM_SETSEL, 2, 2);
            PressCtrlKey(e, 'A', shift);
            DWORD from = 1, to = 1;
            Pump(200, [&] {
                ::SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
                return from == 0 && to == 14;
            });
            EXPECT_EQ(from, 0u) << shift;
            EXPECT_EQ(to, 14u) << shift;
            EXPECT_EQ(TextOf(e), "some text here");
        }
    ::SetFocus(edit);
    ::SendMessage(edit, EM_SETSEL, 14, 14);
    TypeText(edit, "A");
    Pump(200, [&] { return TextOf(edit) == "some text hereA"; });
    EXPECT_EQ(TextOf(edit), "some text hereA");
    dlg.DestroyWindow();
}
} // namespace

namespace {
// A container with a list before its page and OK after it, the page a dialog of two edit fields.
struct ProbeContainer : CDlgContainer {
    ProbeContainer() : CDlgContainer(0) {
        m_beforePageId = 6910;
        m_afterPageId = IDOK;
    }
    HWND list = nullptr, ok = nullptr, cancel = nullptr, first = nullptr, last = nullptr;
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
        static const DLGTEMPLATE child{WS_CHILD | DS_CONTROL, 0, 0, 0, 0, 150, 80};
        page->CreateIndirect(&child, this);
        first = make(page->GetSafeHwnd(), "EDIT", 5, 5, 6911);
        last = make(page->GetSafeHwnd(), "EDIT", 5, 40, 6912);
        ::CreateWindowEx(0, "STATIC", "", WS_CHILD, 100, 10, 150, 80, m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(6913)), nullptr, nullptr);
        PlacePage(page, 6913);
        ok = make(m_hWnd, "BUTTON", 10, 150, IDOK);
        cancel = make(m_hWnd, "BUTTON", 100, 150, IDCANCEL);
        return TRUE;
    }
};

TEST(DlgContainer, TabRunsFromTheContainerThroughThePageAndBack) {
    using namespace dict::ui::test;
    dict::test::TestRoot root;
    CWinApp winApp("ContainerTest");
    ProbeContainer box;
    ASSERT_TRUE(box.Open());
    ASSERT_TRUE(box.GetPage());
    CRect r;
    ::GetWindowRect(box.GetPage()->GetSafeHwnd(), &r);
    box.ScreenToClient(&r);
    EXPECT_EQ(r.left, 100) << "the page sits on its placeholder";
    Pump(50);
    struct Step {
        HWND* from;
        bool shift;
        HWND* to;
    } steps[] = {{&box.list, false, &box.first}, {&box.ok, true, &box.last}};
    for (const Step& s : steps) {
        ::SetFocus(*s.from);
        PressKey(*s.from, VK_TAB, s.shift);
        Pump(200, [&] { return ::GetFocus() == *s.to; });
        EXPECT_EQ(::GetFocus(), *s.to) << s.shift;
    }
    box.DestroyWindow();
}
} // namespace
