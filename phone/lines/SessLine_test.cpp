// The call session on a line: the key table it takes from the line's key map, and the jobs it
// hands the main frame after a save. A hidden window plays the main frame's part (the frame
// itself belongs to the application).

#include "Sess.h"

#include "AlertJob.h"
#include "CopyJob.h"
#include "FileHelpers.h"
#include "MailJob.h"
#include "Messages.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TD.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "User.h"
#include "UserPrm.h"
#include "Users.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {
// A message as it arrived, without its lParam. For the job messages w is a pointer to a heap
// object that the list owns until TearDown deletes it; for WM_MESS_ERROR it is a value to be
// handed to TakePostedError.
struct Posted {
    UINT msg;
    WPARAM w;
};
// Global because a window procedure is a plain function with no fixture to reach. TearDown frees
// the objects but leaves the entries, so SetUp empties the list before the next test reads it.
std::vector<Posted> g_posted;

// Records the four messages under test and passes the rest on. DefWindowProc must see the creation
// messages, since a zero answer to WM_NCCREATE would make CreateWindowEx fail.
LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_MESS_ALR_NEWREC || m == WM_MESS_ALR_MAIL || m == WM_MESS_COPYREC || m == WM_MESS_ERROR) {
        g_posted.push_back({m, w});
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class SessLine : public ::testing::Test {
protected:
    void SetUp() override {
        dict::phone::SetProductKey("Software\\TestCo\\TestPhone");
        dict::phone::SetGlobalStores(&m_options, nullptr, nullptr);
        AppOptions().SetStr("FoldRoot", (m_tr.Path() + "/Root").c_str());
        WNDCLASS wc{};
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = "SessLineFrame";
        // The result is not checked: the class stays registered between tests, so a repeat
        // registration fails and the earlier one serves. The window handle is what gets asserted.
        RegisterClass(&wc);
        m_frame = CreateWindowEx(0, "SessLineFrame", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_frame);
        SetErrorWindow(m_frame);
        g_posted.clear();
    }
    // The message number is the only record of what type w points to, so each branch must cast
    // back to the type that was posted. A new job message in FrameProc needs a branch here too.
    void TearDown() override {
        for (const Posted& p : g_posted) {
            if (p.msg == WM_MESS_ALR_NEWREC)
                delete reinterpret_cast<CAlertJob*>(p.w);
            else if (p.msg == WM_MESS_ALR_MAIL)
                delete reinterpret_cast<CMailJob*>(p.w);
            else if (p.msg == WM_MESS_COPYREC)
                delete reinterpret_cast<CCopyJob*>(p.w);
            else if (p.msg == WM_MESS_ERROR)
                TakePostedError(p.w, 0);
        }
        // Unhooked before the window goes, so that no error is posted to a dead handle.
        SetErrorWindow(nullptr);
        DestroyWindow(m_frame);
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    }

    dict::test::TestRoot m_tr;
    // Lent to the global stores by address; TearDown withdraws it before this member is destroyed.
    CRegOpt m_options;
    HWND m_frame = nullptr;
};

TEST_F(SessLine, KeyTableFollowsTheLinesKeyMap) {
    TD line;
    line.SetKey(KHelp, '#'); // '#' also belongs to KOK: the higher id wins
    line.SetKey(KBegin, '0');
    line.SetKey(KEnd, 'A'); // no keypad character
    CSess s(&line);
    ASSERT_TRUE(s.InitSession());
    EXPECT_EQ(KOK, s.KeyFunction('#'));
    EXPECT_EQ(KBegin, s.KeyFunction('0'));
    // Moving KHelp to '#' released '2', and losing '#' to KOK leaves KHelp with no key at all.
    // Zero means that the key has no function.
    EXPECT_EQ(0, s.KeyFunction('2')) << "KHelp lost its key";
    EXPECT_EQ(0, s.KeyFunction('A'));
    EXPECT_EQ(0, s.KeyFunction('9'));
    EXPECT_EQ(KAppend, s.KeyFunction('1'));
    EXPECT_EQ(KEsc, s.KeyFunction('*'));

    // A second InitSession on the same session reads the options again, and 2.5 arrives as 2.
    AppOptions().SetDouble("SaveFileSize", 2.5);
    ASSERT_TRUE(s.InitSession());
    EXPECT_EQ(2, s.m_SaveFileSize);
}

TEST_F(SessLine, AnonymousCallsNeedTheAnonymousUser) {
    TD line;
    AppOptions().SetInt("AuthenticType", AUTHENT_ANONYMOUS);
    {
        // The scope ends the failed session before another one is opened on the same line.
        CSess s(&line);
        EXPECT_FALSE(s.InitSession());
        ASSERT_TRUE(line.GetErrorSlot());
        EXPECT_EQ(CString("CSess::InitSession_2"), line.GetErrorSlot()->GetPoint());
        EXPECT_EQ(CString("Anonymous user is not initialized."), line.GetErrorSlot()->GetText());
        // Emptied so that the refusal does not linger on the line for the second session.
        line.GetErrorSlot().reset();
    }
    CUsers users;
    ASSERT_TRUE(users.InitUsers());
    dict::phone::SetSessionUsers(&users);
    CSess s(&line);
    ASSERT_TRUE(s.InitSession());
    ASSERT_NE(nullptr, s.m_pUserPrm);
    EXPECT_EQ(CString(kAnonymousUserId), s.m_pUserPrm->ID);
    dict::phone::SetSessionUsers(nullptr);
}

TEST_F(SessLine, ASavePostsAlertMailAndCopyJobsInOrder) {
    TD line;
    CUser user;
    ASSERT_TRUE(user.InitUser(3));
    user.SetName("Anna");
    user.SetID("11");
    user.SetIsAlDef(FALSE);
    user.SetIsCopyDef(FALSE);
    user.SetAlertIsWnd(TRUE);
    user.SetAlertIsEmail(TRUE);
    user.SetAlertMailType(MAIL_TYPE_SMTP);
    // In the subject and body each &id becomes the user's name, Anna, and not the ID 11; the
    // address keeps it literally.
    user.SetAlertAddress("&id@example.org");
    user.SetAlertSubject("New from &id, &id");
    user.SetAlertBody("&id recorded");
    user.SetAlertSmtpServer("127.0.0.1");
    user.SetAlertSmtpPassword("s3cret");
    user.SetCopyIsCopyFtp(TRUE);
    user.SetCopyFold("/copies/");
    user.SetCopyFtpFold("/in/");
    line.GetTrace().Alloc();
    CSess s(&line);
    s.LogIn(&user);

    const std::string dir = m_tr.Path() + "/Root/Anna/";
    // The folder has to exist first, as ofstream creates files but no directories.
    CreateFoldUp(dir.c_str(), nullptr);
    const std::string active = dir + "Active-Anna_0001.wav";
    // The temporary stream closes at the end of the statement, so the file is not held open when
    // AfterSave renames it.
    std::ofstream(active) << "x";
    ASSERT_TRUE(s.AfterSave(active.c_str(), TRUE));
    EXPECT_TRUE(IsFileExist((dir + "Anna_0001.wav").c_str()));
    EXPECT_FALSE(IsFileExist(active.c_str()));
    EXPECT_NE(std::string::npos, std::string(line.GetTrace().GetText())
                                     .find("p:CSess::AfterSave " + dir + "Anna_0001.wav Action=Updt"));

    // Waiting for at least three, then asserting exactly three, lets a surplus message fail the
    // test instead of stalling the wait.
    dict::ui::test::WaitFor([] { return g_posted.size() >= 3; });
    ASSERT_EQ(3u, g_posted.size());
    EXPECT_EQ(static_cast<UINT>(WM_MESS_ALR_NEWREC), g_posted[0].msg);
    EXPECT_EQ(static_cast<UINT>(WM_MESS_ALR_MAIL), g_posted[1].msg);
    EXPECT_EQ(static_cast<UINT>(WM_MESS_COPYREC), g_posted[2].msg);
    // Borrowed pointers: the jobs stay in g_posted and TearDown deletes them.
    const auto* alert = reinterpret_cast<CAlertJob*>(g_posted[0].w);
    EXPECT_EQ(1, alert->IsWnd);
    EXPECT_EQ(0, alert->IsPlay);
    EXPECT_EQ(CString("Anna"), alert->UserName);
    const auto* mail = reinterpret_cast<CMailJob*>(g_posted[1].w);
    EXPECT_EQ(CString("&id@example.org"), mail->Recipient) << "the recipient is not filled in";
    EXPECT_EQ(CString("New from Anna, Anna"), mail->Subject);
    EXPECT_EQ(CString("Anna recorded"), mail->Body);
    EXPECT_EQ(CString("127.0.0.1"), mail->SmtpServer);
    EXPECT_EQ(CString("s3cret"), mail->Password);
    EXPECT_EQ(3, mail->UserId);
    const auto* copy = reinterpret_cast<CCopyJob*>(g_posted[2].w);
    EXPECT_EQ(CString((dir + "Anna_0001.wav").c_str()), copy->Path) << "without the prefix";
    EXPECT_EQ(1, copy->Priority);
    EXPECT_EQ(1, copy->IsCopyFtp);
    // The trailing slash is dropped: "/copies/" becomes "/copies".
    EXPECT_EQ(CString("/copies"), copy->Fold);
    EXPECT_EQ(CString("/in"), copy->FtpFold);
    EXPECT_FALSE(copy->RecFolds.empty());
}

TEST_F(SessLine, ASaveThatCannotDropThePrefixPostsNoJob) {
    TD line;
    CUser user;
    ASSERT_TRUE(user.InitUser(3));
    user.SetName("Anna");
    user.SetIsAlDef(FALSE);
    // The window alert is on, so a missing alert job is due to the failed rename and not to the
    // settings.
    user.SetAlertIsWnd(TRUE);
    CSess s(&line);
    s.LogIn(&user);
    const std::string dir = m_tr.Path() + "/Root/Anna/";
    CreateFoldUp(dir.c_str(), nullptr);
    std::ofstream(dir + "Active-Anna_0001.wav") << "x";
    // Occupies the name that the recording would get without its prefix, which makes AfterSave
    // return false and post an error alone.
    std::ofstream(dir + "Anna_0001.wav") << "in the way";
    EXPECT_FALSE(s.AfterSave((dir + "Active-Anna_0001.wav").c_str(), FALSE));
    dict::ui::test::WaitFor([] { return !g_posted.empty(); });
    ASSERT_EQ(1u, g_posted.size());
    EXPECT_EQ(static_cast<UINT>(WM_MESS_ERROR), g_posted[0].msg);
    EXPECT_TRUE(IsFileExist((dir + "Active-Anna_0001.wav").c_str())) << "the file keeps its prefixed name";
}
} // namespace
