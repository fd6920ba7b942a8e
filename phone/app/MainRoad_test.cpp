// The whole server from the caller's side: the ringmoor program runs as a process of its own (on
// Qt's offscreen platform) on the line simulator, with the real engine for every line, a real
// SMTP server for the alert mails and a real FTP server for the copies, all on 127.0.0.1. The
// settings are written into the registry of the test's root, where the program reads them.
// Scripted callers log in, dictate, listen, edit and save, and the results are looked for where a
// user would look: the recording folder, the event log, the mail box, the FTP server and the copy
// folder.

#include "CallStand.h"
#include "Remote.h"
#include "FtpTestServer.h"
#include "LineSim.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "ServerRoot.h"
#include "TestRoot.h"
#include "User.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(DICT_ENGINE) && defined(DICT_DEMOINST) && defined(DICT_SMTP_SERVER)
namespace fs = std::filesystem;
using dict::linesim::Caller;
using dict::linesim::CallEvent;
using Clock = std::chrono::steady_clock;

namespace {
using namespace dict::test;

const char kText[] = "This is a dictation on the telephone. The patient came in on Monday with a sore knee, "
                     "and we agreed on a week of rest before the next visit.";

constexpr int kQuietMs = 900;
// The engine records in blocks of a tenth of a second; the modem holds the caller's voice back
// by up to 80 ms after quiet.
constexpr double kBlock = 0.1, kHoldBack = 0.08;
// The start of a recording is known from the end of its prompt, to within the quiet the ear waits
// for; the speech's own place in the recording is found from its samples.
constexpr double kLeadIn = 1.0;
// A recording stopped by a key loses its last half second (the key's tone; "CleanRec"); the
// callers who save wait longer than that after their last word.
constexpr double kKeyTail = 0.5;
constexpr int kAfterSpeech = 800;

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrepareServerRoot(root, DICT_ENGINE, users, copies, log));
        smtp = std::make_unique<SmtpServer>(root.File("mails"));
        ASSERT_GT(smtp->Port(), 0);
        ftp = std::make_unique<dict::test::FtpTestServer>(root.File("ftpsrv"),
                                                          dict::test::FtpTestServer::Options{});
        ASSERT_TRUE(ftp->Ok());
    }
    void TearDown() override {
        server.reset();
        // engines the server left behind end with it
        for (pid_t p : EnginesOfRoot(root.Path(), DICT_ENGINE))
            ::kill(p, SIGKILL);
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    }

    // The installer's entries and the caller accounts Demo1.. with ids 1001.. and password 1234,
    // then the settings: folders, naming, event log, alert mail over SMTP, copies to a folder and FTP.
    // pcm: the recordings in 16-bit PCM at the line's rate, so that they can be checked sample by
    // sample against what the caller said (the default is MS ADPCM).
    void Install(int accounts, int invId = 5, bool pcm = false) {
        ASSERT_EQ(RunProgram({DICT_DEMOINST}, log), 0) << ReadAll(log);
        for (int i = 1; i <= accounts; ++i)
            ASSERT_EQ(RunProgram(
                          {DICT_DEMOINST, "Demo" + std::to_string(i), std::to_string(1000 + i), "1234"}, log),
                      0)
                << ReadAll(log);
        CRegOpt options, set;
        ASSERT_NO_FATAL_FAILURE(ReadServerSettings(root, users, options, set));
        options.SetInt("InvID", invId);
        options.SetBool("LogEventUse", TRUE);
        // the save's line at the "Report" level; DICT_MAINROAD_TRACE=1 logs the lines' traces too
        options.SetInt("LogEventType", std::getenv("DICT_MAINROAD_TRACE") ? 3 : 1);
        options.SetStr("LogEventFile", root.File("event.log").c_str());
        options.SetBool("AlertIsEmail", TRUE);
        options.SetInt("AlertMailType", 2);
        options.SetStr("AlertAddress", "typist@example.org");
        options.SetStr("AlertSubject", "New dictation of &id");
        options.SetStr("AlertBody", "&id has saved a dictation.");
        options.SetStr("AlertSmtpServer", "127.0.0.1");
        options.SetInt("AlertSmtpPort", smtp->Port());
        options.SetStr("AlertSmtpAddress", "ringmoor@example.org");
        options.SetBool("CopyIsCopyFold", TRUE);
        options.SetStr("CopyFold", copies.c_str());
        options.SetBool("CopyIsCopyFtp", TRUE);
        options.SetStr("CopyFtpAddress", ("127.0.0.1:" + std::to_string(ftp->Port())).c_str());
        options.SetStr("CopyFtpFold", "in");
        options.SetStr("CopyFtpAccount", dict::test::FtpTestServer::User());
        options.SetStr("CopyFtpPassword", dict::test::FtpTestServer::Password());
        if (pcm)
            RecordLinePcm(options);
        ErrorSlot slot;
        ASSERT_TRUE(options.WriteRegOpt(slot));
        dict::phone::SetGlobalStores(&options, &set, nullptr);
        // the naming rules of each account: <name>_<4-digit number>.wav in the user's folder
        for (int i = 1; i <= accounts; ++i) {
            CUser user;
            ASSERT_TRUE(user.InitUser(i));
            ASSERT_EQ(user.GetID(), CString(std::to_string(1000 + i).c_str()));
            NumberedRecordingNames(user);
            ASSERT_TRUE(user.GetStore().WriteRegOpt(slot));
        }
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    }

    // The simulator with the modems, then the server; back when every line answers calls.
    void Start(int modems) {
        StartExchange(modems);
        if (HasFatalFailure())
            return;
        StartServer();
        WaitListening(modems);
    }
    void StartExchange(int modems) {
        sim = std::make_unique<dict::linesim::SimProcess>(ServerExchange(modems));
        ASSERT_TRUE(sim->Running()) << sim->Error();
    }
    void StartServer() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        server = std::make_unique<Child>(std::vector<std::string>{DICT_RINGMOOR}, root.File("ringmoor.log"));
    }
    void WaitListening(int modems) {
        const auto start = Clock::now();
        std::string status;
        auto open = [&] { return LinesListening(modems, &status); };
        while (!open() && Since(start) < 30 && server->Alive())
            Sleep(100);
        ASSERT_TRUE(open()) << status << server->Ending() << "\n" << ReadAll(root.File("ringmoor.log"));
    }

    // Dials and logs in (optionally a wrong password first); back in the options menu.
    void LogIn(Caller& caller, Ear& ear, int modem, const std::string& id, bool wrongFirst) {
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial(std::to_string(modem)));
        AnsweredLogIn(caller, ear, id, wrongFirst);
    }
    // The same for a call dialled already: waits for the answer.
    void AnsweredLogIn(Caller& caller, Ear& ear, const std::string& id, bool wrongFirst) {
        ASSERT_TRUE(caller.WaitFor(CallEvent::Connected, 20000)) << "rings: " << caller.Rings() << "\n"
                                                                 << ReadAll(root.File("ringmoor.log"));
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "Welcome, UserId"; // the greeting takes no keys
        // a caller who knows the prompts types over them: a key stops a prompt
        auto typeOver = [&](const std::string& keys) {
            EXPECT_TRUE(caller.Type(keys, 120));
            Sleep(200);
            ear.Mark();
        };
        typeOver(id + "#");
        ASSERT_TRUE(ear.WaitSound()) << "Password";
        Sleep(300);
        if (wrongFirst) {
            typeOver("9999#");
            ASSERT_TRUE(ear.WaitSound()) << "InvalidPass";
            Sleep(300);
        }
        typeOver("1234#");
        ASSERT_TRUE(ear.WaitSound()) << "Options";
        Sleep(300);
    }

    // One line and one account with PCM recordings; the caller logged in, in the options menu.
    // The speech to say (empty on a failure).
    std::vector<int16_t> OneCallerLoggedIn(Caller& caller, Ear& ear, double seconds) {
        Install(1, 5, true);
        if (!HasFatalFailure())
            Start(1);
        if (HasFatalFailure())
            return {};
        std::vector<int16_t> speech = Speech(root.Path(), kText, seconds);
        EXPECT_FALSE(speech.empty()) << "espeak-ng and sox make the caller's speech";
        if (!speech.empty())
            LogIn(caller, ear, 1, "1001", false);
        return HasFatalFailure() ? std::vector<int16_t>{} : speech;
    }

    // Starts a new recording from the options menu; the time its recording began.
    Clock::time_point NewRecording(Caller& caller, Ear& ear) {
        EXPECT_TRUE(caller.Type("1"));
        EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeginRecording";
        return Clock::now() - std::chrono::milliseconds(kQuietMs);
    }

    // Logs in, says the speech into a new recording and saves it: back once "Saved" is heard.
    void DictateAndSave(Caller& caller, Ear& ear, int modem, const char* id,
                        const std::vector<int16_t>& speech) {
        LogIn(caller, ear, modem, id, false);
        if (HasFatalFailure())
            return;
        NewRecording(caller, ear);
        ASSERT_TRUE(caller.Speak(speech));
        ear.Mark();
        ASSERT_TRUE(caller.Type("#"));
        EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "Saved";
    }

    std::string Recording(int user, int number) const {
        char name[64];
        std::snprintf(name, sizeof name, "/Demo%d/Demo%d_%04d.wav", user, user, number);
        return users + name;
    }

    // Waits for a file to appear (and stay the same size for a moment).
    static bool WaitFile(const std::string& path, double seconds) {
        const auto start = Clock::now();
        std::error_code ec;
        while (Since(start) < seconds) {
            if (fs::exists(path, ec)) {
                const auto size = fs::file_size(path, ec);
                Sleep(200);
                if (!ec && fs::file_size(path, ec) == size)
                    return true;
            }
            Sleep(100);
        }
        return false;
    }
    std::string Mails() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root.File("mails"), ec))
            if (e.path().filename().string().rfind("msg-", 0) == 0)
                all += ReadAll(e.path()) + "\n----\n";
        return all;
    }
    std::string Listing() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root.Path(), ec))
            if (e.is_regular_file(ec) && e.path().string().find("/registry") == std::string::npos)
                all += e.path().string() + " " + std::to_string(e.file_size(ec)) + "\n";
        return all;
    }
    std::string EventLog() const { return ReadAll(root.File("event.log")); }

    // A socket listening on a free port of 127.0.0.1 (its port in port); -1 when there is none.
    static int LoopbackListener(int& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        port = ntohs(a.sin_port);
        return fd;
    }
    // The copies go to the FTP server on that port of 127.0.0.1, none to the copy folder.
    void CopyToFtpOnly(int port, bool alertMail) {
        dict::phone::SetProductKey(kServerKey);
        ErrorSlot slot;
        CRegOpt options;
        ASSERT_TRUE(options.ReadRegOpt(slot, CString(kServerKey) + "\\Options", HKEY_CURRENT_USER));
        options.SetStr("CopyFtpAddress", ("127.0.0.1:" + std::to_string(port)).c_str());
        options.SetBool("CopyIsCopyFold", FALSE);
        options.SetBool("AlertIsEmail", alertMail ? TRUE : FALSE);
        ASSERT_TRUE(options.WriteRegOpt(slot));
    }

    // The saved recording and where it is filed: the user's folder, the log, the mail, the copies.
    void CheckFiled(int user, double seconds, double tolerance) {
        const std::string saved = Recording(user, 1);
        const std::string name = fs::path(saved).filename().string();
        ASSERT_TRUE(WaitFile(saved, 20)) << Listing() << EventLog() << ReadAll(root.File("ringmoor.log"));
        EXPECT_FALSE(fs::exists(fs::path(saved).parent_path() / ("Active-" + name)));
        double length = -1;
        ASSERT_TRUE(ReadWav(saved, nullptr, &length));
        EXPECT_NEAR(length, seconds, tolerance) << name;
        const std::string demo = "Demo" + std::to_string(user);
        const auto start = Clock::now();
        auto has = [&](const std::string& text, const std::string& part) {
            return text.find(part) != std::string::npos;
        };
        const std::string logLine = std::getenv("DICT_MAINROAD_TRACE")
                                        ? "CSess::AfterSave " + saved
                                        : demo + ";" + std::to_string(1000 + user) + ";0001";
        const std::string ftpFile = ftp->Root() + "/in/" + name, copyFile = copies + "/" + name;
        while (Since(start) < 20 && !(has(EventLog(), logLine) && has(Mails(), "New dictation of " + demo) &&
                                      WaitFile(ftpFile, 0.5) && WaitFile(copyFile, 0.5)))
            Sleep(200);
        EXPECT_TRUE(has(EventLog(), logLine)) << EventLog();
        const std::string mails = Mails();
        EXPECT_TRUE(has(mails, "Subject: New dictation of " + demo)) << mails;
        EXPECT_TRUE(has(mails, demo + " has saved a dictation.")) << mails;
        EXPECT_TRUE(has(mails, "typist@example.org")) << mails;
        const std::string original = ReadAll(saved);
        EXPECT_EQ(ReadAll(ftpFile), original) << "FTP copy";
        EXPECT_EQ(ReadAll(copyFile), original) << "folder copy";
    }

    // Where the speech starts in the recording (looked for from sample `from` on): the place of its
    // first loud stretch, less the quiet before it; kNotFound when it is not there.
    static constexpr size_t kNotFound = static_cast<size_t>(-1);
    static size_t FindSpeech(const std::vector<int16_t>& rec, const std::vector<int16_t>& speech,
                             size_t from) {
        size_t loud = 0;
        while (loud < speech.size() && std::abs(speech[loud]) < 2000)
            ++loud;
        constexpr size_t kWindow = 160;
        if (loud + kWindow > speech.size() || rec.size() < from + kWindow)
            return kNotFound;
        const auto found = std::search(rec.begin() + static_cast<long>(from), rec.end(),
                                       speech.begin() + static_cast<long>(loud),
                                       speech.begin() + static_cast<long>(loud + kWindow));
        if (found == rec.end() || static_cast<size_t>(found - rec.begin()) < loud)
            return kNotFound;
        return static_cast<size_t>(found - rec.begin()) - loud;
    }

    // The recording holds what the caller said, sample by sample and in order, from the start of
    // the speech (looked for from sample `from` on) to the recording's end, or to the speech's end;
    // the seconds from the speech's start to the recording's end. `at` receives the speech's place.
    static double CheckSpeech(const std::string& path, const std::vector<int16_t>& speech, size_t from = 0,
                              size_t* at = nullptr) {
        std::vector<int16_t> rec;
        EXPECT_TRUE(ReadWav(path, &rec, nullptr)) << path;
        const size_t offset = FindSpeech(rec, speech, from);
        if (offset == kNotFound) {
            ADD_FAILURE() << "the start of the speech is not in " << path;
            return -1;
        }
        const size_t n = std::min(rec.size() - offset, speech.size());
        size_t wrong = 0, firstWrong = 0;
        for (size_t i = 0; i < n; ++i)
            if (rec[offset + i] != speech[i] && wrong++ == 0)
                firstWrong = i;
        EXPECT_EQ(wrong, 0u) << path << ": the first of the differing samples is at "
                             << static_cast<double>(firstWrong) / 8000 << " s of the speech";
        if (at)
            *at = offset;
        return static_cast<double>(rec.size() - offset) / 8000;
    }

    // Changes settings of the Options store.
    template <typename F> void ChangeOptions(F change) {
        ErrorSlot slot;
        CRegOpt options;
        ASSERT_TRUE(options.ReadRegOpt(slot, CString(kServerKey) + "\\Options", HKEY_CURRENT_USER));
        change(options);
        ASSERT_TRUE(options.WriteRegOpt(slot));
    }

    dict::test::TestRoot root;
    std::string users, copies, log;
    std::unique_ptr<SmtpServer> smtp;
    std::unique_ptr<dict::test::FtpTestServer> ftp;
    std::unique_ptr<dict::linesim::SimProcess> sim;
    std::unique_ptr<Child> server;
};

