// The telephone lines on the line simulator with real engine processes: the line application
// opens the simulated modems, each answering line gets an engine of its own, calls are answered
// at AnswerAfterRing and hear their prompts, keys barge in, hang-ups leave the line waiting with
// its engine still serving, and lines closed or removed by the exchange are handled. The main
// frame (in the application above this library) is played by a hidden stand-in window that
// hands the lines their messages and timers.

#include "QST.h"
#include "TD.h"
#include "TapiDevs.h"
#include "WaveDevs.h"

#include "phone/lines/testsupport/LineStand.h"

#include "ComRuntime.h"
#include "FileApi.h"
#include "FileProt.h"
#include "LineSim.h"
#include "MmSystem.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <chrono>

namespace {

using dict::linesim::Caller;
using dict::linesim::CallEvent;
using dict::linesim::SimProcess;
using dict::test::Pump;

// times: the exchange's ring and connect settings; faults: lines added to the first modem
std::string ThreeModems(const std::string& times = "ring_ms = 150\nmax_rings = 20\nconnect_ms = 20\n",
                        const std::string& faults = "") {
    std::string s = times;
    for (int i = 1; i <= 3; ++i)
        s += "[modem \"Voice Modem " + std::to_string(i) + "\"]\nport = ttyS" + std::to_string(i - 1) +
             "\nwavein = Modem " + std::to_string(i) + " Rec\nwaveout = Modem " + std::to_string(i) +
             " Play\n" + (i == 1 ? faults : "");
    return s;
}

std::string LineName(int i) {
    return "Voice Modem " + std::to_string(i) + " (ttyS" + std::to_string(i - 1) + ")";
}

class Lines : public dict::test::LineStand {
protected:
    void SetUp() override {
        LineStand::SetUp();
        if (HasFatalFailure())
            return;
        // the prompts the tests hear, spoken for them
        prompts = SpeakPrompts({"Welcome", "UserId", "Error", "Closed", "Options", "Help"});
    }
    void LineOption(int modem, const std::function<void(CRegOpt&)>& change) {
        LineStand::LineOption(LineName(modem), change);
    }
    void PromptsFor(int modem) {
        LineOption(modem, [this](CRegOpt& s) {
            for (const auto& [name, path] : prompts)
                s.SetStr(name.c_str(), path.c_str());
        });
    }
    // A caller re-records into an earlier recording (3 s of tone), which is backed up first, and
    // hangs up while recording: the recording is stopped with its last 5 seconds cut and saved.
    // Gives the recording and its backup.
    void HangUpDuringARecording(bool testEngine, std::string& rec, std::string& backup) {
        SimProcess sim(ThreeModems());
        ASSERT_TRUE(sim.Running()) << sim.Error();
        PromptsFor(1);
        ASSERT_EQ(::CreateDirectory(root.File("temp").c_str(), nullptr), TRUE);
        Start(testEngine);
        TD* line = devs->GetAt(0);
        QST& q = *line->GetEngine();
        Caller caller;
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("Voice Modem 1"));
        ASSERT_TRUE(WaitStatus(line, DSTATE_GETDIGIT, 15000)) << frame.ErrorList();

        rec = root.File("rec.wav");
        ASSERT_TRUE(dict::test::ToneWav(rec, 3.0));
        q.StoreUserFile_f(rec.c_str());
        ASSERT_TRUE(q.SaveStoredFileAsTemp()) << frame.ErrorList();
        backup = q.GetBackupName().GetString();
        ASSERT_TRUE(q.OpenStoredFile())
            << (line->GetErrorSlot() ? line->GetErrorSlot()->GetText().GetString() : "");
        ASSERT_TRUE(q.Record()) << (line->GetErrorSlot() ? line->GetErrorSlot()->GetText().GetString() : "");
        line->SetSection(REC, 1);
        line->SetStatus(DSTATE_USERREC_REC);
        Pump(500);

        ASSERT_TRUE(caller.HangUp());
        ASSERT_TRUE(WaitStatus(line, DSTATE_WAIT, 8000))
            << std::hex << line->GetStatus() << frame.ErrorList();
        // the backup goes once the call is gone
        Pump(5000, [&] { return !q.HasBackup() && line->GetCallHandle() == 0u; });
        EXPECT_EQ(q.GetTailSize(), 5.0);
        EXPECT_FALSE(q.HasBackup());
        EXPECT_EQ(line->GetCallHandle(), 0u);
        EXPECT_NE(line->GetLineHandle(), 0u);
    }
    static DWORD EnginePid(TD* line) { return dict::com::ServerProcessId(line->GetEngine()->GetEngine()); }

