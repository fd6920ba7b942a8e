// Foot-pedal devices: the presses and releases of virtual pedals of every kind reach the
// active client window as pedal events, in normal and in learn mode; opening failures give
// their status.

#include "FootCtrl.h"
#include "FootMap.h"
#include "JoyVirtual.h"
#include "Joystick.h"
#include "PedalTestWindow.h"
#include "PedalVirtual.h"
#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <unistd.h>

using namespace pedaltest;
using dict::mm::JoyVirtual;
using dict::ui::test::Pump;
using dict::vendor::PedalVirtual;

namespace {
const char kJoyName[] = "Virtual Pedal";

// Sends each state and waits for the events it should bring.
void Step(HWND client, const std::function<void()>& send, size_t expectTotal) {
    send();
    WaitEvents(client, expectTotal);
}

void Set(JoyVirtual& joy, UINT bits) {
    joy.SetButtons(bits);
}
void Set(PedalVirtual& pedal, UINT bits) {
    pedal.SetPedals(bits);
}

// Presses (the state's bits) and releases, each waiting for the client's count of events after it.
template <class Device>
void Tap(HWND client, Device& device, UINT bits, size_t afterPress, size_t afterRelease) {
    Step(
        client, [&] { Set(device, bits); }, afterPress);
    Step(
        client, [&] { Set(device, 0); }, afterRelease);
}

// Once learning is over: scanning in normal mode, a press and release of the state's bits; the
// events they bring.
template <class Device>
std::vector<Event> TapLearned(CFootMap& map, int h, HWND client, Device& device, UINT bits) {
    Rec(client).events.clear();
    EXPECT_TRUE(map.SetScan(h, TRUE, FALSE));
    Tap(client, device, bits, 1, 2);
    return Rec(client).events;
}

// The device's status, with its failure record in err.
int StatusOf(CFootMap& map, int h, ErrorRecord& err) {
    int status = -1;
    map.GetStatus(h, &status, &err);
    return status;
}

std::vector<Event> Ev(std::initializer_list<Event> e) {
    return e;
}

CString ReadFootSW(const char* value) {
    HKEY key = nullptr;
    char buf[64] = {};
    DWORD size = sizeof buf - 1, type = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, FOOTSW_REG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "<no key>";
    LONG r = RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? CString(buf) : CString("<none>");
}
// The stand of a device test: its own root, the devices made in it, the client window the
// events go to and the map; the window closes before the map, the map before the devices.
class FootCtrlDevice : public testing::Test {
protected:
    ~FootCtrlDevice() override { DestroyWindow(client); }
    template <class Device, class... Args> Device& Make(Args&&... args) {
        auto device = std::make_shared<Device>(std::forward<Args>(args)...);
        devices.push_back(device);
        return *device;
    }

    dict::test::TestRoot root;
    std::vector<std::shared_ptr<void>> devices;
    HWND client = MakeClient();
    CFootMap map;
};
using FootCtrlJoystick = FootCtrlDevice;
using FootCtrlOlympusUsb = FootCtrlDevice;
using FootCtrlOlympusSerial = FootCtrlDevice;
using FootCtrlInfinity = FootCtrlDevice;
} // namespace

TEST_F(FootCtrlJoystick, DefaultMapTurnsButtonsIntoPedalsAndIgnoresChangesBetweenHeldCombinations) {
    JoyVirtual& joy = Make<JoyVirtual>(0, kJoyName);
    map.SetParam(Param(client));
    int h = map.Connect(FC_KIND_JOYSTICK, kJoyName, client, 3);
    ASSERT_GT(h, 0);
    int status = -1;
    ASSERT_TRUE(map.GetStatus(h, &status, nullptr));
    ASSERT_EQ(status, FCST_OK);
    ASSERT_TRUE(map.SetScan(h, TRUE, FALSE));

    Tap(client, joy, 1, 1, 2);
    Tap(client, joy, 3, 3, 4); // both buttons in one sample: pedal 2
    Step(
        client, [&] { joy.SetButtons(1); }, 5);
    joy.SetButtons(3); // button 2 while 1 is held: nothing
    Pump(100);
    Step(
        client, [&] { joy.SetButtons(0); }, 6);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 1}, {0, 1}}));
}

