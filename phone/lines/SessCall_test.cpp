// A scripted caller on the line simulator logs in to a line with its engine process: a wrong
// password first, then the right one; another caller keeps failing until the line says
// "MaxNumExceeded" and hangs up; callers who type the whole login at once, while the line is busy
// with a prompt, are logged in and record. The main frame is played by the lines' test stand-in.

#include "QST.h"
#include "RecRecovery.h"
#include "Sess.h"
#include "TD.h"
#include "TapiDevs.h"
#include "WaveDevs.h"

#include "phone/lines/testsupport/LineStand.h"

#include "ComRuntime.h"
#include "CopyJob.h"
#include "FileApi.h"
#include "FileProt.h"
#include "LineSim.h"
#include "MmSystem.h"
#include "platform/mm/MmBackend.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "TestRoot.h"
#include "User.h"
#include "UserPrm.h"
#include "Users.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using dict::linesim::Caller;
using dict::linesim::CallEvent;
using dict::linesim::SimProcess;
using dict::test::Pump;

const char kLine[] = "Voice Modem 1 (ttyS0)";

const char kOneModem[] =
    "ring_ms = 100\nmax_rings = 20\nconnect_ms = 20\n"
    "[modem \"Voice Modem 1\"]\nport = ttyS0\nwavein = Modem 1 Rec\nwaveout = Modem 1 Play\n";

// What a log file holds.
std::string LogText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char kTwoModems[] =
    "ring_ms = 100\nmax_rings = 20\nconnect_ms = 20\n"
    "[modem \"Voice Modem 1\"]\nport = ttyS0\nwavein = Modem 1 Rec\nwaveout = Modem 1 Play\n"
    "[modem \"Voice Modem 2\"]\nport = ttyS1\nwavein = Modem 2 Rec\nwaveout = Modem 2 Play\n";

