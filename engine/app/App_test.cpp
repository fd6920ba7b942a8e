// The application object of the telephone engine's edition in this process: a start by hand is
// refused, the registration switches end the start, the error report has its seven lines, and
// the message boxes get their icons; the About box's texts.

#include "AboutBox.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "appres.h"

#include "MurCore.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "ShellApi.h"
#include "UiTest.h"

#include "ErrorRecord.h"
#include "TestRoot.h"
#include "WindowHooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// This test program is the telephone engine's edition, with an agreement file.
CSoftInst::CSoftInst() {
    // The test program defines this constructor itself: the common product data come first, then
    // the edition is replaced in the product and in each version, so that they agree.
    FillCorvaneProduct(*this);
    m_edition = "EDITION_DOMSE";
    for (CSoftVer& v : m_versions) {
        v.edition = m_edition;
        // LoadAgreement looks the file up by this flag, so the agreement test has to create a file
        // of this name.
        v.files.push_back({"app_test_license.txt", SOFTFILE_LICENCE});
    }
}

namespace {

struct Box {
    std::string text;
    UINT type;
};
// Shared by all the tests and filled by the hook; SetUp empties it before each one.
std::vector<Box> g_boxes;

// Stands in for the real message box: it records the text and type and answers OK at once, so no
// test waits for a user.
int AnswerBox(HWND, const char* text, const char*, UINT type) {
    g_boxes.push_back({text ? text : "", type});
    return IDOK;
}

class EngineApp : public ::testing::Test {
protected:
    void SetUp() override {
        dict::ui::SetMessageBoxHook(&AnswerBox);
        g_boxes.clear();
    }
    // The hook is global and would otherwise stay in force after the test.
    void TearDown() override { dict::ui::SetMessageBoxHook(nullptr); }
    // Puts the program's name in front, as argv[0] has it, and runs the application's start. The
    // pointers are kept in a member, so the array given to SetArgs lives as long as the test.
    BOOL Start(std::vector<const char*> args) {
        args.insert(args.begin(), "corvane");
        m_args = args;
        CMainApp::SetArgs(static_cast<int>(m_args.size()), const_cast<char**>(m_args.data()));
        return theApp.InitInstance();
    }
    dict::test::TestRoot root;
    std::vector<const char*> m_args;
};

TEST_F(EngineApp, AStartByHandIsRefused) {
    EXPECT_FALSE(Start({}));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "The program cannot be started manually.");
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    // A refused start must also show in the exit code.
    EXPECT_NE(theApp.ExitInstance(), 0);
}

TEST_F(EngineApp, TheAutomationEngineKeepsItsWindowHiddenAndUsesOnlyItsTrayIcon) {
    // COM adds this switch when it starts a local server for a client.
    ASSERT_TRUE(Start({"-Embedding"}));
    CMainFrame* frame = GetMainFrame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_TRUE(frame->GetMainView());
    char cls[64] = {};
    ::GetClassName(frame->m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, "Quorvan_BentuServ_Class");
    EXPECT_TRUE(theApp.GetRecentFiles().empty());

    // every box of the engine is answered with OK at once; its text is the client's error text
    EXPECT_EQ(theApp.DoMessageBox("Something to tell.", MB_YESNO, 0), IDOK);
    // The answer is OK even though a Yes/No box was asked for, and the hook was not called: the
    // text went to the server object instead.
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_STREQ(GetServerHolder()->GetObject()->GetErrText(), "Something to tell.");

    // the client's tray icon: the window stays hidden, a left click does nothing
    EXPECT_EQ(frame->SendMessage(WM_OLETRAYADD), 0);
    EXPECT_EQ(frame->GetState(), FRAME_TRAY);
    auto icon = dict::ui::TrayIcon(frame->m_hWnd, 1);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, "MUR server");
    dict::ui::ClickTrayIcon(frame->m_hWnd, 1, WM_LBUTTONDOWN);
    dict::ui::ClickTrayIcon(frame->m_hWnd, 1, WM_LBUTTONUP);
    dict::ui::test::WaitFor([&] { return frame->GetState() == FRAME_TRAY && !frame->IsWindowVisible(); });
    EXPECT_EQ(frame->GetState(), FRAME_TRAY);
    EXPECT_FALSE(frame->IsWindowVisible());

    // its menu: nothing records, so "&Close" is offered; it removes the icon, the engine stays
    HMENU tray = ::GetSubMenu(frame->GetTrayMenu(), 0);
    // The states of the menu items are set here, so this comes before the check of the Close item.
    frame->PrepareTrayMenu(TRUE);
    EXPECT_FALSE(::GetMenuState(tray, ID_TRAY_QUIT, MF_BYCOMMAND) & MF_GRAYED);
    frame->RunTrayCommand(ID_TRAY_QUIT, TRUE);
    // Leaving the tray returns the frame to its normal state without showing it, and the window
    // must survive.
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_TRUE(::IsWindow(frame->m_hWnd));
    frame->DestroyWindow();
    theApp.ExitInstance();
}

