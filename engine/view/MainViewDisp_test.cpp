// The main view's display on the offscreen window layer: the slider and volume formulas, the
// texts of the position, file and markers panels, the transport pictures, the level meter, the
// status strip's modes and priorities, the progress line's half-second rule and the markers
// panel's layout.

#include "ViewFixture.h"
#include "displayres.h"
#include "viewres.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
// At 16-bit mono a sample takes two bytes, so sample counts multiply by kRate while positions,
// which are bytes, multiply by kSec: 8000 samples are one second and so are 16000 bytes.
constexpr DWORD kRate = 8000;
constexpr DWORD kSec = kRate * 2; // bytes of one second (16-bit mono)

// The buffer holds 255 characters plus the closing zero, so a longer text comes back cut off.
std::string Text(CMainView* v, UINT id) {
    char buf[256] = {};
    ::GetWindowText(::GetDlgItem(v->m_hWnd, static_cast<int>(id)), buf, sizeof buf);
    return buf;
}

// Shown by the view (the frame itself may be hidden).
// A control's rectangle in the view's client coordinates.
RECT Place(CMainView* v, UINT id) {
    // GetWindowRect gives screen coordinates. The two ScreenToClient calls convert the rectangle
    // in place, corner by corner, relying on left/top and right/bottom lying in memory like two
    // POINTs.
    RECT r{};
    ::GetWindowRect(::GetDlgItem(v->m_hWnd, static_cast<int>(id)), &r);
    ::ScreenToClient(v->m_hWnd, reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(v->m_hWnd, reinterpret_cast<POINT*>(&r.right));
    return r;
}

bool Visible(CMainView* v, UINT id) {
    HWND h = ::GetDlgItem(v->m_hWnd, static_cast<int>(id));
    // Reads the control's own style bit. IsWindowVisible would also require the parents to be
    // visible and would fail while the frame is hidden.
    return h && (::GetWindowLong(h, GWL_STYLE) & WS_VISIBLE);
}

// The message depends on the kind of control: BM_GETIMAGE for buttons, STM_GETIMAGE for static
// pictures. The handle is only compared with the view's own bitmaps, so it must not be deleted
// here.
HANDLE ImageOf(CMainView* v, UINT id, UINT msg) {
    return reinterpret_cast<HANDLE>(
        ::SendDlgItemMessage(v->m_hWnd, static_cast<int>(id), msg, IMAGE_BITMAP, 0));
}
} // namespace

TEST(MainViewDisp, TheFirstShowHasRealPicturesAndNoOverlappingControls) {
    Fixture f(Samples(100));
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    CMainView* v = f.Make();
    ASSERT_NE(v, nullptr);
    // 3 * kRate samples last exactly three seconds, which gives the length and remaining texts
    // expected below.
    ASSERT_TRUE(f.Open(Samples(3 * kRate), "take.wav"));
    f.frame->ShowWindow(SW_SHOW);
    // Showing the frame only queues painting. The messages have to run before the screenshot or it
    // would catch an unpainted window.
    dict::ui::test::Pump(50);
    const std::string png = dict::ui::test::Screenshot(f.frame->m_hWnd, "corvane_view_open");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(f.frame->m_hWnd).empty())
        << ::testing::PrintToString(dict::ui::test::LayoutProblems(f.frame->m_hWnd));
    EXPECT_NE(Text(v, IDC_MV_FILEGROUP).find("take.wav"), std::string::npos) << Text(v, IDC_MV_FILEGROUP);
    EXPECT_EQ(Text(v, IDC_MV_LENGTH), "0:03.0 sec.");
    // The trailing blank belongs to the position and remaining texts, so it must stay in the
    // comparison.
    EXPECT_EQ(Text(v, IDC_MV_POSITION), "0:00.0 ");
    EXPECT_EQ(Text(v, IDC_MV_REMAIN), "-0:03.0 ");
    // Pictures are compared by handle: the control must hold the very bitmap the view returns for
    // that resource.
    EXPECT_EQ(ImageOf(v, IDC_MV_PLAY, BM_GETIMAGE), v->GetImage(IDB_MV_PLAY));
    EXPECT_EQ(ImageOf(v, IDC_MV_STOP, BM_GETIMAGE), v->GetImage(IDB_MV_STOP_OFF)) << "nothing to stop";
    EXPECT_EQ(ImageOf(v, IDC_MV_FILEPIC, STM_GETIMAGE), v->GetImage(IDB_MV_FILEPIC));
}

