// The call session on real folders: naming of new recordings, lookup by number, the walk back
// through earlier recordings, the "Active-" prefix, the folder size limit and the login check.
// The sessions here have no line: what they would tell the line is left out.

#include "Sess.h"

#include "FileApi.h"
#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TestRoot.h"
#include "User.h"
#include "UserPrm.h"
#include "Utils.h"
#include "Users.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace {
// Creates the folders first, as the stream would not open without them, and replaces an existing
// file. A time of 0 keeps the current time; any other is set for access and modification, which
// the walk back sorts by. The path has to contain a slash.
void Touch(const std::string& path, size_t bytes = 0, time_t mtime = 0) {
    const auto slash = path.rfind('/');
    CreateFoldUp(path.substr(0, slash).c_str(), nullptr);
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    if (mtime) {
        utimbuf t{mtime, mtime};
        utime(path.c_str(), &t);
    }
}

bool Exists(const std::string& path) {
    return IsFileExist(path.c_str()) != FALSE;
}

// Each test gets a fresh root folder, option store and user list. The stores are reached through
// global pointers to members of this class, so SetUp sets them and TearDown takes them back before
// the members are destroyed.
class SessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dict::phone::SetProductKey("Software\\TestCo\\TestPhone");
        dict::phone::SetGlobalStores(&m_options, nullptr, nullptr);
        // Clears an error that an earlier test may have left in the application's slot.
        AppErrorSlot().reset();
        // the root as a person would give it, without a trailing slash
        AppOptions().SetStr("FoldRoot", (m_tr.Path() + "/Root").c_str());
        m_root = m_tr.Path() + "/Root/";
    }
    void TearDown() override {
        m_users.ClearUsers();
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    }

    // A user with its own format: FoldRoot/<name>/<name>_<number>.wav, 4-digit system numbers.
    CUser& AddUser(int id, const char* name, const char* userId, const char* pasw = "") {
        auto user = std::make_unique<CUser>();
        EXPECT_TRUE(user->InitUser(id));
        user->SetName(name);
        user->SetID(userId);
        user->SetPasw(pasw);
        user->SetIsFfnDef(FALSE);
        user->SetFrmtFoldType(0);
        user->SetFrmtFirstLevel(0);
        user->SetFrmtIsAddDateTime(FALSE);
        user->SetFrmtIsAddTime(FALSE);
        user->SetFrmtDateTimeLevel(2);
        user->SetFrmtLastLevel(0);
        user->SetFrmtSysName(4);
        user->SetPriorityType(3); // no priority unless a test allows it
        // The reference stays valid after the move, because only the owning pointer goes into the
        // list and the user itself stays where it is.
        CUser& ref = *user;
        m_users.Add(std::move(user));
        return ref;
    }

    // Builds a session without a line. The root, the rule and the template are set and the prompts
    // read before LogIn, so the login finds the naming rules complete.
    std::unique_ptr<CSess> Session(CUser& user, int rule = FNRULE_FORMAT, const char* templ = nullptr) {
        auto s = std::make_unique<CSess>(nullptr);
        s->m_FoldRoot = AppOptions().GetStr("FoldRoot");
        s->m_FnRuleType = rule;
        if (templ) {
            s->m_FnRuleTempl = templ;
            EXPECT_TRUE(s->InitPrompts());
        }
        s->LogIn(&user);
        return s;
    }

    dict::test::TestRoot m_tr;
    CRegOpt m_options;
    std::string m_root;
    CUsers m_users;
};

