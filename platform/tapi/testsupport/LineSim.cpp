/*
 * Plays the far end of a phone call against a line simulator and starts that simulator as a child
 * process, for tests. SimProcess writes the settings, forks the program and returns once its
 * socket accepts a connection; after that a Caller dials a modem by name, and Control sends
 * one-off text commands on a connection of its own. A Caller sends from the calling thread while a
 * reader thread takes in events and sound, keeps them under m_lock and wakes waiters through m_cv.
 * Tone and Rms make and measure the 16-bit samples passed over the line.
 */
#include "LineSim.h"

#include "Root.h"
#include "Wire.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dict::linesim {

const char* CallEventName(CallEvent e) {
    switch (e) {
    case CallEvent::Ringing:
        return "ringing";
    case CallEvent::Connected:
        return "connected";
    case CallEvent::Busy:
        return "busy";
    case CallEvent::NoAnswer:
        return "no answer";
    case CallEvent::HungUp:
        return "hung up";
    case CallEvent::Unknown:
        return "no such modem";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "?";
}

namespace {
// Opens a connection and introduces it as the given kind, waiting up to 5 seconds for the
// acceptance. The descriptor returned belongs to the calling code; on failure it is closed here
// and -1 comes back.
int Hello(uint32_t kind, wire::FrameParser& parser) {
    int fd = wire::Connect(wire::SocketPath());
    if (fd < 0)
        return -1;
    wire::Frame f;
    if (!wire::SendFrame(fd, wire::kHello, wire::Writer().U32(kind).U32(wire::kProtocolVersion).Str("")) ||
        !wire::RecvFrame(fd, parser, f, 5000) || f.type != wire::kHelloOk) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

Caller::Caller() = default;

// The order matters: shutdown ends the reader's wait so that join can return, and the descriptor
// is closed only after the join, since its number could otherwise be reused while the reader still
// polls it.
Caller::~Caller() {
    if (m_fd >= 0) {
        HangUp();
        ::shutdown(m_fd, SHUT_RDWR);
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Caller::Connect() {
    if (m_fd >= 0)
        return true;
    wire::FrameParser parser;
    m_fd = Hello(wire::kCaller, parser);
    if (m_fd < 0)
        return false;
    m_reader = std::thread([this] { ReadLoop(); });
    return true;
}

void Caller::ReadLoop() {
    wire::FrameParser parser;
    wire::Frame f;
    // The wait is a poll for what the line sends, as sipline's event loop waits: a receive that
    // blocks on the socket is woken too whenever the simulator takes the caller's own sound from
    // it (the socket has room again), a wake for nothing at every piece spoken, paid by the
    // simulator. An hour without a word is not an end.
    constexpr int kWaitMs = 3600 * 1000;
    for (;;) {
        if (!wire::RecvFrame(m_fd, parser, f, kWaitMs)) {
            // A failed receive may be just the hour running out. A poll of zero length tells the
            // two apart: it returns 0 on a quiet open socket, but a closed peer makes the socket
            // readable, so the loop ends.
            pollfd p{m_fd, POLLIN, 0};
            if (!parser.Broken() && ::poll(&p, 1, 0) == 0)
                continue;
            break;
        }
        wire::Reader r(f.payload);
        std::lock_guard<std::mutex> g(m_lock);
        if (f.type == wire::kCallerEvent) {
            uint32_t what = 0, arg = 0;
            // The number indexes m_seen and is cast to CallEvent, so a value outside 1 to 6 ends
            // the reading instead of reaching either.
            if (!r.U32(what) || !r.U32(arg) || what < 1 || what > 6)
                break;
            auto e = static_cast<CallEvent>(what);
            // The event carries the ring count itself, so it is stored, not added up.
            if (e == CallEvent::Ringing)
                m_rings = static_cast<int>(arg);
            m_seen[what] = true;
            m_events.push_back(e);
        } else if (f.type == wire::kAudio) {
            // Samples come low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1. An odd
            // last byte is dropped by the division.
            size_t n = f.payload.size() / 2;
            for (size_t i = 0; i < n; ++i)
                m_heard.push_back(static_cast<int16_t>(f.payload[2 * i] | (f.payload[2 * i + 1] << 8)));
        }
        m_cv.notify_all();
    }
    // Waiters must learn that nothing more will come, or they would sleep out their full timeout.
    // The lock taken inside the loop is released by its break, so taking it again here cannot
    // deadlock.
    std::lock_guard<std::mutex> g(m_lock);
    m_closed = true;
    m_cv.notify_all();
}

bool Caller::Send(uint16_t type, const std::vector<uint8_t>& payload) {
    // Keeps frames from different threads from mixing on the socket. It is separate from m_lock,
    // so a send that blocks does not stop the reader from storing what arrives.
    std::lock_guard<std::mutex> g(m_sendLock);
    return m_fd >= 0 && wire::SendAll(m_fd, wire::Encode(type, payload));
}

bool Caller::Dial(const std::string& modem) {
    if (!Connect())
        return false;
    {
        // Forget the previous call before dialling, not after, or a quick answer to the new call
        // could be wiped. Sound already heard stays until ClearHeard.
        std::lock_guard<std::mutex> g(m_lock);
        m_events.clear();
        m_seen.assign(8, false);
        m_rings = 0;
    }
    return Send(wire::kDial, wire::Writer().Str(modem).Data());
}

// Looks at the flags, not the queue, so an event that came earlier in the call counts at once and
// remains for NextEvent. A closed line ends the wait early, with true only if the event was seen.
bool Caller::WaitFor(CallEvent e, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        return m_seen[static_cast<size_t>(e)] || m_closed;
    }) && m_seen[static_cast<size_t>(e)];
}

bool Caller::NextEvent(CallEvent& e, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                       [&] { return !m_events.empty() || m_closed; }))
        return false;
    // Woken by the closing with nothing queued. Events queued before the closing are still handed
    // out first.
    if (m_events.empty())
        return false;
    e = m_events.front();
    m_events.pop_front();
    return true;
}

bool Caller::Seen(CallEvent e) const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_seen[static_cast<size_t>(e)];
}