class SessCall : public dict::test::LineStand {
protected:
    void SetUp() override {
        LineStand::SetUp();
        if (HasFatalFailure())
            return;
        // the root of the recordings is taken only when it exists
        ASSERT_EQ(::CreateDirectory(root.File("Root").c_str(), nullptr), TRUE);
        options.SetStr("FoldRoot", root.File("Root").c_str());
        ASSERT_EQ(options.GetStr("FoldRoot"), CString(root.File("Root").c_str()));

        CUser anna;
        ASSERT_TRUE(anna.InitUser(1));
        anna.SetName("Anna");
        anna.SetID("11");
        anna.SetPasw("1234");
        ErrorSlot slot;
        ASSERT_TRUE(anna.GetStore().WriteRegOpt(slot));
        ASSERT_TRUE(users.InitUsers());
        dict::phone::SetSessionUsers(&users);

        // the login's prompts, those on the way to a recording and back, and the beep that
        // starts it
        const auto prompts = SpeakPrompts({"Welcome", "UserId", "Password", "InvalidId", "InvalidPass",
                                           "MaxNumExceeded", "Options", "Error", "NewFile", "FileName",
                                           "PlayFileName", "BeginRecording", "Saved"});
        const std::string beep = root.File("BeepRec.wav");
        ASSERT_TRUE(dict::test::ToneWav(beep, 0.2, 1000));
        LineOption(kLine, [&](CRegOpt& device) {
            for (const auto& [name, path] : prompts)
                device.SetStr(name.c_str(), path.c_str());
            device.SetStr("BeepRec", beep.c_str());
        });
    }
    // The line in service on the simulator's modem.
    void Start() {
        LineStand::Start();
        ASSERT_EQ(1, devs->GetSize());
        line = devs->GetAt(0);
    }
    // The caller dials the line, which asks for the user id.
    void Call(Caller& caller) {
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("Voice Modem 1"));
        ASSERT_TRUE(WaitSection(line, LOGIN, 1, 15000)) << frame.ErrorList();
    }
    // The caller calls, logs in as Anna (id 11, password 1234) and presses the record key.
    void LogInAndPressRecord(Caller& caller) {
        ASSERT_NO_FATAL_FAILURE(CallAndLogIn(caller));
        ASSERT_TRUE(Type(caller, "1"));
    }
    // Anna's new recordings are named <name>_<4-digit number>.wav in her folder, and their
    // number is read back with the digit sounds.
    void NumberedRecordings() {
        CUser anna;
        ASSERT_TRUE(anna.InitUser(1));
        anna.SetIsFfnDef(FALSE);
        anna.SetFrmtFoldType(0);
        anna.SetFrmtIsAddDateTime(FALSE);
        anna.SetFrmtSysName(4);
        anna.SetFrmtLastLevel(0);
        ErrorSlot slot;
        ASSERT_TRUE(anna.GetStore().WriteRegOpt(slot));
        users.ClearUsers();
        ASSERT_TRUE(users.InitUsers());
        ASSERT_NO_FATAL_FAILURE(DigitSounds());
    }
    // The sounds that read a number back to the caller: one word for every digit.
    void DigitSounds() {
        const std::string digit = root.File("digit.wav");
        ASSERT_TRUE(dict::test::SpeakWav("one", digit));
        for (const char* snd :
             {"snd0", "snd1", "snd2", "snd3", "snd4", "snd5", "snd6", "snd7", "snd8", "snd9"})
            options.SetStr(snd, digit.c_str());
    }
    // Anna's recordings in PCM (8 kHz, 16-bit, mono), so that every sample can be compared, and
    // the speech a caller says (empty when it cannot be made).
    std::vector<int16_t> PcmRecordingsAndSpeech(const char* text) {
        static const BYTE kPcm[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
        options.SetBin("TapiRecWFmt", kPcm, sizeof kPcm);
        const std::string speechWav = root.File("speech.wav");
        if (!dict::test::SpeakWav(text, speechWav))
            return {};
        return dict::test::WavSamples(speechWav);
    }
    // Anna calls and logs in: back in the options menu.
    void CallAndLogIn(Caller& caller) {
        ASSERT_NO_FATAL_FAILURE(Call(caller));
        ASSERT_TRUE(Type(caller, "11#"));
        ASSERT_TRUE(WaitSection(line, LOGIN, 2));
        ASSERT_TRUE(Type(caller, "1234#"));
        ASSERT_TRUE(WaitSection(line, OPTIONS, 0, 15000)) << frame.ErrorList();
    }
    // Anna calls, logs in and presses the record key (a new file with the next system number):
    // back when the line records.
    void CallAndRecord(Caller& caller) {
        ASSERT_NO_FATAL_FAILURE(LogInAndPressRecord(caller));
        Pump(20000, [&] { return line->GetSection() == REC && line->GetStatus() == DSTATE_USERREC_REC; });
        ASSERT_EQ(REC, line->GetSection()) << frame.ErrorList();
    }
    // Types keys as a person would, the line handling each before the next comes.
    static bool Type(Caller& caller, const std::string& keys) {
        for (char k : keys) {
            if (!caller.Type(std::string(1, k)))
                return false;
            Pump(150);
        }
        return true;
    }
    // The seconds of sound the line's recording in progress holds, as the engine counts them (its
    // count follows the sound a second or so late).
    static double RecordedSeconds(TD* which) {
        DWORD perSecond = 16000; // the engine's own format: 8 kHz, 16-bit, mono
        const std::vector<BYTE>& format = which->GetEngine()->GetWaveFormat();
        if (format.size() >= 12)
            std::memcpy(&perSecond, format.data() + 8, sizeof perSecond);
        LONG bytes = 0;
        IMurCore* core = which->GetEngine()->GetEngine();
        if (!core || FAILED(core->GetRecBytes(&bytes)))
            return 0.0;
        return static_cast<double>(bytes) / perSecond;
    }
    // Speaks to the line, which records, and waits until the recording holds what was said and
    // more silence after it than the end that a save cuts off (the key's tone).
    bool SpeakAndWaitRecorded(Caller& caller, TD* which, const std::vector<int16_t>& said) {
        const double before = RecordedSeconds(which);
        if (!caller.Speak(said))
            return false;
        return WaitRecorded(which, before + static_cast<double>(said.size()) / 8000.0);
    }
    // Waits until the recording holds more than `seconds` and the cut of a save.
    bool WaitRecorded(TD* which, double seconds) {
        const double want = seconds + 0.6;
        auto enough = [&] { return RecordedSeconds(which) >= want; };
        Pump(20000, enough);
        if (!enough())
            ADD_FAILURE() << "recorded " << RecordedSeconds(which) << " s, not " << want << " s";
        return enough();
    }
    // Waits until the line is in the section (and sub-section) with nothing playing.
    bool WaitSection(TD* which, int section, int sub, int ms = 8000) {
        auto at = [&] {
            return which->GetSection() == section && (sub == 0 || which->GetSubSection() == sub) &&
                   which->GetStatus() == DSTATE_GETDIGIT;
        };
        Pump(ms, at);
        if (!at())
            ADD_FAILURE() << "section " << which->GetSection() << "/" << which->GetSubSection() << " status "
                          << which->GetStatus() << "\n"
                          << (which->GetTrace().GetText() ? which->GetTrace().GetText() : "");
        return at();
    }

    // Anonymous callers dictate on the simulator's two modems (PCM recordings): both lines in
    // service, the second playing the first one's prompts.
    void StartTwoAnonymousLines(std::unique_ptr<SimProcess>& sim, TD* (&lines)[2]) {
        static const BYTE kPcm[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
        options.SetBin("TapiRecWFmt", kPcm, sizeof kPcm);
        options.SetInt("AuthenticType", AUTHENT_ANONYMOUS);
        ASSERT_NO_FATAL_FAILURE(DigitSounds());
        LineOption("Voice Modem 2 (ttyS1)", [&](CRegOpt& device) {
            for (const char* name : {"Welcome", "Options", "Error", "NewFile", "FileName", "PlayFileName",
                                     "BeginRecording", "Saved", "BeepRec"})
                device.SetStr(name, root.File(std::string(name) + ".wav").c_str());
        });
        sim = std::make_unique<SimProcess>(kTwoModems);
        ASSERT_TRUE(sim->Running()) << sim->Error();
        dict::mm::ResetBackend(); // the wave devices of this simulator's modems, not an earlier test's
        ASSERT_NO_FATAL_FAILURE(LineStand::Start());
        ASSERT_EQ(2, devs->GetSize());
        lines[0] = devs->GetAt(0);
        lines[1] = devs->GetAt(1);
    }

    // The anonymous callers' recordings are named "Caller_<4-digit number>", numbered from 1, in
    // their own folder (own) or by the default rules.
    void AnonymousNaming(bool own) {
        ASSERT_NE(nullptr, users.GetAnonym());
        CUser& anonym = *users.GetAnonym();
        anonym.SetName("Caller");
        anonym.SetIsFfnDef(own ? FALSE : TRUE);
        anonym.SetFrmtFoldType(0);
        anonym.SetFrmtIsAddDateTime(FALSE);
        anonym.SetFrmtSysName(4);
        anonym.SetFrmtLastLevel(0);
        anonym.SetFrmtLastFileNum(0);
        ErrorSlot slot;
        ASSERT_TRUE(anonym.GetStore().WriteRegOpt(slot));
    }
    // Two anonymous callers call the two lines, press the record key at the same moment and speak
    // at the same time, each his own speech: back when both recordings hold it.
    void CallBothAndRecord(Caller (&callers)[2], TD* (&lines)[2], const std::vector<int16_t>* speeches) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(callers[i].Connect());
            ASSERT_TRUE(callers[i].Dial("Voice Modem " + std::to_string(i + 1)));
        }
        for (TD* l : lines)
            ASSERT_TRUE(WaitSection(l, OPTIONS, 0, 20000)) << frame.ErrorList();
        auto recording = [](TD* l) { return l->GetSection() == REC && l->GetStatus() == DSTATE_USERREC_REC; };
        for (Caller& c : callers)
            ASSERT_TRUE(c.Type("1"));
        Pump(20000, [&] { return recording(lines[0]) && recording(lines[1]); });
        ASSERT_TRUE(recording(lines[0]) && recording(lines[1])) << frame.ErrorList();
        const double before[2] = {RecordedSeconds(lines[0]), RecordedSeconds(lines[1])};
        std::thread second([&] { callers[1].Speak(speeches[1]); });
        callers[0].Speak(speeches[0]);
        second.join();
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(WaitRecorded(lines[i], before[i] + static_cast<double>(speeches[i].size()) / 8000.0));
    }
    // Both callers hang up: back when both lines wait for the next call.
    static void HangUpBoth(Caller (&callers)[2], TD* (&lines)[2]) {
        for (Caller& c : callers)
            c.HangUp();
        for (TD* l : lines) {
            Pump(8000, [&] { return l->GetStatus() == DSTATE_WAIT; });
            ASSERT_EQ(DSTATE_WAIT, l->GetStatus());
        }
    }
    // Whether the recording holds the speech whole, sample by sample.
    static bool HoldsWhole(const std::vector<int16_t>& rec, const std::vector<int16_t>& speech) {
        const size_t from = dict::test::FindSpeech(rec, speech);
        return from != std::string::npos && rec.size() - from >= speech.size() &&
               std::equal(speech.begin(), speech.end(), rec.begin() + static_cast<long>(from));
    }

    CUsers users;
    TD* line = nullptr;
};

