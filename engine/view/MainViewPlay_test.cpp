// The main view's playback against the virtual playback device: what reaches the device, the
// one stop event of every playback whatever ends it, pause with step back, automatic pauses,
// Auto Stop at the marks, steps and the speed commands.

#include "ViewFixture.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
// Drives playback through direct calls, commands and window messages, then checks the view's
// position, its event and state logs, and the bytes the virtual device wrote to played.wav. The
// options set on the fixture, such as step back, automatic pause and Auto Stop, change how the
// next playback runs. Positions and lengths are in bytes of 16-bit mono sound, so a position can
// be compared directly with a size or a mark. Playback goes on while the fixture waits, so a test
// waits for the stop event or for a condition before it reads the results.
constexpr DWORD kRate = 8000;
constexpr DWORD kSec = kRate * 2; // bytes of one second (16-bit mono)

// Keeps the entries equal to either code, in their logged order and with repeats, so a test can
// ignore unrelated events.
std::vector<int> Only(const std::vector<int>& log, int a, int b) {
    std::vector<int> out;
    for (int e : log)
        if (e == a || e == b)
            out.push_back(e);
    return out;
}
} // namespace

TEST(MainViewPlay, PlaysTheWholeSoundAndEndsWithOneStopEvent) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_NE(v, nullptr);
    const Bytes samples = Samples(2 * kRate);
    ASSERT_TRUE(f.Open(samples));
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    EXPECT_TRUE(v->IsPlayingNow());
    EXPECT_GT(v->GetQueuedBuffers(), 0);
    EXPECT_LE(v->GetQueuedBuffers(), 3) << "playback starts with three buffers queued";
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY));
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPPLAY});
    // State 1 tells the frame that playback runs and 2 that it stopped; a pause would add a 3
    // between them.
    EXPECT_EQ(v->GetStateLog(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(v->IsPlayingNow());
    EXPECT_EQ(v->GetPos(), samples.size());
    EXPECT_EQ(v->GetQueuedBuffers(), 0);
    EXPECT_EQ(WavData(f.File("played.wav")), samples) << "every sample reached the device once, in order";
}

TEST(MainViewPlay, StartAtTheEndRestartsAndBackwardAtZeroDoesNothing) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(kRate / 2)));
    // Backward at 0: refused, no event.
    EXPECT_FALSE(v->StartPlayView(TRUE, 1.0));
    EXPECT_TRUE(f.Events().empty());
    // Less than one block left: playback starts from the beginning.
    v->SetPos(v->GetSound()->GetLength(), TRUE, TRUE);
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY));
    // The sound has 4000 samples, so 8000 bytes prove that the whole of it was played from 0 and
    // not just a remainder at the end.
    EXPECT_EQ(WavData(f.File("played.wav")).size(), kSec / 2);
    // A stop request when nothing plays posts nothing.
    v->StopPlayView();
    ::SendMessage(v->m_hWnd, WM_OLESTOPPLAY, 0, 0);
    // The log still holds only the stop of the playback above; neither the direct call nor the
    // message added a second one.
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPPLAY});
}

TEST(MainViewPlay, BackwardPlayEndsAtZero) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(kRate)));
    v->SetPos(kSec / 2, TRUE, TRUE);
    ASSERT_TRUE(v->StartPlayView(TRUE, 1.0));
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY));
    EXPECT_EQ(v->GetPos(), 0u);
    // Backward play from the middle covers only what lies before it: from byte 8000 down to 0
    // gives 8000 bytes on the device.
    EXPECT_EQ(WavData(f.File("played.wav")).size(), kSec / 2);
}

