/*
 * Drives the users window through window messages and checks what it shows, what it keeps in
 * memory and what reaches the registry. The fixture reads the application's stores, names a root
 * folder and takes over the message boxes: their texts are collected and a Yes/No question gets
 * the reply the test has set. A test first stores its users, since the window takes them up as it
 * opens, then edits through the page's and the dialog's controls and applies or destroys the
 * window. Results are read from the list rows, the page, the application's users and a store read
 * afresh.
 */
#include "OptUserDlg.h"

#include "App.h"
#include "PropUserDlg.h"
#include "RegOpt.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "User.h"
#include "Users.h"
#include "UserPropDlg.h"
#include "WindowHooks.h"
#include "accountsres.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// The three stores of the application are subkeys of this key: Options, Set and Wnd are appended
// where it is used.
const char kKey[] = "Software\\Quorvan\\Ringmoor";

// The users window on the application's stores and users, opened modeless so that the test can
// act on it between messages.
class UserAccounts : public ::testing::Test {
protected:
    // Each store is read from its own subkey, chosen by comparing addresses: the pointer to
    // GetSet() gives the key with "\\Set" appended. A failed read ends SetUp, and the test body is
    // then not run.
    void SetUp() override {
        ErrorSlot slot;
        for (CRegOpt* store : {&app.GetOptions(), &app.GetSet(), &app.GetWnd()})
            ASSERT_TRUE(store->ReadRegOpt(slot,
                                          CString(kKey) + (store == &app.GetOptions() ? "\\Options"
                                                           : store == &app.GetSet()   ? "\\Set"
                                                                                      : "\\Wnd"),
                                          HKEY_CURRENT_USER));
        // The folder must exist before it is named as FoldRoot. The trailing slash belongs to the
        // setting only; a user folder's parent path compares equal to the same path without it.
        fs::create_directories(root.Path() + "/Root");
        app.GetOptions().SetStr("FoldRoot", (root.Path() + "/Root/").c_str());
        // The low four bits of the type hold the button set, so MB_YESNO with a question icon,
        // 0x24, still masks to 4, which is MB_YESNO. A null text is recorded as an empty string,
        // because a std::string cannot be built from null.
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            boxes.push_back(text ? text : "");
            return (type & 0x0F) == MB_YESNO ? answer : IDOK;
        });
    }
    // The hook holds a pointer to this fixture, so it has to be gone before the fixture is
    // destroyed.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    // Makes a user as if saved earlier: the values are set, written to the user's store and only
    // then handed to the list, since the pointer is empty after the move. A failing ASSERT leaves
    // only this helper, and the calling test runs on.
    void AddStoredUser(int id, const char* name, const char* userId) {
        std::unique_ptr<CUser> user;
        ASSERT_TRUE(app.GetUsers().GetNewUser(id, user));
        user->SetName(name);
        user->SetID(userId);
        user->SetPasw("1234");
        user->SetIsTime(FALSE);
        user->SetPriorityType(2);
        ErrorSlot slot;
        ASSERT_TRUE(user->GetStore().WriteRegOpt(slot));
        app.GetUsers().Add(std::move(user));
        // Keeps the highest id whatever the order of the calls: adding 3 and then 1 leaves 3. New
        // users are numbered from this value. It is set in memory here and not written.
        app.GetSet().SetInt("UsersLastID", std::max(app.GetSet().GetInt("UsersLastID"), id));
    }
    // The edit fields are children of the page and not of the dialog, and GetDlgItem looks only at
    // direct children, so field lookups need this handle.
    HWND Page(COptUserDlg& dlg) { return dlg.GetPropPage()->GetSafeHwnd(); }
    static std::string Text(HWND h, int id) {
        // Zeroed, so a control that is not found reads as an empty text. Longer texts are cut at
        // 255 characters.
        char buf[256] = {};
        ::GetDlgItemText(h, id, buf, sizeof buf);
        return buf;
    }
    // Reads all seven cells of a row, so a test can compare the whole row at once. Column 0 is the
    // name; column 3 follows the page's alert switch.
    static std::vector<std::string> Row(COptUserDlg& dlg, int row) {
        std::vector<std::string> cells;
        for (int c = 0; c < 7; ++c)
            cells.push_back(dlg.GetList().GetItemText(row, c).GetString());
        return cells;
    }
    // An edit field notifies its parent when code sets its text, just as when someone types. That
    // is how the page and the list row follow these calls without a further message.
    static void Fill(HWND page, const char* name, const char* id, const char* pasw) {
        ::SetDlgItemText(page, IDC_PU_NAME, name);
        ::SetDlgItemText(page, IDC_PU_ID, id);
        ::SetDlgItemText(page, IDC_PU_PASW, pasw);
    }
    // Sends the button's notification straight to the dialog and returns when it has been handled.
    // It does not toggle a check box, so the caller sets the check state first.
    static void Click(HWND dlg, int id) {
        ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
    }
    // Reads the key into a second store object. It therefore sees only what has been written,
    // while app.GetSet() also holds values not yet stored.
    static int StoredLastId() {
        CRegOpt set;
        ErrorSlot slot;
        set.ReadRegOpt(slot, CString(kKey) + "\\Set", HKEY_CURRENT_USER);
        return set.GetInt("UsersLastID");
    }

    // Declared before the application, so it is built first and destroyed last: the application
    // lives entirely within the test root's lifetime.
    dict::test::TestRoot root;
    App app;
    std::vector<std::string> boxes;
    int answer = IDYES;
};

