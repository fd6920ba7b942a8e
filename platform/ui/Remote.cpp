/*
 * Lets windows in different processes of the same user find, query and message each other over
 * Unix sockets, one socket file per process in a shared folder. The asking functions fill a
 * RemoteRequest and pass it to Call, which connects, sends one length-prefixed frame, reads one
 * framed reply and closes. On the other side the thread started by StartRemote gives each
 * connection its own thread, where ServeConnection decodes the request and Serve answers it or has
 * the window's thread do so. The upper 32 bits of a handle hold its owner's process id, which
 * leads to the right socket. Text and data blocks travel as bytes, since a pointer has no meaning
 * in another process. Registered message ids use a locked file of names instead.
 */
#include "Remote.h"

#include "Root.h"
#include "UiCore.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace dict::ui {
namespace {
// Messages whose pointer travels as the bytes it points to: they can be sent, not posted.
bool SentOnly(UINT msg) {
    return msg == WM_COPYDATA || msg == WM_SETTEXT || msg == WM_GETTEXT;
}

std::string UiDir() { return dict::SubDir(dict::RuntimeDir(), "ui"); }

// Process 4711 listens at 4711.sock; Peers parses the id back out of this form, so the two must
// change together.
std::string SocketPath(DWORD pid) { return UiDir() + "/" + std::to_string(pid) + ".sock"; }

// The path served most recently, empty until StartRemote has succeeded once.
std::string g_ownSocket;
// Keeps the exit handler from being registered again when StartRemote moves to another path.
std::atomic<bool> g_started{false};

// The wire's integers are little-endian.
template <class T> void PutLe(std::vector<std::uint8_t>& b, T v) {
    // Lowest byte first whatever the host's own order: the 32-bit value 0x0102 goes out as 02 01
    // 00 00.
    for (std::size_t i = 0; i < sizeof v; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    PutLe(b, v);
}
void PutU64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    PutLe(b, v);
}
// A block is a 32-bit byte count followed by the bytes, so an empty one is four zero bytes.
// Reader::Bytes and Reader::Str read it back.
void PutBytes(std::vector<std::uint8_t>& b, const void* p, std::size_t n) {
    PutU32(b, static_cast<std::uint32_t>(n));
    auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}

// A cursor over received bytes that checks each read against what is left. It does not own the
// buffer, which must outlive it.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    bool U8(std::uint8_t& v) { return Le(v); }
    bool U32(std::uint32_t& v) { return Le(v); }
    bool U64(std::uint64_t& v) { return Le(v); }
    bool Bytes(std::vector<std::uint8_t>& out) {
        std::uint32_t n;
        // Compared with the remainder instead of adding n to the position, which could overflow. A
        // count of 10 with 6 bytes left fails here, with the count already consumed.
        if (!U32(n) || n > m_n - m_i)
            return false;
        out.assign(m_p + m_i, m_p + m_i + n);
        m_i += n;
        return true;
    }
    bool Str(std::string& out) {
        std::vector<std::uint8_t> b;
        if (!Bytes(b))
            return false;
        out.assign(b.begin(), b.end());
        return true;
    }
    bool AtEnd() const { return m_i == m_n; }

private:
    template <class T> bool Le(T& v) {
        // Checked before anything is touched, so a failed read leaves both v and the position as
        // they were.
        if (m_n - m_i < sizeof v)
            return false;
        std::uint64_t x = 0;
        for (std::size_t i = 0; i < sizeof v; ++i)
            x |= static_cast<std::uint64_t>(m_p[m_i++]) << (8 * i);
        v = static_cast<T>(x);
        return true;
    }

    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_i = 0;
};