TEST_F(SessCall, AWrongPasswordThenTheRightOneOpensTheOptions) {
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(Call(caller));

    ASSERT_TRUE(Type(caller, "11#"));
    ASSERT_TRUE(WaitSection(line, LOGIN, 2)) << frame.ErrorList();
    ASSERT_TRUE(Type(caller, "99#"));
    Pump(3000, [&] { return line->m_failedAttempts == 1; });
    EXPECT_EQ(1, line->m_failedAttempts);
    ASSERT_TRUE(WaitSection(line, LOGIN, 2));
    ASSERT_TRUE(Type(caller, "1234#"));
    ASSERT_TRUE(WaitSection(line, OPTIONS, 0)) << frame.ErrorList();
    ASSERT_NE(nullptr, line->GetSession());
    ASSERT_NE(nullptr, line->GetSession()->m_pUserPrm);
    EXPECT_EQ(CString("Anna"), line->GetSession()->m_pUserPrm->Name);
    EXPECT_EQ(line->GetCurUser(), users.GetUserByID(1));
    const std::string trace = line->GetTrace().GetText();
    EXPECT_EQ(std::string::npos, trace.find("Digit=[9]")) << "a typed password stays out of the trace";
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
    caller.HangUp();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
    EXPECT_EQ(DSTATE_WAIT, line->GetStatus());
}

TEST_F(SessCall, FailedLoginsEndTheCallWithMaxNumExceeded) {
    options.SetInt("InvID", 2);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(Call(caller));
    ASSERT_TRUE(Type(caller, "77#")); // unknown: 1
    ASSERT_TRUE(WaitSection(line, LOGIN, 1));
    ASSERT_TRUE(Type(caller, "11#")); // known, then a wrong password: 2, the end
    ASSERT_TRUE(WaitSection(line, LOGIN, 2));
    ASSERT_TRUE(Type(caller, "0#"));
    // the line plays "InvalidPass" and "MaxNumExceeded" before it hangs up: it needs the messages
    Pump(15000, [&] { return caller.Seen(CallEvent::HungUp); });
    EXPECT_TRUE(caller.Seen(CallEvent::HungUp)) << frame.ErrorList();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
    EXPECT_EQ(DSTATE_WAIT, line->GetStatus());
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}
TEST_F(SessCall, ANewRecordingIsNamedRecordedSavedAndFiled) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    const std::vector<int16_t> speech =
        PcmRecordingsAndSpeech("This is a dictation on the telephone, saved with the hash key.");
    ASSERT_GT(speech.size(), 8000u);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(CallAndRecord(caller));
    using Clock = std::chrono::steady_clock;
    caller.Speak(speech);
    const Clock::time_point spoken = Clock::now();
    Pump(500);
    const Clock::time_point pressed = Clock::now();
    ASSERT_TRUE(caller.Type("#"));
    // the line stops the recording when it handles the key: by the time it is out of it at last
    Pump(15000, [&] { return line->GetStatus() != DSTATE_USERREC_REC; });
    const Clock::time_point handled = Clock::now();
    const std::string saved = root.File("Root/Anna/Anna_0001.wav");
    Pump(15000, [&] {
        return dict::test::Exists(saved) && line->GetSection() == OPTIONS && !line->IsWaitingForEngine();
    });
    ASSERT_TRUE(dict::test::Exists(saved))
        << frame.ErrorList() << (line->GetTrace().GetText() ? line->GetTrace().GetText() : "");
    EXPECT_FALSE(dict::test::Exists(root.File("Root/Anna/Active-Anna_0001.wav")));
    // recorded: the speech, sample by sample, and what the caller let pass before the key as the
    // line heard it, less the end of a recording cut off at the key (the key's tone). The line
    // hears the caller a little late (the modem holds 80 ms back, pieces come every 20 ms), the
    // key at once: the cut may take the speech's own trailing quiet, never a word.
    const std::vector<int16_t> rec = dict::test::WavSamples(saved);
    const size_t from = dict::test::FindSpeech(rec, speech);
    ASSERT_NE(from, std::string::npos) << "the speech is in the recording";
    const size_t kept = std::min(speech.size(), rec.size() - from);
    EXPECT_TRUE(std::equal(speech.begin(), speech.begin() + static_cast<long>(kept),
                           rec.begin() + static_cast<long>(from)))
        << "sample by sample";
    EXPECT_TRUE(std::all_of(speech.begin() + static_cast<long>(kept), speech.end(),
                            [](int16_t v) { return std::abs(v) < 64; }))
        << "the words are whole: " << speech.size() - kept << " samples of the speech are missing";
    const double tail = (static_cast<double>(rec.size() - from) - static_cast<double>(speech.size())) / 8000;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double cut = line->GetCleanRec();
    EXPECT_GE(tail, seconds(pressed - spoken) - cut - 0.3) << "no more than the key's tone is cut";
    EXPECT_LE(tail, seconds(handled - spoken) - cut + 0.15) << "no more than the caller's pause is kept";
    EXPECT_EQ(1, users.GetUserByID(1)->GetFrmtLastFileNum());
    caller.HangUp();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
}