// Log in after a wrong password, dictate 30 s, pause, listen back, overwrite, append, save.
TEST_F(MainRoad, ADictationIsRecordedEditedSavedAndFiled) {
    Install(1, 5, true);
    Start(1);
    const std::vector<int16_t> speech = Speech(root.Path(), kText, 30), more = Speech(root.Path(), kText, 3);
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox make the caller's speech";
    Caller caller;
    Ear ear(caller);
    LogIn(caller, ear, 1, "1001", true);
    if (HasFatalFailure())
        return;

    auto rec1 = NewRecording(caller, ear);
    ASSERT_TRUE(caller.Speak(speech));
    Sleep(300);
    const double first = Since(rec1);
    ear.Mark();
    ASSERT_TRUE(caller.Type("1")); // pause
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeepRecPause";

    // back by the jump (4 s): the end of the dictation plays; overwrite from where it is
    ear.Mark();
    ASSERT_TRUE(caller.Type("5"));
    const auto listen = Clock::now();
    Sleep(2000);
    const double listened = Since(listen);
    const std::vector<int16_t> heard = caller.Heard();
    ASSERT_TRUE(caller.Type("1"));
    EXPECT_GT(dict::linesim::Rms(heard, heard.size() - std::min<size_t>(heard.size(), 12000)), 300)
        << "the caller hears the playback";
    ear.Mark();
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeginRecording";
    auto rec2 = Clock::now() - std::chrono::milliseconds(kQuietMs);
    ASSERT_TRUE(caller.Speak(more));
    const double second = Since(rec2);
    ear.Mark();
    ASSERT_TRUE(caller.Type("1")); // pause
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeepRecPause";

    // to the end and append
    ASSERT_TRUE(caller.Type("9"));
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeepEOF";
    ASSERT_TRUE(caller.Type("1"));
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeginRecording";
    auto rec3 = Clock::now() - std::chrono::milliseconds(kQuietMs);
    ASSERT_TRUE(caller.Speak(more));
    const double third = Since(rec3);
    ASSERT_TRUE(caller.Type("#"));
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "Saved";

    // each key's moment is known to within the time a prompt's end takes to be noticed
    CheckFiled(1, first - 4 + listened + second + third, 2.0);
    caller.HangUp();

    // sample by sample: the first dictation up to where the overwrite began (in its last 4 s, the
    // jump back), then the overwrite and the appended part, each in order and whole but for the end
    // that the next key may cut while the caller's last piece is still on its way
    const std::string path = Recording(1, 1);
    std::vector<int16_t> rec;
    ASSERT_TRUE(ReadWav(path, &rec, nullptr));
    auto same = [&](const std::vector<int16_t>& said, size_t at) {
        size_t n = 0;
        while (at + n < rec.size() && n < said.size() && rec[at + n] == said[n])
            ++n;
        return n;
    };
    const size_t start = FindSpeech(rec, speech, 0);
    ASSERT_NE(start, kNotFound) << "the first dictation is in the recording";
    const size_t kept = same(speech, start);
    EXPECT_GE(kept + 4 * 8000, speech.size()) << "the overwrite began in the dictation's last 4 s";
    const size_t over = FindSpeech(rec, more, start + kept);
    ASSERT_NE(over, kNotFound) << "the overwrite follows what was kept";
    const size_t overHeld = same(more, over);
    EXPECT_GE(overHeld + 8000, more.size()) << "the overwrite is whole";
    const size_t appended = FindSpeech(rec, more, over + overHeld);
    ASSERT_NE(appended, kNotFound) << "the appended part follows the overwrite";
    EXPECT_GE(same(more, appended) + 8000, more.size()) << "the appended part is whole";
}

