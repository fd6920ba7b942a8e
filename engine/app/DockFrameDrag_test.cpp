// Docking frames dragged with the mouse on a real X desktop (a private Xvfb): a tool frame
// dragged towards the main window jumps onto its edge and the cursor jumps with it; with
// SHIFT held no edge snaps.

#include "DockFrame.h"

#include "TestRoot.h"
#include "UiTest.h"
#include "XTestServer.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {
using dict::ui::test::Pump;
using dict::ui::test::WaitFor;
using dict::ui::test::XTestServer;

bool Exposed(CWnd* w) {
    return dict::ui::test::IsExposed(w->m_hWnd);
}

CDockFrame* MakeFrame(const RECT& r) {
    auto* f = new CDockFrame;
    f->m_rcDefault = r;
    if (!f->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW)) {
        delete f;
        return nullptr;
    }
    f->ShowWindow(SW_SHOW);
    return f;
}

// Drags the frame by its top-left corner: the button goes down there, the system move command
// starts the loop, the pointer goes left by each step in turn, then the button comes up.
void DragLeft(XTestServer& x, CDockFrame* f, std::vector<int> steps) {
    RECT r{};
    f->GetWindowRect(&r);
    const int gx = r.left + 30, gy = r.top + 10;
    x.MovePointer(gx, gy);
    x.Button(1, true);
    dict::ui::test::WhenModal([&x, gx, gy, steps] {
        int t = 0;
        for (int dx : steps) {
            t += 80;
            dict::ui::test::After(t, [&x, gx, gy, dx] {
                int px = 0, py = 0;
                x.PointerAt(px, py);
                x.MovePointer(px - dx, gy);
            });
        }
        dict::ui::test::After(t + 120, [&x] { x.Button(1, false); });
    });
    f->SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);
}

TEST(DockFramesOnTheDesktop, AToolFrameDraggedTowardsTheMainWindowJumpsOntoItsEdgeUnlessShiftIsHeld) {
    if (const std::string on = dict::ui::test::PlatformName(); !on.empty() && on != "xcb")
        GTEST_SKIP() << "the program already runs on another platform";
    XTestServer& x = XTestServer::Shared();
    if (!x.Ok())
        GTEST_SKIP() << "no Xvfb";
    dict::test::TestRoot root;
    CDockFrame* main = new CDockFrame;
    g_pMainFrame = main;
    main->m_rcDefault = RECT{100, 100, 500, 400};
    ASSERT_TRUE(main->Create(nullptr, "main", WS_OVERLAPPEDWINDOW));
    main->ShowWindow(SW_SHOW);
    CDockFrame* tool = MakeFrame(RECT{560, 140, 760, 340});
    ASSERT_TRUE(tool);
    ASSERT_TRUE(main->AttachToolFrame(tool));
    WaitFor([&] { return Exposed(main) && Exposed(tool); });
    ASSERT_TRUE(Exposed(tool));
    RECT m{};
    main->GetWindowRect(&m);
    ASSERT_EQ(m.right, 500);

    // 20, 20 and 8 pixels to the left: 40, 20, then 12 pixels from the main window's right
    // edge, approaching: the last step jumps onto the edge and the cursor 12 pixels further
    DragLeft(x, tool, {20, 20, 8});
    RECT r{};
    tool->GetWindowRect(&r);
    EXPECT_EQ(r.left, 500);
    EXPECT_EQ(r.right - r.left, 200);
    int px = 0, py = 0;
    ASSERT_TRUE(x.PointerAt(px, py));
    EXPECT_EQ(px, 560 + 30 - 60) << "the cursor keeps the grip point";

    // back where it started, then the same drag with SHIFT held: no snapping
    tool->MoveWindow(560, 140, 200, 200);
    ASSERT_TRUE(x.Key(XK_Shift_L, true));
    DragLeft(x, tool, {20, 20, 8});
    ASSERT_TRUE(x.Key(XK_Shift_L, false));
    tool->GetWindowRect(&r);
    EXPECT_EQ(r.left, 512);
    ASSERT_TRUE(x.PointerAt(px, py));
    EXPECT_EQ(px, 560 + 30 - 48);
    dict::ui::test::Screenshot(main->m_hWnd, "dock_frames_on_the_desktop_main");

    tool->DestroyWindow();
    main->DestroyWindow();
}

} // namespace
