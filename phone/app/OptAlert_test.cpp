/*
 * Exercises the alert and copy pages inside a real sheet, using simulated clicks and typed texts.
 * The fixture loads the application's options and replaces message boxes with a hook that records
 * their texts, so no test waits for a user. Tests open a page with Open, operate it with Check,
 * and compare the page's values, its enabled controls and the recorded messages. Where a test
 * applies the sheet, Stored reads the result back separately.
 */
#include "OptAlert.h"

#include "App.h"
#include "Opt.h"
#include "OptCopy.h"
#include "RegOpt.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WindowHooks.h"
#include "accountsres.h"
#include "configres.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {
// SetUp and Stored append the same subkey to this path, so a test reads back the key from which
// the application's options were loaded.
const char kKey[] = "Software\\Quorvan\\Ringmoor";

// The alert and copy pages inside a real configuration sheet, on the Options store of the
// application object.
class AlertCopyPages : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorSlot slot;
        ASSERT_TRUE(app.GetOptions().ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            boxes.push_back(text ? text : "");
            // The low four bits of the type hold the button set. MB_YESNO with a question icon is
            // 0x24, which masks to 4 and is answered with Yes; the other sets are answered with
            // OK.
            return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
        });
    }
    // The hook captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    // Opens the sheet on a page; the page's window.
    HWND Open(COpt& sheet, int page) {
        // Create makes the sheet modeless, so the test goes on running while the sheet is open.
        EXPECT_TRUE(sheet.Create(IDD_OPT, nullptr));
        sheet.ShowWindow(SW_SHOW);
        ::SetActiveWindow(sheet.GetSafeHwnd());
        // Switching through the tree takes the same path as a user's click, including the leave
        // check of the page shown before.
        sheet.SelectTreePage(page);
        return sheet.GetPage(page)->GetSafeHwnd();
    }
    // CheckDlgButton changes the mark without notifying the page, so the click is sent by hand.
    // SendMessage returns only after the page's handler has run, and the caller can check the
    // effect at once.
    static void Check(HWND page, int id, bool on) {
        ::CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED);
        ::SendMessage(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
    }
    // Reads into a new object, not the application's own, so a value found here was really written
    // to the registry.
    static std::unique_ptr<CRegOpt> Stored() {
        auto stored = std::make_unique<CRegOpt>();
        ErrorSlot slot;
        stored->ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER);
        return stored;
    }
    static void Shot(HWND sheet, const char* name) {
        const std::string png = dict::ui::test::Screenshot(sheet, name);
        const std::vector<std::string> problems = dict::ui::test::LayoutProblems(sheet);
        // The text after the expectation is evaluated only on failure, so front() is not called on
        // an empty list.
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    }

    // Members are built in this order and destroyed in reverse, so the test root exists for the
    // whole life of the application object.
    dict::test::TestRoot root;
    App app;
    std::vector<std::string> boxes;
};

