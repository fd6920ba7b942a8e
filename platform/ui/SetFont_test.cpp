// WM_SETFONT on the basic controls: the control takes the font's face, size and weight.

#include "Gdi.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinUser.h"

#include "TestRoot.h"

#include <QWidget>

#include <gtest/gtest.h>

#include "resource.h"

TEST(SetFont, AControlTakesTheWeightAndSizeOfTheFontItIsGiven) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    HWND dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_SETTINGS), nullptr, nullptr, 0);
    ASSERT_NE(dlg, nullptr);
    HWND label = GetDlgItem(dlg, IDC_LABEL);
    QWidget* widget = dict::ui::Find(label)->widget.data();
    // The label must start out not bold, or the check after WM_SETFONT would prove nothing.
    ASSERT_FALSE(widget->font().bold());
    LOGFONT lf{};
    ASSERT_NE(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), 0);
    lf.lfWeight = FW_BOLD;
    // A negative height means the character height in pixels, so -20 has to arrive as a pixel size
    // of 20.
    lf.lfHeight = -20;
    HFONT bold = CreateFontIndirect(&lf);
    SendMessage(label, WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    EXPECT_TRUE(widget->font().bold());
    EXPECT_EQ(widget->font().pixelSize(), 20);
    // The dialog goes first, so the font is deleted only when no control uses it.
    DestroyWindow(dlg);
    DeleteObject(bold);
}