TEST_F(FootCtrlJoystick, LearnModeStoresTheCodesAndTwoPedalsUseSlotThree) {
    JoyVirtual& joy = Make<JoyVirtual>(0, kJoyName);
    map.SetParam(Param(client));
    int h = map.Connect(FC_KIND_JOYSTICK, kJoyName, client, 2);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(map.SetScan(h, TRUE, TRUE));
    Tap(client, joy, 4, 1, 2);
    Tap(client, joy, 8, 3, 5);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}, {0, 1}, {1, 2}, {0, 2}, {0, 0}}));
    int pm[5] = {};
    ASSERT_TRUE(map.GetPedalMap(h, pm, 2));
    EXPECT_EQ(pm[0], static_cast<int>(FC_KIND_JOYSTICK));
    EXPECT_EQ(pm[1], 0x40000);
    EXPECT_EQ(pm[2], 0);
    EXPECT_EQ(pm[3], 0x80000) << "the second learned pedal goes to slot 3";
    EXPECT_EQ(map.CheckPedalMap(h), 0);

    // learning is over: the learned map drives normal mode, pedal 2 does not exist with 2 pedals
    EXPECT_EQ(TapLearned(map, h, client, joy, 8), Ev({{1, 3}, {0, 3}}));
}

TEST_F(FootCtrlJoystick, UnplugWhileScanningStopsWithOneFailureEvent) {
    JoyVirtual& joy = Make<JoyVirtual>(0, kJoyName);
    map.SetParam(Param(client));
    int h = map.Connect(FC_KIND_JOYSTICK, kJoyName, client, 3);
    ASSERT_TRUE(map.SetScan(h, TRUE, FALSE));
    joy.SetPlugged(false);
    WaitEvents(client, 1);
    Pump(100);
    EXPECT_EQ(Rec(client).events, Ev({{0xFFFF, 0}}));
    int status = 0;
    ErrorRecord err;
    ASSERT_TRUE(map.GetStatus(h, &status, &err));
    EXPECT_EQ(status, FCST_READFAILED);
    EXPECT_EQ(err.GetPoint(), "CFootCtrl::ScanActive_1");
    EXPECT_EQ(err.GetCode(), static_cast<DWORD>(JOYERR_UNPLUGGED));
}

TEST_F(FootCtrlJoystick, OpeningFindsAMovedJoystickAndFailsForAnAbsentOne) {
    Make<JoyVirtual>(0, "Gamepad"); // joystick 0 has another name
    Make<JoyVirtual>(3, kJoyName);
    map.SetParam(Param(client));
    // configured as joystick 1, now at index 3
    int h = map.Connect(FC_KIND_JOYSTICK | 1, kJoyName, client, 3);
    ASSERT_GT(h, 0);
    int status = -1;
    DWORD id = 0;
    map.GetStatus(h, &status, nullptr);
    map.GetDevInfo(h, &id, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, FCST_OK);
    EXPECT_EQ(id, FC_KIND_JOYSTICK | 3);

    int h2 = map.Connect(FC_KIND_JOYSTICK | 0, "Missing stick", client, 3);
    ErrorRecord err;
    map.GetStatus(h2, &status, &err);
    EXPECT_EQ(status, FCST_OPENFAILED);
    EXPECT_EQ(err.GetPoint(), "CFootCtrl::InitFCtrl_10") << "joystick 0 has another name";
    EXPECT_FALSE(map.SetScan(h, TRUE, FALSE)) << "the window left its first device, which closed";
}

TEST_F(FootCtrlJoystick, NoScanPeriodMeansNoEvents) {
    JoyVirtual& joy = Make<JoyVirtual>(0, kJoyName);
    map.SetParam(Param(client, 0, FALSE, 0));
    int h = map.Connect(FC_KIND_JOYSTICK, kJoyName, client, 3);
    ASSERT_TRUE(map.SetScan(h, TRUE, FALSE));
    joy.SetButtons(1);
    Pump(200);
    EXPECT_TRUE(Rec(client).events.empty());
}

