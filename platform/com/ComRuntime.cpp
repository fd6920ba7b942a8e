// The apartment of the GUI thread, the connections to other processes, activation of local
// servers, and the export and import of interface pointers.
//
// A client's CoCreateInstance starts the server program named by the class's LocalServer32
// with "-Embedding" and hands it one end of a socket pair (its descriptor number in the
// environment variable DICT_COM_CHANNEL); the server takes it up in CoRegisterClassObject.
// Only the GUI thread touches a connection's socket: its message loop watches the socket (a
// socket notifier of the Qt loop, so also inside modal loops) and posts the calls and releases
// that arrive to the apartment's window, which serves them; a thread that waits for a reply
// reads the socket itself, so a call and its reply cost one wake-up of each side and no
// hand-over between threads. While it waits: on the client's side of a connection it leaves
// incoming calls (events) queued until its call returns, except the calls made on behalf of its
// own call (a callback from inside the server's method, also from a modal loop that method
// runs), which it serves, or both would wait for each other; on the server's side it serves the
// calls of its client meanwhile, so two calls that cross never lock up.

#include "ComRuntime.h"
#include "ComWire.h"

#include "Process.h"
#include "RefCounted.h"
#include "Thread.h"
#include "Registry.h"
#include "UiCore.h"
#include "WinUser.h"

#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration to the program. StartServer copies this list to build the
// environment of a new server.
extern char** environ;

namespace dict::com {
namespace {

// Wakes the apartment's window. Its wParam is the serial of a connection, not a pointer, so a wake
// that arrives late can do no more than miss.
constexpr UINT kIncomingMessage = WM_USER + 0x3C0;
constexpr const char* kChannelVar = "DICT_COM_CHANNEL";
constexpr const char* kWindowClass = "DictComApartment";
// One minute for a server to start, register its class and answer. The limit applies to activation
// alone; method calls pass -1 and wait without end.
constexpr int kActivationTimeoutMs = 60000;

// Answers the private query by which the layer recognises its own proxies.
const IID IID_ProxyManagerPrivate{0x6D1C83A2, 0x41F0, 0x4E37, {0x9B, 0x55, 0x3C, 0x0E, 0x7A, 0x18, 0xD2, 0x61}};

// Set by the exit handler. From then on PostWake posts nothing, since connections may still be
// ending while the message system is being torn down.
std::atomic<bool> g_exiting{false};
// The chain of calls the GUI thread works for now (0: none, a fresh chain starts).
std::uint64_t g_causality = 0;
// The process id fills the upper half and a counter the lower one, so both ends of a connection
// can start chains without clashing. Process 5 starts with 0x0000000500000001. The process id also
// keeps the result from being 0, which stands for no chain.
std::uint64_t NewCausality() {
    static std::uint64_t next = 0;
    return (static_cast<std::uint64_t>(::getpid()) << 32) | (++next & 0xffffffffu);
}
std::atomic<HWND> g_aptWindow{nullptr};

class Connection;

// A registered class object. The entry owns one reference to the factory, given back by
// CoRevokeClassObject or the last CoUninitialize. For a class registered as REGCLS_SINGLEUSE, used
// takes the entry out of the search after its first creation.
struct ClassEntry {
    CLSID clsid;
    IUnknown* factory;
    DWORD flags;
    DWORD cookie;
    bool used = false;
};

// The state of the one apartment a process can have. The list of classes has no lock, because the
// functions that use it run on the apartment's thread. An initCount of 0 means that there is no
// apartment, whatever thread still holds.
struct Apartment {
    DWORD thread = 0;
    int initCount = 0;
    std::mutex lock;  // conns (read by the window procedure and by reader threads' wakes)
    std::map<std::uint64_t, std::shared_ptr<Connection>> conns;
    // Counts up and is not reset, so a wake posted for a connection that has ended cannot reach a
    // newer one.
    std::uint64_t nextConn = 1;
    std::vector<ClassEntry> classes;
    DWORD nextCookie = 1;
    bool channelTaken = false;
};
Apartment g_apt;

bool OnAptThread() { return g_apt.initCount > 0 && ::GetCurrentThreadId() == g_apt.thread; }

std::mutex g_marshalLock;
// Built on first use, so a registration made during static initialisation finds it ready. Entries
// are not erased and a map's nodes do not move, which is why FindMarshaler may hand out a pointer
// that outlives the lock.
std::map<GUID, InterfaceMarshaler>& Marshalers() {
    static std::map<GUID, InterfaceMarshaler> m;
    return m;
}

} // namespace

// ---- the proxy of one remote object ---------------------------------------------------------

class ProxyManager final : public RefCounted<ProxyManager, IUnknown> {
public:
    // The manager shares ownership of the connection, while the connection knows the manager by a
    // plain pointer. So there is no cycle, and the connection lasts as long as a proxy of it.
    ProxyManager(std::shared_ptr<Connection> c, std::uint64_t id)
        : RefCounted(std::initializer_list<IID>{}), m_conn(std::move(c)), m_id(id) {}

    // IUnknown, the layer's own id, and every interface the remote object has and a marshaler knows.
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    // The last reference ends the import (the remote references go back to the exporter).
    void FinalRelease();

    HRESULT Call(REFIID iid, std::uint32_t slot, CallArgs& args);
    // The proxy of an interface the object is known to have (no reference added).
    void* InterfaceOf(REFIID iid);
    Connection* Conn() const { return m_conn.get(); }
    std::uint64_t Id() const { return m_id; }
    // Counts how often the peer has sent this object. The exporter counted the same way, and
    // DropImport returns the whole number in one message.
    void AddRemoteRef() { ++m_remoteRefs; }

private:
    ~ProxyManager();
    std::shared_ptr<Connection> m_conn;
    std::uint64_t m_id;
    std::uint32_t m_remoteRefs = 0;
    // One proxy for each interface, kept until the manager dies, so repeated queries give the same
    // pointer. The marshaler is stored beside it because the one that made a proxy must also
    // delete it.
    std::map<GUID, std::pair<void*, const InterfaceMarshaler*>> m_itfs;
};

namespace {

// One end of a socket between two processes, used for calls in both directions. Pump turns bytes
// into messages and sorts them: replies wait in m_replies for AwaitReply, calls and releases in
// m_incoming for a wake or for a waiting call. Objects given to the peer are in m_exports and are
// kept alive from here; objects received from it are in m_imports as proxies. The list of
// connections and each proxy share ownership, so a dead connection stays valid until its last
// proxy is gone.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int fd, bool client, pid_t peer) : m_fd(fd), m_client(client), m_peer(peer) {}
    ~Connection() {
        if (m_notifier)
            m_notifier.release()->deleteLater(); // may be on its way through the Qt loop
        if (m_fd >= 0)
            ::close(m_fd);
    }

    std::uint64_t serial = 0;