int Caller::Rings() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_rings;
}

// The flags stay set for the whole call, so a later hang-up has to cancel the connection
// explicitly.
bool Caller::Connected() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_seen[static_cast<size_t>(CallEvent::Connected)] &&
           !m_seen[static_cast<size_t>(CallEvent::HungUp)];
}

bool Caller::Type(const std::string& keys, int gapMs) {
    for (char k : keys) {
        if (!Send(wire::kDigit, wire::Writer().U8(static_cast<uint8_t>(k)).Data()))
            return false;
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    return true;
}

bool Caller::Speak(const std::vector<int16_t>& samples, double speed) {
    using Clock = std::chrono::steady_clock;
    // One fiftieth of a second of sound, 20 ms, goes into a frame; the last one may be shorter.
    const size_t piece = kLineRate / 50;
    // the modem hears where the speech begins and ends: a piece late on its way is not quiet
    if (!Send(wire::kTalk, {1}))
        return false;
    auto start = Clock::now();
    for (size_t at = 0; at < samples.size(); at += piece) {
        size_t n = std::min(piece, samples.size() - at);
        wire::Writer w;
        for (size_t i = 0; i < n; ++i) {
            auto v = static_cast<uint16_t>(samples[at + i]);
            w.U8(static_cast<uint8_t>(v & 0xFF)).U8(static_cast<uint8_t>(v >> 8));
        }
        if (!Send(wire::kAudio, w.Data()))
            return false;
        // Pacing is reckoned from the start, so small delays do not add up: at speed 2, one second
        // of samples is due 0.5 s after it. A speed of zero or less sends without pauses.
        if (speed > 0) {
            double sec = static_cast<double>(at + n) / kLineRate / speed;
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sec)));
        }
    }
    return Send(wire::kTalk, {0});
}

bool Caller::HangUp() {
    return Send(wire::kHangUp, {});
}

std::vector<int16_t> Caller::Heard() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_heard;
}

// With an earlier HeardCount as the mark, this gives what was heard since; a mark at or past the
// end gives an empty result.
std::vector<int16_t> Caller::HeardFrom(size_t from) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (from >= m_heard.size())
        return {};
    return std::vector<int16_t>(m_heard.begin() + static_cast<std::ptrdiff_t>(from), m_heard.end());
}

