// The Playback page's two dialogs: the mixer of the playback device, and the three durations
// of playback with automatic pauses with their spins and the hint on the hot key.

#include "APausePlayDlg.h"
#include "AdvPlayDlg.h"
#include "DlgHelpers.h"
#include "dialogsres.h"

#include "WaveDevs.h"

#include "DialogTesting.h"
#include "platform/ui/Gdi.h"
#include "MmTestSupport.h"
#include "platform/ui/UiTest.h"

using namespace dlgtest;

// The dialog works on the caller's `set`, so the changes made inside the callback are checked on
// `set` once RunModal has returned. UseMDev starts FALSE while a mixer is already named, which
// shows that the name is selected in the list even though the list is disabled.
TEST(AdvancedPlaybackDialog, ChoosesTheMixerOfTheDevice) {
    dict::mm::test::SoundRoot sound("backend = virtual\n[waveout \"Speakers\"]\nmixer = Desk\n"
                                    "[mixer \"Desk\"]\n[mixer \"Studio\"]\n");
    dict::test::TestRoot root;
    CMixerDevs mixers;
    mixers.DevInitialize();
    ASSERT_EQ(2, mixers.GetListCount());
    CWDevSet set;
    set.WDevName = "Speakers";
    set.MDevName = "Studio";
    set.UseMDev = FALSE;
    CAdvPlayDlg dlg(nullptr, set, &mixers);
    const INT_PTR r = RunModal(dlg, [](HWND h) {
        CheckShown(h, "playback_advanced");
        EXPECT_FALSE(Visible(h, IDC_ADV_NODEVICES));
        EXPECT_EQ("Studio", Text(h, IDC_ADV_MIXER)) << "the set's mixer is selected";
        EXPECT_FALSE(Enabled(h, IDC_ADV_MIXER)) << "the list follows the check box";
        ::CheckDlgButton(h, IDC_ADV_USEMIXER, BST_CHECKED);
        // CheckDlgButton sets the mark without notifying the dialog, so the click has to follow
        // before the list is enabled.
        Click(h, IDC_ADV_USEMIXER);
        EXPECT_TRUE(Enabled(h, IDC_ADV_MIXER));
        ::SendDlgItemMessage(h, IDC_ADV_MIXER, CB_SETCURSEL, 0, 0);
        // CB_SETCURSEL sends no selection-change message either, so OK has to pick up the new
        // choice from the list itself. Entry 0 is "Desk", as the checks below show.
        Click(h, IDOK);
    });
    EXPECT_EQ(IDOK, r);
    EXPECT_TRUE(set.UseMDev);
    EXPECT_EQ(CString("Desk"), set.MDevName);
    EXPECT_EQ(mixers.GetIDByName("Desk"), set.m_mixerId);
}

TEST(AdvancedPlaybackDialog, WithoutMixersSaysSoInBlue) {
    dict::mm::test::SoundRoot sound("backend = virtual\n[waveout \"Speakers\"]\n");
    dict::test::TestRoot root;
    CMixerDevs none;
    CWDevSet set;
    // The set begins with a mixer in use and a name that no device bears, so the checks after OK
    // prove that the dialog cleared all three values and did not just leave defaults alone.
    set.UseMDev = TRUE;
    set.MDevName = "Gone";
    CAdvPlayDlg dlg(nullptr, set, &none);
    DWORD colour = 0;
    RunModal(dlg, [&](HWND h) {
        CheckShown(h, "playback_advanced_none");
        EXPECT_TRUE(Visible(h, IDC_ADV_NODEVICES));
        EXPECT_EQ("there are no devices", Text(h, IDC_ADV_NODEVICES));
        EXPECT_FALSE(Enabled(h, IDC_ADV_USEMIXER));
        EXPECT_FALSE(Enabled(h, IDC_ADV_MIXER));
        // The messages are pumped before the colour is read, and it is read inside the callback
        // because the control exists only while the dialog is open.
        dict::ui::test::Pump(50);
        colour = dict::ui::test::TextColourOf(::GetDlgItem(h, IDC_ADV_NODEVICES));
        Click(h, IDOK);
    });
    EXPECT_EQ(RGB(0, 0, 255), colour);
    EXPECT_FALSE(set.IsUseMDev()) << "no mixer to use";
    EXPECT_EQ(CString(""), set.MDevName);
    EXPECT_EQ(-1, set.m_mixerId);
}