bool WriteAll(int fd, const void* p, std::size_t n) {
    auto* c = static_cast<const char*>(p);
    while (n) {
        // send may take just a part, hence the loop. MSG_NOSIGNAL turns a peer that has hung up
        // into an error return; otherwise SIGPIPE could end the process.
        ssize_t w = ::send(fd, c, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads exactly n bytes; a GUI thread keeps serving its own sent messages while it waits,
// so that two processes sending to each other at once do not lock up.
bool ReadAll(int fd, void* p, std::size_t n, DWORD timeout, bool serve) {
    auto* c = static_cast<char*>(p);
    // Counts the empty 20 ms rounds over the whole read and is not reset when bytes arrive: a
    // timeout of 5000 gives up after 250 such rounds.
    DWORD waited = 0;
    while (n) {
        pollfd pf{fd, POLLIN, 0};
        int r = ::poll(&pf, 1, 20);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0) {
            waited += 20;
            if (timeout != INFINITE && waited >= timeout)
                return false;
            if (serve)
                ServeSentMessages();
            continue;
        }
        ssize_t got = ::recv(fd, c, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed before all n bytes came, which is a failure too.
        if (got <= 0)
            return false;
        c += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Returns a connected descriptor that the caller must close, or -1.
int Connect(DWORD pid) {
    std::string path = SocketPath(pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The closing zero must fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(fd);
        // A refused connection means a socket file without a listener; removing it keeps Peers
        // from offering it again. After other errors the file stays, as its process may still be
        // running.
        if (e == ECONNREFUSED || e == ENOENT)
            ::unlink(path.c_str());  // a process that is gone
        return -1;
    }
    // the listener must be the same user
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the process at the other end.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One round trip; the reply is the raw payload.
bool Call(DWORD pid, const RemoteRequest& req, std::vector<std::uint8_t>& reply, DWORD timeout) {
    // False covers a missing peer, a failed write, a time-out and a bad or cut-off reply. The
    // reply may be partly filled then, so callers read it after true alone.
    int fd = Connect(pid);
    if (fd < 0)
        return false;
    auto body = EncodeRequest(req);
    std::vector<std::uint8_t> frame;
    // The frame is the body's length and then the body: a List request, one byte long, goes out as
    // 01 00 00 00 and its op.
    PutU32(frame, static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    bool ok = WriteAll(fd, frame.data(), frame.size());
    std::uint8_t lenb[4];
    bool serve = IsGuiThread();
    if (ok)
        ok = ReadAll(fd, lenb, 4, timeout, serve);
    if (ok) {
        // The top byte is widened to unsigned first; as an int, a value of 0x80 or more would be
        // shifted into the sign bit.
        std::uint32_t n = lenb[0] | (lenb[1] << 8) | (lenb[2] << 16) | (static_cast<std::uint32_t>(lenb[3]) << 24);
        // Checked before the resize, so a wrong length cannot ask for a huge buffer.
        if (n > kMaxRemoteRequest)
            ok = false;
        else {
            reply.resize(n);
            // The length and the payload each get the full timeout, so one call can wait about
            // twice as long as the caller asked.
            ok = ReadAll(fd, reply.data(), n, timeout, serve);
        }
    }
    ::close(fd);
    return ok;
}

// Goes by file names alone. A listed process may have ended already, which Connect finds out.
std::vector<DWORD> Peers() {
    std::vector<DWORD> out;
    std::error_code ec;
    DWORD self = static_cast<DWORD>(::getpid());
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
    for (auto& e : std::filesystem::directory_iterator(UiDir(), ec)) {
        std::string name = e.path().filename().string();
        if (name.size() < 6 || name.substr(name.size() - 5) != ".sock")
            continue;
        char* end = nullptr;
        unsigned long pid = std::strtoul(name.c_str(), &end, 10);
        // The number must run right up to the suffix: 123.sock passes, 12a.sock and x.sock do not.
        // The own id is left out so that a process does not call itself.
        if (!end || std::string(end) != ".sock" || pid == 0 || pid == self)
            continue;
        out.push_back(static_cast<DWORD>(pid));
    }
    return out;
}

// Reads the reply to Find and List: a 32-bit count, then 64-bit handles.
std::vector<HWND> DecodeHandles(const std::vector<std::uint8_t>& reply) {
    std::vector<HWND> out;
    Reader r(reply.data(), reply.size());
    std::uint32_t n;
    // A rough bound on the count, with the loop's own check behind it: a 32-byte reply may claim 4
    // handles, but 3 fit after the count, so the fourth read fails and three are kept.
    if (!r.U32(n) || n > reply.size() / 8)
        return out;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint64_t h;
        if (!r.U64(h))
            break;
        out.push_back(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)));
    }
    return out;
}

bool Matches(HWND h, const RemoteRequest& q) {
    auto w = Find(h);
    // Child windows and windows being destroyed are not found by other processes.
    if (!w || w->destroying || !w->topLevel)
        return false;
    // A criterion that was not given matches any window. Class names are compared without regard
    // to case, titles exactly.
    if (q.hasClass) {
        std::string a = w->className, b = q.className;
        if (a.size() != b.size() ||
            !std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); }))
            return false;
    }
    return !q.hasTitle || w->text == q.title;
}

// The senders of the WM_COPYDATA blocks being delivered, by block (see CopyDataSender).
std::mutex g_copySendersLock;
// The key is the address of a block on a connection thread's stack, so an entry must be gone
// before that block is.
std::vector<std::pair<const COPYDATASTRUCT*, DWORD>> g_copySenders;

// A posted message is only queued once its answer is on its way (see ServeConnection): the window
// may end its process at once, and the poster would take the lost answer for a failure.
struct QueuedPost {
    // Taken from the window while the request is served, so the later queueing needs no second
    // look-up.
    DWORD threadKey = 0;
    MSG msg{};
};
// Held from a post's answer until its message is queued: a poster's next message, asked for once
// it has that answer, is queued after this one.
std::mutex g_postOrderLock;

// Runs on the listener thread: answers from the window table, or hands the message to the
// GUI thread and waits for its result.
std::vector<std::uint8_t> Serve(const RemoteRequest& q, DWORD peerPid, std::optional<QueuedPost>& post) {
    std::vector<std::uint8_t> out;
    switch (q.op) {
    case RemoteRequest::Find:
    case RemoteRequest::List: {
        std::vector<HWND> hits;
        // The table can change after this list is taken, so each handle is looked up again, for
        // List as well as for Find.
        for (HWND h : TopLevelWindows())
            if (q.op == RemoteRequest::List ? static_cast<bool>(Find(h)) : Matches(h, q))
                hits.push_back(h);
        PutU32(out, static_cast<std::uint32_t>(hits.size()));
        for (HWND h : hits)
            PutU64(out, reinterpret_cast<std::uintptr_t>(h));
        return out;
    }
    case RemoteRequest::IsWindow: {
        auto w = Find(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(q.hwnd)));
        PutU64(out, w && !w->destroying ? 1 : 0);
        return out;
    }
    case RemoteRequest::Rect: {
        // the geometry is read on the window's own thread
        const HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(q.hwnd));
        auto w = Find(h);
        // The job holds its own reference: after a time-out this function returns, and a job that
        // runs late still needs somewhere to write.
        auto rect = std::make_shared<RECT>();
        bool ok = false;
        const LRESULT got =
            w && !w->destroying
                ? RunOnThread(
                      w->threadKey, [h, rect] { return ::GetWindowRect(h, rect.get()) ? 1 : 0; }, 5000, &ok)
                : 0;
        // after a time-out the job may still run: its rectangle is not read then
        const RECT r = ok && got ? *rect : RECT{0, 0, 0, 0};
        // The flag comes first and the four numbers follow even on failure, so the reply is 24
        // bytes either way. A coordinate of -8 travels as 0xFFFFFFF8 and RemoteWindowRect turns it
        // back.
        PutU64(out, ok && got ? 1 : 0);
        for (const LONG v : {r.left, r.top, r.right, r.bottom})
            PutU32(out, static_cast<std::uint32_t>(v));
        return out;
    }
    case RemoteRequest::Send:
    case RemoteRequest::Post: {
        HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(q.hwnd));
        auto w = Find(h);
        // For an unknown window the answer is 0, which PostRemote returns as FALSE and SendRemote
        // as a result of 0.
        if (!w) {
            PutU64(out, 0);
            return out;
        }
        MSG m{};
        m.hwnd = h;
        m.message = q.msg;
        m.wParam = static_cast<WPARAM>(q.wParam);
        m.lParam = static_cast<LPARAM>(q.lParam);
        // A pointer of another process means nothing here: the window's text goes both ways as
        // bytes; any other system message that carries one is not delivered.
        if (!q.copyData && !RemoteMessageCarriesValues(q.msg)) {
            PutU64(out, 0);
            return out;
        }
        if (q.op == RemoteRequest::Post) {
            if (q.copyData || SentOnly(q.msg)) { // it carries a pointer: only sent, never posted
                PutU64(out, 0);
                return out;
            }
            post = QueuedPost{w->threadKey, m};
            PutU64(out, 1);
            return out;
        }
        COPYDATASTRUCT cds{};
        // A copy, because the request is const and the window gets a writable pointer to the
        // bytes.
        std::vector<std::uint8_t> data = q.data;
        if (q.copyData) {
            cds.dwData = static_cast<ULONG_PTR>(q.dwData);
            cds.cbData = static_cast<DWORD>(data.size());
            cds.lpData = data.empty() ? nullptr : data.data();
            m.lParam = reinterpret_cast<LPARAM>(&cds);
        }
        // Entered before the send, so that CopyDataSender finds the peer while the window handles
        // the block. The lock is not held during the send, which may take any length of time.
        if (q.copyData) {
            std::lock_guard<std::mutex> g(g_copySendersLock);
            g_copySenders.emplace_back(&cds, peerPid);
        }
        std::vector<char> text;
        if (q.msg == WM_SETTEXT) {
            text.assign(data.begin(), data.end());
            text.push_back(0); // a text ends at its first zero, and has one
            m.lParam = reinterpret_cast<LPARAM>(text.data());
        } else if (q.msg == WM_GETTEXT) {
            // The asker's buffer size is capped, so a huge wParam allocates kMaxRemoteText + 1
            // bytes at most. The window is then told the size of this buffer, not the one asked
            // for.
            const std::size_t room = std::min<std::uint64_t>(q.wParam, kMaxRemoteText + 1);
            text.assign(room, 0);
            m.wParam = static_cast<WPARAM>(room);
            m.lParam = room ? reinterpret_cast<LPARAM>(text.data()) : 0;
        }
        // Waits without limit because cds, data and text are locals that the window's thread may
        // use until it answers. The asker's timeout ends its own waiting, not this delivery.
        LRESULT r = SendToThread(w->threadKey, m, INFINITE, nullptr);
        if (q.copyData) {
            std::lock_guard<std::mutex> g(g_copySendersLock);
            // Removed by address before cds goes out of scope; a later request could reuse the
            // address and be credited to the wrong sender.
            std::erase_if(g_copySenders, [&cds](const auto& e) { return e.first == &cds; });
        }
        PutU64(out, static_cast<std::uint64_t>(r));
        if (q.msg == WM_GETTEXT) {
            // The length is that of the text in the buffer, not the window's returned result, and
            // the search stops before the last byte. A zero-sized buffer gives an empty block.
            const std::size_t n = text.empty() ? 0 : ::strnlen(text.data(), text.size() - 1);
            PutBytes(out, reinterpret_cast<const std::uint8_t*>(text.data()), n);
        }
        return out;
    }
    // DecodeRequest has already refused unknown ops, so a request from ServeConnection does not
    // get here.
    default: break;
    }
    return out;
}

