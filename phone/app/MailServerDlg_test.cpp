/*
 * Runs the mail server dialog with real controls and checks what OK does to the caller's record.
 * Each test hands Run a function that fills in or inspects the open window; the message box hook
 * collects texts in boxes, and focus receives the control the dialog stopped at. One test goes
 * through accepted and refused input in the editable mode, the other shows that the read-only mode
 * changes nothing.
 */
#include "MailServerDlg.h"

#include "TestRoot.h"
#include "DialogRun.h"
#include "UiTest.h"
#include "WinApp.h"
#include "WindowHooks.h"
#include "accountsres.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class MailServerDlg : public ::testing::Test {
protected:
    void SetUp() override {
        // Message boxes are recorded and answered with IDOK, so that none waits for a user.
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT) {
            boxes.push_back(text ? text : "");
            return IDOK;
        });
    }
    // The hook captures this fixture, so it has to be gone before the fixture is.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    INT_PTR Run(CMailServerDlg& dlg, const std::function<void(HWND)>& act) {
        return RunThenOk(dlg, act, &focus);
    }
    static void Set(HWND h, int id, const char* text) { ::SetDlgItemText(h, id, text); }

    // Declared before app, so the root is set up first and removed last.
    dict::test::TestRoot root;
    CWinApp app{"MailServerDlgTest"};
    std::vector<std::string> boxes;
    int focus = 0;
};

// The first empty required field is named by its label and gets the focus; the login is needed
// only with authentication on; a complete form reaches the record, a refused one leaves it.
TEST_F(MailServerDlg, OkChecksTheRequiredFieldsInOrder) {
    // Each refused case leaves one field as the first to fail. The second has authentication on
    // and an empty login too, yet must name the address, which proves the order of the checks.
    struct Case {
        const char *server, *address, *port, *account, *password;
        bool aut;
        const char* message; // null: accepted
        int field;
    } cases[] = {
        {"", "", "25", "", "", false, "Field 'Mail server:' cannot be empty.", IDC_MS_SERVER},
        {"mail", "", "25", "", "", true, "Field 'E-mail address:' cannot be empty.", IDC_MS_ADDRESS},
        {"mail", "a@b", "25", "", "", false, nullptr, 0},
        {"mail", "a@b", "25", "", "x", true, "Field 'Account name:' cannot be empty.", IDC_MS_ACCOUNT},
        {"mail", "a@b", "25", "me", "", true, "Field 'Password:' cannot be empty.", IDC_MS_PASSWORD},
        {"mail", "a@b", "587", "me", "secret", true, nullptr, 0},
        {"mail", "a@b", "", "", "", false, "Please enter an integer.", IDC_MS_PORT},
    };
    for (const Case& c : cases) {
        // The old values differ from every case's input, so a record that was written to can be
        // told from one left alone.
        CSmtpPrm prm{"old", "old@x", "", "", 25, FALSE};
        CMailServerDlg dlg(&prm, 1, FALSE);
        // Both are shared by the fixture and would otherwise carry over from the case before.
        boxes.clear();
        focus = 0;
        const INT_PTR result = Run(dlg, [&](HWND h) {
            Set(h, IDC_MS_SERVER, c.server);
            Set(h, IDC_MS_ADDRESS, c.address);
            Set(h, IDC_MS_PORT, c.port);
            ::CheckDlgButton(h, IDC_MS_AUTH, c.aut ? BST_CHECKED : BST_UNCHECKED);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_MS_AUTH, BN_CLICKED), 0);
            // CheckDlgButton sends no click by itself; the WM_COMMAND sent above is what makes the
            // dialog update its login fields.
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(h, IDC_MS_ACCOUNT)) != 0, c.aut) << c.message;
            EXPECT_EQ(::IsWindowVisible(::GetDlgItem(h, IDC_MS_TLS_NOTE)) != 0, c.aut);
            Set(h, IDC_MS_ACCOUNT, c.account);
            Set(h, IDC_MS_PASSWORD, c.password);
        });
        if (!c.message) {
            EXPECT_EQ(result, IDOK);
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(prm.Server, c.server);
            EXPECT_EQ(prm.Address, c.address);
            EXPECT_EQ(prm.Account, c.account);
            EXPECT_EQ(prm.Password, c.password);
            EXPECT_EQ(prm.Port, std::atoi(c.port));
            EXPECT_EQ(prm.Aut, c.aut ? TRUE : FALSE);
            continue;
        }
        // A refused OK does not end the dialog with IDOK, so the run comes back as cancelled.
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_FALSE(boxes.empty()) << c.message;
        // The first box is the one compared, since a bad port can already be reported by the click
        // on the check box, before OK.
        EXPECT_EQ(boxes.front(), c.message);
        EXPECT_EQ(focus, c.field) << c.message;
        EXPECT_EQ(prm.Server, "old") << "a refused or cancelled dialog leaves the record";
    }
}

// Read-only: every field and the check box disabled, OK leaves the record; the first show is
// laid out soundly.
TEST_F(MailServerDlg, ReadOnlyShowsTheValuesAndChangesNothing) {
    // Authentication is on, so the account and password fields would be enabled if the read-only
    // mode did not override that.
    CSmtpPrm prm{"smtp.example.org", "dictation@example.org", "clerk", "pw", 2525, TRUE};
    CMailServerDlg dlg(&prm, 0, TRUE);
    std::string shot;
    std::vector<std::string> problems;
    const INT_PTR result = Run(dlg, [&](HWND h) {
        // The picture and the layout are taken here because the window exists only during the run;
        // they are judged after it.
        shot = dict::ui::test::Screenshot(h, "ringmoor_mail_server");
        problems = dict::ui::test::LayoutProblems(h);
        for (int id = IDC_MS_ADDRESS; id <= IDC_MS_AUTH; ++id) {
            if (HWND c = ::GetDlgItem(h, id)) {
                EXPECT_FALSE(::IsWindowEnabled(c)) << id;
            }
        }
        char text[64] = {};
        ::GetDlgItemText(h, IDC_MS_SERVER, text, sizeof text);
        EXPECT_STREQ(text, "smtp.example.org");
        ::GetDlgItemText(h, IDC_MS_PORT, text, sizeof text);
        EXPECT_STREQ(text, "2525");
        ::GetWindowText(h, text, sizeof text);
        EXPECT_STREQ(text, "Outgoing mail server settings");
        // Setting text from code works on a disabled control too, so the record's unchanged server
        // below shows that OK did not take over the controls.
        Set(h, IDC_MS_SERVER, "changed");
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(prm.Server, "smtp.example.org");
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
}

} // namespace
