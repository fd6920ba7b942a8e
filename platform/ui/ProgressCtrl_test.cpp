/*
 * Attaches the bar to IDC_CTL_PROGRESS and runs one sequence in which later values depend on
 * earlier calls: the default range, clamping, a step that wraps and an offset stopped at the low
 * end.
 */
#include "CommCtrlTest.h"

#include <string>
#include <vector>

class Progress : public CommCtrlTest {};

TEST_F(Progress, RangeClampingStepsAndWrap) {
    ASSERT_TRUE(Attach(bar, IDC_CTL_PROGRESS));
    int lo = -1, hi = -1;
    bar.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    bar.SetRange(0, 50);
    EXPECT_EQ(bar.SetPos(70), 0); // the old position comes back
    EXPECT_EQ(bar.GetPos(), 50);
    EXPECT_EQ(bar.SetPos(45), 50);
    bar.SetStep(10);
    EXPECT_EQ(bar.StepIt(), 45);
    EXPECT_EQ(bar.GetPos(), 5); // past the end it starts over
    EXPECT_EQ(bar.OffsetPos(-20), 5);
    EXPECT_EQ(bar.GetPos(), 0);
}