// Serves one request per connection on a thread of its own. It owns fd and closes it on each
// return path.
void ServeConnection(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The same user check as in Connect, made from this side. A refused peer gets no reply, so its
    // Call returns false.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    std::uint8_t lenb[4];
    // A peer that connects and sends nothing holds this thread for about 5000 ms. It is not a GUI
    // thread, so it has no sent messages to serve meanwhile.
    if (!ReadAll(fd, lenb, 4, 5000, false)) {
        ::close(fd);
        return;
    }
    std::uint32_t n = lenb[0] | (lenb[1] << 8) | (lenb[2] << 16) | (static_cast<std::uint32_t>(lenb[3]) << 24);
    std::vector<std::uint8_t> body(n);
    RemoteRequest q;
    if (n > kMaxRemoteRequest || !ReadAll(fd, body.data(), n, 5000, false) ||
        !DecodeRequest(body.data(), body.size(), q)) {
        ::close(fd);
        return;
    }
    std::optional<QueuedPost> post;
    auto reply = Serve(q, static_cast<DWORD>(cred.pid), post);
    // Deferred so that requests other than posts do not wait for one another. For a post it is
    // held over the write, the close and the queueing, until the function returns.
    std::unique_lock<std::mutex> order(g_postOrderLock, std::defer_lock);
    if (post)
        order.lock();
    std::vector<std::uint8_t> frame;
    PutU32(frame, static_cast<std::uint32_t>(reply.size()));
    frame.insert(frame.end(), reply.begin(), reply.end());
    WriteAll(fd, frame.data(), frame.size());
    ::close(fd);
    if (post)
        PostToQueue(post->threadKey, post->msg);
}

