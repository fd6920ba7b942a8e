/*
 * Plays the exchange and the voice modems for programs that connect over a local socket. Each
 * connection is a peer whose first frame, the hello, fixes its kind: application, wave device,
 * caller, device list or command. Run reads frames and Handle passes them on by kind; the handlers
 * change the shared modems, lines and calls and answer through Send. These records refer to one
 * another by id, with 0 for none, and delayed steps are timers that look their ids up again. A
 * failing peer is only marked dead, and Run removes it at the end of the round. Run needs a
 * successful Start before it.
 */
#include "SimServer.h"

#include "MmSystem.h"
#include "Tapi.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dict::linesim {
namespace {
// The queue is measured before a frame is added, so it may pass the limit by one frame. With
// 16-bit samples at 8000 a second, 512 KiB is about 32 seconds of sound.
constexpr size_t kMaxQueuedAudio = 512 * 1024; // a peer that reads no audio loses it past this
// The caller's voice kept after a playback for a wave input that opens late (a busy line
// application): ten seconds at the line's rate at most, the oldest dropped first.
constexpr size_t kMaxKeptSamples = 10 * 8000;
// Speech marks carry no samples, so the sample limit alone would let them pile up without end. Ten
// seconds in 20 ms pieces are 500 frames, far below this.
constexpr size_t kMaxKeptFrames = 4096; // and as many pieces and speech marks
const char kDigits[] = "0123456789*#ABCD";

// Everything runs in one loop, so a call that waits on one socket would hold up all peers and
// timers. Accept in particular goes on until no connection is left.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
} // namespace

SimServer::SimServer(SimConfig config) : m_config(std::move(config)) {
    for (const auto& c : m_config.modems) {
        Modem m;
        // Each modem works on its own copy of its settings: the fault command and the countdown of
        // busy opens change this copy and leave m_config as it was read.
        m.conf = c;
        if (c.devConfigSize >= 0) {
            m.hasDevConfig = true;
            // The size goes in with its low byte first: a block of 128 bytes starts 0x80, 0, 0, 0.
            // A block shorter than four bytes takes only as many of them as fit.
            m.devConfig.assign(static_cast<size_t>(c.devConfigSize), 0);
            // the block starts with its own size, as a driver's block does
            for (int i = 0; i < 4 && i < c.devConfigSize; ++i)
                m.devConfig[static_cast<size_t>(i)] = static_cast<uint8_t>(c.devConfigSize >> (8 * i));
        }
        m_modems.push_back(std::move(m));
    }
}

SimServer::~SimServer() {
    for (auto& [id, p] : m_peers)
        ::close(p.fd);
    if (m_poll >= 0)
        ::close(m_poll);
    // The socket file is removed only by the server that listens on it. If Start gave up because
    // another simulator serves the path, m_listen was never set and that simulator's file stays.
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
}

bool SimServer::Start(const std::string& socketPath, std::string& error) {
    // a simulator that already serves this socket keeps it
    int probe = wire::Connect(socketPath);
    if (probe >= 0) {
        ::close(probe);
        error = "a line simulator already serves " + socketPath;
        return false;
    }
    m_listen = wire::Listen(socketPath);
    if (m_listen < 0) {
        error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
        return false;
    }
    NonBlocking(m_listen);
    m_path = socketPath;
    return true;
}

void SimServer::Run() {
    // One poll set for all sockets: a wake-up costs what is ready, not the number of peers (every
    // line's audio arrives in 20 ms pieces).
    if (m_poll < 0)
        m_poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_poll < 0)
        return;
    // Peers use their ids as keys in the same poll set, so no peer may have id 0. A call's caller
    // field needs the same, as 0 there means nobody.
    constexpr uint64_t kListenKey = 0;
    epoll_event lev{};
    lev.events = EPOLLIN;
    lev.data.u64 = kListenKey;
    // The poll set outlives Run, so on a second call the listener is already in it; EEXIST is then
    // no failure.
    if (::epoll_ctl(m_poll, EPOLL_CTL_ADD, m_listen, &lev) != 0 && errno != EEXIST)
        return;
    std::vector<epoll_event> ready(256);
    while (!m_stop) {
        int wait = -1;
        auto now = Clock::now();
        if (!m_timers.empty()) {
            auto d =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_timers.begin()->first - now).count();
            // An overdue timer gives 0 and a far one is held to a second; without timers the wait
            // is a second too, so m_stop is looked at again at least that often. Less than a
            // millisecond rounds down to 0, and the loop then turns without sleeping until the
            // timer is due.
            wait = static_cast<int>(std::clamp<long long>(d, 0, 1000));
        }
        // each peer's socket watched for input, and for output while it has bytes waiting
        for (auto& [id, p] : m_peers) {
            // Output is watched only while bytes are waiting, because a socket with free space is
            // reported ready at once and would keep the loop turning. The set last registered is
            // remembered in watched, where 0 means not yet added, which saves a system call for
            // peers that have not changed.
            const uint32_t want = EPOLLIN | (p.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
            if (p.watched == want)
                continue;
            epoll_event ev{};
            ev.events = want;
            ev.data.u64 = static_cast<uint64_t>(id);
            if (::epoll_ctl(m_poll, p.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, p.fd, &ev) == 0)
                p.watched = want;
            else
                p.dead = true;
        }
        int r = ::epoll_wait(m_poll, ready.data(), static_cast<int>(ready.size()), wait < 0 ? 1000 : wait);
        if (r < 0 && errno != EINTR)
            break;
        for (int i = 0; i < r; ++i) {
            const uint32_t events = ready[static_cast<size_t>(i)].events;
            if (ready[static_cast<size_t>(i)].data.u64 == kListenKey) {
                Accept();
                continue;
            }
            const int id = static_cast<int>(ready[static_cast<size_t>(i)].data.u64);
            auto it = m_peers.find(id);
            if (it == m_peers.end())
                continue;
            if (events & EPOLLOUT)
                Flush(it->second);
            // A hang-up or an error is also sent to ReadPeer, where recv tells what happened and
            // marks the peer dead. One read is made a round; what is left over is reported again
            // by the next wait.
            if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                ReadPeer(id);
        }
        if (r == static_cast<int>(ready.size()))
            ready.resize(ready.size() * 2);
        // timers that are due, in their order
        while (!m_timers.empty() && m_timers.begin()->first <= Clock::now()) {
            // The timer leaves the list before it runs, because the function may add timers
            // itself, as Ring does, and the entry erased must be the one that was taken.
            auto fn = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            fn();
        }
        // The ids are gathered first, as DropPeer erases from the map being walked. Dropping one
        // peer sends messages that may mark others dead; those go in the next round.
        std::vector<int> dead;
        for (auto& [id, p] : m_peers)
            if (p.dead)
                dead.push_back(id);
        for (int id : dead)
            DropPeer(id);
    }
}

