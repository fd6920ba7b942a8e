/*
 * Tests user records against CUser stores that live in memory and a global Options store owned by
 * the fixture. Typical tests set values through the CUser setters, build a CUserPrm from them and
 * look at its members or at IsChanged. Records are snapshots, so a test that changes a switch
 * builds a new record afterwards. File names are made for a fixed time, which keeps the expected
 * texts constant.
 */
#include "UserPrm.h"

#include "PhoneProduct.h"
#include "SystemTimes.h"
#include "TestRoot.h"
#include "User.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {
SYSTEMTIME At(int y, int mo, int d, int h, int mi) {
    return dict::test::SystemTime(y, mo, d, h, mi);
}

// A private root with a global Options store of its own in force.
class UserPrm : public ::testing::Test {
protected:
    // AppOptions() must answer from this fixture's store before a record is built or a folder is
    // asked for.
    void SetUp() override { dict::phone::SetGlobalStores(&options, nullptr, nullptr); }
    // The registered pointer is withdrawn before the options member is destroyed.
    void TearDown() override { dict::phone::SetGlobalStores(nullptr, nullptr, nullptr); }
    dict::test::TestRoot root;
    CRegOpt options;
};

TEST_F(UserPrm, FileNamesFollowTheFormatRules) {
    CUserPrm p;
    p.Name = "Anna";
    // Type 1 asks for the prefix, which is still empty here, so the expected names begin with
    // "Anna".
    p.Frmt.FirstLevel = 1; // with an empty prefix the name is used
    const SYSTEMTIME t = At(2024, 3, 5, 9, 41);
    // The rows with addDateTime FALSE and addTime TRUE show that a time is not added without a
    // date.
    struct {
        int level;
        BOOL addDateTime;
        BOOL addTime;
        BOOL wildcard;
        const char* expected;
    } cases[] = {
        {2, TRUE, TRUE, FALSE, "Anna_0007_20240305_0941.wav"},
        {1, TRUE, TRUE, FALSE, "Anna_20240305_0941_0007.wav"},
        {2, FALSE, TRUE, FALSE, "Anna_0007.wav"},
        {1, FALSE, TRUE, FALSE, "Anna_0007.wav"},
        {2, TRUE, FALSE, FALSE, "Anna_0007_20240305.wav"},
        {2, TRUE, TRUE, TRUE, "Anna_0007_????????_????.wav"},
    };
    for (const auto& c : cases) {
        p.Frmt.DateTimeLevel = c.level;
        p.Frmt.IsAddDateTime = c.addDateTime;
        p.Frmt.IsAddTime = c.addTime;
        const CString name = p.MakeFileNameFrmtAt("0007", c.wildcard, t);
        EXPECT_EQ(CString(c.expected), name);
        // The wildcard row holds "?" in place of digits, so the result of the check does not count
        // for it.
        EXPECT_TRUE(p.CheckFileNameFrmt(name, FALSE, c.wildcard ? nullptr : "0007", 4) || c.wildcard)
            << c.expected;
    }
    // FirstLevel is still 1, so a prefix that is not empty now replaces the name.
    p.Frmt.Prefix = "Dept";
    EXPECT_EQ(CString("Dept"), p.GetFirstLevel());
    p.Frmt.Prefix = "../x";
    // A prefix with a path in it must not lead the file name into another folder.
    EXPECT_EQ(std::string::npos, p.MakeFileNameFrmtAt("1", FALSE, t).str().find('/'));

    // Back to the name as first level, number before date, for the checks of active names.
    p.Frmt.Prefix.Empty();
    p.Frmt.DateTimeLevel = 2;
    p.Frmt.IsAddDateTime = TRUE;
    p.Frmt.IsAddTime = TRUE;
    EXPECT_TRUE(p.CheckFileNameFrmt("Active-Anna_0007_20240305_0941.wav", TRUE, nullptr, 4));
    // The active form is asked for, but the name lacks the prefix.
    EXPECT_FALSE(p.CheckFileNameFrmt("Anna_0007_20240305_0941.wav", TRUE, nullptr, 4));
    // The number is compared as written: "7" does not match "0007".
    EXPECT_FALSE(p.CheckFileNameFrmt("Anna_0007_20240305_0941.wav", FALSE, "7", 4));
}