// A call that comes in while the server starts is answered once its line is open, wherever in the
// start it came: before the server runs, after the server has looked at the line (the engine of the
// line is starting) and before it has opened it for calls, or right after that. The dictation it
// records holds the caller's speech sample by sample.
enum class CallMoment { BeforeStart, BetweenLookAndOpen, RightAfterOpen };

class CallWhileStarting : public MainRoad, public ::testing::WithParamInterface<CallMoment> {};

TEST_P(CallWhileStarting, IsAnsweredAndRecords) {
    Install(1, 5, true);
    StartExchange(1);
    if (HasFatalFailure())
        return;
    const std::vector<int16_t> speech = Speech(root.Path(), kText, 4);
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox make the caller's speech";
    Caller caller;
    Ear ear(caller);
    ASSERT_TRUE(caller.Connect());
    std::string status;
    switch (GetParam()) {
    case CallMoment::BeforeStart:
        ASSERT_TRUE(caller.Dial("1"));
        ASSERT_TRUE(caller.WaitFor(CallEvent::Ringing, 5000));
        StartServer();
        break;
    case CallMoment::BetweenLookAndOpen: {
        // the server has looked at its line when the line's own engine starts; it opens the line
        // for calls once that engine serves
        StartServer();
        const auto start = Clock::now();
        auto lookedNotOpen = [&] {
            return EnginesOfRoot(root.Path(), DICT_ENGINE).size() >= 2 &&
                   dict::linesim::Control("status", &status) && status.find("opens=0") != std::string::npos;
        };
        while (!lookedNotOpen() && Since(start) < 30 && server->Alive())
            Sleep(5);
        ASSERT_TRUE(caller.Dial("1"));
        EXPECT_NE(status.find("opens=0"), std::string::npos) << status;
        break;
    }
    case CallMoment::RightAfterOpen:
        StartServer();
        WaitListening(1);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(caller.Dial("1"));
        break;
    }
    AnsweredLogIn(caller, ear, "1001", false);
    if (HasFatalFailure())
        return;
    NewRecording(caller, ear);
    ASSERT_TRUE(caller.Speak(speech));
    Sleep(kAfterSpeech);
    ear.Mark();
    ASSERT_TRUE(caller.Type("#"));
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "Saved";
    ASSERT_TRUE(WaitFile(Recording(1, 1), 20)) << Listing() << EventLog();
    caller.HangUp();
    // all of the speech, each sample
    EXPECT_GE(CheckSpeech(Recording(1, 1), speech), speech.size() / 8000.0);
}

