// The login of a caller on a line with an engine process of its own: keys go to the login
// section as the main frame hands them over, and the prompts the line chooses are read from its
// trace. A hidden window plays the main frame's part (the frame belongs to the application):
// it hands the engine's ends of playback back to the line.

#include "TD.h"

#include "phone/lines/testsupport/LineEngines.h"

#include "FileHelpers.h"
#include "FileProt.h"
#include "Messages.h"
#include "PcmFormat.h"
#include "PhoneProduct.h"
#include "Handle.h"
#include "Process.h"
#include "QST.h"
#include "RegOpt.h"
#include "Sess.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "User.h"
#include "UserPrm.h"
#include "Users.h"
#include "WavImage.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/stat.h>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {
LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    TD* line = reinterpret_cast<TD*>(w);
    switch (m) {
    case WM_MESS_DEV_STOPPLAY:
        line->EventMurStopPlay();
        return 0;
    case WM_MESS_PLAYPROMPT:
        line->PlaySysFile(static_cast<int>(l));
        return 0;
    case WM_MESS_DEV_DIGIT:
        line->NewDigitToSection(static_cast<char>(l & 0xFF));
        return 0;
    case WM_MESS_ERROR:
        TakePostedError(w, l);
        return 0;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

// A short 8 kHz 16-bit mono tone.
void WriteWav(const std::string& path) {
    const uint32_t samples = 800;
    std::vector<BYTE> wav = dict::mm::MakePcmWavHeader(dict::test::Pcm(8000, 16), samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const auto v = static_cast<uint16_t>((i % 20 < 10) ? 3000 : -3000);
        wav.push_back(static_cast<BYTE>(v & 0xFF));
        wav.push_back(static_cast<BYTE>(v >> 8));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

class Keypad : public ::testing::Test {
protected:
    void SetUp() override {
        dict::phone::SetProductKey("Software\\TestCo\\TestPhone");
        dict::phone::SetGlobalStores(&m_options, nullptr, nullptr);
        AppOptions().SetStr("FoldRoot", (m_tr.Path() + "/Root").c_str());
        AppOptions().SetInt("InvID", 3);
        // the engine plays its prompts on a virtual device that does not wait
        std::ofstream(m_tr.File("sound.conf")) << "backend = virtual\nspeed = 0\n"
                                                  "[waveout \"Speakers\"]\nfile = played.wav\n";
        ::setenv("DICT_SOUND_CONF", m_tr.File("sound.conf").c_str(), 1);
        ASSERT_TRUE(dict::test::RegisterEngine());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));

        WNDCLASS wc{};
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = "KeypadFrame";
        RegisterClass(&wc);
        m_frame = CreateWindowEx(0, "KeypadFrame", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetErrorWindow(m_frame);

        auto anna = std::make_unique<CUser>();
        ASSERT_TRUE(anna->InitUser(1));
        anna->SetName("Anna");
        anna->SetID("11");
        anna->SetPasw("1234");
        m_users.Add(std::move(anna));
        dict::phone::SetSessionUsers(&m_users);

        const std::string prompt = m_tr.File("prompt.wav");
        WriteWav(prompt);
        for (int id = PROMPT_Abandon; id <= PROMPT_Welcome; ++id)
            m_line.SetSysFile(id, prompt.c_str());
        for (const char* snd :
             {"snd0", "snd1", "snd2", "snd3", "snd4", "snd5", "snd6", "snd7", "snd8", "snd9"})
            AppOptions().SetStr(snd, prompt.c_str());
        m_line.m_trace.Alloc();
        ASSERT_TRUE(m_line.GetEngine()->LoadServer());
    }
    void TearDown() override {
        delete m_line.m_pSess;
        m_line.m_pSess = nullptr;
        m_line.GetEngine()->ReleaseServer();
        dict::phone::SetSessionUsers(nullptr);
        SetErrorWindow(nullptr);
        DestroyWindow(m_frame);
        CoUninitialize();
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    }

    void StartSession() {
        m_line.m_pSess = new CSess(&m_line);
        ASSERT_TRUE(m_line.m_pSess->InitSession());
        m_line.SetLoginSub(1);
    }
    // Types the keys one by one as the main frame would hand them over.
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            m_line.NewDigitToSection(*k);
            dict::ui::test::Pump(20);
        }
    }
    // The prompts the line started, by name, from its trace.
    std::vector<std::string> Prompts() {
        std::vector<std::string> names;
        const std::string trace = m_line.m_trace.GetText() ? m_line.m_trace.GetText() : "";
        const std::string key = "TD_PlaySysFile_ iFile=";
        for (size_t at = trace.find(key); at != std::string::npos; at = trace.find(key, at + 1)) {
            const size_t open = trace.find('(', at), close = trace.find(')', at);
            names.push_back(trace.substr(open + 1, close - open - 1));
        }
        return names;
    }
    std::string Trace() { return m_line.m_trace.GetText() ? m_line.m_trace.GetText() : ""; }

    dict::test::TestRoot m_tr;
    CRegOpt m_options;
    CUsers m_users;
    HWND m_frame = nullptr;
    TD m_line;
};

