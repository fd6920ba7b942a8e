/*
 * Checks the store from both ends: through its getters and setters on the in-memory tree, and
 * through the raw registry key that it writes. A subclass supplies small default, check,
 * correction and password hooks with easily told numbers, so a result shows which hook was asked.
 * The registry tests follow one path: read the key, change the tree, write it, then look at the
 * key with a second store or with a direct query. They declare a TestRoot before they touch the
 * registry, while tests that stay in memory do without one.
 */
#include "RegData.h"

#include "BushRegBin.h"
#include "ErrorRecord.h"
#include "MyRegKey.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {
const char kKey[] = "Software\\TestCo\\TestPhone\\Store";

// A store whose hooks show that look-ups reach them: "Checked" accepts only values below 100
// (ints and doubles), "Corrected" doubles a valid stored int, "Pw" is a password.
class TestStore : public CRegData {
public:
    int CorrectInt(const char* name, int value) override {
        // Runs on a stored value that has been accepted: a stored 21 under "Corrected" is answered
        // as 42, other names pass through unchanged.
        return std::strcmp(name, "Corrected") == 0 ? value * 2 : value;
    }
    // 42 lies apart from the 0 of other names, so a test can tell this default from a plain miss.
    int GetDefInt(const char* name) override { return std::strcmp(name, "Checked") == 0 ? 42 : 0; }
    double GetDefDouble(const char* name) override { return std::strcmp(name, "Checked") == 0 ? 4.5 : 0.0; }
    CString GetDefStr(const char* name) override { return std::strcmp(name, "Pw") == 0 ? "none" : ""; }
    int GetDefArr(const char* name, int* buffer, int capacity) override {
        // Follows the contract of the array getters: the full count 3 is returned even for a null
        // buffer or a small capacity, and no more than capacity elements are copied.
        if (std::strcmp(name, "Arr") != 0)
            return 0;
        const int def[3] = {7, 8, 9};
        for (int i = 0; buffer && i < 3 && i < capacity; ++i)
            buffer[i] = def[i];
        return 3;
    }
    // The limit itself is refused: 99 passes, 100 does not. Other names accept any value.
    BOOL CheckInt(const char* name, int value) override {
        return std::strcmp(name, "Checked") != 0 || value < 100;
    }
    BOOL CheckDouble(const char* name, double value) override {
        return std::strcmp(name, "Checked") != 0 || value < 100.0;
    }
    BOOL IsPasswordName(const char* name) const override { return std::strcmp(name, "Pw") == 0; }
};

