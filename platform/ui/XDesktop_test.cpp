// Windows on a real X desktop (a private Xvfb per test): a frame's client area lies below its
// menu bar from the first show; keys held before the program started are seen; a window the
// desktop drags is told as a move loop, and the program's own loop follows the pointer.

#include "ControlBar.h"
#include "FrameWnd.h"
#include "UiCore.h"
#include "UiTest.h"
#include "XTestServer.h"

#include "Keyboard.h"

#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using dict::ui::test::Pump;
using dict::ui::test::WaitFor;
using dict::ui::test::XTestServer;

namespace {

struct Seen {
    UINT msg;
    RECT rect;
};
std::vector<Seen> g_seen;
int g_snapLeft = -1; // WM_MOVING: a left edge within 15 pixels of this jumps onto it

LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        g_seen.push_back({m, RECT{}});
        return 0;
    case WM_MOVING:
    case WM_SIZING: {
        auto* r = reinterpret_cast<RECT*>(l);
        if (m == WM_MOVING && g_snapLeft >= 0 && std::abs(r->left - g_snapLeft) <= 15) {
            const LONG d = g_snapLeft - r->left;
            r->left += d;
            r->right += d;
        }
        g_seen.push_back({m, *r});
        return TRUE;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

HWND MakeFrame(bool withMenu, int x = 100, int y = 80) {
    WNDCLASS wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "DictXDesktopFrame";
    RegisterClass(&wc);
    HMENU menu = nullptr;
    if (withMenu) {
        menu = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, 100, "&Open");
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
        AppendMenu(menu, MF_STRING, 101, "&Help");
    }
    return CreateWindowEx(0, "DictXDesktopFrame", "X frame", WS_OVERLAPPEDWINDOW, x, y, 360, 240, nullptr,
                          menu, nullptr, nullptr);
}

bool ShowAndWait(HWND h) {
    ShowWindow(h, SW_SHOW);
    auto w = dict::ui::Find(h);
    WaitFor([&] { return w->widget->windowHandle() && w->widget->windowHandle()->isExposed(); });
    Pump(100);
    return w->widget->windowHandle() && w->widget->windowHandle()->isExposed();
}

int Count(UINT msg) {
    int n = 0;
    for (const Seen& s : g_seen)
        n += s.msg == msg;
    return n;
}

class XDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // the server must come before the program's first window
        if (const std::string why = x.Unusable(); !why.empty())
            GTEST_SKIP() << why;
        g_seen.clear();
        g_snapLeft = -1;
    }
    XTestServer& x = XTestServer::Shared();
};

TEST_F(XDesktop, TheClientAreaLiesBelowTheMenuBarFromTheFirstShow) {
    HWND frame = MakeFrame(true);
    ASSERT_TRUE(frame);
    // a child at the client's top edge, as a toolbar or a list's header is
    HWND top = CreateWindowEx(0, "STATIC", "first row", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, frame, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(ShowAndWait(frame));
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    auto w = dict::ui::Find(frame);
    auto* bar = w->widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(bar);
    const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    RECT child{};
    ASSERT_TRUE(GetWindowRect(top, &child));
    EXPECT_GT(barRect.height(), 10);
    EXPECT_GE(child.top, barRect.bottom() + 1) << "the menu bar covers the client's first row";
    RECT client{};
    GetClientRect(frame, &client);
    RECT outer{};
    GetWindowRect(frame, &outer);
    EXPECT_EQ(client.bottom, (outer.bottom - outer.top) - barRect.height());
    dict::ui::test::Screenshot(frame, "xdesktop_first_show_menu");
    DestroyWindow(frame);
}

TEST_F(XDesktop, AFramesToolbarAndViewLieBelowItsMenuBarFromTheFirstShow) {
    auto* frame = new CFrameWnd;
    HMENU menu = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 100, "&Open");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    ASSERT_TRUE(frame->Create(nullptr, "X frame with bars", WS_OVERLAPPEDWINDOW, CRect(120, 90, 480, 330)));
    ::SetMenu(frame->m_hWnd, menu);
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    const UINT ids[] = {100, 101};
    ASSERT_TRUE(bar.SetButtons(ids, 2));
    HWND pane =
        CreateWindowEx(0, "STATIC", "view", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame->m_hWnd,
                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)), nullptr, nullptr);
    frame->RecalcLayout();
    ASSERT_TRUE(ShowAndWait(frame->m_hWnd));
    auto w = dict::ui::Find(frame->m_hWnd);
    auto* menuBar = w->widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(menuBar);
    const QRect barRect(menuBar->mapToGlobal(QPoint(0, 0)), menuBar->size());
    RECT tb{}, view{};
    ASSERT_TRUE(GetWindowRect(bar.m_hWnd, &tb));
    ASSERT_TRUE(GetWindowRect(pane, &view));
    EXPECT_GE(tb.top, barRect.bottom() + 1) << "the menu bar covers the toolbar";
    EXPECT_GE(view.top, tb.bottom) << "the toolbar covers the view";
    dict::ui::test::Screenshot(frame->m_hWnd, "xdesktop_first_show_bars");
    frame->DestroyWindow();
}