TEST(MainViewDisp, SliderAndVolumeFormulasAtTheEndsAndTheMiddle) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(1001))); // 2002 bytes: the middle is no round figure
    const DWORD len = v->GetSound()->GetLength();
    ASSERT_EQ(len, 2002u);
    // The slider has 200 steps and rounds to the nearest: byte 4 gives 4 * 200 / 2002 = 0.40, so
    // 0; byte 6 gives 0.60, so 1; byte 1996 gives 199.4, so 199.
    const struct {
        DWORD pos;
        int slider;
    } pos[] = {{0, 0}, {len / 2, 100}, {len, 200}, {4, 0}, {6, 1}, {1996, 199}};
    for (const auto& c : pos)
        EXPECT_EQ(v->PosToSlider(c.pos), c.slider) << c.pos;
    // The way back rounds to the nearest byte as well: step 1 is 10.01, so 10, and step 199 is
    // 1991.99, so 1992. Step 100 gives the odd offset 1001, so this formula does not align to
    // whole samples.
    const struct {
        int slider;
        DWORD pos;
    } back[] = {{0, 0}, {100, 1001}, {200, len}, {1, 10}, {199, 1992}};
    for (const auto& c : back)
        EXPECT_EQ(v->SliderToPos(c.slider), c.pos) << c.slider;
    // the volume slider has its maximum at the top (value 0)
    const struct {
        // There are 70 steps for 65535 volume units, so a volume seldom survives the round trip.
        // 1000 is about 1.07 steps from the bottom and lands on 69; reading back one step gives
        // 65535 / 70 = 936.2, cut to 936. For 32768 the middle step 35 reads back as 32767.5, cut
        // to 32767.
        DWORD volume;
        int slider;
        DWORD shown;
    } vol[] = {{65535, 0, 65535}, {0, 70, 0}, {32768, 35, 32767}, {1000, 69, 936}};
    for (const auto& c : vol) {
        v->SetVolSlider(c.volume);
        EXPECT_EQ(::SendDlgItemMessage(v->m_hWnd, IDC_MV_VOLSLIDER, TBM_GETPOS, 0, 0), c.slider) << c.volume;
        EXPECT_EQ(v->GetVolSlider(), c.shown) << c.volume;
    }
}

TEST(MainViewDisp, DraggingThePositionSliderMovesOnlyTheTextsUntilReleased) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(10 * kRate)));
    // A WM_HSCROLL sent by hand does not move the thumb, so the slider is set first. Step 100 of
    // 200 in a ten-second sound is 5.0 seconds.
    HWND slider = ::GetDlgItem(v->m_hWnd, IDC_MV_POSSLIDER);
    ::SendMessage(slider, TBM_SETPOS, TRUE, 100);
    ::SendMessage(v->m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 100), reinterpret_cast<LPARAM>(slider));
    // Tracking changes the two texts but leaves the real position at zero; it moves with
    // TB_ENDTRACK below.
    EXPECT_EQ(v->GetPos(), 0u);
    EXPECT_EQ(Text(v, IDC_MV_POSITION), "0:05.0 ");
    EXPECT_EQ(Text(v, IDC_MV_REMAIN), "-0:05.0 ");
    ::SendMessage(v->m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(v->GetPos(), 5 * kSec);
    EXPECT_EQ(Text(v, IDC_MV_POSITION), "0:05.0 ");
}

