// The geometry of the docking frames: stored placements in both directions, the dock flags of
// a rectangle, the visibility rule, and the magnetic edges of one move step.

#include "DockFrame.h"

#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

// RECT has no comparison or printing of its own; these two serve the checks below.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

const RECT kWork{0, 0, 1024, 740};
const RECT kMain{100, 100, 400, 300};

TEST(DockPlacement, FlagsStoredPlacementAndPlacedRectangleAgree) {
    struct Case {
        RECT frame;
        int flags;   // expected dock flags against kMain and kWork
        RECT stored; // expected stored placement
    } cases[] = {
        // right of the main window, same top and bottom: stored without height
        {{400, 100, 600, 300},
         MakeDockFlags(DOCK_MAIN_RIGHT, DOCK_ALIGN_LEAD | DOCK_ALIGN_TRAIL),
         {0, 0, 200, 0}},
        // right of it, tops equal only
        {{400, 100, 600, 250}, MakeDockFlags(DOCK_MAIN_RIGHT, DOCK_ALIGN_LEAD), {0, 0, 200, 150}},
        // right of it, no edge shared along the side: the offset of the main window's top
        {{400, 120, 600, 250}, MakeDockFlags(DOCK_MAIN_RIGHT, 0), {0, -20, 200, 110}},
        // left of it, bottoms equal
        {{20, 150, 100, 300}, MakeDockFlags(DOCK_MAIN_LEFT, DOCK_ALIGN_TRAIL), {0, 0, 80, 150}},
        // below it, full width
        {{100, 300, 400, 380},
         MakeDockFlags(DOCK_MAIN_BOTTOM, DOCK_ALIGN_LEAD | DOCK_ALIGN_TRAIL),
         {0, 0, 0, 80}},
        // above it, shifted
        {{150, 20, 300, 100}, MakeDockFlags(DOCK_MAIN_TOP, 0), {-50, 0, 100, 80}},
        // on the work area's right edge, top aligned
        {{900, 0, 1024, 200}, MakeDockFlags(DOCK_WORK_RIGHT, DOCK_ALIGN_LEAD), {0, 0, 124, 200}},
        // on the work area's left edge, free vertically
        {{0, 300, 80, 400}, MakeDockFlags(DOCK_WORK_LEFT, 0), {0, 300, 80, 400}},
        // on the top edge only
        {{300, 0, 500, 90}, MakeDockFlags(DOCK_WORK_TOP, 0), {300, 0, 500, 90}},
        // on the bottom edge only
        {{500, 640, 700, 740}, MakeDockFlags(DOCK_WORK_BOTTOM, 0), {500, 0, 700, 100}},
        // free
        {{600, 400, 700, 500}, 0, {600, 400, 700, 500}},
    };
    for (const Case& c : cases) {
        int flags = ComputeDockFlags(c.frame, &kMain, kWork);
        EXPECT_EQ(flags, c.flags) << c.frame;
        RECT stored;
        GetDockPlacement(flags, c.frame, &kMain, stored);
        EXPECT_EQ(stored, c.stored) << c.frame;
        RECT placed;
        PlaceDocked(flags, stored, &kMain, placed, kWork);
        EXPECT_EQ(placed, c.frame) << c.frame;
    }
}

TEST(DockPlacement, DockedFramesFollowTheMainWindow) {
    // a frame docked right with equal top and bottom takes the main window's new height
    RECT stored{0, 0, 200, 0};
    RECT moved{50, 80, 350, 400};
    RECT placed;
    PlaceDocked(MakeDockFlags(DOCK_MAIN_RIGHT, 3), stored, &moved, placed, kWork);
    EXPECT_EQ(placed, (RECT{350, 80, 550, 400}));
    // without the main window's rectangle a side of the main window gives the stored rectangle
    PlaceDocked(MakeDockFlags(DOCK_MAIN_RIGHT, 3), stored, nullptr, placed, kWork);
    EXPECT_EQ(placed, stored);
    // the main frame itself is compared with the work area only
    EXPECT_EQ(ComputeDockFlags(RECT{0, 0, 300, 200}, nullptr, kWork),
              MakeDockFlags(DOCK_WORK_LEFT, DOCK_ALIGN_LEAD));
}

