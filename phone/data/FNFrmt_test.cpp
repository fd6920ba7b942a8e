/*
 * Checks that names built from the format rules, the example path and the stored values come out
 * exactly as expected, and that the recognisers accept what the rules make. The naming tests
 * change one rule at a time on the same object, so a later expectation depends on the settings
 * made before it. A fixed time keeps the expected names literal. The last test joins both halves:
 * it builds a name with MakeName and has GetNumbFileNameFrmt take the number out again.
 */
#include "FNFrmt.h"

#include "RegOpt.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// The one-digit month, hour and minute make the zero padding visible: 3, 9 and 5 have to appear as
// 03 and 0905.
SYSTEMTIME March14() {
    SYSTEMTIME t{};
    t.wYear = 2006;
    t.wMonth = 3;
    t.wDay = 14;
    t.wHour = 9;
    t.wMinute = 5;
    return t;
}

TEST(CFNFrmt, NamesFollowTheComponentOrder) {
    CFNFrmt f;
    const SYSTEMTIME now = March14();
    EXPECT_EQ(CString("Anna_0007_20060314_0905.wav"), f.MakeName("Anna", "7", FALSE, now));
    // The question marks of the number come from the caller's text, which is already four wide;
    // those of the date and time come from the search flag.
    EXPECT_EQ(CString("Anna_????_????????_????.wav"), f.MakeName("Anna", "????", TRUE, now));
    f.DateTimeLevel = 1;
    EXPECT_EQ(CString("Anna_20060314_0905_0007.wav"), f.MakeName("Anna", "7", FALSE, now));
    f.IsAddTime = FALSE;
    // Without the time its underscore goes too, so the number follows the date directly.
    EXPECT_EQ(CString("Anna_20060314_0007.wav"), f.MakeName("Anna", "7", FALSE, now));
    f.IsAddDateTime = FALSE;
    f.IsAddTime = TRUE; // time without date writes neither
    EXPECT_EQ(CString("Anna_0007.wav"), f.MakeName("Anna", "7", FALSE, now));
    // A prefix wins only when it is set and not empty.
    f.FirstLevel = 1;
    // Prefix is still empty here, so the user's name is used although FirstLevel asks for the
    // prefix.
    EXPECT_EQ(CString("Anna_0007.wav"), f.MakeName("Anna", "7", FALSE, now));
    f.Prefix = "Dict";
    EXPECT_EQ(CString("Dict_0007.wav"), f.MakeName("Anna", "7", FALSE, now));
    // Digits: typed numbers pad to UserMaxName, one-file mode to OneFileDigits.
    f.LastLevel = 1;
    // UserMaxName has its default of 5, so "42" gets three zeros.
    EXPECT_EQ(CString("Dict_00042.wav"), f.MakeName("Anna", "42", FALSE, now));
    f.SaveMode = 2;
    f.OneFileDigits = 6;
    // LastLevel is still 1, so this also shows that one-file mode wins over the width of typed
    // numbers: six digits, not five.
    EXPECT_EQ(CString("Dict_000042.wav"), f.MakeName("Anna", "42", FALSE, now));
}

TEST(CFNFrmt, NamesNeverLeaveTheirFolder) {
    CFNFrmt f;
    f.IsAddDateTime = FALSE;
    const SYSTEMTIME now = March14();
    // Both slashes become "_" while the dots stay, because the text is not made of dots only.
    EXPECT_EQ(CString(".._.._etc_0001.wav"), f.MakeName("../../etc", "1", FALSE, now));
    EXPECT_EQ(CString("a_b_c_0001.wav"), f.MakeName("a\\b\nc", "1", FALSE, now));
    EXPECT_EQ(CString("__"), SafeNamePart(".."));
    EXPECT_EQ(CString("_"), SafeNamePart("."));
    EXPECT_EQ(CString("a.b"), SafeNamePart("a.b"));
}