INSTANTIATE_TEST_SUITE_P(Moments, CallWhileStarting,
                         ::testing::Values(CallMoment::BeforeStart, CallMoment::BetweenLookAndOpen,
                                           CallMoment::RightAfterOpen),
                         [](const ::testing::TestParamInfo<CallMoment>& info) {
                             switch (info.param) {
                             case CallMoment::BeforeStart:
                                 return std::string("BeforeStart");
                             case CallMoment::BetweenLookAndOpen:
                                 return std::string("BetweenLookAndOpen");
                             case CallMoment::RightAfterOpen:
                                 break;
                             }
                             return std::string("RightAfterOpen");
                         });

// The caller hangs up while recording: the recording is saved without its last 5 s and filed.
TEST_F(MainRoad, AHangUpWhileRecordingSavesAndFilesTheRecording) {
    Caller caller;
    Ear ear(caller);
    const std::vector<int16_t> speech = OneCallerLoggedIn(caller, ear, 15);
    if (speech.empty())
        return;
    auto rec = NewRecording(caller, ear);
    ASSERT_TRUE(caller.Speak(speech));
    const double recorded = Since(rec);
    ASSERT_TRUE(caller.HangUp());
    CheckFiled(1, recorded - 5, kLeadIn);
    // what was said up to the last 5 s, each sample; nothing of it lost before the cut, and the
    // end no further than the hang-up's way to the engine (well within a second)
    const double held = CheckSpeech(Recording(1, 1), speech);
    EXPECT_GE(held, speech.size() / 8000.0 - 5 - kBlock);
    EXPECT_LE(held, speech.size() / 8000.0 - 5 + 1.0);
}

