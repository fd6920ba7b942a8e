/*
 * Exercises CUsers and CUser against registry keys that each test seeds under a test product key.
 * The fixture installs its own option store as the global one, so a test can change a global
 * option and watch a user's effective value follow. Most tests write keys first, call InitUsers,
 * and then check the objects or the keys that remain. Users made with GetNewUser belong to the
 * test and never enter the list.
 */
#include "Users.h"

#include "FNFrmt.h"
#include "MyRegKey.h"
#include "PhoneProduct.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {
const char kProduct[] = "Software\\TestCo\\TestPhone";

class Users : public ::testing::Test {
protected:
    // The product key has to be set before InitUsers, which builds its registry path from it. The
    // application's error slot outlives a single test, so it is emptied here; otherwise a record
    // left by one test would break the check for an empty slot in another.
    void SetUp() override {
        dict::phone::SetProductKey(kProduct);
        dict::phone::SetGlobalStores(&options, nullptr, nullptr);
        AppErrorSlot().reset();
    }
    // The global pointer refers to a member of this fixture, so it is withdrawn before that member
    // is destroyed.
    void TearDown() override { dict::phone::SetGlobalStores(nullptr, nullptr, nullptr); }

    // Seeds one value below Users; sub may name a nested key such as "9\\Sub". The tests count on
    // KEY_WRITE creating a missing key. A failed ASSERT leaves only this helper, and the calling
    // test runs on, though marked as failed.
    static void Write(const char* sub, const char* name, DWORD value) {
        CMyRegKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  key.Open(HKEY_CURRENT_USER, CString(kProduct) + "\\Users\\" + sub, KEY_WRITE).error);
        key.SetDWORD(name, value);
    }
    static void WriteStr(const char* sub, const char* name, const char* value) {
        CMyRegKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  key.Open(HKEY_CURRENT_USER, CString(kProduct) + "\\Users\\" + sub, KEY_WRITE).error);
        key.SetStr(name, value);
    }
    // Opens with KEY_READ so that asking about a key does not create it, which the checks after a
    // first start and after a deletion depend on.
    static bool KeyExists(const char* sub) {
        CMyRegKey key;
        return key.Open(HKEY_CURRENT_USER, CString(kProduct) + "\\Users\\" + sub, KEY_READ).error ==
               ERROR_SUCCESS;
    }

    // Declared before options, so it is set up first and torn down last.
    dict::test::TestRoot root;
    CRegOpt options;
};

TEST_F(Users, AFirstStartHasOnlyTheAnonymousUser) {
    CUsers users;
    ASSERT_TRUE(users.InitUsers());
    EXPECT_EQ(0, users.GetCount());
    ASSERT_NE(nullptr, users.GetAnonym());
    EXPECT_EQ(-1, users.GetAnonym()->GetRecordId());
    EXPECT_EQ(CString("Anonymous"), users.GetAnonym()->GetName());
    EXPECT_FALSE(KeyExists("-1")); // written only when something writes its store
    EXPECT_FALSE(AppErrorSlot());
}

TEST_F(Users, SubkeysThatAreRecordIdsBecomeUsersAndOthersAreSkipped) {
    WriteStr("12", "Name", "Anna");
    WriteStr("-1", "NameAnonym", "Guest");
    // Neither name may load: "abc" has no digits at all, and "7x" starts with one, so a conversion
    // without the digit check would take it for user 7.
    WriteStr("abc", "Name", "Intruder");
    WriteStr("7x", "Name", "Half");
    WriteStr("3", "Name", "Bob");
    {
        CMyRegKey key;
        key.Open(HKEY_CURRENT_USER, CString(kProduct) + "\\Users", KEY_WRITE);
        key.SetDWORD("LastID", 12); // a value directly under Users
    }
    CUsers users;
    ASSERT_TRUE(users.InitUsers());
    ASSERT_EQ(2, users.GetCount());
    EXPECT_EQ(CString("Anna"), users.GetUserByID(12)->GetName());
    EXPECT_EQ(CString("Bob"), users.GetUserByID(3)->GetName());
    EXPECT_EQ(nullptr, users.GetUserByID(0)); // "abc" is not loaded as user 0
    EXPECT_EQ(CString("Guest"), users.GetAnonym()->GetName());
    EXPECT_EQ(nullptr, users.GetArrayItem(2));
    EXPECT_EQ(nullptr, users.GetArrayItem(-1));
    // The sum is 1 whichever of the two was loaded first. A user that was not found would add -1
    // and fail the check.
    EXPECT_EQ(1, users.FindIndex(3) + users.FindIndex(12)); // registry order, 0 and 1
}