// The users are added as Zoe and then Anna but expected as Anna and then Zoe, so the rows do not
// simply keep the order of adding.
TEST_F(UserAccounts, OpensSortedWithTheColumnTextsAndLooksRight) {
    AddStoredUser(3, "Zoe", "1003");
    AddStoredUser(1, "Anna", "1001");
    COptUserDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
    HWND h = dlg.GetSafeHwnd();
    ASSERT_EQ(dlg.GetList().GetItemCount(), 2);
    // The empty second cell and the final Y tell a stored user from one just added, which has "*"
    // and "G" in those places. AddStoredUser switches the time limit off and sets priority type 2.
    EXPECT_EQ(Row(dlg, 0), (std::vector<std::string>{"Anna", "", "", "G", "G", "G", "Y"}));
    EXPECT_EQ(Row(dlg, 1)[0], "Zoe");
    EXPECT_EQ(Text(Page(dlg), IDC_PU_NAME), "Anna") << "the first row is shown";
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_UL_APPLY)));
    // a switch of a column shows in the row at once
    ::CheckDlgButton(Page(dlg), IDC_PU_AL_DEF, BST_UNCHECKED);
    // The check was cleared by hand just before; this only reports it. The alert column then goes
    // from G to U, and the page's button for own alert settings and the dialog's Apply become
    // usable.
    Click(Page(dlg), IDC_PU_AL_DEF);
    EXPECT_EQ(Row(dlg, 0)[3], "U");
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(Page(dlg), IDC_PU_AL_CUSTOM)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(h, IDC_UL_APPLY)));
    const std::string png = dict::ui::test::Screenshot(h, "ringmoor_user_accounts");
    const std::vector<std::string> problems = dict::ui::test::LayoutProblems(h);
    // The message after << is built only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::CutTexts(h).empty()) << ::testing::PrintToString(dict::ui::test::CutTexts(h));
    // the one-letter columns are explained beside the list
    const std::string legend = Text(h, IDC_UL_LEGEND);
    for (const char* column : {"T: session limit", "S: folder limit", "A: alerts", "C: copies",
                               "F: file name format", "P: priority recordings"})
        EXPECT_NE(legend.find(column), std::string::npos) << column;
    dlg.DestroyWindow();
}

// At the window's default size every column of the users list is whole, with two users or with
// so many that the list scrolls; after Apply the list opens with the same widths again.
TEST_F(UserAccounts, EveryColumnIsWholeWithFewOrManyUsers) {
    // The second pass keeps users 1 and 2 and adds 3 to 30. The two-digit names keep the order by
    // text equal to the order by number: "User 02" comes before "User 10".
    for (int count : {2, 30}) {
        for (int i = 1; i <= count; ++i)
            if (!app.GetUsers().GetUserByID(i))
                AddStoredUser(i, FormatStr("User %02d", i), FormatStr("%d", 1000 + i));
        std::vector<int> widths;
        // The first round records the column widths and applies; the second opens a new window on
        // the same stores and must find the same widths.
        for (int round = 0; round < 2; ++round) {
            COptUserDlg dlg;
            ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
            HWND h = dlg.GetSafeHwnd();
            dlg.ShowWindow(SW_SHOW);
            dict::ui::test::Pump(50);
            ASSERT_EQ(dlg.GetList().GetItemCount(), count);
            const std::string name = "ringmoor_user_accounts_" + std::to_string(count) + "_users";
            EXPECT_FALSE(dict::ui::test::IsBlankImage(dict::ui::test::Screenshot(h, name)));
            const std::vector<std::string> hidden = dict::ui::test::ColumnsOutOfView(h);
            EXPECT_TRUE(hidden.empty()) << count << " users: " << ::testing::PrintToString(hidden);
            const std::vector<std::string> cut = dict::ui::test::CutTexts(h);
            EXPECT_TRUE(cut.empty()) << count << " users: " << ::testing::PrintToString(cut);
            const std::vector<std::string> over = dict::ui::test::CutWrappedTexts(h);
            EXPECT_TRUE(over.empty()) << count << " users: " << ::testing::PrintToString(over);
            std::vector<int> now;
            for (int c = 0; c < 7; ++c)
                now.push_back(dlg.GetList().GetColumnWidth(c));
            // In round 0 there is nothing to compare with, as widths is still empty.
            if (round == 1) {
                EXPECT_EQ(now, widths) << "the stored widths open as they were";
            }
            widths = now;
            ::SetDlgItemText(Page(dlg), IDC_PU_DESCR, "changed");
            Click(h, IDC_UL_APPLY);
            dlg.DestroyWindow();
        }
    }
}

