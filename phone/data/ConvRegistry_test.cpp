/*
 * Plants settings in a test registry, runs the version routines or the whole start-up conversion,
 * and reads the outcome back through fresh stores. The Conv fixture sets the product key and
 * diverts posted messages to CountPost, so a test can tell from g_posted whether a failure was
 * reported. Its static helpers write single values and load stores under the test product's key.
 * The last test also searches the files under the test root for clear text.
 */
#include "ConvRegistry.h"

#include "MyRegKey.h"
#include "PhoneProduct.h"
#include "PostHook.h"
#include "RegOpt.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
const char kProduct[] = "Software\\TestCo\\TestPhone";

int g_posted = 0;
// Stands in for the real message posting. Error messages are counted and their record is taken
// over; other messages are accepted without being counted.
BOOL CountPost(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MESS_ERROR) {
        ++g_posted;
        TakePostedError(wParam, lParam); // frees what the message carries
    }
    return TRUE;
}

class Conv : public ::testing::Test {
protected:
    void SetUp() override {
        dict::phone::SetProductKey(kProduct);
        dict::SetPostMessageHook(CountPost);
        // A made-up handle that is only there to be non-null: posts end in CountPost, which
        // ignores its window argument.
        SetErrorWindow(reinterpret_cast<HWND>(1));
        g_posted = 0;
    }
    // The hook outlives the fixture object, so it has to be taken out by hand.
    void TearDown() override { dict::SetPostMessageHook(nullptr); }

    static CString Key(const char* sub) { return CString(kProduct) + "\\" + sub; }
    // Opening for writing also creates missing subkeys, so the tests can name a deep path
    // directly. The helpers return void because ASSERT_EQ needs that; a failed assertion leaves
    // the helper, not the test that called it.
    static void Dword(const char* sub, const char* name, DWORD v) {
        CMyRegKey k;
        ASSERT_EQ(ERROR_SUCCESS, k.Open(HKEY_CURRENT_USER, Key(sub), KEY_WRITE).error);
        k.SetDWORD(name, v);
    }
    static void Str(const char* sub, const char* name, const char* v) {
        CMyRegKey k;
        ASSERT_EQ(ERROR_SUCCESS, k.Open(HKEY_CURRENT_USER, Key(sub), KEY_WRITE).error);
        k.SetStr(name, v);
    }
    static void Bin(const char* sub, const char* name, const BYTE* v, DWORD n) {
        CMyRegKey k;
        ASSERT_EQ(ERROR_SUCCESS, k.Open(HKEY_CURRENT_USER, Key(sub), KEY_WRITE).error);
        k.SetBin(name, v, n);
    }
    static bool Exists(const char* sub) {
        CMyRegKey k;
        return k.Open(HKEY_CURRENT_USER, Key(sub), KEY_READ).error == ERROR_SUCCESS;
    }
    // Hands the store back so that a getter can be chained. A missing key loads as an empty store
    // without an error, which the tests rely on for Wnd.
    static CRegOpt& Load(CRegOpt& store, const char* sub) {
        ErrorSlot slot;
        EXPECT_TRUE(store.ReadRegOpt(slot, Key(sub), HKEY_CURRENT_USER));
        return store;
    }
    // Gives -1 when no complete version is stored, which can't be confused with a real one such as
    // 120.
    static int Version() {
        ErrorSlot slot;
        int ma = -1, mi = -1;
        if (!ReadOptionVersion(slot, kProduct, ma, mi))
            return -1;
        return ma * 100 + mi;
    }

    dict::test::TestRoot root;
};