TEST(MainViewDisp, MarkersPanelShowsTheSelectionAndHidingItShrinksTheForm) {
    Fixture f(Samples(100));
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(10 * kRate)));
    f.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(20);
    // From 2.0 s to 3.5 s, as 7 * kSec / 2 is 56000 bytes. On a slider of 200 steps for ten
    // seconds this gives the selection ends 40 and 70 checked below.
    v->SetSelection(2 * kSec, 7 * kSec / 2);
    v->UpdateView();
    EXPECT_EQ(Text(v, IDC_MV_MARKSTART), "0:02.0");
    EXPECT_EQ(Text(v, IDC_MV_MARKEND), "0:03.5");
    EXPECT_EQ(Text(v, IDC_MV_MARKLEN), "Size: 0:01.5 sec.");
    EXPECT_TRUE(Visible(v, IDC_MV_MARKLEN));
    EXPECT_EQ(::SendDlgItemMessage(v->m_hWnd, IDC_MV_POSSLIDER, TBM_GETSELSTART, 0, 0), 40);
    EXPECT_EQ(::SendDlgItemMessage(v->m_hWnd, IDC_MV_POSSLIDER, TBM_GETSELEND, 0, 0), 70);

    // Both rectangles and the form size are taken while the panel is still shown, since the later
    // checks measure the change against them.
    const RECT group = Place(v, IDC_MV_MARKGROUP), before = Place(v, IDC_MV_STATUS);
    const SIZE full = v->GetFormSize();
    v->DoCommand(viewcmd::Markers);
    // The wait needs both conditions, because the panel may already be hidden while the view still
    // has its old height. Its result is not checked: after a timeout the expectations below report
    // the actual values.
    dict::ui::test::WaitFor([&] {
        RECT now{};
        ::GetClientRect(v->m_hWnd, &now);
        return !Visible(v, IDC_MV_MARKGROUP) && now.bottom == v->GetFormSize().cy;
    });
    EXPECT_FALSE(Visible(v, IDC_MV_MARKGROUP));
    EXPECT_FALSE(v->GetMarkToolBar()->GetStyle() & WS_VISIBLE);
    // The controls under the panel must move up by exactly the height of its group box, and the
    // form must lose the same height.
    EXPECT_EQ(Place(v, IDC_MV_STATUS).top, before.top - (group.bottom - group.top))
        << "the status line moves up";
    EXPECT_EQ(v->GetFormSize().cy, full.cy - (group.bottom - group.top));
    RECT client{};
    ::GetClientRect(v->m_hWnd, &client);
    EXPECT_EQ(client.bottom, v->GetFormSize().cy) << "the view fits the smaller form";
    // The same command toggles the panel back, and position and height must return to the stored
    // values without drift.
    v->DoCommand(viewcmd::Markers);
    dict::ui::test::WaitFor(
        [&] { return Place(v, IDC_MV_STATUS).top == before.top && v->GetFormSize().cy == full.cy; });
    EXPECT_EQ(Place(v, IDC_MV_STATUS).top, before.top);
    EXPECT_EQ(v->GetFormSize().cy, full.cy);
}

TEST(MainViewDisp, PlayerOnlyMarkersToolbarHasNoEditingButtons) {
    Fixture f(Samples(100), 20, "EDITION_FOTRA");
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    CMainView* v = f.Make();
    ASSERT_TRUE(v->GetMarkToolBar());
    // CommandToIndex returns a negative index when the toolbar has no button for the command, so
    // absence is tested with less than zero and presence with zero or more.
    for (UINT id : {viewcmd::Delete, viewcmd::Cut, viewcmd::Paste})
        EXPECT_LT(v->GetMarkToolBar()->CommandToIndex(id), 0) << id;
    for (UINT id : {viewcmd::SetLeftMark, viewcmd::Copy, viewcmd::AutoStop})
        EXPECT_GE(v->GetMarkToolBar()->CommandToIndex(id), 0) << id;
}

TEST(MainViewDisp, StatusStripPriorities) {
    Fixture f(Samples(100), 1);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(20 * kRate)));
    // a message shows for itself, and a second one replaces the first
    v->ShowStatusMsg(TRUE, 58507);
    // The modes seen in this test are 0 for idle, 1 for playing, 2 for a progress line and 3 for a
    // message.
    EXPECT_EQ(v->GetStatusMode(), 3);
    EXPECT_EQ(v->GetStatusText(), "Auto Stop mode is turned off");
    v->ShowStatusMsg(TRUE, 58510);
    EXPECT_EQ(v->GetStatusText(), "Play volume is turned on");
    // playing wins over messages
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    EXPECT_EQ(v->GetStatusMode(), 1);
    EXPECT_EQ(v->GetStatusText(), "Playing");
    v->ShowStatusMsg(TRUE, 58512);
    EXPECT_EQ(v->GetStatusMode(), 1) << "no message while playing";
    EXPECT_EQ(v->GetStatusText(), "Playing");
    // pausing keeps the state picture where it is and adds the pause picture
    RECT before{}, after{};
    ::GetWindowRect(::GetDlgItem(v->m_hWnd, IDC_MV_STATEPIC), &before);
    // PauseView toggles: this call pauses, and the same call further down resumes and takes the
    // pause picture away.
    v->PauseView(FALSE);
    EXPECT_EQ(v->GetStatusText(), "Paused playing");
    EXPECT_TRUE(Visible(v, IDC_MV_PAUSEPIC));
    ::GetWindowRect(::GetDlgItem(v->m_hWnd, IDC_MV_STATEPIC), &after);
    EXPECT_EQ(before.left, after.left);
    v->PauseView(FALSE);
    EXPECT_FALSE(Visible(v, IDC_MV_PAUSEPIC));
    v->StopPlayView();
    // Mode 0 also shows that the message refused during playback was not kept for later.
    EXPECT_EQ(v->GetStatusMode(), 0);
    // a progress line wins over messages too
    v->ShowProgressLine(TRUE);
    v->ShowStatusMsg(TRUE, 58512);
    EXPECT_EQ(v->GetStatusMode(), 2);
    v->ShowProgressLine(FALSE);
    EXPECT_EQ(v->GetStatusMode(), 0);
}

