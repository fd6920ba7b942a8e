/*
 * Tests the tray calls and ShellExecute against the state and arguments they produce. For the
 * tray, a window procedure records callback messages in g_tray, and the test compares them with
 * the clicks it simulated. For ShellExecute, LaunchGuard stands in for the process start and keeps
 * the program, arguments and folder; the last test leaves it out and runs a real script.
 */
#include "ShellApi.h"

#include "UiCore.h"
#include "UiTest.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPixmap>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr UINT kTrayMsg = WM_USER + 5;
std::vector<std::pair<WPARAM, LPARAM>> g_tray;

// Records the callback's two parameters and leaves other messages to the default handling.
LRESULT TrayOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kTrayMsg) {
        g_tray.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Fills every field whatever the flags say, so a test can show that unflagged ones are ignored.
NOTIFYICONDATA Data(HWND hwnd, UINT flags, HICON icon, const char* tip) {
    NOTIFYICONDATA d{};
    d.cbSize = 488;
    d.hWnd = hwnd;
    d.uID = 1;
    d.uFlags = flags;
    d.uCallbackMessage = kTrayMsg;
    d.hIcon = icon;
    // Copies at most 127 characters; the zeroed struct supplies the terminator for a longer tip.
    std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
    return d;
}

// Replaces real starts while it lives. The hook captures this, so the guard must stay where it was
// made, and its destructor removes the hook before the members go away. It reports success every
// time.
struct LaunchGuard {
    std::string program, dir;
    std::vector<std::string> args;
    LaunchGuard() {
        dict::ui::SetShellLauncher(
            [this](const std::string& p, const std::vector<std::string>& a, const std::string& d) {
                program = p;
                args = a;
                dir = d;
                return true;
            });
    }
    ~LaunchGuard() { dict::ui::SetShellLauncher(nullptr); }
};

// ShellExecute returns a status in the form of a handle: above 32 is success, so 42 passes and
// SE_ERR_NOASSOC, 31, does not.
bool Ok(HINSTANCE h) {
    return reinterpret_cast<INT_PTR>(h) > 32;
}
} // namespace

// Add, modify and delete keep the icon's state, with or without a tray; clicks arrive as
// the callback message.
TEST(ShellApi, TrayIconLifeCycleAndCallback) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    WNDCLASS wc{};
    wc.lpfnWndProc = TrayOwnerProc;
    wc.lpszClassName = "TrayOwnerTest";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND hwnd =
        CreateWindowEx(0, "TrayOwnerTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    QPixmap pm(16, 16);
    pm.fill(Qt::red);
    HICON icon = static_cast<HICON>(dict::ui::NewImageHandle(pm, true));

    NOTIFYICONDATA d = Data(hwnd, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon, "Recording");
    // Nothing has been added under this window and id, so a change must fail and must not create
    // an entry.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &d)); // not there yet
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d)); // twice
    auto s = dict::ui::TrayIcon(hwnd, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->callbackMessage, kTrayMsg);
    EXPECT_EQ(s->icon, icon);
    EXPECT_EQ(s->tip, "Recording");

    // a change of the tip alone keeps the icon
    NOTIFYICONDATA tip = Data(hwnd, NIF_TIP, nullptr, "Paused");
    // The data holds a null icon, but only NIF_TIP is set, so the stored icon has to survive.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &tip));
    EXPECT_EQ(dict::ui::TrayIcon(hwnd, 1)->tip, "Paused");
    EXPECT_EQ(dict::ui::TrayIcon(hwnd, 1)->icon, icon);

    g_tray.clear();
    dict::ui::ClickTrayIcon(hwnd, 1, WM_RBUTTONUP);
    // The click is posted, not sent, so it arrives only once messages are processed.
    dict::ui::test::WaitFor([] { return !g_tray.empty(); });
    ASSERT_EQ(g_tray.size(), 1u);
    // wParam is the icon id, 1, and lParam the mouse message.
    EXPECT_EQ(g_tray[0], (std::pair<WPARAM, LPARAM>{1, WM_RBUTTONUP}));

    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(dict::ui::TrayIcon(hwnd, 1));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
    DestroyWindow(hwnd);
}

// Documents and addresses go to the opener as one argument each, never through a shell.
TEST(ShellApi, ShellExecutePassesArgumentsAsTheyAre) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    // The name has a leading dash, spaces and a semicolon: an option parser or a shell would each
    // take it apart.
    std::string doc = root.Path() + "/-odd name; rm -rf x.txt";
    std::ofstream(doc) << "x";
    {
        // A new guard in each block starts with empty fields, so no result can come from the call
        // before.
        LaunchGuard g;
        ASSERT_TRUE(Ok(
            ShellExecute(nullptr, "open", "mailto:help@example.com?subject=a b", nullptr, nullptr, SW_HIDE)));
        EXPECT_EQ(g.program, "xdg-open");
        EXPECT_EQ(g.args, (std::vector<std::string>{"mailto:help@example.com?subject=a b"}));
    }
    {
        LaunchGuard g;
        ASSERT_TRUE(
            Ok(ShellExecute(nullptr, nullptr, doc.c_str(), nullptr, root.Path().c_str(), SW_SHOWNORMAL)));
        EXPECT_EQ(g.args, (std::vector<std::string>{doc}));
        EXPECT_EQ(g.dir, root.Path());
    }
    {
        // a relative name becomes absolute, so that a leading "-" is no option of the opener
        LaunchGuard g;
        // The current folder belongs to the whole process and stays changed after this block.
        QDir::setCurrent(dict::ui::Q(root.Path()));
        ASSERT_TRUE(
            Ok(ShellExecute(nullptr, nullptr, "-odd name; rm -rf x.txt", nullptr, nullptr, SW_SHOWNORMAL)));
        EXPECT_EQ(g.args, (std::vector<std::string>{doc}));
    }
    {
        LaunchGuard g;
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", (root.Path() + "/missing").c_str(),
                                                         nullptr, nullptr, SW_SHOWNORMAL)),
                  SE_ERR_FNF);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "print", doc.c_str(), nullptr, nullptr, 1)),
                  SE_ERR_NOASSOC);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "", nullptr, nullptr, 1)),
                  SE_ERR_FNF);
        // An empty program shows that all three refusals came before the launcher was reached.
        EXPECT_TRUE(g.program.empty());
    }
}

// A real start: a program with parameters runs with them split as words, no shell.
TEST(ShellApi, ShellExecuteRunsAProgramWithItsParameters) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    std::string script = root.Path() + "/echoargs.sh";
    std::string out = root.Path() + "/out.txt";
    // The script writes each argument on a line of its own, so the file shows where one ends and
    // the next begins.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << out << "\"\n";
    // Without the execute permission ShellExecute would hand the script to the opener and ignore
    // the parameters.
    QFile::setPermissions(dict::ui::Q(script),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(
        Ok(ShellExecute(nullptr, "open", script.c_str(), "one \"two words\" ;date", nullptr, SW_HIDE)));
    std::string text;
    // The program runs detached and there is no handle to wait on, so the file is read again until
    // it is complete.
    dict::ui::test::WaitFor([&] {
        std::ifstream f(out);
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        // The full text has 20 characters: 4 for "one", 10 for "two words" and 6 for ";date", line
        // ends included. A smaller limit could catch a half-written file.
        return text.size() >= 20;
    });
    // The quotes keep two words together, and ";date" arrives as plain text; a shell would have
    // run it as a command.
    EXPECT_EQ(text, "one\ntwo words\n;date\n");
}
