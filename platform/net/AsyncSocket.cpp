// Asynchronous sockets: one watcher thread polls every socket for the events its owner is
// waiting for and posts each event to a hidden window of the socket's creating thread, whose
// procedure calls the socket's handler.

#include "AsyncSocket.h"

#include "WinUser.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dict::net {

// Gives the Winsock-style CAsyncSocket on top of POSIX sockets, with OpenSSL layered on the same
// descriptor. Create registers a Watch under a fresh id; later calls on the owner's thread change
// its flags through Watcher::Change, and poll results come back as messages that SinkProc resolves
// to the object and hands to DispatchEvent. Create comes before Connect, and StartTls once the
// connection stands; during the handshake, read and write events drive StepHandshake in place of
// the handlers. System errors are translated here and left as the last error, so callers see
// Winsock codes.
int WsaFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EWOULDBLOCK:
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EINTR:
        return WSAEINTR;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EALREADY:
        return WSAEALREADY;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    // An errno without a mapping becomes WSAEINVAL rather than 0, so a failure is not reported as
    // success.
    default:
        return WSAEINVAL;
    }
}

namespace {

constexpr UINT WM_SOCKET_NOTIFY = WM_USER + 0x373;
constexpr const char* SINK_CLASS = "DictSocketSink";

// What the watcher knows of one socket.
struct Watch {
    int fd = -1;
    HWND sink = nullptr;
    long events = 0;
    bool connecting = false;
    // wantRead and wantWrite are one-shot: Handle clears them when it reports, and Receive or a
    // blocked Send sets them again. Without that, poll would return at once, over and over, while
    // unread bytes wait.
    bool wantRead = false;
    bool wantWrite = false;
    bool closed = false; // the end of the stream was told: FD_CLOSE comes once
};

// m_lock guards both maps, which hold the same ids. A change under it is followed by a write to
// m_wake, upon which the poll thread rebuilds its list from the maps. Socket handlers run outside
// this lock.
class Watcher {
public:
    static Watcher& Get() {
        static Watcher* w = new Watcher; // lives to the end of the process (its thread too)
        return *w;
    }