TEST(FootCtrlOpening, StatusForMaskOldSystemsAndMissingDevices) {
    dict::test::TestRoot root;
    // COM1 leads nowhere (never the machine's own port)
    ASSERT_EQ(::symlink("/nonexistent/tty", (dict::vendor::PedalVirtualDir() + "/COM1").c_str()), 0);
    HWND client = MakeClient();
    struct Case {
        DWORD id;
        int mask;
        DWORD platform, major;
        int status;
        const char* point;
    } cases[] = {
        {FC_KIND_INFINITY, 0x04000000, 2, 6, FCST_SUPPRESSED, "CFootCtrl::InitFCtrl_2"},
        {FC_KIND_OLYMPUS | FC_CONN_USB, 0x400, 2, 6, FCST_SUPPRESSED, "CFootCtrl::InitFCtrl_2"},
        {FC_KIND_OLYMPUS | FC_CONN_RS232C | 2, 0x2, 2, 6, FCST_SUPPRESSED, "CFootCtrl::InitFCtrl_2"},
        {FC_KIND_OLYMPUS | FC_CONN_USB, 0, 2, 4, FCST_UNSUPPORTED, "CFootCtrl::InitFCtrl_1"},
        {FC_KIND_INFINITY, 0, 1, 4, FCST_UNSUPPORTED, "CFootCtrl::InitFCtrl_1"},
        {FC_KIND_OLYMPUS | FC_CONN_USB, 0, 2, 6, FCST_OPENFAILED, "CFootCtrl::InitFCtrl_4"},
        {FC_KIND_INFINITY, 0, 2, 6, FCST_OPENFAILED, "CFootCtrl::InitFCtrl_7"},
        {FC_KIND_OLYMPUS | FC_CONN_RS232C | 1, 0, 2, 6, FCST_OPENFAILED, "CFootCtrl::InitFCtrl_6"},
    };
    for (const Case& c : cases) {
        CFootMap map;
        map.m_Ver = {c.platform, c.major, 0};
        map.SetParam(Param(client, c.mask));
        int h = map.Connect(c.id, "", client, 3);
        ASSERT_GT(h, 0) << std::hex << c.id;
        int status = -1;
        ErrorRecord err;
        map.GetStatus(h, &status, &err);
        EXPECT_EQ(status, c.status) << std::hex << c.id;
        EXPECT_EQ(err.GetPoint(), c.point) << std::hex << c.id;
    }
    DestroyWindow(client);
}

TEST_F(FootCtrlOlympusUsb, SwitchMessagesBecomePedalEventsAndLearnModeStoresPressAndRelease) {
    PedalVirtual& sw = Make<PedalVirtual>(PedalVirtual::UsbSwitch, 0);
    ASSERT_TRUE(sw.IsOpen());
    map.SetParam(Param(client));
    const DWORD id = FC_KIND_OLYMPUS | FC_CONN_USB | 0;
    int h = map.Connect(id, "", client, 3);
    ErrorRecord err;
    ASSERT_EQ(StatusOf(map, h, err), FCST_OK) << err.GetPoint();
    EXPECT_EQ(ReadFootSW("SelectFootSWDevice"), "USB");

    ASSERT_TRUE(map.SetScan(h, TRUE, FALSE));
    // default map: left pedal (8) is pedal 1, 2 is pedal 2, 4 is pedal 3
    Step(
        client, [&] { sw.SetPedals(8); }, 1);
    sw.SetPedals(8 | 4); // a second press while one is down: ignored
    Pump(100);
    Step(
        client, [&] { sw.SetPedals(4); }, 2); // release of 8
    Step(
        client, [&] { sw.SetPedals(0); }, 2); // release of a pedal that is not down: ignored
    Pump(100);
    Tap(client, sw, 2, 3, 4);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}, {0, 1}, {1, 2}, {0, 2}}));

    Rec(client).events.clear();
    ASSERT_TRUE(map.SetScan(h, FALSE, FALSE));
    ASSERT_TRUE(map.SetScan(h, TRUE, TRUE));
    for (UINT bit : {1u, 4u, 2u}) {
        sw.SetPedals(bit);
        sw.SetPedals(0);
    }
    WaitEvents(client, 7);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 3}, {0, 3}, {0, 0}}));
    int pm[5] = {};
    map.GetPedalMap(h, pm, 3);
    EXPECT_EQ(pm[1], 0x18001);
    EXPECT_EQ(pm[2], 0x48004);
    EXPECT_EQ(pm[3], 0x28002);
    EXPECT_EQ(map.CheckPedalMap(h), 0);
}