// The "Saved" prompt is a file the engine cannot open: the recording is saved and filed all the
// same, and the caller hears "Error" and is hung up; the record names each step the failure went
// A caller who hangs up once the key is pressed, without waiting for "Saved": the recording is
// filed whole and the line waits for the next call without an error, whether the hang-up comes
// at once or as the line has filed the recording and its engine is starting "Saved" on a line
// whose call has gone.
TEST_F(SessCall, ACallerWhoHangsUpAtTheKeyHasTheRecordingFiledWithoutAnError) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    const std::vector<int16_t> speech = PcmRecordingsAndSpeech("A short dictation, and the caller hangs up.");
    ASSERT_GT(speech.size(), 8000u);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    enum class When { AtTheKey, AtTheFiling };
    int number = 0;
    for (When when : {When::AtTheKey, When::AtTheFiling}) {
        SCOPED_TRACE(when == When::AtTheKey ? "hung up at the key" : "hung up at the filing");
        Caller caller;
        ASSERT_NO_FATAL_FAILURE(CallAndRecord(caller));
        caller.Speak(speech);
        ASSERT_TRUE(WaitRecorded(line, static_cast<double>(speech.size()) / 8000.0));
        char name[32];
        std::snprintf(name, sizeof name, "Root/Anna/Anna_%04d.wav", ++number);
        const std::string saved = root.File(name);
        ASSERT_TRUE(caller.Type("#"));
        if (when == When::AtTheFiling)
            Pump(15000, [&] { return dict::test::Exists(saved); });
        caller.HangUp();
        Pump(15000, [&] { return line->GetStatus() == DSTATE_WAIT && dict::test::Exists(saved); });
        ASSERT_EQ(DSTATE_WAIT, line->GetStatus()) << frame.ErrorList();
        EXPECT_TRUE(frame.errors.empty())
            << frame.ErrorList() << (line->GetTrace().GetText() ? line->GetTrace().GetText() : "");
        frame.errors.clear();
        ASSERT_TRUE(dict::test::Exists(saved)) << frame.ErrorList();
        EXPECT_TRUE(HoldsWhole(dict::test::WavSamples(saved), speech)) << "sample by sample";
    }
}

// through, from the engine's open to the key's handler.
TEST_F(SessCall, ASavedPromptTheEngineCannotOpenEndsTheCallWithErrorAndTheRecordingFiled) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    const std::vector<int16_t> speech = PcmRecordingsAndSpeech("A dictation saved before a broken prompt.");
    ASSERT_GT(speech.size(), 8000u);
    const std::string broken = root.File("Saved-broken.wav");
    {
        std::ofstream out(broken, std::ios::binary);
        out << "this is not a sound file of any kind";
    }
    LineOption(kLine, [&](CRegOpt& device) { device.SetStr("Saved", broken.c_str()); });
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(CallAndRecord(caller));
    ASSERT_TRUE(SpeakAndWaitRecorded(caller, line, speech));
    ASSERT_TRUE(caller.Type("#"));
    Pump(20000, [&] { return line->GetCurPrompt() == PROMPT_Error || caller.Seen(CallEvent::HungUp); });
    EXPECT_EQ(PROMPT_Error, line->GetCurPrompt()) << "the caller hears Error\n" << frame.ErrorList();
    Pump(20000, [&] { return caller.Seen(CallEvent::HungUp) && line->GetStatus() == DSTATE_WAIT; });
    EXPECT_TRUE(caller.Seen(CallEvent::HungUp));
    ASSERT_EQ(1u, frame.errors.size()) << frame.ErrorList();
    EXPECT_EQ("TD_SectionRecord_15:TD::SaveFile_3:TD_PlaySysFile_2:QS_OpenOldFile_1:QS_OpenFile_2",
              frame.errors[0].point);
    const std::string saved = root.File("Root/Anna/Anna_0001.wav");
    ASSERT_TRUE(dict::test::Exists(saved)) << "filed under its name";
    EXPECT_FALSE(dict::test::Exists(root.File("Root/Anna/Active-Anna_0001.wav")));
    EXPECT_TRUE(HoldsWhole(dict::test::WavSamples(saved), speech)) << "sample by sample";
}

// The engine stalls in the middle of what the caller says (a busy machine stops it for a while):
// what the line heard meanwhile waits for it and is recorded at once when it runs again, so that
// the recording does not lag behind the line; a key soon after the speech loses no word of it.
TEST_F(SessCall, AStalledEngineCatchesUpAndLosesNoWordBeforeTheKey) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    const std::vector<int16_t> speech = PcmRecordingsAndSpeech("one two three four five six seven eight");
    ASSERT_GT(speech.size(), 2 * 8000u);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(CallAndRecord(caller));
    const auto engine = static_cast<pid_t>(line->GetEngine()->GetEnginePid());
    ASSERT_GT(engine, 0);
    std::thread speaker([&] { caller.Speak(speech); });
    Pump(700);
    ::kill(engine, SIGSTOP);
    Pump(1500);
    ::kill(engine, SIGCONT);
    speaker.join();
    Pump(1000); // the caller's pause: twice the end that the key cuts off
    ASSERT_TRUE(caller.Type("#"));
    const std::string saved = root.File("Root/Anna/Anna_0001.wav");
    Pump(15000, [&] {
        return dict::test::Exists(saved) && line->GetSection() == OPTIONS && !line->IsWaitingForEngine();
    });
    ASSERT_TRUE(dict::test::Exists(saved)) << frame.ErrorList();
    const std::vector<int16_t> rec = dict::test::WavSamples(saved);
    const size_t from = dict::test::FindSpeech(rec, speech);
    ASSERT_NE(from, std::string::npos) << "the first words are in the recording";
    ASSERT_GE(rec.size() - from, speech.size()) << "the last words are in it";
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), rec.begin() + static_cast<long>(from)))
        << "sample by sample";
    caller.HangUp();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
}