    std::map<std::string, std::string> prompts;
};

// A busy server reads its line's messages late: the ring it answers at can have more rings queued
// behind it, sent before the exchange took the answer. The call is answered once; the later rings
// ask nothing of a call that is already connected (or being connected).
TEST_F(Lines, RingsQueuedBehindTheAnsweringRingAreNotAnsweredAgain) {
    SimProcess sim(ThreeModems("ring_ms = 30\nmax_rings = 60\nconnect_ms = 0\n"));
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    LineOption(1, [](CRegOpt& s) { s.SetInt("AnswerAfterRing", 2); });
    Start();
    TD* line = devs->GetAt(0);
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 1"));
    // the server handles nothing while the rings come: they wait in its queue
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (caller.Rings() < 6 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(caller.Rings(), 6);
    Pump(8000, [&] { return caller.Seen(CallEvent::Connected) && line->GetStatus() == DSTATE_GETDIGIT; });
    ASSERT_TRUE(caller.Seen(CallEvent::Connected)) << frame.ErrorList();
    EXPECT_EQ(line->GetStatus(), DSTATE_GETDIGIT) << frame.ErrorList();
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}

// An answer the exchange turns down later (its reply fails) is asked again at the next ring.
TEST_F(Lines, AnAnswerWhoseReplyFailedIsAskedAgainAtTheNextRing) {
    SimProcess sim(
        ThreeModems("ring_ms = 100\nmax_rings = 60\nconnect_ms = 20\n", "reply.answer = RESOURCEUNAVAIL\n"));
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    Start();
    TD* line = devs->GetAt(0);
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 1"));
    const int at = line->GetAnswerAfterRing();
    Pump(8000, [&] { return caller.Rings() >= at + 2; });
    ASSERT_GE(caller.Rings(), at + 2);
    EXPECT_FALSE(caller.Seen(CallEvent::Connected));
    ASSERT_TRUE(dict::linesim::Control("fault reply.answer none Voice Modem 1"));
    Pump(8000, [&] { return caller.Seen(CallEvent::Connected) && line->GetStatus() == DSTATE_GETDIGIT; });
    EXPECT_TRUE(caller.Seen(CallEvent::Connected)) << frame.ErrorList();
    EXPECT_EQ(line->GetStatus(), DSTATE_GETDIGIT) << frame.ErrorList();
}

TEST_F(Lines, ACallIsAnsweredHearsWelcomeBargesInHangsUpAndTheLineWaitsWithItsEngine) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    for (int m = 1; m <= 3; ++m)
        PromptsFor(m);
    LineOption(2, [](CRegOpt& s) { s.SetInt("AnswerAfterRing", 2); });
    Start();

    // three modems, three lines in service, each with an engine process of its own
    ASSERT_EQ(devs->GetSize(), 3) << frame.ErrorList();
    std::vector<DWORD> pids{dict::com::ServerProcessId(app->GetEngine())};
    for (int i = 0; i < 3; ++i) {
        TD* line = devs->GetAt(i);
        EXPECT_STREQ(line->GetLineName(), LineName(i + 1).c_str());
        EXPECT_EQ(line->GetStatus(), DSTATE_WAIT) << frame.ErrorList();
        EXPECT_STREQ(line->GetWaveIn(), ("Modem " + std::to_string(i + 1) + " Rec").c_str());
        EXPECT_NE(line->GetLineHandle(), 0u);
        pids.push_back(EnginePid(line));
    }
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(std::unique(pids.begin(), pids.end()), pids.end()) << "one engine process per line";
    EXPECT_EQ(pids.front() == 0, false);

    TD* line = devs->GetAt(1);
    const DWORD pid = EnginePid(line);
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 2"));
    Pump(8000, [&] { return caller.Seen(CallEvent::Connected); });
    ASSERT_TRUE(caller.Seen(CallEvent::Connected)) << frame.ErrorList();
    EXPECT_EQ(caller.Rings(), 2) << "answered at AnswerAfterRing";
    // the trace of the call starts with the settings in force
    ASSERT_NE(line->GetTrace().GetText(), nullptr);
    const std::string trace = line->GetTrace().GetText();
    EXPECT_EQ(trace.find("Options"), 14u) << trace.substr(0, 80);
    EXPECT_NE(trace.find("ID            = 1\r\n"), std::string::npos);

    // "Welcome" plays, then the line asks for the user id and waits for keys
    Pump(15000, [&] { return line->GetStatus() == DSTATE_GETDIGIT; });
    EXPECT_EQ(line->GetStatus(), DSTATE_GETDIGIT) << frame.ErrorList();
    EXPECT_NE(std::string(line->GetTrace().GetText()).find("iFile=57086(Welcome)"), std::string::npos);
    EXPECT_NE(std::string(line->GetTrace().GetText()).find("iFile=57085(UserId)"), std::string::npos);
    if (realEngine) {
        // what the caller heard is as long as the prompt files it was played
        const double expected =
            dict::test::WavSeconds(prompts["Welcome"]) + dict::test::WavSeconds(prompts["UserId"]);
        const double heard = static_cast<double>(caller.Heard().size()) / dict::linesim::kLineRate;
        EXPECT_NEAR(heard, expected, 1.0);
        EXPECT_GT(dict::linesim::Rms(caller.Heard()), 100.0);
    }

    // a key while the line waits reaches the keypad section
    ASSERT_TRUE(caller.Type("1"));
    Pump(3000,
         [&] { return std::string(line->GetTrace().GetText()).find("Digit=57001[1]") != std::string::npos; });
    EXPECT_NE(std::string(line->GetTrace().GetText()).find("PointReturn=0 return=1"), std::string::npos);

    // the caller hangs up: the line resets and waits again, its engine still serving
    ASSERT_TRUE(caller.HangUp());
    ASSERT_TRUE(WaitStatus(line, DSTATE_WAIT, 8000)) << std::hex << line->GetStatus() << frame.ErrorList();
    EXPECT_EQ(line->GetCallHandle(), 0u);
    EXPECT_NE(line->GetLineHandle(), 0u);
    EXPECT_EQ(line->GetTrace().GetText(), nullptr);
    EXPECT_EQ(EnginePid(line), pid);
    EXPECT_FALSE(dict::test::ProcessEnded(pid));
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();

    // and answers the next call
    Caller second;
    ASSERT_TRUE(second.Connect());
    ASSERT_TRUE(second.Dial("Voice Modem 2"));
    Pump(8000, [&] { return second.Seen(CallEvent::Connected) && line->IsOnLine(); });
    EXPECT_TRUE(second.Seen(CallEvent::Connected));
    EXPECT_TRUE(line->IsOnLine());
    // the caller hangs up at once, while the prompts are still being started
    second.HangUp();
    EXPECT_TRUE(WaitStatus(line, DSTATE_WAIT, 8000))
        << std::hex << line->GetStatus() << "\n"
        << frame.ErrorList() << (line->GetTrace().GetText() ? line->GetTrace().GetText() : "");
}