TEST_F(Users, EffectiveValuesFollowTheGlobalsWhileTheUserDoes) {
    options.SetBool("AlertIsEmail", TRUE);
    options.SetStr("AlertAddress", "global@example.org");
    options.SetStr("AlertSmtpPassword", "globalpw");
    options.SetStr("CopyFold", "/global/copy");
    std::filesystem::create_directories(root.File("alert"));
    std::ofstream(root.File("alert/global.wav")) << "x";
    options.SetStr("AlertFile", root.File("alert/global.wav").c_str());

    // The user's own values are stored beside the default flag and differ from the global ones, so
    // each expectation below shows which source was used.
    WriteStr("5", "uAlertAddress", "own@example.org");
    Write("5", "uAlertIsEmail", 0);
    Write("5", "IsAlDef", 1);
    CUsers users;
    ASSERT_TRUE(users.InitUsers());
    CUser& u = *users.GetUserByID(5);
    u.SetAlertSmtpPassword("ownpw");
    u.SetAlertFile("/own.wav");
    EXPECT_TRUE(u.GetEffAlertIsEmail());
    EXPECT_EQ(CString("global@example.org"), u.GetEffAlertAddress());
    EXPECT_EQ(CString("globalpw"), u.GetEffAlertSmtpPassword());
    EXPECT_EQ(CString("/global/copy"), u.GetEffCopyFold());

    // Alert and copy values have separate flags. With both off, the user's own values apply, and
    // the copy folder is empty because this user never had one set.
    u.SetIsAlDef(FALSE);
    u.SetIsCopyDef(FALSE);
    EXPECT_FALSE(u.GetEffAlertIsEmail());
    EXPECT_EQ(CString("own@example.org"), u.GetEffAlertAddress());
    EXPECT_EQ(CString("ownpw"), u.GetEffAlertSmtpPassword());
    EXPECT_EQ(CString(), u.GetEffCopyFold());
    // uAlertTypeFile 1 keeps the global sound while the other alert values are the user's
    EXPECT_EQ(root.File("alert/global.wav"), u.GetEffAlertFile().str());
    // The sound has a switch of its own on top of the alert flag: only with type 0 does the user's
    // file replace the global one.
    u.SetAlertTypeFile(0);
    EXPECT_EQ(CString("/own.wav"), u.GetEffAlertFile());
}

TEST_F(Users, TheFileNameFormatFallsBackToTheRootAndTheGlobalFormat) {
    options.SetStr("FoldRoot", root.Path().c_str()); // no trailing slash
    CUsers users;
    std::unique_ptr<CUser> u;
    ASSERT_TRUE(users.GetNewUser(4, u));
    u->SetName("Anna");
    // With the default flag off and no folder of his own, the user gets the root plus his name;
    // the slash missing from FoldRoot is supplied.
    u->SetIsFfnDef(FALSE);
    EXPECT_EQ(root.Path() + "/Anna", u->GetEffFrmtFold().str());
    u->SetName("../../etc");
    // the name stays one folder level below the root
    const std::string fold = u->GetFrmtFold().str();
    ASSERT_EQ(0u, fold.find(root.Path() + "/"));
    // The search starts just past the slash after the root, so any further slash would mean that
    // the name had opened a second level.
    EXPECT_EQ(std::string::npos, fold.find('/', root.Path().size() + 1));
    u->SetIsFfnDef(TRUE);
    EXPECT_EQ(CString(), u->GetEffFrmtFold()); // the global FrmtFold as stored
    EXPECT_TRUE(u->GetEffFrmtIsAddDateTime());
    EXPECT_TRUE(u->GetEffFrmtIsAddTime());
    EXPECT_EQ(CString(), u->GetEffFrmtPrefix());
    EXPECT_EQ(2, u->GetEffFrmtDateTimeLevel());
    // The user object already exists when the option changes, which shows that the global value is
    // read at the time of the call.
    options.SetInt("FrmtSysName", 3);
    EXPECT_EQ(3, u->GetEffFrmtSysName());
}