    // Starts watching the socket from the GUI thread's message loop.
    void Start();
    pid_t Peer() const { return m_peer; }
    bool Dead() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_dead;
    }
    // Ends the connection from this side (GUI thread): nobody is told that the server is gone.
    void Shutdown() {
        // MarkDead posts whatever notes are left, so they must be dropped before it runs.
        m_goneNotes.clear();
        MarkDead();
    }
    // Whether the other side has ended the connection (seen already, or waiting on the socket).
    bool PeerGone() {
        if (Dead())
            return true;
        // Looks without waiting or reading. POLLRDHUP shows the peer's closing even while unread
        // data is still in the socket, where a read would return that data first.
        pollfd p{m_fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
    // A message posted once the connection ends from the other side (at once when it has).
    void AddGoneNote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // Filed before the check, so that a connection already dead posts this note through the
        // same path as the others.
        m_goneNotes.push_back({hwnd, msg, wParam, lParam});
        if (Dead())
            PostGoneNotes();
    }

    HRESULT Call(std::uint64_t object, REFIID iid, std::uint32_t slot, CallArgs& args, int timeoutMs = -1);
    // A call whose reply is not waited for: the note is posted, with the call's number as
    // lParam, once the reply has come or the connection has ended.
    HRESULT Begin(std::uint64_t object, REFIID iid, std::uint32_t slot, CallArgs& args, HWND hwnd, UINT msg,
                  WPARAM wParam, std::uint32_t* callNo);
    HRESULT Finish(std::uint32_t callNo, bool wait);
    void ServeOneQueued();
    void HandleDisconnect();
    void DropImport(std::uint64_t id, std::uint32_t remoteRefs);
    HRESULT ToWire(CallArg& a, WireValue& w);
    HRESULT FromWire(WireValue& w, CallArg& a);

private:
    // An object the peer can call. The identity and each entry of itfs hold a COM reference of
    // their own, while refs counts what the peer still owes: one for each time the object was
    // sent.
    struct Export {
        IUnknown* identity = nullptr;
        std::map<GUID, void*> itfs;  // each holds a reference
        std::int64_t refs = 0;
    };

    // Reads what the socket holds (waiting up to waitMs for it: 0 none, -1 without end) and
    // files the messages: replies by call id, calls and releases into the incoming queue.
    // False when the connection is gone.
    bool Pump(int waitMs);
    // Builds and sends a call; its id and causality are in q. The note, when given, is filed
    // with the call before it goes.
    struct Begun {
        std::uint64_t causality = 0;
        HWND hwnd = nullptr;
        UINT msg = 0;
        WPARAM wParam = 0;
        // Set when the note goes out, or when Finish takes over the call. Reply and disconnect can
        // both try to post it, and the window must hear of it once.
        bool posted = false;
    };
    HRESULT SendCall(std::uint64_t object, REFIID iid, std::uint32_t slot, CallArgs& args, WireMessage& q,
                     const Begun* note);
    // Waits for the reply of q (serving the callbacks made on its behalf meanwhile).
    HRESULT AwaitReply(const WireMessage& q, int timeoutMs, WireMessage& reply);
    // The out values of a reply, into args; the reply's result.
    HRESULT TakeResults(WireMessage& reply, CallArgs& args);
    void PostBegun(std::uint32_t callNo, Begun& b);
    void MarkDead();
    void PostGoneNotes();
    bool Send(const WireMessage& m);
    void Serve(WireMessage& m);
    void ServeCall(WireMessage& m, WireMessage& reply);
    void ReleaseExport(std::uint64_t id);
    void* ExportInterface(Export& e, REFIID iid);
    HRESULT VariantToWire(const VARIANT& v, REFIID iid, WireValue& w, int depth);
    HRESULT WireToVariant(WireValue& w, VARIANT& v, GUID& iid, int depth);
    HRESULT Import(const WireObjRef& r, void** out);
    HRESULT ExportObject(IUnknown* p, REFIID iid, WireObjRef& r);

    int m_fd;
    bool m_client;
    pid_t m_peer;
    // Guards the replies, the begun calls, the incoming queue, the dead flag and the call numbers.
    // It must not be held while an object's code runs or while MarkDead is called, which takes it
    // itself.
    std::mutex m_lock;
    std::map<std::uint32_t, WireMessage> m_replies;
    std::map<std::uint32_t, Begun> m_begun; // calls whose reply nobody waits for
    std::deque<WireMessage> m_incoming;
    bool m_dead = false;
    // Several wakes can find the connection dead with an empty queue; the first one cleans up.
    bool m_disconnectHandled = false;
    std::uint32_t m_nextCall = 1;
    // Held for a whole frame, so that the bytes of two messages cannot mix when a send takes
    // several steps.
    std::mutex m_writeLock;
    // GUI thread only
    std::unique_ptr<QSocketNotifier> m_notifier;
    FrameReader m_frames;
    std::vector<std::uint8_t> m_readBuf;
    std::vector<std::uint8_t> m_body;
    std::map<std::uint64_t, Export> m_exports;
    // Finds an object that was sent before by its IUnknown pointer, which COM requires to be the
    // same for each query of one object. Without it the peer would get two ids for one object and
    // could not compare them.
    std::map<IUnknown*, std::uint64_t> m_exportByIdentity;
    // Starts at 1 because object 0 of a call means activation.
    std::uint64_t m_nextExport = 1;
    // Plain pointers without a reference. A manager takes itself out through DropImport before it
    // is deleted, so an entry does not outlive its object.
    std::map<std::uint64_t, ProxyManager*> m_imports;
    struct GoneNote {
        HWND hwnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<GoneNote> m_goneNotes;
};

// Can be called when there is no apartment window; the wake is then dropped and the message stays
// in its queue.
void PostWake(std::uint64_t serial) {
    if (g_exiting.load())
        return;
    HWND h = g_aptWindow.load();
    if (h)
        ::PostMessage(h, kIncomingMessage, static_cast<WPARAM>(serial), 0);
}

void Connection::Start() {
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    // The Qt connection must not keep this object alive, and an activation may arrive after it is
    // gone. A strong pointer in the lambda would hold the connection through its own notifier.
    std::weak_ptr<Connection> weak = weak_from_this();
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [weak] {
        if (auto self = weak.lock())
            self->Pump(0);
    });
}

// True means that the connection is still up, not that something arrived: a timeout, an
// interrupted wait or half a message also give true. Callers therefore look at the queues again
// and do not judge by the result.
bool Connection::Pump(int waitMs) {
    if (Dead())
        return false;
    if (waitMs != 0) {
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready == 0)
            return true;
        if (ready < 0) {
            MarkDead();
            return false;
        }
    }
    if (m_readBuf.empty())
        m_readBuf.resize(1 << 16);
    // Does not block, since the notifier may fire for bytes that a waiting call has read already.
    // A result of 0 is the peer's orderly close and ends the connection below.
    ssize_t n = ::recv(m_fd, m_readBuf.data(), m_readBuf.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (n <= 0) {
        MarkDead();
        return false;
    }
    m_frames.Feed(m_readBuf.data(), static_cast<std::size_t>(n));
    int r;
    // One read can bring several messages or part of one; the reader keeps an unfinished rest for
    // the next Pump. A message that cannot be decoded ends the connection, as does a negative
    // result from the reader.
    while ((r = m_frames.Next(m_body)) == 1) {
        WireMessage m;
        if (!DecodeMessage(m_body.data(), m_body.size(), m)) {
            r = -1;
            break;
        }
        bool call = m.type != WireMessage::Reply;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (call) {
                m_incoming.push_back(std::move(m));
            } else {
                // The note is posted and the reply filed under one lock, so whoever acts on the
                // note and calls Finish finds the reply there.
                if (auto b = m_begun.find(m.callId); b != m_begun.end())
                    PostBegun(b->first, b->second);
                m_replies[m.callId] = std::move(m);
            }
        }
        // One wake for each call or release, matching ServeOneQueued, which serves one message
        // each time. A message that a waiting call picks up first leaves a spare wake, which finds
        // nothing to do.
        if (call)
            PostWake(serial);
    }
    if (r < 0) {
        MarkDead();
        return false;
    }
    return true;
}