void RemoveOwnSocket() {
    if (!g_ownSocket.empty())
        ::unlink(g_ownSocket.c_str());
}

} // namespace

// Writes the op and then the fields that op uses; List has none. DecodeRequest reads the same
// fields in the same order, so a change here needs the same change there.
std::vector<std::uint8_t> EncodeRequest(const RemoteRequest& r) {
    std::vector<std::uint8_t> b;
    b.push_back(r.op);
    switch (r.op) {
    case RemoteRequest::Find:
        b.push_back(r.hasClass ? 1 : 0);
        PutBytes(b, r.className.data(), r.className.size());
        b.push_back(r.hasTitle ? 1 : 0);
        PutBytes(b, r.title.data(), r.title.size());
        break;
    case RemoteRequest::IsWindow:
    case RemoteRequest::Rect:
        PutU64(b, r.hwnd);
        break;
    case RemoteRequest::Send:
    case RemoteRequest::Post:
        PutU64(b, r.hwnd);
        PutU32(b, r.msg);
        PutU64(b, r.wParam);
        // The signed value goes out as its 64 bits, and the decoder casts it back.
        PutU64(b, static_cast<std::uint64_t>(r.lParam));
        b.push_back(r.copyData ? 1 : 0);
        PutU64(b, r.dwData);
        PutBytes(b, r.data.data(), r.data.size());
        break;
    default: break;
    }
    return b;
}