TEST_F(SessTest, SystemNumbersSkipTakenNamesAndWrapWithoutBlocking) {
    CUser& anna = AddUser(1, "Anna", "11");
    const std::string dir = m_root + "Anna/";
    // The first case goes past 12 (saved) and 13 (open) to 14. In the second, 10000 has too many
    // digits for four, so the count restarts at 1, which is taken, and ends at 2.
    struct Case {
        const char* name;
        int last;                       // the user's stored last number
        std::vector<std::string> files; // existing recordings
        const char* number;             // the number read back
        const char* file;               // the new name (with its prefix)
    } cases[] = {
        {"next free", 11, {"Anna_0012.wav", "Active-Anna_0013.wav"}, "14", "Active-Anna_0014.wav"},
        {"wrap, 1 taken", 9999, {"Anna_0001.wav"}, "2", "Active-Anna_0002.wav"},
        {"wrap, 1 open elsewhere",
         9999,
         {"Active-Anna_0001.wav", "Anna_0002.wav"},
         "3",
         "Active-Anna_0003.wav"},
        {"lower-case prefix is no prefix", 0, {"active-Anna_0001.wav"}, "1", "Active-Anna_0001.wav"},
        {"another user's name", 0, {"Bert_0001.wav"}, "1", "Active-Anna_0001.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the previous case are removed, so that each row sees only its own files.
        RemoveFoldUp((dir).c_str(), 1);
        for (const auto& f : c.files)
            Touch(dir + f);
        anna.SetFrmtLastFileNum(c.last);
        // A new session for each case, so that the number is read from the user again and is not
        // counted on from the last case.
        auto s = Session(anna);
        CString number, path;
        ASSERT_TRUE(s->GenNewSysFile(number, path));
        EXPECT_EQ(CString(c.number), number);
        EXPECT_EQ(CString((dir + c.file).c_str()), path);
        // The folder has to exist although nothing was recorded: FinishNewName creates it along
        // with the name.
        EXPECT_TRUE(IsDirExist(dir.c_str()));
        for (const auto& f : c.files)
            DeleteFile((dir + f).c_str());
    }
}

TEST_F(SessTest, NumbersRunOutOnlyWhenEveryNumberIsTaken) {
    CUser& anna = AddUser(1, "Anna", "11");
    // One digit leaves only the numbers 1 to 9, which the loop below uses up, so each pass of the
    // search finds a file.
    anna.SetFrmtSysName(1);
    for (int i = 1; i <= 9; ++i)
        Touch(m_root + "Anna/Anna_" + std::to_string(i) + ".wav");
    auto s = Session(anna);
    CString number, path;
    EXPECT_FALSE(s->GenNewSysFile(number, path));
    EXPECT_TRUE(path.IsEmpty());
    ASSERT_TRUE(s->ErrSlot());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), s->ErrSlot()->GetCode());
    EXPECT_NE(std::string::npos, s->ErrSlot()->GetText().str().find("Cannot create the file ("))
        << s->ErrSlot()->GetText().str();

    DeleteFile((m_root + "Anna/Anna_5.wav").c_str());
    // Only 5 is free now, so the search has to end there whichever number it starts from.
    auto again = Session(anna);
    ASSERT_TRUE(again->GenNewSysFile(number, path));
    EXPECT_EQ(CString("5"), number);
}

TEST_F(SessTest, TwoCallsOnOneAccountNeverGetOneName) {
    CUser& anna = AddUser(1, "Anna", "11");
    auto a = Session(anna);
    auto b = Session(anna);
    CString na, pa, nb, pb;
    ASSERT_TRUE(a->GenNewSysFile(na, pa));
    // No file exists yet, so b can learn only from the name held by a that 1 is taken, and it
    // moves on to 2.
    ASSERT_TRUE(b->GenNewSysFile(nb, pb));
    EXPECT_NE(pa, pb);
    EXPECT_EQ(CString("1"), na);
    EXPECT_EQ(CString("2"), nb);
    // a typed number that another call holds is taken as well
    anna.SetFrmtLastLevel(1);
    anna.SetFrmtUserMinName(1);
    anna.SetFrmtUserMaxName(4);
    // New sessions are needed here, as a session takes its digit counts from the user at login.
    auto c = Session(anna);
    auto d = Session(anna);
    CString pc, pd;
    ASSERT_TRUE(c->GenNewUserFile("77", pc));
    EXPECT_FALSE(d->GenNewUserFile("77", pd));
    // the call ends: its name is free again
    c.reset();
    EXPECT_TRUE(d->GenNewUserFile("77", pd));
}