size_t Caller::HeardCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_heard.size();
}

void Caller::ClearHeard() {
    std::lock_guard<std::mutex> g(m_lock);
    m_heard.clear();
}

// True needs both a readable reply and a nonzero result in it. When the simulator refuses a
// command, the result is false but reply still holds its text.
bool Control(const std::string& command, std::string* reply) {
    wire::FrameParser parser;
    int fd = Hello(wire::kCommand, parser);
    if (fd < 0) {
        if (reply)
            *reply = "no line simulator serves " + wire::SocketPath();
        return false;
    }
    wire::Frame f;
    bool ok = wire::SendFrame(fd, wire::kControl, wire::Writer().Str(command)) &&
              wire::RecvFrame(fd, parser, f, 5000) && f.type == wire::kControlReply;
    uint32_t good = 0;
    std::string text;
    if (ok) {
        wire::Reader r(f.payload);
        ok = r.U32(good) && r.Str(text);
    }
    ::close(fd);
    if (reply)
        *reply = ok ? text : "no answer from the line simulator";
    return ok && good;
}

namespace {
// The linesim program of the build tree: under DICT_TEST_BINARY_DIR, else in a folder above the
// running program (tests run from their library's folder of the build tree).
std::string FindProgram() {
    const std::string rel = "/tools/linesim/linesim";
    if (const char* dir = std::getenv("DICT_TEST_BINARY_DIR"))
        return dir + rel;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminating zero, so the length it returned bounds the string.
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
    for (int up = 0; up < 6; ++up) {
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos)
            break;
        // The first cut removes the program's own name, later ones a folder each: /b/tests/x/run
        // tries /b/tests/x, /b/tests, then /b.
        dir.erase(slash);
        if (::access((dir + rel).c_str(), X_OK) == 0)
            return dir + rel;
    }
    return "." + rel;
}
} // namespace

SimProcess::SimProcess(const std::string& settings, const std::string& program) {
    std::string path = ConfigDir() + "/linesim.conf";
    {
        std::ofstream f(path, std::ios::trunc);
        f << settings;
        if (!f) {
            m_error = "cannot write " + path;
            return;
        }
    }
    std::string prog = program.empty() ? FindProgram() : program;
    pid_t pid = ::fork();
    if (pid < 0) {
        m_error = "cannot fork";
        return;
    }
    // The child leaves by _exit if exec fails, so the parent's exit handlers and buffered output
    // are not run a second time; the loop below then notices its end.
    if (pid == 0) {
        ::execl(prog.c_str(), prog.c_str(), "serve", "--config", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    // wait until it serves
    for (int i = 0; i < 500; ++i) {
        int fd = wire::Connect(wire::SocketPath());
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is already reaped, so its number may be given to another process and must
            // not be signalled later.
            m_pid = -1;
            m_error = "the simulator ended at its start (" + prog + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    m_error = "the simulator did not start serving";
}

SimProcess::~SimProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // Allows about 2 seconds for an orderly end before killing.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
    }
}

// SIGKILL cannot be caught and also ends a stopped process, so the blocking wait that reaps it
// returns.
void SimProcess::Kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

// Freezes the simulator for ms while its sockets stay open, and blocks the calling thread for that
// time.
void SimProcess::Hold(int ms) {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(m_pid, SIGCONT);
}

std::vector<int16_t> Tone(double hz, int amplitude, int ms) {
    std::vector<int16_t> s(static_cast<size_t>(kLineRate) * static_cast<size_t>(ms) / 1000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / kLineRate));
    return s;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t count) {
    if (from >= s.size())
        return 0;
    // Comparing count with what remains avoids overflow in from + count. With 100 samples, from 90
    // and count 20, end is 100 and the mean is taken over 10.
    size_t end = count == SIZE_MAX || count > s.size() - from ? s.size() : from + count;
    double sum = 0;
    for (size_t i = from; i < end; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return end > from ? std::sqrt(sum / static_cast<double>(end - from)) : 0;
}
} // namespace dict::linesim