// The request is built in a local and moved to out at the end, so a refused one leaves out
// untouched.
bool DecodeRequest(const std::uint8_t* p, std::size_t n, RemoteRequest& out) {
    if (!p || n == 0 || n > kMaxRemoteRequest)
        return false;
    Reader r(p, n);
    RemoteRequest q;
    std::uint8_t flag = 0;
    if (!r.U8(q.op))
        return false;
    switch (q.op) {
    case RemoteRequest::Find:
        // A flag byte must be 0 or 1; another value means the bytes do not follow this layout.
        if (!r.U8(flag) || flag > 1)
            return false;
        q.hasClass = flag;
        if (!r.Str(q.className) || !r.U8(flag) || flag > 1)
            return false;
        q.hasTitle = flag;
        if (!r.Str(q.title))
            return false;
        break;
    case RemoteRequest::List: break;
    case RemoteRequest::IsWindow:
    case RemoteRequest::Rect:
        if (!r.U64(q.hwnd))
            return false;
        break;
    case RemoteRequest::Send:
    case RemoteRequest::Post: {
        std::uint64_t lp;
        if (!r.U64(q.hwnd) || !r.U32(q.msg) || !r.U64(q.wParam) || !r.U64(lp) || !r.U8(flag) || flag > 1)
            return false;
        q.lParam = static_cast<std::int64_t>(lp);
        q.copyData = flag;
        if (!r.U64(q.dwData) || !r.Bytes(q.data))
            return false;
        break;
    }
    default: return false;
    }
    // Bytes left over mean the two sides disagree about the layout, so the request is refused even
    // though each field could be read.
    if (!r.AtEnd())
        return false;
    out = std::move(q);
    return true;
}