TEST_F(SessTest, AbandonedNumbersComeBackAndSavedOnesStay) {
    CUser& anna = AddUser(1, "Anna", "11");
    auto s = Session(anna);
    CString number, path;
    ASSERT_TRUE(s->GenNewSysFile(number, path));
    EXPECT_EQ(CString("1"), number);
    // The count goes back from 1 to 0 and the held name is dropped, so the next call arrives at 1
    // again.
    s->ReleaseSysNumb();
    ASSERT_TRUE(s->GenNewSysFile(number, path));
    EXPECT_EQ(CString("1"), number);
    ASSERT_TRUE(s->SaveLastSysNumb());
    EXPECT_EQ(1, anna.GetFrmtLastFileNum());
    // A second user object is loaded from the store, which shows that the number was written and
    // not just set in memory.
    CUser reread;
    ASSERT_TRUE(reread.InitUser(1));
    EXPECT_EQ(1, reread.GetFrmtLastFileNum()) << "written to the user's store";
    auto next = Session(anna);
    ASSERT_TRUE(next->GenNewSysFile(number, path));
    // No file with number 1 exists, yet the new session goes on from the stored 1 and gives 2.
    EXPECT_EQ(CString("2"), number);
}

TEST_F(SessTest, PriorityFolderCountsOnlyForUsersWhoMayUseIt) {
    CUser& anna = AddUser(1, "Anna", "11");
    Touch(m_root + "Anna/Priority/Anna_0001.wav");
    // Type 3 may not use priority, so the file in the Priority folder is not looked at and 1 is
    // free. Type 2 may, so 1 counts as taken and 2 follows. Nothing is saved in between, so both
    // rounds start from the same stored number.
    for (int type : {3, 2}) {
        anna.SetPriorityType(type);
        auto s = Session(anna);
        CString number, path;
        ASSERT_TRUE(s->GenNewSysFile(number, path));
        EXPECT_EQ(CString(type == 2 ? "2" : "1"), number) << "PriorityType " << type;
        EXPECT_EQ(std::string::npos, path.str().find("Priority")) << "new files go to the user folder";
    }
}

TEST_F(SessTest, TypedNumbersAreDigitsOnlyAndMustBeFree) {
    CUser& anna = AddUser(1, "Anna", "11");
    anna.SetFrmtLastLevel(1);
    anna.SetFrmtUserMinName(1);
    anna.SetFrmtUserMaxName(5);
    Touch(m_root + "Anna/Active-Anna_00042.wav");
    auto s = Session(anna);
    EXPECT_EQ(5, s->m_MaxDigits);
    CString path;
    // "42" is padded to "00042" and meets the open recording, so an unfinished recording blocks
    // its number as well.
    ASSERT_FALSE(s->GenNewUserFile("42", path));
    ASSERT_TRUE(s->ErrSlot());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), s->ErrSlot()->GetCode())
        << "the line plays FileNameExist";
    // "?" and "*" would act as wildcards in a listing and "/" would add a folder level; an empty
    // entry names nothing.
    for (const char* typed : {"4A", "*1", "1?", "", "1/2"})
        EXPECT_FALSE(s->GenNewUserFile(typed, path)) << typed;
    ASSERT_TRUE(s->GenNewUserFile("7", path));
    EXPECT_EQ(CString((m_root + "Anna/Active-Anna_00007.wav").c_str()), path);

    // lookup by number finds the plain and the prefixed form, never a pattern
    Touch(m_root + "Anna/Anna_00003.wav");
    // An unknown number and an entry that is no number both succeed with an empty path, so the
    // caller hears of no failure.
    for (auto [typed, expected] : {std::pair<const char*, std::string>{"3", m_root + "Anna/Anna_00003.wav"},
                                   {"42", m_root + "Anna/Active-Anna_00042.wav"},
                                   {"9", ""},
                                   {"?", ""},
                                   {"*", ""}}) {
        CString found;
        ASSERT_TRUE(s->GetOldFile(typed, found)) << typed;
        EXPECT_EQ(CString(expected.c_str()), found) << typed;
    }
}

