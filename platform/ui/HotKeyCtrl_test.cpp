/*
 * Checks the hot-key control in a dialog: a combination set by the program must read back as the
 * same code and give the expected name, and a key press must change the code and notify the dialog
 * once. The log is emptied before the press so that it holds that one entry.
 */
#include "CommCtrlTest.h"

#include <string>
#include <vector>

using dict::ui::test::Pump;

class HotKey : public CommCtrlTest {};

TEST_F(HotKey, KeysBecomeTheCodeAndItsName) {
    ASSERT_TRUE(Attach(hk, IDC_CTL_HOTKEY));
    hk.SetHotKey(VK_F5, HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    EXPECT_EQ(hk.GetHotKey(), static_cast<DWORD>(MAKEWORD(VK_F5, HOTKEYF_CONTROL | HOTKEYF_SHIFT)));
    EXPECT_EQ(std::string(hk.GetHotKeyName()), "Ctrl + Shift + F5");
    hk.SetHotKey(VK_LEFT, HOTKEYF_ALT);
    EXPECT_EQ(std::string(hk.GetHotKeyName()), "Alt + Left");
    hk.SetHotKey(VK_NEXT, 0);
    EXPECT_EQ(std::string(hk.GetHotKeyName()), "Page Down");
    dlg.log.clear();
    ::SetFocus(hk);
    dict::ui::test::PressKey(hk, 'K', true);
    dict::ui::test::WaitFor([&] {
        return hk.GetHotKey() == static_cast<DWORD>(MAKEWORD('K', HOTKEYF_SHIFT)) && !dlg.log.empty();
    });
    EXPECT_EQ(hk.GetHotKey(), static_cast<DWORD>(MAKEWORD('K', HOTKEYF_SHIFT)));
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"hotkey changed"}));
    // Backspace without a modifier clears the combination.
    dict::ui::test::PressKey(hk, VK_BACK);
    dict::ui::test::WaitFor([&] { return hk.GetHotKey() == 0u; });
    EXPECT_EQ(hk.GetHotKey(), 0u);
}