    void Add(std::uint64_t id, CAsyncSocket* socket, const Watch& watch) {
        std::lock_guard<std::mutex> g(m_lock);
        m_watches[id] = watch;
        m_sockets[id] = socket;
        Wake();
    }
    // Once this returns, Handle no longer touches the socket's descriptor, because it runs under
    // the same lock after the id has been looked up. Close relies on that before it closes the
    // descriptor.
    void Remove(std::uint64_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        m_watches.erase(id);
        m_sockets.erase(id);
        Wake();
    }
    // fn runs with m_lock held, so it must not call back into the Watcher: the mutex is not
    // recursive. An unknown id, such as 0 after Unwatch, is ignored.
    template <class Fn> void Change(std::uint64_t id, Fn fn) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_watches.find(id);
        if (it != m_watches.end()) {
            fn(it->second);
            Wake();
        }
    }
    // Gives nullptr for an id that has been removed, which drops messages still queued for a
    // closed socket. The pointer is used after the lock is released, so a socket must be closed
    // and destroyed on the thread of its sink.
    CAsyncSocket* SocketOf(std::uint64_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_sockets.find(id);
        return it == m_sockets.end() ? nullptr : it->second;
    }
    HWND SinkOf(std::uint64_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_watches.find(id);
        return it == m_watches.end() ? nullptr : it->second.sink;
    }

private:
    Watcher() {
        // Created before the thread that polls it. Non-blocking matters for Run, which reads until
        // the read fails; a blocking descriptor would hang there on the second read.
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { Run(); }).detach();
    }
    void Wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    // Packs both values in lParam: the event in the low 16 bits, the error above. Event 0x10 with
    // error 10061 (0x274D) becomes 0x274D0010, which SinkProc takes apart again. The id travels
    // instead of a pointer, so that a message outliving its socket finds nothing.
    static void Post(HWND sink, std::uint64_t id, long event, int error) {
        ::PostMessage(sink, WM_SOCKET_NOTIFY, static_cast<WPARAM>(id),
                      static_cast<LPARAM>((static_cast<DWORD>(error) << 16) | static_cast<DWORD>(event)));
    }

    void Run() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        for (;;) {
            fds.clear();
            ids.clear();
            // Entry 0 is the wake descriptor. Its id 0 keeps ids parallel to fds, and NextId
            // starts at 1, so it cannot clash with a socket.
            fds.push_back({m_wake, POLLIN, 0});
            ids.push_back(0);
            {
                std::lock_guard<std::mutex> g(m_lock);
                for (auto& [id, w] : m_watches) {
                    short ev = 0;
                    if (w.connecting)
                        ev = POLLOUT;
                    else {
                        if (w.wantRead && !w.closed)
                            ev |= POLLIN;
                        if (w.wantWrite)
                            ev |= POLLOUT;
                    }
                    // A socket with nothing wanted stays out of the list altogether, since poll
                    // reports POLLHUP and POLLERR even for an empty event mask and would spin on a
                    // dead connection.
                    if (ev) {
                        fds.push_back({w.fd, ev, 0});
                        ids.push_back(id);
                    }
                }
            }
            // Runs without the lock so that owners can go on changing watches. A change made after
            // the list was built has written to m_wake, so this returns at once and the list is
            // built anew.
            int n = ::poll(fds.data(), fds.size(), -1);
            if (n < 0)
                continue;
            if (fds[0].revents) {
                std::uint64_t v;
                while (::read(m_wake, &v, sizeof v) > 0) {
                }
            }
            std::lock_guard<std::mutex> g(m_lock);
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                // The socket may have been closed since the list was built. Ids are not reused, so
                // a missing id means a stale result.
                auto it = m_watches.find(ids[i]);
                if (it == m_watches.end() || it->second.fd != fds[i].fd)
                    continue;
                Handle(ids[i], it->second, fds[i].revents);
            }
        }
    }

    void Handle(std::uint64_t id, Watch& w, short revents) {
        if (w.connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(w.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            w.connecting = false;
            if (w.events & FD_CONNECT)
                Post(w.sink, id, FD_CONNECT, WsaFromErrno(err));
            if (err == 0) {
                w.wantRead = (w.events & (FD_READ | FD_CLOSE)) != 0;
                if (w.events & FD_WRITE)
                    Post(w.sink, id, FD_WRITE, 0);
            }
            return;
        }
        if (w.wantRead && !w.closed && (revents & (POLLIN | POLLHUP | POLLERR))) {
            char c;
            // Peeks one byte to tell data from the end of the stream without taking anything away
            // from Receive. Bytes sent before the peer closed are therefore reported first, and
            // FD_CLOSE follows once they have been read.
            ssize_t got = ::recv(w.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got > 0) {
                w.wantRead = false;
                if (w.events & FD_READ)
                    Post(w.sink, id, FD_READ, 0);
                else
                    w.wantRead = false;
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                int err = got == 0 ? 0 : WsaFromErrno(errno);
                w.wantRead = false;
                w.wantWrite = false;
                // poll would report the ended stream again and again, so closed keeps POLLIN out
                // from here on, even when Receive sets wantRead again.
                w.closed = true;
                if (w.events & FD_CLOSE)
                    Post(w.sink, id, FD_CLOSE, err);
            }
        }
        if (w.wantWrite && (revents & (POLLOUT | POLLERR))) {
            w.wantWrite = false;
            if (w.events & FD_WRITE)
                Post(w.sink, id, FD_WRITE, 0);
        }
    }

    std::mutex m_lock;
    std::map<std::uint64_t, Watch> m_watches;
    std::map<std::uint64_t, CAsyncSocket*> m_sockets;
    int m_wake = -1;
};

// Runs on the thread that owns the sink window, from its message loop. s is not touched after
// DispatchEvent, since a handler may destroy the socket.
LRESULT SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SOCKET_NOTIFY) {
        CAsyncSocket* s = Watcher::Get().SocketOf(static_cast<std::uint64_t>(wParam));
        if (s) {
            const auto bits = static_cast<DWORD>(lParam);
            s->DispatchEvent(static_cast<long>(bits & 0xFFFF), static_cast<int>(bits >> 16));
        }
        return 0;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// The hidden window of the calling thread that receives its sockets' events.
HWND ThreadSink() {
    // One window per thread, because a window's messages go to the thread that made it; a thread
    // that creates sockets must run a message loop to get events.
    thread_local HWND sink = nullptr;
    if (sink && ::IsWindow(sink))
        return sink;
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = SinkProc;
        wc.lpszClassName = SINK_CLASS;
        ::RegisterClass(&wc);
    });
    sink = ::CreateWindowEx(0, SINK_CLASS, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return sink;
}

