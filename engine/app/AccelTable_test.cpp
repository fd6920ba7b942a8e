#include "AccelTable.h"

#include <gtest/gtest.h>

// A command's key as the menus name it: the modifiers in the order Ctrl, Alt, Shift (not the
// hot keys' Ctrl, Shift, Alt), then the key; the text is cut to the caller's buffer.
TEST(AccelTable, KeyTextNamesTheModifiersInTheMenusOrder) {
    const ACCEL entries[] = {
        {FVIRTKEY | FCONTROL | FSHIFT, VK_F2, 100},
        {FVIRTKEY | FALT, VK_F10, 101},
        {FVIRTKEY | FSHIFT | FALT | FCONTROL, 'P', 102},
        {FCONTROL, 'q', 103},
        {FVIRTKEY | FSHIFT, VK_DELETE, 104},
    };
    CAccelTable table;
    table.Load(entries, static_cast<int>(std::size(entries)));
    EXPECT_EQ(table.GetKeyText(100).str(), "Ctrl+Shift+F2");
    EXPECT_EQ(table.GetKeyText(101).str(), "Alt+F10");
    EXPECT_EQ(table.GetKeyText(102).str(), "Ctrl+Alt+Shift+P");
    EXPECT_EQ(table.GetKeyText(103).str(), "Ctrl+q");
    EXPECT_EQ(table.GetKeyText(104).str(), "Shift+Del");
    EXPECT_EQ(table.GetKeyText(105).str(), "");
    char text[5] = "xxxx";
    EXPECT_EQ(table.GetKeyText(100, text, sizeof text), 4);
    EXPECT_STREQ(text, "Ctrl");
}
