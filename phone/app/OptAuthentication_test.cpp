/*
 * Drives the page inside a real configuration sheet by window messages, with options read from a
 * registry key and message boxes caught by a hook. The fixture opens the sheet on this page; the
 * tests then click and type, and check the control states, the page's values and the stored user.
 * They cover validation on leaving, apply followed by restore, and a choice taken over from the
 * Save mode page.
 */
#include "OptAuthentication.h"

#include "App.h"
#include "Opt.h"
#include "RegOpt.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "User.h"
#include "Users.h"
#include "WindowHooks.h"
#include "accountsres.h"
#include "configres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const char kKey[] = "Software\\Quorvan\\Ringmoor";

class AuthenticationPage : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorSlot slot;
        // Comes before the sheet is created, because the page takes its values from these options.
        ASSERT_TRUE(app.GetOptions().ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        // Records each message and answers OK, so no box blocks the run and a test can compare the
        // exact text.
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT) {
            boxes.push_back(text ? text : "");
            return IDOK;
        });
        ASSERT_TRUE(sheet.Create(IDD_OPT, nullptr));
        sheet.SelectTreePage(COpt::PAGE_AUTH);
        page = static_cast<COptAuthentication*>(sheet.GetPage(COpt::PAGE_AUTH));
        h = page->GetSafeHwnd();
    }
    void TearDown() override {
        sheet.DestroyWindow();
        // The hook captures this fixture and must not outlive it. It stays on while the sheet
        // closes, in case that brings up a box.
        dict::ui::SetMessageBoxHook(nullptr);
    }
    // CheckDlgButton changes the state but sends no notification, so the BN_CLICKED of a real
    // click is sent by hand.
    void Click(int id, bool on = true) {
        ::CheckDlgButton(h, id, on ? BST_CHECKED : BST_UNCHECKED);
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(h, id)));
    }
    // CheckDlgButton does not clear the other button of the pair, so that is done first; with both
    // checked the page would still read login mode.
    void ChooseAnonymous() {
        Click(IDC_AU_USER, false);
        Click(IDC_AU_ANONYM);
    }
    bool Enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(h, id)) != 0; }
    // shown on the page (the sheet itself is not on the screen in these tests)
    bool Shown(int id) const { return (::GetWindowLong(::GetDlgItem(h, id), GWL_STYLE) & WS_VISIBLE) != 0; }

    // Members are destroyed in reverse order, so the sheet goes before the app, and root outlives
    // both.
    dict::test::TestRoot root;
    App app;
    std::vector<std::string> boxes;
    COpt sheet{-1};
    COptAuthentication* page = nullptr;
    HWND h = nullptr;
};

// With user authentication nothing of the anonymous user is checked; with the anonymous user the
// limits and the name are.
TEST_F(AuthenticationPage, LeavingThePageChecksTheAnonymousUserOnlyWhenItIsUsed) {
    ASSERT_TRUE(page->HasAnonym()) << "the page makes the anonymous user when there is none";
    EXPECT_FALSE(Enabled(IDC_AU_NAME));
    ::SetDlgItemText(h, IDC_AU_NAME, "");
    ::SetDlgItemText(h, IDC_AU_TIME, "0");
    // Login mode is on, so neither the empty name nor the 0 minutes keeps the page from being
    // left.
    EXPECT_TRUE(page->OnKillActive());
    EXPECT_TRUE(boxes.empty());

    ChooseAnonymous();
    EXPECT_TRUE(Enabled(IDC_AU_NAME));
    EXPECT_TRUE(Enabled(IDC_AU_TIME)) << "the session limit is on by default";
    EXPECT_FALSE(Enabled(IDC_AU_SIZE));
    EXPECT_FALSE(Enabled(IDC_AU_AL_CUSTOM)) << "alerts follow the defaults";
    // Each bad case breaks one rule; a null message means the page may be left. The last case
    // holds both upper bounds. The size is checked although its switch is off.
    struct Case {
        const char *name, *minutes, *mb, *message;
    } cases[] = {
        {"Guest", "0", "10", "Please enter an integer between 1 and 999."},
        {"Guest", "30", "0", "Please enter an integer between 1 and 99999999."},
        {"Guest", "", "10", "Please enter an integer."},
        {"", "30", "10", "Field 'User name' cannot be empty."},
        {"Guest", "999", "99999999", nullptr},
    };
    for (const Case& c : cases) {
        ::SetDlgItemText(h, IDC_AU_NAME, c.name);
        ::SetDlgItemText(h, IDC_AU_TIME, c.minutes);
        ::SetDlgItemText(h, IDC_AU_SIZE, c.mb);
        // Cleared for each case, so boxes[0] is the first message of this case alone.
        boxes.clear();
        EXPECT_EQ(page->OnKillActive() != 0, c.message == nullptr) << c.minutes << " " << c.mb;
        EXPECT_EQ(boxes.empty() ? std::string() : boxes[0], c.message ? c.message : "");
    }
    EXPECT_EQ(page->GetAnonym().Size, 99999999);
}