TEST_F(Lines, KeysAgainstThePromptThatPlays) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    Start();
    ASSERT_EQ(devs->GetSize(), 3);
    TD* line = devs->GetAt(0);
    // a call in progress: its session holds the key map
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 1"));
    ASSERT_TRUE(WaitStatus(line, DSTATE_GETDIGIT, 15000)) << frame.ErrorList();
    struct Case {
        int prompt;
        char digit;
        int passed;
        DWORD status; // after the key
    };
    // default keys: '*' KEsc, '2' KHelp, '4' KPlay
    const Case cases[] = {
        {PROMPT_Welcome, '1', 0, DSTATE_PLAYSYS},        // ignored, "Welcome" plays on
        {PROMPT_Welcome, '*', 1, DSTATE_STOP},           // KEsc stops it and goes on
        {PROMPT_Help, '5', 1, DSTATE_PLAYSYS},           // passes while "Help" plays on
        {PROMPT_BeepRec, '1', 0, DSTATE_PLAYSYS},        // beeps ignore keys
        {PROMPT_Closed, '*', 0, DSTATE_PLAYSYS},         //
        {PROMPT_Error, '#', 0, DSTATE_PLAYSYS},          //
        {PROMPT_Digits, '3', 0, DSTATE_PLAYSYS},         // the echo of typed digits too
        {PROMPT_BeginRecording, '1', 0, DSTATE_PLAYSYS}, // only KEsc skips it, and is not passed on
        {PROMPT_BeginRecording, '*', 0, DSTATE_PLAYSYS},
        {PROMPT_UserId, '7', 1, DSTATE_STOP}, // any other prompt: stopped, the key acts
        {PROMPT_Options, '#', 1, DSTATE_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        SCOPED_TRACE(c.digit);
        line->SetStatus(DSTATE_PLAYSYS);
        line->SetCurPrompt(c.prompt);
        EXPECT_EQ(line->StopPlayFile(c.digit), c.passed);
        EXPECT_EQ(line->GetStatus(), c.status);
    }
    // while the caller's recording plays KPlay passes without a stop; another key pauses it first
    line->SetSection(PLAY, 1);
    line->SetStatus(DSTATE_USERPLAY_PLAY);
    EXPECT_EQ(line->StopPlayFile('4'), 1);
    EXPECT_EQ(line->GetStatus(), DSTATE_USERPLAY_PLAY);
    EXPECT_EQ(line->StopPlayFile('6'), 1);
    EXPECT_EQ(line->GetStatus(), DSTATE_USERPLAY_PAUSA);
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
    line->SetStatus(DSTATE_GETDIGIT);
    caller.HangUp();
    EXPECT_TRUE(WaitStatus(line, DSTATE_WAIT, 8000));
}