TEST_F(Keypad, AWrongPasswordThenTheRightOneLogsIn) {
    StartSession();
    Type("11#");
    EXPECT_EQ(2, m_line.GetSubSection());
    Type("99#");
    Type("1234#");
    EXPECT_EQ((std::vector<std::string>{"Password", "InvalidPass", "Options"}), Prompts());
    EXPECT_EQ(OPTIONS, m_line.GetSection());
    ASSERT_NE(nullptr, m_line.m_pSess->m_pUserPrm);
    EXPECT_EQ(CString("Anna"), m_line.m_pSess->m_pUserPrm->Name);
    EXPECT_EQ(1, m_line.m_failedAttempts);
    // the password never reaches the trace
    const std::string trace = Trace();
    EXPECT_NE(std::string::npos, trace.find("Digit=[1]"));
    EXPECT_NE(std::string::npos, trace.find("Digit=[*]"));
    EXPECT_EQ(std::string::npos, trace.find("Digit=[9]"));
    EXPECT_EQ(std::string::npos, trace.find("Digit=[4]"));
}

TEST_F(Keypad, FailuresCountForTheWholeCallEvenAfterANewUserId) {
    StartSession();
    Type("11#");
    Type("5#"); // 1
    Type("*");  // back to the user id: no new tries
    Type("11#");
    Type("6#"); // 2
    EXPECT_EQ(2, m_line.m_failedAttempts);
    Type("7");
    m_line.NewDigitToSection('#'); // 3: the end (read before the prompt's end hangs up)
    EXPECT_EQ(3, m_line.m_failedAttempts);
    const std::vector<std::string> prompts = Prompts();
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ("MaxNumExceeded", prompts.back());
    EXPECT_EQ((std::vector<std::string>{"Password", "InvalidPass", "UserId", "Password", "InvalidPass",
                                        "MaxNumExceeded"}),
              prompts);
}

TEST_F(Keypad, EmptyAndUnknownIdsCountAndNotifyNeverReadsThePasswordBack) {
    StartSession();
    m_line.m_pSess->m_Notify = TRUE;
    Type("#");   // nothing typed: 1
    Type("44#"); // the echo first, then the check
    dict::ui::test::WaitFor([&] { return m_line.m_failedAttempts >= 2; });
    EXPECT_EQ(2, m_line.m_failedAttempts) << Trace();
    m_line.m_pSess->m_Notify = FALSE;
    Type("11#");
    m_line.m_pSess->m_Notify = TRUE;
    Type("1234#"); // no echo of the password: logged in at once
    std::vector<std::string> prompts = Prompts();
    ASSERT_GE(prompts.size(), 4u);
    // with Notify even an empty entry is echoed (nothing) before it is checked
    EXPECT_EQ("Digits", prompts[0]);
    EXPECT_EQ("InvalidId", prompts[1]);
    EXPECT_EQ("Digits", prompts[2]);
    EXPECT_EQ("InvalidId", prompts[3]);
    EXPECT_EQ("Options", prompts.back());
    EXPECT_EQ("Password", prompts[prompts.size() - 2]);
    EXPECT_NE(nullptr, m_line.m_pSess->m_pUserPrm);
}
// All keys come at once, before the line hears the end of any prompt: those after the first OK
// reach the line while the entry is read back.
struct TypeAhead {
    const char* name;
    const char* keys;
    bool fromTheLine; // through the line's keypad buffer and barge-in filter, or handed to the section
    std::vector<std::string> prompts;
    int failed;
    bool loggedIn;
};
void PrintTo(const TypeAhead& c, std::ostream* os) {
    *os << c.keys << (c.fromTheLine ? " from the line" : " to the section");
}
class KeypadTypeAhead : public Keypad, public ::testing::WithParamInterface<TypeAhead> {};

TEST_P(KeypadTypeAhead, KeysTypedWhileAnEntryIsReadBackBeginTheNextEntry) {
    const TypeAhead& c = GetParam();
    StartSession();
    m_line.m_pSess->m_Notify = TRUE;
    for (const char* k = c.keys; *k; ++k) {
        if (c.fromTheLine)
            m_line.TakeDigit(*k);
        else
            m_line.NewDigitToSection(*k);
    }
    dict::ui::test::WaitFor([&] { return Prompts().size() >= c.prompts.size(); });
    dict::ui::test::WaitFor([&] { return m_line.GetStatus() == DSTATE_GETDIGIT; });
    const std::string trace = Trace();
    EXPECT_EQ(c.prompts, Prompts()) << trace;
    EXPECT_EQ(c.failed, m_line.m_failedAttempts);
    EXPECT_EQ(c.loggedIn, m_line.m_pSess->m_pUserPrm != nullptr);
    // one entry is read back digit by digit: the one with digits, never the password
    size_t echoes = 0;
    const std::string echo = "QS_Play iFile=57087(DigitsEnd)";
    for (size_t at = trace.find(echo); at != std::string::npos; at = trace.find(echo, at + 1))
        ++echoes;
    EXPECT_EQ(1u, echoes);
    if (c.loggedIn) { // nor does the password reach the trace
        for (const char* shown : {"[2]", "[3]", "[4]"})
            EXPECT_EQ(std::string::npos, trace.find(shown)) << shown;
    }
}
INSTANTIATE_TEST_SUITE_P(
    Keypad, KeypadTypeAhead,
    ::testing::Values(
        TypeAhead{"EmptyThenUnknownToTheSection",
                  "#44#",
                  false,
                  {"Digits", "InvalidId", "Digits", "InvalidId"},
                  2,
                  false},
        TypeAhead{"EmptyThenUnknownFromTheLine",
                  "#44#",
                  true,
                  {"Digits", "InvalidId", "Digits", "InvalidId"},
                  2,
                  false},
        // the password typed ahead is taken as the password
        TypeAhead{
            "IdThenPasswordToTheSection", "11#1234#", false, {"Digits", "Password", "Options"}, 0, true},
        TypeAhead{"IdThenPasswordFromTheLine", "11#1234#", true, {"Digits", "Password", "Options"}, 0, true}),
    [](const ::testing::TestParamInfo<TypeAhead>& info) { return std::string(info.param.name); });