TEST_F(SessTest, PreviousRecordingsWalkBackInTimeAndKeepEqualTimes) {
    CUser& anna = AddUser(1, "Anna", "11");
    // Type 2 brings the Priority folder into the walk; without it recording B would be missing.
    anna.SetPriorityType(2);
    const std::string dir = m_root + "Anna/";
    Touch(dir + "Anna_0001.wav", 0, 1000);          // A
    Touch(dir + "Priority/Anna_0002.wav", 0, 2000); // B
    Touch(dir + "Active-Anna_0003.wav", 0, 3000);   // C1
    Touch(dir + "Anna_0004.wav", 0, 3000);          // C2, same time
    Touch(dir + "Bert_0005.wav", 0, 5000);          // not hers
    Touch(dir + "Anna_0006.txt", 0, 6000);          // not a recording
    auto s = Session(anna);
    std::vector<std::string> seen;
    // One call more than there are recordings, to see that the walk ends with an empty path and
    // not with an error.
    for (int i = 0; i < 5; ++i) {
        CString path;
        ASSERT_TRUE(s->GetPrevFile(path));
        seen.push_back(path.str().empty() ? "" : path.str().substr(dir.size()));
    }
    // At equal times the greater path comes first: "Anna_0004.wav" sorts after
    // "Active-Anna_0003.wav" because "n" is greater than "c". The limit then holds both the time
    // and that path, so the second one is neither lost nor repeated.
    EXPECT_EQ((std::vector<std::string>{"Anna_0004.wav", "Active-Anna_0003.wav", "Priority/Anna_0002.wav",
                                        "Anna_0001.wav", ""}),
              seen);
    // a save starts the walk again from the newest
    s->ResetPrevWalk();
    CString path;
    ASSERT_TRUE(s->GetPrevFile(path));
    EXPECT_EQ(CString((dir + "Anna_0004.wav").c_str()), path);
}

TEST_F(SessTest, TemplateCallersReachOnlyTheirOwnFolders) {
    CUser& anna = AddUser(1, "Anna", "11");
    AddUser(2, "Bert", "22");
    // Both users' files can have the same name, so only the folder level from the user ID tells
    // them apart.
    const char* templ = "<UserID>/<SystemNumber-4-4>";
    Touch(m_root + "22/0001.wav", 0, 5000);        // Bert's
    Touch(m_root + "22/0003.wav", 0, 5000);        // Bert's
    Touch(m_root + "11/0003.wav", 0, 1000);        // Anna's
    Touch(m_root + "11/sub/0002.wav", 0, 4000);    // not where the template puts her files
    Touch(m_root + "11/Active-0002.wav", 0, 2000); // Anna's, open
    auto s = Session(anna, FNRULE_TEMPLATE, templ);
    EXPECT_EQ(4, s->m_MaxDigits);

    // Number 1 exists only in folder 22 and is not found. Number 3 exists in both folders, and the
    // search has to pass over Bert's and return Anna's. For number 2 the file in "sub" does not
    // fit the template, but the open one does.
    for (auto [typed, expected] : {std::pair<const char*, std::string>{"1", ""},
                                   {"3", m_root + "11/0003.wav"},
                                   {"2", m_root + "11/Active-0002.wav"}}) {
        CString found;
        ASSERT_TRUE(s->GetOldFile(typed, found))
            << typed << " "
            << (s->ErrSlot() ? s->ErrSlot()->GetPoint().str() + " " + s->ErrSlot()->GetText().str() : "");
        EXPECT_EQ(CString(expected.c_str()), found) << typed;
    }
    std::vector<std::string> walk;
    for (CString p; s->GetPrevFile(p) && !p.IsEmpty();)
        walk.push_back(p.str().substr(m_root.size()));
    // Bert's recordings are the newest and would come first if the folder level were not compared;
    // the one in "sub" is missing for the same reason.
    EXPECT_EQ((std::vector<std::string>{"11/Active-0002.wav", "11/0003.wav"}), walk);

    CString number, path;
    ASSERT_TRUE(s->GenNewSysFile(number, path)); // Bert's 0001 does not take her number 1
    EXPECT_EQ(CString("1"), number);
    EXPECT_EQ(CString((m_root + "11/Active-0001.wav").c_str()), path);
    EXPECT_TRUE(IsDirExist((m_root + "11").c_str()));
}