// Apply stores the type and the anonymous user's store; Restore default brings back every default.
TEST_F(AuthenticationPage, ApplyStoresTheAnonymousUserAndRestoreDefaultResetsIt) {
    ChooseAnonymous();
    ::SetDlgItemText(h, IDC_AU_NAME, "Guest");
    Click(IDC_AU_IS_SIZE);
    Click(IDC_AU_COPY_DEF, false);
    EXPECT_TRUE(Enabled(IDC_AU_COPY_CUSTOM));
    // Cleared by hand because RadioPriority returns the first checked button; otherwise the
    // priority would stay 1 instead of becoming 3.
    Click(IDC_AU_PRIOR_DEF, false);
    Click(IDC_AU_PRIOR_DENY);
    EXPECT_TRUE(page->IsModified());
    EXPECT_TRUE(Enabled(IDC_PAGE_RESTORE));
    const std::string png = dict::ui::test::Screenshot(sheet.GetSafeHwnd(), "ringmoor_opt_authentication");
    const std::vector<std::string> problems = dict::ui::test::LayoutProblems(sheet.GetSafeHwnd());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    ASSERT_TRUE(sheet.OnApply());
    EXPECT_EQ(app.GetOptions().GetInt("AuthenticType"), 2);
    // A second CUser object, so the checks do not merely look at the page's own copy.
    CUser stored;
    ASSERT_TRUE(stored.InitUser(-1));
    EXPECT_EQ(stored.GetName(), "Guest");
    EXPECT_TRUE(stored.GetIsSize());
    EXPECT_FALSE(stored.GetIsCopyDef());
    EXPECT_EQ(stored.GetPriorityType(), 3);
    EXPECT_FALSE(page->IsModified());

    ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_PAGE_RESTORE, BN_CLICKED), 0);
    // Restore changes the page's values only; the user keeps the name Guest until the next Apply.
    const CUserPrm& anon = page->GetAnonym();
    EXPECT_EQ(page->GetAuthType(), 1);
    EXPECT_EQ(anon.Name, "Anonymous");
    EXPECT_TRUE(anon.IsTime);
    EXPECT_EQ(anon.Time, 30);
    EXPECT_FALSE(anon.IsSize);
    EXPECT_EQ(anon.Size, 10);
    EXPECT_TRUE(anon.IsAlDef && anon.IsCopyDef && anon.IsFfnDef);
    EXPECT_EQ(anon.PriorityType, 1);
    EXPECT_EQ(::IsDlgButtonChecked(h, IDC_AU_USER), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(Enabled(IDC_PAGE_RESTORE));
}

} // namespace

namespace {
// The Save mode page switched (not applied) to calls as one file: shown again, this page takes
// that choice at once; the file-name rule, left alone, keeps the format switch usable.
TEST_F(AuthenticationPage, TakesTheSaveModeOfTheSavePageAsItIsShown) {
    // In login mode the priority buttons would be disabled whatever the save mode is, and the test
    // would prove nothing.
    ChooseAnonymous();
    EXPECT_TRUE(Enabled(IDC_AU_PRIOR_DEF));
    EXPECT_FALSE(Shown(IDC_AU_PRIOR_NOTE));
    sheet.SelectTreePage(COpt::PAGE_SAVEMODE);
    HWND save = sheet.GetPage(COpt::PAGE_SAVEMODE)->GetSafeHwnd();
    ::CheckDlgButton(save, IDC_SAVE_INDIVIDUAL, BST_UNCHECKED);
    ::CheckDlgButton(save, IDC_SAVE_ONEFILE, BST_CHECKED);
    ::SendMessage(save, WM_COMMAND, MAKEWPARAM(IDC_SAVE_ONEFILE, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(save, IDC_SAVE_ONEFILE)));
    boxes.clear();
    // Showing the page again runs ShowPage, which prefers the live Save mode page over the stored
    // option.
    sheet.SelectTreePage(COpt::PAGE_AUTH);
    EXPECT_FALSE(Enabled(IDC_AU_PRIOR_DEF) || Enabled(IDC_AU_PRIOR_ALLOW) || Enabled(IDC_AU_PRIOR_DENY));
    EXPECT_TRUE(Shown(IDC_AU_PRIOR_NOTE));
    EXPECT_TRUE(Enabled(IDC_AU_FFN_DEF));
    EXPECT_FALSE(Shown(IDC_AU_FFN_NOTE));
}
} // namespace