// Called with m_lock held. The number in lParam is the one Begin returned, so a window can tell
// several calls apart.
void Connection::PostBegun(std::uint32_t callNo, Begun& b) {
    if (!b.posted && b.hwnd)
        ::PostMessage(b.hwnd, b.msg, b.wParam, static_cast<LPARAM>(callNo));
    b.posted = true;
}

// Ends the connection once; later calls return at the flag. Queued messages stay and are still
// served, and the descriptor stays open until the destructor, so a Pump further up the stack does
// not meet a closed or reused number.
void Connection::MarkDead() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_dead)
            return;
        m_dead = true;
        // no reply comes any more: the calls begun are told now
        for (auto& [callNo, b] : m_begun)
            PostBegun(callNo, b);
    }
    // A socket at its end stays readable, so an enabled notifier would fire again and again.
    if (m_notifier)
        m_notifier->setEnabled(false);
    ::shutdown(m_fd, SHUT_RDWR);
    // This wake makes sure that ServeOneQueued runs once more, even with an empty queue, and gives
    // back the exported objects.
    PostWake(serial);
    PostGoneNotes();
    // the server we started is ending: collect it without holding up the GUI thread
    if (m_client && m_peer > 0) {
        // The thread gets its own copy of the process id, because the connection can be destroyed
        // while the server is still shutting down.
        pid_t peer = m_peer;
        std::thread([peer] {
            int status;
            while (::waitpid(peer, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

// The list is emptied before anything is posted, so a note goes out once even if this runs again.
void Connection::PostGoneNotes() {
    std::vector<GoneNote> notes;
    notes.swap(m_goneNotes);
    for (const GoneNote& n : notes)
        ::PostMessage(n.hwnd, n.msg, n.wParam, n.lParam);
}

// A frame is the body's length in four bytes, lowest first, and then the body: 300 bytes are
// announced as 2C 01 00 00. A body above kMaxFrame is refused before a byte is written, so the
// stream stays in step and later messages can still go.
bool Connection::Send(const WireMessage& m) {
    std::vector<std::uint8_t> body = EncodeMessage(m);
    if (body.size() > kMaxFrame)
        return false;
    std::vector<std::uint8_t> frame(4);
    auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    frame.insert(frame.end(), body.begin(), body.end());
    std::lock_guard<std::mutex> g(m_writeLock);
    const std::uint8_t* p = frame.data();
    std::size_t left = frame.size();
    while (left) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end this
        // process. The call may also take fewer bytes than offered, hence the loop.
        ssize_t w = ::send(m_fd, p, left, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    return true;
}

// Nothing is sent until all arguments are converted, so a bad argument fails here without the peer
// seeing half a call. The number is drawn last, and q then holds what AwaitReply needs to
// recognise the reply and the callbacks.
HRESULT Connection::SendCall(std::uint64_t object, REFIID iid, std::uint32_t slot, CallArgs& args,
                             WireMessage& q, const Begun* note) {
    if (!OnAptThread())
        return g_apt.initCount ? RPC_E_WRONG_THREAD : CO_E_NOTINITIALIZED;
    q.type = WireMessage::Call;
    q.object = object;
    q.iid = iid;
    q.method = slot;
    // A call made while another one is being served continues that call's chain. This is how a
    // client waiting for its reply knows a callback from an unrelated event.
    q.causality = g_causality ? g_causality : NewCausality();
    q.values.resize(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        HRESULT hr = ToWire(args[i], q.values[i]);
        if (FAILED(hr))
            return hr;
    }
    {
        // The dead flag is tested and the note filed in one step. Either the call fails here, or
        // MarkDead finds the note and posts it; it cannot fall in between.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_dead)
            return RPC_E_DISCONNECTED;
        q.callId = m_nextCall++;
        if (note) {
            Begun& b = m_begun[q.callId];
            b = *note;
            b.causality = q.causality;
        }
    }
    if (!Send(q)) {
        std::lock_guard<std::mutex> g(m_lock);
        m_begun.erase(q.callId);
        return RPC_E_DISCONNECTED;
    }
    return S_OK;
}

// Each turn looks for the reply, then for the end of the connection, then for a call to serve, and
// reads the socket when there is none of these. The reply comes first so that one which arrived
// just before the peer ended is still delivered.
HRESULT Connection::AwaitReply(const WireMessage& q, int timeoutMs, WireMessage& reply) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(m_lock);
            auto it = m_replies.find(q.callId);
            if (it != m_replies.end()) {
                reply = std::move(it->second);
                m_replies.erase(it);
                return S_OK;
            }
            if (m_dead)
                return RPC_E_DISCONNECTED;
            // The server's side takes the oldest message, releases included. The client's side
            // searches for a call of its own chain and leaves the others in order: with an event
            // queued before the callback, the callback is served and the event waits.
            auto nested = m_incoming.begin();
            if (m_client)
                while (nested != m_incoming.end() &&
                       !(nested->type == WireMessage::Call && nested->causality == q.causality))
                    ++nested;
            if (nested != m_incoming.end()) {
                WireMessage in = std::move(*nested);
                m_incoming.erase(nested);
                // Serving can send, make calls and read the socket, each of which takes this lock
                // again.
                lk.unlock();
                Serve(in);
                continue;
            }
        }
        int waitMs = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is cut to whole milliseconds, so less than one counts as expired.
            // Callbacks served meanwhile use up the same time. A reply that comes later stays in
            // m_replies.
            if (left.count() <= 0)
                return CO_E_SERVER_EXEC_FAILURE;
            waitMs = static_cast<int>(left.count());
        }
        // The result is not needed: if the connection has ended, the next turn sees m_dead, after
        // a last look for the reply.
        Pump(waitMs);
    }
}

// Replaces args by the values of the reply. It goes on after a value that fails, so that objects
// in the later values are still taken over by args and not left without an owner. A failed
// conversion outranks the reply's own result.
HRESULT Connection::TakeResults(WireMessage& reply, CallArgs& args) {
    args.clear();
    args.resize(reply.values.size());
    HRESULT bad = S_OK;
    for (std::size_t i = 0; i < reply.values.size(); ++i) {
        HRESULT hr = FromWire(reply.values[i], args[i]);
        if (FAILED(hr))
            bad = hr;
    }
    return FAILED(bad) ? bad : reply.hr;
}

// After a reply args holds the out values, even when the result is a failure. If no reply came,
// args is as the caller left it.
HRESULT Connection::Call(std::uint64_t object, REFIID iid, std::uint32_t slot, CallArgs& args,
                         int timeoutMs) {
    WireMessage q, reply;
    HRESULT hr = SendCall(object, iid, slot, args, q, nullptr);
    if (SUCCEEDED(hr))
        hr = AwaitReply(q, timeoutMs, reply);
    return FAILED(hr) ? hr : TakeResults(reply, args);
}

// Sends now and leaves the reply for Finish, which has to be called for each number: until then
// the entry and its reply stay stored.
HRESULT Connection::Begin(std::uint64_t object, REFIID iid, std::uint32_t slot, CallArgs& args, HWND hwnd,
                          UINT msg, WPARAM wParam, std::uint32_t* callNo) {
    Begun note;
    note.hwnd = hwnd;
    note.msg = msg;
    note.wParam = wParam;
    WireMessage q;
    const HRESULT hr = SendCall(object, iid, slot, args, q, &note);
    if (SUCCEEDED(hr) && callNo)
        *callNo = q.callId;
    return hr;
}

// Ends a call of Begin and returns its result; the out values are dropped. A number that is
// unknown or finished already gives E_UNEXPECTED.
HRESULT Connection::Finish(std::uint32_t callNo, bool wait) {
    if (!OnAptThread())
        return g_apt.initCount ? RPC_E_WRONG_THREAD : CO_E_NOTINITIALIZED;
    WireMessage q, reply;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto b = m_begun.find(callNo);
        if (b == m_begun.end())
            return E_UNEXPECTED;
        q.callId = callNo;
        // The chain is restored from the note, so callbacks made for this call are served while
        // waiting here, as they are in an ordinary call.
        q.causality = b->second.causality;
        // On a dead connection it does not report pending, since no reply would follow; AwaitReply
        // then returns the stored reply or RPC_E_DISCONNECTED.
        if (!wait && !m_dead && m_replies.find(callNo) == m_replies.end())
            return E_PENDING;
        // from here on the call is finished whatever its reply says: its note is not posted again
        b->second.posted = true;
    }
    const HRESULT hr = AwaitReply(q, -1, reply);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_begun.erase(callNo);
    }
    CallArgs results;
    return FAILED(hr) ? hr : TakeResults(reply, results);
}