TEST_F(Lines, ALineTheExchangeClosesReopensAfterFourSecondsInItsFormerStatus) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    Start();
    ASSERT_EQ(devs->GetSize(), 3);
    TD* line = devs->GetAt(0);
    ASSERT_EQ(line->GetStatus(), DSTATE_WAIT);
    ASSERT_TRUE(dict::linesim::Control("close 1"));
    ASSERT_TRUE(WaitStatus(line, DSTATE_MESS_LINE_CLOSE, 3000));
    EXPECT_EQ(line->GetLineHandle(), 0u);
    EXPECT_TRUE(line->IsWaiting());
    const auto closedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitStatus(line, DSTATE_WAIT, 8000)) << frame.ErrorList();
    const auto waited = std::chrono::steady_clock::now() - closedAt;
    EXPECT_GE(waited, std::chrono::milliseconds(3500));
    EXPECT_NE(line->GetLineHandle(), 0u);
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}

TEST_F(Lines, TimersArmedBeforeARemovalStillReachTheirLineAndTheRemovedLineIsClosed) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    Start();
    ASSERT_EQ(devs->GetSize(), 3);
    TD* first = devs->GetAt(0);
    TD* third = devs->GetAt(2);
    const DWORD firstPid = EnginePid(first);
    // the third line's reopen timer is armed with its place of then
    ASSERT_TRUE(dict::linesim::Control("close 3"));
    ASSERT_TRUE(WaitStatus(third, DSTATE_MESS_LINE_CLOSE, 3000));
    // then the first device goes: the lines behind it move up a row
    ASSERT_TRUE(dict::linesim::Control("remove 1"));
    Pump(3000, [&] { return devs->GetSize() == 2; });
    ASSERT_EQ(devs->GetSize(), 2);
    EXPECT_EQ(devs->GetAt(1), third);
    EXPECT_EQ(third->GetDevIndex(), 1);
    // the removed line was closed: its engine ended
    Pump(5000, [&] { return dict::test::ProcessEnded(firstPid); });
    EXPECT_TRUE(dict::test::ProcessEnded(firstPid));
    // the timer reaches the third line, which reopens
    EXPECT_TRUE(WaitStatus(third, DSTATE_WAIT, 8000)) << std::hex << third->GetStatus();
    EXPECT_NE(third->GetLineHandle(), 0u);
}

TEST_F(Lines, NoDevicesAtAllIsNoFault) {
    SimProcess sim("ring_ms = 150\n");
    ASSERT_TRUE(sim.Running()) << sim.Error();
    Start();
    EXPECT_EQ(devs->GetSize(), 0);
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}