TEST_F(SessTest, TemplatePromptsAreListedByKindAndNeedTheirFiles) {
    CUser& anna = AddUser(1, "Anna", "11");
    const std::string p1 = m_tr.File("p1.wav"), p5 = m_tr.File("p5.wav");
    Touch(p1);
    Touch(p5);
    AppOptions().SetStr("Prompt_f1", p1.c_str());
    AppOptions().SetStr("Prompt_f5", p5.c_str());
    auto s = std::make_unique<CSess>(nullptr);
    s->m_FoldRoot = m_root.c_str();
    s->m_FnRuleType = FNRULE_TEMPLATE;
    // The prompts are given out of order on purpose: the session sorts them into its two lists,
    // and each answer must still land at its own place in the name.
    s->m_FnRuleTempl = "<UserID>_<Prompt5-1-3>_<Prompt1-2-2>_<UserNumber-2-6>";
    ASSERT_TRUE(s->InitPrompts());
    EXPECT_EQ(1, s->m_NumberKind);
    EXPECT_EQ(6, s->m_MaxDigits);
    EXPECT_EQ(2, s->m_MinDigits);
    ASSERT_EQ(1, s->m_Prompt1Count);
    ASSERT_EQ(1, s->m_Prompt2Count);
    // Prompt 1 is in the first list and prompt 5 in the second; an index outside a list gives
    // null.
    EXPECT_EQ(1, s->GetPrompt1(0)->Number);
    EXPECT_EQ(5, s->GetPrompt2(0)->Number);
    EXPECT_EQ(nullptr, s->GetPrompt1(1));
    EXPECT_EQ(nullptr, s->GetPrompt2(-1));
    s->GetPrompt1(0)->Answer = "42";
    s->GetPrompt2(0)->Answer = "7";
    s->LogIn(&anna);
    CString path;
    ASSERT_TRUE(s->GenNewUserFile("9", path));
    // The answers are padded to each token's greater length: "7" to "007", "42" stays, and "9"
    // becomes "000009". The 9 is shorter than m_MinDigits, but GenNewUserFile pads a number
    // without checking its least length. The template has no folder level, so the file lies in the
    // root.
    EXPECT_EQ(CString((m_root + "Active-11_007_42_000009.wav").c_str()), path);

    // a used prompt without its sound file stops the session start
    s->m_FnRuleTempl = "<UserID>_<Prompt3-1-2>_<SystemNumber-4-4>";
    // No sound file is set for prompt 3, so the setup fails, and the counts of the earlier
    // template must not remain.
    EXPECT_FALSE(s->InitPrompts());
    EXPECT_EQ(0, s->m_Prompt1Count);
    // a template without prompts has none
    s->m_FnRuleTempl = "<UserID>_<SystemNumber-4-4>";
    ASSERT_TRUE(s->InitPrompts());
    EXPECT_EQ(0, s->m_Prompt1Count + s->m_Prompt2Count);
    EXPECT_EQ(nullptr, s->GetPrompt1(0));
}

TEST_F(SessTest, ActivePrefixComesAndGoesOnDisk) {
    CUser& anna = AddUser(1, "Anna", "11");
    auto s = Session(anna);
    const std::string plain = m_root + "Anna/Anna_0001.wav", active = m_root + "Anna/Active-Anna_0001.wav";
    Touch(plain);
    CString path = plain.c_str();
    ASSERT_TRUE(s->SetFileNameActive(path, TRUE));
    EXPECT_EQ(CString(active.c_str()), path);
    EXPECT_TRUE(Exists(active));
    EXPECT_FALSE(Exists(plain));
    // A second call leaves a single prefix and does not touch the disk.
    ASSERT_TRUE(s->SetFileNameActive(path, TRUE)); // already so: nothing changes
    EXPECT_EQ(CString(active.c_str()), path);
    // a file with the plain name in the way: the rename fails, nothing is overwritten
    Touch(plain, 5);
    EXPECT_FALSE(s->SetFileNameInactive(path, TRUE));
    // After a failed rename the path must go on naming the file that really exists.
    EXPECT_EQ(CString(active.c_str()), path);
    EXPECT_TRUE(Exists(active));
    DeleteFile(plain.c_str());
    ASSERT_TRUE(s->SetFileNameInactive(path, TRUE));
    EXPECT_EQ(CString(plain.c_str()), path);
    EXPECT_TRUE(Exists(plain));
    // There is no file of this name; with FALSE for the rename only the string is worked on.
    CString lower = (m_root + "Anna/active-x.wav").c_str();
    ASSERT_TRUE(s->SetFileNameInactive(lower, FALSE));
    EXPECT_EQ(CString((m_root + "Anna/active-x.wav").c_str()), lower) << "the prefix is case-sensitive";
}

