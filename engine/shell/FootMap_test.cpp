// The foot-pedal map: windows sharing a device, a window leaving its devices, refusals,
// listing the present devices, and two processes sharing a device through its mutex.

#include "FootMap.h"

#include "DebugProt.h"
#include "JoyVirtual.h"
#include "PedalTestWindow.h"
#include "PedalVirtual.h"
#include "Remote.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pedaltest;
using dict::mm::JoyVirtual;
using dict::ui::test::Pump;
using dict::ui::test::WaitFor;
using dict::vendor::PedalVirtual;

namespace {
// Returns the active window of handle h, or -1 when GetDevInfo refuses the handle. A closed device
// therefore cannot be confused with an open one whose active window is null.
HWND Active(CFootMap& map, int h) {
    HWND w = nullptr;
    return map.GetDevInfo(h, nullptr, nullptr, &w, nullptr) ? w : reinterpret_cast<HWND>(-1);
}

bool Listed(const std::vector<FootFound>& list, DWORD id) {
    return std::any_of(list.begin(), list.end(), [id](const FootFound& f) { return f.dwID == id; });
}

// Serial ports that lead nowhere, so that the machine's own ports are never probed.
void DeadPorts(std::initializer_list<int> ports) {
    // A dangling link gives the port a name that exists but cannot be opened. The result of
    // symlink is ignored, so a name that is already there stays as it was.
    for (int p : ports)
        ::symlink("/nonexistent/tty", (dict::vendor::PedalVirtualDir() + "/COM" + std::to_string(p)).c_str());
}
} // namespace