TEST_F(Conv, VersionValuesAreReadWhole) {
    ErrorSlot slot;
    // Odd starting values, to show below that a failed read leaves both outs alone.
    int ma = 7, mi = 7;
    EXPECT_FALSE(GetProductVer(slot, HKEY_LOCAL_MACHINE, Key("ProductVersion"), ma, mi));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("GetProductVer_1"), slot->GetPoint());
    // Code 2 is ERROR_FILE_NOT_FOUND, the one GetVerOption treats as a missing version.
    EXPECT_EQ(2u, slot->GetCode());
    EXPECT_EQ(7, ma); // the outs stay as they were
    ASSERT_TRUE(SetProductVer(slot, HKEY_LOCAL_MACHINE, Key("ProductVersion"), 1, 20));
    ASSERT_TRUE(ReadProductVersion(slot, kProduct, ma, mi));
    EXPECT_EQ(1, ma);
    EXPECT_EQ(20, mi);

    Dword("OptionVersion", "MajorVer", 1); // MinorVer missing
    // Emptied so that the point checked next comes from this read: 3 is the MinorVer step.
    slot.reset();
    EXPECT_FALSE(ReadOptionVersion(slot, kProduct, ma, mi));
    EXPECT_EQ(CString("GetProductVer_3"), slot->GetPoint());
    // the read fails with 2, so the Options\Main test decides: none, layout 1.1
    ASSERT_TRUE(GetVerOption(slot, kProduct, ma, mi));
    EXPECT_EQ(110, ma * 100 + mi);
    Dword("Options\\Main", "Tray", 1);
    ASSERT_TRUE(GetVerOption(slot, kProduct, ma, mi));
    EXPECT_EQ(100, ma * 100 + mi);
}

TEST_F(Conv, AFirstStartWritesTheProgramsVersion) {
    // With neither a version nor Options\Main the layout counts as 110. Only the second step runs,
    // it finds no Users key, and 120 is written.
    ConvRegistry(kProduct, 1, 20);
    EXPECT_EQ(120, Version());
    EXPECT_FALSE(Exists("Users"));
    EXPECT_EQ(0, g_posted);
}

TEST_F(Conv, ANewerLayoutIsLeftAloneAndKeepsItsVersion) {
    Dword("OptionVersion", "MajorVer", 1);
    Dword("OptionVersion", "MinorVer", 30);
    Dword("Users\\1", "IsAlNone", 1);
    // 130 is above 120, so no step runs and no version is written; IsAlNone would be gone had the
    // second step run.
    ConvRegistry(kProduct, 1, 20);
    EXPECT_EQ(130, Version());
    CRegOpt u;
    EXPECT_EQ(1, Load(u, "Users\\1").GetInt("IsAlNone"));
}