// A line's engine killed (kill -9, as a crash): while the line waits, it gets a new one at once;
// in a recording, the call ends, what the caller said is filed under the recording's name, and
// the next caller is answered and logged in.
TEST_F(SessCall, AKilledEngineKeepsTheRecordingAndTheLineAnswersTheNextCall) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    const std::vector<int16_t> speech = PcmRecordingsAndSpeech("one two three four five six");
    ASSERT_GT(speech.size(), 8000u);
    const std::string log = root.File("event.log");
    ASSERT_TRUE(AppEventLog().InitProt(log.c_str(), LOG_OPEN_KEEP));
    dict::phone::SetLogEventState(TRUE, 1);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    auto enginePid = [&] { return line->GetEngine()->GetEnginePid(); };

    // a waiting line
    const DWORD first = enginePid();
    ASSERT_NE(first, 0u);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    Pump(15000, [&] { return enginePid() != first && enginePid() != 0; });
    ASSERT_NE(enginePid(), first) << frame.ErrorList();
    EXPECT_EQ(DSTATE_WAIT, line->GetStatus());

    // a recording
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(CallAndRecord(caller));
    caller.Speak(speech);
    const std::string active = root.File("Root/Anna/Active-Anna_0001.wav");
    const std::string saved = root.File("Root/Anna/Anna_0001.wav");
    // the speech and a second after it have reached the recording's file
    const double spoken = static_cast<double>(speech.size()) / 8000.0;
    Pump(30000, [&] {
        struct stat st {};
        return ::stat(active.c_str(), &st) == 0 && static_cast<double>(st.st_size) > (spoken + 1.5) * 16000.0;
    });
    const DWORD second = enginePid();
    ::kill(static_cast<pid_t>(second), SIGKILL);
    Pump(20000, [&] { return caller.Seen(CallEvent::HungUp) && line->GetStatus() == DSTATE_WAIT; });
    EXPECT_TRUE(caller.Seen(CallEvent::HungUp)) << frame.ErrorList();
    EXPECT_EQ(DSTATE_WAIT, line->GetStatus()) << frame.ErrorList();
    EXPECT_NE(enginePid(), second);
    EXPECT_NE(enginePid(), 0u);
    ASSERT_TRUE(dict::test::Exists(saved)) << frame.ErrorList() << line->GetTrace().GetText();
    EXPECT_FALSE(dict::test::Exists(active));
    const std::vector<int16_t> rec = dict::test::WavSamples(saved);
    const size_t from = dict::test::FindSpeech(rec, speech);
    ASSERT_NE(from, std::string::npos) << "the speech is in the recording";
    ASSERT_GE(rec.size() - from, speech.size());
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), rec.begin() + static_cast<long>(from)))
        << "sample by sample";
    EXPECT_EQ(1, users.GetUserByID(1)->GetFrmtLastFileNum());

    // the next caller
    Caller next;
    ASSERT_NO_FATAL_FAILURE(CallAndLogIn(next));
    next.HangUp();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
    EXPECT_EQ(DSTATE_WAIT, line->GetStatus());

    AppEventLog().CloseProt();
    dict::phone::SetLogEventState(FALSE, 1);
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("The engine of the line ended unexpectedly (process " + std::to_string(first)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The engine of the line ended unexpectedly (process " + std::to_string(second)),
              std::string::npos);
    EXPECT_NE(text.find("Recording recovered: " + saved), std::string::npos) << text;
}

// What a server killed in calls leaves in a user's folders: a recording under its "Active-"
// name whose header is short by the last seconds, and one that never got any sound. At the next
// start the first is filed under its name with all of its sound and its copy job, the second is
// removed, and a second start finds nothing more to file.
TEST_F(SessCall, AServerStartFilesWhatAKilledServerLeftUnderActiveNames) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    {
        CUser anna;
        ASSERT_TRUE(anna.InitUser(1));
        anna.SetIsCopyDef(FALSE);
        anna.SetCopyIsCopyFold(TRUE);
        anna.SetCopyFold(root.File("copies").c_str());
        ErrorSlot slot;
        ASSERT_TRUE(anna.GetStore().WriteRegOpt(slot));
        users.ClearUsers();
        ASSERT_TRUE(users.InitUsers());
    }
    const std::string folder = root.File("Root/Anna");
    ASSERT_EQ(::CreateDirectory(folder.c_str(), nullptr), TRUE);
    const std::string speechWav = root.File("speech.wav");
    ASSERT_TRUE(dict::test::SpeakWav("one two three four five", speechWav));
    const std::vector<int16_t> speech = dict::test::WavSamples(speechWav);
    ASSERT_GT(speech.size(), 8000u);
    // the header of an update made seconds before the end, as the engine leaves it
    std::ifstream in(speechWav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t dataAt = bytes.find("data") + 8;
    const uint32_t early = static_cast<uint32_t>((bytes.size() - dataAt) / 3 & ~size_t{1});
    for (int i = 0; i < 4; ++i) {
        bytes[dataAt - 4 + static_cast<size_t>(i)] = static_cast<char>(early >> (8 * i));
        bytes[4 + static_cast<size_t>(i)] = static_cast<char>((early + dataAt - 8) >> (8 * i));
    }
    std::ofstream(folder + "/Active-Anna_0001.wav", std::ios::binary) << bytes;
    std::ofstream(folder + "/Active-Anna_0002.wav", std::ios::binary).close();
    const std::string log = root.File("event.log");
    ASSERT_TRUE(AppEventLog().InitProt(log.c_str(), LOG_OPEN_KEEP));
    dict::phone::SetLogEventState(TRUE, 1);

    EXPECT_EQ(1, RecoverActiveRecordings(users));
    const std::string filed = folder + "/Anna_0001.wav";
    ASSERT_TRUE(dict::test::Exists(filed)) << frame.ErrorList();
    EXPECT_FALSE(dict::test::Exists(folder + "/Active-Anna_0001.wav"));
    EXPECT_FALSE(dict::test::Exists(folder + "/Active-Anna_0002.wav"));
    EXPECT_FALSE(dict::test::Exists(folder + "/Anna_0002.wav"));
    EXPECT_TRUE(dict::test::WavSamples(filed) == speech) << "every sample, to the end";
    EXPECT_FALSE(IsRecordingOfOther(filed.c_str(), 1));
    EXPECT_TRUE(IsRecordingOfOther(filed.c_str(), 2)) << "marked with its account";
    // its copy job went to the main frame
    std::vector<CString> copied;
    MSG m;
    while (::PeekMessage(&m, nullptr, WM_MESS_COPYREC, WM_MESS_COPYREC, PM_REMOVE)) {
        std::unique_ptr<CCopyJob> job(reinterpret_cast<CCopyJob*>(m.wParam));
        copied.push_back(job->Path);
    }
    ASSERT_EQ(1u, copied.size());
    EXPECT_EQ(CString(filed.c_str()), copied[0]);

    // a second start files nothing again
    EXPECT_EQ(0, RecoverActiveRecordings(users));
    EXPECT_FALSE(::PeekMessage(&m, nullptr, WM_MESS_COPYREC, WM_MESS_COPYREC, PM_REMOVE));
    AppEventLog().CloseProt();
    dict::phone::SetLogEventState(FALSE, 1);
    std::ifstream lin(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(lin)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Recording recovered: " + filed + " (user Anna"), std::string::npos) << text;
    EXPECT_NE(text.find("A recording without sound was removed: " + folder + "/Active-Anna_0002.wav"),
              std::string::npos);
}

struct BurstMoment {
    const char* name;
    int prompt;       // the burst comes while this prompt plays
    const char* keys; // the login, and maybe the record key
    int gapMs;        // between the keys
    int failed;       // failed attempts the burst makes
};

// A caller who knows the prompts sends the whole login at once, while the line is busy playing
// a prompt: every key is taken in order, the caller is logged in and records.
TEST_F(SessCall, AKeyBurstAtABusyMomentLogsInAndRecords) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    const std::vector<int16_t> speech = PcmRecordingsAndSpeech("one two three four five");
    ASSERT_GT(speech.size(), 8000u);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    const BurstMoment moments[] = {
        {"the greeting, which only the escape key stops", PROMPT_Welcome, "*11#1234#", 0, 0},
        {"the question for the user id", PROMPT_UserId, "11#1234#", 0, 0},
        {"a wrong password first", PROMPT_UserId, "11#99#1234#", 0, 1},
        {"keys while the prompt before them is being stopped", PROMPT_UserId, "11#1234#", 5, 0},
        {"the record key too, over the options menu", PROMPT_UserId, "11#1234#1", 0, 0},
    };
    int number = 0;
    for (const BurstMoment& m : moments) {
        SCOPED_TRACE(m.name);
        Caller caller;
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("Voice Modem 1"));
        Pump(15000, [&] { return line->GetStatus() == DSTATE_PLAYSYS && line->GetCurPrompt() == m.prompt; });
        ASSERT_EQ(m.prompt, line->GetCurPrompt()) << frame.ErrorList();
        ASSERT_TRUE(caller.Type(m.keys, m.gapMs));
        if (std::string(m.keys).back() == '#') {
            ASSERT_TRUE(WaitSection(line, OPTIONS, 0, 20000)) << frame.ErrorList();
            ASSERT_TRUE(Type(caller, "1"));
        }
        Pump(20000, [&] { return line->GetSection() == REC && line->GetStatus() == DSTATE_USERREC_REC; });
        ASSERT_EQ(REC, line->GetSection()) << frame.ErrorList();
        EXPECT_EQ(m.failed, line->m_failedAttempts);
        ASSERT_TRUE(SpeakAndWaitRecorded(caller, line, speech));
        ASSERT_TRUE(Type(caller, "#"));
        char name[32];
        std::snprintf(name, sizeof name, "Root/Anna/Anna_%04d.wav", ++number);
        const std::string saved = root.File(name);
        Pump(15000, [&] {
            return dict::test::Exists(saved) && line->GetSection() == OPTIONS && !line->IsWaitingForEngine();
        });
        ASSERT_TRUE(dict::test::Exists(saved)) << frame.ErrorList();
        const std::vector<int16_t> rec = dict::test::WavSamples(saved);
        const size_t from = dict::test::FindSpeech(rec, speech);
        ASSERT_NE(from, std::string::npos) << "the speech is in the recording";
        ASSERT_GE(rec.size() - from, speech.size());
        EXPECT_TRUE(std::equal(speech.begin(), speech.end(), rec.begin() + static_cast<long>(from)))
            << "sample by sample";
        EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
        caller.HangUp();
        Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
        ASSERT_EQ(DSTATE_WAIT, line->GetStatus());
    }
}

