/*
 * Packs messages into length-prefixed frames and moves them over Unix stream sockets between
 * processes of one user. To send, a Writer collects the payload, Encode puts length and type
 * before it, and SendAll pushes out the bytes. To receive, RecvFrame reads pieces of whatever size
 * arrives and FrameParser joins them into frames, whose payload a Reader can take apart in the
 * order it was written. The parser may hold bytes and frames beyond the one returned, so keep the
 * same parser for a socket as long as it is read.
 */
#include "Wire.h"

#include "Root.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dict::wire {

Writer& Writer::U8(uint8_t v) {
    m_data.push_back(v);
    return *this;
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
Writer& Writer::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        m_data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Writer& Writer::Str(const std::string& s) { return Bytes(s.data(), s.size()); }

Writer& Writer::Bytes(const void* p, size_t n) {
    U32(static_cast<uint32_t>(n));
    return Raw(p, n);
}

Writer& Writer::Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_data.insert(m_data.end(), b, b + n);
    return *this;
}

bool Reader::U8(uint8_t& v) {
    if (!m_ok || m_n - m_pos < 1)
        return m_ok = false;
    v = m_p[m_pos++];
    return true;
}

bool Reader::U32(uint32_t& v) {
    // m_pos never passes m_n, so the subtraction cannot wrap.
    if (!m_ok || m_n - m_pos < 4)
        return m_ok = false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(m_p[m_pos + i]) << (8 * i);
    m_pos += 4;
    return true;
}

bool Reader::Str(std::string& s, size_t max) {
    uint32_t n = 0;
    if (!U32(n))
        return false;
    // n is compared with what is left instead of being added to m_pos, so a huge length cannot
    // wrap the sum.
    if (n > max || n > m_n - m_pos)
        return m_ok = false;
    s.assign(reinterpret_cast<const char*>(m_p + m_pos), n);
    m_pos += n;
    return true;
}

std::vector<uint8_t> Encode(uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    // The length counts the 2 type bytes but not itself: a 3-byte payload gives 5, and 9 bytes in
    // all.
    uint32_t len = static_cast<uint32_t>(payload.size() + 2);
    out.reserve(len + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(type >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool FrameParser::Feed(const uint8_t* p, size_t n) {
    if (m_broken)
        return false;
    m_buf.insert(m_buf.end(), p, p + n);
    for (;;) {
        size_t have = m_buf.size() - m_pos;
        if (have < 4)
            break;
        const uint8_t* h = m_buf.data() + m_pos;
        uint32_t len = h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<uint32_t>(h[3]) << 24);
        // Below 2 there is no room for the type. An oversized length is refused before its payload
        // is awaited. Nothing in the stream marks where the next frame starts, so the parser stays
        // broken, though frames already queued can still be fetched with Next.
        if (len < 2 || len > kMaxFrame) {
            m_broken = true;
            m_buf.clear();
            m_pos = 0;
            return false;
        }
        // An incomplete frame stays in m_buf, and the next Feed starts again at its length field.
        if (have - 4 < len)
            break;
        Frame f;
        f.type = static_cast<uint16_t>(h[4] | (h[5] << 8));
        f.payload.assign(h + 6, h + 4 + len);
        m_frames.push_back(std::move(f));
        m_pos += 4 + len;
    }
    // Used bytes are dropped when nothing else is left or when more than 65536 have piled up,
    // which avoids moving the rest of the buffer after each frame.
    if (m_pos > 0 && (m_pos == m_buf.size() || m_pos > 65536)) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos = 0;
    }
    return true;
}

bool FrameParser::Next(Frame& f) {
    if (m_frames.empty())
        return false;
    f = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
}

std::string SocketPath() { return RuntimeDir() + "/linesim.sock"; }

namespace {
bool FillAddress(const std::string& path, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // A path as long as sun_path would leave no room for its terminator. No system call has failed
    // here, so errno is set by hand for the callers.
    if (path.size() >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

// The user id comes from the kernel, not from anything the peer sends.
bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

namespace {
// A stream socket for the address of path (filled into a); -1 with errno set.
int SocketFor(const std::string& path, sockaddr_un& a) {
    if (!FillAddress(path, a))
        return -1;
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Closes fd and fails, keeping the error that made it fail.
int CloseFailing(int fd) {
    // close() may overwrite errno, which the caller needs to see why bind, listen or connect
    // failed.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
}

// fd when its peer runs as this user; otherwise it is closed and -1 (EPERM).
int OnlySameUser(int fd) {
    if (!PeerIsSameUser(fd)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}
} // namespace

// The address is filled in before unlink, so a path that is too long removes nothing. The old file
// has to go because bind fails when the name exists.
int Listen(const std::string& path) {
    sockaddr_un a;
    int fd = SocketFor(path, a);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str());
    // bind creates the socket file under this mask, leaving access to the owner only. The mask
    // belongs to the whole process, so it is put back straight after.
    mode_t old = ::umask(0077);
    int r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::umask(old);
    if (r != 0 || ::listen(fd, 64) != 0)
        return CloseFailing(fd);
    return fd;
}

int AcceptSameUser(int listenFd) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    return OnlySameUser(fd);
}

int Connect(const std::string& path) {
    sockaddr_un a;
    int fd = SocketFor(path, a);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return CloseFailing(fd);
    return OnlySameUser(fd);
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool RecvFrame(int fd, FrameParser& parser, Frame& f, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole frame, however many pieces it comes in. With a timeout of 0
    // only a frame already in the parser is returned, as no time is left to read.
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool waitFirst = false;
    while (!parser.Next(f)) {
        if (parser.Broken())
            return false;
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            wait = static_cast<int>(left);
        }
        // Without a time limit a blocking socket's receive is the wait (one system call for each
        // piece instead of two); a socket that does not block is polled first.
        if (wait >= 0 || waitFirst) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, wait);
            // After an interruption the loop computes the remaining time afresh, so signals do not
            // extend the wait.
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
        }
        uint8_t buf[8192];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The first EAGAIN without a time limit shows that the socket does not block; from then on
        // poll waits before each receive, which keeps the loop from spinning.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !waitFirst) {
            waitFirst = true;
            continue;
        }
        if (n <= 0)
            return false;
        if (!parser.Feed(buf, static_cast<size_t>(n)))
            return false;
    }
    return true;
}
} // namespace dict::wire