TEST_F(Conv, Layout10IsConvertedThroughBothSteps) {
    // A SYSTEMTIME as little-endian 16-bit words: 0xE8, 0x07 is 0x07E8 = 2024, the year, and the
    // sixth word holds minute 41.
    const BYTE tmLog[16] = {0xE8, 0x07, 3, 0, 2, 0, 5, 0, 9, 0, 41, 0, 0, 0, 0, 0};
    // Options of layout 1.0
    Bin("Options\\Main", "TmLog", tmLog, 16);
    Dword("Options\\Main", "Tray", 0);
    Str("Options\\Alert", "Adres", "old@example.org");
    // The new name already exists beside the old Alert\Adres, so this value has to win.
    Str("Options", "AlertAddress", "kept@example.org");
    Str("Options\\Alert", "Title", "New recording");
    Dword("Options\\GlbConf", "Log", 1);
    Dword("Options\\GlbConf", "LogExt", 1);
    Dword("Options\\GlbConf", "Ring", 4);
    Str("Options\\GlbConf", "Other", "lost with its subkey");
    Str("Options", "Untouched", "stays");
    // lines: one with AdwWave, one with only DKeyMap
    Dword("Device\\Line1\\AdwWave", "AdwCheckIn", 0);
    // Unlike a line with nothing else to move, this one loses DKeyMap, because AdwWave and DParam
    // cause the Device store to be saved.
    Dword("Device\\Line1\\DKeyMap", "K", 1);
    Dword("Device\\Line1\\DParam", "Jump", 7);
    // users
    Dword("Users", "LastID", 12);
    Dword("Users\\12\\UPrm", "Time", 45);
    Dword("Users\\12\\FrmtFile", "SysNum", 33);
    Str("Users\\12\\UsAlert", "UAdres", "anna@example.org");
    Dword("Users\\12", "IsAlNone", 1);
    Dword("Users\\12", "FoldPos", 1);
    Str("Users\\12", "Fold", "/rec/anna");
    Str("Users\\12", "Pasw", "1234"); // clear text of an old version

    // the main window's geometry store was read before the conversion
    CRegOpt wnd;
    // Wnd does not exist yet, so the store is empty, but it now knows its root and path and can be
    // read again.
    Load(wnd, "Wnd");
    ConvRegistry(kProduct, 1, 20, &wnd);
    EXPECT_EQ(0, g_posted);
    EXPECT_EQ(120, Version());

    CRegOpt o, s, u, d;
    Load(o, "Options");
    EXPECT_FALSE(Exists("Options\\Main"));
    EXPECT_FALSE(Exists("Options\\Alert"));
    EXPECT_FALSE(Exists("Options\\GlbConf"));
    EXPECT_EQ(CString("kept@example.org"), o.GetStr("AlertAddress"));
    EXPECT_EQ(CString("New recording"), o.GetStr("AlertSubject"));
    EXPECT_TRUE(o.GetBool("LogEventUse"));
    // Log is 1 and LogExt is present, hence 3.
    EXPECT_EQ(3, o.GetInt("LogEventType"));
    EXPECT_EQ(4, o.GetInt("AnswerAfterRing"));
    EXPECT_EQ(CString("stays"), o.GetStr("Untouched"));

    Load(s, "Set");
    // Moved from Options\Main into Set with its 0 intact.
    EXPECT_FALSE(s.GetBool("Tray"));
    EXPECT_EQ(12, s.GetInt("UsersLastID"));
    SYSTEMTIME t{};
    // The block must come through whole: 16 bytes are the size of a SYSTEMTIME.
    ASSERT_EQ(16, s.GetBin("LastTimeLogClearEvent", reinterpret_cast<BYTE*>(&t), 16));
    EXPECT_EQ(2024, t.wYear);
    EXPECT_EQ(41, t.wMinute);

    Load(d, "Device\\Line1");
    EXPECT_FALSE(d.GetBool("AdwCheckIn"));
    EXPECT_EQ(7, d.GetInt("Jump"));
    EXPECT_FALSE(Exists("Device\\Line1\\DKeyMap"));
    EXPECT_FALSE(Exists("Device\\Line1\\AdwWave"));

    Load(u, "Users\\12");
    EXPECT_FALSE(Exists("Users\\12\\UPrm"));
    EXPECT_EQ(45, u.GetInt("Time"));
    EXPECT_EQ(33, u.GetInt("FrmtLastFileNum"));
    EXPECT_EQ(CString("anna@example.org"), u.GetStr("uAlertAddress"));
    // Nothing stored this flag; it was created as 0 from IsAlNone = 1.
    EXPECT_FALSE(u.GetBool("uAlertIsPlay"));
    EXPECT_FALSE(u.GetBool("uAlertIsEmail"));
    EXPECT_FALSE(u.GetBool("IsFfnDef"));
    EXPECT_EQ(1, u.GetInt("FrmtFoldType"));
    EXPECT_EQ(CString("/rec/anna"), u.GetStr("FrmtFold"));
    EXPECT_EQ(nullptr, u.GetPack().FindNode("IsAlNone"));
    EXPECT_EQ(nullptr, u.GetPack().FindNode("FoldPos"));
    // the clear password is stored protected at once, and still reads the same
    EXPECT_EQ(BUSH_BIN, u.GetPack().FindNode("Pasw")->Type());
    EXPECT_EQ(CString("1234"), u.GetStr("Pasw"));

    // a second start finds the current layout and does nothing
    Dword("Users\\12", "IsAlNone", 1);
    // The stored 120 equals the program's version, so neither step runs and the old name planted
    // again stays.
    ConvRegistry(kProduct, 1, 20);
    CRegOpt again;
    EXPECT_EQ(1, Load(again, "Users\\12").GetInt("IsAlNone"));
}

TEST_F(Conv, ConvertedWindowValuesSurviveTheClose) {
    const BYTE lcol[] = {0x68, 0x96, 0x79, 0x16, 1, 0, 0, 0, 0, 2, 0, 0, 0, 50, 0, 0, 0, 50};
    Bin("Options\\Main", "LCol", lcol, sizeof lcol);
    CRegOpt wnd;
    Load(wnd, "Wnd");
    ConvRegistry(kProduct, 1, 20, &wnd);
    int cols[2] = {};
    // The store was loaded before MainCol existed, so finding it here shows that ConvRegistry read
    // it again.
    EXPECT_EQ(2, wnd.GetArr("MainCol", cols, 2));
    EXPECT_EQ(50, cols[1]);
    ErrorSlot slot;
    // Had the store kept its earlier contents, this write would put them back over the converted
    // values.
    ASSERT_TRUE(wnd.WriteRegOpt(slot)); // the close
    CRegOpt after;
    // Without a buffer GetArr still returns the number of elements, which is all this check needs.
    EXPECT_EQ(2, Load(after, "Wnd").GetArr("MainCol", nullptr, 0));
}