std::uint64_t NextId() {
    static std::mutex m;
    static std::uint64_t next = 0;
    std::lock_guard<std::mutex> g(m);
    return ++next;
}

// TLS context shared by every socket (made on first use, remade when the trust file changes).
std::mutex g_tlsLock;
std::string g_trustFile;
SSL_CTX* g_ctx = nullptr;

// Returns a context that g_ctx owns, so the caller must not free it; SSL_new takes its own
// reference. A failed load leaves g_ctx null, and the next call tries again with the trust file of
// that moment.
SSL_CTX* ClientContext(std::string& error) {
    std::lock_guard<std::mutex> g(g_tlsLock);
    if (g_ctx)
        return g_ctx;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = "cannot make the TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // With peer verification on, a client's SSL_connect fails when the certificate chain or the
    // name set in StartTls does not check out. StepHandshake then takes the reason from the verify
    // result.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int ok = g_trustFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                 : SSL_CTX_load_verify_locations(ctx, g_trustFile.c_str(), nullptr);
    if (ok != 1) {
        error = "cannot load the trusted certificates";
        SSL_CTX_free(ctx);
        return nullptr;
    }
    g_ctx = ctx;
    return g_ctx;
}

std::string TlsErrorText() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return "TLS connection failed";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

} // namespace
} // namespace dict::net

using dict::net::Watch;
using dict::net::Watcher;
using dict::net::WsaFromErrno;

int WSAGetLastError() {
    return static_cast<int>(::GetLastError());
}
void WSASetLastError(int code) {
    ::SetLastError(static_cast<DWORD>(code));
}

int gethostname(char* name, int len) {
    if (!name || len <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    char buf[256] = {};
    // The size_t argument selects the C library's function; an int length would call this overload
    // again. Passing one byte less than the zeroed buffer keeps a terminator even for a cut-off
    // name.
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        WSASetLastError(WsaFromErrno(errno));
        return SOCKET_ERROR;
    }
    size_t n = std::strlen(buf);
    if (n + 1 > static_cast<size_t>(len)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, buf, n + 1);
    return 0;
}

BOOL AfxSocketInit() {
    // a peer that goes away must give an error, not end the process
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
    return TRUE;
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    CAsyncSocket::Close();
}

BOOL CAsyncSocket::Create(UINT socketPort, int socketType, long events, LPCTSTR socketAddress) {
    AfxSocketInit();
    if (m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    HWND sink = dict::net::ThreadSink();
    if (!sink) {
        WSASetLastError(WSAENOBUFS);
        return FALSE;
    }
    int fd = ::socket(AF_INET, socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        WSASetLastError(WsaFromErrno(errno));
        return FALSE;
    }
    if (socketPort || (socketAddress && *socketAddress)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(socketPort));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (socketAddress && *socketAddress && ::inet_pton(AF_INET, socketAddress, &a.sin_addr) != 1) {
            ::close(fd);
            WSASetLastError(WSAEINVAL);
            return FALSE;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // Saved first, because close may change errno.
            int err = WsaFromErrno(errno);
            ::close(fd);
            WSASetLastError(err);
            return FALSE;
        }
    }
    m_hSocket = static_cast<SOCKET>(fd);
    m_id = dict::net::NextId();
    m_events = events;
    // No want flag is set, so the watcher leaves the socket alone until a later call, such as
    // Connect, sets one. A stream socket that is not connected yet reports POLLHUP on Linux and
    // would look closed.
    Watch w;
    w.fd = fd;
    w.sink = sink;
    w.events = events;
    Watcher::Get().Add(m_id, this, w);
    return TRUE;
}

BOOL CAsyncSocket::AsyncSelect(long events) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    m_events = events;
    Watcher::Get().Change(m_id, [events](Watch& w) {
        w.events = events;
        if (!w.connecting)
            w.wantRead = (events & (FD_READ | FD_CLOSE)) != 0;
    });
    return TRUE;
}

