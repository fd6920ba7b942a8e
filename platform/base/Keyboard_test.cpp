/*
 * Checks the key tables through the public functions, with expected scan codes and names written
 * out as literals. The first test sends each virtual key to its scan code and on to its plain
 * name; the second covers extended names, a scan code without a name and a short buffer.
 */
#include "Keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string Name(UINT scan, bool extended = false) {
    char buf[64];
    const int n =
        GetKeyNameText(static_cast<LONG>((scan << 16) | (extended ? 1u << 24 : 0)), buf, sizeof buf);
    return n ? std::string(buf, static_cast<size_t>(n)) : std::string("<none>");
}
} // namespace

TEST(Keyboard, VirtualKeysToScanCodesAndNames) {
    struct Case {
        UINT vk;
        UINT scan;
        const char* name;
    } cases[] = {
        {VK_ESCAPE, 0x01, "Esc"},
        {VK_BACK, 0x0E, "Backspace"},
        {VK_TAB, 0x0F, "Tab"},
        {VK_RETURN, 0x1C, "Enter"},
        {VK_SPACE, 0x39, "Space"},
        {'A', 0x1E, "A"},
        {'Z', 0x2C, "Z"},
        {'0', 0x0B, "0"},
        {'1', 0x02, "1"},
        {VK_F1, 0x3B, "F1"},
        {VK_F10, 0x44, "F10"},
        {VK_F11, 0x57, "F11"},
        {VK_F12, 0x58, "F12"},
        {VK_F13, 0x64, "F13"},
        {VK_F24, 0x76, "F24"},
        {VK_NUMPAD1, 0x4F, "Num 1"},
        {VK_NUMPAD0, 0x52, "Num 0"},
        {VK_MULTIPLY, 0x37, "Num *"},
        {VK_ADD, 0x4E, "Num +"},
        {VK_SUBTRACT, 0x4A, "Num -"},
        {VK_DECIMAL, 0x53, "Num Del"},
        {VK_OEM_MINUS, 0x0C, "-"},
        {VK_OEM_1, 0x27, ";"},
        {VK_OEM_5, 0x2B, "\\"},
        {VK_CAPITAL, 0x3A, "Caps Lock"},
        {VK_SCROLL, 0x46, "Scroll Lock"},
        {VK_SHIFT, 0x2A, "Shift"},
        {VK_CONTROL, 0x1D, "Ctrl"},
        {VK_MENU, 0x38, "Alt"},
        // the navigation keys share the keypad's scan codes
        {VK_HOME, 0x47, "Num 7"},
        {VK_PRIOR, 0x49, "Num 9"},
        {VK_DELETE, 0x53, "Num Del"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapVirtualKey(c.vk, MAPVK_VK_TO_VSC), c.scan) << c.vk;
        EXPECT_EQ(Name(c.scan), c.name) << c.vk;
    }
    // 0xFF has no row in the key table.
    EXPECT_EQ(MapVirtualKey(0xFF, MAPVK_VK_TO_VSC), 0u);
    // End and keypad 1 share 0x4F; the keypad key must win.
    EXPECT_EQ(MapVirtualKey(0x4F, MAPVK_VSC_TO_VK), static_cast<UINT>(VK_NUMPAD1));
    EXPECT_EQ(MapVirtualKey(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
}

TEST(Keyboard, ExtendedNamesAndBuffer) {
    EXPECT_EQ(Name(0x49, true), "Page Up");
    EXPECT_EQ(Name(0x51, true), "Page Down");
    EXPECT_EQ(Name(0x1C, true), "Num Enter");
    EXPECT_EQ(Name(0x35, true), "Num /");
    EXPECT_EQ(Name(0x7F), "<none>");
    // Four bytes hold three characters and the terminator.
    char small[4];
    EXPECT_EQ(GetKeyNameText(0x0E << 16, small, sizeof small), 3);
    EXPECT_STREQ(small, "Bac");
}