void SimServer::Accept() {
    for (;;) {
        int fd = wire::AcceptSameUser(m_listen);
        if (fd < 0) {
            if (errno == EPERM)
                continue; // another user's process: refused
            return;
        }
        NonBlocking(fd);
        Peer p;
        p.fd = fd;
        m_peers.emplace(m_nextPeer++, std::move(p));
    }
}

// Takes over an open socket, which DropPeer or the destructor closes later, and returns the id
// that Feed expects.
int SimServer::AddPeer(int fd) {
    NonBlocking(fd);
    Peer p;
    p.fd = fd;
    m_peers.emplace(m_nextPeer, std::move(p));
    return m_nextPeer++;
}

// Does for bytes handed in directly what ReadPeer and the timer step of Run do for a socket. Dead
// peers are not removed here: they stay in the map and their further input is ignored.
void SimServer::Feed(int id, const uint8_t* bytes, size_t n) {
    auto it = m_peers.find(id);
    if (it == m_peers.end() || it->second.dead || !it->second.parser.Feed(bytes, n)) {
        if (it != m_peers.end())
            it->second.dead = true;
        return;
    }
    HandleFrames(id);
    // timers that are due now (a fuzz run never waits)
    while (!m_timers.empty() && m_timers.begin()->first <= Clock::now()) {
        auto fn = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        fn();
    }
}

// One read may hold several frames or only part of one; the parser keeps the rest for the next
// read. The peer is looked up again before each frame, so that frames behind one that marked it
// dead are not handled.
void SimServer::HandleFrames(int id) {
    wire::Frame f;
    while (true) {
        auto p = m_peers.find(id);
        if (p == m_peers.end() || p->second.dead || !p->second.parser.Next(f))
            break;
        Handle(id, f);
    }
}

void SimServer::ReadPeer(int id) {
    auto it = m_peers.find(id);
    if (it == m_peers.end() || it->second.dead)
        return;
    uint8_t buf[65536];
    ssize_t n = ::recv(it->second.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero bytes mean that the other side has closed. Bytes the parser refuses end the connection
    // too, since the start of the next frame could no longer be found.
    if (n <= 0 || !it->second.parser.Feed(buf, static_cast<size_t>(n))) {
        it->second.dead = true;
        return;
    }
    HandleFrames(id);
}

// Sends as much as the socket takes and keeps the rest, for which Run then watches the socket for
// output. MSG_NOSIGNAL turns a closed connection into an error code; without it SIGPIPE would by
// default end the process.
void SimServer::Flush(Peer& p) {
    while (!p.out.empty()) {
        ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            p.dead = true;
            p.out.clear();
            return;
        }
        p.out.erase(p.out.begin(), p.out.begin() + n);
    }
}

// Only sound is dropped when a peer falls behind, and only as whole frames, so the stream stays
// readable; answers and events are queued at whatever length. An id that is gone or dead is passed
// over, which lets timers and closing lines send without asking first. Nothing is erased here, so
// callers may send while walking the peers.
void SimServer::Send(int peer, uint16_t type, const wire::Writer& w, bool audio) {
    auto it = m_peers.find(peer);
    if (it == m_peers.end() || it->second.dead)
        return;
    Peer& p = it->second;
    if (audio && p.out.size() > kMaxQueuedAudio)
        return;
    auto bytes = wire::Encode(type, w);
    p.out.insert(p.out.end(), bytes.begin(), bytes.end());
    Flush(p);
}

void SimServer::DropPeer(int id) {
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    uint32_t kind = it->second.kind;
    uint32_t call = it->second.call;
    ::close(it->second.fd);
    const int modem = it->second.modem;
    // What is needed later was copied out above. The peer goes before its lines and calls are
    // wound up, so messages that this causes find no one and are not written to a closed socket.
    m_peers.erase(it);
    if (kind == wire::kWaveIn && modem >= 0)
        KeepVoice(modem, false); // a recording ended: what follows it is no one's until a playback
    if (kind == wire::kApp) {
        // The ids are collected first because CloseOpen erases from m_lines. The application is
        // gone, so it is not told of the closing.
        std::vector<uint32_t> mine;
        for (auto& [lid, l] : m_lines)
            if (l.peer == id)
                mine.push_back(lid);
        for (uint32_t l : mine)
            CloseOpen(l, false);
    } else if (kind == wire::kCaller && call) {
        if (Call* c = FindCall(call)) {
            c->caller = 0;
            CallerGone(*c);
        }
    }
}

// The fields are event, line, call and up to three parameters. A reply leaves line and call 0 and
// carries the request number and the result; a removal puts the modem's index in the line's place.
void SimServer::SendEvent(int peer, uint32_t ev, uint32_t a, uint32_t b, uint32_t p1, uint32_t p2,
                          uint32_t p3) {
    wire::Writer w;
    w.U32(ev).U32(a).U32(b).U32(p1).U32(p2).U32(p3);
    Send(peer, wire::kEvent, w);
}