TEST_F(Lines, ACallerWhoHangsUpBeforeTheAnswerResetsTheLineOnce) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    LineOption(1, [](CRegOpt& s) { s.SetInt("AnswerAfterRing", 9); });
    Start();
    TD* line = devs->GetAt(0);
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 1"));
    Pump(3000, [&] { return caller.Rings() >= 1; });
    ASSERT_TRUE(caller.HangUp());
    const UINT_PTR hangUp = LineTimerId(line->GetTimerKey(), TIMER_HANGUP);
    // the call's last state has come (its handle is given back) and no hang-up is armed any more
    Pump(10000, [&] {
        return std::count(frame.timersFired.begin(), frame.timersFired.end(), hangUp) >= 1 &&
               line->GetStatus() == DSTATE_WAIT && line->GetCallHandle() == 0u &&
               (line->m_armedTimers & (1u << TIMER_HANGUP)) == 0;
    });
    EXPECT_EQ(std::count(frame.timersFired.begin(), frame.timersFired.end(), hangUp), 1);
    EXPECT_EQ(line->GetStatus(), DSTATE_WAIT);
    EXPECT_NE(line->GetLineHandle(), 0u);
}

TEST_F(Lines, OnceTheCallerIsGoneNothingPutsTheHangUpOffAndPasswordDigitsStayHidden) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    Start();
    TD* line = devs->GetAt(0);
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 1"));
    ASSERT_TRUE(WaitStatus(line, DSTATE_GETDIGIT, 15000)) << frame.ErrorList();

    // while a password is typed its digits show as '*' in the call's trace
    line->GetTrace().SetPasswordEntry(TRUE);
    ASSERT_TRUE(caller.Type("7"));
    Pump(5000, [&] {
        return std::string(line->GetTrace().GetText()).find("TD_StopPlayFile PointReturn") !=
               std::string::npos;
    });
    const std::string trace = line->GetTrace().GetText();
    EXPECT_NE(trace.find("LINE_MONITORDIGITS('*') 0x2A"), std::string::npos);
    EXPECT_EQ(trace.find("'7'"), std::string::npos);
    EXPECT_NE(trace.find("TD_StopPlayFile Digit=0[*]"), std::string::npos);
    EXPECT_EQ(trace.find("0x37 "), std::string::npos);
    line->GetTrace().SetPasswordEntry(FALSE);

    // the caller is gone; a prompt that ends afterwards would wait for keys for a minute
    line->SetStatus(DSTATE_PLAYSYS);
    line->CallGone();
    line->SetStatus(DSTATE_GETDIGIT);
    line->KillLineTimer(TIMER_HANGUP);
    EXPECT_TRUE(WaitStatus(line, DSTATE_WAIT, 3000)) << std::hex << line->GetStatus();
}

TEST_F(Lines, CallsThatEndInErrorPlayErrorReportAndHangUp) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    PromptsFor(2);
    // line 2's "Welcome" is gone
    LineOption(2, [this](CRegOpt& s) { s.SetStr("Welcome", root.File("gone/Welcome.wav").c_str()); });
    Start();

    TD* missing = devs->GetAt(1);
    Caller first;
    ASSERT_TRUE(first.Connect());
    ASSERT_TRUE(first.Dial("Voice Modem 2"));
    Pump(10000, [&] { return first.Seen(CallEvent::HungUp); });
    EXPECT_TRUE(first.Seen(CallEvent::Connected));
    EXPECT_TRUE(first.Seen(CallEvent::HungUp)) << "the line hangs up after \"Error\"";
    ASSERT_FALSE(frame.errors.empty());
    EXPECT_EQ(frame.errors[0].point, "TDS_LineCallBackProc_7:TD_PlaySysFile_1") << frame.ErrorList();
    EXPECT_EQ(frame.errors[0].text.rfind("Play failed. File '", 0), 0u) << frame.errors[0].text;
    EXPECT_NE(frame.errors[0].text.find("Welcome.wav' does not exist."), std::string::npos);
    EXPECT_TRUE(frame.errors[0].withTrace);
    EXPECT_TRUE(WaitStatus(missing, DSTATE_WAIT, 5000));

    // the engine reports an error during a call: reported with the trace, "Error", hang-up
    frame.errors.clear();
    TD* line = devs->GetAt(0);
    Caller second;
    ASSERT_TRUE(second.Connect());
    ASSERT_TRUE(second.Dial("Voice Modem 1"));
    ASSERT_TRUE(WaitStatus(line, DSTATE_GETDIGIT, 15000)) << frame.ErrorList();
    ::PostMessage(frame.Wnd(), WM_MESS_DEV_ERROR, reinterpret_cast<WPARAM>(line), 0);
    Pump(10000, [&] { return second.Seen(CallEvent::HungUp); });
    EXPECT_TRUE(second.Seen(CallEvent::HungUp));
    ASSERT_EQ(frame.errors.size(), 1u) << frame.ErrorList();
    EXPECT_EQ(frame.errors[0].point, "TD_EventMurError");
    EXPECT_TRUE(frame.errors[0].withTrace);
    EXPECT_TRUE(WaitStatus(line, DSTATE_WAIT, 5000));
}

