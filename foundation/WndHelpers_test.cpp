/*
 * Checks the class comparison and the window search against real windows, in this process and
 * across two. For the second case the parent forks and starts this same program with a filter that
 * picks only the copy's test; the copy makes its window, writes one byte to an inherited pipe and
 * pumps messages until told to quit. The parent must read that byte before it searches, or the
 * window might not exist yet.
 */
#include "WndHelpers.h"

#include "UiTest.h"
#include "WinUser.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
HWND MakeWindow(const char* cls) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = cls;
    // The result is ignored: a test may make two windows of one class, and the first registration
    // serves both.
    RegisterClass(&wc);
    return CreateWindowEx(0, cls, "", WS_OVERLAPPED, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
}
} // namespace

TEST(WndHelpers, IsWndClassComparesWithoutCaseWithinRoomFor32) {
    dict::test::TestRoot root;
    HWND plain = MakeWindow("Quorvan_Bentu_Class");
    // The name has 38 characters, so IsWndClass sees only the first 31, up to "Cha", and the full
    // name no longer matches.
    HWND longer = MakeWindow("A_Class_Name_Longer_Than_31_Characters");
    HWND button = CreateWindowEx(0, "Button", "x", WS_CHILD | BS_PUSHBUTTON, 0, 0, 10, 10, plain, nullptr, nullptr,
                                 nullptr);
    struct Case {
        HWND h;
        const char* name;
        BOOL expected;
    } cases[] = {
        {plain, "quorvan_bentu_class", TRUE},
        {plain, "Quorvan_Bentu", FALSE},
        {button, "button", TRUE},
        {button, "Edit", FALSE},
        {longer, "A_Class_Name_Longer_Than_31_Characters", FALSE},  // read cut to 31
        {longer, "A_Class_Name_Longer_Than_31_Cha", TRUE},
        {nullptr, "Button", FALSE},
        {plain, nullptr, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWndClass(c.h, c.name), c.expected) << (c.name ? c.name : "(null)");
    DestroyWindow(plain);
    DestroyWindow(longer);
}

TEST(WndHelpers, FindOtherWndSkipsTheGivenWindow) {
    dict::test::TestRoot root;
    HWND first = MakeWindow("Dict_Main_Class");
    HWND second = MakeWindow("Dict_Main_Class");
    MakeWindow("Dict_Other_Class");
    ASSERT_NE(FindOtherWnd("dict_main_class", nullptr), nullptr);
    CWnd* other = FindOtherWnd("DICT_MAIN_CLASS", first);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_hWnd, second);
    // Skipping each window in turn shows that the result does not hang on the order of
    // enumeration.
    EXPECT_EQ(FindOtherWnd("Dict_Main_Class", second)->m_hWnd, first);
    DestroyWindow(second);
    EXPECT_EQ(FindOtherWnd("Dict_Main_Class", first), nullptr) << "only the skipped one is left";
    EXPECT_EQ(FindOtherWnd("No_Such_Class", nullptr), nullptr);
    DestroyWindow(first);
}

// The other copy of the program for the test below: this test program started again, on its own
// (a process whose window layer is up already cannot lend it to a forked child).
TEST(WndHelpersCopy, ServesAWindowUntilToldToEnd) {
    // The variable holds the number of the pipe's write end; an ordinary run lacks it and skips
    // this test.
    const char* fd = std::getenv("DICT_WNDHELPERS_COPY");
    if (!fd)
        GTEST_SKIP() << "only as the other copy";
    WNDCLASS wc{};
    wc.lpszClassName = "Dict_Copy_Class";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 12) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    };
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, "Dict_Copy_Class", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(h, nullptr);
    char c = 'R';
    (void)!write(std::atoi(fd), &c, 1);
    // Should the quit message never come, the alarm signal ends the copy after 20 seconds.
    alarm(20);
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0))
        DispatchMessage(&m);
}

// The running copy that takes over the hot keys is another process.
TEST(WndHelpers, FindOtherWndFindsTheWindowOfAnotherProcess) {
    dict::test::TestRoot root;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The number stays valid in the new program because pipe() does not mark its descriptors
        // close-on-exec.
        const std::string fd = std::to_string(fds[1]);
        ::setenv("DICT_WNDHELPERS_COPY", fd.c_str(), 1);
        execl("/proc/self/exe", "copy", "--gtest_filter=WndHelpersCopy.*", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end closed, a copy that dies early makes the read below return 0 instead of
    // blocking.
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    HWND mine = MakeWindow("Dict_Copy_Class");
    CWnd* other = FindOtherWnd("dict_copy_class", mine);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->m_hWnd, mine);
    DWORD pid = 0;
    GetWindowThreadProcessId(other->m_hWnd, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(child));
    EXPECT_TRUE(other->PostMessage(WM_USER + 12));
    int status = 0;
    waitpid(child, &status, 0);
    // A copy killed by its alarm would not count as exited, so this shows that the posted message
    // arrived.
    EXPECT_TRUE(WIFEXITED(status));
    DestroyWindow(mine);
    close(fds[0]);
}
