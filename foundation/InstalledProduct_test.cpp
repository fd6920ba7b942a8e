/*
 * Checks the product registry routines by storing values directly with the registry API, or with
 * the writers, and reading them back. Each test first creates a TestRoot and relies on the
 * product's keys being absent at that point. Outputs often start at odd values such as 5 or 7, so
 * that a reset is visible. theLastError is shared by the whole program, so it is cleared between
 * failing calls to keep an earlier tag from satisfying a later check.
 */
#include "InstalledProduct.h"

#include "ErrorRecord.h"
#include "MyRegKey.h"
#include "TestRoot.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Has no trailing backslash, because the subkey suffixes bring their own.
const char kProduct[] = "Software\\Quorvan\\BENTUserver";

// Creates the key with its missing parents, or opens it if it exists. A failing ASSERT leaves only
// this helper, not the calling test, and needs the void return type.
void Put(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(k);
}

// Takes v by value to have an address to pass; 4 is the size of a DWORD.
void PutDw(HKEY root, const char* path, const char* name, DWORD v) {
    Put(root, path, name, REG_DWORD, &v, 4);
}

TEST(InstalledProduct, NotInstalled) {
    dict::test::TestRoot root;
    int major = 5, minor = 5, value = 5;
    EXPECT_FALSE(ReadProductVersion(kProduct, major, minor));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(theLastError.GetPoint(), "GetProductVer_1");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(theLastError.GetText(), GetWinErrText(ERROR_FILE_NOT_FOUND));
    // details: the key path's dump, then the root's 4 bytes
    DWORD hklm = 0x80000002u;
    EXPECT_EQ(theLastError.GetDetails(),
              HexDumpTextSz("Software\\Quorvan\\BENTUserver\\ProductVersion") + HexDumpText(&hklm, 4));

    // One row per single-value reader, covering both the machine and the user branch. The key
    // itself is missing, so each fails at the open step and its tag ends in 1.
    struct Case {
        BOOL (*fn)(const char*, int&);
        const char* tag;
    };
    for (const Case& c : {Case{ReadComRegInstalled, "GetComReg_1"}, Case{ReadProductComSet, "GetComSet_1"},
                          Case{GetComSetAccess, "GetComSetAccess_1"}, Case{ReadComRegOption, "GetComReg_1"},
                          Case{ReadOptionComSet, "GetComSet_1"}}) {
        value = 5;
        // Needed on every pass, since GetComReg_1 and GetComSet_1 each occur in two rows.
        theLastError.Clear();
        EXPECT_FALSE(c.fn(kProduct, value)) << c.tag;
        EXPECT_EQ(value, -1) << c.tag;
        EXPECT_EQ(theLastError.GetPoint(), c.tag);
        EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    theLastError.Clear();
    EXPECT_FALSE(GetComSetAccess(kProduct, value));
    // This reader reports the product key alone, without the subkey or the root's 4 bytes.
    EXPECT_EQ(theLastError.GetDetails(), HexDumpTextSz(kProduct));
}

TEST(InstalledProduct, ReadsWhatSetupWrote) {
    dict::test::TestRoot root;
    const std::string pv = std::string(kProduct) + "\\ProductVersion";
    PutDw(HKEY_LOCAL_MACHINE, pv.c_str(), "MajorVer", 2);
    PutDw(HKEY_LOCAL_MACHINE, pv.c_str(), "MinorVer", 41);
    PutDw(HKEY_LOCAL_MACHINE, pv.c_str(), "CommonReg", 1);
    PutDw(HKEY_LOCAL_MACHINE, pv.c_str(), "CommonSet", 0);
    PutDw(HKEY_LOCAL_MACHINE, pv.c_str(), "SetAccess", 1);
    int major = 0, minor = 0, reg = 0, set = 0, access = 0;
    EXPECT_TRUE(ReadProductVersion(kProduct, major, minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 41);
    EXPECT_TRUE(ReadComRegInstalled(kProduct, reg));
    EXPECT_EQ(reg, 1);
    EXPECT_TRUE(ReadProductComSet(kProduct, set));
    // The reader presets -1, so this 0 must have come from the registry.
    EXPECT_EQ(set, 0);
    EXPECT_TRUE(GetComSetAccess(kProduct, access));
    EXPECT_EQ(access, 1);
    // the user's branch is separate
    EXPECT_FALSE(ReadOptionVersion(kProduct, major, minor));
}

TEST(InstalledProduct, WrongTypesFailWithInvalidData) {
    dict::test::TestRoot root;
    const std::string pv = std::string(kProduct) + "\\ProductVersion";
    // Size 2 counts the digit and its terminating null.
    Put(HKEY_LOCAL_MACHINE, pv.c_str(), "MajorVer", REG_SZ, "2", 2);
    int major = 7, minor = 7;
    EXPECT_FALSE(ReadProductVersion(kProduct, major, minor));
    EXPECT_EQ(theLastError.GetPoint(), "GetProductVer_2");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // The 0 comes from the reset at entry, as the string was never converted.
    EXPECT_EQ(major, 0);

    // Setting the value again replaces its type as well as its data, so the MajorVer step now
    // passes and the next one fails.
    PutDw(HKEY_LOCAL_MACHINE, pv.c_str(), "MajorVer", 3);
    theLastError.Clear();
    EXPECT_FALSE(ReadProductVersion(kProduct, major, minor)); // MinorVer missing
    EXPECT_EQ(theLastError.GetPoint(), "GetProductVer_3");
    EXPECT_EQ(major, 3); // what was read so far stays
    EXPECT_EQ(minor, 0);
}

TEST(InstalledProduct, WritersCreateTheUsersKey) {
    dict::test::TestRoot root;
    // No key is prepared beforehand: this call has to create it, and the next two add their values
    // to the same key.
    EXPECT_TRUE(WriteOptionVersion(kProduct, 2, 41));
    EXPECT_TRUE(WriteComRegOption(kProduct, 1));
    EXPECT_TRUE(WriteOptionComSet(kProduct, 0));
    // Starting reg and set at -1 keeps the expected 1 and 0 from being there already.
    int major = 0, minor = 0, reg = -1, set = -1;
    EXPECT_TRUE(ReadOptionVersion(kProduct, major, minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 41);
    EXPECT_TRUE(ReadComRegOption(kProduct, reg));
    EXPECT_EQ(reg, 1);
    EXPECT_TRUE(ReadOptionComSet(kProduct, set));
    EXPECT_EQ(set, 0);
    // nothing went to the machine branch
    EXPECT_FALSE(ReadProductVersion(kProduct, major, minor));

    // a write that cannot open records its tag
    HKEY bad = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x9990));
    theLastError.Clear();
    EXPECT_FALSE(SetProductVer(bad, "X", 1, 2));
    EXPECT_EQ(theLastError.GetPoint(), "SetProductVer_1");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    theLastError.Clear();
    // Goes through the shared write helper, which must record the tag it was given.
    EXPECT_FALSE(SetComSet(bad, "X", 1));
    EXPECT_EQ(theLastError.GetPoint(), "SetComSet_1");
}

TEST(InstalledProduct, InstallationFolder) {
    dict::test::TestRoot root;
    // Starts non-empty to show that a lookup finding nothing clears the old folder and still
    // returns TRUE.
    CString folder = "old";
    // neither the product key nor an App Paths entry
    EXPECT_TRUE(GetPathInst(kProduct, folder, "corvane"));
    EXPECT_TRUE(folder.IsEmpty());
    // the App Paths entry answers when the product key has no Path
    Put(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\corvane", "Path",
        REG_SZ, "/opt/app", 9);
    EXPECT_TRUE(GetPathInst(kProduct, folder, "corvane"));
    EXPECT_EQ(folder, "/opt/app");
    // Without a program file the App Paths entry is not consulted, although it still exists, so
    // the folder found by the previous call is cleared.
    EXPECT_TRUE(GetPathInst(kProduct, folder, nullptr));
    EXPECT_TRUE(folder.IsEmpty());
    // the product key's Path comes first
    Put(HKEY_LOCAL_MACHINE, kProduct, "Path", REG_SZ, "/opt/mine", 10);
    EXPECT_TRUE(GetPathInst(kProduct, folder, "corvane"));
    EXPECT_EQ(folder, "/opt/mine");
    // a Path of another type is a failure
    Put(HKEY_LOCAL_MACHINE, kProduct, "Path", REG_BINARY, "x", 1);
    theLastError.Clear();
    // A wrong type is not the same as a missing value: the call fails at once instead of falling
    // back to the App Paths entry, which would have given /opt/app.
    EXPECT_FALSE(GetPathInst(kProduct, folder, "corvane"));
    EXPECT_EQ(theLastError.GetPoint(), "GetPathInst_2");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(InstalledProduct, InstallationDate) {
    dict::test::TestRoot root;
    FILETIME ft{1, 1};
    EXPECT_FALSE(GetDateInst(kProduct, ft));
    EXPECT_EQ(theLastError.GetPoint(), "GetDateInst_1");
    EXPECT_EQ(ft.dwLowDateTime, 0u);

    // An unrelated value is enough to make the key exist, which moves the failure from opening the
    // key to reading the date.
    PutDw(HKEY_LOCAL_MACHINE, kProduct, "Other", 0);
    theLastError.Clear();
    EXPECT_FALSE(GetDateInst(kProduct, ft));
    EXPECT_EQ(theLastError.GetPoint(), "GetDateInst_2");
    EXPECT_TRUE(theLastError.GetDetails().IsEmpty());

    // Half of the 16 bytes a SYSTEMTIME needs, with the right type, so the size check alone
    // refuses it.
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Put(HKEY_LOCAL_MACHINE, kProduct, "InstDateLastVer", REG_BINARY, eight, 8);
    theLastError.Clear();
    EXPECT_FALSE(GetDateInst(kProduct, ft));
    EXPECT_EQ(theLastError.GetPoint(), "GetDateInst_3");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // Rebuilds the details in their fixed order: type, size, then the stored bytes.
    DWORD type = REG_BINARY, size = 8;
    EXPECT_EQ(theLastError.GetDetails(),
              HexDumpText(&type, 4) + HexDumpText(&size, 4) + HexDumpText(eight, 8));

    // 16 bytes of a valid date (longer data is fine)
    SYSTEMTIME st{2004, 3, 0, 15, 10, 20, 30, 0};
    // 20 bytes: the 16 of the date and 4 zero bytes that the reader must ignore.
    BYTE buf[20] = {};
    std::memcpy(buf, &st, sizeof st);
    Put(HKEY_LOCAL_MACHINE, kProduct, "InstDateLastVer", REG_BINARY, buf, sizeof buf);
    EXPECT_TRUE(GetDateInst(kProduct, ft));
    FILETIME expected{};
    // The conversion ignores the day of the week, so the 0 in st does no harm; the date is 15
    // March 2004, 10:20:30.
    ASSERT_TRUE(SystemTimeToFileTime(&st, &expected));
    EXPECT_EQ(ft.dwLowDateTime, expected.dwLowDateTime);
    EXPECT_EQ(ft.dwHighDateTime, expected.dwHighDateTime);

    // 16 bytes that are no date: damaged data, not a success with time 0
    SYSTEMTIME bad{2004, 13, 0, 40, 0, 0, 0, 0};
    Put(HKEY_LOCAL_MACHINE, kProduct, "InstDateLastVer", REG_BINARY, &bad, sizeof bad);
    theLastError.Clear();
    // Month 13 and day 40 pass the type and size checks, so it is the conversion to FILETIME that
    // refuses them, under the same tag as short data.
    EXPECT_FALSE(GetDateInst(kProduct, ft));
    EXPECT_EQ(theLastError.GetPoint(), "GetDateInst_3");
}

} // namespace
