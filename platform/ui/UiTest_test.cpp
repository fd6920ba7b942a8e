// The layout check every window test runs on its first show.
#include "UiTest.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <string>

using dict::ui::test::LayoutProblems;

namespace {
// Builds real windows with a few child controls at chosen coordinates and checks what
// LayoutProblems reports for them. Parent's constructor registers a class and shows a 300 by 200
// window, Add puts visible children into it, and the destructor destroys the window when the test
// ends. One test expects an empty report, the other one sentence for each fault present.
struct Parent {
    HWND hwnd = nullptr;
    Parent() {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "LayoutCheckParent";
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, "LayoutCheckParent", "Layout", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300,
                              200, nullptr, nullptr, nullptr, nullptr);
    }
    ~Parent() { DestroyWindow(hwnd); }
    HWND Add(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
};
} // namespace

TEST(LayoutCheck, SideBySideControlsAndAGroupBoxAroundThemPass) {
    Parent p;
    p.Add("Button", "Box", BS_GROUPBOX, 5, 5, 200, 100, 1);
    p.Add("Button", "One", 0, 10, 20, 80, 24, 2);
    p.Add("Button", "Two", 0, 100, 20, 80, 24, 3);
    auto problems = LayoutProblems(p.hwnd);
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(LayoutCheck, OverlappingAndOverhangingControlsAreNamed) {
    Parent p;
    p.Add("Button", "One", 0, 10, 20, 80, 24, 2);
    // "One" covers x 10 to 90 and y 20 to 44, this one x 60 to 140 and y 30 to 54, so they share
    // 30 by 14 pixels.
    p.Add("Button", "Two", 0, 60, 30, 80, 24, 3);
    // Lies exactly on "One", so the single expected problem also shows that hidden controls are
    // not counted.
    HWND hidden = p.Add("Button", "Hidden", 0, 10, 20, 80, 24, 4);
    ShowWindow(hidden, SW_HIDE);
    auto problems = LayoutProblems(p.hwnd);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\"One\" overlaps"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("\"Two\""), std::string::npos) << problems[0];

    // Runs from x 250 to 450, past the 300 wide window; the overlap from before remains, hence two
    // problems.
    p.Add("Edit", "Wide", 0, 250, 150, 200, 24, 5);
    problems = LayoutProblems(p.hwnd);
    ASSERT_EQ(problems.size(), 2u) << problems[0];
    EXPECT_NE(problems[0].find("\"Wide\" reaches outside"), std::string::npos) << problems[0];
}
