/*
 * Checks the telephone line list at two levels. The static helpers that turn a status word or a
 * number of seconds into display values are called directly with tables of cases and need no
 * window. The other tests put a list inside a real frame and read back its column widths and cell
 * texts. They set up a test root and an application object before the first window, and destroy
 * the list before its frame.
 */
#include "View.h"

#include "TD.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WinApp.h"
#include "appres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cases pin which flag wins: a closed line stays "Closed" even with DSTATE_FAIL set, and
// DSTATE_WILL_BE_CLOSED adds its suffix to an online state but gives no text by itself.
TEST(View, StatusTextsAndIconsFollowTheFirstRuleThatApplies) {
    struct Case {
        DWORD status;
        const char* text;
        // 0 is shared by closed, failed, waiting and blank states; 1 goes with playing, 2 with
        // recording, 3 with the other online cases, a paused recording included.
        int image;
    } cases[] = {
        {DSTATE_CLOSE, "Closed", 0},
        {DSTATE_CLOSE | DSTATE_FAIL, "Closed", 0},
        {DSTATE_INIT, "Fail", 0},
        {DSTATE_FAIL, "Fail", 0},
        {DSTATE_MESS_LINE_CLOSE, "Fail", 0},
        {DSTATE_WAIT, "Waiting", 0},
        {DSTATE_CONNECTED, "OnLine", 3},
        {DSTATE_GETDIGIT | DSTATE_WILL_BE_CLOSED, "OnLine\\will be closed", 3},
        {DSTATE_USERPLAY_PLAY, "OnLine", 1},
        {DSTATE_USERREC_REC, "OnLine", 2},
        {DSTATE_USERREC_PAUSA, "OnLine", 3},
        {0, "", 0},
        {DSTATE_WILL_BE_CLOSED, "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(View::GetStatusText(c.status), c.text) << std::hex << c.status;
        EXPECT_EQ(View::GetStatusImage(c.status), c.image) << std::hex << c.status;
    }
}

// Hours do not wrap at a day and may outgrow two digits: 360001 seconds give "100:00:01". A
// negative count shows as zero.
TEST(View, SessionClockText) {
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {2 * 3600 + 3 * 60 + 4, "02:03:04"},
        {12 * 3600, "12:00:00"},
        {100 * 3600 + 1, "100:00:01"},
        {-5, "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(View::GetSessionTimeText(c.seconds), c.text) << c.seconds;
}

// A list in a window 800 pixels wide takes its columns from the stored percentages; without lines
// it shows one "No devices" row, and its popup has nothing to offer for it.
TEST(View, ColumnsFromTheWindowWidthAndTheEmptyList) {
    dict::test::TestRoot root;
    CWinApp app("ViewTest");
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), "frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 300,
                               nullptr, nullptr));
    View view;
    ASSERT_TRUE(view.CreateView(&frame, CRect(0, 0, 780, 260)));
    // These are 45, 13, 24 and 15 percent of the frame's 800 pixels, not of the 780 passed as the
    // view's own width: 800 * 0.45 = 360.
    const int widths[] = {360, 104, 192, 120};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.GetColumnWidth(i), widths[i]) << i;
    EXPECT_EQ(GetLineView(), &view);

    view.RefillDevices();
    // An assertion that ends the test, because the checks below read and write row 0.
    ASSERT_EQ(view.GetItemCount(), 1);
    EXPECT_EQ(view.GetItemText(0, 0), "No devices");
    EXPECT_FALSE(View::CanStart(nullptr));
    EXPECT_FALSE(View::CanHangUp(nullptr));
    EXPECT_FALSE(View::CanClose(nullptr));

    // the session messages fill and clear their columns
    view.SendMessage(WM_MESS_CURUSER, 0, reinterpret_cast<LPARAM>("Ann"));
    view.SendMessage(WM_MESS_SESSTIME, 0, reinterpret_cast<LPARAM>("00:01:02"));
    EXPECT_EQ(view.GetItemText(0, 2), "Ann");
    EXPECT_EQ(view.GetItemText(0, 3), "00:01:02");
    // A null text empties the cell; wParam picks the row.
    view.SendMessage(WM_MESS_CURUSER, 0, 0);
    view.SendMessage(WM_MESS_SESSTIME, 0, 0);
    view.SendMessage(WM_MESS_CURUSER, 5, reinterpret_cast<LPARAM>("nobody")); // no such row
    EXPECT_EQ(view.GetItemText(0, 2), "");
    EXPECT_EQ(view.GetItemText(0, 3), "");

    view.SetDevStatus(0, DSTATE_WAIT);
    EXPECT_EQ(view.GetItemText(0, 1), "Waiting");
    view.SetDevStatus(3, DSTATE_WAIT); // out of range: nothing
    view.DestroyWindow();
    frame.DestroyWindow();
}

// At the main window's default width (500) every column shows its whole title: a column too narrow
// for its title takes the room from the widest one.
TEST(View, EveryColumnTitleIsWholeAtTheDefaultWidth) {
    dict::test::TestRoot root;
    CWinApp app("ViewTest");
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), "frame", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300,
                               nullptr, nullptr));
    View view;
    CRect client;
    frame.GetClientRect(&client);
    ASSERT_TRUE(view.CreateView(&frame, client));
    frame.ShowWindow(SW_SHOW);
    // Gives the messages raised by showing the window time to run before the picture is taken and
    // the texts are measured.
    dict::ui::test::Pump(100);
    dict::ui::test::Screenshot(frame.GetSafeHwnd(), "ringmoor_line_list_default_width");
    const std::vector<std::string> cut = dict::ui::test::CutTexts(frame.GetSafeHwnd());
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    const std::vector<std::string> hidden = dict::ui::test::ColumnsOutOfView(frame.GetSafeHwnd());
    EXPECT_TRUE(hidden.empty()) << ::testing::PrintToString(hidden);
    int total = 0;
    for (int i = 0; i < 4; ++i)
        total += view.GetColumnWidth(i);
    EXPECT_LE(total, 500) << "the columns still fit the window";
    // A 45 percent share of 500 is 225 pixels, so this column may give up at most 25 to the narrow
    // ones.
    EXPECT_GE(view.GetColumnWidth(0), 200) << "the device column keeps most of its share";
    view.DestroyWindow();
    frame.DestroyWindow();
}

} // namespace
