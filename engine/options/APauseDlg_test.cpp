// The autopause parameters dialog on the program's option store: bounds put right before a
// second OK, the last values of the run, the check box alone, and the modeless dialog that goes
// without saving when another window is activated.

#include "APauseDlg.h"
#include "dialogsres.h"

#include "AppOptProf.h"
#include "AudioEnv.h"

#include "DialogTesting.h"

using namespace dlgtest;

namespace {
// Members are built in this order and destroyed in reverse, so root outlives opts. The destructor
// withdraws the store from dict::audio before opts dies, so no pointer to it stays behind for the
// next test.
struct Store {
    dict::test::TestRoot root;
    CAppOptProf opts;
    Store() {
        opts.SetProduct("EDITION_LUNT", "cor");
        dict::audio::SetOptions(&opts);
    }
    ~Store() { dict::audio::SetOptions(nullptr); }
};

// Runs the modal dialog once; act acts on it and presses what it likes.
void RunDlg(const std::function<void(HWND)>& act) {
    CAPauseDlg dlg(TRUE, nullptr);
    RunModal(dlg, act);
}
} // namespace

TEST(AutopauseDialog, BoundsArePutRightBeforeTheValuesAreSaved) {
    Store s;
    RunDlg([&](HWND h) {
        CheckShown(h, "apause");
        EXPECT_EQ("15", Text(h, IDC_AP_PLAY));
        EXPECT_EQ("", Text(h, IDC_AP_LAST_PLAY)) << "no last value at the start of the run";
        EXPECT_FALSE(Enabled(h, IDC_AP_PLAY)) << "automatic pauses are off";
        ::CheckDlgButton(h, IDC_AP_USE, BST_CHECKED);
        // CheckDlgButton changes the mark without sending BN_CLICKED, so this click is what makes
        // OnUse enable the fields.
        Click(h, IDC_AP_USE);
        EXPECT_TRUE(Enabled(h, IDC_AP_PLAY));
        SetText(h, IDC_AP_PLAY, "0");
        // 0 is below the lower limit of 1, so this OK only corrects the field and returns before
        // the store is written.
        Click(h, IDOK);
        EXPECT_TRUE(::IsWindowVisible(h)) << "put right, not saved";
        EXPECT_EQ("1", Text(h, IDC_AP_PLAY));
        EXPECT_EQ(15.0, s.opts.GetDouble("PlayAPausePlay"));
        // The field now holds 1, nothing is clamped, and the same button saves and closes.
        Click(h, IDOK);
        EXPECT_FALSE(::IsWindowVisible(h));
    });
    EXPECT_EQ(1.0, s.opts.GetDouble("PlayAPausePlay"));
    EXPECT_TRUE(s.opts.GetBool("PlayAPauseUse"));
}

TEST(AutopauseDialog, LastValuesFollowAChangeOfAValueOnly) {
    Store s;
    RunDlg([](HWND h) {
        ::CheckDlgButton(h, IDC_AP_USE, BST_CHECKED);
        Click(h, IDC_AP_USE);
        Click(h, IDOK); // the check box alone
    });
    // All three values equalled those read at opening, so OnOK left the last values at -1, which
    // means none.
    EXPECT_EQ(-1.0, s.opts.m_apauseSize);
    RunDlg([](HWND h) {
        EXPECT_EQ("", Text(h, IDC_AP_LAST_SIZE));
        // Only the size changes, yet the next run must show last values for all three fields,
        // because they are recorded together.
        SetText(h, IDC_AP_SIZE, "7");
        Click(h, IDOK);
    });
    RunDlg([](HWND h) {
        EXPECT_EQ("15", Text(h, IDC_AP_LAST_PLAY));
        EXPECT_EQ("5", Text(h, IDC_AP_LAST_SIZE));
        EXPECT_EQ("3", Text(h, IDC_AP_LAST_STEP));
        EXPECT_EQ("7", Text(h, IDC_AP_SIZE));
        Spin(h, IDC_AP_PLAY_SPIN, 1);
        EXPECT_EQ("16", Text(h, IDC_AP_PLAY));
        SetText(h, IDC_AP_PLAY, "1");
        Spin(h, IDC_AP_PLAY_SPIN, -1);
        EXPECT_EQ("1", Text(h, IDC_AP_PLAY));
        // From 2.5 a step up lands on the whole number 3, not on 3.5.
        SetText(h, IDC_AP_STEP, "2.5");
        Spin(h, IDC_AP_STEP_SPIN, 1);
        EXPECT_EQ("3", Text(h, IDC_AP_STEP));
        Click(h, IDCANCEL);
    });
    EXPECT_EQ(7.0, s.opts.GetDouble("PlayAPauseSize"));
    EXPECT_EQ(15.0, s.opts.GetDouble("PlayAPausePlay")) << "Cancel saved nothing";
    EXPECT_EQ(CString("12"), CAPauseDlg::LastValueText(12.0));
    EXPECT_EQ(CString("2.5"), CAPauseDlg::LastValueText(2.5));
    EXPECT_EQ(CString(""), CAPauseDlg::LastValueText(-1.0));
}

TEST(AutopauseDialog, ModelessGoesWithoutSavingWhenAnotherWindowIsActivated) {
    Store s;
    CWnd other;
    other.CreateEx(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    // Made with new and never deleted here, because the modeless dialog deletes itself in
    // PostNcDestroy.
    auto* dlg = new CAPauseDlg(FALSE);
    ASSERT_TRUE(dlg->Create(IDD_APAUSE));
    // The handle is kept apart since dlg dangles once the window has gone; the checks after that
    // use only h.
    HWND h = dlg->m_hWnd;
    // The dialog has to be active first, as only losing the activation makes it close.
    dlg->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(h);
    dict::ui::test::Pump(100);
    ::CheckDlgButton(h, IDC_AP_USE, BST_CHECKED);
    Click(h, IDC_AP_USE);
    SetText(h, IDC_AP_PLAY, "40");
    ::SetForegroundWindow(other.m_hWnd);
    dict::ui::test::WaitFor([h] { return !::IsWindow(h); });
    EXPECT_FALSE(::IsWindow(h)) << "the modeless dialog is gone";
    EXPECT_EQ(15.0, s.opts.GetDouble("PlayAPausePlay"));
    EXPECT_FALSE(s.opts.GetBool("PlayAPauseUse"));
    other.DestroyWindow();
}