// The engine reports an error as a prompt plays (its modem gone, as when the caller has hung up
// and the line is not yet told): the error waits a moment for the call's end. A caller who hangs
// up meanwhile leaves no error; a call that goes on has the error reported, "Error" and a hang-up.
TEST_F(Lines, AnEngineErrorAsAPromptPlaysIsTakenForAFaultOnlyWhenTheCallGoesOn) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    // a "Welcome" long enough to be still playing when the engine's error comes
    const std::string welcome = root.File("LongWelcome.wav");
    ASSERT_TRUE(dict::test::ToneWav(welcome, 5.0));
    LineOption(1, [&](CRegOpt& s) { s.SetStr("Welcome", welcome.c_str()); });
    Start();
    TD* line = devs->GetAt(0);
    auto waiting = [&] { return (line->m_armedTimers & (1u << TIMER_ENGINEERROR)) != 0; };
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "the caller hangs up" : "the call goes on");
        frame.errors.clear();
        Caller caller;
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("Voice Modem 1"));
        ASSERT_TRUE(WaitStatus(line, DSTATE_PLAYSYS, 15000)) << frame.ErrorList();
        ::PostMessage(frame.Wnd(), WM_MESS_DEV_ERROR, reinterpret_cast<WPARAM>(line), 0);
        Pump(5000, waiting);
        ASSERT_TRUE(waiting()) << frame.ErrorList();
        EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
        if (hangUp) {
            ASSERT_TRUE(caller.HangUp());
            ASSERT_TRUE(WaitStatus(line, DSTATE_WAIT, 8000)) << frame.ErrorList();
            Pump(2000, [&] { return !frame.errors.empty(); }); // past the wait: nothing comes
            EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
        } else {
            Pump(10000, [&] { return caller.Seen(CallEvent::HungUp); });
            EXPECT_TRUE(caller.Seen(CallEvent::HungUp)) << "\"Error\" and the hang-up";
            ASSERT_EQ(frame.errors.size(), 1u) << frame.ErrorList();
            EXPECT_EQ(frame.errors[0].point, "TD_EventMurError");
            EXPECT_TRUE(WaitStatus(line, DSTATE_WAIT, 5000));
        }
    }
}

TEST_F(Lines, ARefreshOfTheDevicesEndsTheCallAndRebuildsTheLines) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(3);
    Start();
    TD* line = devs->GetAt(2);
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 3"));
    ASSERT_TRUE(WaitStatus(line, DSTATE_GETDIGIT, 15000)) << frame.ErrorList();
    ASSERT_TRUE(devs->DevInitialize());
    Pump(5000, [&] { return caller.Seen(CallEvent::HungUp); });
    EXPECT_TRUE(caller.Seen(CallEvent::HungUp));
    ASSERT_EQ(devs->GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(devs->GetAt(i)->GetStatus(), DSTATE_WAIT);
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}

TEST_F(Lines, AHangUpDuringARecordingStopsItWithItsTailCutAndSavesIt) {
    std::string rec, backup;
    HangUpDuringARecording(false, rec, backup);
    ASSERT_FALSE(HasFatalFailure());
    if (!realEngine)
        GTEST_SKIP() << "the test engine cannot save (DICT_LINES_ENGINE=test)";
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
    EXPECT_FALSE(dict::test::Exists(backup)) << "saved: the backup copy is no longer needed";
    // saved as a sound file again: what was recorded is shorter than the tail cut off its end
    const double seconds = dict::test::WavSeconds(rec);
    EXPECT_GT(seconds, 0.0);
    EXPECT_LE(seconds, 3.0 + 0.01);
}

