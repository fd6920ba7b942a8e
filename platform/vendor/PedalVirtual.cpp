#include "PedalVirtual.h"

#include "Root.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace dict::vendor {
std::string PedalVirtualDir() {
    return SubDir(RuntimeDir(), "pedal");
}

PedalVirtual::PedalVirtual(Kind kind, int index) : m_kind(kind) {
    std::string dir = PedalVirtualDir();
    switch (kind) {
    case UsbSwitch:
        m_path = dir + "/usb" + std::to_string(index);
        break;
    case UsbPedal:
        m_path = dir + "/infinity";
        break;
    case SerialSwitch:
        m_path = dir + "/COM" + std::to_string(index);
        break;
    }
    ::unlink(m_path.c_str());
    if (kind == SerialSwitch) {
        int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
            ::close(fd);
            return;
        }
        const char* slave = ::ptsname(fd);
        if (!slave || ::symlink(slave, m_path.c_str()) != 0) {
            ::close(fd);
            return;
        }
        // Raw mode passes each byte on unchanged and at once; in line mode a lone pedal byte would
        // wait for a newline.
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        m_fd = fd;
        return;
    }
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        return;
    // read-write, so that writing never blocks for want of a reader
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

PedalVirtual::~PedalVirtual() {
    ::unlink(m_path.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PedalVirtual::SetPedals(UINT bits) {
    BYTE b = static_cast<BYTE>(bits & 0xFF);
    if (m_kind == UsbPedal) {
        // SetPedals(2) sends 0, 2, 0 here, but the single byte 2 for the two switch kinds.
        BYTE report[3] = {0, b, 0};
        return SendRaw(report, sizeof report);
    }
    return SendRaw(&b, 1);
}

bool PedalVirtual::SendRaw(const BYTE* data, size_t size) {
    if (m_fd < 0)
        return false;
    ssize_t n = ::write(m_fd, data, size);
    // A partial write counts as a failure, as does a full FIFO, which is opened non-blocking.
    return n == static_cast<ssize_t>(size);
}
} // namespace dict::vendor