void SimServer::SendCaller(int peer, uint32_t what, uint32_t arg) {
    if (peer)
        Send(peer, wire::kCallerEvent, wire::Writer().U32(what).U32(arg));
}

// The delay is in real milliseconds; the speed setting does not shorten it. The function runs
// later from Run or Feed, when a call or line may be gone, so it should hold ids and not
// references.
void SimServer::After(int ms, std::function<void()> fn) {
    auto scaled = std::chrono::milliseconds(ms);
    m_timers.emplace(Clock::now() + scaled, std::move(fn));
}

// Names come before numbers: "2" is the second modem unless one is named "2". The whole text must
// be the number, and no match gives -1.
int SimServer::ModemByName(const std::string& name) const {
    for (size_t i = 0; i < m_modems.size(); ++i)
        if (m_modems[i].conf.name == name)
            return static_cast<int>(i);
    // a number counts from 1
    char* end = nullptr;
    long n = std::strtol(name.c_str(), &end, 10);
    if (!name.empty() && end && *end == 0 && n >= 1 && static_cast<size_t>(n) <= m_modems.size())
        return static_cast<int>(n - 1);
    return -1;
}

SimServer::Call* SimServer::FindCall(uint32_t id) {
    auto it = m_calls.find(id);
    return it == m_calls.end() ? nullptr : &it->second;
}

void SimServer::Handle(int peer, const wire::Frame& f) {
    Peer& p = m_peers.at(peer);
    wire::Reader r(f.payload);
    // Kind 0 is a peer that has not introduced itself; a first frame other than a hello ends it.
    // The hello sets the kind once, and later frames are read by that kind alone.
    if (p.kind == 0) {
        if (f.type != wire::kHello) {
            p.dead = true;
            return;
        }
        HandleHello(peer, r);
        return;
    }
    switch (p.kind) {
    case wire::kApp:
        if (f.type == wire::kRequest)
            HandleRequest(peer, r);
        else
            p.dead = true;
        break;
    case wire::kWaveOut:
        // Sound is made of two-byte samples, so a frame of odd length is ignored. Without a
        // connected call and a caller the playback goes nowhere, but the playing side gets no
        // error.
        if (f.type == wire::kAudio && (f.payload.size() % 2) == 0) {
            const Modem& m = m_modems[static_cast<size_t>(p.modem)];
            Call* c = FindCall(m.call);
            if (c && c->state == LINECALLSTATE_CONNECTED && c->caller)
                Send(c->caller, wire::kAudio, wire::Writer().Raw(f.payload.data(), f.payload.size()), true);
            // The voice kept for a recording begins where the playback's last sound was.
            if (c && c->keeping)
                KeepVoice(p.modem, true);
        }
        break;
    case wire::kCaller:
        HandleCaller(peer, f);
        break;
    case wire::kCommand:
        if (f.type == wire::kControl) {
            std::string line, reply;
            if (!r.Str(line)) {
                p.dead = true;
                return;
            }
            bool ok = Command(line, reply);
            Send(peer, wire::kControlReply, wire::Writer().U32(ok ? 1 : 0).Str(reply));
        }
        break;
    default:
        break; // wave-in peers only listen
    }
}

void SimServer::HandleHello(int peer, wire::Reader& r) {
    Peer& p = m_peers.at(peer);
    uint32_t kind = 0, version = 0;
    std::string name;
    if (!r.U32(kind) || !r.U32(version) || !r.Str(name) || version != wire::kProtocolVersion) {
        p.dead = true;
        return;
    }
    wire::Writer w;
    switch (kind) {
    case wire::kApp:
        w.U32(0).U32(static_cast<uint32_t>(m_modems.size()));
        // Applications name a modem by its position in this list, which requests use as an index
        // into m_modems. A removed modem therefore keeps its place and is only flagged. The
        // classes go as one string with a zero byte after each: "tapi/line", zero, "wave/in",
        // zero.
        for (const auto& m : m_modems) {
            std::string classes;
            for (const auto& c : m.conf.classes)
                classes += c + '\0';
            w.Str(m.conf.name).Str(m.conf.port).Str(classes).U32(m.conf.media).U32(m.conf.api);
            w.U32(m.removed ? 1 : 0).Str(m.conf.waveIn).Str(m.conf.waveOut).U32(m.hasDevConfig ? 1 : 0);
        }
        break;
    case wire::kDevices:
        w.U32(0).U32(static_cast<uint32_t>(m_modems.size()));
        for (const auto& m : m_modems)
            w.Str(m.conf.name).Str(m.conf.waveIn).Str(m.conf.waveOut);
        break;
    case wire::kWaveIn:
    case wire::kWaveOut: {
        int found = -1;
        for (size_t i = 0; i < m_modems.size(); ++i)
            if ((kind == wire::kWaveIn ? m_modems[i].conf.waveIn : m_modems[i].conf.waveOut) == name)
                found = static_cast<int>(i);
        uint32_t status = MMSYSERR_NOERROR;
        if (found < 0) {
            status = MMSYSERR_BADDEVICEID;
        } else if (m_modems[static_cast<size_t>(found)].removed) {
            status = MMSYSERR_NODRIVER;
        } else {
            // a voice modem's wave devices work only while its line is off-hook
            Call* c = FindCall(m_modems[static_cast<size_t>(found)].call);
            if (!c || c->state != LINECALLSTATE_CONNECTED)
                status = MMSYSERR_NOTENABLED;
        }
        w.U32(status);
        // The status must be sent before the peer is marked dead, because Send passes over dead
        // peers.
        if (status != MMSYSERR_NOERROR) {
            Send(peer, wire::kHelloOk, w);
            p.dead = true;
            return;
        }
        p.modem = found;
        // The speed travels as a whole number of thousandths: 1 becomes 1000 and 2.5 becomes 2500.
        w.U32(static_cast<uint32_t>(m_config.speed * 1000));
        p.kind = kind;
        Send(peer, wire::kHelloOk, w);
        if (kind == wire::kWaveIn) {
            // What the caller said since the last playback ended comes first.
            if (Call* c = FindCall(m_modems[static_cast<size_t>(found)].call)) {
                // keptTalking says whether the caller was speaking just before the first kept
                // frame, so the replay starts from the right state. The kept sound is sent under
                // its own type and not as droppable audio, so a full queue does not cut it.
                if (c->keptTalking)
                    Send(peer, wire::kTalk, wire::Writer().U8(1));
                for (const auto& [type, payload] : c->kept)
                    Send(peer, type == wire::kAudio ? static_cast<uint16_t>(wire::kKept) : type,
                         wire::Writer().Raw(payload.data(), payload.size()));
            }
        }
        // A playback starts keeping the caller's voice (from its last sound on) for the recording
        // that may follow it; a recording takes what was kept.
        KeepVoice(found, kind == wire::kWaveOut);
        return;
    }
    case wire::kCaller:
    case wire::kCommand:
        w.U32(0);
        break;
    default:
        p.dead = true;
        return;
    }
    p.kind = kind;
    Send(peer, wire::kHelloOk, w);
}