TEST_F(UserPrm, FoldersByFoldType) {
    const std::string rec = root.Path();
    // The root carries its slash here and loses it further down; both must give the same user
    // folder.
    options.SetStr("FoldRoot", (rec + "/").c_str());
    CUserPrm p;
    p.Name = "Anna";
    p.Frmt.FoldType = 0;
    EXPECT_EQ(rec + "/Anna/", p.GetUserFold().str()); // no doubled slash
    EXPECT_EQ(rec + "/Anna/Priority/", p.GetPriorFold().str());
    options.SetStr("FoldRoot", rec.c_str());
    EXPECT_EQ(rec + "/Anna/", p.GetUserFold().str());
    // Type 2 takes the default branch: the root itself, without the user's name.
    p.Frmt.FoldType = 2;
    EXPECT_EQ(rec + "/", p.GetUserFold().str());
    EXPECT_EQ(rec + "/Priority/", p.GetPriorFold().str());
    p.Frmt.FoldType = 1;
    // The record's own folder replaces the root and gets the slash it lacks.
    p.Frmt.Fold = "/other";
    EXPECT_EQ(CString("/other/"), p.GetUserFold());
}

TEST_F(UserPrm, ChangesAreSeenAgainstTheStoreAndCopyKeepsTheOwner) {
    // InitUser is not called, so the id is 0 rather than -1 and the name goes to "Name", not
    // "NameAnonym".
    CUser user;
    user.SetName("Anna");
    user.SetPasw("4711");
    user.SetIsAlDef(FALSE);
    user.SetAlertAddress("anna@example.org");
    // Differs from the user's address, so the result tells which store was read.
    options.SetStr("AlertAddress", "global@example.org");
    user.SetFrmtLastFileNum(6);

    CUserPrm own(user, FALSE);
    EXPECT_EQ(CString("4711"), own.Pasw);
    EXPECT_TRUE(own.IsPaswValid());
    EXPECT_TRUE(own.IsChanged()); // no user yet
    own.User = &user;
    // IsChanged compares with the store only when a user is set and the state is not USERPRM_NEW.
    own.EditState = USERPRM_STORED;
    EXPECT_FALSE(own.IsChanged());
    EXPECT_EQ(6, own.GetLastFileNum());
    user.SetFrmtLastFileNum(9); // another line stored a number meanwhile
    EXPECT_EQ(9, own.GetLastFileNum());
    // The mail server's values sit two structs down and are reached through the nested field
    // lists.
    own.Alert.Smtp.Password = "changed";
    EXPECT_TRUE(own.IsChanged());
    // The empty password equals the unset one in the store again, so the next result comes from
    // the edit state alone.
    own.Alert.Smtp.Password.Empty();
    own.EditState = USERPRM_NEW;
    EXPECT_TRUE(own.IsChanged());

    CUserPrm eff(user, TRUE);
    EXPECT_EQ(CString("anna@example.org"), eff.Alert.Address);
    user.SetIsAlDef(TRUE);
    // The first effective record would keep the old address; the switch shows only in a new one.
    CUserPrm eff2(user, TRUE);
    EXPECT_EQ(CString("global@example.org"), eff2.Alert.Address);

    CUserPrm target;
    CUser other;
    target.User = &other;
    target.EditState = USERPRM_DELETE;
    // The source has another user and the state USERPRM_NEW, so a plain assignment would fail the
    // next two checks.
    target.Copy(own);
    EXPECT_EQ(&other, target.User);
    EXPECT_EQ(USERPRM_DELETE, target.EditState);
    EXPECT_EQ(CString("Anna"), target.Name);
    EXPECT_EQ(own.RecordId, target.RecordId);

    // a stored password that cannot be read marks the record: a login refuses it
    user.GetStore().GetPack().FindNode("Pasw")->Bins()[0].bytes[0] ^= 0xFF;
    // The damaged value is still stored, yet it must read as unreadable with an empty text, not as
    // a user without a password.
    CUserPrm bad(user, TRUE);
    EXPECT_FALSE(bad.IsPaswValid());
    EXPECT_EQ(CString(), bad.Pasw);
}
} // namespace