TEST_F(SessTest, FolderSizeLimitIsStrictAndCountsThePriorityFolder) {
    CUser& anna = AddUser(1, "Anna", "11");
    anna.SetIsSize(TRUE);
    anna.SetSize(1);
    const std::string dir = m_root + "Anna/";
    // 1048566 bytes here and 10 in the priority folder make 1048576, exactly the limit of 1.
    Touch(dir + "a.wav", 1048576 - 10);
    Touch(dir + "Priority/b.wav", 10);
    anna.SetPriorityType(2);
    auto s = Session(anna);
    EXPECT_FALSE(s->IsSizeLimitBegan((dir + "a.wav").c_str())) << "exactly the limit";
    Touch(dir + "Priority/c.wav", 1);
    // The path lies in the Priority folder, so the check has to step up to Anna first; both
    // folders together now hold 1048577 bytes.
    EXPECT_TRUE(s->IsSizeLimitBegan((dir + "Priority/b.wav").c_str()))
        << "one byte over, from the priority folder";
    EXPECT_TRUE(s->IsSizeLimitBegan(dir.c_str()));
    // without priority the priority folder does not count
    anna.SetPriorityType(3);
    auto t = Session(anna);
    EXPECT_FALSE(t->IsSizeLimitBegan(dir.c_str()));
    // limits beyond 32 bits
    anna.SetSize(3000);
    auto u = Session(anna);
    EXPECT_FALSE(u->IsSizeLimitBegan(dir.c_str()));
    // Size 0 would make the folder too full at once if the limit were in force, so this shows that
    // IsSize decides first.
    anna.SetIsSize(FALSE);
    anna.SetSize(0);
    auto v = Session(anna);
    EXPECT_FALSE(v->IsSizeLimitBegan(dir.c_str())) << "no limit set";
}

