/*
 * Checks the width and percentage arithmetic on fixed numbers, then the same arithmetic through a
 * real report list. The first test calls static functions only and needs no window. The second
 * creates a parent and a list, builds the columns from stored percentages and reads them back with
 * GetColPrc.
 */
#include "ListCtrlPrc.h"

#include "TestRoot.h"
#include "UiTest.h"
#include "WinApp.h"

#include <gtest/gtest.h>

namespace {

TEST(ListCtrlPrc, RoundingOfWidthsAndPercentages) {
    struct Case {
        int width, total, percent;
    } cases[] = {
        {123, 500, 25}, // 24.6 rounds up
        {122, 500, 24}, // 24.4 rounds down
        {0, 500, 0},
        {500, 500, 100},
        {1, 3, 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CListCtrlPrc::PrcFromColWidth(c.width, c.total), c.percent) << c.width << "/" << c.total;
    EXPECT_EQ(CListCtrlPrc::PrcFromColWidth(100, 0), 0);

    // The products are whole numbers, such as 13 percent of 800 for 104, so the added 0.499999 is
    // cut off again.
    const int stored[] = {45, 13, 24, 15};
    const int at1000[] = {450, 130, 240, 150};
    const int at800[] = {360, 104, 192, 120};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CListCtrlPrc::ColWidthFromPrc(1000, stored[i]), at1000[i]);
        EXPECT_EQ(CListCtrlPrc::ColWidthFromPrc(800, stored[i]), at800[i]);
    }
}

// A real list: columns built from the percentages read back as the same percentages, and a
// resized column changes only its own entry.
TEST(ListCtrlPrc, RoundTripThroughRealColumns) {
    dict::test::TestRoot root;
    CWinApp app("ListCtrlPrcTest");
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "parent", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 400, nullptr,
                                nullptr));
    CListCtrlPrc list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 1000, 400), &parent, 111));
    list.AllocColPrc(4);
    const int stored[] = {45, 13, 24, 15};
    for (int i = 0; i < 4; ++i) {
        list.GetColPrcArray()[i] = stored[i];
        list.InsertColumn(i, "col", LVCFMT_LEFT, CListCtrlPrc::ColWidthFromPrc(1000, stored[i]), i);
    }
    // Cleared so that the next checks pass only if GetColPrc refills the array from the control.
    for (int i = 0; i < 4; ++i)
        list.GetColPrcArray()[i] = 0;
    EXPECT_EQ(list.GetColPrc(1000), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.GetPrc(i), stored[i]) << i;

    list.SetColumnWidth(1, 123);
    // Half the total doubles the untouched first column: 450 of 500 is 90, while 123 of 500 is
    // 24.6 and becomes 25.
    list.GetColPrc(500);
    EXPECT_EQ(list.GetPrc(1), 25);
    EXPECT_EQ(list.GetPrc(0), 90);
    // a zero total keeps what the array held
    list.GetColPrc(0);
    EXPECT_EQ(list.GetPrc(1), 25);
    // Only four entries exist; a column outside them answers 0.
    EXPECT_EQ(list.GetPrc(7), 0);
    list.DestroyWindow();
    parent.DestroyWindow();
}

} // namespace