// Serves one message for each wake, so that the message loop gets a turn between two calls.
void Connection::ServeOneQueued() {
    WireMessage m;
    bool have = false, disconnect = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_incoming.empty()) {
            m = std::move(m_incoming.front());
            m_incoming.pop_front();
            have = true;
        }
        // Clean-up waits for an empty queue. If the peer ends with two calls waiting, the second
        // wake serves the last call and cleans up after it; the wake from MarkDead then finds no
        // connection.
        if (m_dead && m_incoming.empty() && !m_disconnectHandled) {
            m_disconnectHandled = true;
            disconnect = true;
        }
    }
    if (have)
        Serve(m);
    if (disconnect)
        HandleDisconnect();
}

// Runs a call or takes back references. A release gets no reply, and one for an unknown object is
// ignored.
void Connection::Serve(WireMessage& m) {
    if (m.type == WireMessage::Release) {
        auto it = m_exports.find(m.object);
        if (it == m_exports.end())
            return;
        it->second.refs -= m.count;
        if (it->second.refs <= 0)
            ReleaseExport(m.object);
        return;
    }
    if (m.type != WireMessage::Call)
        return;
    WireMessage reply;
    reply.type = WireMessage::Reply;
    reply.callId = m.callId;
    // Serving can nest, when the called method makes a call that waits and serves in turn. The
    // outer chain is put back afterwards, or later calls would carry the wrong one.
    std::uint64_t outer = g_causality;
    g_causality = m.causality;
    // An exception must not pass through the message loop, and the caller waits until it gets an
    // answer, so it becomes an error reply without values.
    try {
        ServeCall(m, reply);
    } catch (...) {
        reply.values.clear();
        reply.hr = RPC_E_SERVERFAULT;
    }
    g_causality = outer;
    Send(reply);
}

// Three kinds of call arrive here: object 0 asks for a new object, method 0 for an interface of an
// existing one, and from method 3 on the number is a slot of the interface, run by the marshaler's
// stub. Early returns leave the reply without values and with the reason in hr.
void Connection::ServeCall(WireMessage& m, WireMessage& reply) {
    CallArgs args(m.values.size());
    for (std::size_t i = 0; i < m.values.size(); ++i) {
        HRESULT hr = FromWire(m.values[i], args[i]);
        if (FAILED(hr)) {
            reply.hr = RPC_E_INVALID_DATA;
            return;
        }
    }
    auto guidArg = [&](std::size_t i, GUID& g) {
        return i < args.size() && args[i].v.vt == VT_BSTR && ParseGuid(FromBstr(args[i].v.bstrVal), g);
    };
    if (m.object == 0) {  // activation: create an object of a class this process serves
        GUID clsid, iid;
        if (m.method != 0 || !guidArg(0, clsid) || !guidArg(1, iid)) {
            reply.hr = RPC_E_INVALID_DATA;
            return;
        }
        IClassFactory* cf = nullptr;
        // An entry for single use that has served already is passed over, so another registration
        // of the same class can still answer.
        for (auto& c : g_apt.classes)
            if (c.clsid == clsid && !(c.flags == REGCLS_SINGLEUSE && c.used)) {
                c.used = true;
                c.factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&cf));
                break;
            }
        if (!cf) {
            reply.hr = CO_E_SERVER_EXEC_FAILURE;
            return;
        }
        void* pv = nullptr;
        reply.hr = cf->CreateInstance(nullptr, iid, &pv);
        cf->Release();
        // A factory that reports success without an object would send a null reference as a
        // result; it counts as a failure.
        if (SUCCEEDED(reply.hr) && !pv)
            reply.hr = E_NOINTERFACE;
        if (FAILED(reply.hr))
            return;
        CallArg a;
        a.SetObject(pv, iid);
        reply.values.resize(1);
        reply.hr = ToWire(a, reply.values[0]);
        return;
    }
    auto it = m_exports.find(m.object);
    if (it == m_exports.end()) {
        reply.hr = RPC_E_DISCONNECTED;
        return;
    }
    // The reply holds just yes or no. The interface found stays in the export, so the calls that
    // follow need no new query.
    if (m.method == 0) {  // QueryInterface: the caller builds its own proxy
        GUID iid;
        if (!guidArg(0, iid)) {
            reply.hr = RPC_E_INVALID_DATA;
            return;
        }
        reply.hr = ExportInterface(it->second, iid) ? S_OK : E_NOINTERFACE;
        return;
    }
    // Slots 1 and 2 are AddRef and Release. Reference counts travel in release messages, so as
    // calls they are refused.
    if (m.method < 3) {
        reply.hr = RPC_E_INVALID_DATA;
        return;
    }
    const InterfaceMarshaler* mar = FindMarshaler(m.iid);
    void* itf = ExportInterface(it->second, m.iid);
    if (!mar || !itf) {
        reply.hr = E_NOINTERFACE;
        return;
    }
    // the object stays while its method runs, whatever the peer releases meanwhile
    auto* keep = static_cast<IUnknown*>(itf);
    keep->AddRef();
    reply.hr = mar->stub(itf, m.method, args);
    keep->Release();
    // All arguments go back as the stub left them, in their order. If one cannot be converted, the
    // values are dropped and the error is sent, so the caller does not get a partial list.
    reply.values.resize(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        HRESULT hr = ToWire(args[i], reply.values[i]);
        if (FAILED(hr)) {
            reply.values.clear();
            reply.hr = hr;
            return;
        }
    }
}