TEST(DockPlacement, VisibilityNeedsEnoughOfTheFrameOnTheWorkArea) {
    const RECT m{60, -1, 40, 40};
    struct Case {
        RECT r;
        BOOL on;
    } cases[] = {
        {{100, 100, 300, 200}, TRUE},
        {{984, 100, 1184, 200}, TRUE},  // exactly 40 pixels left of the right edge
        {{985, 100, 1185, 200}, FALSE}, // one less
        {{-140, 100, 60, 200}, TRUE},   // exactly 60 pixels right of the left edge
        {{-141, 100, 59, 200}, FALSE},
        {{100, -1, 300, 99}, FALSE},  // the top above the work area
        {{100, 700, 300, 800}, TRUE}, // 40 pixels above the bottom
        {{100, 701, 300, 801}, FALSE},
        {{0, 0, 0, 0}, FALSE},      // empty
        {{0, 0, 1100, 100}, FALSE}, // wider than the work area
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRectOnWorkArea(c.r, m, kWork), c.on) << c.r;
}

class Snapping : public ::testing::Test {
protected:
    void SetUp() override { frame.SetWorkAreaForTest(kWork); }
    CDockFrame frame;
};

TEST_F(Snapping, AnEdgeJumpsOntoTheWorkAreaWithinFifteenPixelsAndBreaksAwayAfterTen) {
    RECT accum{65535, 65535, 65535, 65535};
    RECT last{30, 200, 230, 300};
    RECT r{16, 200, 216, 300}; // 16 away: no snap
    EXPECT_FALSE(frame.SnapToWorkArea(TRUE, last, r));
    EXPECT_EQ(r.left, 16);
    last = r;
    r = RECT{15, 200, 215, 300}; // 15 away and approaching: snaps, the size is kept
    EXPECT_TRUE(frame.SnapToWorkArea(TRUE, last, r));
    EXPECT_EQ(r, (RECT{0, 200, 200, 300}));
    // on the edge the pull starts at 0
    last = r;
    EXPECT_FALSE(frame.StickToWorkArea(TRUE, accum, last, r));
    EXPECT_EQ(accum.left, 0);
    // pulled away by 4, then 4 more: held; by 4 more the pull passes 10 and the edge is free
    for (int i = 0; i < 2; ++i) {
        RECT next{4, 200, 204, 300};
        EXPECT_TRUE(frame.StickToWorkArea(TRUE, accum, last, next));
        EXPECT_EQ(next.left, 0);
        last = next;
    }
    RECT next{4, 200, 204, 300};
    EXPECT_FALSE(frame.StickToWorkArea(TRUE, accum, last, next));
    EXPECT_EQ(next.left, 4);
}

TEST_F(Snapping, AFrameSnapsBesideAnotherAndLinesUpItsTop) {
    const RECT target = kMain;
    RECT last{430, 110, 530, 210};
    RECT r{412, 104, 512, 204}; // 12 pixels right of the main window, tops 4 apart
    EXPECT_TRUE(frame.SnapToRect(TRUE, target, last, r));
    EXPECT_EQ(r, (RECT{400, 100, 500, 200}));
    // moving away from the target: no snap
    RECT away{440, 150, 540, 250};
    RECT from{420, 150, 520, 250};
    EXPECT_FALSE(frame.SnapToRect(TRUE, target, from, away));
    EXPECT_EQ(away.left, 440);
}