// The server is told to stop (SIGTERM) while a caller records: the call ends as on File -> Exit,
// its recording is saved without its last 5 s and filed, and the server ends.
TEST_F(MainRoad, AStopRequestDuringARecordingSavesAndFilesIt) {
    Caller caller;
    Ear ear(caller);
    const std::vector<int16_t> speech = OneCallerLoggedIn(caller, ear, 12);
    if (speech.empty())
        return;
    auto rec = NewRecording(caller, ear);
    const auto spoken = Clock::now();
    ASSERT_TRUE(caller.Speak(speech));
    Sleep(500);
    const double sinceSpeech = Since(spoken);
    const double recorded = Since(rec);
    ASSERT_TRUE(server->Signal(SIGTERM));
    EXPECT_TRUE(caller.WaitFor(CallEvent::HungUp, 20000));
    int status = -1;
    EXPECT_TRUE(server->WaitEnd(60, &status)) << "the server ends";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    CheckFiled(1, recorded - 5, kLeadIn);
    EXPECT_NEAR(CheckSpeech(Recording(1, 1), speech), sinceSpeech - 5, kBlock + kHoldBack);
    EXPECT_NE(EventLog().find("Close application"), std::string::npos) << EventLog();
}

// With the default places (the data folder of the layer's root), everything the server and its
// engine write is its account's alone: the recording, the event log, the data file, the settings
// and the folders made for them, none open to the group or to others; only the copy in the copy
// folder, through which others receive recordings, has the account's ordinary mode.
TEST_F(MainRoad, ASecondAccountCanReadNothingOfTheServers) {
    Install(1);
    {
        dict::phone::SetProductKey(kServerKey);
        ErrorSlot slot;
        CRegOpt options;
        ASSERT_TRUE(options.ReadRegOpt(slot, CString(kServerKey) + "\\Options", HKEY_CURRENT_USER));
        options.SetStr("FoldRoot", ""); // the defaults
        options.SetStr("LogEventFile", "");
        options.SetBool("CopyIsCopyFtp", FALSE);
        ASSERT_TRUE(options.WriteRegOpt(slot));
    }
    users = dict::DataDir() + "/ringmoor/Root";
    Start(1);
    const std::vector<int16_t> speech = Speech(root.Path(), kText, 4);
    ASSERT_FALSE(speech.empty());
    Caller caller;
    Ear ear(caller);
    LogIn(caller, ear, 1, "1001", false);
    if (HasFatalFailure())
        return;
    NewRecording(caller, ear);
    ASSERT_TRUE(caller.Speak(speech));
    ASSERT_TRUE(caller.Type("#"));
    EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "Saved";
    caller.HangUp();
    const std::string saved = Recording(1, 1), copy = copies + "/Demo1_0001.wav";
    ASSERT_TRUE(WaitFile(saved, 20)) << Listing();
    ASSERT_TRUE(WaitFile(copy, 20)) << Listing();
    const std::string eventLog = dict::DataDir() + "/ringmoor/Root/KleVEvent.log";
    const auto start = Clock::now();
    while (Since(start) < 10 && ReadAll(eventLog).find("Demo1;1001;0001") == std::string::npos)
        Sleep(200);
    // the server ends as on a stop request, however long its end takes on a loaded machine, and
    // its engines end with it: what they write at the end is written before the files are looked at
    ASSERT_TRUE(server->Signal(SIGTERM));
    int status = -1;
    EXPECT_TRUE(server->WaitEnd(60, &status)) << "the server ends";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto ended = Clock::now();
    while (!EnginesOfRoot(root.Path(), DICT_ENGINE).empty() && Since(ended) < 30)
        Sleep(100);
    EXPECT_TRUE(EnginesOfRoot(root.Path(), DICT_ENGINE).empty()) << "the engines end with the server";

    std::vector<std::string> open;
    std::error_code ec;
    int files = 0;
    for (const std::string& top : {dict::DataDir(), dict::RuntimeDir()})
        for (const auto& e : fs::recursive_directory_iterator(top, ec)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode))
                continue;
            files += S_ISREG(st.st_mode) ? 1 : 0;
            if ((st.st_mode & 077) != 0 || st.st_uid != ::getuid())
                open.push_back(e.path().string());
        }
    for (const std::string& p :
         {saved, eventLog, dict::DataDir() + "/ringmoor/ringmoor.dat", dict::DataDir() + "/registry/user.db"})
        EXPECT_TRUE(fs::exists(p)) << p << "\n" << Listing();
    EXPECT_GE(files, 4);
    EXPECT_TRUE(open.empty()) << [&] {
        std::string all;
        for (const std::string& p : open)
            all += p + "\n";
        return all;
    }();
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the copy for others";
    EXPECT_EQ(ReadAll(copy), ReadAll(saved));
}

// An FTP server that takes the connection and never says a word holds a copy worker for a
// minute; meanwhile the other line saves (which sends an alert mail) and both callers go on
// working: each hears the next prompt at once.
TEST_F(MainRoad, ASilentFtpServerHoldsUpNoLine) {
    // a listening socket that is never accepted: the system completes the connection, nobody answers
    int port = 0;
    const int silent = LoopbackListener(port);
    ASSERT_GE(silent, 0);
    Install(2);
    ASSERT_NO_FATAL_FAILURE(CopyToFtpOnly(port, true));
    Start(2);
    const std::vector<int16_t> speech = Speech(root.Path(), kText, 2);
    ASSERT_FALSE(speech.empty());
    Caller first, second;
    Ear ear1(first), ear2(second);
    // saves: its copy worker now waits on the silent server, holding the data file's queues
    auto dictate = [&](Caller& caller, Ear& ear, int modem, const char* id) {
        DictateAndSave(caller, ear, modem, id, speech);
    };
    dictate(first, ear1, 1, "1001");
    if (HasFatalFailure())
        return;
    // the copy worker's connection waits in the silent server's queue (never accepted)
    pollfd queued{silent, POLLIN, 0};
    EXPECT_EQ(::poll(&queued, 1, 30000), 1) << "the copy worker connects to the FTP server";
    dictate(second, ear2, 2, "1002"); // its alert mail is sent while the worker waits
    if (HasFatalFailure())
        return;
    for (auto* line : {&ear1, &ear2}) {
        Caller& caller = line == &ear1 ? first : second;
        line->Mark();
        const auto asked = Clock::now();
        ASSERT_TRUE(caller.Type("1"));
        EXPECT_TRUE(line->WaitSound(5000)) << "BeginRecording, line " << (line == &ear1 ? 1 : 2);
        EXPECT_LT(Since(asked), 5.0);
    }
    first.HangUp();
    second.HangUp();
    ::close(silent);
}