// The line reads each entry back (Notify) and the caller types on while it plays: an empty entry,
// then the user id and the password, all typed ahead. Each entry is judged on its own and in
// order: the empty one counts as a failed attempt, and the password is taken, never shown.
TEST_F(SessCall, KeysTypedWhileAnEntryIsReadBackAreTheNextEntry) {
    ASSERT_NO_FATAL_FAILURE(DigitSounds());
    const auto digits = SpeakPrompts({"Digits"});
    LineOption(kLine, [&](CRegOpt& device) {
        device.SetStr("Digits", digits.at("Digits").c_str());
        device.SetBool("Notify", TRUE);
    });
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(Call(caller));
    ASSERT_TRUE(caller.Type("#"));
    Pump(15000, [&] { return line->GetStatus() == DSTATE_PLAYSYS && line->GetCurPrompt() == PROMPT_Digits; });
    ASSERT_EQ(PROMPT_Digits, line->GetCurPrompt()) << frame.ErrorList();
    ASSERT_TRUE(caller.Type("11#1234#"));
    ASSERT_TRUE(WaitSection(line, OPTIONS, 0, 30000)) << frame.ErrorList();
    EXPECT_EQ(1, line->m_failedAttempts);
    ASSERT_NE(nullptr, line->GetUserPrm());
    const std::string trace = line->GetTrace().GetText() ? line->GetTrace().GetText() : "";
    for (const char* shown : {"[2]", "[3]", "[4]"})
        EXPECT_EQ(std::string::npos, trace.find(shown)) << shown << "\n" << trace;
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
    caller.HangUp();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
}

// The server is busy (its thread held for two and a half seconds) just as the beep before a
// recording ends, and the caller speaks at once after the beep: the recording still holds every
// word, sample by sample.
TEST_F(SessCall, ARecordingStartsAtTheBeepThoughTheServerIsBusy) {
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    static const BYTE kPcm[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    options.SetBin("TapiRecWFmt", kPcm, sizeof kPcm);
    const std::string speechWav = root.File("speech.wav");
    ASSERT_TRUE(dict::test::SpeakWav("one two three four five", speechWav));
    const std::vector<int16_t> speech = dict::test::WavSamples(speechWav);
    ASSERT_GT(speech.size(), 8000u);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(LogInAndPressRecord(caller));
    Pump(20000,
         [&] { return line->GetStatus() == DSTATE_PLAYSYS && line->GetCurPrompt() == PROMPT_BeepRec; });
    ASSERT_EQ(PROMPT_BeepRec, line->GetCurPrompt()) << frame.ErrorList();
    // the caller waits for the beep to end (it is shorter than the silence) and speaks at once
    std::vector<int16_t> said(8000, 0);
    said.insert(said.end(), speech.begin(), speech.end());
    std::thread speaker([&] { caller.Speak(said); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // the server's thread is busy
    Pump(20000, [&] { return line->GetSection() == REC && line->GetStatus() == DSTATE_USERREC_REC; });
    speaker.join();
    // the recording began after the caller began: it holds all that was said once it is longer
    ASSERT_TRUE(WaitRecorded(line, static_cast<double>(said.size()) / 8000.0));
    ASSERT_TRUE(Type(caller, "#"));
    const std::string saved = root.File("Root/Anna/Anna_0001.wav");
    Pump(15000, [&] {
        return dict::test::Exists(saved) && line->GetSection() == OPTIONS && !line->IsWaitingForEngine();
    });
    ASSERT_TRUE(dict::test::Exists(saved)) << frame.ErrorList();
    const std::vector<int16_t> rec = dict::test::WavSamples(saved);
    const size_t from = dict::test::FindSpeech(rec, speech);
    ASSERT_NE(from, std::string::npos) << "the first words are in the recording";
    ASSERT_GE(rec.size() - from, speech.size());
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), rec.begin() + static_cast<long>(from)))
        << "sample by sample";
    caller.HangUp();
    Pump(8000, [&] { return line->GetStatus() == DSTATE_WAIT; });
}

