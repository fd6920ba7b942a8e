/*
 * Exercises CMyRegKey against keys under HKEY_CURRENT_USER, together with the free function
 * RegDeleteKeyTree. Calls hand back a RegResult, and the tests check both halves of it: the error
 * code and the text naming the registry call with its value or path. Each test builds a TestRoot
 * before it touches a key, then opens, writes, reads back and probes the failure cases.
 */
#include "MyRegKey.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

namespace {

TEST(MyRegKey, TypedReadsRefuseOtherTypes) {
    dict::test::TestRoot root;
    CMyRegKey key;
    // KEY_WRITE contains KEY_CREATE_SUB_KEY, so this Open creates the key when it does not exist
    // yet.
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\T", KEY_WRITE | KEY_READ).error, ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORD("num", 7).error, ERROR_SUCCESS);
    ASSERT_EQ(key.SetStr("text", "abc").error, ERROR_SUCCESS);
    const BYTE two[2] = {1, 2};
    ASSERT_EQ(key.SetBin("two", two, 2).error, ERROR_SUCCESS);
    // Four bytes is exactly the size of a DWORD, so a read that compared sizes alone would accept
    // this value as 1. The expected refusal shows that the stored type counts too.
    const BYTE four[4] = {1, 0, 0, 0};
    ASSERT_EQ(key.SetBin("four", four, 4).error, ERROR_SUCCESS);
    // Written through the raw API to get the type REG_EXPAND_SZ; the length 2 covers the letter
    // and its terminator. QueryStr is expected to refuse it although it holds text.
    ASSERT_EQ(RegSetValueEx(key.GetKey(), "exp", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_SUCCESS);

    // Both start with marker values and are shared by all the cases below, so a failing read that
    // wrote to its output would show up after the loop.
    CString s = "unchanged";
    DWORD n = 99;
    struct Case {
        const char* name;
        bool asString;
        LONG expected;
    };
    for (const Case& c :
         {Case{"num", true, ERROR_INVALID_DATA}, Case{"exp", true, ERROR_INVALID_DATA},
          Case{"two", false, ERROR_INVALID_DATA}, Case{"four", false, ERROR_INVALID_DATA},
          Case{"text", false, ERROR_INVALID_DATA}, Case{"missing", true, ERROR_FILE_NOT_FOUND},
          Case{"missing", false, ERROR_FILE_NOT_FOUND}}) {
        RegResult r = c.asString ? key.QueryStr(c.name, s) : key.QueryDWORD(c.name, n);
        EXPECT_EQ(r.error, c.expected) << c.name;
        EXPECT_EQ(r.call, CString("RegQueryValueEx(") + c.name + ")");
    }
    EXPECT_EQ(s, "unchanged");
    EXPECT_EQ(n, 99u);

    EXPECT_EQ(key.QueryStr("text", s).error, ERROR_SUCCESS);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(key.QueryDWORD("num", n).error, ERROR_SUCCESS);
    EXPECT_EQ(n, 7u);
}

TEST(MyRegKey, RawReadsAndSizes) {
    dict::test::TestRoot root;
    CMyRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "K", KEY_ALL_ACCESS).error, ERROR_SUCCESS);
    ASSERT_EQ(key.SetBin("empty", nullptr, 0).error, ERROR_SUCCESS);
    ASSERT_EQ(key.SetStr("blank", "").error, ERROR_SUCCESS);