TEST(CFNFrmt, ExampleShowsTheFolderAndAOne) {
    CFNFrmt f;
    const SYSTEMTIME now = March14();
    // The default folder type 2 gives the root alone, and the empty ExampleUser leaves nothing
    // before the first "_".
    EXPECT_EQ(CString("Root/_0001_20060314_0905.wav"), f.GetExampleAt(now));
    f.FoldType = 0;
    f.ExampleUser = "Anna";
    f.DateTimeLevel = 1;
    EXPECT_EQ(CString("Root/Anna/Anna_20060314_0905_0001.wav"), f.GetExampleAt(now));
    f.FoldType = 1;
    f.Fold = "/rec";
    f.FirstLevel = 1; // no empty-prefix fallback in the example
    f.IsAddDateTime = FALSE;
    f.LastLevel = 1;
    f.UserMaxName = 3;
    // MakeName would fall back to the user's name here; the example keeps the empty prefix, and
    // its number 1 is padded to the three digits of UserMaxName.
    EXPECT_EQ(CString("/rec/_001.wav"), f.GetExampleAt(now));
}

TEST(CFNFrmt, StoreRoundTripDefaultsAndChanges) {
    dict::test::TestRoot root;
    CRegOpt store;
    CFNFrmt f;
    // The constructor's values have to stay equal to the store's defaults; changing one side alone
    // breaks this line.
    EXPECT_TRUE(f.IsDefOpt(store));
    EXPECT_FALSE(f.IsChangedOpt(store));
    f.Prefix = "P";
    f.SysName = 3;
    f.IsAddTime = FALSE;
    EXPECT_FALSE(f.IsDefOpt(store));
    EXPECT_TRUE(f.IsChangedOpt(store));
    f.WriteOpt(store);
    // The object now differs from the defaults but not from the store: the two questions are
    // independent.
    EXPECT_FALSE(f.IsChangedOpt(store));
    EXPECT_EQ(CString("P"), store.GetStr("FrmtPrefix"));
    EXPECT_EQ(3, store.GetInt("FrmtSysName"));
    CFNFrmt g;
    g.ReadOpt(store);
    EXPECT_EQ(CString("P"), g.Prefix);
    EXPECT_EQ(3, g.SysName);
    EXPECT_FALSE(g.IsAddTime);
    // Strings compare exactly.
    g.Prefix = "p";
    EXPECT_TRUE(g.IsChangedOpt(store));
    g.SetDefOpt(store);
    EXPECT_TRUE(g.IsDefOpt(store));
    EXPECT_EQ(2, g.FoldType);
    EXPECT_EQ(5, g.UserMaxName);
    CFNFrmt h;
    h.Copy(f);
    h.ExampleUser = "x";
    EXPECT_EQ(CString("P"), h.Prefix);
}