// The recordings' file system fills up in a call: the recording can neither go on nor be saved,
// the caller hears "Error", what was said is kept in the temporary folder and the event log says
// where. A small tmpfs made by the test stands for the full disk.
TEST_F(SessCall, ARecordingThatCannotBeSavedOnAFullDiskIsKeptAndTheCallerHearsError) {
    const std::string full = root.File("Root");
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "no small file system to fill: mounting a tmpfs needs root (" << std::strerror(errno)
                     << ")";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{full};
    ASSERT_NO_FATAL_FAILURE(NumberedRecordings());
    static const BYTE kPcm[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    options.SetBin("TapiRecWFmt", kPcm, sizeof kPcm);
    const std::string temp = root.File("temp");
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    options.SetStr("FoldTemp", temp.c_str());
    const std::string eventLog = root.File("event.log");
    dict::phone::SetLogEventState(TRUE, 1);
    ASSERT_TRUE(AppEventLog().InitProt(eventLog.c_str(), LOG_OPEN_KEEP));
    const std::string speechWav = root.File("speech.wav");
    ASSERT_TRUE(
        dict::test::SpeakWav("This dictation does not fit on the disk any more, but it is kept.", speechWav));
    const std::vector<int16_t> speech = dict::test::WavSamples(speechWav);
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ASSERT_NO_FATAL_FAILURE(Start());
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(CallAndRecord(caller));
    // the disk fills once the caller has spoken: the recording cannot go on, or be saved
    caller.Speak(speech);
    Pump(500);
    {
        std::ofstream filler(full + "/filler", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    ASSERT_TRUE(Type(caller, "#"));
    Pump(20000, [&] { return line->GetCurPrompt() == PROMPT_Error || caller.Seen(CallEvent::HungUp); });
    EXPECT_EQ(PROMPT_Error, line->GetCurPrompt()) << "the caller hears Error";
    Pump(20000, [&] { return caller.Seen(CallEvent::HungUp) && line->GetStatus() == DSTATE_WAIT; });
    AppEventLog().CloseProt();
    std::ifstream in(eventLog);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string kept = temp + "/Anna_0001.wav";
    EXPECT_NE(log.find("could not be saved, it is kept as " + kept), std::string::npos) << log;
    ASSERT_TRUE(dict::test::Exists(kept)) << log << frame.ErrorList();
    const std::vector<int16_t> rec = dict::test::WavSamples(kept);
    const size_t from = dict::test::FindSpeech(rec, speech);
    ASSERT_NE(from, std::string::npos) << "the speech is in the kept recording";
    ASSERT_GE(rec.size() - from, speech.size());
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), rec.begin() + static_cast<long>(from)))
        << "sample by sample";
}

// The recordings of a folder whose names begin with the text, by name.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& start) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(start, 0) == 0)
            found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

struct Naming {
    const char* name;
    int rules;          // format rules or the template
    bool own;           // the user's own format: his folder, no date; otherwise the defaults
    const char* folder; // where the recordings lie, below the root
    const char* start;  // what their names begin with, before the number
};

// Anonymous callers all dictate as one user: two of them on two lines record at the same moment
// and save, then one records again. Each recording keeps a name and a file of its own, the next
// free number where the two would meet, and holds what its own caller said, sample by sample.
TEST_F(SessCall, OneUserOnTwoLinesAtOnceKeepsEveryRecording) {
    std::unique_ptr<SimProcess> sim;
    TD* lines[2] = {};
    ASSERT_NO_FATAL_FAILURE(StartTwoAnonymousLines(sim, lines));
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    const char* const texts[] = {"one two three four five", "six seven eight nine ten", "red green blue"};
    std::vector<std::vector<int16_t>> speeches;
    for (const char* text : texts) {
        const std::string wav = root.File(std::to_string(speeches.size()) + ".wav");
        ASSERT_TRUE(dict::test::SpeakWav(text, wav));
        speeches.push_back(dict::test::WavSamples(wav));
        ASSERT_GT(speeches.back().size(), 8000u);
    }

    const Naming namings[] = {
        {"his own folder, numbers alone", FNRULE_FORMAT, true, "Root/Caller", "Caller_"},
        {"the default format: the root folder, the date and the time", FNRULE_FORMAT, false, "Root",
         "Caller_"},
        {"the default template", FNRULE_TEMPLATE, false, "Root", "AnonymID_"},
    };
    for (const Naming& naming : namings) {
        SCOPED_TRACE(naming.name);
        options.SetInt("FnRuleType", naming.rules);
        ASSERT_NO_FATAL_FAILURE(AnonymousNaming(naming.own));
        Caller callers[2];
        // both press the record key at the same moment, speak at the same time and save
        ASSERT_NO_FATAL_FAILURE(CallBothAndRecord(callers, lines, speeches.data()));
        auto recording = [](TD* l) { return l->GetSection() == REC && l->GetStatus() == DSTATE_USERREC_REC; };
        auto menu = [](TD* l) { return l->GetSection() == OPTIONS && l->GetStatus() == DSTATE_GETDIGIT; };
        const std::string folder = root.File(naming.folder);
        auto saved = [&](int n) {
            char start[32];
            std::snprintf(start, sizeof start, "%s%04d", naming.start, n);
            const std::vector<std::string> files = FilesStartingWith(folder, start);
            return files.size() == 1 ? files[0] : std::string();
        };
        for (Caller& c : callers)
            ASSERT_TRUE(c.Type("#"));
        Pump(20000,
             [&] { return !saved(1).empty() && !saved(2).empty() && menu(lines[0]) && menu(lines[1]); });
        // the first line records again while the second one's caller listens to the menu
        ASSERT_TRUE(callers[0].Type("1"));
        Pump(20000, [&] { return recording(lines[0]); });
        ASSERT_TRUE(recording(lines[0])) << frame.ErrorList();
        ASSERT_TRUE(SpeakAndWaitRecorded(callers[0], lines[0], speeches[2]));
        ASSERT_TRUE(callers[0].Type("#"));
        Pump(20000, [&] { return !saved(3).empty() && menu(lines[0]); });

        // three files, each with one caller's words whole, every speech in exactly one of them
        std::vector<int> holder(speeches.size(), 0);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            const std::string path = saved(n);
            ASSERT_FALSE(path.empty())
                << frame.ErrorList() << (lines[0]->GetTrace().GetText() ? lines[0]->GetTrace().GetText() : "")
                << (lines[1]->GetTrace().GetText() ? lines[1]->GetTrace().GetText() : "");
            const std::vector<int16_t> rec = dict::test::WavSamples(path);
            for (size_t k = 0; k < speeches.size(); ++k)
                holder[k] += HoldsWhole(rec, speeches[k]) ? 1 : 0;
        }
        for (size_t k = 0; k < speeches.size(); ++k)
            EXPECT_EQ(1, holder[k]) << "\"" << texts[k] << "\" is in one recording, sample by sample";
        EXPECT_TRUE(saved(4).empty());
        EXPECT_TRUE(FilesStartingWith(folder, "Active-").empty());
        EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
        ASSERT_NO_FATAL_FAILURE(HangUpBoth(callers, lines));
    }
}

