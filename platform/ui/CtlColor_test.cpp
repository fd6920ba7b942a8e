// Colours answered through WM_CTLCOLOR...: what the parent sets on the device context and
// the brush it gives are what the control is drawn with.

#include "CtlColor.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinUser.h"

#include "TestRoot.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

#include "resource.h"

namespace {
HBRUSH g_red = nullptr;
HBRUSH g_green = nullptr;
// Counts by message; it is global because ColorProc has no other way to reach the test, which
// clears it first.
std::map<UINT, int> g_asked;

// For the colour messages a dialog procedure returns the brush itself. Controls other than the
// label and the name field fall through to FALSE and keep their defaults.
INT_PTR ColorProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_CTLCOLORDLG) {
        ++g_asked[msg];
        return reinterpret_cast<INT_PTR>(g_green);
    }
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLOREDIT) {
        ++g_asked[msg];
        HWND ctl = reinterpret_cast<HWND>(lParam);
        auto dc = reinterpret_cast<HDC>(wParam);
        if (GetDlgCtrlID(ctl) == IDC_LABEL) {
            SetTextColor(dc, RGB(0, 0, 255));
            SetBkColor(dc, RGB(255, 0, 0));
            return reinterpret_cast<INT_PTR>(g_red);
        }
        if (GetDlgCtrlID(ctl) == IDC_NAME) {  // read-only: asks as a static
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
        }
    }
    return FALSE;
}

// Renders the widget off screen and masks out alpha, so the result compares with plain 0xRRGGBB
// numbers.
QRgb PixelAt(HWND h, int x, int y) {
    auto w = dict::ui::Find(h);
    return w->widget->grab().toImage().pixel(x, y) & 0xFFFFFF;
}
} // namespace

TEST(CtlColor, AnsweredBrushesAndTextColoursPaintTheControlsAndTheDialog) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    g_red = CreateSolidBrush(RGB(255, 0, 0));
    g_green = CreateSolidBrush(RGB(0, 128, 0));
    g_asked.clear();
    HWND dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_SETTINGS), nullptr, &ColorProc, 0);
    ASSERT_NE(dlg, nullptr);
    // Made read-only before the first paint, so the edit asks with WM_CTLCOLORSTATIC from the
    // start.
    SendDlgItemMessage(dlg, IDC_NAME, EM_SETREADONLY, TRUE, 0);
    ShowWindow(dlg, SW_SHOW);
    // The questions are sent from paint events, so events must run before the counters and
    // palettes are checked.
    dict::ui::test::Pump(50);
    dict::ui::test::Screenshot(dlg, "ctlcolor_settings");
    EXPECT_GT(g_asked[WM_CTLCOLORSTATIC], 0);
    EXPECT_GT(g_asked[WM_CTLCOLORDLG], 0);
    HWND label = GetDlgItem(dlg, IDC_LABEL);
    // A pixel is a QRgb with red in the high byte, hence 0xFF0000, while the COLORREF RGB(255, 0,
    // 0) is 0x0000FF.
    EXPECT_EQ(PixelAt(label, 1, 1), 0xFF0000u) << "the brush fills the static";
    EXPECT_EQ(dict::ui::Find(label)->widget->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(PixelAt(dlg, 2, 2), 0x008000u) << "WM_CTLCOLORDLG's brush is the dialog's background";
    HWND right = GetDlgItem(dlg, IDC_RIGHT);
    EXPECT_NE(PixelAt(right, 1, 1), 0xFF0000u) << "a control without an answer keeps its colours";
    COLORREF window = GetSysColor(COLOR_WINDOW);
    auto* edit = dict::ui::Find(GetDlgItem(dlg, IDC_NAME))->widget.data();
    // An edit's background goes to the Base role, unlike the Window role used for the label and
    // the dialog.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(GetRValue(window), GetGValue(window), GetBValue(window)));
    DestroyWindow(dlg);
    // The brushes go after the window, since its colour handler hands them out as long as it can
    // paint.
    EXPECT_TRUE(DeleteObject(g_red));
    EXPECT_FALSE(DeleteObject(g_red)) << "deleted once";
    EXPECT_FALSE(DeleteObject(GetSysColorBrush(COLOR_WINDOW))) << "system brushes are not ours to delete";
    DeleteObject(g_green);
}

// Each call reports failure by its own value: CLR_INVALID for a colour, 0 for a mode, null for a
// brush. Both -1 and 99 lie outside the system colour indexes.
TEST(CtlColor, DeviceContextCallsOutsideAnExchangeFail) {
    HDC bogus = reinterpret_cast<HDC>(0x1234);
    EXPECT_EQ(SetTextColor(bogus, RGB(1, 2, 3)), static_cast<COLORREF>(CLR_INVALID));
    EXPECT_EQ(SetBkMode(bogus, TRANSPARENT), 0);
    EXPECT_EQ(GetSysColorBrush(-1), nullptr);
    EXPECT_EQ(GetSysColorBrush(99), nullptr);
    COLORREF c = 0;
    // ApplyColors depends on this way back from a brush to its colour, for system brushes as well
    // as created ones.
    EXPECT_TRUE(dict::ui::BrushColor(GetSysColorBrush(COLOR_BTNFACE), c));
    EXPECT_EQ(c, GetSysColor(COLOR_BTNFACE));
}