// A well-formed request gets one response, with its number, a result (0 or an error code) and the
// data gathered up to then. Answer, drop and makecall, once taken, also send a reply event with
// the same number later. A request that cannot be read gets no response and ends the peer.
void SimServer::HandleRequest(int peer, wire::Reader& r) {
    uint32_t req = 0, op = 0;
    if (!r.U32(req) || !r.U32(op)) {
        m_peers.at(peer).dead = true;
        return;
    }
    wire::Writer data;
    auto respond = [&](uint32_t result) {
        wire::Writer w;
        w.U32(req).U32(result).Raw(data.Data().data(), data.Data().size());
        Send(peer, wire::kResponse, w);
    };
    auto broken = [&] { m_peers.at(peer).dead = true; };
    auto fault = [](const Modem& m, const std::map<std::string, uint32_t>& t, const char* name) -> uint32_t {
        (void)m;
        auto it = t.find(name);
        return it == t.end() ? 0 : it->second;
    };
    // a line of this peer, or null
    auto myLine = [&](uint32_t id) -> LineOpen* {
        auto it = m_lines.find(id);
        return it != m_lines.end() && it->second.peer == peer ? &it->second : nullptr;
    };
    // A call belongs to the application whose line it is on. One that waits without a line, or is
    // on another application's line, looks to this peer like one that does not exist.
    auto myCall = [&](uint32_t id) -> Call* {
        Call* c = FindCall(id);
        return c && c->line && myLine(c->line) ? c : nullptr;
    };
    // the modem a line or a call is on
    auto modemOf = [&](const auto& on) -> Modem& { return m_modems[static_cast<size_t>(on.modem)]; };
    // why a device id names no modem to use, or 0
    auto deviceError = [&](uint32_t id) -> uint32_t {
        if (id >= m_modems.size())
            return LINEERR_BADDEVICEID;
        return m_modems[id].removed ? LINEERR_NODEVICE : 0;
    };
    uint32_t a = 0, b = 0, c3 = 0;
    switch (op) {
    case wire::kOpOpen: {
        if (!r.U32(a) || !r.U32(b) || !r.U32(c3))
            return broken();
        if (uint32_t e = deviceError(a))
            return respond(e);
        Modem& m = m_modems[a];
        if (uint32_t f = fault(m, m.conf.refuse, "open"))
            return respond(f);
        // A positive count goes down with each refusal: with 2, two opens fail and the third goes
        // on. -1 is left alone and refuses without end. A refuse.open fault comes first and uses
        // up none of the count.
        if (m.conf.busyOpens != 0) {
            if (m.conf.busyOpens > 0)
                --m.conf.busyOpens;
            return respond(LINEERR_RESOURCEUNAVAIL);
        }
        // An owner must ask for at least one media mode, and only for modes the modem has. With
        // the default 0x1C, asking for 0x20 is refused, and so is 0x24.
        if ((b & LINECALLPRIVILEGE_OWNER) && (c3 == 0 || (c3 & ~m.conf.media)))
            return respond(LINEERR_INVALMEDIAMODE);
        LineOpen l;
        l.id = m_nextLine++;
        l.peer = peer;
        l.modem = static_cast<int>(a);
        l.privileges = b;
        l.media = c3;
        m_lines[l.id] = l;
        data.U32(l.id);
        respond(0);
        // a call already ringing on the modem with nobody to take it is offered to the new owner,
        // after the answer that names the line
        if (Call* ringing = FindCall(m.call); ringing && (b & LINECALLPRIVILEGE_OWNER))
            Offer(*ringing);
        return;
    }
    case wire::kOpClose:
        if (!r.U32(a))
            return broken();
        if (!myLine(a))
            return respond(LINEERR_INVALLINEHANDLE);
        CloseOpen(a, false);
        return respond(0);
    case wire::kOpSetStatusMsgs: {
        if (!r.U32(a) || !r.U32(b) || !r.U32(c3))
            return broken();
        LineOpen* l = myLine(a);
        if (!l)
            return respond(LINEERR_INVALLINEHANDLE);
        if (uint32_t f = fault(modemOf(*l), modemOf(*l).conf.refuse, "setstatusmessages"))
            return respond(f);
        l->lineStates = b;
        l->addressStates = c3;
        return respond(0);
    }
    case wire::kOpDevStatus: {
        if (!r.U32(a))
            return broken();
        LineOpen* l = myLine(a);
        if (!l)
            return respond(LINEERR_INVALLINEHANDLE);
        const Modem& m = modemOf(*l);
        if (uint32_t f = fault(m, m.conf.refuse, "devstatus"))
            return respond(f);
        // The figures cover the open lines of all applications on this modem, not just this
        // peer's, with the media modes they asked for combined.
        uint32_t opens = 0, media = 0;
        for (const auto& [id, o] : m_lines)
            if (o.modem == l->modem) {
                ++opens;
                media |= o.media;
            }
        const Call* call = FindCall(m.call);
        uint32_t active = call && call->state == LINECALLSTATE_CONNECTED ? 1 : 0;
        data.U32(opens).U32(media).U32(active).U32(LINEDEVSTATUSFLAGS_CONNECTED |
                                                   LINEDEVSTATUSFLAGS_INSERVICE);
        data.U32(m.conf.media);
        return respond(0);
    }
    case wire::kOpAnswer: {
        if (!r.U32(a))
            return broken();
        Call* c = myCall(a);
        if (!c)
            return respond(LINEERR_INVALCALLHANDLE);
        if (c->state != LINECALLSTATE_OFFERING && c->state != LINECALLSTATE_ACCEPTED)
            return respond(LINEERR_INVALCALLSTATE);
        Modem& m = modemOf(*c);
        if (uint32_t f = fault(m, m.conf.refuse, "answer"))
            return respond(f);
        // The fault is read now and travels with the timer, so a change of settings in the
        // meantime does not affect this request. With a fault the reply carries its code and the
        // call stays unanswered and goes on ringing.
        uint32_t replyCode = fault(m, m.conf.reply, "answer");
        respond(0);
        uint32_t callId = c->id, line = c->line;
        After(m_config.connectMs, [this, peer, req, replyCode, callId, line] {
            SendEvent(peer, wire::kEvReply, 0, 0, req, replyCode);
            Call* cc = FindCall(callId);
            // the line that answered still owns it (not one it went to after a close)
            if (!replyCode && cc && cc->line == line && cc->state == LINECALLSTATE_OFFERING && cc->caller)
                Connect(callId);
        });
        return;
    }
    case wire::kOpDrop: {
        if (!r.U32(a))
            return broken();
        Call* c = myCall(a);
        if (!c)
            return respond(LINEERR_INVALCALLHANDLE);
        Modem& m = modemOf(*c);
        if (uint32_t f = fault(m, m.conf.refuse, "drop"))
            return respond(f);
        uint32_t replyCode = fault(m, m.conf.reply, "drop");
        // EndCall sets the state to idle, so the old state is noted first: dropping a call that
        // was already idle must not report idle twice. The call's record stays until the
        // application deallocates it; if that happens before the timer runs, the idle event is
        // left out. With a connect_ms of 50 the reply comes after 25 ms.
        bool wasIdle = c->state == LINECALLSTATE_IDLE;
        if (!replyCode)
            EndCall(*c, true); // the line goes on-hook now; the messages follow
        respond(0);
        uint32_t callId = c->id, line = c->line;
        After(m_config.connectMs / 2, [this, peer, req, replyCode, callId, line, wasIdle] {
            SendEvent(peer, wire::kEvReply, 0, 0, req, replyCode);
            if (!replyCode && !wasIdle && FindCall(callId))
                SendEvent(peer, wire::kEvCallState, line, callId, LINECALLSTATE_IDLE, 0);
        });
        return;
    }
    case wire::kOpMakeCall: {
        std::string dial;
        if (!r.U32(a) || !r.Str(dial))
            return broken();
        LineOpen* l = myLine(a);
        if (!l)
            return respond(LINEERR_INVALLINEHANDLE);
        if (!(l->privileges & LINECALLPRIVILEGE_OWNER))
            return respond(LINEERR_NOTOWNER);
        Modem& m = modemOf(*l);
        if (uint32_t f = fault(m, m.conf.refuse, "makecall"))
            return respond(f);
        // One modem carries one call. The dialled text is read but picks no destination: the far
        // end is a caller peer that dials this modem, as HandleCaller shows.
        if (m.call)
            return respond(LINEERR_RESOURCEUNAVAIL);
        uint32_t replyCode = fault(m, m.conf.reply, "makecall");
        Call c;
        c.id = m_nextCall++;
        c.modem = l->modem;
        c.line = l->id;
        c.outgoing = true;
        m_calls[c.id] = c;
        // A call whose reply will fail does not occupy the modem; its record lives only until the
        // timer has sent the reply.
        if (!replyCode)
            m.call = c.id;
        data.U32(c.id);
        respond(0);
        uint32_t callId = c.id;
        After(m_config.connectMs, [this, peer, req, replyCode, callId] {
            SendEvent(peer, wire::kEvReply, 0, 0, req, replyCode);
            Call* cc = FindCall(callId);
            if (!cc)
                return;
            if (replyCode) {
                m_calls.erase(callId);
                return;
            }
            // The call counts as connected although there may be no caller yet. Until one dials
            // in, the command "placed" lists its modem.
            SetCallState(*cc, LINECALLSTATE_DIALING);
            SetCallState(*cc, LINECALLSTATE_CONNECTED);
        });
        return;
    }
    case wire::kOpDeallocate: {
        if (!r.U32(a))
            return broken();
        Call* c = myCall(a);
        if (!c)
            return respond(LINEERR_INVALCALLHANDLE);
        if (c->state != LINECALLSTATE_IDLE && c->state != 0)
            return respond(LINEERR_INVALCALLSTATE);
        Modem& m = modemOf(*c);
        // EndCall has already freed the modem if the call was dropped, and a newer call may be on
        // it by now; only this call's own entry may be cleared.
        if (m.call == c->id)
            m.call = 0;
        m_calls.erase(a);
        return respond(0);
    }
    case wire::kOpMonitorDigits: {
        if (!r.U32(a) || !r.U32(b))
            return broken();
        Call* c = myCall(a);
        if (!c)
            return respond(LINEERR_INVALCALLHANDLE);
        if (c->state == LINECALLSTATE_IDLE)
            return respond(LINEERR_INVALCALLSTATE);
        Modem& m = modemOf(*c);
        if (uint32_t f = fault(m, m.conf.refuse, "monitordigits"))
            return respond(f);
        c->digitModes = b;
        return respond(0);
    }
    case wire::kOpGetDevConfig:
    case wire::kOpSetDevConfig: {
        std::string cls, block;
        // Get and set share the code, and the block is read only for set. Its limit of 4096 is
        // also the largest size the devconfig setting accepts. Setting replaces the whole block,
        // including its size.
        if (!r.U32(a) || !r.Str(cls) || (op == wire::kOpSetDevConfig && !r.Str(block, 4096)))
            return broken();
        if (uint32_t e = deviceError(a))
            return respond(e);
        Modem& m = m_modems[a];
        if (cls != "tapi/line" || !m.hasDevConfig)
            return respond(LINEERR_INVALDEVICECLASS);
        const char* name = op == wire::kOpGetDevConfig ? "getdevconfig" : "setdevconfig";
        if (uint32_t f = fault(m, m.conf.refuse, name))
            return respond(f);
        if (op == wire::kOpGetDevConfig)
            data.Bytes(m.devConfig.data(), m.devConfig.size());
        else
            m.devConfig.assign(block.begin(), block.end());
        return respond(0);
    }
    default:
        return respond(LINEERR_OPERATIONUNAVAIL);
    }
}