namespace {
// A record stored into another user reads back as that user's record, every value; without the
// login values the other user keeps its own UserID, password and description.
TEST_F(UserPrm, StoredRecordReadsBackWhole) {
    CUser source;
    source.SetName("Anna");
    source.SetID("1001");
    source.SetPasw("4711");
    source.SetDescr("day shift");
    source.SetTime(45);
    source.SetIsSize(TRUE);
    source.SetIsCopyDef(FALSE);
    source.SetPriorityType(3);
    source.SetFrmtPrefix("in");
    source.SetAlertSmtpPassword("secret");
    source.SetAlertTypeFile(0);
    source.SetCopyFtpFold("in/anna");
    const CUserPrm record(source, FALSE);
    // The record is stored twice, each time into a new user, with and without the login values.
    for (BOOL login : {TRUE, FALSE}) {
        CUser target;
        // These login values differ from the record's, so it shows whether they were overwritten.
        target.SetID("2002");
        target.SetPasw("0000");
        record.StoreToUser(target, login);
        CUserPrm back(target, FALSE);
        // The record was filled from the target but is compared with the source, so IsChanged
        // finds a value that was lost on the way.
        back.User = &source;
        back.EditState = USERPRM_STORED;
        if (login) {
            EXPECT_FALSE(back.IsChanged()) << "every value arrived";
        } else {
            EXPECT_EQ(back.ID, "2002");
            EXPECT_EQ(back.Pasw, "0000");
            // The three login values are levelled by hand; a difference left after that would be
            // in the values stored regardless of login.
            back.ID = record.ID;
            back.Pasw = record.Pasw;
            back.Descr = record.Descr;
            EXPECT_FALSE(back.IsChanged());
        }
    }
}
} // namespace

namespace {
// The values in force: each part (file names, alerts, copies) follows the global Options while
// its switch says so, apart from the others; the alert sound is the global one also when the
// user picks it.
TEST_F(UserPrm, ValuesInForceFollowEachPartsSwitch) {
    options.SetStr("FrmtPrefix", "global");
    options.SetStr("FrmtFold", "/global/fold");
    options.SetStr("AlertSubject", "global subject");
    options.SetStr("AlertSmtpServer", "smtp.global");
    const std::string globalSound = root.File("global.wav"); // the global sound must exist
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // record is built.
    std::ofstream(globalSound) << "RIFF";
    options.SetStr("AlertFile", globalSound.c_str());
    options.SetStr("CopyFtpFold", "global/in");
    CUser user;
    user.SetName("Anna");
    user.SetFrmtPrefix("own");
    user.SetFrmtFold("/own/fold");
    user.SetAlertSubject("own subject");
    user.SetAlertSmtpServer("smtp.own");
    user.SetAlertFile("/own.wav");
    user.SetAlertTypeFile(0);
    user.SetCopyFtpFold("own/in");
    // Apart from the first row, one switch is on at a time, so a part that followed another part's
    // switch would show.
    const struct {
        BOOL ffnDef, alDef, copyDef;
    } cases[] = {{FALSE, FALSE, FALSE}, {TRUE, FALSE, FALSE}, {FALSE, TRUE, FALSE}, {FALSE, FALSE, TRUE}};
    for (const auto& c : cases) {
        user.SetIsFfnDef(c.ffnDef);
        user.SetIsAlDef(c.alDef);
        user.SetIsCopyDef(c.copyDef);
        const CUserPrm eff(user, TRUE);
        // Built under the same switches as the effective record, to show that they do not affect
        // it.
        const CUserPrm own(user, FALSE);
        EXPECT_EQ(eff.Frmt.Prefix, c.ffnDef ? "global" : "own");
        EXPECT_EQ(eff.Frmt.Fold, c.ffnDef ? "/global/fold" : "/own/fold");
        EXPECT_EQ(eff.Alert.Subject, c.alDef ? "global subject" : "own subject");
        EXPECT_EQ(eff.Alert.Smtp.Server, c.alDef ? "smtp.global" : "smtp.own");
        EXPECT_EQ(eff.Alert.File, c.alDef ? globalSound.c_str() : "/own.wav");
        EXPECT_EQ(eff.CopyPrm.FtpFold, c.copyDef ? "global/in" : "own/in");
        // the record of the user's own values never takes a global one
        EXPECT_EQ(own.Frmt.Prefix, "own");
        EXPECT_EQ(own.Alert.Smtp.Server, "smtp.own");
        EXPECT_EQ(own.CopyPrm.FtpFold, "own/in");
    }
    user.SetIsAlDef(FALSE);
    // The alert switch is off, so the type alone brings in the global sound.
    user.SetAlertTypeFile(1);
    EXPECT_EQ(CUserPrm(user, TRUE).Alert.File, globalSound.c_str());
    // The own record keeps the stored file even though the type picks the global one.
    EXPECT_EQ(CUserPrm(user, FALSE).Alert.File, "/own.wav");
    // without a folder of its own the user's folder is the default one below the root
    user.SetFrmtFold("");
    // An empty text counts as no folder, just like a value that was not stored.
    EXPECT_EQ(CUserPrm(user, FALSE).Frmt.Fold, user.GetDefFold());
}
} // namespace