// Resolves the name on the calling thread, which blocks it for that time, then starts on the first
// address. It returns FALSE even when things go well: WSAEWOULDBLOCK as the last error means under
// way, and the outcome arrives through OnConnect.
BOOL CAsyncSocket::Connect(LPCTSTR hostAddress, UINT hostPort) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (!hostAddress || !*hostAddress || hostPort == 0 || hostPort > 65535) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // IPv4 and IPv6, in the order the resolver prefers
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(hostPort);
    int rc = ::getaddrinfo(hostAddress, port.c_str(), &hints, &res);
    if (rc != 0 || !res) {
        WSASetLastError(rc == EAI_AGAIN ? WSATRY_AGAIN : rc == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND);
        if (res)
            ::freeaddrinfo(res);
        return FALSE;
    }
    m_addresses.clear();
    for (addrinfo* r = res; r; r = r->ai_next) {
        if ((r->ai_family == AF_INET || r->ai_family == AF_INET6) && r->ai_addr && r->ai_addrlen > 0) {
            const auto* b = reinterpret_cast<const unsigned char*>(r->ai_addr);
            m_addresses.emplace_back(b, b + r->ai_addrlen);
        }
    }
    ::freeaddrinfo(res);
    if (m_addresses.empty()) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return FALSE;
    }
    const int err = ConnectNext();
    WSASetLastError(err ? err : WSAEWOULDBLOCK);
    return FALSE;
}

int CAsyncSocket::ConnectNext() {
    int err = WSAECONNREFUSED;
    while (!m_addresses.empty()) {
        const std::vector<unsigned char> addr = std::move(m_addresses.front());
        m_addresses.erase(m_addresses.begin());
        const auto* sa = reinterpret_cast<const sockaddr*>(addr.data());
        const int fd = static_cast<int>(m_hSocket);
        Watcher::Get().Change(m_id, [](Watch& w) { w.connecting = false; });
        sockaddr_storage own{};
        socklen_t ownLen = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen) == 0 &&
            own.ss_family != sa->sa_family) {
            // a socket of the address's family in the same descriptor, so the watcher keeps it
            int type = SOCK_STREAM;
            socklen_t typeLen = sizeof type;
            ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen);
            const int other = ::socket(sa->sa_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // The close-on-exec flag belongs to the descriptor, so dup3 must be given it again;
            // non-blocking mode belongs to the opened socket and comes along by itself.
            if (other < 0 || ::dup3(other, fd, O_CLOEXEC) < 0) {
                err = WsaFromErrno(errno);
                if (other >= 0)
                    ::close(other);
                continue;
            }
            ::close(other);
        }
        if (::connect(fd, sa, static_cast<socklen_t>(addr.size())) != 0 && errno != EINPROGRESS) {
            err = WsaFromErrno(errno);
            continue;
        }
        // Set after connect has begun, otherwise the watcher could read SO_ERROR from a socket not
        // yet connecting and report success. A connect that finishes at once takes the same way,
        // as the socket is then writable.
        Watcher::Get().Change(m_id, [](Watch& w) { w.connecting = true; });
        return 0;
    }
    return err;
}