TEST(MainViewPlay, StopPauseAndResumeEachEndInExactlyOneStopEvent) {
    Fixture f(Samples(100), 2);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(4 * kRate)));
    // Stopped by hand.
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    // Wait until the position has moved, so that the stop hits a playback under way and not one
    // that has just been queued.
    f.Until([&] { return v->GetPos() > 0; });
    v->DoCommand(viewcmd::Stop);
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPPLAY});
    // Paused with a step back of 1 s from about 1 s: resumes from 0 and plays to the end.
    f.opts.SetBool("PlayStepBackUse", TRUE, FALSE);
    f.opts.SetDouble("PlayStepBackSize", 1.0, FALSE);
    v->SetPos(0, TRUE, TRUE);
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    // At 8000 bytes or a little more, a step back of 16000 would end below zero, which is the case
    // the next checks need.
    f.Until([&] { return v->GetPos() >= kSec / 2; });
    ::SendMessage(v->m_hWnd, WM_OLEPAUSE, 0, 0);
    EXPECT_TRUE(v->IsPausedNow());
    EXPECT_EQ(v->GetPos(), 0u) << "the step back goes to 0, not below";
    ::SendMessage(v->m_hWnd, WM_OLEPAUSE, 0, 0); // already paused: nothing
    EXPECT_TRUE(v->IsPausedNow());
    ::SendMessage(v->m_hWnd, WM_OLERESUME, 0, 0);
    EXPECT_FALSE(v->IsPausedNow());
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY, 15000));
    // The log already holds the stop made by hand, so the resumed playback is over only when there
    // are two entries.
    f.Until([&] { return v->GetEventLog().size() >= 2; }, 15000);
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_STOPPLAY, VIEWDISP_STOPPLAY}));
    EXPECT_EQ(v->GetPos(), v->GetSound()->GetLength());
    const auto& states = v->GetStateLog();
    // The second pause message must not be told to the frame again, so state 3 may appear once in
    // the whole log.
    EXPECT_EQ(std::count(states.begin(), states.end(), 3), 1) << "one pause told to the frame";
}

// An automatic pause that starts on the last queued buffer: the resume finds nothing to play and
// ends the playback with its event (it does not stay "playing" forever).
TEST(MainViewPlay, AutomaticPauseOnTheLastBufferEndsAtResume) {
    Fixture f(Samples(100), 0);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(kRate)));
    f.opts.SetBool("PlayAPauseUse", TRUE, FALSE);
    // The interval is as long as the sound, 8000 samples or 1 s, so the pause falls due just as
    // the last buffer finishes.
    f.opts.SetDouble("PlayAPausePlay", 1.0, FALSE);
    f.opts.SetDouble("PlayAPauseSize", 0.0, FALSE);
    f.opts.SetDouble("PlayAPauseStep", 0.0, FALSE);
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY, 5000)) << "playback never ended";
    EXPECT_FALSE(v->IsPlayingNow());
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPPLAY});
    EXPECT_EQ(WavData(f.File("played.wav")).size(), kSec);
}

TEST(MainViewPlay, AutoStopStopsAtTheLeftMarkThenAtTheRightMark) {
    Fixture f(Samples(100), 0);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(3 * kRate)));
    f.opts.SetBool("ViewAutoStop", TRUE, FALSE);
    // The marks are at bytes 16000 and 32000 of a sound of 48000, so stopping at either differs
    // from reaching the end.
    v->SetSelection(kSec, 2 * kSec);
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY));
    EXPECT_EQ(v->GetPos(), kSec) << "from before the selection: stops at the left mark";
    // Byte 20000 lies between the marks, so the left one is already behind and the right one is
    // next.
    v->SetPos(kSec + kSec / 4, TRUE, TRUE);
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    f.Until([&] { return v->GetEventLog().size() == 2; });
    EXPECT_EQ(v->GetPos(), 2 * kSec) << "from inside the selection: stops at the right mark";
    EXPECT_FALSE(v->IsPlayingNow());
}

