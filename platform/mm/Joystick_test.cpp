// The joystick API on the virtual joystick: capabilities, positions, unplugging, argument
// errors, and the virtual file's reader.

#include "JoyVirtual.h"
#include "Joystick.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>

using dict::mm::JoyVirtual;

TEST(Joystick, AVirtualJoystickTakesItsSlot) {
    // Declared before the joystick, so it is destroyed after it and outlives the removal of the
    // joystick's file.
    dict::test::TestRoot root;
    EXPECT_EQ(joyGetNumDevs(), 16u);
    JoyVirtual joy(5, "Foot Pedal", 3);
    JOYCAPS caps{};
    ASSERT_EQ(joyGetDevCaps(5, &caps, sizeof caps), static_cast<MMRESULT>(JOYERR_NOERROR));
    EXPECT_STREQ(caps.szPname, "Foot Pedal");
    EXPECT_EQ(caps.wNumButtons, 3u);
    JOYINFO info{};
    ASSERT_EQ(joyGetPos(5, &info), static_cast<MMRESULT>(JOYERR_NOERROR));
    EXPECT_EQ(info.wButtons, 0u);
    // Bits 0x0001 and 0x0004 make a state of 5, which the next query must return unchanged because
    // the file is read anew on each call.
    joy.SetButtons(JOY_BUTTON1 | JOY_BUTTON3);
    joyGetPos(5, &info);
    EXPECT_EQ(info.wButtons, static_cast<UINT>(JOY_BUTTON1 | JOY_BUTTON3));
    joy.SetPlugged(false);
    EXPECT_EQ(joyGetPos(5, &info), static_cast<MMRESULT>(JOYERR_UNPLUGGED));
}

TEST(Joystick, ArgumentErrors) {
    dict::test::TestRoot root;
    // Slot 0 is occupied, so the errors below come from the arguments and not from an empty slot.
    JoyVirtual joy(0, "Pedal");
    JOYCAPS caps{};
    JOYINFO info{};
    // 16 is the first index past the last slot, 15.
    EXPECT_EQ(joyGetDevCaps(16, &caps, sizeof caps), static_cast<MMRESULT>(JOYERR_PARMS));
    EXPECT_EQ(joyGetDevCaps(0, &caps, sizeof caps - 1), static_cast<MMRESULT>(JOYERR_PARMS));
    EXPECT_EQ(joyGetDevCaps(0, nullptr, sizeof caps), static_cast<MMRESULT>(JOYERR_PARMS));
    EXPECT_EQ(joyGetPos(16, &info), static_cast<MMRESULT>(JOYERR_PARMS));
    EXPECT_EQ(joyGetPos(0, nullptr), static_cast<MMRESULT>(JOYERR_PARMS));
}

TEST(Joystick, TheVirtualFileIsReadWithChecks) {
    dict::mm::JoyVirtualState s;
    EXPECT_FALSE(dict::mm::ParseJoyVirtual("buttons=4\nstate=1\n", s)) << "no name";
    // 5000 characters exceed the limit of 4096, so the text is refused before a line is looked at.
    EXPECT_FALSE(dict::mm::ParseJoyVirtual(std::string(5000, 'x'), s));
    // The name has 38 characters once the carriage return is dropped and is cut to 31; 99 buttons
    // become 32; "zz" has no digits, so state keeps its default.
    ASSERT_TRUE(
        dict::mm::ParseJoyVirtual("name=A very long joystick name that goes on\r\nbuttons=99\nstate=zz\n"
                                  "plugged=0\n",
                                  s));
    EXPECT_EQ(s.name.size(), 31u) << "the product name fits its record";
    EXPECT_EQ(s.buttons, 32u);
    EXPECT_EQ(s.state, 0u) << "a broken number is ignored";
    EXPECT_FALSE(s.plugged);
    dict::mm::JoyVirtualState back;
    // Formatting and parsing again must give back the same name, which shows that the writer and
    // the reader agree on the format.
    ASSERT_TRUE(dict::mm::ParseJoyVirtual(dict::mm::FormatJoyVirtual(s), back));
    EXPECT_EQ(back.name, s.name);
}