// May be called again: an unchanged path returns at once, a new one gets its own listener. A
// failure leaves g_ownSocket as it was, so the next call tries again.
void StartRemote() {
    // Served where the layer's root says: a process that takes a new root (a test) is found there.
    std::string path;
    try {
        path = SocketPath(static_cast<DWORD>(::getpid()));
    } catch (...) {
        // If the path cannot be made, the process carries on without being reachable from others.
        return;
    }
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    if (path == g_ownSocket)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // An earlier process with the same id may have left its file behind. It is unlinked before the
    // bind, which fails on a path that exists.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(path.c_str());
    // bind creates the socket file under the umask, so 0077 leaves it to the owner alone. The
    // umask belongs to the whole process and is put back straight after.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    // Set once the socket is listening, so the early return above means that the path really is
    // served.
    g_ownSocket = path;
    if (!g_started.exchange(true))
        std::atexit(&RemoveOwnSocket);
    std::thread([fd] {
        for (;;) {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                // An interrupted wait, or a client that hung up before it was accepted, says
                // nothing about the listener, so the loop goes on.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            // Each connection gets a thread because Serve may wait without limit for a window.
            // Other requests, even ones that this window's answer depends on, must still get
            // through.
            std::thread(ServeConnection, c).detach();
        }
    }).detach();
}

bool IsRemoteHandle(HWND hwnd) {
    auto v = reinterpret_cast<std::uintptr_t>(hwnd);
    // A handle 0x0000123400000001 belongs to process 0x1234, that is 4660. An upper half of zero,
    // as in a null handle, counts as local.
    DWORD pid = static_cast<DWORD>(v >> 32);
    return pid != 0 && pid != static_cast<DWORD>(::getpid());
}

// Tells whether wParam and lParam still mean the same in another process. PostRemote asks before
// connecting and Serve before delivering; WM_COPYDATA is absent because Serve admits it by its
// copyData flag.
bool RemoteMessageCarriesValues(UINT msg) {
    if (msg >= WM_USER)
        return true; // the programs' own messages, and registered ones, mean what they say
    switch (msg) {
    case WM_NULL:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    // These two do carry a pointer, but SendRemote sends zero in its place and Serve puts in a
    // buffer of its own.
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_CLOSE:
    case WM_QUIT:
    case WM_SHOWWINDOW:
    case WM_ACTIVATEAPP:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_TIMER:
    case WM_HOTKEY:
        return true;
    default:
        // keys and the mouse: codes, positions and flags
        return (msg >= 0x0100 && msg <= 0x0109) || (msg >= 0x0200 && msg <= 0x020E);
    }
}

DWORD RemotePidOf(HWND hwnd) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32); }

bool RemoteIsWindow(HWND hwnd) {
    RemoteRequest q;
    q.op = RemoteRequest::IsWindow;
    q.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    std::vector<std::uint8_t> reply;
    // A peer that is gone or does not answer in time counts as having no such window.
    if (!Call(RemotePidOf(hwnd), q, reply, 5000))
        return false;
    Reader r(reply.data(), reply.size());
    std::uint64_t v = 0;
    return r.U64(v) && v == 1;
}

bool RemoteWindowRect(HWND hwnd, RECT* rect) {
    RemoteRequest q;
    q.op = RemoteRequest::Rect;
    q.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    std::vector<std::uint8_t> reply;
    // A null rect is refused before any connection is made.
    if (!rect || !Call(RemotePidOf(hwnd), q, reply, 5000))
        return false;
    Reader r(reply.data(), reply.size());
    std::uint64_t found = 0;
    std::uint32_t v[4] = {};
    // All five values are read before the caller's rectangle is written, so it stays unchanged
    // when this returns false.
    if (!r.U64(found) || !r.U32(v[0]) || !r.U32(v[1]) || !r.U32(v[2]) || !r.U32(v[3]) || found != 1)
        return false;
    *rect = RECT{static_cast<LONG>(static_cast<std::int32_t>(v[0])),
                 static_cast<LONG>(static_cast<std::int32_t>(v[1])),
                 static_cast<LONG>(static_cast<std::int32_t>(v[2])),
                 static_cast<LONG>(static_cast<std::int32_t>(v[3]))};
    return true;
}