// Leaving the page checks what the switched-on actions need, in order, and names the field.
TEST_F(AlertCopyPages, AlertsPageChecksTheActionsItsSwitchesTurnOn) {
    // Four bytes are enough, since the page asks only for a file that exists. The second path is
    // deliberately not created.
    const std::string sound = root.File("ding.wav");
    std::ofstream(sound) << "RIFF";
    const std::string missing = root.File("gone.wav");
    const char* needServer = "You must enter the settings for the outgoing mail server. You can use the "
                             "'Settings...' button to change the settings for the outgoing mail server.\n";
    // The mail server rows differ in one thing at a time. With "me@x" missing the settings are
    // refused; with it present they pass while the last flag is off. With that flag on, the two
    // texts before the port are needed as well.
    struct Case {
        bool play;
        std::string file;
        bool email, smtp;
        const char* address;
        CSmtpPrm smtp_;
        std::string message; // empty: valid
    } cases[] = {
        {true, "", false, false, "", {}, "Field 'Location' cannot be empty."},
        {true,
         missing,
         false,
         false,
         "",
         {},
         "File '" + missing + "' not found.\nPlease verify the correct file name was given."},
        {true, sound, true, false, "", {}, "Field 'Address' cannot be empty."},
        {false, "", true, true, "boss@x", {"mail", "", "", "", 25, FALSE}, needServer},
        {false, "", true, true, "boss@x", {"mail", "me@x", "", "", 25, TRUE}, needServer},
        {false, "", true, true, "boss@x", {"mail", "me@x", "", "", 25, FALSE}, ""},
        {false, "", true, true, "boss@x", {"mail", "me@x", "acc", "pw", 25, TRUE}, ""},
        {false, "", false, true, "", {}, ""}, // without e-mail the mail server is not asked for
    };
    for (const Case& c : cases) {
        // The SMTP values have no controls on this page, so they are put into the options object
        // before the sheet opens and reads them. Starting from Read keeps the other values
        // unchanged.
        COptAlert::Values v = COptAlert::Read(app.GetOptions(), FALSE);
        v.alert.Smtp = c.smtp_;
        COptAlert::Write(app.GetOptions(), v);
        COpt sheet(-1);
        HWND page = Open(sheet, COpt::PAGE_ALERTS);
        auto* alerts = static_cast<COptAlert*>(sheet.GetPage(COpt::PAGE_ALERTS));
        Check(page, IDC_UA_PLAY, c.play);
        // The loop box must follow the play switch, which PlayRule sees to on each click.
        EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(page, IDC_UA_LOOP)) != 0, c.play);
        ::SetDlgItemText(page, IDC_UA_FILE, c.file.c_str());
        Check(page, IDC_UA_EMAIL, c.email);
        Check(page, c.smtp ? IDC_UA_SMTP : IDC_UA_MAPI, true);
        // CheckDlgButton does not clear the other radio button of the group, so both would stay
        // marked without this.
        if (c.smtp)
            Check(page, IDC_UA_MAPI, false);
        // Both conditions count: in the last row SMTP is chosen but e-mail is off, so the button
        // stays disabled.
        EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(page, IDC_UA_SETTINGS)) != 0, c.email && c.smtp);
        ::SetDlgItemText(page, IDC_UA_ADDRESS, c.address);
        // Drops anything recorded while the page was being set up, so that the first entry is the
        // message from OnKillActive.
        boxes.clear();
        EXPECT_EQ(alerts->OnKillActive() != 0, c.message.empty()) << c.message;
        EXPECT_EQ(boxes.empty() ? std::string() : boxes[0], c.message);
        sheet.DestroyWindow();
    }
}

// Apply stores the fifteen values; Restore default brings them all back, the mail server's too.
TEST_F(AlertCopyPages, AlertsPageStoresOnApplyAndRestoresEveryDefault) {
    COpt sheet(-1);
    HWND page = Open(sheet, COpt::PAGE_ALERTS);
    auto* alerts = static_cast<COptAlert*>(sheet.GetPage(COpt::PAGE_ALERTS));
    // Nothing has been changed yet, so the page's values must equal the defaults.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_PAGE_RESTORE))) << "all values at their defaults";
    Check(page, IDC_UA_WND, true);
    Check(page, IDC_UA_EMAIL, true);
    ::SetDlgItemText(page, IDC_UA_ADDRESS, "boss@example.org");
    ::SetDlgItemText(page, IDC_UA_SUBJECT, "New recording");
    // the mail server dialog writes the page's SMTP values on its OK
    dict::ui::test::WhenModal([] {
        // This runs while the Settings click further down is still inside DoModal. It has to be
        // registered before that click, which does not return until the dialog closes.
        HWND dlg = ::GetActiveWindow();
        ::SetDlgItemText(dlg, IDC_MS_SERVER, "smtp.example.org");
        ::SetDlgItemText(dlg, IDC_MS_ADDRESS, "dictation@example.org");
        ::SetDlgItemText(dlg, IDC_MS_PORT, "2525");
        ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Check(page, IDC_UA_SMTP, true);
    Check(page, IDC_UA_MAPI, false);
    ::SendMessage(page, WM_COMMAND, MAKEWPARAM(IDC_UA_SETTINGS, BN_CLICKED), 0);
    // The dialog's values are only in the page so far; the options object still holds the old
    // ones.
    EXPECT_TRUE(alerts->IsModified());
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_PAGE_RESTORE)));
    Shot(sheet.GetSafeHwnd(), "ringmoor_opt_alerts");
    // Applies every page of the sheet, so the other pages must also accept their untouched values.
    ASSERT_TRUE(sheet.OnApply());
    const auto stored = Stored();
    EXPECT_TRUE(stored->GetBool("AlertIsWnd"));
    // 2 is the value the page treats as SMTP.
    EXPECT_EQ(stored->GetInt("AlertMailType"), 2);
    EXPECT_EQ(stored->GetStr("AlertAddress"), "boss@example.org");
    EXPECT_EQ(stored->GetStr("AlertSubject"), "New recording");
    EXPECT_EQ(stored->GetStr("AlertSmtpServer"), "smtp.example.org");
    EXPECT_EQ(stored->GetInt("AlertSmtpPort"), 2525);
    // The page compares itself with the options object, which now holds the same values.
    EXPECT_FALSE(alerts->IsModified());

    ::SendMessage(page, WM_COMMAND, MAKEWPARAM(IDC_PAGE_RESTORE, BN_CLICKED), 0);
    EXPECT_TRUE(alerts->GetValues() == COptAlert::Read(app.GetOptions(), TRUE));
    // The port was 2525 before the restore, so 25 shows that values set through the dialog are
    // reset too.
    EXPECT_EQ(alerts->GetValues().alert.Smtp.Port, 25);
    EXPECT_FALSE(alerts->GetValues().alert.Smtp.Aut);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_PAGE_RESTORE)));
    // The default has e-mail off, and FillControls must carry that through to the controls.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_UA_SETTINGS)));
    sheet.DestroyWindow();
}