// The pointer belongs to the export, and a caller that keeps it adds its own reference. Null when
// the object lacks the interface; that answer is not stored, so the object is asked again next
// time.
void* Connection::ExportInterface(Export& e, REFIID iid) {
    auto it = e.itfs.find(iid);
    if (it != e.itfs.end())
        return it->second;
    void* p = nullptr;
    if (FAILED(e.identity->QueryInterface(iid, &p)) || !p)
        return nullptr;
    e.itfs[iid] = p;
    return p;
}

// The entry leaves both maps before the references are given back, because the last Release runs
// the object's own code, which may come back to this connection.
void Connection::ReleaseExport(std::uint64_t id) {
    auto it = m_exports.find(id);
    if (it == m_exports.end())
        return;
    Export e = std::move(it->second);
    m_exports.erase(it);
    m_exportByIdentity.erase(e.identity);
    for (auto& [iid, p] : e.itfs)
        static_cast<IUnknown*>(p)->Release();
    e.identity->Release();
}

// Gives back what the peer held and takes the connection out of the list. Releasing can change the
// map, so each turn starts again at its first entry.
void Connection::HandleDisconnect() {
    while (!m_exports.empty())
        ReleaseExport(m_exports.begin()->first);
    std::shared_ptr<Connection> self;
    {
        std::lock_guard<std::mutex> g(g_apt.lock);
        auto it = g_apt.conns.find(serial);
        if (it != g_apt.conns.end()) {
            self = it->second;  // dropped after the lock
            g_apt.conns.erase(it);
        }
    }
}

// Called when the last local reference to a proxy goes. All the references received are returned
// in one message; on a dead connection nothing is sent, as the peer drops its exports itself.
void Connection::DropImport(std::uint64_t id, std::uint32_t remoteRefs) {
    m_imports.erase(id);
    if (m_imports.empty())
        m_goneNotes.clear(); // nobody holds the server's objects: its end is expected
    if (Dead() || remoteRefs == 0)
        return;
    WireMessage m;
    m.type = WireMessage::Release;
    m.object = id;
    m.count = remoteRefs;
    Send(m);
}

// An object that came from this peer goes back as the peer's own id, so the peer gets its object
// and not a proxy of a proxy. Any other object, a proxy from another connection included, is
// exported. The caller's pointer must be the interface named by iid, since it is stored as such.
HRESULT Connection::ExportObject(IUnknown* p, REFIID iid, WireObjRef& r) {
    ProxyManager* mgr = nullptr;
    if (SUCCEEDED(p->QueryInterface(IID_ProxyManagerPrivate, reinterpret_cast<void**>(&mgr))) && mgr &&
        mgr->Conn() == this) {
        r.kind = WireObjRef::ReceiverObject;
        r.id = mgr->Id();
        r.iid = iid;
        return S_OK;
    }
    IUnknown* identity = nullptr;
    if (FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return E_NOINTERFACE;
    std::uint64_t id;
    auto it = m_exportByIdentity.find(identity);
    if (it != m_exportByIdentity.end()) {
        id = it->second;
        // The export holds its identity reference already, so the one from this query is surplus.
        identity->Release();
    } else {
        id = m_nextExport++;
        m_exports[id].identity = identity;  // keeps the reference of the query
        m_exportByIdentity[identity] = id;
    }
    Export& e = m_exports[id];
    // One for each sending, matched by AddRemoteRef on the other side. An object sent three times
    // has refs 3, and a release with count 3 ends it.
    e.refs += 1;
    if (!e.itfs.count(iid)) {
        p->AddRef();
        e.itfs[iid] = p;
    }
    r.kind = WireObjRef::SenderObject;
    r.id = id;
    r.iid = iid;
    return S_OK;
}

// Turns a reference from the wire into a pointer with one reference for the caller. An id of the
// receiver leads back to the object itself; an id of the sender leads to its proxy, made at the
// first sight of that id.
HRESULT Connection::Import(const WireObjRef& r, void** out) {
    *out = nullptr;
    if (r.kind == WireObjRef::Null)
        return S_OK;
    if (r.kind == WireObjRef::ReceiverObject) {
        auto it = m_exports.find(r.id);
        if (it == m_exports.end())
            return RPC_E_INVALID_DATA;
        void* p = ExportInterface(it->second, r.iid);
        if (!p)
            return E_NOINTERFACE;
        static_cast<IUnknown*>(p)->AddRef();
        *out = p;
        return S_OK;
    }
    ProxyManager* mgr;
    auto it = m_imports.find(r.id);
    if (it != m_imports.end()) {
        mgr = it->second;
    } else {
        mgr = new ProxyManager(shared_from_this(), r.id);
        m_imports[r.id] = mgr;
    }
    // Counted before the interface is known to work, because the peer has counted it already. When
    // no marshaler exists, the Release below can then return it.
    mgr->AddRemoteRef();
    void* p = mgr->InterfaceOf(r.iid);
    // The reference is for the caller. On failure it is dropped again, which also ends a manager
    // that was made just now.
    mgr->AddRef();
    if (!p) {
        mgr->Release();
        return E_NOINTERFACE;
    }
    *out = p;
    return S_OK;
}

HRESULT Connection::ToWire(CallArg& a, WireValue& w) { return VariantToWire(a.v, a.iid, w, 0); }

// Converts one value; arrays of variants call this again with depth + 1, and kMaxValueDepth bounds
// the recursion. The iid matters just for VT_UNKNOWN, as VT_DISPATCH names its interface by
// itself.
HRESULT Connection::VariantToWire(const VARIANT& in, REFIID iid, WireValue& w, int depth) {
    if (depth > kMaxValueDepth)
        return DISP_E_BADVARTYPE;
    VARIANT v;
    VariantInit(&v);
    // Works on a copy with by-reference values resolved, since a pointer into this process means
    // nothing to the peer. The copy is cleared on each way out.
    HRESULT hr = VariantCopyInd(&v, &in);
    if (FAILED(hr))
        return hr;
    struct Clear {
        VARIANT* p;
        ~Clear() { VariantClear(p); }
    } clear{&v};
    w = WireValue{};
    w.vt = v.vt;
    if (v.vt & VT_ARRAY) {
        VARTYPE et = v.vt & VT_TYPEMASK;
        SAFEARRAY* psa = v.parray;
        if (!psa) {  // an array variant without an array travels as empty
            w.vt = VT_EMPTY;
            return S_OK;
        }
        VARTYPE sat;
        SafeArrayGetVartype(psa, &sat);
        // Refuses an array whose own element type differs from the variant's, or whose elements
        // are neither strings nor variants nor of a known size. Arrays of object pointers must
        // therefore travel as arrays of variants.
        if (sat != et || (et != VT_BSTR && et != VT_VARIANT && ScalarSize(et) == 0) || psa->cDims > kMaxDims)
            return DISP_E_BADVARTYPE;
        std::size_t total = 1;
        for (UINT d = 1; d <= psa->cDims; ++d) {
            LONG lb, ub;
            SafeArrayGetLBound(psa, d, &lb);
            SafeArrayGetUBound(psa, d, &ub);
            // Bounds include both ends: 1 to 10 makes 10 elements, 0 to -1 makes none. The
            // difference is taken in 64 bits, where two LONG values cannot overflow it.
            ULONG count = static_cast<ULONG>(static_cast<std::int64_t>(ub) - lb + 1);
            w.dims.emplace_back(count, lb);
            total *= count;
        }
        if (et == VT_BSTR) {
            auto* s = static_cast<BSTR*>(psa->pvData);
            w.elems.resize(total);
            for (std::size_t i = 0; i < total; ++i) {
                w.elems[i].vt = VT_BSTR;
                // A null string and an empty one are different values to some callers, so the
                // difference travels with it.
                w.elems[i].nullString = s[i] == nullptr;
                if (s[i])
                    w.elems[i].str.assign(s[i], SysStringLen(s[i]));
            }
        } else if (et == VT_VARIANT) {
            auto* e = static_cast<VARIANT*>(psa->pvData);
            w.elems.resize(total);
            for (std::size_t i = 0; i < total; ++i) {
                hr = VariantToWire(e[i], e[i].vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, w.elems[i], depth + 1);
                if (FAILED(hr))
                    return hr;
            }
        } else {
            auto* p = static_cast<const std::uint8_t*>(psa->pvData);
            w.raw.assign(p, p + total * ScalarSize(et));
        }
        return S_OK;
    }
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_BSTR:
        w.nullString = v.bstrVal == nullptr;
        if (v.bstrVal)
            w.str.assign(v.bstrVal, SysStringLen(v.bstrVal));
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // A null pointer needs no export; the object reference stays as WireValue sets it up.
        if (!v.punkVal)
            return S_OK;
        return ExportObject(v.punkVal, v.vt == VT_DISPATCH ? IID_IDispatch : iid, w.obj);
    default: {
        std::size_t n = ScalarSize(v.vt);
        if (!n)
            return DISP_E_BADVARTYPE;
        std::memcpy(&w.bits, &v.llVal, n);
        return S_OK;
    }
    }
}