void SimServer::HandleCaller(int peer, const wire::Frame& f) {
    Peer& p = m_peers.at(peer);
    wire::Reader r(f.payload);
    switch (f.type) {
    case wire::kDial: {
        std::string name;
        if (!r.Str(name)) {
            p.dead = true;
            return;
        }
        // A caller has one call at a time; it can dial again once the call is over and p.call is
        // 0.
        if (p.call) {
            SendCaller(peer, wire::kBusy);
            return;
        }
        int mi = ModemByName(name);
        if (mi < 0 || m_modems[static_cast<size_t>(mi)].removed) {
            SendCaller(peer, wire::kUnknown);
            return;
        }
        Modem& m = m_modems[static_cast<size_t>(mi)];
        if (m.call) {
            // the far end of a call the modem placed picks up; any other call is busy
            Call* c = FindCall(m.call);
            if (c && c->outgoing && !c->caller && c->state == LINECALLSTATE_CONNECTED) {
                c->caller = peer;
                p.call = c->id;
                SendCaller(peer, wire::kConnected);
            } else {
                SendCaller(peer, wire::kBusy);
            }
            return;
        }
        // The stored copy, not this local one, must be used from here on. Modem and peer know the
        // call before it is offered, and it is offered before the first ring, so an application
        // that owns the line learns of the call before it hears it ring.
        Call c;
        c.id = m_nextCall++;
        c.modem = mi;
        c.caller = peer;
        m_calls[c.id] = c;
        m.call = c.id;
        p.call = c.id;
        Offer(m_calls[c.id]);
        Ring(c.id);
        return;
    }
    case wire::kDigit: {
        uint8_t d = 0;
        if (!r.U8(d)) {
            p.dead = true;
            return;
        }
        Call* c = FindCall(p.call);
        // Zero is excluded first because strchr also finds the zero that ends kDigits. Digits are
        // dropped quietly unless the call is connected on a line.
        if (!d || !std::strchr(kDigits, d) || !c || c->state != LINECALLSTATE_CONNECTED || !c->line)
            return;
        auto l = m_lines.find(c->line);
        if (l == m_lines.end())
            return;
        // One digit may give two events, its start and its end, if the application asked for both;
        // with no digit modes set it gives none.
        if (c->digitModes & LINEDIGITMODE_DTMF)
            SendEvent(l->second.peer, wire::kEvDigit, c->line, c->id, d, LINEDIGITMODE_DTMF);
        if (c->digitModes & LINEDIGITMODE_DTMFEND)
            SendEvent(l->second.peer, wire::kEvDigit, c->line, c->id, d, LINEDIGITMODE_DTMFEND);
        return;
    }
    case wire::kAudio:
    case wire::kTalk: {
        Call* c = FindCall(p.call);
        const bool audio = f.type == wire::kAudio;
        // Sound must come in whole two-byte samples and a speech mark must be exactly one byte, so
        // payload[0] can be read below. Other frames are ignored and the caller stays connected.
        if ((audio ? f.payload.size() % 2 != 0 : f.payload.size() != 1) || !c ||
            c->state != LINECALLSTATE_CONNECTED)
            return;
        wire::Writer w;
        w.Raw(f.payload.data(), f.payload.size());
        for (auto& [id, q] : m_peers)
            if (q.kind == wire::kWaveIn && q.modem == c->modem)
                Send(id, f.type, w, audio);
        if (!audio)
            c->talking = f.payload[0] != 0;
        if (c->keeping) {
            c->kept.emplace_back(f.type, f.payload);
            if (audio)
                c->keptSamples += f.payload.size() / 2;
            // The oldest frames go first. At 160 samples a piece, 500 pieces make the 80000
            // allowed and the next one pushes out the first. When a speech mark is pushed out, its
            // value becomes the state the replay starts with; otherwise a caller already speaking
            // would seem silent.
            while ((c->keptSamples > kMaxKeptSamples || c->kept.size() > kMaxKeptFrames) &&
                   !c->kept.empty()) {
                const auto& [type, payload] = c->kept.front();
                if (type == wire::kAudio)
                    c->keptSamples -= payload.size() / 2;
                else
                    c->keptTalking = payload[0] != 0;
                c->kept.pop_front();
            }
        }
        return;
    }
    case wire::kHangUp: {
        // an analogue caller's hang-up is only heard on the line (its tone after the caller is
        // gone): the modem cannot tell how it ended; a caller that knows says so (a SIP BYE is a
        // signalled, normal end)
        uint32_t mode = LINEDISCONNECTMODE_UNKNOWN, silentMs = 0;
        wire::Reader r(f.payload);
        if (!f.payload.empty() &&
            (!r.U32(mode) || (mode != LINEDISCONNECTMODE_NORMAL && mode != LINEDISCONNECTMODE_UNKNOWN &&
                              mode != LINEDISCONNECTMODE_UNAVAIL)))
            mode = LINEDISCONNECTMODE_UNKNOWN;
        // the silence a vanished far end left, at most an hour; only with that mode
        if (mode != LINEDISCONNECTMODE_UNAVAIL || !r.U32(silentMs) || silentMs > 3600000)
            silentMs = 0;
        // Both ends are untied before CallerGone, since that may erase the call. The caller's peer
        // stays connected and may dial again.
        Call* c = FindCall(p.call);
        p.call = 0;
        if (c) {
            c->caller = 0;
            CallerGone(*c, mode, silentMs);
        }
        return;
    }
    default:
        p.dead = true;
    }
}