TEST(FootMap, WindowsShareADeviceTheLastIsActiveAndTheDeviceClosesWithTheLast) {
    dict::test::TestRoot root;
    JoyVirtual joy(0, "Pedal A");
    HWND a = MakeClient(), b = MakeClient();
    CFootMap map;
    map.SetParam(Param(a));
    int h1 = map.Connect(FC_KIND_JOYSTICK, "Pedal A", a, 3);
    // The second window asks for 2 pedals where the first asked for 3. The count read back after b
    // has left therefore shows that the setting belongs to the window, not to the device.
    int h2 = map.Connect(FC_KIND_JOYSTICK, "pedal a", b, 2);
    EXPECT_EQ(h1, h2) << "joysticks are the same by name, without case";
    EXPECT_EQ(map.DeviceCount(), 1);
    EXPECT_EQ(Active(map, h1), b);
    map.RemoveClient(h1, b);
    // With the active window gone, the device falls back to the window that joined before it and
    // stays open.
    EXPECT_EQ(Active(map, h1), a);
    int pedals = 0;
    map.GetDevInfo(h1, nullptr, nullptr, nullptr, &pedals);
    EXPECT_EQ(pedals, 3);
    map.RemoveClient(h1, a);
    EXPECT_EQ(map.DeviceCount(), 0);
    // The handle dies with its last window, so a caller that kept it gets FALSE instead of another
    // device's data.
    EXPECT_FALSE(map.GetDevInfo(h1, nullptr, nullptr, nullptr, nullptr));
    // handles are never reused
    EXPECT_GT(map.Connect(FC_KIND_JOYSTICK, "Pedal A", a, 3), h1);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(FootMap, AWindowLeavesTheDeviceItWasOnWhereverThatDeviceIsInTheList) {
    dict::test::TestRoot root;
    JoyVirtual j0(0, "Pedal A"), j1(1, "Pedal B"), j2(2, "Pedal C");
    HWND a = MakeClient(), b = MakeClient();
    CFootMap map;
    map.SetParam(Param(a));
    // a takes the first device and b the second, so a search that looked only at the head of the
    // list would miss the device b has to leave.
    int ha = map.Connect(FC_KIND_JOYSTICK | 0, "Pedal A", a, 3);
    int hb = map.Connect(FC_KIND_JOYSTICK | 1, "Pedal B", b, 3);
    ASSERT_EQ(map.DeviceCount(), 2);
    // b is on the second device: connecting it elsewhere must close that one, not keep it
    // (and its mutex) held
    int hc = map.Connect(FC_KIND_JOYSTICK | 2, "Pedal C", b, 3);
    EXPECT_GT(hc, 0);
    EXPECT_FALSE(map.GetDevInfo(hb, nullptr, nullptr, nullptr, nullptr));
    // Still two: hb closed when its only window moved away, and hc opened in its place.
    EXPECT_EQ(map.DeviceCount(), 2);
    // disconnecting a window the way the main view does
    map.RemoveClient(0, b);
    // Handle 0 with a window means whichever device that window is on. Here this is hc, which
    // closes, while a's device is untouched.
    EXPECT_FALSE(map.GetDevInfo(hc, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(map.GetDevInfo(ha, nullptr, nullptr, nullptr, nullptr));
    // With neither a handle nor a window, the call drops what is left, here a on ha.
    map.RemoveClient(0, nullptr);
    EXPECT_EQ(map.DeviceCount(), 0);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(FootMap, RefusalsAndUnknownHandles) {
    dict::test::TestRoot root;
    // Both switches are present, so the refusal of the second one comes from the one-at-a-time
    // rule and not from a missing device.
    PedalVirtual com1(PedalVirtual::SerialSwitch, 1), com2(PedalVirtual::SerialSwitch, 2);
    HWND a = MakeClient(), b = MakeClient();
    CFootMap map;
    map.SetParam(Param(a));
    int h = map.Connect(FC_KIND_OLYMPUS | FC_CONN_RS232C | 1, "", a, 3);
    ASSERT_GT(h, 0);
    EXPECT_EQ(map.Connect(FC_KIND_OLYMPUS | FC_CONN_RS232C | 2, "", b, 3), 0)
        << "one serial switch at a time";
    EXPECT_EQ(map.Connect(FC_KIND_OLYMPUS | FC_CONN_RS232C | 1, "", b, 3), h) << "the same switch is shared";

    // An unknown handle gives 1 and not 0, so it can never pass for a usable map. It is the same
    // value that a pedal without a function gives in the test below.
    EXPECT_EQ(map.CheckPedalMap(999), 1);
    int status = 0;
    int pm[5] = {};
    EXPECT_FALSE(map.GetStatus(999, &status, nullptr));
    EXPECT_FALSE(map.SetScan(999, TRUE, FALSE));
    EXPECT_FALSE(map.SetPedalMap(999, pm, 3));
    EXPECT_FALSE(map.GetPedalMap(999, pm, 3));
    EXPECT_FALSE(map.GetDevInfo(999, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(map.IsDevBusy(FC_KIND_OLYMPUS | FC_CONN_RS232C | 1, "")) << "open here is not busy";
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(FootMap, CheckingAPedalMap) {
    dict::test::TestRoot root;
    JoyVirtual joy(0, "Pedal");
    PedalVirtual usb(PedalVirtual::UsbSwitch, 0);
    HWND a = MakeClient();
    CFootMap map;
    map.SetParam(Param(a));
    int hj = map.Connect(FC_KIND_JOYSTICK, "Pedal", FC_PLACEHOLDER_WND, 3);
    // One row: the device, how many pedals are in use, the values of the three pedals and the
    // expected result. The result is 0 for a usable map, 1 when a pedal in use has no function and
    // 2 when two pedals in use have the same one. With 2 pedals the middle value is ignored: {0,
    // 0x10000, 0x10000} gives 1 for the empty first pedal, not 2 for the equal pair.
    struct Case {
        int h;
        int pedals;
        int p1, p2, p3;
        int want;
    } joyCases[] = {
        {hj, 3, 0x10000, 0x30000, 0x20000, 0}, {hj, 3, 0x10000, 0, 0x20000, 1},
        {hj, 3, 0x10000, 0x10000, 0x20000, 2}, {hj, 2, 0x10000, 0, 0x20000, 0},
        {hj, 2, 0x10000, 0, 0x10000, 2},       {hj, 2, 0, 0x10000, 0x10000, 1},
    };
    for (const Case& c : joyCases) {
        // Pedals are numbered from 1 in the map, so p1 to p3 go to slots 1 to 3, and slots 0 and 4
        // stay zero.
        int m[5] = {0, c.p1, c.p2, c.p3, 0};
        map.SetPedalMap(c.h, m, c.pedals);
        // CheckPedalMap is given nothing but the handle, so the map and the pedal count of this
        // row must both be in place before it is called.
        map.ActivateClient(c.h, FC_PLACEHOLDER_WND, c.pedals);
        EXPECT_EQ(map.CheckPedalMap(c.h), c.want)
            << c.pedals << " " << std::hex << c.p1 << " " << c.p2 << " " << c.p3;
    }
    int ho = map.Connect(FC_KIND_OLYMPUS | FC_CONN_USB, "", a, 3);
    // On these switches the low 16 bits decide. 0x20000 counts as empty because its low half is 0,
    // and 0x28008 clashes with 0x88008 because both end in 0x8008, although the whole values
    // differ.
    Case olyCases[] = {
        {ho, 3, 0x88008, 0x28002, 0x48004, 0}, {ho, 3, 0x88008, 0x20000, 0x48004, 1},
        {ho, 3, 0x88008, 0x28008, 0x48004, 2}, {ho, 2, 0x88008, 0, 0x48004, 0},
        {ho, 2, 0x88008, 0, 0x48008, 2},
    };
    for (const Case& c : olyCases) {
        int m[5] = {0, c.p1, c.p2, c.p3, 0};
        map.SetPedalMap(c.h, m, c.pedals);
        map.ActivateClient(c.h, a, c.pedals);
        EXPECT_EQ(map.CheckPedalMap(c.h), c.want)
            << c.pedals << " " << std::hex << c.p1 << " " << c.p2 << " " << c.p3;
    }
    DestroyWindow(a);
}

TEST(FootMap, ListingFindsEveryPresentKindUnlessMasked) {
    dict::test::TestRoot root;
    JoyVirtual joy(1, "Pedal Stick");
    PedalVirtual usb(PedalVirtual::UsbSwitch, 0);
    PedalVirtual pedal(PedalVirtual::UsbPedal);
    PedalVirtual com1(PedalVirtual::SerialSwitch, 1), com3(PedalVirtual::SerialSwitch, 3);
    DeadPorts({2, 4});
    HWND a = MakeClient();
    // A row gives the mask, the ids that must be listed and those that must not. A serial id
    // carries one bit for each port: COM1 is 1, COM2 is 2, COM3 is 4 and COM4 is 8. Mask
    // 0x00000001 thus hides COM1 and leaves COM3, while 0x00000100 hides the serial switches and
    // leaves the USB one.
    struct Case {
        int mask;
        std::vector<DWORD> present, absent;
    } cases[] = {
        {0,
         {FC_KIND_INFINITY, FC_KIND_OLYMPUS | FC_CONN_USB, FC_KIND_OLYMPUS | FC_CONN_RS232C | 1,
          FC_KIND_OLYMPUS | FC_CONN_RS232C | 4, FC_KIND_JOYSTICK | 1},
         {FC_KIND_OLYMPUS | FC_CONN_RS232C | 2, FC_KIND_OLYMPUS | FC_CONN_RS232C | 8, FC_KIND_JOYSTICK | 0}},
        {0x01000000, {FC_KIND_INFINITY}, {FC_KIND_JOYSTICK | 1}},
        {0x00000100, {FC_KIND_OLYMPUS | FC_CONN_USB}, {FC_KIND_OLYMPUS | FC_CONN_RS232C | 1}},
        {0x00000001, {FC_KIND_OLYMPUS | FC_CONN_RS232C | 4}, {FC_KIND_OLYMPUS | FC_CONN_RS232C | 1}},
        {0x06000000, {FC_KIND_JOYSTICK | 1}, {FC_KIND_INFINITY, FC_KIND_OLYMPUS | FC_CONN_USB}},
    };
    for (const Case& c : cases) {
        // A new map for each row, so nothing opened or remembered under one mask can affect the
        // next.
        CFootMap map;
        map.SetParam(Param(a, c.mask));
        std::vector<FootFound> list;
        ASSERT_TRUE(map.GetFoundFCtrls(list));
        for (DWORD id : c.present)
            EXPECT_TRUE(Listed(list, id)) << std::hex << c.mask << " " << id;
        for (DWORD id : c.absent)
            EXPECT_FALSE(Listed(list, id)) << std::hex << c.mask << " " << id;
        if (c.mask == 0) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [](const FootFound& f) { return f.dwID == FC_KIND_JOYSTICK + 1; });
            // Must stop the test on failure, because the next line dereferences the iterator.
            ASSERT_NE(it, list.end());
            EXPECT_STREQ(it->szName, "Pedal Stick");
        }
    }
    // an open USB switch is listed as it is, without probing the switches
    CFootMap map;
    map.SetParam(Param(a));
    ASSERT_GT(map.Connect(FC_KIND_OLYMPUS | FC_CONN_USB, "", a, 3), 0);
    std::vector<FootFound> list;
    map.GetFoundFCtrls(list);
    EXPECT_TRUE(Listed(list, FC_KIND_OLYMPUS | FC_CONN_USB));
    DestroyWindow(a);
}

TEST(FootMap, TheUsbPedalLibraryIsNotTriedAgainAfterItFailed) {
    dict::test::TestRoot root;
    HWND a = MakeClient();
    CFootMap map;
    map.SetParam(Param(a));
    // Plants the record of a failed load before the first Connect. The pedal created next is
    // present, so only this record can account for the library being reported as missing.
    map.m_ErrInfinity.Set("CFootMap::InitDLL_Infinity_2", 126, "gone", "", 0);
    PedalVirtual pedal(PedalVirtual::UsbPedal);
    int h = map.Connect(FC_KIND_INFINITY, "", a, 3);
    int status = 0;
    ErrorRecord err;
    // The failed device still has a handle, and its status and error are read through it.
    map.GetStatus(h, &status, &err);
    EXPECT_EQ(status, FCST_NOLIBRARY);
    // The point is a chain: the device's own step, a colon, then the point stored in the map's
    // record. The code 126 is carried over from that record too.
    EXPECT_EQ(err.GetPoint(), "CFootCtrl::InitFCtrl_3:CFootMap::InitDLL_Infinity_2");
    EXPECT_EQ(err.GetCode(), 126u);
    DestroyWindow(a);
}

// One process holds a device; another sees it busy and is refused until the first closes
// it and tells the other copies (WM_FCFREEDEV to their main windows).
// The other copy of the test below: holds "Shared Pedal" until told to close it.
TEST(FootMapCopy, HoldsTheSharedPedalUntilToldToClose) {
    // The variable holds two descriptor numbers, the one to write to and then the one to read
    // from. Without both the test skips, so an ordinary run of all tests does not wait here for an
    // order.
    int up = -1, down = -1;
    const char* fds = std::getenv("DICT_FOOTMAP_COPY");
    if (!fds || std::sscanf(fds, "%d %d", &up, &down) != 2)
        GTEST_SKIP() << "only as the other copy";
    // SIGALRM ends the process after 30 seconds, so a copy that is never told to close cannot hold
    // the device for good.
    alarm(30);
    HWND own = MakeClient();
    // On the heap so that the map can be destroyed at a chosen moment, before the final answer is
    // written.
    auto map = std::make_unique<CFootMap>();
    map->SetParam(Param(own));
    int h = map->Connect(FC_KIND_JOYSTICK, "Shared Pedal", own, 3);
    int status = -1;
    map->GetStatus(h, &status, nullptr);
    // 'R' needs both a handle and an open device, since a handle alone can also belong to a device
    // that failed to open.
    char c = (h > 0 && status == FCST_OK) ? 'R' : 'F';
    (void)!write(up, &c, 1);
    (void)!read(down, &c, 1); // until told to close it
    // Closes the device and sends the notice. It has to come before 'D', which the other process
    // takes to mean that the device is free.
    map.reset();
    DestroyWindow(own);
    c = 'D';
    (void)!write(up, &c, 1);
}

TEST(FootMap, TwoProcessesShareADeviceThroughItsMutex) {
    dict::test::TestRoot root;
    JoyVirtual joy(0, "Shared Pedal");
    // "up" carries the child's answers to this process and "down" carries the order to close the
    // other way.
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    // the other copy: this test program started again on its own (a process whose window layer
    // is up already cannot lend it to a forked child)
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        // The two ends left open survive execl under the same numbers, so passing the numbers as
        // text is enough.
        const std::string fds = std::to_string(up[1]) + " " + std::to_string(down[0]);
        ::setenv("DICT_FOOTMAP_COPY", fds.c_str(), 1);
        execl("/proc/self/exe", "copy", "--gtest_filter=FootMapCopy.*", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which must not run twice.
        _exit(127);
    }
    // The parent has to drop its copies of the child's ends. Otherwise a child that dies early
    // would leave the read below waiting, instead of returning 0 and failing the assertion.
    close(up[1]);
    close(down[0]);
    char c = 0;
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(c, 'R');

    HWND mine = MakeClient();
    CFootMap map;
    map.SetParam(Param(mine));
    EXPECT_TRUE(map.IsDevBusy(FC_KIND_JOYSTICK, "Shared Pedal"));
    EXPECT_EQ(map.Connect(FC_KIND_JOYSTICK, "Shared Pedal", mine, 3), 0);
    {
        // taken between the map's test and the opening: the device fails as busy, without waiting
        CFootCtrl late(&map, FC_KIND_JOYSTICK, "Shared Pedal", mine, 3);
        // Building the control directly goes past the map's own busy test, which is what made
        // Connect return 0 just above.
        EXPECT_EQ(late.GetStatus(), FCST_OPENFAILED);
        EXPECT_EQ(late.GetError().GetPoint(), "CFootCtrl::InitFCtrl_13");
    }
    // Lets messages that are already on their way arrive before the counter is cleared, so that
    // they are not counted later.
    Pump(50);
    Rec(mine).freed = 0;
    {
        CFootMap automation; // automation mode asks nobody
        CFootMapParam p = Param(nullptr, 0, TRUE);
        p.strMainClass = ""; // and tells nobody here
        automation.SetParam(p);
        // The same request that gave 0 above gives a handle here, although the other process still
        // holds the device.
        EXPECT_GT(automation.Connect(FC_KIND_JOYSTICK, "Shared Pedal", mine, 3), 0);
    }
    Pump(50);
    Rec(mine).freed = 0;
    // The value does not matter: the copy waits for one byte and does not look at it.
    c = 'Q';
    ASSERT_EQ(write(down[1], &c, 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'D');
    // The notice is delivered through this process's message loop, so it may arrive after 'D'. The
    // exact count is checked only once something has come.
    WaitFor([&] { return Rec(mine).freed > 0; });
    EXPECT_EQ(Rec(mine).freed, 1) << "the closing copy tells the others";
    EXPECT_FALSE(map.IsDevBusy(FC_KIND_JOYSTICK, "Shared Pedal"));
    int h = map.Connect(FC_KIND_JOYSTICK, "Shared Pedal", mine, 3);
    EXPECT_GT(h, 0);
    int status = -1;
    map.GetStatus(h, &status, nullptr);
    EXPECT_EQ(status, FCST_OK);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    // A copy that was ended by a signal, or that exited with 127 because it could not be started,
    // fails the test here.
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    DestroyWindow(mine);
}

// WM_FCFREEDEV and WM_HKREGISTER reach a copy's main window from another process only when
// that process is the same user's: the window layer's socket refuses any other user.
TEST(FootMap, MessagesBetweenCopiesAreTakenOnlyFromTheSameUser) {
    // Only root can switch the child to another user id below.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    dict::test::TestRoot root;
    HWND mine = MakeClient();
    Rec(mine).freed = 0;
    Pump(50);
    // let another user reach the socket at all, so that only the peer check stands in the way
    std::string ui = root.Path() + "/run/ui";
    for (const std::string& d : {root.Path(), root.Path() + "/run", ui})
        ::chmod(d.c_str(), 0755);
    std::string sock = ui + "/" + std::to_string(::getpid()) + ".sock";
    // Connecting to a Unix socket needs write permission on it. Without this the child would stop
    // with code 3 and never reach the peer check.
    ASSERT_EQ(::chmod(sock.c_str(), 0777), 0) << sock;

    // the child's exit code: 0 served, 1 refused by the peer check, 2 and 3 could not try
    auto postFrom = [&](uid_t uid, UINT msg) -> int {
        // everything that allocates is done before the fork: the child only makes system calls
        dict::ui::RemoteRequest q;
        q.op = dict::ui::RemoteRequest::Post;
        q.hwnd = reinterpret_cast<std::uintptr_t>(mine);
        q.msg = msg;
        auto body = dict::ui::EncodeRequest(q);
        std::uint32_t n = static_cast<std::uint32_t>(body.size());
        // The frame starts with the body's length in four bytes, lowest first: 300 would be 2C 01
        // 00 00.
        std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
        frame.insert(frame.end(), body.begin(), body.end());
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        pid_t child = fork();
        if (child == 0) {
            alarm(10);
            // The group goes first, because once the user id is given up the process may no longer
            // change its group.
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                _exit(2);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                _exit(3);
            // the server may have hung up already: no SIGPIPE for that
            (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            char reply[16];
            // Waits until the server answers or hangs up. An end of stream or an error both count
            // as a refusal.
            ssize_t got = ::read(fd, reply, sizeof reply);
            _exit(got > 0 ? 0 : 1);
        }
        // serve the request while the child waits for its answer
        int status = -1;
        bool reaped = false;
        // The server runs in this process's message loop, so a blocking waitpid would keep it from
        // ever answering. WNOHANG lets the pump go on between looks at the child.
        Pump(5000, [&] { return reaped = ::waitpid(child, &status, WNOHANG) == child; });
        // A child that is still running is killed and then collected, so it does not stay behind.
        // The -1 matches none of the expected codes.
        if (!reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (UINT msg : {static_cast<UINT>(WM_FCFREEDEV), static_cast<UINT>(WM_USER + 12)})
        EXPECT_EQ(postFrom(65534, msg), 1) << "another user is not served";
    // Gives a message that was wrongly let through time to arrive, since checking for zero at once
    // would prove nothing.
    Pump(100);
    EXPECT_EQ(Rec(mine).freed, 0);
    EXPECT_EQ(Rec(mine).handOver, 0);
    // The same frame from the same user is served, which shows that the refusals above were due to
    // the user and not to a malformed request.
    EXPECT_EQ(postFrom(0, WM_FCFREEDEV), 0) << "the same user is";
    EXPECT_EQ(postFrom(0, WM_USER + 12), 0);
    WaitFor([&] { return Rec(mine).freed > 0 && Rec(mine).handOver > 0; });
    EXPECT_EQ(Rec(mine).freed, 1);
    EXPECT_EQ(Rec(mine).handOver, 1);
    DestroyWindow(mine);
}

TEST(FootMap, ProbingFailuresGoToTheTraceFileOnly) {
    dict::test::TestRoot root;
    DeadPorts({1, 2, 3, 4});
    HWND a = MakeClient();
    std::string path = root.File("trace.txt");
    {
        CDebugProt trace(path.c_str());
        SetFootTraceFile(&trace);
        CFootMap map;
        map.SetParam(Param(a, 0x01000000 | 0x04000000 | 0x400 | 0x2)); // serial switches only, COM2 masked
        std::vector<FootFound> list;
        map.GetFoundFCtrls(list);
        EXPECT_TRUE(list.empty());
        // The trace object ends with this block, so the global pointer to it is cleared first. The
        // end of the block also comes before the file is read back.
        SetFootTraceFile(nullptr);
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second number is the port counted from 0: COM1 is 0, the masked COM2 is 1 and COM4 is 3.
    EXPECT_NE(text.find("CFootMap::GetFoundFCtrls_4(0, 0)"), std::string::npos) << text;
    EXPECT_EQ(text.find("CFootMap::GetFoundFCtrls_4(0, 1)"), std::string::npos) << "COM2 is not probed";
    EXPECT_NE(text.find("CFootMap::GetFoundFCtrls_4(0, 3)"), std::string::npos) << text;
    EXPECT_EQ(text.find("GetFoundFCtrls_6"), std::string::npos) << "joysticks are masked";
    DestroyWindow(a);
}