TEST(AutopausePlaybackDialog, SpinsRoundToWholeSecondsAndStayInRange) {
    dict::test::TestRoot root;
    // One step up takes 2.5 to 3 but 2.6 to 4, so a half does not round up here. One step down
    // takes 0.3 to 0, not to a negative number.
    double play = 2.5, pause = 0.3, step = 2.6;
    CAPausePlayDlg dlg(nullptr, play, pause, step);
    std::string hint;
    RunModal(dlg, [&](HWND h) {
        CheckShown(h, "playback_apause");
        hint = Text(h, IDC_APP_HINT);
        Spin(h, IDC_APP_PLAY_SPIN, 1);
        EXPECT_EQ("3", Text(h, IDC_APP_PLAY));
        Spin(h, IDC_APP_STEP_SPIN, 1);
        EXPECT_EQ("4", Text(h, IDC_APP_STEP));
        Spin(h, IDC_APP_SIZE_SPIN, -1);
        EXPECT_EQ("0", Text(h, IDC_APP_SIZE));
        // The second step down starts at the lower bound: a pause may be 0, while the playing time
        // below stops at 1.
        Spin(h, IDC_APP_SIZE_SPIN, -1);
        EXPECT_EQ("0", Text(h, IDC_APP_SIZE));
        SetText(h, IDC_APP_PLAY, "1");
        Spin(h, IDC_APP_PLAY_SPIN, -1);
        EXPECT_EQ("1", Text(h, IDC_APP_PLAY)) << "continuous playback lasts a second at least";
        // The text is set to the upper bound directly, so that a single step is enough to try to
        // pass it.
        SetText(h, IDC_APP_STEP, "1000");
        Spin(h, IDC_APP_STEP_SPIN, 1);
        EXPECT_EQ("1000", Text(h, IDC_APP_STEP));
        Click(h, IDOK);
    });
    EXPECT_EQ("Note: no hot key has been set to adjust parameters during playback.", hint);
    // OK writes the texts last shown back into the caller's three variables: "1", "0" and "1000".
    EXPECT_EQ(1.0, play);
    EXPECT_EQ(0.0, pause);
    EXPECT_EQ(1000.0, step);
}

TEST(AutopausePlaybackDialog, NamesTheHotKeyAndRefusesOutOfRange) {
    dict::test::TestRoot root;
    Boxes boxes;
    // The lookup answers for command 14 only and gives 0 for the rest, so the hint can name a key
    // only if the dialog asks for that command.
    dict::options::SetHotKeyLookup([](WORD cmd) -> DWORD { return cmd == 14 ? (0x0200 | 'P') : 0; });
    double play = 15, pause = 5, step = 3;
    CAPausePlayDlg dlg(nullptr, play, pause, step);
    std::string hint;
    bool open = false;
    RunModal(dlg, [&](HWND h) {
        hint = Text(h, IDC_APP_HINT);
        SetText(h, IDC_APP_PLAY, "0");
        Click(h, IDOK);
        // Visibility is read straight after the click, while still in the callback: a refused OK
        // must leave the dialog on the screen.
        open = ::IsWindowVisible(h) != FALSE;
    });
    // The lookup outlives the dialog, so it is taken out again. Otherwise a later test that
    // expects the "no hot key" hint would find this key.
    dict::options::SetHotKeyLookup(nullptr);
    EXPECT_EQ(0u, hint.find("Note: use <")) << hint;
    EXPECT_NE(std::string::npos, hint.find("P> to change current parameters during playback.")) << hint;
    EXPECT_TRUE(open);
    ASSERT_EQ(1u, boxes.texts.size());
    EXPECT_EQ("Please enter a number between 1 and 1000.", boxes.texts[0]);
    // The refused 0 must not reach the caller's variable, which keeps its 15.
    EXPECT_EQ(15.0, play);
}