HRESULT Connection::FromWire(WireValue& w, CallArg& a) {
    a.Clear();
    return WireToVariant(w, a.v, a.iid, 0);
}

// The reverse of VariantToWire. On failure v may hold a partly filled value, and the owner of v
// clears it.
HRESULT Connection::WireToVariant(WireValue& w, VARIANT& v, GUID& iid, int depth) {
    VariantInit(&v);
    if (depth > kMaxValueDepth)
        return RPC_E_INVALID_DATA;
    if (w.vt & VT_ARRAY) {
        VARTYPE et = w.vt & VT_TYPEMASK;
        std::vector<SAFEARRAYBOUND> b;
        std::size_t total = 1;
        for (auto& d : w.dims) {
            b.push_back({d.first, d.second});
            total *= d.first;
        }
        std::size_t es = ScalarSize(et);
        // The stored elements must fit the bounds before anything is allocated or copied: 2 by 3
        // strings need 6 elements, and 2 by 3 four-byte numbers need 24 bytes.
        if ((et == VT_BSTR || et == VT_VARIANT) ? w.elems.size() != total : w.raw.size() != total * es)
            return RPC_E_INVALID_DATA;
        SAFEARRAY* psa = SafeArrayCreate(et, static_cast<UINT>(b.size()), b.data());
        if (!psa)
            return E_OUTOFMEMORY;
        // The array belongs to v before it is filled, so a failure half way leaves it where its
        // owner will clear it.
        v.vt = w.vt;
        v.parray = psa;
        if (et == VT_BSTR) {
            auto* s = static_cast<BSTR*>(psa->pvData);
            for (std::size_t i = 0; i < total; ++i)
                s[i] = w.elems[i].nullString ? nullptr
                                             : SysAllocStringLen(w.elems[i].str.data(),
                                                                 static_cast<UINT>(w.elems[i].str.size()));
        } else if (et == VT_VARIANT) {
            auto* e = static_cast<VARIANT*>(psa->pvData);
            for (std::size_t i = 0; i < total; ++i) {
                GUID ignored;
                HRESULT hr = WireToVariant(w.elems[i], e[i], ignored, depth + 1);
                if (FAILED(hr))
                    return hr;
            }
        } else if (total) {
            std::memcpy(psa->pvData, w.raw.data(), w.raw.size());
        }
        return S_OK;
    }
    v.vt = w.vt;
    switch (w.vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_BSTR:
        v.bstrVal = w.nullString ? nullptr : SysAllocStringLen(w.str.data(), static_cast<UINT>(w.str.size()));
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        void* p = nullptr;
        HRESULT hr = Import(w.obj, &p);
        v.punkVal = static_cast<IUnknown*>(p);
        // Tells the caller which interface the pointer stands for. A null reference carries none,
        // so it follows from the variant's type.
        iid = w.obj.kind == WireObjRef::Null ? (w.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown) : w.obj.iid;
        return hr;
    }
    default: {
        std::size_t n = ScalarSize(w.vt);
        if (!n) {
            // An unknown type must not stay in v, or clearing it later would act on a value that
            // was not set.
            v.vt = VT_EMPTY;
            return RPC_E_INVALID_DATA;
        }
        std::memcpy(&v.llVal, &w.bits, n);
        return S_OK;
    }
    }
}

// The shared pointer returned keeps the connection alive while its message is served, even if
// serving takes it off the list.
std::shared_ptr<Connection> FindConnection(std::uint64_t serial) {
    std::lock_guard<std::mutex> g(g_apt.lock);
    auto it = g_apt.conns.find(serial);
    return it == g_apt.conns.end() ? nullptr : it->second;
}

std::shared_ptr<Connection> AddConnection(int fd, bool client, pid_t peer) {
    auto c = std::make_shared<Connection>(fd, client, peer);
    {
        std::lock_guard<std::mutex> g(g_apt.lock);
        c->serial = g_apt.nextConn++;
        g_apt.conns[c->serial] = c;
    }
    // Started after it is on the list with its serial, because a message read by the notifier
    // posts a wake that looks the serial up.
    c->Start();
    return c;
}