int CAsyncSocket::Send(const void* buf, int len, int flags) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (!buf || len < 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (len == 0)
        return 0;
    if (m_tlsState == TlsState::Handshake) {
        WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (m_tlsState == TlsState::Ready) {
        SSL* ssl = static_cast<SSL*>(m_ssl);
        // With no partial-write mode set, SSL_write returns a positive count only when the whole
        // buffer went out. After WANT_WRITE or WANT_READ, OpenSSL expects the retry with the same
        // buffer and bytes, so the caller must keep them until OnSend.
        int n = SSL_write(ssl, buf, len);
        if (n > 0)
            return n;
        int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            Watcher::Get().Change(m_id, [](Watch& w) { w.wantWrite = true; });
            WSASetLastError(WSAEWOULDBLOCK);
        } else {
            m_tlsError = dict::net::TlsErrorText();
            WSASetLastError(e == SSL_ERROR_SYSCALL && errno ? WsaFromErrno(errno) : WSAECONNABORTED);
        }
        return SOCKET_ERROR;
    }
    ssize_t n = ::send(static_cast<int>(m_hSocket), buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    int err = WsaFromErrno(errno);
    if (err == WSAEWOULDBLOCK)
        Watcher::Get().Change(m_id, [](Watch& w) { w.wantWrite = true; });
    WSASetLastError(err);
    return SOCKET_ERROR;
}

int CAsyncSocket::Receive(void* buf, int len, int flags) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (!buf || len <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // the next read event is wanted from now on
    const long events = m_events;
    // Set before reading, so bytes that arrive right after the read still raise an event. The
    // watcher may see the present bytes too and post once more, so a handler must accept
    // WSAEWOULDBLOCK after an FD_READ.
    Watcher::Get().Change(m_id, [events](Watch& w) {
        if (!w.connecting)
            w.wantRead = (events & (FD_READ | FD_CLOSE)) != 0;
    });
    if (m_tlsState == TlsState::Handshake) {
        WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (m_tlsState == TlsState::Ready) {
        SSL* ssl = static_cast<SSL*>(m_ssl);
        int n = SSL_read(ssl, buf, len);
        if (n > 0) {
            if (SSL_pending(ssl) > 0 && (m_events & FD_READ)) {
                // decrypted bytes wait inside the TLS layer: the socket will not tell of them
                HWND sink = Watcher::Get().SinkOf(m_id);
                ::PostMessage(sink, dict::net::WM_SOCKET_NOTIFY, static_cast<WPARAM>(m_id), FD_READ);
            }
            return n;
        }
        int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            WSASetLastError(WSAEWOULDBLOCK);
            return SOCKET_ERROR;
        }
        if (e == SSL_ERROR_SYSCALL && errno == 0)
            return 0; // the peer closed without a close notification
        m_tlsError = dict::net::TlsErrorText();
        WSASetLastError(e == SSL_ERROR_SYSCALL ? WsaFromErrno(errno) : WSAECONNABORTED);
        return SOCKET_ERROR;
    }
    ssize_t n = ::recv(static_cast<int>(m_hSocket), buf, static_cast<size_t>(len), flags | MSG_DONTWAIT);
    if (n >= 0)
        return static_cast<int>(n);
    WSASetLastError(WsaFromErrno(errno));
    return SOCKET_ERROR;
}

BOOL CAsyncSocket::ShutDown(int how) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (::shutdown(static_cast<int>(m_hSocket), how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR) != 0) {
        WSASetLastError(WsaFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

void CAsyncSocket::Unwatch() {
    if (m_id) {
        Watcher::Get().Remove(m_id);
        m_id = 0;
    }
}

// Order matters: the watch goes first so the poll thread lets go of the descriptor, then TLS,
// which still writes its close notification through it, and the descriptor last. A number freed
// earlier could already belong to another file. A second call finds the members reset and does
// nothing.
void CAsyncSocket::Close() {
    Unwatch();
    if (m_ssl) {
        SSL* ssl = static_cast<SSL*>(m_ssl);
        if (m_tlsState == TlsState::Ready)
            SSL_shutdown(ssl); // one close notification, not waited for
        SSL_free(ssl);
        m_ssl = nullptr;
    }
    m_tlsState = TlsState::None;
    if (m_hSocket != INVALID_SOCKET) {
        ::close(static_cast<int>(m_hSocket));
        m_hSocket = INVALID_SOCKET;
    }
}

void CAsyncSocket::SetTlsTrustFile(const char* path) {
    std::lock_guard<std::mutex> g(dict::net::g_tlsLock);
    // Null or an empty path selects OpenSSL's default certificate locations. The new choice takes
    // effect for the next StartTls; running connections keep the context they began with.
    dict::net::g_trustFile = path ? path : "";
    if (dict::net::g_ctx) {
        SSL_CTX_free(dict::net::g_ctx); // sockets hold their own reference
        dict::net::g_ctx = nullptr;
    }
}

BOOL CAsyncSocket::StartTls(const char* serverName) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (m_tlsState != TlsState::None) {
        WSASetLastError(WSAEISCONN);
        return FALSE;
    }
    m_tlsError.clear();
    SSL_CTX* ctx = dict::net::ClientContext(m_tlsError);
    if (!ctx) {
        WSASetLastError(WSAEOPNOTSUPP);
        return FALSE;
    }
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        m_tlsError = dict::net::TlsErrorText();
        WSASetLastError(WSAENOBUFS);
        return FALSE;
    }
    SSL_set_fd(ssl, static_cast<int>(m_hSocket));
    const std::string name = serverName ? serverName : "";
    in_addr ip4{};
    in6_addr ip6{};
    if (!name.empty() &&
        (::inet_pton(AF_INET, name.c_str(), &ip4) == 1 || ::inet_pton(AF_INET6, name.c_str(), &ip6) == 1)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    } else {
        if (!name.empty())
            SSL_set_tlsext_host_name(ssl, name.c_str());
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, name.c_str());
    }
    m_ssl = ssl;
    m_tlsState = TlsState::Handshake;
    // the handshake's own reads come through the read events
    Watcher::Get().Change(m_id, [](Watch& w) { w.wantRead = true; });
    // This first step can already fail, so OnTlsReady may run before StartTls returns; TRUE only
    // means that the handshake was begun.
    StepHandshake();
    return TRUE;
}