TEST_F(EngineApp, TheErrorReportHasItsSevenLinesAndTheDetails) {
    // The code 0x20 is expected in the report in both notations, as 0x20(32).
    theLastError.Set("Test::Point_1", 0x20, "A failure.", "the details\r\n", 0);
    CString report = theApp.BuildReportText();
    std::vector<std::string> labels;
    std::string text = report.GetString();
    size_t pos = 0;
    // Each round takes one line up to its CR LF and keeps the part before the first colon, so
    // "Code: 0x20(32)" gives "Code". After seven rounds pos stands at the start of the details,
    // which the last text check relies on.
    for (int i = 0; i < 7; ++i) {
        size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        labels.push_back(line.substr(0, line.find(':')));
        pos = end + 2;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Product", "Type install", "System", "Time loc", "Time utc",
                                                "Point", "Code"}));
    EXPECT_NE(text.find("Product: MUR server 2.41 (build 10)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Type install: reg=0 set=0 acc=-1\r\n"), std::string::npos);
    EXPECT_NE(text.find("Point: Test::Point_1\r\n"), std::string::npos);
    EXPECT_NE(text.find("Code: 0x20(32)\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(pos), "the details\r\n");

    // while the record keeps the first error, nothing is shown and the mode is the answer
    theLastError.PushKeepFirst(2);
    // The 2 is the mode pushed in the line before, handed back as the answer.
    EXPECT_EQ(theApp.ReportError(), 2);
    theLastError.PopKeepFirst();
    EXPECT_TRUE(g_boxes.empty());
    // The error record is global, so it is emptied for the tests that follow.
    theLastError.Clear();
}

TEST_F(EngineApp, BoxesWithoutAnIconGetOne) {
    // Boxes offering only OK, or a retry, get the error icon; those asking Yes/No or OK/Cancel get
    // the warning icon. The last case shows that an icon already given is kept.
    struct Case {
        UINT type;
        UINT icon;
    } cases[] = {
        {MB_OK, MB_ICONERROR},
        {MB_RETRYCANCEL, MB_ICONERROR},
        {MB_ABORTRETRYIGNORE, MB_ICONERROR},
        {MB_YESNO, MB_ICONWARNING},
        {MB_OKCANCEL, MB_ICONWARNING},
        {MB_YESNOCANCEL, MB_ICONWARNING},
        {MB_OK | MB_ICONINFORMATION, MB_ICONINFORMATION},
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        theApp.DoMessageBox("text", c.type, 0);
        ASSERT_EQ(g_boxes.size(), 1u);
        // The mask leaves only the icon bits, as the type also holds the buttons. The type is
        // printed to tell which case failed.
        EXPECT_EQ(g_boxes[0].type & MB_ICONMASK, c.icon) << c.type;
    }
}

TEST_F(EngineApp, AboutTextTellsHowTheProgramWasInstalled) {
    struct Case {
        int reg, set, access;
        std::vector<std::string> lines; // lines 2 and 3
    } cases[] = {
        {1, 1, 0, {"Common  Application", "One set of Options for all users (read-only access)"}},
        {1, 1, 1, {"Common  Application", "One set of Options for all users (full access)"}},
        {1, 1, -1, {"Common  Application", "One set of Options for all users"}},
        {1, 0, -1, {"Common  Application", "One set of Options for each user"}},
        {0, 0, -1, {"Single User Application", "One set of Options for one user"}},
    };
    for (const Case& c : cases) {
        std::string text = CAboutBox::BuildInfoText(c.reg, c.set, c.access).GetString();
        std::vector<std::string> lines;
        // Collects the lines ended by CR LF; p moves two characters past each end, and a rest
        // without an ending would not be counted.
        for (size_t p = 0, e; (e = text.find("\r\n", p)) != std::string::npos; p = e + 2)
            lines.push_back(text.substr(p, e - p));
        // Stops the test here if lines are lacking, since indexes up to 5 are read below.
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "MUR server 2.41 (build 10)");
        // The end of the range is exclusive: indexes 1 and 2 are compared, the kind of
        // installation and the options line.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 3), c.lines);
        EXPECT_EQ(lines[3], "Copyright (C) Quorvan. All rights reserved.");
        // Only the beginning is compared, so the check does not depend on a date; rfind from
        // position 0 finds the label at the very start or not at all.
        EXPECT_EQ(lines[4].rfind("Install date: ", 0), 0u);
        // No folder is found here, yet the line with its label is still present.
        EXPECT_EQ(lines[5], "Install path: ");
    }
}

TEST_F(EngineApp, TheAgreementIsReadBesideTheProgramOrTheViewerSaysItCannot) {
    char self[4096] = {};
    // readlink writes no closing zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string dir(self, static_cast<size_t>(n));
    // The slash is kept, so the file name can be appended directly.
    dir = dir.substr(0, dir.rfind('/') + 1);
    const std::string path = dir + "app_test_license.txt";
    // A file left by an interrupted run would make the first reading succeed, where the error text
    // is expected.
    std::remove(path.c_str());
    EXPECT_EQ(std::string(CAgreementDlg::LoadAgreement().GetString()),
              "Error reading file.\r\nReview the license agreement in the license.txt file.");
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before it is read. Binary mode keeps the CR LF as written.
    std::ofstream(path, std::ios::binary) << "Terms of use.\r\nLine two.";
    EXPECT_EQ(std::string(CAgreementDlg::LoadAgreement().GetString()), "Terms of use.\r\nLine two.");
    std::remove(path.c_str());
}

} // namespace