TEST_F(Conv, LinesWithoutMovedSubkeysAreNotWrittenBack) {
    Dword("Options\\Main", "Tray", 1);
    Dword("Device\\Line1\\DKeyMap", "K", 1);
    // Log 0 must give LogEventType 1, while LogEventUse keeps the 0.
    Dword("Options\\GlbConf", "Log", 0);
    ConvRegistry(kProduct, 1, 20);
    EXPECT_TRUE(Exists("Device\\Line1\\DKeyMap"));
    CRegOpt o;
    EXPECT_EQ(1, Load(o, "Options").GetInt("LogEventType"));
    EXPECT_FALSE(o.GetBool("LogEventUse"));
}

TEST_F(Conv, CopiesOnlyIntoAbsentNamesByKind) {
    BushPack target;
    const LONG arr[3] = {1, 2, 3};
    BushNode ints("x", arr, 3);
    const BYTE bytes[2] = {9, 8};
    BushNode bin("b", bytes, 2, 0);
    EXPECT_TRUE(ConvCopyValue(&ints, target, "All", 1));
    // Kind 1 takes all three values of the array, kind 2 below just the first.
    EXPECT_EQ(3, target.FindNode("All")->Count());
    EXPECT_TRUE(ConvCopyValue(&ints, target, "First", 2));
    EXPECT_EQ(1, target.FindNode("First")->Count());
    EXPECT_TRUE(ConvCopyValue(&bin, target, "Block", 3));
    EXPECT_EQ(BUSH_BIN, target.FindNode("Block")->Type());
    // A taken name is refused whatever the kind; the 3 values stored earlier stay.
    EXPECT_FALSE(ConvCopyValue(&ints, target, "All", 2)); // present already
    EXPECT_FALSE(ConvCopyValue(nullptr, target, "None", 1));
    // Kind 1 wants ints, so a byte block is refused.
    EXPECT_FALSE(ConvCopyValue(&bin, target, "Wrong", 1));
}

TEST_F(Conv, AFailedVersionReadIsReportedAndNothingIsConverted) {
    // a MajorVer of the wrong type is no missing value: the read fails for real
    Str("OptionVersion", "MajorVer", "one");
    Dword("OptionVersion", "MinorVer", 0);
    Dword("Users\\1", "IsAlNone", 1);
    ConvRegistry(kProduct, 1, 20);
    // Exactly one report: ConvRegistry posts the failed version read and returns before any step
    // or password work.
    EXPECT_EQ(1, g_posted);
    CRegOpt u;
    EXPECT_EQ(1, Load(u, "Users\\1").GetInt("IsAlNone"));
    // Posting hands the record over, so the application's slot is empty again.
    EXPECT_FALSE(AppErrorSlot());
}
} // namespace

// A password kept in clear by an older version is protected at start-up, and its clear text is
// then nowhere in the hive's files: not in freed pages, not in the write-ahead log.
TEST_F(Conv, AProtectedPasswordLeavesNoClearTextOnDisk) {
    // The second password below contains this text, so a single search covers both stores.
    const std::string secret = "Clear-Secret-4711-Pasw";
    Str("Users\\7", "Pasw", secret.c_str());
    Str("Options", "CopyFtpPassword", (secret + "-ftp").c_str());
    ConvRegistry(kProduct, 1, 20);
    CRegOpt u;
    EXPECT_EQ(CString(secret.c_str()), Load(u, "Users\\7").GetStr("Pasw"));
    // Stored as a byte block, yet GetStr above still returned the original text.
    EXPECT_EQ(BUSH_BIN, u.GetPack().FindNode("Pasw")->Type());
    int files = 0;
    // Walks everything under the test root, so side files of the hive are searched as well as the
    // main one.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.Path())) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path();
        ++files;
    }
    // Without any file the loop would check nothing and the test would pass for no reason.
    EXPECT_GT(files, 0);
}
