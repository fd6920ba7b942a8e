/*
 * Splits a status bar into three parts, then checks that texts and edges come back as set and that
 * part 3, one past the last, is refused.
 */
#include "CommCtrlTest.h"

#include <string>
#include <vector>

class StatusBar : public CommCtrlTest {};

TEST_F(StatusBar, PartsAndTexts) {
    ASSERT_TRUE(Attach(sb, IDC_CTL_STATUS));
    int edges[] = {100, 200, -1};
    EXPECT_TRUE(sb.SetParts(3, edges));
    EXPECT_TRUE(sb.SetText("Ready", 0));
    EXPECT_TRUE(sb.SetText("00:12", 2));
    EXPECT_FALSE(sb.SetText("x", 3));
    EXPECT_EQ(std::string(sb.GetText(0)), "Ready");
    EXPECT_EQ(std::string(sb.GetText(2)), "00:12");
    int got[3] = {0, 0, 0};
    EXPECT_EQ(sb.GetParts(3, got), 3);
    EXPECT_EQ(got[1], 200);
}