// The test engine stands in here: it cannot save, which is the failure this test needs.
TEST_F(Lines, AFailedSaveAtAHangUpKeepsTheBackup) {
    std::string rec, backup;
    HangUpDuringARecording(true, rec, backup);
    ASSERT_FALSE(HasFatalFailure());
    // the failure is reported with the call's trace, and the backup, the recording as it was
    // before the call, stays where the report says
    ASSERT_EQ(frame.errors.size(), 1u) << frame.ErrorList();
    EXPECT_EQ(frame.errors[0].point.rfind("TD_ResetDev_2:QST_SaveFile_2", 0), 0u) << frame.ErrorList();
    EXPECT_TRUE(frame.errors[0].withTrace);
    EXPECT_NE(frame.errors[0].details.find(backup), std::string::npos);
    EXPECT_NEAR(dict::test::WavSeconds(backup), 3.0, 0.01);
}

TEST_F(Lines, AClosedServiceRefusesCallsOrAnswersWithClosed) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    for (int m = 1; m <= 2; ++m)
        PromptsFor(m);
    LineOption(1, [](CRegOpt& s) {
        s.SetBool("Close", TRUE);
        s.SetBool("PlayClose", FALSE);
    });
    LineOption(2, [](CRegOpt& s) { s.SetBool("Close", TRUE); });
    // the event log at its "Debugging" level keeps the steps of the call
    const std::string log = root.File("event.log");
    ASSERT_TRUE(AppEventLog().InitProt(log.c_str(), LOG_OPEN_KEEP));
    dict::phone::SetLogEventState(TRUE, 3);
    Start();
    TD* silent = devs->GetAt(0);
    TD* closed = devs->GetAt(1);
    // closed without the prompt: no engine, no open line
    EXPECT_EQ(silent->GetStatus(), DSTATE_CLOSE);
    EXPECT_FALSE(silent->GetEngine()->IsConnected());
    EXPECT_EQ(silent->GetLineHandle(), 0u);
    // closed with it: answers, plays "Closed", hangs up
    EXPECT_EQ(closed->GetStatus(), DSTATE_CLOSE);
    EXPECT_TRUE(closed->GetEngine()->IsConnected());
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("Voice Modem 2"));
    Pump(10000, [&] { return caller.Seen(CallEvent::HungUp); });
    EXPECT_TRUE(caller.Seen(CallEvent::Connected));
    EXPECT_TRUE(caller.Seen(CallEvent::HungUp));
    EXPECT_TRUE(WaitStatus(closed, DSTATE_CLOSE, 5000));
    AppEventLog().CloseProt();
    dict::phone::SetLogEventState(FALSE, 1);
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("p:TD_PlaySysFile_ iFile=57057(Closed)"), std::string::npos);
    EXPECT_EQ(text.find("iFile=57086(Welcome)"), std::string::npos);
    // the silent line dropped its call at the answering ring: it never rang through
    Caller refused;
    ASSERT_TRUE(refused.Connect());
    ASSERT_TRUE(refused.Dial("Voice Modem 1"));
    Pump(3000, [&] { return refused.Seen(CallEvent::HungUp) || refused.Seen(CallEvent::NoAnswer); });
    EXPECT_FALSE(refused.Seen(CallEvent::Connected));
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}

TEST_F(Lines, ServiceCommandsAndDevicesUnknownToTheEngine) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    LineOption(3, [](CRegOpt& s) {
        s.SetBool("AdwCheckIn", FALSE);
        s.SetStr("WaveIn", "No Such Device");
    });
    Start();
    // a wave-in device the engine does not list: the line fails with the device's name
    TD* failed = devs->GetAt(2);
    EXPECT_EQ(failed->GetStatus(), DSTATE_FAIL);
    EXPECT_TRUE(frame.HasError("Input Wave device 'No Such Device' not found in the system."))
        << frame.ErrorList();
    EXPECT_TRUE(frame.HasError("TD_Initialize_2:TD_LineOpen_1:TD_CheckLineOpen_1")) << frame.ErrorList();

    // closing a waiting line without the "Closed" prompt closes its line and ends its engine
    TD* line = devs->GetAt(0);
    line->SetPlayClose(FALSE);
    const DWORD pid = EnginePid(line);
    ASSERT_TRUE(line->CloseService(FALSE));
    EXPECT_EQ(line->GetStatus(), DSTATE_CLOSE);
    EXPECT_EQ(line->GetLineHandle(), 0u);
    Pump(5000, [&] { return dict::test::ProcessEnded(pid); });
    EXPECT_TRUE(dict::test::ProcessEnded(pid));
    // the closed state is stored with the line's options
    CRegOpt stored;
    ErrorSlot slot;
    ASSERT_TRUE(stored.ReadRegOpt(slot, (std::string(kProductKey) + "\\Device\\" + LineName(1)).c_str(),
                                  HKEY_CURRENT_USER));
    EXPECT_TRUE(stored.GetBool("Close"));

    // during a call the service closes when the call ends
    TD* busy = devs->GetAt(1);
    busy->SetStatus(DSTATE_GETDIGIT);
    ASSERT_TRUE(busy->CloseService(FALSE));
    EXPECT_EQ(busy->GetStatus(), DSTATE_GETDIGIT | DSTATE_WILL_BE_CLOSED);
    busy->SetStatus(DSTATE_PLAYSYS);
    EXPECT_EQ(busy->GetStatus(), DSTATE_PLAYSYS | DSTATE_WILL_BE_CLOSED);
    ASSERT_TRUE(busy->StartService()); // only takes the flag away
    EXPECT_EQ(busy->GetStatus(), DSTATE_PLAYSYS);
    busy->KillAllLineTimers();
}

