#include "CommCtrlTest.h"

#include <string>
#include <vector>

using dict::ui::test::Pump;

class Trackbar : public CommCtrlTest {};

TEST_F(Trackbar, RangePositionSelectionAndScrollNotifications) {
    ASSERT_TRUE(Attach(track, IDC_CTL_TRACK));
    track.SetRange(0, 200);
    track.SetLineSize(1);
    track.SetPageSize(20);
    track.SetTicFreq(10);
    EXPECT_EQ(track.GetRangeMin(), 0);
    EXPECT_EQ(track.GetRangeMax(), 200);
    EXPECT_EQ(track.GetPageSize(), 20);
    track.SetPos(250); // clamped
    EXPECT_EQ(track.GetPos(), 200);
    track.SetPos(-5);
    EXPECT_EQ(track.GetPos(), 0);
    EXPECT_TRUE(dlg.log.empty()); // the program's changes are not notified

    ::SendMessage(track, TBM_SETSELSTART, FALSE, 30);
    ::SendMessage(track, TBM_SETSELEND, TRUE, 90);
    int a = 0, b = 0;
    track.GetSelection(a, b);
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 90);
    track.ClearSel(TRUE);
    track.GetSelection(a, b);
    EXPECT_EQ(b, a);

    // keys: the parent reads the new position while handling the code, then the end
    track.SetPos(50);
    dlg.log.clear();
    ::SetFocus(track);
    dict::ui::test::PressKey(track, VK_RIGHT);
    Pump(30);
    dict::ui::test::PressKey(track, VK_NEXT);
    dict::ui::test::WaitFor([&] { return dlg.log.size() >= 4u; });
    ASSERT_GE(dlg.log.size(), 4u);
    EXPECT_EQ(dlg.log[0], "h 1 51"); // TB_LINEDOWN
    EXPECT_EQ(dlg.log[1], "h 8 51"); // TB_ENDTRACK
    EXPECT_EQ(dlg.log[2], "h 3 71"); // TB_PAGEDOWN
    EXPECT_EQ(dlg.log[3], "h 8 71");

    // vertical: the minimum at the top; Up moves toward it with WM_VSCROLL
    ASSERT_TRUE(Attach(vtrack, IDC_CTL_VTRACK));
    vtrack.SetRange(0, 70);
    vtrack.SetPos(10);
    dlg.log.clear();
    ::SetFocus(vtrack);
    dict::ui::test::PressKey(vtrack, VK_UP);
    dict::ui::test::WaitFor([&] { return !dlg.log.empty(); });
    ASSERT_GE(dlg.log.size(), 1u);
    EXPECT_EQ(dlg.log[0], "v 0 9"); // TB_LINEUP
}
