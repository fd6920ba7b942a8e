/*
 * Answers the joystick calls for 16 slots, looking first for a virtual joystick file and then for
 * the kernel device of the same index. Devices are opened on first use and stay open in a shared
 * table, whose lock is held during device access. The kernel reports changes as events, so a
 * position query first drains the waiting events into the stored state and then returns that
 * state.
 */
#include "Joystick.h"

#include "JoyVirtual.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/joystick.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace dict::mm {
namespace {
constexpr UINT kSlots = 16;

// One opened /dev/input/js<n>: its descriptor and the state built from its events.
struct JsDevice {
    int fd = -1;
    std::string name;
    UINT buttons = 0, axes = 0;
    UINT state = 0;
    int axis[3] = {0, 0, 0};
};

std::mutex g_lock;
std::array<JsDevice, kSlots> g_dev;

void CloseDev(JsDevice& d) {
    if (d.fd >= 0)
        ::close(d.fd);
    // Resetting the whole record also drops the old buttons and axes, so a device opened here
    // later starts from zero.
    d = JsDevice{};
}

// Opens the slot's device when it is not open; false when there is none.
bool OpenDev(UINT index, JsDevice& d) {
    if (d.fd >= 0)
        return true;
    std::string path = "/dev/input/js" + std::to_string(index);
    // Non-blocking mode lets Drain stop with EAGAIN once the queue is empty; otherwise a position
    // query would wait for the next event.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The zero fill and the size less one keep the name terminated even when the driver's name
    // fills the buffer.
    char name[128] = {};
    if (::ioctl(fd, JSIOCGNAME(sizeof name - 1), name) < 0)
        std::strcpy(name, "Joystick");
    unsigned char buttons = 0, axes = 0;
    ::ioctl(fd, JSIOCGBUTTONS, &buttons);
    ::ioctl(fd, JSIOCGAXES, &axes);
    d.fd = fd;
    d.name = name;
    d.buttons = buttons;
    d.axes = axes;
    return true;
}

// Reads every waiting event; false when the device went away.
bool Drain(JsDevice& d) {
    js_event e;
    for (;;) {
        ssize_t n = ::read(d.fd, &e, sizeof e);
        if (n == static_cast<ssize_t>(sizeof e)) {
            // After an open the driver queues events marked JS_EVENT_INIT that carry the current
            // state. Dropping the mark handles them like real changes, so the first query already
            // sees held buttons.
            UINT type = e.type & ~JS_EVENT_INIT;
            // The limit of 32 keeps the shift within the bits of state; higher buttons and axes
            // past the third are skipped.
            if (type == JS_EVENT_BUTTON && e.number < 32) {
                if (e.value)
                    d.state |= 1u << e.number;
                else
                    d.state &= ~(1u << e.number);
            } else if (type == JS_EVENT_AXIS && e.number < 3)
                d.axis[e.number] = e.value;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // Only ENODEV counts as a lost device; after another error the last known state is still
        // reported.
        return n < 0 ? errno != ENODEV : true;
    }
}

UINT AxisPos(int v) {
    // Moves the signed event range to an unsigned one: -32768 becomes 0, 0 becomes 32768 and 32767
    // becomes 65535.
    return static_cast<UINT>(v + 32768);
}
} // namespace
} // namespace dict::mm

using namespace dict::mm;

UINT joyGetNumDevs() {
    return kSlots;
}

MMRESULT joyGetDevCaps(UINT_PTR id, LPJOYCAPS caps, UINT size) {
    if (id >= kSlots || !caps || size != sizeof(JOYCAPS))
        return JOYERR_PARMS;
    UINT index = static_cast<UINT>(id);
    std::memset(caps, 0, sizeof *caps);
    std::string name;
    UINT buttons = 0, axes = 2;
    JoyVirtualState v;
    if (ReadJoyVirtual(index, v)) {
        name = v.name;
        buttons = v.buttons;
    } else {
        std::lock_guard<std::mutex> g(g_lock);
        JsDevice& d = g_dev[index];
        if (!OpenDev(index, d))
            return MMSYSERR_NODRIVER;
        name = d.name;
        buttons = d.buttons;
        axes = d.axes;
    }
    std::strncpy(caps->szPname, name.c_str(), MAXPNAMELEN - 1);
    caps->wXmax = caps->wYmax = caps->wZmax = 65535;
    caps->wNumButtons = caps->wMaxButtons = buttons;
    caps->wMaxAxes = 6;
    caps->wNumAxes = axes > 6 ? 6 : axes;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    return JOYERR_NOERROR;
}

MMRESULT joyGetPos(UINT id, LPJOYINFO info) {
    if (id >= kSlots || !info)
        return JOYERR_PARMS;
    std::memset(info, 0, sizeof *info);
    JoyVirtualState v;
    if (ReadJoyVirtual(id, v)) {
        if (!v.plugged)
            return JOYERR_UNPLUGGED;
        // A virtual joystick has no axes to move, so each one rests at the centre, the value
        // AxisPos gives for 0.
        info->wXpos = info->wYpos = info->wZpos = 32768;
        info->wButtons = v.state;
        return JOYERR_NOERROR;
    }
    std::lock_guard<std::mutex> g(g_lock);
    JsDevice& d = g_dev[id];
    if (!OpenDev(id, d))
        return JOYERR_UNPLUGGED;
    if (!Drain(d)) {
        // Closing empties the slot, so the next query tries to open the device path again.
        CloseDev(d);
        return JOYERR_UNPLUGGED;
    }
    info->wXpos = AxisPos(d.axis[0]);
    info->wYpos = AxisPos(d.axis[1]);
    info->wZpos = AxisPos(d.axis[2]);
    info->wButtons = d.state;
    return JOYERR_NOERROR;
}