TEST(MainViewDisp, ProgressLineWaitsHalfASecondAndScalesFromWhereItAppears) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    // a quick operation never shows the line
    v->BeginProgress(TRUE, 58525);
    v->ProgressAddSteps(2);
    v->ProgressNextStep();
    // The whole run from 0 to 100 ends well inside the half second, so even the final figure must
    // not bring up the line.
    for (int p = 0; p <= 100; p += 10)
        v->SetProgress(p);
    EXPECT_FALSE(v->IsProgressShown());
    EXPECT_EQ(v->GetStatusMode(), 0);
    v->BeginProgress(FALSE, 0);
    // a slow one shows it from its first figure later than 500 ms, which becomes the base
    v->BeginProgress(TRUE, 58525);
    // Two steps share the scale equally, so 50 % of the first step is 25 % overall.
    v->ProgressAddSteps(2);
    v->ProgressNextStep();
    v->SetProgress(50);
    ::Sleep(550);
    // The delay alone shows nothing; it takes a new figure after it, even an unchanged one.
    v->SetProgress(50); // overall 25 %: the base
    EXPECT_TRUE(v->IsProgressShown());
    EXPECT_EQ(v->GetStatusMode(), 2);
    EXPECT_EQ(v->GetStatusText(), "Drag-Drop:");
    EXPECT_EQ(v->GetShownPercent(), 0);
    v->ProgressNextStep();
    // The shown value is (50 - 25) / (100 - 25) = 33.3 %, cut to 33. The base maps to 0 and the
    // end still maps to 100.
    v->SetProgress(0); // overall 50 %: a third of the way from 25 % to 100 %
    EXPECT_EQ(v->GetShownPercent(), 33);
    v->SetProgress(100);
    EXPECT_EQ(v->GetShownPercent(), 100);
    v->BeginProgress(FALSE, 0);
    EXPECT_EQ(v->GetStatusMode(), 0);
}

TEST(MainViewDisp, LevelMeterAndStatePictureWhileRecording) {
    Fixture f(Samples(20 * kRate), 1);
    // With both the append and the insert option off, recording overwrites, which the state
    // picture and the status text below depend on.
    f.opts.SetBool("RecModeApp", FALSE, FALSE);
    f.opts.SetBool("RecModeIns", FALSE, FALSE);
    CMainView* v = f.Make();
    f.RecordFromMic();
    ASSERT_TRUE(v->StartRecView(FALSE));
    // A level above zero has to arrive first, as the later check requires a picture other than the
    // unlit one.
    ASSERT_TRUE(f.Until([&] { return v->GetLevel() > 0; }));
    // a hidden view is brought up to date once it is shown
    f.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(20);
    v->UpdateView();
    v->UpdateView();
    HANDLE meter = ImageOf(v, IDC_MV_LEVEL, STM_GETIMAGE);
    // No messages are pumped by the test between UpdateView and this comparison, so the picture
    // and the level should still belong together.
    EXPECT_EQ(meter, v->GetLevelBmp().GetBitmap(static_cast<DWORD>(v->GetLevel())));
    EXPECT_NE(meter, v->GetLevelBmp().GetOffBitmap()) << "the meter shows the level";
    EXPECT_EQ(ImageOf(v, IDC_MV_STATEPIC, STM_GETIMAGE), v->GetImage(IDB_MV_STATE_OVERWRITE));
    EXPECT_EQ(v->GetStatusText(), "Recording in overwrite mode");
    // Gives the changed meter picture time to be painted before it is captured.
    dict::ui::test::Pump(20);
    // the meter on the screen shows lit LEDs (one colour only would be an empty meter)
    EXPECT_FALSE(dict::ui::test::IsBlankImage(
        dict::ui::test::Screenshot(::GetDlgItem(v->m_hWnd, IDC_MV_LEVEL), "corvane_view_level_meter")));
    const std::string png = dict::ui::test::Screenshot(f.frame->m_hWnd, "corvane_view_recording");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(f.frame->m_hWnd).empty());
    v->StopRecView();
}