TEST_F(FootCtrlOlympusSerial, TheSelectedPortIsOpenedAndTwoPedalsStopLearningAfterFourMessages) {
    PedalVirtual& sw = Make<PedalVirtual>(PedalVirtual::SerialSwitch, 2);
    ASSERT_TRUE(sw.IsOpen());
    map.SetParam(Param(client));
    int h = map.Connect(FC_KIND_OLYMPUS | FC_CONN_RS232C | 2, "", client, 2);
    ErrorRecord err;
    ASSERT_EQ(StatusOf(map, h, err), FCST_OK) << err.GetPoint();
    EXPECT_EQ(ReadFootSW("SelectFootSWDevice"), "RS232C");
    EXPECT_EQ(ReadFootSW("SelectComPorts"), "COM2");

    ASSERT_TRUE(map.SetScan(h, TRUE, TRUE));
    for (UINT bit : {8u, 4u}) {
        sw.SetPedals(bit);
        sw.SetPedals(0);
    }
    WaitEvents(client, 5);
    Pump(100);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}, {0, 1}, {1, 2}, {0, 2}, {0, 0}}));
    int pm[5] = {};
    map.GetPedalMap(h, pm, 2);
    EXPECT_EQ(pm[1], 0x88008);
    EXPECT_EQ(pm[3], 0x48004);
    EXPECT_EQ(map.CheckPedalMap(h), 0);

    EXPECT_EQ(TapLearned(map, h, client, sw, 4), Ev({{1, 3}, {0, 3}}));
}

TEST_F(FootCtrlInfinity, ReportsBecomePedalEventsInNormalAndLearnMode) {
    PedalVirtual& pedal = Make<PedalVirtual>(PedalVirtual::UsbPedal);
    ASSERT_TRUE(pedal.IsOpen());
    map.SetParam(Param(client));
    int h = map.Connect(FC_KIND_INFINITY, "", client, 3);
    ErrorRecord err;
    ASSERT_EQ(StatusOf(map, h, err), FCST_OK) << err.GetPoint() << " " << err.GetText();
    pedal.SetPedals(1); // waiting input is drained when scanning starts
    pedal.SetPedals(0);
    ASSERT_TRUE(map.SetScan(h, TRUE, FALSE));
    Pump(100);
    EXPECT_TRUE(Rec(client).events.empty());
    // one report at a time from here on (each step waits for its event), so the first read
    // tells the report length

    Tap(client, pedal, 2, 1, 2);
    Tap(client, pedal, 4, 3, 4);
    EXPECT_EQ(Rec(client).events, Ev({{1, 2}, {0, 2}, {1, 3}, {0, 3}}));

    Rec(client).events.clear();
    ASSERT_TRUE(map.SetScan(h, FALSE, FALSE));
    ASSERT_TRUE(map.SetScan(h, TRUE, TRUE));
    for (UINT bit : {4u, 1u, 2u}) {
        Step(
            client, [&] { pedal.SetPedals(bit); }, Rec(client).events.size() + 1);
        Step(
            client, [&] { pedal.SetPedals(0); }, Rec(client).events.size() + 1);
    }
    WaitEvents(client, 7);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 3}, {0, 3}, {0, 0}}));
    int pm[5] = {};
    map.GetPedalMap(h, pm, 3);
    EXPECT_EQ(pm[1], 0x40000);
    EXPECT_EQ(pm[2], 0x10000);
    EXPECT_EQ(pm[3], 0x20000);
}

TEST_F(FootCtrlInfinity, TwoReportsBeforeTheLengthIsKnownUseTheSecondByte) {
    PedalVirtual& pedal = Make<PedalVirtual>(PedalVirtual::UsbPedal);
    map.SetParam(Param(client, 0, FALSE, 200)); // slow polling: both reports arrive in one read
    int h = map.Connect(FC_KIND_INFINITY, "", client, 3);
    ASSERT_TRUE(map.SetScan(h, TRUE, FALSE));
    // 6 bytes: the length stays undecided; the state is the buffer's second byte (pedal 1 down)
    const BYTE two[6] = {0, 1, 0, 0, 0, 0};
    pedal.SendRaw(two, sizeof two);
    WaitEvents(client, 1);
    EXPECT_EQ(Rec(client).events, Ev({{1, 1}}));
    // a broken read (1 byte) stops scanning with status 5
    const BYTE one[1] = {0};
    pedal.SendRaw(one, 1);
    int status = 0;
    dict::ui::test::WaitFor([&] {
        map.GetStatus(h, &status, nullptr);
        return status == FCST_READFAILED;
    });
    EXPECT_EQ(status, FCST_READFAILED);
}