// The raw registry value (type and bytes) of the store's key.
bool RawValue(const char* name, DWORD& type, std::string& bytes) {
    // Goes to the key directly instead of through a store, because a store would unprotect a
    // password and hide how it is really kept.
    CMyRegKey key;
    if (key.Open(HKEY_CURRENT_USER, kKey, KEY_READ).error != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    BYTE* data = nullptr;
    if (key.QueryValue(name, type, size, data).error != ERROR_SUCCESS)
        return false;
    // The copy is made by size, since a binary value may hold zero bytes that would end a C string
    // early.
    bytes.assign(reinterpret_cast<char*>(data), size);
    // QueryValue leaves its array to the caller, so it is released once the bytes are copied.
    delete[] data;
    return true;
}

TEST(RegData, GettersAnswerTheStoredValueOrTheDefault) {
    TestStore s;
    // nothing stored: the hooks' defaults, and the base defaults for other names
    EXPECT_EQ(42, s.GetInt("Checked"));
    EXPECT_EQ(0, s.GetInt("Never"));
    EXPECT_FALSE(s.GetBool("Never"));
    EXPECT_EQ(0.0, s.GetDouble("Never"));
    EXPECT_EQ(CString(), s.GetStr("Never"));
    EXPECT_EQ(0, s.GetArr("Never", nullptr, 0));
    EXPECT_EQ(0, s.GetBin("Never", nullptr, 0));

    // checks and the correction
    s.SetInt("Checked", 150);
    // 150 is not below 100, so the read falls back to the default 42 instead of clamping the
    // value.
    EXPECT_EQ(42, s.GetInt("Checked"));
    s.SetInt("Checked", 50);
    EXPECT_EQ(50, s.GetInt("Checked"));
    s.SetInt("Corrected", 21);
    // "Corrected" has the default 0, so 42 can come from nothing but the doubled 21.
    EXPECT_EQ(42, s.GetInt("Corrected"));

    // a value of another kind answers the default, both ways round
    s.SetStr("Checked", "12");
    // As a number 12 would pass the check; 42 therefore shows that text is not converted for an
    // int getter.
    EXPECT_EQ(42, s.GetInt("Checked"));
    s.SetInt("Text", 5);
    EXPECT_EQ(CString(), s.GetStr("Text"));

    // flags keep what they were given
    s.SetBool("Flag", 5);
    EXPECT_TRUE(s.GetBool("Flag"));
    // The flag is held as the int it was given, so 5 is not reduced to 1. Code that compares flags
    // must compare them as on or off.
    EXPECT_EQ(5, s.GetInt("Flag"));

    // doubles are text with two decimals, read back from their leading number
    s.SetDouble("D", 2.5);
    EXPECT_EQ(CString("2.50"), s.GetPack().FindNode("D")->Strs()[0].c_str());
    EXPECT_EQ(2.5, s.GetDouble("D"));
    // Pins the number parser for stored text. strtod would read "0x10" as 16 and "inf" as
    // infinity; both must give 0 here, while trailing text after a plain decimal number is
    // ignored.
    struct {
        const char* text;
        double expected;
    } doubles[] = {{"12.5 MB", 12.5}, {"abc", 0.0}, {"-3.25x", -3.25},
                   {"0x10", 0.0},     {"inf", 0.0}, {"", 0.0}};
    for (const auto& d : doubles) {
        s.SetStr("D", d.text);
        EXPECT_EQ(d.expected, s.GetDouble("D")) << d.text;
    }
    s.SetStr("Checked", "250.0");
    EXPECT_EQ(4.5, s.GetDouble("Checked")); // fails its check
}

TEST(RegData, ArraysAndBlocksCopyWhatFitsAndAnswerTheStoredCount) {
    TestStore s;
    int buf[4] = {-1, -1, -1, -1};
    const int two[2] = {1, 2};
    s.SetArr("Arr", two, 2);
    EXPECT_EQ(2, s.GetArr("Arr", nullptr, 0));
    EXPECT_EQ(2, s.GetArr("Arr", buf, 4));
    EXPECT_EQ(1, buf[0]);
    EXPECT_EQ(2, buf[1]);
    // Elements past the stored count stay as the caller left them, so a caller must go by the
    // returned count.
    EXPECT_EQ(-1, buf[2]);
    EXPECT_EQ(-1, buf[3]);

    const int seven[7] = {10, 11, 12, 13, 14, 15, 16};
    s.SetArr("Arr", seven, 7);
    // The answer is the stored count 7, not the 4 elements copied. A caller has to limit its loop
    // to its own capacity.
    EXPECT_EQ(7, s.GetArr("Arr", buf, 4));
    EXPECT_EQ(13, buf[3]);

    // removing the value brings back the default
    s.SetArr("Arr", nullptr, 0);
    // Removal takes the node out of the tree altogether; an empty array left behind would hide the
    // default 7, 8, 9.
    EXPECT_EQ(nullptr, s.GetPack().FindNode("Arr"));
    EXPECT_EQ(3, s.GetArr("Arr", buf, 4));
    EXPECT_EQ(7, buf[0]);

    const BYTE bytes[5] = {1, 2, 3, 4, 5};
    BYTE out[3] = {0, 0, 0};
    s.SetBin("B", bytes, 5);
    EXPECT_EQ(5, s.GetBin("B", nullptr, 0));
    EXPECT_EQ(5, s.GetBin("B", out, 3));
    EXPECT_EQ(3, out[2]);
    // A length of 0 removes the block even though the buffer is not null.
    s.SetBin("B", bytes, 0);
    EXPECT_EQ(0, s.GetBin("B", nullptr, 0));
}

TEST(RegData, ReadsMergeAndWritesReplaceTheWholeKey) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    {
        TestStore missing;
        EXPECT_TRUE(missing.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
        EXPECT_FALSE(slot);
        // A missing key is a successful read that adds no nodes, so a first start runs on
        // defaults.
        EXPECT_EQ(0, missing.GetPack().Count());
        EXPECT_EQ(42, missing.GetInt("Checked"));
    }
    {
        TestStore s;
        ASSERT_TRUE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
        s.SetInt("Keep", 1);
        s.SetInt("Drop", 2);
        s.SetStr("Text", "hello");
        const int arr[3] = {1, 2, 3};
        s.SetArr("Arr", arr, 3);
        ASSERT_TRUE(s.WriteRegOpt(slot));
    }
    // another program's value in the key is lost with the next write
    CMyRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, kKey, KEY_WRITE).error);
    key.SetDWORD("Foreign", 9);
    key.Close();

    TestStore s;
    // Set before the read on purpose: a read that replaced the tree would lose it.
    s.SetInt("OnlyInMemory", 3);
    ASSERT_TRUE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
    EXPECT_EQ(3, s.GetInt("OnlyInMemory")); // reading merges
    EXPECT_EQ(1, s.GetInt("keep"));         // names compare without case once read
    EXPECT_EQ(CString("hello"), s.GetStr("Text"));
    EXPECT_EQ(3, s.GetArr("Arr", nullptr, 0));
    // The read has merged both values into this tree, so the rebuild would write them out again.
    // They must leave the tree first for the write to drop them from the key.
    s.GetPack().RemoveNode("Drop", TRUE);
    s.GetPack().RemoveNode("Foreign", TRUE);
    ASSERT_TRUE(s.WriteRegOpt(slot));

    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(RawValue("Drop", type, bytes));
    EXPECT_FALSE(RawValue("Foreign", type, bytes));
    // This store never set "Keep"; it survives the rebuild because the read brought it in.
    ASSERT_TRUE(RawValue("Keep", type, bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    ASSERT_TRUE(RawValue("OnlyInMemory", type, bytes));
}

TEST(RegData, AFailedWriteLeavesTheOldValuesAndSaysWhy) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    TestStore s;
    ASSERT_TRUE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
    s.SetInt("Old", 1);
    // Commits 1 as the old state that the failing write below has to preserve.
    ASSERT_TRUE(s.WriteRegOpt(slot));

    s.SetInt("Old", 2);
    // a subkey whose name holds an empty level cannot be written: the save fails part way
    BushPack sub;
    // The escaped literal stands for two backslashes in a row, which leaves an empty level between
    // "bad" and "name".
    s.GetPack().AddNode(std::make_unique<BushNode>("bad\\\\name", sub));
    EXPECT_FALSE(s.WriteRegOpt(slot));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("CRegData::WriteRegOpt_1"), slot->GetPoint());
    EXPECT_NE(0u, slot->GetCode());
    EXPECT_EQ(GetWinErrText(slot->GetCode()), slot->GetText());
    EXPECT_NE(-1, slot->GetDetails().Find("Soft"));

    // A fresh store is needed here, since the tree of the first one still holds the 2 that was not
    // saved.
    TestStore again;
    ASSERT_TRUE(again.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
    EXPECT_EQ(1, again.GetInt("Old"));
}