// A line's engine held by the machine after "#" does not hold up the other lines, wherever the
// hold lands in the calls that follow the key (the save, the close of the saved recording, the
// open and play of "Saved"): the other caller's "#" is answered with "Saved" while the first
// engine is still held; the first line goes on once its engine answers, and each recording holds
// what its caller said, sample by sample.
TEST_F(SessCall, AnEngineHeldAfterTheKeyDoesNotHoldUpTheOtherLines) {
    std::unique_ptr<SimProcess> sim;
    TD* lines[2] = {};
    ASSERT_NO_FATAL_FAILURE(StartTwoAnonymousLines(sim, lines));
    if (!realEngine)
        GTEST_SKIP() << "the test engine records nothing (DICT_LINES_ENGINE=test)";
    const char* const texts[] = {"one two three four five", "six seven eight nine ten"};
    std::vector<int16_t> speeches[2];
    for (int i = 0; i < 2; ++i) {
        const std::string wav = root.File(std::to_string(i) + ".wav");
        ASSERT_TRUE(dict::test::SpeakWav(texts[i], wav));
        speeches[i] = dict::test::WavSamples(wav);
        ASSERT_GT(speeches[i].size(), 8000u);
    }
    ASSERT_NO_FATAL_FAILURE(AnonymousNaming(true));
    // the lines' steps reach the event log as they happen: the moment the first line hands a
    // call to its engine shows there
    const std::string log = root.File("event.log");
    ASSERT_TRUE(AppEventLog().InitProt(log.c_str(), LOG_OPEN_KEEP));
    dict::phone::SetLogEventState(TRUE, 3);
    struct LogOff {
        ~LogOff() {
            AppEventLog().CloseProt();
            dict::phone::SetLogEventState(FALSE, 1);
        }
    } logOff;

    struct Hold {
        const char* name;
        const char* step; // the first line's step after the save's start that the hold follows
    };
    const Hold holds[] = {
        {"held in its save", "dev=0 p:QST_StoreUserFile "},
        {"held in the close of the saved recording", "dev=0 p:QS_CloseFile"},
        {"held in the open of \"Saved\"", "dev=0 p:QS_OpenFile"},
    };
    const std::string folder = root.File("Root/Caller");
    auto saved = [&](int n) {
        char start[32];
        std::snprintf(start, sizeof start, "Caller_%04d", n);
        const std::vector<std::string> files = FilesStartingWith(folder, start);
        return files.size() == 1 ? files[0] : std::string();
    };
    int next = 1; // the number of the next recording
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.name);
        Caller callers[2];
        ASSERT_NO_FATAL_FAILURE(CallBothAndRecord(callers, lines, speeches));

        // The first line's engine is stopped the moment its step shows, and held for three
        // seconds; the second caller presses "#" as soon as it is held.
        const auto engine = static_cast<pid_t>(lines[0]->GetEngine()->GetEnginePid());
        ASSERT_GT(engine, 0);
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, log.c_str(), IN_MODIFY), 0);
        std::atomic<bool> held{false}, released{false};
        std::ifstream in(log);
        in.seekg(0, std::ios::end); // what the line writes from the key on
        std::thread holder([&] {
            std::string text, line;
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
                pollfd p{watch, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    char events[4096];
                    while (::read(watch, events, sizeof events) > 0) {
                    }
                }
                in.clear();
                while (std::getline(in, line))
                    text += line + "\n";
                const size_t stored = text.find("dev=0 p:QST_StoreUserFile ");
                if (stored != std::string::npos && text.find(hold.step, stored) != std::string::npos) {
                    ::kill(engine, SIGSTOP);
                    held = true;
                    callers[1].Type("#");
                    std::this_thread::sleep_for(std::chrono::seconds(3)); // the hold under test
                    released = true;
                    ::kill(engine, SIGCONT);
                    return;
                }
            }
        });
        ASSERT_TRUE(callers[0].Type("#"));
        bool savedWhileHeld = false;
        Pump(20000, [&] {
            savedWhileHeld =
                savedWhileHeld || (held && !released && lines[1]->GetCurPrompt() == PROMPT_Saved);
            return savedWhileHeld || released;
        });
        holder.join();
        ::close(watch);
        EXPECT_TRUE(held) << "the first line's step was seen\n" << LogText(log);
        EXPECT_TRUE(savedWhileHeld) << "the second caller heard \"Saved\" while the first engine was held\n"
                                    << LogText(log);

        // the first line goes on after its engine, and both recordings are whole
        auto menu = [](TD* l) { return l->GetSection() == OPTIONS && l->GetCurPrompt() == PROMPT_Saved; };
        Pump(20000, [&] {
            return !saved(next).empty() && !saved(next + 1).empty() && menu(lines[0]) && menu(lines[1]);
        });
        std::vector<int> holders(2, 0);
        for (int n = next; n <= next + 1; ++n) {
            ASSERT_FALSE(saved(n).empty()) << frame.ErrorList();
            const std::vector<int16_t> rec = dict::test::WavSamples(saved(n));
            for (size_t k = 0; k < 2; ++k)
                holders[k] += HoldsWhole(rec, speeches[k]) ? 1 : 0;
        }
        next += 2;
        for (size_t k = 0; k < 2; ++k)
            EXPECT_EQ(1, holders[k]) << "\"" << texts[k] << "\" is in one recording, sample by sample";
        EXPECT_TRUE(FilesStartingWith(folder, "Active-").empty());
        // the callers hang up at the menu, once its prompts have ended
        auto waiting = [](TD* l) { return l->GetSection() == OPTIONS && l->GetStatus() == DSTATE_GETDIGIT; };
        Pump(20000, [&] { return waiting(lines[0]) && waiting(lines[1]); });
        EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
        ASSERT_NO_FATAL_FAILURE(HangUpBoth(callers, lines));
    }
}
} // namespace