// Add, fill, Apply: the user is stored with its values and its folder is made inside the root,
// whatever its name holds; a second user with the same UserID is refused.
TEST_F(UserAccounts, AddedUserIsStoredOnApplyWithItsFolderInsideTheRoot) {
    // With 7 as the last id given, the two users added below must get 8 and 9.
    app.GetSet().SetInt("UsersLastID", 7);
    COptUserDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
    HWND h = dlg.GetSafeHwnd();
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_UL_DELETE)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(Page(dlg), IDC_PU_NAME))) << "no user: the page is off";
    Click(h, IDC_UL_ADD);
    EXPECT_EQ(Text(Page(dlg), IDC_PU_NAME), "NoName");
    // The row of a new user appears at once, before anything is stored, with its default texts.
    EXPECT_EQ(Row(dlg, 0), (std::vector<std::string>{"NoName", "*", "", "G", "G", "G", "G"}));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(h, IDC_UL_DELETE)));
    Fill(Page(dlg), "../../Eve/x", "2001", "4711");
    EXPECT_EQ(Row(dlg, 0)[0], "../../Eve/x");
    // recordings in the user's own folder, the one the name gives (the format dialog's choice)
    dlg.GetPropPage()->GetShown()->Frmt.FoldType = 1;

    Click(h, IDC_UL_ADD); // the first is checked and its folder made first
    Fill(Page(dlg), "Bob", "2001", "1111");
    boxes.clear();
    // Called directly so that the result can be checked. Bob has Eve's UserID, so Apply stops with
    // exactly one box; clearing the list beforehand makes that count exact.
    EXPECT_FALSE(dlg.OnApply());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Field 'UserID' must be unique.");
    ::SetDlgItemText(Page(dlg), IDC_PU_ID, "2002");
    // a name that makes the other user's folder name would share its recordings
    ::SetDlgItemText(Page(dlg), IDC_PU_NAME, "../../Eve_x");
    boxes.clear();
    // With the UserID corrected, the check of the folder names is reached. A slash becomes an
    // underscore in a folder name, so "../../Eve/x" and "../../Eve_x" both give ".._.._Eve_x",
    // although the names themselves differ.
    EXPECT_FALSE(dlg.OnApply());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Field 'User name' must be unique: the names \"../../Eve/x\" and \"../../Eve_x\" make "
              "the same folder name \".._.._Eve_x\", so their recordings would be filed together.");
    ::SetDlgItemText(Page(dlg), IDC_PU_NAME, "Bob");
    ASSERT_TRUE(dlg.OnApply());

    CUsers& users = app.GetUsers();
    ASSERT_EQ(users.GetCount(), 2);
    CUser* eve = users.GetUserByID(8);
    ASSERT_TRUE(eve);
    EXPECT_EQ(eve->GetID(), "2001");
    EXPECT_EQ(eve->GetPasw(), "4711");
    ASSERT_TRUE(users.GetUserByID(9));
    // Read from the registry, not from memory: two ids were given after 7, so Apply has to have
    // stored 9.
    EXPECT_EQ(StoredLastId(), 9);
    // the folder stays below the root: the name's slashes and dots do not climb out
    const fs::path fold = fs::path(eve->GetFrmtFold().GetString());
    EXPECT_EQ(fold.parent_path(), fs::path(root.Path() + "/Root"));
    EXPECT_TRUE(fs::is_directory(fold)) << fold;

    EXPECT_FALSE(fs::exists(root.Path() + "/Eve"));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_UL_APPLY)));
    dlg.DestroyWindow();
}

