/*
 * Opens a pedal's byte stream, reads it with a time limit and turns changes in it into window
 * messages. A PedalSource holds either a file descriptor or a HID handle, and Read hides which one
 * from its callers. SwitchWatcher owns a source and runs a thread that reads it, compares each
 * byte with the one before through SwitchCodes and posts the resulting codes. Its destructor sets
 * m_stop and joins the thread before the source is closed.
 */
#include "PedalSource.h"

#include "PedalLibs.h"
#include "PostHook.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace dict::vendor {
bool HidAvailable() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

std::vector<std::string> HidPaths(unsigned short vendor, unsigned short product) {
    std::vector<std::string> out;
    if (!HidAvailable())
        return out;
    hid_device_info* list = hid_enumerate(vendor, product);
    for (hid_device_info* d = list; d; d = d->next)
        if (d->path)
            out.emplace_back(d->path);
    hid_free_enumeration(list);
    return out;
}

// Releases are written before presses, each from the lowest bit up, and codes beyond max are
// dropped. Going from 0x01 to 0x02 gives the release of bit 1, then the press of bit 2.
int SwitchCodes(UINT before, UINT after, UINT* codes, int max) {
    int n = 0;
    for (UINT bit = 1; bit <= 0x80 && n < max; bit <<= 1)
        if ((before & bit) && !(after & bit))
            codes[n++] = SwitchCode(bit, false);
    for (UINT bit = 1; bit <= 0x80 && n < max; bit <<= 1)
        if (!(before & bit) && (after & bit))
            codes[n++] = SwitchCode(bit, true);
    return n;
}

PedalSource::~PedalSource() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_hid)
        hid_close(m_hid);
}

std::unique_ptr<PedalSource> PedalSource::OpenFile(const std::string& path, bool serial) {
    // Without O_NONBLOCK, opening a FIFO for reading would wait until some writer opens it.
    // O_NOCTTY keeps a serial port from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (serial) {
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            ::close(fd);
            return nullptr;
        }
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        // CLOCAL ignores the modem status lines, so a switch that drives none of them still works;
        // CREAD turns the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSTOPB | PARENB);
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    std::unique_ptr<PedalSource> s(new PedalSource);
    s->m_fd = fd;
    return s;
}

std::unique_ptr<PedalSource> PedalSource::OpenHid(const std::string& path) {
    if (!HidAvailable())
        return nullptr;
    hid_device* h = hid_open_path(path.c_str());
    if (!h)
        return nullptr;
    std::unique_ptr<PedalSource> s(new PedalSource);
    s->m_hid = h;
    return s;
}

int PedalSource::Read(BYTE* buffer, int size, int timeoutMs, bool withReportId) {
    if (size <= 0)
        return 0;
    if (m_hid) {
        int skip = withReportId ? 1 : 0;
        if (size <= skip)
            return 0;
        // The report is read one byte further in when an id byte is wanted, so a 2-byte report
        // returns 3 with buffer[0] set to 0.
        int n = hid_read_timeout(m_hid, buffer + skip, static_cast<size_t>(size - skip), timeoutMs);
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        if (skip)
            buffer[0] = 0;
        return n + skip;
    }
    pollfd p{m_fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    // A hang-up makes poll return at once, so the sleep below stands in for the wait and keeps a
    // polling caller from spinning.
    if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLERR | POLLNVAL))
            return -1;
        // a FIFO without a writer: nothing to read for now
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }
    ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(size));
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return static_cast<int>(n);
}

SwitchWatcher::SwitchWatcher(std::unique_ptr<PedalSource> source, HWND wnd)
    : m_source(std::move(source)), m_wnd(wnd), m_thread([this] { Run(); }) {}

// The wait is short because Run looks at m_stop between reads of about 20 ms.
SwitchWatcher::~SwitchWatcher() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void SwitchWatcher::Run() {
    // Starting from no pedals down means that a pedal already held is reported as pressed when its
    // first byte arrives.
    UINT state = 0;
    BYTE buf[64];
    while (!m_stop) {
        int n = m_source->Read(buf, sizeof buf, 20);
        if (n < 0)
            break; // the device is gone; the pedals stay silent
        for (int i = 0; i < n; ++i) {
            // Only the low four bits count, so a byte yields at most four codes and the array of
            // eight cannot fill up. The bytes 0x01, 0x03, 0x00 post press 1, press 2, then both
            // releases.
            UINT next = buf[i] & 0x0F;
            UINT codes[8];
            int k = SwitchCodes(state, next, codes, 8);
            for (int j = 0; j < k; ++j)
                PostToWindow(m_wnd, WM_FCVENDORMSG, codes[j], 0);
            state = next;
        }
    }
}
} // namespace dict::vendor