// An unreadable hive must not pass for a missing key, which would read as success. The expected
// details end in 01 00 00 80, the little-endian bytes of HKEY_CURRENT_USER (0x80000001).
TEST(RegData, AnUnreadableHiveFailsTheReadWithItsCode) {
    dict::test::TestRoot root;
    const std::string hive = dict::RegHivePath(HKEY_CURRENT_USER);
    ASSERT_FALSE(hive.empty());
    {
        // The inner scope closes the stream, so the garbage is flushed to the file before the
        // store reads it.
        std::ofstream garbage(hive, std::ios::binary | std::ios::trunc);
        garbage << std::string(4096, 'x');
    }
    ErrorSlot slot;
    TestStore s;
    s.SetInt("Before", 1);
    EXPECT_FALSE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("CRegData::ReadRegOpt_1"), slot->GetPoint());
    EXPECT_NE(0u, slot->GetCode());
    // 2 is ERROR_FILE_NOT_FOUND, the code of a key that does not exist.
    EXPECT_NE(2u, slot->GetCode());
    // details: the key path's dump, then the root handle's four bytes
    EXPECT_EQ(HexDumpTextSz(kKey) + HexDumpText("\x01\x00\x00\x80", 4), slot->GetDetails());
    // A failed read leaves the values already in the tree alone.
    EXPECT_EQ(1, s.GetInt("Before"));
}