// A deletion waits for Apply: Cancel keeps the user; once applied, the id of the deleted user is
// never given again.
TEST_F(UserAccounts, DeletionTakesEffectOnApplyAndIdsKeepRising) {
    AddStoredUser(1, "Anna", "1001");
    AddStoredUser(2, "Bob", "1002");
    {
        COptUserDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
        // Selecting and focusing the row by code raises the list's notifications, so the page
        // changes to Bob as it would for a user's own selection.
        dlg.GetList().SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(Text(Page(dlg), IDC_PU_NAME), "Bob");
        // The reply has to be set before the click, because the question is asked and answered
        // while the click is handled. No leaves both rows; Yes takes the row away and shows the
        // remaining user.
        answer = IDNO;
        Click(dlg.GetSafeHwnd(), IDC_UL_DELETE);
        EXPECT_EQ(dlg.GetList().GetItemCount(), 2);
        answer = IDYES;
        Click(dlg.GetSafeHwnd(), IDC_UL_DELETE);
        EXPECT_EQ(boxes.back(), "Are you sure you want to permanently remove this user?");
        EXPECT_EQ(dlg.GetList().GetItemCount(), 1);
        EXPECT_EQ(Text(Page(dlg), IDC_PU_NAME), "Anna");
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.GetSafeHwnd(), IDC_UL_APPLY)));
        // The window goes without OnApply having run, so the deletion exists only in its own list.
        dlg.DestroyWindow(); // Cancel
    }
    ASSERT_TRUE(app.GetUsers().GetUserByID(2)) << "a cancelled deletion keeps the user";
    {
        COptUserDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
        dlg.GetList().SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Click(dlg.GetSafeHwnd(), IDC_UL_DELETE);
        ASSERT_TRUE(dlg.OnApply());
        dlg.DestroyWindow();
    }
    EXPECT_FALSE(app.GetUsers().GetUserByID(2));
    // User 1 is the highest one left, yet the stored value stays 2. Numbering from the remaining
    // users would give id 2 a second time.
    EXPECT_EQ(StoredLastId(), 2) << "the highest id given stays the last one";
    COptUserDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
    Click(dlg.GetSafeHwnd(), IDC_UL_ADD);
    EXPECT_EQ(dlg.GetNextId(), 3) << "the deleted user's id is not handed out again";
    // a user added and deleted before Apply leaves no trace
    Click(dlg.GetSafeHwnd(), IDC_UL_DELETE);
    EXPECT_EQ(dlg.GetList().GetItemCount(), 1);
    // The added user was never stored, so removing it brings the window back to its opening state
    // and Apply has nothing to do.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.GetSafeHwnd(), IDC_UL_APPLY)));
    dlg.DestroyWindow();
}

// With one password for all users the page shows a fixed mask, takes no password and gives a
// new user none (not its UserID).
TEST_F(UserAccounts, SharedPasswordIsHintedByAFixedMaskAndNotCopiedFromTheId) {
    // Type 3 is one password for all users. The password set here has eleven characters while the
    // hint shows eight stars, so the mask does not give away the length.
    app.GetOptions().SetInt("PasswordType", 3);
    app.GetOptions().SetStr("PasswordGlobal", "12345678901");
    COptUserDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_USER_ACCOUNTS, nullptr));
    HWND page = Page(dlg);
    EXPECT_EQ(Text(page, IDC_PU_PASW_HINT), "(one password for all users: '********')");
    EXPECT_EQ(CPropUserDlg::PasswordHint(2), "(no password required)");
    Click(dlg.GetSafeHwnd(), IDC_UL_ADD);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_PU_PASW)));
    Fill(page, "Carl", "3001", "");
    EXPECT_EQ(Text(page, IDC_PU_PASW), "");
    ASSERT_TRUE(dlg.OnApply()) << (boxes.empty() ? "" : boxes.back());
    // Carl is the only user of this test, so he stands at index 0.
    CUser* carl = app.GetUsers().GetArrayItem(0);
    ASSERT_TRUE(carl);
    EXPECT_EQ(carl->GetPasw(), "");
    dlg.DestroyWindow();
}

// The user properties dialog: every field of the page disabled, the values shown.
TEST_F(UserAccounts, UserPropertiesShowTheRecordReadOnly) {
    AddStoredUser(1, "Anna", "1001");
    CUserPrm prm(*app.GetUsers().GetUserByID(1), TRUE);
    CUserPropDlg dlg(prm);
    std::string png;
    std::vector<std::string> problems;
    // The work is registered before DoModal, which does not return until the dialog has ended. It
    // runs while the dialog is open and must finish by sending OK. The picture and the layout
    // problems are kept outside the lambda and checked afterwards.
    dict::ui::test::WhenModal([&] {
        HWND h = dlg.GetSafeHwnd();
        HWND page = dlg.GetPropPage()->GetSafeHwnd();
        EXPECT_EQ(Text(page, IDC_PU_NAME), "Anna");
        for (int id :
             {IDC_PU_NAME, IDC_PU_ID, IDC_PU_PASW, IDC_PU_IS_TIME, IDC_PU_AL_DEF, IDC_PU_PRIOR_ALLOW})
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, id))) << id;
        png = dict::ui::test::Screenshot(h, "ringmoor_user_properties");
        problems = dict::ui::test::LayoutProblems(h);
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
}

} // namespace