TEST_F(AlertCopyPages, CopyPageChecksFtpFieldsAndRestoresOnlyTheSwitches) {
    COpt sheet(-1);
    HWND page = Open(sheet, COpt::PAGE_COPY);
    auto* copy = static_cast<COptCopy*>(sheet.GetPage(COpt::PAGE_COPY));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_UC_IS_DEL)));
    Check(page, IDC_UC_IS_FTP, true);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_UC_IS_DEL)));
    ::SetDlgItemText(page, IDC_UC_FTP_ADDRESS, "ftp.example.org");
    ::SetDlgItemText(page, IDC_UC_FTP_ACCOUNT, "clerk");
    ::SetDlgItemText(page, IDC_UC_FTP_PASSWORD, "secret");
    // Address, account and password are filled in, so the folder is the one FTP field left to
    // complain about.
    EXPECT_FALSE(copy->OnKillActive());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Field 'Folder within FTP site' cannot be empty.");
    ::SetDlgItemText(page, IDC_UC_FTP_FOLD, "in");
    const std::string folder = root.File("copies");
    Check(page, IDC_UC_IS_FOLD, true);
    ::SetDlgItemText(page, IDC_UC_FOLD, folder.c_str());
    Shot(sheet.GetSafeHwnd(), "ringmoor_opt_copy");
    // Runs the leave check again, which now passes because the folder is given.
    ASSERT_TRUE(sheet.OnApply());
    const auto stored = Stored();
    EXPECT_TRUE(stored->GetBool("CopyIsCopyFtp") && stored->GetBool("CopyIsCopyFold"));
    EXPECT_EQ(stored->GetStr("CopyFtpFold"), "in");
    EXPECT_EQ(stored->GetStr("CopyFold"), folder.c_str());

    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_PAGE_RESTORE)));
    ::SendMessage(page, WM_COMMAND, MAKEWPARAM(IDC_PAGE_RESTORE, BN_CLICKED), 0);
    // Restore switches off the three actions but, unlike on the alerts page, keeps what was typed.
    EXPECT_FALSE(copy->GetValues().IsCopyFold || copy->GetValues().IsCopyFtp || copy->GetValues().IsDel);
    EXPECT_EQ(copy->GetValues().FtpAddress, "ftp.example.org") << "the texts stay";
    EXPECT_EQ(copy->GetValues().Fold, folder.c_str());
    // The typed texts are still there, so they must not count when the page decides whether there
    // is something to restore.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_PAGE_RESTORE)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_UC_FTP_ADDRESS)));
    sheet.DestroyWindow();
}

} // namespace