TEST_F(SessTest, LoginChecksIdThenPasswordByTheChosenRule) {
    AddUser(1, "Anna", "11", "1234");
    CUser& bert = AddUser(2, "Bert", "22", "9999");
    // The login looks the typed ID up in this list; it is taken back at the end, because it
    // belongs to the fixture.
    dict::phone::SetSessionUsers(&m_users);
    AppOptions().SetStr("PasswordGlobal", "5555");
    // The typed entries go into one session in turn, so each step depends on the ones before.
    // accepted tells whether the entry was right, loggedIn whether the login is complete.
    struct Step {
        const char* typed;
        BOOL loggedIn;
        BOOL accepted;
    };
    struct Case {
        const char* name;
        int passwordType;
        std::vector<Step> steps;
        const char* user; // logged in at the end
    } cases[] = {
        {"own password",
         PASSWORD_OWN,
         {{"33", 0, 0}, {"1", 0, 0}, {"11", 0, 1}, {"123", 0, 0}, {"1234", 1, 1}},
         "Anna"},
        {"no passwords", PASSWORD_NONE, {{"22", 1, 1}}, "Bert"},
        {"one password", PASSWORD_GLOBAL, {{"22", 0, 1}, {"9999", 0, 0}, {"5555", 1, 1}}, "Bert"},
        {"case and length count", PASSWORD_OWN, {{"011", 0, 0}, {"11 ", 0, 0}, {"", 0, 0}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSess s(nullptr);
        s.m_PasswordType = c.passwordType;
        s.m_PasswordGlobal = "5555";
        for (const Step& step : c.steps) {
            // -1 is neither TRUE nor FALSE, so a value that the call leaves unset makes the
            // comparison fail.
            BOOL in = -1, ok = -1;
            s.CheckUserIDPassw(step.typed, in, ok);
            EXPECT_EQ(step.loggedIn, in) << step.typed;
            EXPECT_EQ(step.accepted, ok) << step.typed;
        }
        if (c.user) {
            ASSERT_NE(nullptr, s.m_pUserPrm);
            EXPECT_EQ(CString(c.user), s.m_pUserPrm->Name);
            // Once logged in, no user may still be waiting for a password.
            EXPECT_EQ(nullptr, s.m_pPendingUser);
        } else {
            EXPECT_EQ(nullptr, s.m_pUserPrm);
        }
    }

    // the account goes while its password is awaited: every password is refused
    CSess s(nullptr);
    BOOL in = FALSE, ok = FALSE;
    s.CheckUserIDPassw("22", in, ok);
    ASSERT_TRUE(ok);
    s.UserDeleted();
    EXPECT_EQ(nullptr, s.GetCurUser()) << "no pointer to the deleted account stays";
    // 9999 was the right password of the account, so a refusal here can come only from the account
    // being gone.
    s.CheckUserIDPassw("9999", in, ok);
    EXPECT_FALSE(in);
    EXPECT_FALSE(ok);
    (void)bert;
    dict::phone::SetSessionUsers(nullptr);
}

TEST_F(SessTest, LoginTakesTheSessionValuesFromTheUser) {
    CUser& anna = AddUser(1, "Anna", "11");
    anna.SetFrmtLastLevel(1);
    anna.SetFrmtUserMinName(2);
    anna.SetFrmtUserMaxName(7);
    auto s = Session(anna);
    // Kind 1 is a number typed by the caller, with the digit limits from the user; kind 0, further
    // down, is a system number.
    EXPECT_EQ(1, s->m_NumberKind);
    EXPECT_EQ(7, s->m_MaxDigits);
    EXPECT_EQ(2, s->m_MinDigits);
    // calls as one file: system numbers of SaveLastLevel digits, whatever the user's format says
    CSess one(nullptr);
    // Set before LogIn, because the login works out the number kind and the digit counts from it.
    one.m_SaveModeType = SAVEMODE_ONE_FILE;
    one.m_SaveLastLevel = 3;
    one.LogIn(&anna);
    EXPECT_EQ(0, one.m_NumberKind);
    // A system number has one fixed width, so both limits are the 3 of m_SaveLastLevel and not the
    // user's 2 and 7.
    EXPECT_EQ(3, one.m_MaxDigits);
    EXPECT_EQ(3, one.m_MinDigits);
    EXPECT_FALSE(one.IsAskPriority());
    one.LogOff();
    EXPECT_EQ(nullptr, one.m_pUserPrm);
}
} // namespace

// Two accounts whose recordings lie in one folder under names that fit both (an older account
// with the same name): each caller reaches only the recordings his own account saved.
TEST_F(SessTest, ACallerReachesOnlyHisOwnAccountsRecordings) {
    // Both users have the same name and so the same folder and file names; only the owner mark on
    // a file, 1 or 2, tells their recordings apart.
    CUser& first = AddUser(1, "Anna", "11");
    CUser& second = AddUser(2, "Anna", "22"); // stored by an older version: the same folder
    const std::string dir = m_root + "Anna/";
    Touch(dir + "Anna_0001.wav", 0, 1000000);
    Touch(dir + "Anna_0002.wav", 0, 2000000);
    Touch(dir + "Anna_0003.wav", 0, 3000000); // saved before the accounts were told apart: no mark
    ASSERT_TRUE(MarkRecordingOwner((dir + "Anna_0001.wav").c_str(), 1));
    ASSERT_TRUE(MarkRecordingOwner((dir + "Anna_0002.wav").c_str(), 2));
    for (CUser* user : {&first, &second}) {
        SCOPED_TRACE(user->GetRecordId());
        const std::string own = dir + (user == &first ? "Anna_0001.wav" : "Anna_0002.wav");
        auto s = Session(*user);
        CString found;
        // The file is found by its number, but its mark names the other account, so GetOldFile
        // gives an empty path and still succeeds.
        ASSERT_TRUE(s->GetOldFile(user == &first ? "2" : "1", found));
        EXPECT_TRUE(found.IsEmpty()) << found.str(); // the other's number
        ASSERT_TRUE(s->GetOldFile(user == &first ? "1" : "2", found));
        EXPECT_EQ(found, CString(own.c_str()));
        std::vector<std::string> walk;
        for (CString p; s->GetPrevFile(p) && !p.IsEmpty();)
            walk.push_back(p.str());
        // The unmarked recording is the newest and is given to both users; the other account's
        // marked one is left out. The loop ends at the first empty path.
        EXPECT_EQ(walk, (std::vector<std::string>{dir + "Anna_0003.wav", own}));
        // the other's number is still taken for a new recording: nothing is overwritten
        user->SetFrmtLastLevel(1);
        user->SetFrmtUserMinName(1);
        user->SetFrmtUserMaxName(4);
        // The check for a new name does not look at the owner mark: "2" is padded to "0002", the
        // file is there, and the number is refused whoever saved it.
        auto typed = Session(*user);
        CString path;
        EXPECT_FALSE(typed->GenNewUserFile(user == &first ? "2" : "1", path));
    }
}
