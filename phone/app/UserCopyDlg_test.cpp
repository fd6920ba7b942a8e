/*
 * Tests the copy dialog by filling its controls and pressing OK, then looking at the record, the
 * messages and the focused field. One test goes through the required fields one by one, one opens
 * the dialog read-only, and the last calls CopyBrowseStart without a window. Message boxes are
 * answered by a hook in the fixture, so questions and errors do not stop the run.
 */
#include "UserCopyDlg.h"

#include "AlertCopyControls.h"

#include "App.h"
#include "TestRoot.h"
#include "DialogRun.h"
#include "UiTest.h"
#include "WindowHooks.h"
#include "accountsres.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class UserCopyDlg : public ::testing::Test {
protected:
    void SetUp() override {
        // The low four bits of the type hold the button set. A yes/no question is answered with
        // yes, which lets the folder check go on to create a missing folder; other boxes get OK.
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            boxes.push_back(text ? text : "");
            return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
        });
    }
    // The hook captures this fixture and must not outlive it.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    INT_PTR Run(CUserCopyDlg& dlg, const std::function<void(HWND)>& act) {
        return RunThenOk(dlg, act, &focus);
    }

    dict::test::TestRoot root;
    App app;
    std::vector<std::string> boxes;
    int focus = 0;
};

// Every refused row leaves one required field empty and expects the message and the focus for just
// that field. The FTP rows blank address, folder, account and password in turn.
TEST_F(UserCopyDlg, OkChecksFolderAndFtpFieldsInOrder) {
    const std::string folder = root.File("copies/anna");
    struct Case {
        bool fold;
        std::string folder;
        bool ftp;
        const char *address, *ftpFold, *account, *password;
        const char* message; // null: accepted
        int field;
    } cases[] = {
        {true, "", false, "", "", "", "", "Field cannot be empty.", IDC_UC_FOLD},
        {false, "", true, "", "in", "me", "pw", "Field 'FTP site address' cannot be empty.",
         IDC_UC_FTP_ADDRESS},
        {false, "", true, "ftp.x", "", "me", "pw", "Field 'Folder within FTP site' cannot be empty.",
         IDC_UC_FTP_FOLD},
        {false, "", true, "ftp.x", "in", "", "pw", "Field 'FTP account name' cannot be empty.",
         IDC_UC_FTP_ACCOUNT},
        {false, "", true, "ftp.x", "in", "me", "", "Field 'FTP password' cannot be empty.",
         IDC_UC_FTP_PASSWORD},
        // a missing folder is made on the operator's word
        {true, "  " + folder + " ", true, "ftp.x", "in", "me", "pw", nullptr, 0},
    };
    for (const Case& c : cases) {
        CCopyPrm prm;
        CUserCopyDlg dlg(&prm, FALSE);
        boxes.clear();
        focus = 0;
        // CheckDlgButton sends no click notification, so BN_CLICKED is sent by hand to make the
        // dialog run its rules.
        const INT_PTR result = Run(dlg, [&](HWND h) {
            ::CheckDlgButton(h, IDC_UC_IS_FOLD, c.fold ? BST_CHECKED : BST_UNCHECKED);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_UC_IS_FOLD, BN_CLICKED), 0);
            ::CheckDlgButton(h, IDC_UC_IS_FTP, c.ftp ? BST_CHECKED : BST_UNCHECKED);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_UC_IS_FTP, BN_CLICKED), 0);
            // Deleting the original is offered as soon as either kind of copy is on, while the
            // password field depends on FTP alone.
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(h, IDC_UC_IS_DEL)) != 0, c.fold || c.ftp);
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(h, IDC_UC_FTP_PASSWORD)) != 0, c.ftp);
            ::SetDlgItemText(h, IDC_UC_FOLD, c.folder.c_str());
            ::SetDlgItemText(h, IDC_UC_FTP_ADDRESS, c.address);
            ::SetDlgItemText(h, IDC_UC_FTP_FOLD, c.ftpFold);
            ::SetDlgItemText(h, IDC_UC_FTP_ACCOUNT, c.account);
            ::SetDlgItemText(h, IDC_UC_FTP_PASSWORD, c.password);
        });
        // The accepted row passes the folder with blanks around it, and the record must hold it
        // without them. The boxes are not compared here, because the question about the missing
        // folder may be among them.
        if (!c.message) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(prm.Fold, folder.c_str()) << "kept as the folder check left it";
            EXPECT_TRUE(std::filesystem::is_directory(folder));
            EXPECT_TRUE(prm.IsCopyFold && prm.IsCopyFtp);
            EXPECT_EQ(prm.FtpPassword, "pw");
            continue;
        }
        EXPECT_EQ(result, IDCANCEL);
        // Stops the test when no box was shown, as boxes[0] below would then be out of range.
        ASSERT_EQ(boxes.size(), 1u) << c.message;
        EXPECT_EQ(boxes[0], c.message);
        EXPECT_EQ(focus, c.field) << c.message;
        EXPECT_FALSE(prm.IsCopyFold || prm.IsCopyFtp) << "a refused dialog leaves the record";
    }
}

// Read-only: the texts sit in read-only fields, the rest is disabled, OK closes without a check.
TEST_F(UserCopyDlg, ReadOnlyShowsTheTextsAndOkChecksNothing) {
    // Folder copying is on with an empty folder, which the first row above shows being refused in
    // an editable dialog. OK must still close this one.
    CCopyPrm prm{TRUE, TRUE, FALSE, "", "ftp.example.org", "in", "clerk", "secret"};
    CUserCopyDlg dlg(&prm, TRUE);
    std::string shot;
    std::vector<std::string> problems;
    const INT_PTR result = Run(dlg, [&](HWND h) {
        shot = dict::ui::test::Screenshot(h, "ringmoor_user_copy");
        problems = dict::ui::test::LayoutProblems(h);
        HWND address = ::GetDlgItem(h, IDC_UC_FTP_ADDRESS);
        EXPECT_TRUE(::IsWindowEnabled(address));
        // The field has to be enabled and read-only at once: enabled so that its text can be
        // selected, read-only so that it cannot be changed.
        EXPECT_TRUE(::GetWindowLong(address, GWL_STYLE) & ES_READONLY);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_UC_IS_FTP)));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_UC_BROWSE)));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(boxes.empty()) << "the empty folder is not checked";
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
}

// Blanks around the path go first, then at most one slash: "/srv//" becomes "/srv/", not "/srv". A
// path that is just "/" stays, since cutting it would leave nothing.
TEST(UserCopyDlgBrowse, StartFolderLosesOneTrailingSlashButTheRootKeepsIt) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {" /srv/copies/ ", "/srv/copies"}, {"/srv//", "/srv/"}, {"/", "/"}, {"  /  ", "/"}, {"a", "a"}};
    for (const Case& c : cases)
        EXPECT_EQ(CopyBrowseStart(c.in), c.out) << c.in;
}

} // namespace
