// The built-in foot-pedal libraries: loading by name only, and the entry points' contracts on
// virtual pedals.

#include "PedalLibs.h"
#include "PedalVirtual.h"
#include "VendorModule.h"

#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>

using dict::vendor::PedalVirtual;

namespace {
// Stores the connection and port that the serial switch functions look up; the + 1 keeps the
// terminating null in each value. A failed ASSERT_EQ leaves only this helper, and the calling test
// runs on.
void SelectSerial(const char* device, const char* port) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, FOOTSW_REG_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "SelectFootSWDevice", 0, REG_SZ, reinterpret_cast<const BYTE*>(device),
                  std::strlen(device) + 1);
    RegSetValueEx(key, "SelectComPorts", 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                  std::strlen(port) + 1);
    RegCloseKey(key);
}
} // namespace

// Names match in any letter case but must be complete: a path is refused even when it ends in a
// built-in name, and so is a name without its extension.
TEST(VendorModule, OnlyTheBuiltInNamesLoadAndNothingFromAPath) {
    struct {
        const char* name;
        bool loads;
    } cases[] = {
        {"dssusbf.dll", true},   {"DSSFSAPI.DLL", true},      {"Infinity.dll", true},
        {"HID.DLL", true},       {"/tmp/dssusbf.dll", false}, {"C:\\Program Files\\dssusbf.dll", false},
        {"kernel32.dll", false}, {"dssusbf", false},          {"", false}};
    for (auto& c : cases) {
        // Cleared so that an error code left by an earlier case cannot satisfy the check below.
        SetLastError(0);
        HMODULE h = LoadLibrary(c.name);
        EXPECT_EQ(h != nullptr, c.loads) << c.name;
        if (h)
            EXPECT_TRUE(FreeLibrary(h));
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << c.name;
    }
    HMODULE usb = LoadLibrary("dssusbf.dll");
    EXPECT_NE(GetProcAddress(usb, "OpenUSBFootSW"), nullptr);
    EXPECT_EQ(GetProcAddress(usb, "OpenRSFootSW"), nullptr) << "entry points belong to their library";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A made-up handle that LoadLibrary never returned has to be refused, both for looking up an
    // entry point and for freeing.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1234), "GetData"), nullptr);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1234)));
}

TEST(PedalLibs, SwitchCodesReleaseFirstThenPress) {
    UINT codes[8];
    ASSERT_EQ(dict::vendor::SwitchCodes(0, 8, codes, 8), 1);
    EXPECT_EQ(codes[0], 8u);
    // Going from pedal 8 to pedal 4 takes two codes: the release 0x8000 | 8 = 0x8008, then the
    // press 4.
    ASSERT_EQ(dict::vendor::SwitchCodes(8, 4, codes, 8), 2);
    EXPECT_EQ(codes[0], 0x8008u);
    EXPECT_EQ(codes[1], 4u);
    EXPECT_EQ(dict::vendor::SwitchCodes(6, 6, codes, 8), 0);
    // Four pedals go down, but the array is said to hold two codes, so two are written and
    // counted.
    EXPECT_EQ(dict::vendor::SwitchCodes(0, 0xF, codes, 2), 2) << "never more than the room given";
}

TEST(PedalLibs, UsbSwitchesAreCountedOpenedOnceAndClosed) {
    dict::test::TestRoot root;
    int count = -1;
    ASSERT_EQ(dict::vendor::GetFootSWInfo(&count), FOOTSW_OK);
    int real = count; // switches plugged into this machine, if any, come after the virtual ones
    // Both stay plugged in until the end of the test. Virtual switches come first, so index 1 is b
    // whatever hardware is present.
    PedalVirtual a(PedalVirtual::UsbSwitch, 0), b(PedalVirtual::UsbSwitch, 1);
    dict::vendor::GetFootSWInfo(&count);
    EXPECT_EQ(count, real + 2);
    // Only a non-null handle to pass along; no pedal is moved in this test.
    const HWND probe = reinterpret_cast<HWND>(1);
    EXPECT_EQ(dict::vendor::OpenUSBFootSW(probe, 1), FOOTSW_OK);
    EXPECT_EQ(dict::vendor::OpenUSBFootSW(probe, 1), FOOTSW_FAIL) << "already open";
    // Valid indexes run from 0 to real + 1, so this is the first one past the end.
    EXPECT_EQ(dict::vendor::OpenUSBFootSW(probe, real + 2), FOOTSW_FAIL);
    EXPECT_EQ(dict::vendor::OpenUSBFootSW(probe, -1), FOOTSW_FAIL);
    EXPECT_EQ(dict::vendor::CloseUSBFootSW(1), FOOTSW_OK);
    EXPECT_EQ(dict::vendor::CloseUSBFootSW(1), FOOTSW_FAIL);
    EXPECT_EQ(dict::vendor::GetFootSWInfo(nullptr), FOOTSW_FAIL);
}