    // The 9s are markers: a successful read has to overwrite them, even with a size of 0.
    DWORD type = 9, size = 9;
    BYTE* data = nullptr;
    ASSERT_EQ(key.QueryValue("empty", type, size, data).error, ERROR_SUCCESS);
    EXPECT_NE(data, nullptr); // a 1-byte buffer
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // a buffer that is already there is refused
    RegResult r = key.QueryValue("blank", type, size, data);
    // data still points at the buffer from the first read. The caller owns that buffer and must
    // free it and reset the pointer to null before the next read.
    EXPECT_EQ(r.error, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(r.call, "RegQueryValueEx(blank)");
    delete[] data;
    data = nullptr;
    ASSERT_EQ(key.QueryValue("blank", type, size, data).error, ERROR_SUCCESS);
    EXPECT_EQ(size, 1u); // the empty text is its terminator
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    delete[] data;
    data = nullptr;
    // The markers show that a failed read sets type and size to 0 instead of leaving the old
    // values.
    type = size = 5;
    EXPECT_EQ(key.QueryValue("nothing", type, size, data).error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
}

TEST(MyRegKey, ClosedKeyAndOpenModes) {
    dict::test::TestRoot root;
    CMyRegKey key;
    CString s;
    DWORD n = 0;
    // before any open
    EXPECT_EQ(key.SetStr("a", "x").call, "RegSetValueEx(a)");
    EXPECT_EQ(key.SetStr("a", "x").error, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(key.SetDWORD("a", 1).error, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(key.SetBin("a", nullptr, 0).error, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(key.QueryStr("a", s).error, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(key.QueryDWORD("a", n).error, ERROR_INVALID_FUNCTION);

    // a failed open leaves it closed
    RegResult r = key.Open(HKEY_CURRENT_USER, "Software\\Nope", KEY_READ);
    EXPECT_EQ(r.error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.call, "RegOpenKeyEx(Software\\Nope)");
    EXPECT_EQ(key.GetKey(), nullptr);
    EXPECT_EQ(key.QueryDWORD("a", n).error, ERROR_INVALID_FUNCTION);

    // The same path failed with KEY_READ alone. Adding KEY_CREATE_SUB_KEY switches Open from
    // opening to creating, as the call text shows.
    r = key.Open(HKEY_CURRENT_USER, "Software\\Nope", KEY_READ | KEY_CREATE_SUB_KEY);
    EXPECT_EQ(r.error, ERROR_SUCCESS);
    EXPECT_EQ(r.call, "RegCreateKeyEx(Software\\Nope)");
    // the rights are those asked for: no KEY_SET_VALUE here
    EXPECT_EQ(key.SetDWORD("a", 1).error, ERROR_ACCESS_DENIED);
    key.Close();
    EXPECT_EQ(key.GetKey(), nullptr);
    // The plain open that failed earlier now succeeds, so the created key outlives Close.
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Nope", KEY_READ).error, ERROR_SUCCESS);
}

TEST(MyRegKey, DeleteKeyTree) {
    dict::test::TestRoot root;
    // A tree that is not there counts as deleted, so callers need no existence check first.
    RegResult r = RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Missing");
    EXPECT_EQ(r.error, ERROR_SUCCESS);

    // The paths give nested levels and siblings, each with a value. RegDeleteKey refuses a key
    // that still has subkeys, so the deletion has to work from the leaves up.
    for (const char* path : {"Software\\P\\A\\B\\C", "Software\\P\\A\\B2", "Software\\P\\D"}) {
        CMyRegKey k;
        ASSERT_EQ(k.Open(HKEY_CURRENT_USER, path, KEY_WRITE).error, ERROR_SUCCESS);
        ASSERT_EQ(k.SetDWORD("v", 1).error, ERROR_SUCCESS);
    }
    r = RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\P");
    EXPECT_EQ(r.error, ERROR_SUCCESS);
    EXPECT_EQ(r.call, "RegDeleteKey(Software\\P)");
    CMyRegKey k;
    EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\P", KEY_READ).error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Software", KEY_READ).error, ERROR_SUCCESS); // the parent stays

    // a failure deep in the tree names the subkey concerned
    r = RegDeleteKeyTree(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7770)), "X");
    EXPECT_EQ(r.error, ERROR_INVALID_HANDLE);
    EXPECT_EQ(r.call, "RegOpenKeyEx(X)");
}

} // namespace