// Does as much of the handshake as the socket allows, then arms the flag OpenSSL asks for; the
// next posted event brings DispatchEvent back here. For that the owner's mask needs FD_READ and
// FD_WRITE. OnTlsReady comes last on both outcomes, because the handler may close or destroy the
// socket.
void CAsyncSocket::StepHandshake() {
    SSL* ssl = static_cast<SSL*>(m_ssl);
    // SSL_get_error reads this thread's error queue, so leftovers of other calls have to go first.
    ERR_clear_error();
    int r = SSL_connect(ssl);
    if (r == 1) {
        m_tlsState = TlsState::Ready;
        const long events = m_events;
        Watcher::Get().Change(m_id,
                              [events](Watch& w) { w.wantRead = (events & (FD_READ | FD_CLOSE)) != 0; });
        OnTlsReady(0);
        return;
    }
    int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ) {
        Watcher::Get().Change(m_id, [](Watch& w) { w.wantRead = true; });
        return;
    }
    if (e == SSL_ERROR_WANT_WRITE) {
        Watcher::Get().Change(m_id, [](Watch& w) { w.wantWrite = true; });
        return;
    }
    long verify = SSL_get_verify_result(ssl);
    m_tlsError = verify != X509_V_OK
                     ? std::string("certificate check failed: ") + X509_verify_cert_error_string(verify)
                     : dict::net::TlsErrorText();
    m_tlsState = TlsState::None;
    SSL_free(ssl);
    m_ssl = nullptr;
    OnTlsReady(WSAECONNABORTED);
}

// While a handshake runs, events feed it and do not reach the handlers. When OnConnect has called
// StartTls, the FD_WRITE still queued from the connect just causes an extra step.
void CAsyncSocket::DispatchEvent(long event, int errorCode) {
    if (m_tlsState == TlsState::Handshake) {
        if (event == FD_CLOSE || errorCode) {
            m_tlsError = "the server closed the connection during the TLS handshake";
            m_tlsState = TlsState::None;
            SSL_free(static_cast<SSL*>(m_ssl));
            m_ssl = nullptr;
            OnTlsReady(errorCode ? errorCode : WSAECONNABORTED);
            return;
        }
        if (event == FD_READ || event == FD_WRITE)
            StepHandshake();
        return;
    }
    switch (event) {
    case FD_READ:
        OnReceive(errorCode);
        break;
    case FD_WRITE:
        OnSend(errorCode);
        break;
    case FD_OOB:
        OnOutOfBandData(errorCode);
        break;
    case FD_ACCEPT:
        OnAccept(errorCode);
        break;
    case FD_CONNECT:
        // an address that refused: the next one of the name, before the failure is reported
        if (errorCode != 0 && !m_addresses.empty()) {
            const int err = ConnectNext();
            if (err == 0)
                break;
            errorCode = err;
        }
        m_addresses.clear();
        OnConnect(errorCode);
        break;
    case FD_CLOSE:
        OnClose(errorCode);
        break;
    default:
        break;
    }
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}
// Called with 0 when encryption stands, otherwise with a Winsock code once TLS has been taken off
// the socket again.
void CAsyncSocket::OnTlsReady(int) {}