TEST_F(Users, PriorityIsAskedByTheUsersTypeUnlessCallsAreSavedAsOneFile) {
    CUser u;
    // Type 1 follows the AskPriority option, type 2 asks even when the option is off, and 3 and
    // the unlisted 7 do not ask even when it is on.
    struct {
        int type;
        BOOL ask;
        BOOL expected;
    } cases[] = {{1, FALSE, FALSE}, {1, TRUE, TRUE}, {2, FALSE, TRUE}, {3, TRUE, FALSE}, {7, TRUE, FALSE}};
    for (const auto& c : cases) {
        u.SetPriorityType(c.type);
        options.SetBool("AskPriority", c.ask);
        EXPECT_EQ(c.expected, u.IsAskPriority()) << c.type;
    }
    // Type 2 asked in the table above, so the FALSE below can come only from these two options.
    options.SetInt("AccessType", 2);
    options.SetInt("SaveModeType", 2);
    u.SetPriorityType(2);
    EXPECT_FALSE(u.IsAskPriority());
}

TEST_F(Users, DeletingAUserRemovesItsKeyEvenWhenItIsNotListed) {
    WriteStr("8", "Name", "Eve");
    WriteStr("9", "Name", "Ida");
    // A nested key makes the deletion prove that it takes the whole tree and not just a key
    // without children.
    Write("9\\Sub", "X", 1);
    CUsers users;
    ASSERT_TRUE(users.InitUsers());
    ASSERT_TRUE(users.DelUser(9));
    EXPECT_FALSE(KeyExists("9"));
    EXPECT_EQ(nullptr, users.GetUserByID(9));
    EXPECT_EQ(1, users.GetCount());
    // Empties only the list in memory; the key of user 8 is still in the registry, so the next
    // call must work from the id alone.
    users.ClearUsers();
    EXPECT_TRUE(users.DelUser(8));
    EXPECT_FALSE(KeyExists("8"));
    EXPECT_TRUE(users.DelUser(77)); // nothing there
}

TEST_F(Users, SavingTheOneFileFlagWritesTheStoreAtOnce) {
    CUsers users;
    std::unique_ptr<CUser> u;
    ASSERT_TRUE(users.GetNewUser(2, u));
    u->SetName("Anna");
    ErrorSlot slot;
    ASSERT_TRUE(u->Save_NewFileSCOF(slot, FALSE));
    // A second object with the same id reads the registry afresh, so it sees only what was really
    // written. The name arrives too, although only the flag was passed to the save.
    CUser again;
    ASSERT_TRUE(again.InitUser(2));
    EXPECT_FALSE(again.GetNewFileSCOF());
    EXPECT_EQ(CString("Anna"), again.GetName());
}

TEST_F(Users, AUserPasswordThatCannotBeReadIsNoValidPassword) {
    CUser u;
    EXPECT_EQ(PASW_NONE, u.GetPaswState());
    u.SetPasw("1234");
    EXPECT_EQ(PASW_OK, u.GetPaswState());
    EXPECT_EQ(CString("1234"), u.GetPasw());
    // Inverting every bit of the first stored byte guarantees a changed value. The password is
    // then still present but unreadable, which must not be reported as PASW_NONE.
    u.GetStore().GetPack().FindNode("Pasw")->Bins()[0].bytes[0] ^= 0xFF;
    EXPECT_EQ(PASW_UNREADABLE, u.GetPaswState());
}
} // namespace

// Names that the folder-name cleaning makes equal would share one folder and one numbering.
TEST_F(Users, AFolderNameBelongsToOneUser) {
    WriteStr("1", "Name", "A/B");
    WriteStr("2", "Name", "Carl");
    WriteStr("-1", "NameAnonym", "Guest");
    CUsers users;
    ASSERT_TRUE(users.InitUsers());
    // An except of 0 leaves nobody out, as no seeded user has that id. The fourth row passes 1,
    // the holder's own id, so "A/B" counts as free for him.
    struct Case {
        const char* name;
        int except;
        int holder; // 0: free
    } cases[] = {
        {"A_B", 0, 1},    {"A\\B", 0, 1}, {"A/B", 0, 1}, {"A/B", 1, 0}, // the user himself may keep it
        {"Carl", 0, 2},   {"carl", 0, 0},                               // folders are case-sensitive
        {"Guest", 0, -1}, {"Dora", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUser* holder = users.FindFolderName(c.name, c.except);
        // Null is mapped to 0, which cannot be mistaken for a holder since the seeded ids are 1, 2
        // and -1.
        EXPECT_EQ(holder ? holder->GetRecordId() : 0, c.holder);
    }
}