LRESULT AptWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kIncomingMessage) {
        // A serial that is no longer listed belongs to a connection cleaned up already; its wake
        // is ignored.
        if (auto c = FindConnection(static_cast<std::uint64_t>(wParam)))
            c->ServeOneQueued();
        return 0;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// The server's end of the connection its client handed it at start.
void TakeChannel() {
    if (g_apt.channelTaken)
        return;
    // Tried once in a process, at the first registration of a local server class. The variable is
    // then removed, so that programs started from here do not take over a descriptor number that
    // is not theirs.
    g_apt.channelTaken = true;
    const char* s = std::getenv(kChannelVar);
    if (!s)
        return;
    char* end = nullptr;
    long fd = std::strtol(s, &end, 10);
    ::unsetenv(kChannelVar);
    // The whole text must be a number: "12x" stops at the x and is refused.
    if (!end || *end || fd < 0 || fd > 65535)
        return;
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    ucred cred{};
    socklen_t clen = sizeof cred;
    int f = static_cast<int>(fd);
    // The number could name any open file, so it is used when it is a Unix stream socket whose
    // peer runs under the same user. On that socket SO_PEERCRED also gives the client's process
    // id.
    if (::getsockopt(f, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
        ::getsockname(f, reinterpret_cast<sockaddr*>(&addr), &alen) != 0 || addr.ss_family != AF_UNIX ||
        ::getsockopt(f, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || cred.uid != ::getuid())
        return;
    ::fcntl(f, F_SETFD, FD_CLOEXEC);
    AddConnection(f, false, cred.pid);
}

// Reads LocalServer32 of a class: the program and its arguments.
bool LocalServerOf(REFCLSID clsid, std::vector<std::string>& argv) {
    std::string key = "CLSID\\" + GuidText(clsid) + "\\LocalServer32";
    HKEY h = nullptr;
    if (::RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    std::string value;
    // The first query gets the type and size, the second the text. Other types, and values of 64
    // KiB or more, count as no server.
    LONG rc = ::RegQueryValueEx(h, "", nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && size < 65536) {
        value.resize(size);
        rc = ::RegQueryValueEx(h, "", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
        // The registry's size includes the terminating NUL; the string is cut at the first one. A
        // failed read leaves it empty.
        value.resize(rc == ERROR_SUCCESS ? std::strlen(value.c_str()) : 0);
    }
    ::RegCloseKey(h);
    if (value.empty())
        return false;
    argv = dict::SplitCommandLine(value.c_str());
    return !argv.empty() && !argv[0].empty();
}

HRESULT StartServer(const std::vector<std::string>& args, int& fdOut, pid_t& pidOut) {
    const std::string& program = args[0];
    // Tested before the fork, because a failure of execve in the child would show up here as
    // nothing more than a closed connection.
    if (::access(program.c_str(), X_OK) != 0)
        return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    int sv[2];
    // Both ends close on exec. The child opens up sv[1] alone, so the server does not inherit the
    // client's end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return E_OUTOFMEMORY;
    // Arguments and environment are built before the fork. Another thread may hold the heap's lock
    // at that moment, so the child must not allocate and just makes system calls.
    std::vector<std::string> argStore(args);
    argStore.push_back("-Embedding");
    std::vector<char*> argvp;
    for (auto& a : argStore)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    std::vector<std::string> envStore;
    std::string prefix = std::string(kChannelVar) + "=";
    // A client that was started as a server itself may have an older entry for the channel; it is
    // left out, so the new one is the only one.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            envStore.emplace_back(*e);
    envStore.push_back(prefix + std::to_string(sv[1]));
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    if (pid == 0) {
        // a local server has no part in its client's terminal: Ctrl+C there is for the client,
        // which ends its servers itself
        ::setpgid(0, 0);
        ::fcntl(sv[1], F_SETFD, 0);
        ::execve(argvp[0], argvp.data(), envp.data());
        ::_exit(127);
    }
    ::close(sv[1]);
    // With the copy of sv[1] closed here, the server's end of the stream is its own, and its exit
    // is seen as the end of the connection.
    fdOut = sv[0];
    pidOut = pid;
    return S_OK;
}

void AtExit() { g_exiting.store(true); }

} // namespace

// ---- ProxyManager -----------------------------------------------------------------------------

ProxyManager::~ProxyManager() {
    for (auto& [iid, p] : m_itfs)
        if (p.second)
            p.second->deleteProxy(p.first);
}

// The connection is told while the manager still exists. Deleting it can drop the last reference
// to the connection, so nothing may follow.
void ProxyManager::FinalRelease() {
    m_conn->DropImport(m_id, m_remoteRefs);
    delete this;
}

HRESULT ProxyManager::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_ProxyManagerPrivate) {
        *ppv = this;  // no reference: for the layer's own look-ups
        return S_OK;
    }
    if (SUCCEEDED(RefCounted::QueryInterface(iid, ppv)))
        return S_OK;
    if (auto it = m_itfs.find(iid); it != m_itfs.end()) {
        *ppv = it->second.first;
        AddRef();
        return S_OK;
    }
    // The remote object is asked even when no marshaler is found, so its own failure, or a lost
    // connection, is what the caller sees. A success is kept in m_itfs, and the next query for
    // that interface needs no call.
    const InterfaceMarshaler* mar = FindMarshaler(iid);
    CallArgs args(1);
    args[0].v.vt = VT_BSTR;
    args[0].v.bstrVal = ToBstr(GuidText(iid));
    HRESULT hr = Call(IID_IUnknown, 0, args);
    if (FAILED(hr))
        return hr;
    if (!mar)
        return E_NOINTERFACE;  // nothing here can stand for that interface
    void* p = InterfaceOf(iid);
    if (!p)
        return E_NOINTERFACE;
    *ppv = p;
    AddRef();
    return S_OK;
}

// Makes a proxy on first use without asking the remote object. It is for interfaces the peer has
// named itself, or has just confirmed.
void* ProxyManager::InterfaceOf(REFIID iid) {
    if (iid == IID_IUnknown)
        return static_cast<IUnknown*>(this);
    if (auto it = m_itfs.find(iid); it != m_itfs.end())
        return it->second.first;
    const InterfaceMarshaler* mar = FindMarshaler(iid);
    if (!mar)
        return nullptr;
    void* p = mar->makeProxy(this);
    m_itfs[iid] = {p, mar};
    return p;
}

HRESULT ProxyManager::Call(REFIID iid, std::uint32_t slot, CallArgs& args) {
    AddRef();  // the proxy stays while its call runs
    HRESULT hr = static_cast<Connection*>(m_conn.get())->Call(m_id, iid, slot, args);
    Release();
    return hr;
}

HRESULT ProxyLink::CallSlot(REFIID iid, std::uint32_t slot, CallArgs& args) const {
    return m_mgr->Call(iid, slot, args);
}
HRESULT ProxyLink::QueryInterface(REFIID iid, void** ppv) const { return m_mgr->QueryInterface(iid, ppv); }
// The proxies of all interfaces count on their manager, so one pointer keeps the whole object
// alive.
ULONG ProxyLink::AddRef() const { return m_mgr->AddRef(); }
ULONG ProxyLink::Release() const { return m_mgr->Release(); }

void RegisterMarshaler(const InterfaceMarshaler& m) {
    std::lock_guard<std::mutex> g(g_marshalLock);
    // Registering an interface again overwrites the entry in place, so pointers handed out earlier
    // see the new one.
    Marshalers()[m.iid] = m;
}

const InterfaceMarshaler* FindMarshaler(REFIID iid) {
    std::lock_guard<std::mutex> g(g_marshalLock);
    auto& all = Marshalers();
    auto it = all.find(iid);
    return it == all.end() ? nullptr : &it->second;
}

// The private query adds no reference, so there is none to release here or in the other functions
// that use it.
bool IsProxy(IUnknown* object) {
    ProxyManager* mgr = nullptr;
    return object && SUCCEEDED(object->QueryInterface(IID_ProxyManagerPrivate, reinterpret_cast<void**>(&mgr))) &&
           mgr;
}

DWORD ServerProcessId(IUnknown* object) {
    ProxyManager* mgr = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_ProxyManagerPrivate, reinterpret_cast<void**>(&mgr))) || !mgr)
        return 0;
    // On the client's side the number comes from starting the server, on the server's side from
    // the socket's credentials. Either way it is the process at the other end.
    return static_cast<DWORD>(static_cast<Connection*>(mgr->Conn())->Peer());
}