// A server killed right after a save while another user's copy worker holds the data file (it
// waits on a silent FTP server): the saved recording's copy was not written down by its worker,
// which waited, yet it reaches the copy folder at the next start, once.
TEST_F(MainRoad, ACopyWaitingForAnotherUsersUploadWhenTheServerIsKilledIsMadeAtTheNextStart) {
    int port = 0;
    int silent = LoopbackListener(port);
    ASSERT_GE(silent, 0);
    Install(2);
    {
        // the copies go to the copy folder; the first account's go to the silent FTP server alone
        dict::phone::SetProductKey(kServerKey);
        ErrorSlot slot;
        CRegOpt options, set;
        ASSERT_TRUE(options.ReadRegOpt(slot, CString(kServerKey) + "\\Options", HKEY_CURRENT_USER));
        ASSERT_TRUE(set.ReadRegOpt(slot, CString(kServerKey) + "\\Set", HKEY_CURRENT_USER));
        options.SetBool("CopyIsCopyFtp", FALSE);
        options.SetBool("AlertIsEmail", FALSE);
        ASSERT_TRUE(options.WriteRegOpt(slot));
        dict::phone::SetGlobalStores(&options, &set, nullptr);
        CUser user;
        ASSERT_TRUE(user.InitUser(1));
        user.SetIsCopyDef(FALSE);
        user.SetCopyIsCopyFold(FALSE);
        user.SetCopyIsCopyFtp(TRUE);
        user.SetCopyFtpAddress(("127.0.0.1:" + std::to_string(port)).c_str());
        user.SetCopyFtpFold("in");
        user.SetCopyFtpAccount(dict::test::FtpTestServer::User());
        user.SetCopyFtpPassword(dict::test::FtpTestServer::Password());
        ASSERT_TRUE(user.GetStore().WriteRegOpt(slot));
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    }
    Start(2);
    const std::vector<int16_t> speech = Speech(root.Path(), kText, 2);
    ASSERT_FALSE(speech.empty());
    auto dictate = [&](Caller& caller, Ear& ear, int modem, const char* id) {
        DictateAndSave(caller, ear, modem, id, speech);
    };
    Caller first, second;
    Ear ear1(first), ear2(second);
    dictate(first, ear1, 1, "1001");
    if (HasFatalFailure())
        return;
    // the first account's copy worker waits in the silent server's queue, holding the data file
    pollfd queued{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&queued, 1, 30000), 1) << "the copy worker connects to the FTP server";
    dictate(second, ear2, 2, "1002");
    if (HasFatalFailure())
        return;
    const std::string saved = Recording(2, 1);
    const std::string copy = copies + "/" + fs::path(saved).filename().string();
    ASSERT_TRUE(fs::exists(saved)) << Listing();
    ::kill(server->Pid(), SIGKILL);
    server.reset();
    first.HangUp();
    second.HangUp();
    EXPECT_FALSE(fs::exists(copy)) << "the copy waited for the other worker";
    const auto gone = Clock::now();
    while (!EnginesOfRoot(root.Path(), DICT_ENGINE).empty() && Since(gone) < 20)
        Sleep(100);
    ::close(silent); // the first account's retry at the start fails at once
    silent = -1;

    StartServer();
    ASSERT_NO_FATAL_FAILURE(WaitListening(2));
    ASSERT_TRUE(WaitFile(copy, 30)) << "its copy\n" << Listing() << EventLog();
    EXPECT_EQ(ReadAll(copy), ReadAll(saved));
    std::vector<std::string> copied, pending;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root.Path(), ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().string().rfind(copies, 0) == 0 && e.is_regular_file(ec))
            copied.push_back(name);
        else if (e.path().extension() == ".pnd")
            pending.push_back(e.path().string());
    }
    EXPECT_EQ(copied, (std::vector<std::string>{fs::path(saved).filename().string()})) << "made once";
    EXPECT_TRUE(pending.empty()) << pending.front();
}

