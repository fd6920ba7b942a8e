// Processes that die: the server program and its line's engine are killed (SIGKILL, as a crash
// does) at random moments of a dictation (recording, inserting, saving, copying), then started
// again, and after every kill each promise is checked: every recording saved before is whole, the
// recording in progress is filed with what the caller said up to the kill (sample by sample, to
// within its last second), the line answers the next caller and the next save goes through. The
// counts are printed. DICT_CRASH_KILLS (default 4) and DICT_CRASH_SECONDS (default 150) bound the
// run; a long run by hand sets both higher. DICT_CRASH_SEED repeats a run; DICT_CRASH_TRACE=1 puts
// the lines' traces into the event log.

#include "CallStand.h"
#include "LineSim.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "ServerRoot.h"
#include "TestRoot.h"
#include "User.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(DICT_ENGINE) && defined(DICT_DEMOINST)
namespace fs = std::filesystem;
using dict::linesim::Caller;
using dict::linesim::CallEvent;

namespace {
using namespace dict::test;
constexpr int kQuietMs = 900;
constexpr int kRate = 8000;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

enum Moment { kRecording, kPause, kInsert, kSave, kCopy, kMoments };
const char* const kMomentNames[] = {"recording", "pause", "insert", "save", "copy"};

class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrepareServerRoot(root, DICT_ENGINE, users, copies, log));
        ASSERT_EQ(RunProgram({DICT_DEMOINST}, log), 0) << ReadAll(log);
        ASSERT_EQ(RunProgram({DICT_DEMOINST, "Demo1", "1001", "1234"}, log), 0) << ReadAll(log);
        CRegOpt options, set;
        ASSERT_NO_FATAL_FAILURE(ReadServerSettings(root, users, options, set));
        options.SetBool("LogEventUse", TRUE);
        options.SetInt("LogEventType", std::getenv("DICT_CRASH_TRACE") ? 3 : 1);
        options.SetStr("LogEventFile", root.File("event.log").c_str());
        options.SetBool("CopyIsCopyFold", TRUE);
        options.SetStr("CopyFold", copies.c_str());
        RecordLinePcm(options);
        ErrorSlot slot;
        ASSERT_TRUE(options.WriteRegOpt(slot));
        dict::phone::SetGlobalStores(&options, &set, nullptr);
        CUser user;
        ASSERT_TRUE(user.InitUser(1));
        NumberedRecordingNames(user);
        ASSERT_TRUE(user.GetStore().WriteRegOpt(slot));
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);

        sim = std::make_unique<dict::linesim::SimProcess>(ServerExchange(1));
        ASSERT_TRUE(sim->Running()) << sim->Error();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }
    void TearDown() override {
        server.reset();
        for (pid_t p : EnginesOfRoot(root.Path(), DICT_ENGINE))
            ::kill(p, SIGKILL);
    }

    void StartServer() {
        server = std::make_unique<Child>(std::vector<std::string>{DICT_RINGMOOR}, root.File("ringmoor.log"));
        WaitListening();
        // the alert player's engine is the server's first; the line's is the other one
        const std::vector<pid_t> engines = EnginesOfRoot(root.Path(), DICT_ENGINE);
        ASSERT_FALSE(engines.empty());
        alertEngine = *std::min_element(engines.begin(), engines.end());
    }
    // Back once the line has listened for half a second on end: a line that hangs up closes and
    // opens again, and may look as if it listened in between.
    void WaitListening() {
        const auto start = Clock::now();
        std::string status;
        auto since = Clock::now();
        bool listening = false;
        while (Since(start) < 40 && server->Alive()) {
            const bool now = LinesListening(1, &status);
            if (now && !listening)
                since = Clock::now();
            listening = now;
            if (listening && Since(since) >= 0.5)
                return;
            Sleep(50);
        }
        FAIL() << status << server->Ending() << "\n" << ReadAll(root.File("ringmoor.log"));
    }
    pid_t LineEngine() const {
        for (pid_t p : EnginesOfRoot(root.Path(), DICT_ENGINE))
            if (p != alertEngine)
                return p;
        return 0;
    }
    // Dials and logs in: back in the options menu.
    void LogIn(Caller& caller, Ear& ear) {
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("1"));
        ASSERT_TRUE(caller.WaitFor(CallEvent::Connected, 20000)) << "the line is dead\n"
                                                                 << ReadAll(root.File("ringmoor.log"));
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "Welcome, UserId";
        for (const char* keys : {"1001#", "1234#"}) {
            ASSERT_TRUE(caller.Type(keys, 120));
            Sleep(200);
            ear.Mark();
            ASSERT_TRUE(ear.WaitSound()) << "Password, Options";
            Sleep(300);
        }
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "Options";
    }
    // The recordings of the account with their bytes.
    std::map<std::string, std::string> Filed() const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(users + "/Demo1", ec))
            if (e.is_regular_file(ec))
                out[e.path().filename().string()] = ReadAll(e.path());
        return out;
    }
    // Whether the recording holds the speech from its start, sample by sample, up to at least
    // `atLeast` samples of it.
    static ::testing::AssertionResult HoldsSpeech(const std::string& bytes,
                                                  const std::vector<int16_t>& speech, size_t atLeast) {
        const std::string path = fs::temp_directory_path() / ("crash-check-" + std::to_string(::getpid()));
        std::ofstream(path, std::ios::binary) << bytes;
        std::vector<int16_t> rec;
        const bool ok = ReadWav(path, &rec, nullptr);
        fs::remove(path);
        if (!ok)
            return ::testing::AssertionFailure() << "not a WAV of " << bytes.size() << " bytes";
        size_t loud = 0;
        while (loud < speech.size() && std::abs(speech[loud]) < 2000)
            ++loud;
        const auto found =
            std::search(rec.begin(), rec.end(), speech.begin() + static_cast<long>(loud),
                        speech.begin() + static_cast<long>(std::min(loud + 160, speech.size())));
        if (found == rec.end() || static_cast<size_t>(found - rec.begin()) < loud)
            return ::testing::AssertionFailure() << "the speech is not in the recording";
        const size_t at = static_cast<size_t>(found - rec.begin()) - loud;
        const size_t n = std::min(rec.size() - at, speech.size());
        if (n < atLeast)
            return ::testing::AssertionFailure() << "the recording ends " << (atLeast - n) * 1.0 / kRate
                                                 << " s before what was said up to the kill";
        if (!std::equal(speech.begin(), speech.begin() + static_cast<long>(n),
                        rec.begin() + static_cast<long>(at)))
            return ::testing::AssertionFailure() << "the samples differ";
        return ::testing::AssertionSuccess();
    }

    dict::test::TestRoot root;
    std::string users, copies, log;
    std::unique_ptr<dict::linesim::SimProcess> sim;
    std::unique_ptr<Child> server;
    pid_t alertEngine = 0;
};

