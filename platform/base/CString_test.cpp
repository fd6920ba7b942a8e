/*
 * Pins down what callers of CString may rely on: out-of-range arguments are clamped, a failed
 * search gives -1, and numbers are written and parsed with a point even under a comma locale. Each
 * test builds its own strings, but inside a test the order counts, since later checks often work
 * on a string that an earlier call changed.
 */
#include "CString.h"
#include "CLocale.h"
#include "TestRoot.h"
#include "StringTable.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(CString, ExtractionClampsOutOfRangeArguments) {
    CString s("dictation");
    EXPECT_EQ(s.Mid(4), "ation");
    EXPECT_EQ(s.Mid(4, 100), "ation");
    EXPECT_EQ(s.Mid(100), "");
    // The negative start becomes 0 while the count of 4 is kept, so the result is "dict" and not a
    // shortened "d".
    EXPECT_EQ(s.Mid(-3, 4), "dict");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Left(99), "dictation");
    EXPECT_EQ(s.Right(3), "ion");
    EXPECT_EQ(s.Right(99), "dictation");
}

TEST(CString, FindAndReplace) {
    CString s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('.', 2), 3);
    EXPECT_EQ(s.Find('.', 99), -1);
    EXPECT_EQ(s.Find("b.c"), 2);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    // The lowest index in s wins, not the order of the set: 'b' is at 2, 'c' at 4.
    EXPECT_EQ(s.FindOneOf("cb"), 2);
    EXPECT_EQ(s.Replace(".", "::"), 2);
    EXPECT_EQ(s, "a::b::c");
    // An empty search text matches nothing, so s keeps its four colons for the next check.
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Remove(':'), 4);
    EXPECT_EQ(s, "abc");
}

TEST(CString, FormatTakesCStringsForPercentS) {
    CString name("note.wav");
    CString s;
    s.Format("%s has %d parts, %.2f s", name, 3, 1.5);
    EXPECT_EQ(s, "note.wav has 3 parts, 1.50 s");
    EXPECT_EQ(FormatStr("[%s]", std::string("x")), "[x]");
    s.AppendFormat("%04X", 0xBEEFu);
    EXPECT_EQ(s.Right(4), "BEEF");
}

// Stores, files and traces read "." only: under a comma locale a number is still written and read
// with a point.
TEST(CString, NumbersIgnoreTheUsersLocale) {
    dict::test::CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    char native[16];
    // Plain snprintf must give a comma here, or the checks below would prove nothing.
    std::snprintf(native, sizeof native, "%.2f", 2.5);
    ASSERT_STREQ(native, "2,50"); // the locale is really in force
    EXPECT_EQ(FormatStr("%.2f s, %g, %.1f%%", 2.5, 0.1, 99.5), "2.50 s, 0.1, 99.5%");
    char* end = nullptr;
    const char* text = "0.25 rest";
    EXPECT_DOUBLE_EQ(dict::StrToDouble(text, &end), 0.25);
    EXPECT_STREQ(end, " rest");
    EXPECT_DOUBLE_EQ(dict::StrToDouble("2,5", &end), 2.0); // a comma ends the number
    EXPECT_STREQ(end, ",5");
}

TEST(CString, CaseTrimAndCompare) {
    CString s("  MiXeD\t\r\n");
    s.Trim();
    EXPECT_EQ(s, "MiXeD");
    EXPECT_EQ(CString(s).MakeUpper(), "MIXED");
    EXPECT_EQ(CString(s).MakeLower(), "mixed");
    EXPECT_EQ(s.CompareNoCase("mixed"), 0);
    EXPECT_LT(CString("a").Compare("b"), 0);
    EXPECT_GT(CString("b").Compare("a"), 0);
    CString t("xxabcxx");
    EXPECT_EQ(t.Trim('x'), "abc");
}

TEST(CString, BufferRoundTrip) {
    CString s;
    char* p = s.GetBuffer(16);
    // GetBuffer(16) leaves room for 16 characters and the terminator, hence 17.
    std::snprintf(p, 17, "%s", "written");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "written");
    EXPECT_EQ(s.GetLength(), 7);
}

TEST(CString, TokenizeSkipsEmptyTokens) {
    CString s("a,,b,c");
    int pos = 0;
    EXPECT_EQ(s.Tokenize(",", pos), "a");
    EXPECT_EQ(s.Tokenize(",", pos), "b");
    EXPECT_EQ(s.Tokenize(",", pos), "c");
    // The empty result together with -1 in pos marks the end of the text.
    EXPECT_EQ(s.Tokenize(",", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(StringTable, LoadsCommonStrings) {
    CString s;
    EXPECT_TRUE(s.LoadString(64767));
    EXPECT_EQ(s, "Unknown error.");
    // A missing id also empties s, which still held the text loaded above.
    EXPECT_FALSE(s.LoadString(1));
    EXPECT_TRUE(s.IsEmpty());
    char buf[8];
    // Eight bytes hold seven characters and the terminator, so the text is cut and 7 characters
    // are reported.
    EXPECT_EQ(LoadString(nullptr, 64767, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Unknown");
}