// Gives a waiting incoming call to the first owner line found on its modem. If there is none, the
// call stays in state 0 and is offered again when an owner opens a line. The line is set before
// the events, because SetCallState reports to that line, and the new call is announced before its
// state.
void SimServer::Offer(Call& c) {
    if (c.line || c.outgoing || !c.caller || c.state != 0)
        return;
    for (const auto& [lid, l] : m_lines)
        if (l.modem == c.modem && (l.privileges & LINECALLPRIVILEGE_OWNER)) {
            c.line = lid;
            SendEvent(l.peer, wire::kEvNewCall, lid, c.id, 0);
            SetCallState(c, LINECALLSTATE_OFFERING);
            return;
        }
}

// Rings once and sets a timer for the next ring; the chain ends by itself when the call is
// answered, gone or without a caller. With 10 rings and 1000 ms they fall at 0 to 9 seconds, and
// at 10 seconds the caller hears that no one answered. The count goes on when the call passes to
// another line.
void SimServer::Ring(uint32_t callId) {
    Call* c = FindCall(callId);
    if (!c || !c->caller || c->outgoing || (c->state != 0 && c->state != LINECALLSTATE_OFFERING))
        return;
    if (c->rings >= m_config.maxRings) {
        int caller = c->caller;
        SendCaller(caller, wire::kNoAnswer);
        if (auto p = m_peers.find(caller); p != m_peers.end())
            p->second.call = 0;
        c->caller = 0;
        CallerGone(*c);
        return;
    }
    ++c->rings;
    // The ring goes to the lines that asked for it, whether or not they own the call.
    for (const auto& [lid, l] : m_lines)
        if (l.modem == c->modem && (l.lineStates & LINEDEVSTATE_RINGING))
            SendEvent(l.peer, wire::kEvLineState, lid, 0, LINEDEVSTATE_RINGING, LINERINGMODE_1,
                      static_cast<uint32_t>(c->rings));
    SendCaller(c->caller, wire::kRinging, static_cast<uint32_t>(c->rings));
    After(m_config.ringMs, [this, callId] { Ring(callId); });
}