TEST(CheckNameFrmt, RecognisesNamesTheRulesMake) {
    // In the table digits is an exact width, so 0007 fits 4 but not 5. A given number is compared
    // as text, so "7" does not match "0007". The time flag has no effect while the date flag is 0.
    struct Case {
        const char* name;
        const char* first;
        const char* number;
        int digits;
        BOOL dt, tm, last;
        BOOL expected;
    } cases[] = {
        {"Anna_0007_20060314_0905.wav", "Anna", nullptr, 4, 1, 1, 1, TRUE},
        {"Anna_0007_20060314_0905.wav", "Anna", nullptr, 5, 1, 1, 1, FALSE},
        {"Anna_0007_20060314_0905.wav", "Anna", "0007", 4, 1, 1, 1, TRUE},
        {"Anna_0007_20060314_0905.wav", "Anna", "7", 4, 1, 1, 1, FALSE},
        {"Anna_0007_20060314_0905.wav", "anna", nullptr, 4, 1, 1, 1, FALSE},
        {"Anna_00a7_20060314_0905.wav", "Anna", nullptr, 4, 1, 1, 1, FALSE},
        {"Anna_0007_2006031_0905.wav", "Anna", nullptr, 4, 1, 1, 1, FALSE},
        {"Anna_20060314_0905_0007.wav", "Anna", nullptr, 4, 1, 1, 0, TRUE},
        {"Anna_20060314_0007.wav", "Anna", nullptr, 4, 1, 0, 0, TRUE},
        {"Anna_20060314_0905_0007.wav", "Anna", nullptr, 4, 1, 0, 0, FALSE},
        {"Anna_0007.wav", "Anna", nullptr, 4, 0, 1, 1, TRUE},
        {"Active-Anna_0007.wav", "Active-Anna", nullptr, 4, 0, 0, 1, TRUE},
        {"Anna_0007", "Anna", nullptr, 4, 0, 0, 1, FALSE},
        {"Anna.wav", "Anna", nullptr, 4, 0, 0, 1, FALSE},
        // A first level with "_" in it is matched over its whole length.
        {"Anna_B_0007.wav", "Anna_B", nullptr, 4, 0, 0, 1, TRUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CheckNameFrmt(c.name, c.first, c.number, c.digits, c.dt, c.tm, c.last))
            << c.name;
}

TEST(CheckNameFrmt, NumberExtractionAndDigitStrings) {
    CString n;
    EXPECT_TRUE(GetNumbFileNameFrmt("Anna_20060314_0905_0007.wav", TRUE, FALSE, n));
    EXPECT_EQ(CString("0007"), n);
    EXPECT_TRUE(GetNumbFileNameFrmt("Anna_0007_20060314_0905.wav", TRUE, TRUE, n));
    EXPECT_EQ(CString("0007"), n);
    EXPECT_TRUE(GetNumbFileNameFrmt("Anna_0007.wav", FALSE, TRUE, n));
    EXPECT_EQ(CString("0007"), n);
    // n still holds "0007" from the call before, so the next line proves that a failed call
    // empties it.
    EXPECT_FALSE(GetNumbFileNameFrmt("Anna.wav", TRUE, TRUE, n));
    EXPECT_EQ(CString(), n);
    EXPECT_FALSE(GetNumbFileNameFrmt("Anna_0007", FALSE, TRUE, n));
    EXPECT_FALSE(GetNumbFileNameFrmt("Anna_0007.wav", TRUE, TRUE, n));
    // With a date expected after the number, the lone eight digits are not accepted as the number.
    EXPECT_FALSE(GetNumbFileNameFrmt("Anna_20060314.wav", TRUE, TRUE, n));
    EXPECT_TRUE(IsDigitStr(""));
    EXPECT_TRUE(IsDigitStr("0123456789"));
    EXPECT_FALSE(IsDigitStr("12a"));
}

// The event log's number of a name the rules made, for every layout and for names and prefixes
// that hold "_" or become one ("/", "\\"); numbers of 4 and 8 digits look like a time or a date.
TEST(CheckNameFrmt, NumberOfEveryLayoutAndEveryUserName) {
    const SYSTEMTIME now = March14();
    // MakeName turns the slashes into "_", so the number cannot be found by counting underscores
    // from the left. The last name ends in four digits that look like a time.
    const char* const names[] = {"Anna", "Ann_Lee", "Ann/Lee", "Ann\\Lee", "_Ann__", "Dr 2006_0314"};
    const char* const numbers[] = {"7", "20061231", "12"};
    for (const char* name : names)
        for (const char* numberText : numbers)
            for (int layout = 0; layout < 4; ++layout) {
                // Layout 0 has no date, 1 puts date and time before the number, 2 puts them after
                // it, and 3 puts the date alone after it.
                CFNFrmt f;
                f.SaveMode = 2;
                // One-file mode lets the test choose the width: 8 for "20061231", 4 for the two
                // short numbers.
                f.OneFileDigits = static_cast<int>(strlen(numberText)) > 4 ? 8 : 4;
                f.IsAddDateTime = layout != 0;
                f.IsAddTime = layout != 3;
                f.DateTimeLevel = layout == 1 ? 1 : 2;
                const CString file = f.MakeName(name, numberText, FALSE, now);
                // For "7" this is three zeros and the digit, "0007"; for the eight-digit number no
                // zero is added.
                const CString expected =
                    (std::string(f.OneFileDigits - strlen(numberText), '0') + numberText).c_str();
                CString n;
                EXPECT_TRUE(GetNumbFileNameFrmt(file, f.IsAddDateTime, f.DateTimeLevel == 2, n)) << file;
                EXPECT_EQ(expected, n) << file;
            }
}
} // namespace
