/*
 * Drives the alert dialog through real window messages and compares the caller's record, the
 * message boxes and the focus afterwards. The first test walks a table of choices through OK; the
 * second opens the mail server dialog from inside the alert dialog and ends the outer one both
 * ways. The fixture replaces message boxes by a hook that records their text, so no box waits for
 * a person.
 */
#include "UserAlertDlg.h"

#include "TestRoot.h"
#include "DialogRun.h"
#include "UiTest.h"
#include "WinApp.h"
#include "WindowHooks.h"
#include "accountsres.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class UserAlertDlg : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook answers OK at once and keeps the text for the test to compare; a null text is
        // stored as an empty string.
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT) {
            boxes.push_back(text ? text : "");
            return IDOK;
        });
        // The temporary stream is closed at the end of this statement, so the file exists on disk
        // before a test names it.
        std::ofstream(sound) << "RIFF";
    }
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    static void Click(HWND h, int id) {
        ::SendMessage(::GetDlgItem(h, id), BM_CLICK, 0, 0);
        dict::ui::test::Pump(10);
    }
    INT_PTR Run(CUserAlertDlg& dlg, const std::function<void(HWND)>& act) {
        return RunThenOk(dlg, act, &focus);
    }

    // Must stay above sound, whose initialiser calls root.File: members are built in the order of
    // their declaration.
    dict::test::TestRoot root;
    CWinApp app{"UserAlertDlgTest"};
    std::string sound = root.File("ding.wav");
    std::vector<std::string> boxes;
    int focus = 0;
};

TEST_F(UserAlertDlg, OkChecksTheChosenActions) {
    const std::string missing = root.File("gone.wav");
    struct Case {
        bool play, own;
        std::string file;
        bool email, smtp;
        const char* address;
        const char* message; // null: accepted
        int field;
    } cases[] = {
        {true, true, "", false, false, "", "Field cannot be empty.", IDC_UA_FILE},
        {true, true, missing, false, false, "", "", IDC_UA_FILE}, // the message is notFound
        {true, false, "", false, false, "", nullptr, 0},          // the global sound: no own file needed
        {true, true, sound, true, false, "", "Field 'Address' cannot be empty.", IDC_UA_ADDRESS},
        {false, true, "", true, true, "boss@example.org",
         "You must enter the settings for the outgoing mail server. You can use the 'Settings...' button to "
         "change the settings for the outgoing mail server.\n",
         0},
        {false, true, "", true, false, "boss@example.org", nullptr, 0},
        {false, true, "", false, true, "", nullptr, 0}, // no e-mail: the mail server is not asked for
    };
    const std::string notFound =
        "File '" + missing + "' not found.\nPlease verify the correct file name was given.";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // An empty message in the table stands for notFound, which holds a path known only at run
        // time; null stays null and means accepted.
        const char* message = c.message && !*c.message ? notFound.c_str() : c.message;
        CAlertPrm prm;
        // Starts from the global sound and MAPI, so that a 0 in TypeFile or a 2 in MailType
        // afterwards can only come from the clicks.
        prm.TypeFile = 1;
        prm.MailType = 1;
        CUserAlertDlg dlg(&prm, FALSE);
        boxes.clear();
        focus = 0;
        const INT_PTR result = Run(dlg, [&](HWND h) {
            // The action is switched on before its radio button is clicked, since a disabled
            // button ignores BM_CLICK.
            if (c.play)
                Click(h, IDC_UA_PLAY);
            Click(h, c.own ? IDC_UA_THIS : IDC_UA_GLOBAL);
            ::SetDlgItemText(h, IDC_UA_FILE, c.file.c_str());
            if (c.email)
                Click(h, IDC_UA_EMAIL);
            Click(h, c.smtp ? IDC_UA_SMTP : IDC_UA_MAPI);
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(h, IDC_UA_SETTINGS)) != 0, c.email && c.smtp) << i;
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(h, IDC_UA_FILE)) != 0, c.play && c.own) << i;
            ::SetDlgItemText(h, IDC_UA_ADDRESS, c.address);
        });
        if (!message) {
            EXPECT_EQ(result, IDOK) << i;
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty vector.
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(prm.IsPlay, c.play ? TRUE : FALSE) << i;
            // the radio buttons take clicks only while their action is on
            EXPECT_EQ(prm.TypeFile, c.play && c.own ? 0 : 1) << i;
            // In the last case SMTP is clicked while e-mail is off, so MailType stays 1.
            EXPECT_EQ(prm.MailType, c.email && c.smtp ? 2 : 1) << i;
            EXPECT_EQ(prm.Address, c.address) << i;
            continue;
        }
        // After a refused OK the run is expected to end with IDCANCEL and exactly one message.
        EXPECT_EQ(result, IDCANCEL) << i;
        ASSERT_EQ(boxes.size(), 1u) << i;
        EXPECT_EQ(boxes[0], message);
        // A field of 0 means that the focus is not compared, as for the missing mail server
        // settings.
        if (c.field) {
            EXPECT_EQ(focus, c.field) << i;
        }
        EXPECT_FALSE(prm.IsPlay || prm.IsEmail) << "a refused dialog leaves the record";
    }
}

// What "Settings..." changes belongs to this dialog's edit: Cancel drops it, OK keeps it.
TEST_F(UserAlertDlg, MailServerChangesFollowTheDialogsOwnOkOrCancel) {
    for (bool ok : {false, true}) {
        CAlertPrm prm;
        prm.IsEmail = TRUE;
        prm.MailType = 2;
        prm.Address = "boss@example.org";
        prm.Smtp = {"old.example.org", "from@example.org", "", "", 25, FALSE};
        CUserAlertDlg dlg(&prm, FALSE);
        std::string shot;
        std::vector<std::string> problems;
        // Set up before DoModal, which does not return until the dialog is closed by the last
        // message sent in here.
        dict::ui::test::WhenModal([&] {
            HWND h = dlg.GetSafeHwnd();
            if (!ok) {
                shot = dict::ui::test::Screenshot(h, "ringmoor_user_alert");
                problems = dict::ui::test::LayoutProblems(h);
            }
            // The inner action has to be registered before the Settings command is sent, because
            // that SendMessage returns only after the server dialog has closed.
            dict::ui::test::WhenModal([] {
                HWND server = ::GetActiveWindow();
                ::SetDlgItemText(server, IDC_MS_SERVER, "new.example.org");
                ::SendMessage(server, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            });
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_UA_SETTINGS, BN_CLICKED), 0);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_EQ(dlg.DoModal(), ok ? IDOK : IDCANCEL);
        // The server dialog is ended with OK in both rounds, so the outer button alone decides
        // which name the record holds.
        EXPECT_EQ(prm.Smtp.Server, ok ? "new.example.org" : "old.example.org");
        if (!ok) {
            EXPECT_TRUE(problems.empty()) << problems.front();
            EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
        }
    }
}

} // namespace