// An FTP server that takes each connection and hangs up without a word: two saved recordings fail
// to copy, and the retries of five minutes (the retry timer's ticks, sent by the test in quick
// succession) fail too. While nobody can answer (offscreen) all of it goes to the event log and no
// error window opens; where someone could, one window opens for the first failure and the rest goes
// to the log. Either way a stop request then ends the program in time, the window still open.
TEST_F(MainRoad, AnUnattendedServerLogsFailedCopiesWithoutWindowsAndEndsOnAStopRequest) {
    int port = 0;
    const int mute = LoopbackListener(port);
    ASSERT_GE(mute, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::thread answering([&] {
        while (!stop) {
            pollfd p{mute, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept4(mute, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++connections;
            for (int i = 0; i < 10 && !stop; ++i) // a second of silence, then the line goes dead
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(c);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        int fd;
        ~Join() {
            stop = true;
            t.join();
            ::close(fd);
        }
    } join{stop, answering, mute};
    Install(1);
    // no alert mail: its socket's window would count among the windows
    ASSERT_NO_FATAL_FAILURE(CopyToFtpOnly(port, false));
    const struct { bool someoneAnswers; } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.someoneAnswers ? "someone could answer" : "nobody can answer");
        std::error_code ec;
        fs::remove(root.File("event.log"), ec);
        if (c.someoneAnswers)
            ::setenv("DICT_OFFSCREEN_MESSAGE_BOXES", "1", 1);
        Start(1);
        ::unsetenv("DICT_OFFSCREEN_MESSAGE_BOXES");
        // the server's top-level windows (their texts stay there: a text is not asked across processes)
        auto windows = [&] {
            size_t n = 0;
            for (HWND h : dict::ui::RemoteTopLevelWindows())
                n += dict::ui::RemotePidOf(h) == static_cast<DWORD>(server->Pid()) ? 1 : 0;
            return n;
        };
        const size_t before = windows();
        const std::vector<int16_t> speech = Speech(root.Path(), kText, 2);
        ASSERT_FALSE(speech.empty());
        Caller caller;
        Ear ear(caller);
        LogIn(caller, ear, 1, "1001", false);
        if (HasFatalFailure())
            return;
        for (int recording = 0; recording < 2; ++recording) {
            NewRecording(caller, ear);
            ASSERT_TRUE(caller.Speak(speech));
            ear.Mark();
            ASSERT_TRUE(caller.Type("#"));
            EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "Saved";
        }
        caller.HangUp();
        const std::string failure = "(Operation: Copy new recordings to FTP)";
        auto failures = [&] {
            const std::string log = EventLog();
            int n = 0;
            for (size_t at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1))
                ++n;
            return n;
        };
        const auto saved = Clock::now();
        const int logged = c.someoneAnswers ? 1 : 2; // the one shown is not in the log
        while (failures() < logged && Since(saved) < 30)
            Sleep(200);
        ASSERT_GE(failures(), logged) << EventLog();
        // five minutes of retries: the timer's ticks of a minute, two and four minutes and so on
        const std::vector<HWND> frames = dict::ui::RemoteWindowsOfClass("Quorvan_Hoskar_Class");
        ASSERT_EQ(frames.size(), 1u);
        for (int tick = 0; tick < 5; ++tick) {
            const int seen = connections;
            const auto posted = Clock::now();
            // a tick that comes while the last retry is still ending (its failure logged, its
            // queue not yet written) leaves it alone, as it must: the next tick makes the retry
            while (connections == seen && Since(posted) < 20) {
                ASSERT_TRUE(::PostMessage(frames[0], WM_TIMER, 0x100, 0));
                const auto tried = Clock::now();
                while (connections == seen && Since(tried) < 3)
                    Sleep(100);
            }
            // the connection's second of silence, and its failure in the log: the next tick finds
            // the copy waiting again, not still trying
            while (failures() < logged + tick + 1 && Since(posted) < 30)
                Sleep(100);
        }
        EXPECT_GE(connections.load(), 7) << "the retries reached the server";
        const auto retried = Clock::now();
        while (failures() < logged + 5 && Since(retried) < 20)
            Sleep(200);
        EXPECT_GE(failures(), logged + 5) << "every failed retry is in the event log\n" << EventLog();
        EXPECT_EQ(windows(), before + (c.someoneAnswers ? 1 : 0)) << "error windows\n" << EventLog();
        ASSERT_TRUE(server->Signal(SIGTERM));
        const auto asked = Clock::now();
        int status = -1;
        EXPECT_TRUE(server->WaitEnd(100, &status)) << "the server ends";
        EXPECT_TRUE(WIFEXITED(status)) << status << "\n" << ReadAll(root.File("ringmoor.log"));
        std::printf("the stop request took %.1f s, exit code %d\n", Since(asked), WEXITSTATUS(status));
        EXPECT_LT(Since(asked), 91.0);
        EXPECT_TRUE(fs::exists(Recording(1, 1))) << Listing();
        server.reset();
        sim.reset();
        connections = 0;
    }
}

// Under a hard limit of 512 open files ten lines start and answer: the prompt files, the same for
// every line, are held open once for the whole server, so that a line costs a few descriptors.
// Under a limit of 220 the descriptors kept for the lines come first: the prompt files stay
// unprotected, the event log says so, and the lines still answer.
TEST_F(MainRoad, TenLinesStartAndAnswerUnderATightHardLimitOfOpenFiles) {
    constexpr int kLines = 10;
    const struct {
        int limit;
        bool protectedFiles;
    } cases[] = {{512, true}, {220, false}};
    Install(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::error_code ec;
        fs::remove(root.File("event.log"), ec);
        StartExchange(kLines);
        if (HasFatalFailure())
            return;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string limit = "--nofile=" + std::to_string(c.limit) + ":" + std::to_string(c.limit);
        server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/prlimit", limit, DICT_RINGMOOR},
                                         root.File("ringmoor.log"));
        WaitListening(kLines);
        if (HasFatalFailure())
            return;
        size_t open = 0;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(server->Pid()) + "/fd", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            ++open;
        std::printf("ringmoor holds %zu descriptors with %d lines under a limit of %d\n", open, kLines,
                    c.limit);
        EXPECT_LT(open, 64u + 50u + 8u * kLines) << "a few descriptors per line, the prompt files once";
        const bool told = EventLog().find("are not protected from changes") != std::string::npos;
        EXPECT_EQ(told, !c.protectedFiles) << EventLog();
        Caller caller;
        Ear ear(caller);
        LogIn(caller, ear, kLines, "1001", false);
        if (HasFatalFailure())
            return;
        caller.HangUp();
        ASSERT_TRUE(server->Signal(SIGTERM));
        int status = -1;
        EXPECT_TRUE(server->WaitEnd(100, &status)) << "the server ends";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                                   << ReadAll(root.File("ringmoor.log"));
        server.reset();
        sim.reset();
    }
}

// Where accounts are written, a user name that makes another user's folder name is refused.
TEST(Accounts, AUserNameThatMakesAnotherUsersFolderIsRefused) {
    dict::test::TestRoot root;
    const std::string log = root.File("demoinst.log");
    ASSERT_EQ(RunProgram({DICT_DEMOINST, "A/B", "1001", "1234"}, log), 0) << ReadAll(log);
    EXPECT_EQ(RunProgram({DICT_DEMOINST, "A_B", "1002", "1234"}, log), 1) << ReadAll(log);
    EXPECT_NE(ReadAll(log).find("is taken (as a folder name) by user A/B"), std::string::npos)
        << ReadAll(log);
    EXPECT_EQ(RunProgram({DICT_DEMOINST, "A_C", "1003", "1234"}, log), 0) << ReadAll(log);
}

// Four callers on four lines at once, each line with an engine process of its own: none of them
// loses audio.
TEST_F(MainRoad, FourCallersAtOnceEachWithItsOwnEngine) {
    constexpr int kLines = 4;
    Install(kLines, 5, true);
    Start(kLines);
    const std::vector<int16_t> speech = Speech(root.Path(), kText, 10);
    ASSERT_FALSE(speech.empty());
    EXPECT_GE(EnginesOfRoot(root.Path(), DICT_ENGINE).size(), static_cast<size_t>(kLines));
    double recorded[kLines] = {};
    double toSaved[kLines] = {}; // from the end of the speech until "Saved" was heard
    bool ok[kLines] = {};
    std::vector<std::thread> callers;
    for (int i = 0; i < kLines; ++i)
        callers.emplace_back([&, i] {
            Sleep(300 * i);
            Caller caller;
            Ear ear(caller);
            LogIn(caller, ear, i + 1, std::to_string(1001 + i), false);
            if (HasFailure())
                return;
            auto rec = NewRecording(caller, ear);
            ok[i] = caller.Speak(speech);
            const auto spoken = std::chrono::steady_clock::now();
            Sleep(kAfterSpeech);
            recorded[i] = Since(rec);
            ear.Mark();
            ok[i] = ok[i] && caller.Type("#") && ear.WaitSound();
            toSaved[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - spoken).count();
            ear.WaitQuiet(kQuietMs);
            caller.HangUp();
        });
    for (std::thread& t : callers)
        t.join();
    for (int i = 0; i < kLines; ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_TRUE(ok[i]);
        CheckFiled(i + 1, recorded[i], kLeadIn);
        // all of the speech, each sample, and the quiet until the line took the key, less the
        // key's own tail (a busy machine wakes the caller and the server late: the quiet is
        // bounded by what passed until the caller heard "Saved")
        const double held = CheckSpeech(Recording(i + 1, 1), speech);
        EXPECT_GE(held, speech.size() / 8000.0);
        EXPECT_LE(held, speech.size() / 8000.0 + (toSaved[i] - kKeyTail) + kBlock);
    }
    EXPECT_GE(EnginesOfRoot(root.Path(), DICT_ENGINE).size(), static_cast<size_t>(kLines));
}

// "Save calls as one file", two calls a file: the first call's recording waits in the user's
// collecting file, the second completes it; the file holds both, in order, and is filed once.
TEST_F(MainRoad, TwoCallsAreCollectedIntoOneFile) {
    Install(1, 5, true);
    ChangeOptions([](CRegOpt& o) {
        o.SetInt("AccessType", 2);   // only the current recording
        o.SetInt("SaveModeType", 2); // calls as one file
        o.SetInt("SaveFileType", 1); // by number of calls
        o.SetInt("SaveFileCall", 2);
    });
    if (HasFatalFailure())
        return;
    Start(1);
    const std::vector<int16_t> first = Speech(root.Path(), kText, 4);
    const std::vector<int16_t> second = Speech(root.Path(), "The second call adds a line to the letter.", 3);
    ASSERT_FALSE(first.empty() || second.empty());
    const std::string collecting = users + "/Demo1/Active-Demo1_0001.wav";
    for (const std::vector<int16_t>* speech : {&first, &second}) {
        // the first call's line is free again: a caller dialling before is told busy
        std::string status;
        ASSERT_TRUE(WaitUntil([&] { return LinesOnHook(&status); }, 30000)) << status;
        Caller caller;
        Ear ear(caller);
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("1"));
        ASSERT_TRUE(caller.WaitFor(CallEvent::Connected, 20000));
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "Welcome, UserId";
        ASSERT_TRUE(caller.Type("1001#", 120));
        Sleep(200);
        ear.Mark();
        ASSERT_TRUE(ear.WaitSound()) << "Password";
        Sleep(300);
        ASSERT_TRUE(caller.Type("1234#", 120));
        Sleep(200);
        ear.Mark();
        // the current-file prompt, the beep, and the recording runs
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "OptionsAll, BeepRec";
        ASSERT_TRUE(caller.Speak(*speech));
        Sleep(kAfterSpeech);
        ear.Mark();
        ASSERT_TRUE(caller.Type("#"));
        EXPECT_GT(ear.WaitQuiet(kQuietMs), 0) << "Saved";
        caller.HangUp();
        if (speech == &first) {
            // collected, not yet complete: no filing
            ASSERT_TRUE(WaitFile(collecting, 20)) << Listing() << EventLog();
            EXPECT_FALSE(fs::exists(Recording(1, 1)));
            Sleep(1000);
            EXPECT_TRUE(Mails().empty()) << Mails();
        }
    }
    CheckFiled(1,
               (first.size() + second.size()) / 8000.0 +
                   2 * (kQuietMs / 1000.0 + kAfterSpeech / 1000.0 - kKeyTail),
               2 * kLeadIn);
    EXPECT_FALSE(fs::exists(collecting));
    size_t at = 0;
    EXPECT_GE(CheckSpeech(Recording(1, 1), first, 0, &at), first.size() / 8000.0);
    EXPECT_GE(CheckSpeech(Recording(1, 1), second, at + first.size()), second.size() / 8000.0);
}

