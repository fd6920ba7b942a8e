/*
 * Drives the real report window from inside its own modal loop and checks what it shows, copies
 * and mails. RunReport builds the dialog, runs a test's steps once it is open and then closes it.
 * Configuration files written under a TestRoot choose the support address and send mail to an
 * outbox folder, where the result can be read back.
 */
#include "ErrorDlg.h"
#include "ErrorRecord.h"

#include "Mapi.h"
#include "Root.h"
#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Binary mode keeps CR LF pairs intact for the searches below. A file that cannot be opened reads
// as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Opens the report window and runs steps inside its modal loop; the window is closed after.
void RunReport(DWORD flags, const char* message, const std::function<void(CErrorDlg&)>& steps) {
    // The title's spaces and the report's outer line breaks are there to be trimmed by the
    // constructor.
    CErrorDlg dlg(nullptr, " Recorder ", message, "\r\nPoint: CMainView::OnSave_1\r\nCode: 5\r\n", nullptr, flags);
    // The steps are registered before DoModal because that call blocks until the window closes. A
    // failed ASSERT inside them leaves only the inner lambda, so the close command is still sent.
    dict::ui::test::WhenModal([&] {
        steps(dlg);
        ::SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}
} // namespace

TEST(ErrorDlg, OpensExpandsCopiesAndMailsToTheOutbox) {
    dict::test::TestRoot root;
    // Both settings must exist before the window opens, since OnInitDialog asks whether mail is
    // available.
    std::ofstream(dict::ConfigDir() + "/mail.conf") << "outbox=1\n";
    std::ofstream(dict::ConfigDir() + "/errorreport.conf") << "SupportAddress=help@example.org\n";
    RunReport(MB_ICONEXCLAMATION, "\r\n\r\nThe file cannot be saved.  ", [](CErrorDlg& dlg) {
        CString caption, shown;
        dlg.GetWindowText(caption);
        dlg.m_message.GetWindowText(shown);
        EXPECT_EQ(caption, CString("Recorder"));
        EXPECT_EQ(shown, CString("The file cannot be saved.")) << "texts are trimmed";
        EXPECT_TRUE(dlg.m_mailButton.IsWindowEnabled());
        CRect collapsed;
        dlg.GetWindowRect(&collapsed);
        EXPECT_FALSE(dlg.m_details.IsWindowVisible());
        // SendMessage returns after the click is handled, so the new state can be checked at once.
        dlg.m_detailsButton.SendMessage(BM_CLICK);
        EXPECT_TRUE(dlg.m_details.IsWindowVisible());
        CString label;
        dlg.m_detailsButton.GetWindowText(label);
        EXPECT_EQ(label, CString("&Details<<"));
        CRect expanded;
        dlg.GetWindowRect(&expanded);
        EXPECT_GT(expanded.Height(), collapsed.Height());
        dict::ui::test::Pump(50);
        dict::ui::test::Screenshot(dlg.m_hWnd, "error_report_window");

        dlg.m_copyButton.SendMessage(BM_CLICK);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE h = GetClipboardData(CF_TEXT);
        ASSERT_NE(h, nullptr);
        std::string copied(static_cast<const char*>(GlobalLock(h)));
        GlobalUnlock(h);
        CloseClipboard();
        // The report's own outer line breaks are gone; those around the separators come from
        // GetReportText.
        const std::string sep(30, '-');
        EXPECT_EQ(copied, "\r\n" + sep + "\r\nThe file cannot be saved.\r\n" + sep +
                              "\r\nPoint: CMainView::OnSave_1\r\nCode: 5\r\n" + sep + "\r\n\r\n");

        dlg.m_mailButton.SendMessage(BM_CLICK);
        std::string eml = ReadAll(dict::mapi::OutboxDir() + "/mail1.eml");
        EXPECT_NE(eml.find("To: help@example.org\r\n"), std::string::npos);
        EXPECT_NE(eml.find("Subject: Troubles\r\n"), std::string::npos);
        EXPECT_NE(eml.find("Point: CMainView::OnSave_1"), std::string::npos);

        // A visible copy button means the window is expanded, so the next click collapses it.
        EXPECT_TRUE(dlg.m_copyButton.IsWindowVisible());
        dlg.m_detailsButton.SendMessage(BM_CLICK);
        CRect again;
        dlg.GetWindowRect(&again);
        EXPECT_EQ(again.Height(), collapsed.Height()) << "collapsing restores the size exactly";
        EXPECT_EQ(again.Width(), collapsed.Width());
    });
}

TEST(ErrorDlg, LongMessagesWidenTheWindowAndMailErrorsHaveNoMailButton) {
    dict::test::TestRoot root;
    std::ofstream(dict::ConfigDir() + "/mail.conf") << "outbox=1\n";
    CRect shortRect, longRect;
    // 156 and 157 characters lie on either side of the limit where the window grows.
    RunReport(0, std::string(156, 'x').c_str(), [&](CErrorDlg& dlg) { dlg.GetWindowRect(&shortRect); });
    RunReport(ErrFlagNoMail | MB_ICONASTERISK, std::string(157, 'x').c_str(), [&](CErrorDlg& dlg) {
        dlg.GetWindowRect(&longRect);
        EXPECT_FALSE(dlg.m_mailButton.IsWindowEnabled());
    });
    // The cast cuts 422.4 to 422, just as the window code does.
    EXPECT_EQ(longRect.Width(), static_cast<int>(400 * 1.1 * 0.96));
    EXPECT_EQ(shortRect.Width(), 384);
    EXPECT_EQ(shortRect.Height(), 110);
}

TEST(ErrorDlg, ASupportAddressWithControlCharactersIsRefused) {
    dict::test::TestRoot root;
    // The configured value ends in byte 0x01, which makes the whole address empty rather than
    // shortened.
    std::ofstream(dict::ConfigDir() + "/errorreport.conf") << "SupportAddress=a@b.c\x01" << "\n";
    EXPECT_TRUE(CErrorDlg::SupportAddress().IsEmpty());
    // OpenMailto makes its own check: an added query part and a leading hyphen are both refused.
    EXPECT_FALSE(dict::mapi::OpenMailto("a@b.c?subject=x"));
    EXPECT_FALSE(dict::mapi::OpenMailto("-a@b.c"));
}