TEST(MainViewPlay, SpeedCommandsStayInRangeAndStopOnceAtNormal) {
    Fixture f(Samples(100), 1);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(10 * kRate)));
    f.opts.SetDouble("PlaySpeedPlus", 0.5, FALSE);
    f.opts.SetDouble("PlaySpeedMinus", 0.3, FALSE);
    // The first step down by 0.3 is expected to give 0.7, so a speed of 0.0 passed here must start
    // the playback at 1.0.
    ASSERT_TRUE(v->StartPlayView(FALSE, 0.0));
    v->PauseView(FALSE); // paused: the speed changes without moving the position
    const struct {
        UINT cmd;
        double speed;
    } steps[] = {
        {viewcmd::SpeedDown, 0.7}, {viewcmd::SpeedDown, 0.5}, {viewcmd::SpeedDown, 0.5},
        {viewcmd::SpeedUp, 0.8},   {viewcmd::SpeedUp, 1.0},   {viewcmd::SpeedUp, 1.5},
        {viewcmd::SpeedUp, 2.0},   {viewcmd::SpeedUp, 2.5},   {viewcmd::SpeedUp, 3.0},
        {viewcmd::SpeedUp, 3.0},   {viewcmd::SpeedDown, 2.5}, {viewcmd::SpeedNormal, 1.0},
        {viewcmd::SpeedUp, 1.5},   {viewcmd::SpeedDown, 1.0},
    };
    for (const auto& s : steps) {
        v->ChangeSpeed(s.cmd);
        EXPECT_DOUBLE_EQ(v->GetSpeed(), s.speed) << s.cmd;
    }
    // The rules of the three commands follow the speed.
    EXPECT_FALSE(v->CheckCmd(viewcmd::SpeedNormal));
    EXPECT_TRUE(v->CheckCmd(viewcmd::SpeedUp));
    v->StopPlayView();
    EXPECT_FALSE(v->CheckCmd(viewcmd::SpeedUp));
}

TEST(MainViewPlay, PlaysFasterWithTheSpeedChanger) {
    Fixture f(Samples(100), 0);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(3 * kRate)));
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.5));
    EXPECT_DOUBLE_EQ(v->GetSpeed(), 1.5);
    ASSERT_TRUE(f.UntilEvent(VIEWDISP_STOPPLAY));
    const double played = WavData(f.File("played.wav")).size() / double(kSec);
    EXPECT_NEAR(played, 2.0, 0.15) << "3 s at 1.5 times";
    // The position counts bytes of the source sound, so it ends at 48000 although the device got
    // only about 32000.
    EXPECT_EQ(v->GetPos(), 3 * kSec);
}

TEST(MainViewPlay, StepsAndHomeEndFollowTheRules) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(3 * kRate)));
    f.opts.SetDouble("ViewStepValue", 1.0, FALSE);
    v->StepRight();
    EXPECT_EQ(v->GetPos(), kSec);
    v->StepBy(0.25);
    EXPECT_EQ(v->GetPos(), kSec + kSec / 4);
    v->StepBy(-5.0);
    EXPECT_EQ(v->GetPos(), 0u) << "a step past the start stops at 0";
    v->StepLeft();
    EXPECT_EQ(v->GetPos(), 0u) << "Left is refused at 0";
    // Fifty seconds is far past the end of a 3 s sound, so the step is cut to the length, 48000
    // bytes.
    v->StepBy(50.0);
    EXPECT_EQ(v->GetPos(), 3 * kSec);
    ::SendMessage(v->m_hWnd, WM_OLEHOME, 0, 0);
    EXPECT_EQ(v->GetPos(), 0u);
    ::SendMessage(v->m_hWnd, WM_OLEEND, 0, 0);
    EXPECT_EQ(v->GetPos(), 3 * kSec);
    ::SendMessage(v->m_hWnd, WM_OLESTEPLEFT, 0, 0);
    EXPECT_EQ(v->GetPos(), 2 * kSec);
    EXPECT_EQ(Only(f.Events(), 2, 3), std::vector<int>{}) << "no events from moving";
}