TEST_F(Crash, KillsAtRandomMomentsLoseNoDictationAndLeaveNoLineDead) {
    const int kills = EnvInt("DICT_CRASH_KILLS", 4);
    const int limit = EnvInt("DICT_CRASH_SECONDS", 150);
    const unsigned seed =
        static_cast<unsigned>(EnvInt("DICT_CRASH_SEED", static_cast<int>(std::random_device{}())));
    std::mt19937 random(seed);
    const std::vector<int16_t> speech =
        Speech(root.Path(), "One two three four five six seven eight nine ten, the patient is well.", 5);
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox make the caller's speech";
    const std::vector<int16_t> more = Speech(root.Path(), "Inserted words, eleven twelve.", 2);
    ASSERT_FALSE(more.empty());

    std::map<std::string, std::string> kept; // every recording filed so far, as it was filed
    int done = 0, serverKills = 0, engineKills = 0, recovered = 0, savedBefore = 0;
    int byMoment[kMoments] = {};
    const auto start = Clock::now();
    for (; done < kills && Since(start) < limit; ++done) {
        const int only = EnvInt("DICT_CRASH_MOMENT", -1); // one moment alone, for a closer look
        const Moment moment = static_cast<Moment>(only >= 0 && only < kMoments ? only : random() % kMoments);
        const bool killServer = moment == kCopy || random() % 2 == 0;
        SCOPED_TRACE(std::string("kill ") + std::to_string(done + 1) + ": " +
                     (killServer ? "the server" : "the engine") + " at the " + kMomentNames[moment] +
                     " (seed " + std::to_string(seed) + ")");
        Caller caller;
        Ear ear(caller);
        ASSERT_NO_FATAL_FAILURE(LogIn(caller, ear));
        ear.Mark();
        ASSERT_TRUE(caller.Type("1")); // a new recording
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeginRecording";
        ASSERT_TRUE(caller.Speak(speech));
        size_t said = speech.size(); // what must be in the recording after the kill
        if (moment == kInsert) {
            Sleep(300);
            ear.Mark();
            ASSERT_TRUE(caller.Type("1")); // pause
            ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeepRecPause";
            ASSERT_TRUE(caller.Type("8")); // to the beginning
            Sleep(800);
            ear.Mark();
            ASSERT_TRUE(caller.Type("3")); // and insert there
            ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeginRecording";
            ASSERT_TRUE(caller.Speak(more));
        }
        if (moment == kPause) {
            // the key's beep plays over the recording, which the line puts aside meanwhile
            Sleep(800);
            ASSERT_TRUE(caller.Type("1"));
            Sleep(static_cast<int>(random() % 300));
        } else if (moment == kSave || moment == kCopy) {
            Sleep(800);
            ear.Mark();
            ASSERT_TRUE(caller.Type("#"));
            if (moment == kCopy)
                ear.WaitQuiet(kQuietMs, 8000); // "Saved": the copy is on its way
            else
                Sleep(static_cast<int>(random() % 400));
        } else {
            Sleep(1200 + static_cast<int>(random() % 800)); // the audio reaches the engine's file
        }
        const pid_t victim = killServer ? server->Pid() : LineEngine();
        ASSERT_GT(victim, 0);
        ::kill(victim, SIGKILL);
        ++byMoment[moment];
        if (killServer) {
            ++serverKills;
            server.reset();
            caller.HangUp();
            // the engines end with their client
            const auto t = Clock::now();
            while (EnginesOfRoot(root.Path(), DICT_ENGINE).size() > 0 && Since(t) < 20)
                Sleep(100);
            ASSERT_NO_FATAL_FAILURE(StartServer());
        } else {
            ++engineKills;
            EXPECT_TRUE(caller.WaitFor(CallEvent::HungUp, 20000)) << "the call of a dead engine ends";
            ASSERT_NO_FATAL_FAILURE(WaitListening());
        }

        // the promises
        std::map<std::string, std::string> now;
        const auto t = Clock::now();
        do {
            now = Filed();
            bool active = false;
            for (const auto& [name, bytes] : now)
                active |= name.rfind("Active-", 0) == 0;
            if (!active && now.size() > kept.size())
                break;
            Sleep(200);
        } while (Since(t) < 20);
        for (const auto& [name, bytes] : kept) {
            ASSERT_TRUE(now.count(name)) << name << " is gone";
            EXPECT_EQ(now[name], bytes) << name << " changed after it was filed";
        }
        std::vector<std::string> added;
        for (const auto& [name, bytes] : now) {
            EXPECT_NE(name.rfind("Active-", 0), 0u) << name << " was left under its open name\n"
                                                    << ReadAll(root.File("event.log"));
            if (!kept.count(name))
                added.push_back(name);
        }
        ASSERT_EQ(added.size(), 1u) << "the recording in progress, filed once\n"
                                    << ReadAll(root.File("event.log"));
        const std::string& bytes = now[added[0]];
        // within its last second: the audio that had a second to reach the file
        EXPECT_TRUE(HoldsSpeech(bytes, speech, said > kRate ? said - kRate : 0)) << added[0];
        const bool wasSaved =
            ReadAll(root.File("event.log")).find("Recording recovered: " + users + "/Demo1/" + added[0]) ==
            std::string::npos;
        (wasSaved ? savedBefore : recovered)++;
        kept[added[0]] = bytes;
        if (moment == kCopy || moment == kSave) {
            // the copy of a recording saved or recovered reaches the copy folder
            const auto c = Clock::now();
            while (!fs::exists(copies + "/" + added[0]) && Since(c) < 20)
                Sleep(200);
            EXPECT_TRUE(fs::exists(copies + "/" + added[0])) << "its copy";
        }
    }
    // the next caller is answered and saves
    {
        Caller caller;
        Ear ear(caller);
        ASSERT_NO_FATAL_FAILURE(LogIn(caller, ear));
        ASSERT_TRUE(caller.Type("1"));
        ASSERT_GT(ear.WaitQuiet(kQuietMs), 0) << "BeginRecording";
        ASSERT_TRUE(caller.Speak(more));
        Sleep(800);
        ASSERT_TRUE(caller.Type("#"));
        const auto t = Clock::now();
        while (Filed().size() <= kept.size() && Since(t) < 20)
            Sleep(200);
        EXPECT_EQ(Filed().size(), kept.size() + 1) << "the save after the kills";
        caller.HangUp();
    }
    std::printf(
        "crash test (seed %u): %d kills in %.0f s (%d of the server, %d of the engine; %d in a recording, "
        "%d in a pause, %d in an insert, %d in a save, %d in a copy); %d recordings filed, %d recovered at "
        "the next start "
        "or at the engine's death, %d saved before the kill; no line dead, every earlier recording whole\n",
        seed, done, Since(start), serverKills, engineKills, byMoment[kRecording], byMoment[kPause],
        byMoment[kInsert], byMoment[kSave], byMoment[kCopy], static_cast<int>(kept.size()), recovered,
        savedBefore);
    EXPECT_GT(done, 0);
}

} // namespace
#endif