void SimServer::Connect(uint32_t callId) {
    Call* c = FindCall(callId);
    if (!c)
        return;
    SetCallState(*c, LINECALLSTATE_CONNECTED);
    SendCaller(c->caller, wire::kConnected);
}

// The state changes even when the call has no open line; only the event is left out then.
void SimServer::SetCallState(Call& c, uint32_t state, uint32_t mode, uint32_t silentMs) {
    c.state = state;
    auto l = m_lines.find(c.line);
    if (c.line && l != m_lines.end())
        SendEvent(l->second.peer, wire::kEvCallState, c.line, c.id, state, mode, silentMs);
}

// On an open line the call becomes disconnected and waits for its application to drop it; without
// one it is erased, so callers must not use the reference afterwards. The given mode and silence
// count only for a connected call. One that was never answered reports NOANSWER and no silence.
void SimServer::CallerGone(Call& c, uint32_t mode, uint32_t silentMs) {
    if (c.line && m_lines.count(c.line)) {
        if (c.state != LINECALLSTATE_IDLE && c.state != LINECALLSTATE_DISCONNECTED)
            SetCallState(c, LINECALLSTATE_DISCONNECTED,
                         c.state == LINECALLSTATE_CONNECTED ? mode : LINEDISCONNECTMODE_NOANSWER,
                         c.state == LINECALLSTATE_CONNECTED ? silentMs : 0);
        return; // the owner drops it
    }
    Modem& m = m_modems[static_cast<size_t>(c.modem)];
    if (m.call == c.id)
        m.call = 0;
    m_calls.erase(c.id);
}

// Starts the store of the caller's voice afresh, or switches it off. Handle calls this for each
// piece of playback sound, so only what follows the last piece survives. The hello of a recording
// switches it off, and playback sound that comes later does not switch it on again. Only a
// connected call is kept.
void SimServer::KeepVoice(int modem, bool keep) {
    Call* c = FindCall(m_modems[static_cast<size_t>(modem)].call);
    if (!c)
        return;
    c->keeping = keep && c->state == LINECALLSTATE_CONNECTED;
    c->kept.clear();
    c->keptSamples = 0;
    c->keptTalking = c->talking;
}

// Ends the call on the modem's side but sends no event to the application and leaves the record in
// m_calls; whoever calls this does those two things. The caller is told before its id is cleared.
// The modem is freed only if it still carries this call.
void SimServer::EndCall(Call& c, bool tellCaller) {
    if (tellCaller && c.caller) {
        SendCaller(c.caller, wire::kHungUp);
        if (auto p = m_peers.find(c.caller); p != m_peers.end())
            p->second.call = 0;
    }
    c.caller = 0;
    c.state = LINECALLSTATE_IDLE;
    Modem& m = m_modems[static_cast<size_t>(c.modem)];
    if (m.call == c.id)
        m.call = 0;
}

