// The tool-tip text table: texts of a string range with their keys, the 79-character cut, the
// ids outside the range, the templates filled at show time, and the table before its load.

#include "TipTexts.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The main frame's table over the program's strings: Play 58382 (F5), Record 58385 ("Record%s",
// F8), Send mail 58395 (no key).
CAccelTable& Keys() {
    static CAccelTable keys;
    static const ACCEL entries[] = {
        {FVIRTKEY, VK_F5, 32783}, {FVIRTKEY, VK_F8, 32786}, {FVIRTKEY | FCONTROL | FSHIFT, VK_F2, 32853}};
    keys.Load(entries, 3);
    return keys;
}
} // namespace

TEST(TipTexts, TextsCarryTheirKeysAndAreCutAt79Characters) {
    dict::test::TestRoot root;
    CMainTipTexts tips;
    EXPECT_EQ(tips.GetText(32783), "") << "nothing before the load";
    tips.Init(58370, 58425, &Keys());
    EXPECT_EQ(tips.GetText(32783), "Play (F5)");
    EXPECT_EQ(tips.GetText(32778), "Send mail") << "no key, no brackets";
    EXPECT_EQ(tips.GetText(32853), "Delete (Ctrl+Shift+F2)");
    tips.SetFormatted(32786, " in Sound Act.");
    EXPECT_EQ(tips.GetText(32786), "Record in Sound Act. (F8)");
    // a text of 79 characters keeps them and loses its key
    const std::string long79(79, 'a');
    tips.SetText(32783, long79.c_str());
    EXPECT_EQ(tips.GetText(32783), long79);
    tips.SetText(32783, (long79 + "bbbb").c_str());
    EXPECT_EQ(tips.GetText(32783), long79);
    // a text of 70 keeps its key as far as it fits
    tips.SetText(32783, std::string(70, 'c').c_str());
    EXPECT_EQ(tips.GetText(32783), std::string(70, 'c') + " (F5)");
    // a command without a string of the range is left alone
    tips.SetText(40000, "nothing");
    tips.SetFormatted(40000, "x");
    EXPECT_EQ(tips.GetText(40000), "");
    CMainTipTexts narrow;
    narrow.Init(58370, 58383, &Keys()); // Record's string 58385 lies outside
    narrow.SetText(32786, "Record");
    EXPECT_EQ(narrow.GetText(32786), "");
    EXPECT_EQ(narrow.GetText(32783), "Play (F5)");
}