TEST(FootCtrlNames, DisplayAndMutexNames) {
    char buf[128];
    struct Case {
        DWORD id;
        int size;
        const char* want;
    } cases[] = {
        {FC_KIND_OLYMPUS | FC_CONN_USB | 0, 128, "Olympus R23/24 Foot Switch USB"},
        {FC_KIND_OLYMPUS | FC_CONN_USB | 2, 128, "Olympus R23/24 Foot Switch USB2"},
        {FC_KIND_OLYMPUS | FC_CONN_RS232C | 4, 128, "Olympus R23/24 Foot Switch COM3"},
        {FC_KIND_OLYMPUS | FC_CONN_RS232C | 16, 128, "Olympus R23/24 Foot Switch COM4"},
        {FC_KIND_OLYMPUS | FC_CONN_RS232C | 1, 16, "Olympus  COM1"}, // the base name cut to 8
        {FC_KIND_INFINITY, 128, "Infinity Foot Control"},
        {FC_KIND_INFINITY, 9, "Infinity"},
    };
    for (const Case& c : cases) {
        buf[0] = '\0';
        GetFCtrlName(c.id, buf, c.size);
        EXPECT_STREQ(buf, c.want);
    }
    std::strcpy(buf, "Pedal driver");
    GetFCtrlName(FC_KIND_JOYSTICK | 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "Pedal driver") << "the name is looked up only on the old systems";
    EXPECT_EQ(GetFCtrlMutexName(FC_KIND_JOYSTICK | 2, "Pedal"), "MUR_mutex_footctrl_Pedal");
    EXPECT_EQ(GetFCtrlMutexName(0x02000401, "x"), "MUR_mutex_footctrl_33555457");
    EXPECT_TRUE(IsSameFCtrl(FC_KIND_JOYSTICK | 1, "PEDAL", FC_KIND_JOYSTICK | 4, "pedal"));
    EXPECT_FALSE(IsSameFCtrl(FC_KIND_OLYMPUS | FC_CONN_USB, "a", FC_KIND_OLYMPUS | FC_CONN_USB | 1, "a"));
}

TEST(FootCtrlOlympusSettings, ProbingRestoresOnlyTheValuesThatWereSaved) {
    dict::test::TestRoot root;
    // only the device value exists before: the ports value must not come back as an empty text
    CFootCtrl::SetRegConnect_Olympus(FC_CONN_USB, 0);
    CFootCtrl::SaveRegConnect_Olympus();
    CFootCtrl::SetRegConnect_Olympus(FC_CONN_RS232C, 4);
    EXPECT_EQ(ReadFootSW("SelectComPorts"), "COM3");
    CFootCtrl::ResetRegConnect_Olympus();
    EXPECT_EQ(ReadFootSW("SelectFootSWDevice"), "USB");
    EXPECT_EQ(ReadFootSW("SelectComPorts"), "COM3") << "nothing was saved, nothing is written";

    // both saved: both restored
    CFootCtrl::SetRegConnect_Olympus(FC_CONN_RS232C, 8);
    CFootCtrl::SaveRegConnect_Olympus();
    CFootCtrl::SetRegConnect_Olympus(FC_CONN_RS232C, 1);
    CFootCtrl::ResetRegConnect_Olympus();
    EXPECT_EQ(ReadFootSW("SelectFootSWDevice"), "RS232C");
    EXPECT_EQ(ReadFootSW("SelectComPorts"), "COM4");
    // a reset without a save writes nothing
    CFootCtrl::SetRegConnect_Olympus(FC_CONN_USB, 0);
    CFootCtrl::ResetRegConnect_Olympus();
    EXPECT_EQ(ReadFootSW("SelectFootSWDevice"), "USB");
}
