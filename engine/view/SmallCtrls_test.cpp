// The small control classes: the edit that need not select on focus, the button that cannot be
// made the default, the toolbar with forced tips, the trackbar range helper and the hyperlink
// label's clicks.

#include "HyperLink.h"
#include "NoDefButton.h"
#include "NoSelEdit.h"
#include "TipToolBar.h"

#include "CommCtrl.h"
#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

namespace {
constexpr UINT kLinkMsg = WM_USER + 7;
int g_posted = 0;

// Counts the link's notifications and leaves the rest to the default handling, so g_posted changes
// only through kLinkMsg or a reset.
LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kLinkMsg)
        ++g_posted;
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// A real top-level window for the controls under test. Tests declare it first, so it is destroyed
// after the control objects declared behind it.
struct Parent {
    dict::test::TestRoot root;
    HWND hwnd = nullptr;
    CWnd wnd;
    Parent() {
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "LinkParent";
        ::RegisterClass(&wc);
        hwnd = ::CreateWindowEx(0, "LinkParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        wnd.Attach(hwnd);
        g_posted = 0;
    }
    ~Parent() {
        // The wrapper lets go of the handle first, so the window is destroyed just once, by the
        // explicit call.
        wnd.Detach();
        ::DestroyWindow(hwnd);
    }
    HWND Child(const char* cls, DWORD style, int id) {
        return ::CreateWindowEx(0, cls, "x", WS_CHILD | WS_VISIBLE | style, 10, 10, 100, 20, hwnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
};
} // namespace

TEST(SmallCtrls, NoSelEditDropsHasSetSelOnlyWhenAsked) {
    Parent p;
    CNoSelEdit plain, quiet;
    plain.SubclassWindow(p.Child("EDIT", 0, 1));
    quiet.SubclassWindow(p.Child("EDIT", 0, 2));
    quiet.m_selectOnFocus = FALSE;
    // The answer with the flag at its default serves as the reference for the other control.
    const LRESULT raw = ::SendMessage(plain.m_hWnd, WM_GETDLGCODE, 0, 0);
    EXPECT_TRUE(raw & DLGC_HASSETSEL) << "flag 1: exactly the edit control's answer";
    // Comparing the whole value also proves that no other dialog code bit was lost.
    EXPECT_EQ(::SendMessage(quiet.m_hWnd, WM_GETDLGCODE, 0, 0), raw & ~static_cast<LRESULT>(DLGC_HASSETSEL));
}

TEST(SmallCtrls, NoDefButtonRefusesTheDefaultStyle) {
    Parent p;
    CNoDefButton allowed, refused;
    // BS_PUSHBUTTON is 0, so the default style bit is certain to be clear before the message is
    // sent.
    allowed.SubclassWindow(p.Child("BUTTON", BS_PUSHBUTTON, 1));
    refused.SubclassWindow(p.Child("BUTTON", BS_PUSHBUTTON, 2));
    refused.m_defAllowed = FALSE;
    ::SendMessage(allowed.m_hWnd, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    ::SendMessage(refused.m_hWnd, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_TRUE(::GetWindowLong(allowed.m_hWnd, GWL_STYLE) & BS_DEFPUSHBUTTON);
    EXPECT_FALSE(::GetWindowLong(refused.m_hWnd, GWL_STYLE) & BS_DEFPUSHBUTTON);
}

TEST(SmallCtrls, TipToolBarForcesItsTipsOnlyWhenAsked) {
    Parent p;
    CTipToolBar bar;
    ASSERT_TRUE(bar.CreateEx(&p.wnd, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP));
    const UINT ids[] = {101, ID_SEPARATOR, 102};
    ASSERT_TRUE(bar.SetButtons(ids, 3));
    RECT r{};
    // The separator takes an index of its own, so index 2 is the button with command 102.
    bar.GetItemRect(2, &r);
    const CPoint inside((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Both settings must find the same tool; only the flag in the answer may differ.
    for (BOOL force : {FALSE, TRUE}) {
        bar.m_forceTip = force;
        TOOLINFO ti{};
        ti.cbSize = sizeof ti;
        EXPECT_EQ(bar.OnToolHitTest(inside, &ti), 102);
        EXPECT_EQ((ti.uFlags & TTF_ALWAYSTIP) != 0, force != FALSE);
        // A fresh structure starts with zero flags, so a flag set on a miss would show.
        TOOLINFO none{};
        none.cbSize = sizeof none;
        EXPECT_EQ(bar.OnToolHitTest(CPoint(-5, -5), &none), -1);
        EXPECT_EQ(none.uFlags, 0u) << "no tool, no flag";
    }
}

TEST(SmallCtrls, SetTrackSelMarksTheRange) {
    Parent p;
    CWnd bar;
    // Without TBS_ENABLESELRANGE a trackbar keeps no selection. The range is widened to 200 first,
    // because 150 lies beyond the default maximum of 100.
    bar.Attach(p.Child(TRACKBAR_CLASS, TBS_ENABLESELRANGE, 3));
    ::SendMessage(bar.m_hWnd, TBM_SETRANGE, FALSE, MAKELPARAM(0, 200));
    SetTrackSel(&bar, 20, 150);
    EXPECT_EQ(::SendMessage(bar.m_hWnd, TBM_GETSELSTART, 0, 0), 20);
    EXPECT_EQ(::SendMessage(bar.m_hWnd, TBM_GETSELEND, 0, 0), 150);
    // Attach only borrowed the handle; the parent destroys the trackbar together with its other
    // children.
    bar.Detach();
}

TEST(SmallCtrls, HyperLinkTakesTheStaticsPlaceAndPostsOnlyOnACleanClick) {
    Parent p;
    CWnd placeholder;
    placeholder.Attach(p.Child("STATIC", 0, 4));
    ::MoveWindow(placeholder.m_hWnd, 20, 30, 120, 16, FALSE);
    CHyperLink link;
    ASSERT_TRUE(link.Create(&p.wnd, &placeholder, nullptr, "www.example.org", ::LoadCursor(nullptr, IDC_HAND),
                            kLinkMsg));
    EXPECT_FALSE(::IsWindowVisible(placeholder.m_hWnd)) << "the static stays hidden";
    CRect r;
    link.GetWindowRect(&r);
    // The label's place comes back in screen coordinates and must be converted before it can be
    // compared with the position given to the static.
    p.wnd.ScreenToClient(&r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    // An edit style on the label shows that it is built as a read-only edit control.
    EXPECT_TRUE(::GetWindowLong(link.m_hWnd, GWL_STYLE) & ES_READONLY);
    CString text;
    link.GetWindowText(text);
    EXPECT_EQ(text, "www.example.org");

    struct Step {
        UINT msg;
    };
    // A press and release counts once; a move in between cancels it, and a release without a press
    // does nothing. In the third row the double-click message takes the place of the second press,
    // so its release adds no second post.
    const struct {
        std::vector<UINT> msgs;
        int posts;
    } cases[] = {
        {{WM_LBUTTONDOWN, WM_LBUTTONUP}, 1},
        {{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}, 0},
        {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}, 1},
        {{WM_LBUTTONUP}, 0},
    };
    for (const auto& c : cases) {
        g_posted = 0;
        for (UINT m : c.msgs)
            ::SendMessage(link.m_hWnd, m, 0, MAKELPARAM(2, 2));
        // Posted messages wait in the queue, so they must be pumped before the count is read.
        dict::ui::test::Pump(20);
        EXPECT_EQ(g_posted, c.posts) << c.msgs.size();
    }
    // Its colour comes through the parent's colour request.
    HBRUSH brush = nullptr;
    HDC dc = ::GetDC(link.m_hWnd);
    // The label answers only for its own window: it sets the text colour on the given context, and
    // for the hidden static it returns FALSE.
    EXPECT_TRUE(link.OnParentCtlColor(dc, link.m_hWnd, &brush));
    EXPECT_EQ(::GetTextColor(dc), RGB(0, 0, 255));
    EXPECT_FALSE(link.OnParentCtlColor(dc, placeholder.m_hWnd, &brush));
    ::ReleaseDC(link.m_hWnd, dc);
    placeholder.Detach();
}