TEST(PedalLibs, TheSerialSwitchOpensOnlyTheSelectedSerialPort) {
    dict::test::TestRoot root;
    PedalVirtual com3(PedalVirtual::SerialSwitch, 3);
    const HWND probe = reinterpret_cast<HWND>(1);
    int port = -1;
    EXPECT_EQ(dict::vendor::CheckFootSwitch(&port), FOOTSW_OK);
    // Port 0 stands for no port chosen, and the call still succeeds.
    EXPECT_EQ(port, 0);
    EXPECT_EQ(dict::vendor::OpenRSFootSW(probe), FOOTSW_FAIL) << "nothing selected";
    SelectSerial("USB", "COM3");
    EXPECT_EQ(dict::vendor::OpenRSFootSW(probe), FOOTSW_FAIL) << "the USB connection is selected";
    // The device setting wins over the port: COM3 exists as a virtual switch, yet it must not open
    // while USB is chosen.
    SelectSerial("RS232C", "COM3;rm -rf");
    // The port has to match as a whole; a valid name followed by other text does not open COM3.
    EXPECT_EQ(dict::vendor::OpenRSFootSW(probe), FOOTSW_FAIL);
    SelectSerial("RS232C", "COM3");
    dict::vendor::CheckFootSwitch(&port);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(dict::vendor::OpenRSFootSW(probe), FOOTSW_OK);
    EXPECT_EQ(dict::vendor::OpenRSFootSW(probe), FOOTSW_FAIL) << "one switch at a time";
    EXPECT_EQ(dict::vendor::CloseRSFootSW(), FOOTSW_OK);
    EXPECT_EQ(dict::vendor::CloseRSFootSW(), FOOTSW_FAIL);
}

TEST(PedalLibs, TheUsbPedalWatchGivesWholeReports) {
    dict::test::TestRoot root;
    int watch = -1;
    // Tried before the virtual pedal exists, so success can only mean real hardware, whose own
    // reports would upset the byte counts below.
    if (dict::vendor::StartWatch(255, 12, 3, &watch)) {
        dict::vendor::StopWatch(&watch);
        GTEST_SKIP() << "a real pedal is plugged in";
    }
    PedalVirtual pedal(PedalVirtual::UsbPedal);
    ASSERT_TRUE(dict::vendor::StartWatch(255, 12, 3, &watch));
    BYTE buf[16];
    int got = -1;
    // With no pedal moved yet, reading succeeds and gives 0 bytes: an empty queue is not an error.
    EXPECT_TRUE(dict::vendor::GetData(&watch, buf, sizeof buf, &got));
    EXPECT_EQ(got, 0);
    // Three changes queue three reports of 3 bytes, 9 bytes in all.
    for (UINT s : {1u, 0u, 4u})
        pedal.SetPedals(s);
    // 8 bytes hold two whole reports, so 6 bytes come back and the third report waits for the next
    // call. The pedal set is the second byte of each report, hence buf[1] and buf[4].
    EXPECT_TRUE(dict::vendor::GetData(&watch, buf, 8, &got));
    ASSERT_EQ(got, 6) << "a buffer of 8 takes two reports, never a part of one";
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 0);
    EXPECT_TRUE(dict::vendor::GetData(&watch, buf, sizeof buf, &got));
    ASSERT_EQ(got, 3);
    EXPECT_EQ(buf[1], 4);
    // A watch number that was never given out; the failed call must report -1 bytes, which differs
    // from the 0 of an empty queue.
    int unknown = 999;
    EXPECT_FALSE(dict::vendor::GetData(&unknown, buf, sizeof buf, &got));
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(dict::vendor::StopWatch(&watch));
    // Stopping ends the watch, so a second stop finds nothing to end and fails.
    EXPECT_FALSE(dict::vendor::StopWatch(&watch));
}