TEST_F(Lines, PromptFilesAreHeldAgainstWritersWhileTheLineServes) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    LineOption(1, [this](CRegOpt& s) { s.SetStr("Help", root.File("gone.wav").c_str()); });
    Start();
    TD* line = devs->GetAt(0);
    auto canWrite = [](const std::string& p) {
        CFile f;
        const BOOL ok = f.Open(p.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
        if (ok)
            f.Close();
        return ok != FALSE;
    };
    auto canRead = [](const std::string& p) {
        CFile f;
        const BOOL ok = f.Open(p.c_str(), CFile::modeRead | CFile::shareDenyNone);
        if (ok)
            f.Close();
        return ok != FALSE;
    };
    EXPECT_FALSE(canWrite(prompts["Welcome"]));
    EXPECT_TRUE(canRead(prompts["Welcome"]));
    // a prompt whose file is missing is not held; a file nobody points at is free
    const std::string spare = root.File("spare.wav");
    std::ofstream(spare) << "RIFF";
    EXPECT_TRUE(canWrite(spare));
    // another file for "Welcome": the old one is released, the new one held
    line->SetSysFile(PROMPT_Welcome, spare.c_str());
    line->ProtectSYSFiles();
    EXPECT_TRUE(canWrite(prompts["Welcome"]));
    EXPECT_FALSE(canWrite(spare));
    // the device report names the line's devices
    const std::string info = line->GetDevInfo().GetString();
    EXPECT_EQ(info.rfind("ID            = 0\r\nName          = [Voice Modem 1]\r\n", 0), 0u) << info;
    EXPECT_NE(info.find("WaveIn_def    = [Modem 1 Rec]\r\n"), std::string::npos);
    EXPECT_NE(info.find("LINEDEVSTATUS\r\n"), std::string::npos);
    devs.reset();
    EXPECT_TRUE(canWrite(spare));
}

// The lines hold their prompt files open: the soft limit on open files is raised to the hard one
// at start, and a hard limit too small for the lines is reported while the lines still start.
TEST_F(Lines, TheOpenFileLimitIsRaisedAndOneTooSmallForTheLinesIsReported) {
    SimProcess sim(ThreeModems());
    ASSERT_TRUE(sim.Running()) << sim.Error();
    PromptsFor(1);
    rlimit lim{600, 1500}; // three lines need about 128 + 3 * 6 files, and 50 prompt files for all
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    Start();
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    EXPECT_EQ(lim.rlim_cur, 1500u);
    EXPECT_FALSE(frame.HasError("TDS_DevInitialize_11")) << frame.ErrorList();

    lim = {190, 190};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    ASSERT_TRUE(devs->DevInitialize());
    Pump(5000, [&] { return frame.HasError("TDS_DevInitialize_11"); });
    ASSERT_TRUE(frame.HasError("TDS_DevInitialize_11")) << frame.ErrorList();
    for (const auto& e : frame.errors)
        if (e.point.find("TDS_DevInitialize_11") != std::string::npos) {
            EXPECT_EQ(e.code, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
            EXPECT_NE(e.text.find("(190)"), std::string::npos) << e.text;
            EXPECT_NE(e.text.find("3 lines"), std::string::npos) << e.text;
        }
    ASSERT_EQ(devs->GetSize(), 3);
    EXPECT_TRUE(WaitStatus(devs->GetAt(0), DSTATE_WAIT)) << frame.ErrorList();
}

} // namespace