// Wrong logins up to the set number: the server says "MaxNumExceeded" and hangs up.
TEST_F(MainRoad, FailedLoginsHangUpAfterTheSetNumber) {
    Install(1, 3);
    Start(1);
    // the prompts as the program plays them (8 kHz mono)
    std::vector<int16_t> prompt;
    ASSERT_TRUE(
        ReadWav(fs::path(DICT_RINGMOOR).parent_path() / "SndSys/MaxNumExceeded.wav", &prompt, nullptr));
    const double maxNumExceeded = LoudSeconds(prompt);
    ASSERT_TRUE(ReadWav(fs::path(DICT_RINGMOOR).parent_path() / "SndSys/InvalidId.wav", &prompt, nullptr));
    const double invalidId = LoudSeconds(prompt);
    Caller caller;
    Ear ear(caller);
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("1"));
    ASSERT_TRUE(caller.WaitFor(CallEvent::Connected, 20000));
    ASSERT_GT(ear.WaitQuiet(kQuietMs), 0);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(caller.Type("777#", 120)) << attempt;
        const double sound = ear.WaitQuiet(kQuietMs, 20000);
        if (attempt < 3) {
            EXPECT_FALSE(caller.Seen(CallEvent::HungUp)) << attempt;
            EXPECT_GT(sound, invalidId * 0.8) << "InvalidId " << attempt;
        } else {
            EXPECT_NEAR(sound, maxNumExceeded, maxNumExceeded * 0.2 + 0.2) << "MaxNumExceeded";
        }
    }
    EXPECT_TRUE(caller.WaitFor(CallEvent::HungUp, 15000));
}
} // namespace
#endif