TEST_F(Snapping, ShiftTurnsSnappingOffForTheStep) {
    for (BOOL shift : {TRUE, FALSE}) {
        frame.EnterSizeMove();
        RECT start{30, 300, 130, 400};
        frame.OnMovingStep(TRUE, start, shift);
        EXPECT_EQ(start.left, 30);
        RECT r{5, 300, 105, 400};
        frame.OnMovingStep(TRUE, r, shift);
        EXPECT_EQ(r.left, shift ? 5 : 0);
        frame.ExitSizeMove();
    }
}

} // namespace

namespace {

class DockWindows : public ::testing::Test {
protected:
    dict::test::TestRoot root;
};

// A frame window made the way the program makes its frames.
CDockFrame* MakeFrame(const char* key, const RECT& cascade) {
    auto* f = new CDockFrame;
    f->m_placementKey = key;
    f->m_rcDefault = RECT{100, 100, 400, 300};
    f->m_rcCascade = cascade;
    if (!f->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW)) {
        delete f;
        return nullptr;
    }
    return f;
}

TEST_F(DockWindows, ThePlacementIsStoredAtDestructionAndComesBack) {
    const char* key = "Software\\Quorvan\\BENTUserver\\ListWnd\\Test";
    CDockFrame* f = MakeFrame(key, RECT{0, 0, 0, 0});
    ASSERT_TRUE(f);
    RECT r;
    f->GetWindowRect(&r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    f->MoveWindow(150, 120, 320, 240);
    f->DestroyWindow();

    CDockFrame* again = MakeFrame(key, RECT{0, 0, 0, 0});
    ASSERT_TRUE(again);
    again->GetWindowRect(&r);
    EXPECT_EQ(r, (RECT{150, 120, 470, 360}));
    again->DestroyWindow();

    // a stored position off the screen: the default position with the stored size
    HKEY h = nullptr;
    ASSERT_EQ(::RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_WRITE, &h), ERROR_SUCCESS);
    DWORD far = 100000;
    ::RegSetValueEx(h, "PosX", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&far), sizeof far);
    ::RegCloseKey(h);
    CDockFrame* off = MakeFrame(key, RECT{0, 0, 0, 0});
    ASSERT_TRUE(off);
    off->GetWindowRect(&r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 320);
    off->DestroyWindow();
}

TEST_F(DockWindows, MovingTheMainFrameMovesItsDockedToolFrameAlong) {
    CDockFrame* main = new CDockFrame;
    g_pMainFrame = main;
    main->m_rcDefault = RECT{100, 100, 400, 300};
    ASSERT_TRUE(main->Create(nullptr, "main", WS_OVERLAPPEDWINDOW));
    // docked on the main window's right side, tops equal
    CDockFrame* tool = MakeFrame("", RECT{0, 0, 0, 0});
    ASSERT_TRUE(tool);
    tool->MoveWindow(400, 100, 150, 120);
    ASSERT_TRUE(main->AttachToolFrame(tool));
    EXPECT_EQ(tool->GetDockFlags(), MakeDockFlags(DOCK_MAIN_RIGHT, DOCK_ALIGN_LEAD));
    main->MoveWindow(130, 120, 300, 200);
    RECT r{};
    tool->GetWindowRect(&r);
    EXPECT_EQ(r, (RECT{430, 120, 580, 240}));
    tool->DestroyWindow();
    main->DestroyWindow();
}

TEST_F(DockWindows, ASecondCopyOpensOneCaptionBelowAndRightOfTheFirst) {
    const RECT first{200, 150, 500, 350};
    CDockFrame* f = MakeFrame("", first);
    ASSERT_TRUE(f);
    RECT r;
    f->GetWindowRect(&r);
    int c = ::GetSystemMetrics(4 /* SM_CYCAPTION */);
    if (c <= 0 || c > first.bottom - first.top)
        c = 18;
    EXPECT_EQ(r.left, first.left + c);
    EXPECT_EQ(r.top, first.top + c);
    EXPECT_EQ(r.right - r.left, 300);
    f->DestroyWindow();
}

} // namespace