void SimServer::CloseOpen(uint32_t lineId, bool tellApp) {
    auto it = m_lines.find(lineId);
    if (it == m_lines.end())
        return;
    int peer = it->second.peer;
    // The line goes first, so that Offer below cannot choose it again. The calls on it are then
    // listed by id, since erasing them changes the map.
    m_lines.erase(it);
    std::vector<uint32_t> calls;
    for (auto& [id, c] : m_calls)
        if (c.line == lineId)
            calls.push_back(id);
    for (uint32_t id : calls) {
        Call& c = m_calls[id];
        if (!c.outgoing && c.caller && c.state == LINECALLSTATE_OFFERING) {
            // an unanswered call goes on ringing at the exchange, for the next owner of the line
            c.line = 0;
            c.state = 0;
            c.digitModes = 0;
            Offer(c);
            continue;
        }
        // Placed, answered and finished calls cannot pass to another line and end here, record
        // included.
        EndCall(c, true);
        m_calls.erase(id);
    }
    if (tellApp)
        SendEvent(peer, wire::kEvClose, lineId, 0, 0);
}

std::string SimServer::Status() const {
    std::ostringstream s;
    for (size_t i = 0; i < m_modems.size(); ++i) {
        const Modem& m = m_modems[i];
        // listening: the open lines that hear the modem ring (the lines a call can reach)
        int opens = 0, listening = 0;
        for (const auto& [id, l] : m_lines)
            if (l.modem == static_cast<int>(i)) {
                ++opens;
                if (l.lineStates & LINEDEVSTATE_RINGING)
                    ++listening;
            }
        s << (i + 1) << " \"" << m.conf.name << "\"" << (m.removed ? " removed" : "") << " opens=" << opens;
        // A modem without a call holds 0, which matches no call and shows as on-hook. States other
        // than connected, disconnected and idle show as ringing, also that of a placed call before
        // it connects. A line may read: 1 "A" opens=1 call=ringing rings=3 listening=1.
        auto c = m_calls.find(m.call);
        if (c != m_calls.end()) {
            const char* st = c->second.state == LINECALLSTATE_CONNECTED      ? "connected"
                             : c->second.state == LINECALLSTATE_DISCONNECTED ? "disconnected"
                             : c->second.state == LINECALLSTATE_IDLE         ? "idle"
                                                                             : "ringing";
            s << " call=" << st << (c->second.outgoing ? " (placed)" : "") << " rings=" << c->second.rings;
        } else {
            s << " on-hook";
        }
        s << " listening=" << listening << "\n";
    }
    return s.str();
}

bool SimServer::Command(const std::string& line, std::string& reply) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    // Takes the remainder of the line, since a modem's name may contain spaces; that is why the
    // name comes last in the commands.
    auto rest = [&] {
        std::string r;
        std::getline(in, r);
        size_t a = r.find_first_not_of(' ');
        return a == std::string::npos ? std::string() : r.substr(a);
    };
    if (verb == "status") {
        reply = Status();
        return true;
    }
    if (verb == "placed") {
        // the modems whose placed call waits for its far end, one name a line
        reply.clear();
        for (const auto& m : m_modems) {
            auto c = m_calls.find(m.call);
            if (!m.removed && c != m_calls.end() && c->second.outgoing && !c->second.caller &&
                c->second.state == LINECALLSTATE_CONNECTED)
                reply += m.conf.name + "\n";
        }
        return true;
    }
    if (verb == "quit") {
        m_stop = true;
        reply = "bye";
        return true;
    }
    if (verb == "close" || verb == "remove") {
        std::string name = rest();
        int mi = ModemByName(name);
        if (mi < 0 || m_modems[static_cast<size_t>(mi)].removed) {
            reply = "no modem '" + name + "'";
            return false;
        }
        // The ids are gathered before CloseOpen erases them. A caller still ringing survives
        // "close" and waits for the next owner.
        std::vector<uint32_t> opens;
        for (const auto& [id, l] : m_lines)
            if (l.modem == mi)
                opens.push_back(id);
        for (uint32_t id : opens)
            CloseOpen(id, true);
        if (verb == "remove") {
            Modem& m = m_modems[static_cast<size_t>(mi)];
            // After the lines are closed an unanswered call may still be ringing on the modem
            // without a line; removal has to end that one as well.
            if (Call* c = FindCall(m.call)) {
                EndCall(*c, true);
                m_calls.erase(c->id);
            }
            m.removed = true;
            for (const auto& [id, p] : m_peers)
                if (p.kind == wire::kApp)
                    SendEvent(id, wire::kEvRemove, static_cast<uint32_t>(mi), 0, 0);
        }
        reply = verb + "d " + m_modems[static_cast<size_t>(mi)].conf.name;
        return true;
    }
    if (verb == "fault") {
        // Key and value are one word each, then comes the modem: "fault refuse.answer
        // OPERATIONFAILED Voice Modem 1". The change holds for requests that arrive from now on.
        std::string key, value;
        in >> key >> value;
        std::string name = rest();
        int mi = ModemByName(name);
        if (mi < 0) {
            reply = "no modem '" + name + "'";
            return false;
        }
        Modem& m = m_modems[static_cast<size_t>(mi)];
        std::string error;
        if (!ApplyModemSetting(m.conf, key, value, error)) {
            reply = error;
            return false;
        }
        // The block is separate from the settings, so it has to be rebuilt here, which discards
        // what an application stored in it. "none" is -1, which has to become 0 before it can
        // serve as a size.
        if (key == "devconfig") {
            m.hasDevConfig = m.conf.devConfigSize >= 0;
            m.devConfig.assign(static_cast<size_t>(std::max(0, m.conf.devConfigSize)), 0);
        }
        reply = "ok";
        return true;
    }
    reply = "commands: status | close <modem> | remove <modem> | fault <key> <value> <modem> | quit";
    return false;
}
} // namespace dict::linesim