TEST_F(Keypad, ThePriorityChoiceNeverSavesAFileOntoItselfAndDeletesIt) {
    // A root given with a trailing slash makes the user folder's text differ from the file's
    // folder ("Root//Anna/" against "Root/Anna/"), though both are one folder.
    AppOptions().SetStr("FoldRoot", (m_tr.Path() + "/Root/").c_str());
    CUser* anna = m_users.GetArrayItem(0);
    anna->SetIsFfnDef(FALSE);
    anna->SetFrmtFoldType(0);
    anna->SetPriorityType(2);
    StartSession();
    m_line.m_pSess->LogIn(anna);
    ASSERT_TRUE(m_line.m_pSess->IsAskPriority());
    const std::string dir = m_tr.Path() + "/Root/Anna/";
    ASSERT_TRUE(CreateFoldUp(dir.c_str(), nullptr));
    WriteWav(dir + "Active-Anna_0001.wav");
    m_line.GetEngine()->StoreUserFile_f((dir + "Active-Anna_0001.wav").c_str());
    m_line.SetSection(PRIORITY, -1);
    m_line.NewDigitToSection('2'); // not a priority recording: it stays where it is
    EXPECT_TRUE(IsFileExist((dir + "Anna_0001.wav").c_str())) << Trace();
    EXPECT_FALSE(IsFileExist((dir + "Active-Anna_0001.wav").c_str()));
    EXPECT_EQ(OPTIONS, m_line.GetSection());
    EXPECT_EQ("Saved", Prompts().back());
}
TEST_F(Keypad, ARecordingTheEngineRefusesGetsItsNameBack) {
    AppOptions().SetStr("FoldRoot", (m_tr.Path() + "/Root").c_str());
    CUser* anna = m_users.GetArrayItem(0);
    anna->SetIsFfnDef(FALSE);
    anna->SetFrmtFoldType(0);
    anna->SetFrmtIsAddDateTime(FALSE);
    StartSession();
    m_line.m_pSess->LogIn(anna);
    const std::string dir = m_tr.Path() + "/Root/Anna/";
    ASSERT_TRUE(CreateFoldUp(dir.c_str(), nullptr));
    // a special file: listed like a recording, but no sound file the engine opens
    ASSERT_EQ(0, ::mkfifo((dir + "Anna_0001.wav").c_str(), 0600));
    m_line.SetSection(OPTIONS, -1);
    m_line.NewDigitToSection('4'); // playback
    ASSERT_EQ(BEF_PLAY, m_line.GetSection());
    m_line.NewDigitToSection('#'); // the most recent recording
    EXPECT_TRUE(IsFileExist((dir + "Anna_0001.wav").c_str())) << Trace();
    EXPECT_FALSE(IsFileExist((dir + "Active-Anna_0001.wav").c_str()));
    EXPECT_NE(PLAY, m_line.GetSection());
    EXPECT_NE(std::string::npos, Trace().find("Active-Anna_0001.wav")) << "the engine was asked for it\n"
                                                                       << Trace();
}
TEST_F(Keypad, TheTimeLimitInterruptsAPromptAndOkReplaysIt) {
    StartSession();
    ASSERT_TRUE(m_line.PlaySysFile(PROMPT_UserId));
    Type("12");
    m_line.EventLimitTime();
    EXPECT_EQ(TIME_SESSION, m_line.GetSection());
    EXPECT_EQ("LimitTime", Prompts().back());
    EXPECT_FALSE(m_line.m_ignoreKeys) << "keys are heard again";
    EXPECT_FALSE(m_line.m_ignorePlayEnds);
    m_line.NewDigitToSection('#');
    EXPECT_EQ(LOGIN, m_line.GetSection());
    EXPECT_EQ(1, m_line.GetSubSection());
    EXPECT_TRUE(m_line.m_typedDigits.IsEmpty());
    EXPECT_EQ("UserId", Prompts().back());
}
} // namespace
