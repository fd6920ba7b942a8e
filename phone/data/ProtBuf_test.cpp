/*
 * Pins the trace down with exact texts and byte counts: writes without a buffer, stamps, the
 * marker and the loss of old lines, the fixed head, an overlong line and hidden digits. Sizes a
 * little over 20000 make the threshold small, so one or a few lines are enough to reach the
 * marker. Where a whole text is compared for equality, its lines carry no stamp, since the local
 * time would differ on each run.
 */
#include "ProtBuf.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {
// GetText is null without a buffer, and a std::string must not be built from null.
std::string Text(const CProtBuf& b) {
    return b.GetText() ? b.GetText() : "";
}

TEST(CProtBuf, WritesNothingWithoutABuffer) {
    CProtBuf b(30000);
    b.WriteStr("before", FALSE);
    EXPECT_EQ(nullptr, b.GetText());
    b.Alloc();
    b.WriteStr("during", FALSE);
    EXPECT_EQ("during\r\n", Text(b));
    b.Free();
    // The stamped path has to stop at the missing buffer as well.
    b.WriteStr("after", TRUE);
    EXPECT_EQ(nullptr, b.GetText());
    EXPECT_EQ(0, b.GetFill());
    EXPECT_EQ(0, b.GetCut());
}

TEST(CProtBuf, StampedLines) {
    SYSTEMTIME t{};
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 3;
    t.wMilliseconds = 7;
    EXPECT_EQ(CString("09:05:03.007  Connect"), CProtBuf::StampLine("Connect", t));
    CProtBuf b(30000);
    b.Alloc();
    b.WriteStr("Connect", TRUE);
    // The clock cannot be foreseen here, so only the shape of the line is matched; the exact
    // digits were checked above with a fixed time.
    EXPECT_TRUE(std::regex_match(Text(b), std::regex(R"(\d\d:\d\d:\d\d\.\d{3}  Connect\r\n)"))) << Text(b);
}

TEST(CProtBuf, MarkerAtTheThresholdKeepsTheHeadAndDropsWholeOldestLines) {
    // size 20100: threshold 100. Lines of 10 characters take 12 bytes.
    CProtBuf b(20100);
    b.Alloc();
    EXPECT_EQ(100, b.GetThreshold());
    for (int i = 0; i < 9; ++i)
        b.WriteStr("head-line0", FALSE); // 108 bytes: the threshold is passed after the 9th
    // The ninth line started at fill 96, still below 100, so no marker was written for it.
    EXPECT_EQ(0, b.GetCut());
    b.WriteStr("tail-00000", FALSE);
    // The tenth line finds fill 108, and the 7 bytes of the marker go in before it.
    ASSERT_EQ(108 + 7, b.GetCut());
    const std::string head = Text(b).substr(0, 108 + 7);
    EXPECT_EQ("[...]\r\n", head.substr(108));
    // Fill up, then every further line pushes out exactly the oldest whole line(s) after the marker.
    int n = 1;
    // Stops when another 12-byte line would no longer leave room for the terminator.
    while (b.GetFill() + 12 < b.GetSize())
        b.WriteStr(("tail-" + std::to_string(10000 + n++).substr(0, 5)).c_str(), FALSE);
    // 20095 here: one more line would make 20107, so one old line of the same 12 bytes goes and
    // the fill stays equal.
    const int fillBefore = b.GetFill();
    b.WriteStr("tail-newer", FALSE);
    const std::string t = Text(b);
    EXPECT_EQ(head, t.substr(0, head.size())) << "the head never changes";
    EXPECT_EQ("tail-10001\r\n", t.substr(head.size(), 12)) << "the first tail line went, whole";
    EXPECT_EQ(fillBefore, b.GetFill());
    EXPECT_EQ("tail-newer\r\n", t.substr(t.size() - 12));
    EXPECT_LT(b.GetFill(), b.GetSize());
    EXPECT_EQ(static_cast<size_t>(b.GetFill()), t.size());
}

TEST(CProtBuf, FixHeadKeepsEverythingWrittenSoFar) {
    CProtBuf b(30000);
    b.Alloc();
    b.WriteStr("Connect", FALSE);
    b.WriteStr("Users", FALSE);
    b.FixHead();
    // Connect takes 9 bytes and Users 7, each with its CR LF.
    EXPECT_EQ(16, b.GetThreshold());
    b.WriteStr("line", FALSE);
    EXPECT_EQ("Connect\r\nUsers\r\n[...]\r\nline\r\n", Text(b));
    // A new call starts with the full head room again.
    b.Alloc();
    EXPECT_EQ(10000, b.GetThreshold());
    EXPECT_EQ("", Text(b));
}

TEST(CProtBuf, ALineLongerThanTheRoomAfterTheMarkerIsCutToTheBuffer) {
    CProtBuf b(20050); // threshold 50
    b.Alloc();
    b.WriteStr("0123456789012345678901234567890123456789012345678", FALSE); // 51 bytes
    b.WriteStr("short", FALSE);
    const int cut = b.GetCut();
    // 49 characters and CR LF make 51, and the marker adds 7.
    ASSERT_EQ(58, cut);
    const std::string big(30000, 'x');
    // Dropping the line "short" does not free enough, so the long text overwrites it and fills the
    // buffer up to the terminator, without a CR LF.
    b.WriteStr(big.c_str(), FALSE);
    const std::string t = Text(b);
    EXPECT_EQ(static_cast<size_t>(b.GetSize() - 1), t.size());
    EXPECT_EQ(b.GetSize() - 1, b.GetFill());
    EXPECT_EQ("[...]\r\n", t.substr(51, 7));
    EXPECT_EQ(std::string(static_cast<size_t>(b.GetSize() - 1 - cut), 'x'),
              t.substr(static_cast<size_t>(cut)));
    // The buffer stays usable: the next line drops the cut one.
    b.WriteStr("next", FALSE);
    // The cut line has no CR LF and so is no whole line to drop; the new one is written over it
    // from the cut.
    EXPECT_EQ(t.substr(0, static_cast<size_t>(cut)) + "next\r\n", Text(b));
}

TEST(CProtBuf, PasswordEntryTracesDigitsAsStars) {
    CProtBuf b(30000);
    b.Alloc();
    b.WriteDigit("dev=1 p:QS_NEWDIGITTOSECTION Digit=[%c]", '4', FALSE);
    b.SetPasswordEntry(TRUE);
    for (char d : {'1', '9', '#'})
        b.WriteDigit("dev=1 p:QS_NEWDIGITTOSECTION Digit=[%c]", d, FALSE);
    EXPECT_EQ('*', b.TraceDigit('7'));
    b.SetPasswordEntry(FALSE);
    b.WriteDigit("Digit=[%c]", '5', FALSE);
    EXPECT_EQ("dev=1 p:QS_NEWDIGITTOSECTION Digit=[4]\r\n"
              "dev=1 p:QS_NEWDIGITTOSECTION Digit=[*]\r\n"
              "dev=1 p:QS_NEWDIGITTOSECTION Digit=[*]\r\n"
              "dev=1 p:QS_NEWDIGITTOSECTION Digit=[*]\r\n"
              "Digit=[5]\r\n",
              Text(b));
    // A new call never starts in password entry, and "%" in the text is not a format.
    b.SetPasswordEntry(TRUE);
    // Alloc without a Free in between has to clear the password state by itself.
    b.Alloc();
    EXPECT_FALSE(b.IsPasswordEntry());
    b.WriteDigit("%s %d %c", '3', FALSE);
    EXPECT_EQ("%s %d 3\r\n", Text(b));
}
} // namespace