TEST_F(XDesktop, AKeyHeldBeforeTheStartIsSeen) {
    // SHIFT goes down on the server before the program asks anything of it
    ASSERT_TRUE(x.Key(XK_Shift_L, true));
    ASSERT_TRUE(x.Key(XK_a, true));
    dict::ui::EnsureApp();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_GE(GetAsyncKeyState(VK_RSHIFT), 0);
    EXPECT_LT(GetAsyncKeyState('A'), 0);
    EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetAsyncKeyState('B'), 0);
    ASSERT_TRUE(x.Key(XK_a, false));
    ASSERT_TRUE(x.Key(XK_Shift_L, false));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetAsyncKeyState('A'), 0);
    // the mouse buttons
    EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
    ASSERT_TRUE(x.Button(1, true));
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    ASSERT_TRUE(x.Button(1, false));
    EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
}

TEST_F(XDesktop, TheCursorIsWhereTheServerHasItAndMovesWhenTheProgramSaysSo) {
    dict::ui::EnsureApp();
    ASSERT_TRUE(x.MovePointer(300, 200));
    POINT pt{};
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, 300);
    EXPECT_EQ(pt.y, 200);
    ASSERT_TRUE(SetCursorPos(420, 310));
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, 420);
    int sx = 0, sy = 0;
    ASSERT_TRUE(x.PointerAt(sx, sy));
    EXPECT_EQ(sx, 420);
    EXPECT_EQ(sy, 310);
}

TEST_F(XDesktop, AWindowMovedByTheDesktopWhileTheButtonIsDownIsAMoveLoop) {
    HWND frame = MakeFrame(false);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(ShowAndWait(frame));
    RECT r0{};
    GetWindowRect(frame, &r0);
    // a move the program makes itself is no loop
    MoveWindow(frame, r0.left + 10, r0.top, r0.right - r0.left, r0.bottom - r0.top, TRUE);
    Pump(200);
    EXPECT_EQ(Count(WM_ENTERSIZEMOVE), 0);

    // the user holds the button on the caption and the window manager moves the window: here
    // another client of the server moves it, as a window manager does
    ASSERT_TRUE(x.Button(1, true));
    xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const auto win = static_cast<xcb_window_t>(dict::ui::Find(frame)->widget->winId());
    g_snapLeft = 150;
    for (int left : {180, 170, 160}) {
        const uint32_t xy[2] = {static_cast<uint32_t>(left), static_cast<uint32_t>(r0.top)};
        xcb_configure_window(c, win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        xcb_flush(c);
        WaitFor([&] {
            return !g_seen.empty() && g_seen.back().msg == WM_MOVING && g_seen.back().rect.left <= left;
        });
        Pump(50);
    }
    xcb_disconnect(c);
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen.front().msg, static_cast<UINT>(WM_ENTERSIZEMOVE));
    EXPECT_EQ(Count(WM_ENTERSIZEMOVE), 1);
    EXPECT_EQ(Count(WM_EXITSIZEMOVE), 0);
    EXPECT_GE(Count(WM_MOVING), 3);
    // the last step came within 15 pixels of 150: the program moved the window onto it
    Pump(300);
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.right - r.left, r0.right - r0.left);
    // the button comes up: the loop ends
    ASSERT_TRUE(x.Button(1, false));
    WaitFor([&] { return Count(WM_EXITSIZEMOVE) > 0; });
    EXPECT_EQ(Count(WM_EXITSIZEMOVE), 1);
    EXPECT_EQ(g_seen.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));
    DestroyWindow(frame);
}

TEST_F(XDesktop, TheSystemMoveCommandFollowsThePointerUntilTheButtonComesUp) {
    HWND frame = MakeFrame(false, 200, 150);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(ShowAndWait(frame));
    RECT r0{};
    GetWindowRect(frame, &r0);
    // the pointer on the window, the button down; the pointer goes 40 right and 30 down in
    // steps, then the button comes up
    ASSERT_TRUE(x.MovePointer(r0.left + 50, r0.top + 10));
    ASSERT_TRUE(x.Button(1, true));
    dict::ui::test::WhenModal([&] {
        for (int i = 1; i <= 4; ++i)
            QTimer::singleShot(60 * i, qApp, [&, i] {
                x.MovePointer(r0.left + 50 + 10 * i, r0.top + 10 + 7 * i + (i == 4 ? 2 : 0));
            });
        QTimer::singleShot(60 * 5 + 40, qApp, [&] { x.Button(1, false); });
    });
    SendMessage(frame, WM_SYSCOMMAND, SC_MOVE, 0);
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, r0.left + 40);
    EXPECT_EQ(r.top, r0.top + 30);
    EXPECT_EQ(r.right - r.left, r0.right - r0.left);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.front().msg, static_cast<UINT>(WM_ENTERSIZEMOVE));
    EXPECT_EQ(g_seen.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));
    EXPECT_GE(Count(WM_MOVING), 1);
    EXPECT_EQ(Count(WM_SIZING), 0);
    DestroyWindow(frame);
}

} // namespace