TEST(RegData, PasswordsAreKeptProtectedAndMasked) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    {
        TestStore s;
        ASSERT_TRUE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
        s.SetStr("Pw", "4711");
        EXPECT_EQ(CString("4711"), s.GetStr("Pw"));
        EXPECT_EQ(BUSH_BIN, s.GetPack().FindNode("Pw")->Type());
        EXPECT_EQ(-1, s.GetText().Find("4711"));
        // The entry stays listed with its name, so the dump tells that a password exists without
        // showing it.
        EXPECT_NE(-1, s.GetText().Find("0: Pw=[]\r\n"));
        ASSERT_TRUE(s.WriteRegOpt(slot));
    }
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(RawValue("Pw", type, bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(std::string::npos, bytes.find("4711"));

    TestStore s;
    // The second store starts from the registry bytes alone, which proves that the written block
    // can be unprotected again.
    ASSERT_TRUE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
    CString text;
    EXPECT_EQ(PASW_OK, s.ReadPasw("Pw", text));
    EXPECT_EQ(CString("4711"), text);
    EXPECT_EQ(PASW_NONE, s.ReadPasw("Pw2", text));
}

TEST(RegData, AClearPasswordOfAnEarlierVersionIsReadAndStoredProtected) {
    dict::test::TestRoot root;
    CMyRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, kKey, KEY_WRITE).error);
    // Written past the store, so the value lands in the key as plain text.
    key.SetStr("Pw", "1234");
    key.Close();

    ErrorSlot slot;
    TestStore s;
    ASSERT_TRUE(s.ReadRegOpt(slot, kKey, HKEY_CURRENT_USER));
    // Asked before any password getter has run: masking must not depend on an earlier read of the
    // password.
    EXPECT_EQ(-1, s.GetText().Find("1234"));
    EXPECT_EQ(CString("1234"), s.GetStr("Pw"));
    EXPECT_EQ(BUSH_BIN, s.GetPack().FindNode("Pw")->Type()); // replaced in the tree at once
    // The write carries the protected block over the clear text, which is then gone from the key
    // as well.
    ASSERT_TRUE(s.WriteRegOpt(slot));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(RawValue("Pw", type, bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(std::string::npos, bytes.find("1234"));
}

TEST(RegData, ABlockThatCannotBeUnprotectedIsNoValidPassword) {
    dict::test::TestRoot root;
    TestStore s;
    s.SetStr("Pw", "4711");
    BushNode* node = s.GetPack().FindNode("Pw");
    // Flips bits in the last byte and keeps the length, so the block still looks complete but can
    // no longer be unprotected.
    node->Bins()[0].bytes.back() ^= 0x55; // damaged
    // Filled beforehand so that the empty result shows the text was really cleared.
    CString text = "x";
    EXPECT_EQ(PASW_UNREADABLE, s.ReadPasw("Pw", text));
    EXPECT_EQ(CString(), text);
    // the plain getter answers the default, but the state tells a login to refuse
    EXPECT_EQ(CString("none"), s.GetStr("Pw"));
    s.SetInt("Pw", 5); // a value of a wrong kind is no valid password either
    // PASW_NONE would be wrong here, because it would present the default as if no password had
    // been stored.
    EXPECT_EQ(PASW_UNREADABLE, s.ReadPasw("Pw", text));
}

TEST(RegData, TheDumpListsEveryNodeBetweenRulers) {
    TestStore s;
    BushPack a;
    // The cast selects the node constructor for a number.
    a.AddNode(std::make_unique<BushNode>("x", static_cast<LONG>(3)));
    s.GetPack().AddNode(std::make_unique<BushNode>("A", a));
    s.SetStr("S", "text");
    const BYTE b[2] = {0xAB, 0x01};
    s.SetBin("B", b, 2);
    const int arr[2] = {5, 6};
    s.SetArr("Arr", arr, 2);
    const std::string ruler = "- - - - - - - - - - - - - - - - - - - - - - - -\r\n";
    // Node "A" uses up index 0 at the top level, so the values after it count on from 1, while the
    // numbering inside "A" starts at 0 again. The array {5, 6} appears by its first element.
    const std::string expected = ruler + "\r\nKEY [A]\r\n" + ruler + "0: x=3\r\n" + ruler +
                                 "1: S=[text]\r\n" + "2: B=[AB 01 ]\r\n" + "3: Arr=5\r\n" + ruler;
    EXPECT_EQ(expected, s.GetText().str());
}
} // namespace