// Returns the window's result. ok tells whether a reply came, not whether the window exists: a
// peer that does not know the handle answers 0, and ok is then true.
LRESULT SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeout, bool* ok) {
    RemoteRequest q;
    q.op = RemoteRequest::Send;
    q.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    q.msg = msg;
    q.wParam = wParam;
    q.lParam = lParam;
    if (msg == WM_SETTEXT || msg == WM_GETTEXT) {
        q.lParam = 0;
        // A null text sends no bytes, and the window receives an empty string.
        if (msg == WM_SETTEXT && lParam) {
            const char* t = reinterpret_cast<const char*>(lParam);
            q.data.assign(t, t + ::strnlen(t, kMaxRemoteText));
        }
    } else if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Set even for a null structure: the window then gets a block with zero length and a null
        // lpData, not a null lParam.
        q.copyData = true;
        q.lParam = 0;
        if (cds) {
            // Leaves room for the other fields: op 1, handle 8, message 4, wParam 8, lParam 8,
            // flag 1, dwData 8 and the byte count 4 make 42 bytes, within the 64 set aside.
            if (cds->cbData > kMaxRemoteRequest - 64) {
                ::SetLastError(ERROR_INVALID_PARAMETER);
                if (ok)
                    *ok = false;
                return 0;
            }
            q.dwData = cds->dwData;
            auto* c = static_cast<const std::uint8_t*>(cds->lpData);
            if (c && cds->cbData)
                q.data.assign(c, c + cds->cbData);
        }
    }
    std::vector<std::uint8_t> reply;
    if (!Call(RemotePidOf(hwnd), q, reply, timeout)) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        if (ok)
            *ok = false;
        return 0;
    }
    if (ok)
        *ok = true;
    Reader r(reply.data(), reply.size());
    std::uint64_t v = 0;
    r.U64(v);
    if (msg == WM_GETTEXT) {
        // the text as far as the caller's buffer holds it, with its zero
        std::vector<std::uint8_t> text;
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        // One byte is kept for the zero: with a buffer of 5 the text "Options" gives n = 4 and
        // "Opti". A reply without a text block, as for an unknown window, gives an empty string.
        const std::size_t n = r.Bytes(text) ? std::min<std::size_t>(text.size(), wParam - 1) : 0;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    return static_cast<LRESULT>(v);
}

BOOL PostRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Refused here without connecting; the serving side applies the same two tests again.
    if (SentOnly(msg) || !RemoteMessageCarriesValues(msg)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RemoteRequest q;
    q.op = RemoteRequest::Post;
    q.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    q.msg = msg;
    q.wParam = wParam;
    q.lParam = lParam;
    std::vector<std::uint8_t> reply;
    if (!Call(RemotePidOf(hwnd), q, reply, 5000)) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Reader r(reply.data(), reply.size());
    std::uint64_t v = 0;
    // TRUE means that the peer found the window and accepted the message, not that the window has
    // handled it.
    return r.U64(v) && v ? TRUE : FALSE;
}

void BroadcastRemote(UINT msg, WPARAM wParam, LPARAM lParam, bool post) {
    // The windows are reached one after another, so each one that hangs holds up a sent broadcast
    // by its own timeout. Single failures do not stop the rest.
    for (HWND h : RemoteTopLevelWindows()) {
        if (post)
            PostRemote(h, msg, wParam, lParam);
        else
            SendRemote(h, msg, wParam, lParam, 5000, nullptr);
    }
}