namespace {
// The connection behind a proxy of this layer (null for anything else).
Connection* ConnectionOf(IUnknown* object) {
    ProxyManager* mgr = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_ProxyManagerPrivate, reinterpret_cast<void**>(&mgr))) ||
        !mgr)
        return nullptr;
    return static_cast<Connection*>(mgr->Conn());
}
} // namespace

// False for an object of this process, which has no connection that could end.
bool ServerGone(IUnknown* object) {
    Connection* c = ConnectionOf(object);
    return c && c->PeerGone();
}

HRESULT BeginCall(IUnknown* proxy, REFIID iid, std::uint32_t slot, CallArgs& args, HWND hwnd, UINT msg,
                  WPARAM wParam, std::uint32_t* callNo) {
    ProxyManager* mgr = nullptr;
    if (!proxy || FAILED(proxy->QueryInterface(IID_ProxyManagerPrivate, reinterpret_cast<void**>(&mgr))) ||
        !mgr)
        return E_INVALIDARG;
    return static_cast<Connection*>(mgr->Conn())
        ->Begin(mgr->Id(), iid, slot, args, hwnd, msg, wParam, callNo);
}

HRESULT FinishCall(IUnknown* proxy, std::uint32_t callNo, bool wait) {
    Connection* c = ConnectionOf(proxy);
    return c ? c->Finish(callNo, wait) : E_INVALIDARG;
}

// False means that no note will come, because the object is not a proxy or there is no window. The
// note is also dropped when the last proxy of the connection is released first.
bool NotifyServerGone(IUnknown* object, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Connection* c = hwnd ? ConnectionOf(object) : nullptr;
    if (c)
        c->AddGoneNote(hwnd, msg, wParam, lParam);
    return c != nullptr;
}

void RegisterStandardMarshalers();

} // namespace dict::com

using namespace dict::com;

// Calls nest on one thread, each needing its own CoUninitialize; repeated ones return S_FALSE.
// While the apartment exists, another thread gets RPC_E_CHANGED_MODE.
HRESULT CoInitializeEx(LPVOID, DWORD) {
    DWORD self = ::GetCurrentThreadId();
    if (g_apt.initCount > 0) {
        if (g_apt.thread != self)
            return RPC_E_CHANGED_MODE;
        ++g_apt.initCount;
        return S_FALSE;
    }
    dict::ui::EnsureApp();
    static bool once = false;
    if (!once) {
        // The window class, the marshalers and the exit handler last for the process, so a new
        // start after CoUninitialize must not register them again.
        once = true;
        std::atexit(&AtExit);
        RegisterStandardMarshalers();
        WNDCLASS wc{};
        wc.lpfnWndProc = &AptWndProc;
        wc.lpszClassName = kWindowClass;
        ::RegisterClass(&wc);
    }
    // Made before any state is set, so a failure leaves the apartment uninitialised and the call
    // can be repeated.
    HWND h = ::CreateWindowEx(0, kWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!h)
        return E_OUTOFMEMORY;
    g_apt.thread = self;
    g_apt.initCount = 1;
    g_aptWindow.store(h);
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (!OnAptThread())
        return;
    if (--g_apt.initCount > 0)
        return;
    std::map<std::uint64_t, std::shared_ptr<Connection>> conns;
    {
        std::lock_guard<std::mutex> g(g_apt.lock);
        // A copy, because HandleDisconnect takes each connection out of the list. It also keeps
        // them alive during the loop.
        conns = g_apt.conns;
    }
    for (auto& [serial, c] : conns) {
        c->Shutdown();
        c->HandleDisconnect();
    }
    // Cleared before the window is destroyed, so that no wake is posted to a window that is going.
    HWND h = g_aptWindow.exchange(nullptr);
    if (h)
        ::DestroyWindow(h);
    for (auto& c : g_apt.classes)
        c.factory->Release();
    g_apt.classes.clear();
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie) {
    if (!cookie || !factory)
        return E_INVALIDARG;
    *cookie = 0;
    if (!OnAptThread())
        return CO_E_NOTINITIALIZED;
    factory->AddRef();
    ClassEntry e{clsid, factory, flags, g_apt.nextCookie++};
    // Listed before the channel is taken up, so the class is there when the client's first request
    // is served.
    g_apt.classes.push_back(e);
    *cookie = e.cookie;
    if (context & CLSCTX_LOCAL_SERVER)
        TakeChannel();
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    if (!OnAptThread())
        return CO_E_NOTINITIALIZED;
    for (auto it = g_apt.classes.begin(); it != g_apt.classes.end(); ++it)
        if (it->cookie == cookie) {
            // The entry goes first, as the factory's last Release runs its own code, which may use
            // the list again.
            IUnknown* f = it->factory;
            g_apt.classes.erase(it);
            f->Release();
            return S_OK;
        }
    return E_INVALIDARG;
}

// Looks for a class object of this process first, then starts a local server if context permits.
// Each creation through a server starts a new process with its own connection.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!OnAptThread())
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // a class object of this process serves its own creations
    for (auto& c : g_apt.classes)
        if (c.clsid == clsid && !(c.flags == REGCLS_SINGLEUSE && c.used)) {
            IClassFactory* cf = nullptr;
            if (FAILED(c.factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&cf))))
                return E_NOINTERFACE;
            // Marked before CreateInstance runs, so a creation from inside it does not use a
            // single-use class again.
            c.used = true;
            HRESULT hr = cf->CreateInstance(nullptr, riid, ppv);
            cf->Release();
            return hr;
        }
    if (!(context & CLSCTX_LOCAL_SERVER))
        return REGDB_E_CLASSNOTREG;
    std::vector<std::string> argv;
    if (!LocalServerOf(clsid, argv))
        return REGDB_E_CLASSNOTREG;
    int fd = -1;
    pid_t pid = 0;
    HRESULT hr = StartServer(argv, fd, pid);
    if (FAILED(hr))
        return hr;
    // On the list from here on, so each failure below has to end it with Shutdown, whose wake
    // takes it off again.
    auto conn = AddConnection(fd, true, pid);
    CallArgs args(2);
    args[0].v.vt = VT_BSTR;
    args[0].v.bstrVal = ToBstr(GuidText(clsid));
    args[1].v.vt = VT_BSTR;
    args[1].v.bstrVal = ToBstr(GuidText(riid));
    hr = conn->Call(0, IID_IClassFactory, 0, args, kActivationTimeoutMs);
    // A server that exits or closes the channel before answering did not start properly, and the
    // caller is told so instead of hearing of a lost connection.
    if (hr == RPC_E_DISCONNECTED)
        hr = CO_E_SERVER_EXEC_FAILURE;
    // A success must bring exactly one object; anything else means that the other end did not do
    // an activation.
    if (SUCCEEDED(hr) && (args.size() != 1 || args[0].v.vt != VT_UNKNOWN || !args[0].v.punkVal))
        hr = CO_E_SERVER_EXEC_FAILURE;
    if (FAILED(hr)) {
        conn->Shutdown();
        return hr;
    }
    *ppv = args[0].v.punkVal;  // the reference moves to the caller
    // With the type set to empty, clearing args does not release the reference that the caller now
    // owns.
    args[0].v.vt = VT_EMPTY;
    return S_OK;
}