HWND FindRemoteWindow(LPCSTR className, LPCSTR windowName) {
    RemoteRequest q;
    q.op = RemoteRequest::Find;
    // Null means that the criterion is not compared, while an empty string is compared as such;
    // the flags keep the two apart on the wire.
    q.hasClass = className != nullptr;
    q.hasTitle = windowName != nullptr;
    q.className = className ? className : "";
    q.title = windowName ? windowName : "";
    // The first match wins, in whatever order the folder lists the processes; one that does not
    // answer is passed over.
    for (DWORD pid : Peers()) {
        std::vector<std::uint8_t> reply;
        if (!Call(pid, q, reply, 5000))
            continue;
        auto hits = DecodeHandles(reply);
        // A handle counts if it names the peer that sent it. Otherwise later calls on it would go
        // to a different process.
        for (HWND h : hits)
            if (RemotePidOf(h) == pid)
                return h;
    }
    return nullptr;
}

// Asks every peer for windows and keeps those each peer names as its own.
static std::vector<HWND> AskPeersForWindows(const RemoteRequest& q) {
    std::vector<HWND> out;
    for (DWORD pid : Peers()) {
        std::vector<std::uint8_t> reply;
        if (!Call(pid, q, reply, 5000))
            continue;
        for (HWND h : DecodeHandles(reply))
            if (RemotePidOf(h) == pid)
                out.push_back(h);
    }
    return out;
}

std::vector<HWND> RemoteWindowsOfClass(LPCSTR className) {
    RemoteRequest q;
    q.op = RemoteRequest::Find;
    // Set even for a null name, which then matches just windows with an empty class name, unlike
    // in FindRemoteWindow.
    q.hasClass = true;
    q.className = className ? className : "";
    return AskPeersForWindows(q);
}

std::vector<HWND> RemoteTopLevelWindows() {
    RemoteRequest q;
    q.op = RemoteRequest::List;
    return AskPeersForWindows(q);
}

// Nothing to record: Serve looks in the live window table for each request.
void PublishWindow(HWND) {}
void UnpublishWindow(HWND) {}

// Registered messages: one list of names in the runtime folder, shared by the user's
// processes under a file lock; the id is 0xC000 plus the name's line number.
UINT RegisteredMessageId(const char* name) {
    static std::mutex lock;
    // Ids can be kept for the life of the process because this function only appends to the list,
    // so a name's line number does not move.
    static std::map<std::string, UINT> cache;
    std::string key = name;
    // Names that differ only in case get the same id.
    for (auto& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A line break inside a name would take up two lines and shift the ids of the names added
    // after it.
    if (key.find('\n') != std::string::npos || key.size() > 255) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(lock);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    std::string path = UiDir() + "/messages";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    ::flock(fd, LOCK_EX);
    // The lock is held from the read to the append. Otherwise two processes that both miss their
    // names could count the same lines and give one id to two names.
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20))
        text.append(buf, static_cast<std::size_t>(n));
    UINT id = 0;
    UINT line = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos)
            break;
        // The match covers the whole line, so a name that begins another is not mistaken for it.
        // The third line has line = 2 and gives 0xC002.
        if (text.compare(pos, e - pos, key) == 0) {
            id = 0xC000 + line;
            break;
        }
        ++line;
        pos = e + 1;
    }
    // After a miss, line is the number of names read and so the number of the new line. The last
    // one allowed is 0x3FFE, giving 0xFFFE; a full list returns 0.
    if (!id && line < 0x3FFF) {
        std::string add = key + "\n";
        ::lseek(fd, 0, SEEK_END);
        if (::write(fd, add.data(), add.size()) == static_cast<ssize_t>(add.size()))
            id = 0xC000 + line;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // A failure is not remembered, so the next call for the name tries the file again.
    if (id)
        cache[key] = id;
    return id;
}

// Works while the block is being delivered, and needs the very pointer the window was given, since
// a copy has another address. A block that did not come in through Serve gives 0.
DWORD CopyDataSender(const COPYDATASTRUCT* cds) {
    if (!cds)
        return 0;
    std::lock_guard<std::mutex> g(g_copySendersLock);
    for (const auto& e : g_copySenders)
        if (e.first == cds)
            return e.second;
    return 0;
}
} // namespace dict::ui
