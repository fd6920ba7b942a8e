// The voice modems' wave devices: the wave input and output of each modem of the line simulator,
// appended to the devices of the process's backend. A modem's devices open only while its line
// is off-hook (a call is connected); they stream the line's audio (16-bit mono at 8000 Hz) to and
// from the simulator, converting from and to whatever PCM format the device is opened with.

#include "MmBackend.h"
#include "PaceClock.h"

#include "Wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dict::mm {
namespace {

constexpr DWORD kLineRate = 8000;
// The caller's voice waiting to be read: a second beyond what the simulator keeps for an input
// that opens late (up to ten seconds), at most.
constexpr size_t kMaxBuffered = 11 * kLineRate;
// How much of the caller's voice the modem holds back after quiet, against the wandering of its
// pieces' arrival (a real modem's jitter buffer).
constexpr auto kHoldBack = std::chrono::milliseconds(80);
constexpr size_t kHoldBackSamples = kLineRate * 80 / 1000;
constexpr size_t kPieceSamples = kLineRate / 50; // the line's pieces come every 20 ms
// How long the caller's speech, once it has begun and not ended, may keep the device waiting for
// its next piece (a loaded machine delays the caller or the exchange); past it the caller counts as
// gone quiet.
constexpr auto kLateSpeech = std::chrono::seconds(2);
using Clock = std::chrono::steady_clock;

struct ModemDevice {
    std::string name; // the wave device's own name
};

int Sample(const BYTE* frame, const WAVEFORMATEX& f, WORD channel) {
    if (f.wBitsPerSample == 8)
        return (static_cast<int>(frame[channel]) - 128) << 8;
    const BYTE* p = frame + 2 * channel;
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

void Put(BYTE* frame, const WAVEFORMATEX& f, int v) {
    v = std::clamp(v, -32768, 32767);
    for (WORD c = 0; c < f.nChannels; ++c) {
        if (f.wBitsPerSample == 8) {
            frame[c] = static_cast<BYTE>((v >> 8) + 128);
        } else {
            frame[2 * c] = static_cast<BYTE>(v & 0xFF);
            frame[2 * c + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
        }
    }
}

// Opens a wave connection to the simulator; the MMRESULT of the simulator's answer.
// The parser keeps what came after the answer (a wave input's kept voice) for the device.
MMRESULT Attach(uint32_t kind, const std::string& name, int& fd, double& speed, wire::FrameParser& parser) {
    fd = wire::Connect(wire::SocketPath());
    if (fd < 0)
        return MMSYSERR_NODRIVER;
    wire::Frame f;
    if (!wire::SendFrame(fd, wire::kHello, wire::Writer().U32(kind).U32(wire::kProtocolVersion).Str(name)) ||
        !wire::RecvFrame(fd, parser, f, 5000) || f.type != wire::kHelloOk) {
        ::close(fd);
        fd = -1;
        return MMSYSERR_NODRIVER;
    }
    wire::Reader r(f.payload);
    uint32_t status = MMSYSERR_ERROR, speedMilli = 1000;
    r.U32(status);
    if (status == MMSYSERR_NOERROR && r.U32(speedMilli) && speedMilli > 0 && speedMilli <= 100000)
        speed = speedMilli / 1000.0;
    if (status != MMSYSERR_NOERROR) {
        ::close(fd);
        fd = -1;
    }
    return status;
}

// The device's own thread takes the line's pieces from the socket as it reads (what came since its
// last read, without waiting), instead of a reader thread of its own that woke for every piece. A read
// waits for its whole period first (100 ms, the length of the engine's buffers) and then takes the
// line's samples of that time, so that the engine wakes once per buffer; a stop cuts the wait short
// and the read gives at once the part of the period that has passed and the voice held back.
class ModemCapture : public PcmStream {
public:
    ModemCapture(int fd, const WAVEFORMATEX& f, double speed, wire::FrameParser parser)
        : m_fd(fd), m_f(f), m_clock(f.nAvgBytesPerSec, speed), m_parser(std::move(parser)) {
        TakeFrames(); // what came right behind the open answer
    }
    ~ModemCapture() override {
        ::close(m_fd);
        if (m_cutFd >= 0)
            ::close(m_cutFd);
    }
    unsigned PeriodMs() const override { return 100; }
    size_t Read(BYTE* p, size_t n) override {
        const size_t most = n / m_f.nBlockAlign;
        Receive(0);
        if (m_gone && m_line.empty())
            return 0; // the simulator went away: the device failed
        // Voice that waits beyond the hold-back came while this device's reader was late (a
        // busy engine) or came late itself: it is read at once, as a card's filled buffers
        // are, so that it does not lag behind the line for good and is not cut off when the
        // recording stops at a key.
        const size_t backlog = m_line.size();
        if (m_flowing && backlog > kHoldBackSamples + kPieceSamples + m_ahead) {
            const size_t extra = backlog - kHoldBackSamples - m_ahead;
            m_clock.Credit(LineToDeviceBytes(extra));
            m_ahead += extra;
        }
        size_t frames = m_clock.Await(most * m_f.nBlockAlign, m_f.nBlockAlign) / m_f.nBlockAlign;
        Receive(0);
        if (m_cut) {
            // the stop: what the line has brought is given now, up to the buffer's end
            const size_t waiting = LineToDeviceBytes(m_line.size()) / m_f.nBlockAlign;
            const size_t more = std::min(most - frames, waiting > frames ? waiting - frames : 0);
            m_clock.Count(more * m_f.nBlockAlign);
            frames += more;
            m_flowing = m_flowing || !m_line.empty();
        } else if (!m_flowing && !m_line.empty()) {
            // Voice after quiet flows once the hold-back is here (or its first sample has waited
            // that long); the period's time before it is quiet, so that the hold-back stays
            // waiting behind what is taken, as it would with a read every piece.
            const size_t period =
                static_cast<size_t>(static_cast<unsigned long long>(frames) * kLineRate / m_f.nSamplesPerSec);
            size_t take = 0;
            if (m_line.size() >= kHoldBackSamples) {
                m_flowing = true;
                take = m_line.size() - kHoldBackSamples;
            } else if (Clock::now() - m_firstWaiting >= kHoldBack) {
                m_flowing = true;
                take = m_line.size();
            }
            if (m_flowing)
                m_lead = period > take ? period - take : 0;
        }
        for (size_t i = 0; i < frames; ++i) {
            // take the line samples up to this frame's time
            unsigned long long want = (m_frames + 1) * kLineRate / m_f.nSamplesPerSec;
            while (m_taken < want) {
                m_last = NextLineSample();
                ++m_taken;
                if (m_ahead > 0)
                    --m_ahead;
            }
            Put(p + i * m_f.nBlockAlign, m_f, m_last);
            ++m_frames;
        }
        return frames * m_f.nBlockAlign;
    }
    bool Write(const BYTE*, size_t) override { return false; }
    // Another thread (the close): a wait for the line's next piece ends with the connection.
    void Interrupt() override {
        m_interrupted = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_clock.Interrupt();
    }
    // Another thread (a stop): the read under way ends its waits.
    bool Cut() override {
        m_cut = true;
        if (m_cutFd >= 0)
            ::eventfd_write(m_cutFd, 1);
        m_clock.Cut();
        return true;
    }
    void Uncut() override {
        if (!m_cut)
            return;
        m_cut = false;
        m_clock.Uncut();
        eventfd_t count = 0;
        if (m_cutFd >= 0)
            ::eventfd_read(m_cutFd, &count);
    }

private:
    // The caller's voice comes in pieces whose arrival wanders against this device's clock. A
    // stretch of voice after quiet is held back until kHoldBack of it is here (or its first
    // sample has waited that long), and then played out without a gap: a piece that arrives a
    // little late finds its place behind the one before instead of silence put in between. While
    // the caller is speaking (between its begin and end marks), a piece later than the hold-back
    // is waited for, so that no silence is put into the middle of what was said.
    int NextLineSample() {
        if (m_lead > 0) {
            --m_lead;
            return 0;
        }
        if (!m_flowing)
            return 0; // quiet, or voice held back
        if (m_line.empty() && m_talking && !m_cut) {
            const auto until = Clock::now() + kLateSpeech;
            while (m_line.empty() && m_talking && !m_gone && !m_interrupted && !m_cut) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
                if (left <= 0)
                    break;
                Receive(static_cast<int>(left));
            }
        }
        if (m_line.empty()) {
            m_flowing = false; // the caller went quiet
            return 0;
        }
        const int v = m_line.front();
        m_line.pop_front();
        return v;
    }

    // Takes what the simulator sent; with waitMs > 0 waits that long at most for something to come
    // when nothing has. A closed or broken connection marks the simulator gone.
    void Receive(int waitMs) {
        for (;;) {
            uint8_t buf[8192];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                if (!m_parser.Feed(buf, static_cast<size_t>(n))) {
                    m_gone = true;
                    return;
                }
                TakeFrames();
                if (static_cast<size_t>(n) < sizeof buf)
                    return; // all there was
                waitMs = 0;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                m_gone = true;
                return;
            }
            if (waitMs <= 0)
                return;
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_cutFd, POLLIN, 0}};
            if (::poll(p, m_cutFd >= 0 ? 2 : 1, waitMs) <= 0 || p[1].revents)
                return; // the time is over (or an interruption, or a stop)
            waitMs = 0;
        }
    }

    // The frames the parser holds: the caller's voice and its speech marks.
    void TakeFrames() {
        wire::Frame f;
        while (m_parser.Next(f)) {
            if (f.type == wire::kTalk && f.payload.size() == 1) {
                m_talking = f.payload[0] != 0;
            } else if (f.type == wire::kAudio || f.type == wire::kKept) {
                if (m_line.empty() && !m_flowing)
                    m_firstWaiting = Clock::now();
                // What the line kept before the device opened is here already: it is read
                // at once, not at the line's pace.
                if (f.type == wire::kKept) {
                    m_clock.Credit(LineToDeviceBytes(f.payload.size() / 2));
                    m_ahead += f.payload.size() / 2;
                }
                for (size_t i = 0; i + 1 < f.payload.size(); i += 2)
                    m_line.push_back(static_cast<int16_t>(f.payload[i] | (f.payload[i + 1] << 8)));
                while (m_line.size() > kMaxBuffered)
                    m_line.pop_front();
            }
        }
    }

    // The device's bytes that samples of the line fill.
    size_t LineToDeviceBytes(size_t samples) const {
        return samples * m_f.nAvgBytesPerSec / kLineRate / m_f.nBlockAlign * m_f.nBlockAlign;
    }

    int m_fd;
    WAVEFORMATEX m_f;
    PaceClock m_clock;
    size_t m_ahead = 0; // line samples the clock lets pass without waiting, not yet taken
    wire::FrameParser m_parser;
    std::deque<int16_t> m_line;
    bool m_flowing = false, m_talking = false, m_gone = false;
    std::atomic<bool> m_interrupted{false}, m_cut{false};
    int m_cutFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); // wakes a wait for the line at a stop
    Clock::time_point m_firstWaiting;
    unsigned long long m_frames = 0, m_taken = 0;
    size_t m_lead = 0; // quiet line samples to give before the voice that begins to flow
    int m_last = 0;
};

class ModemPlayback : public PcmStream {
public:
    ModemPlayback(int fd, const WAVEFORMATEX& f, double speed)
        : m_fd(fd), m_f(f), m_clock(f.nAvgBytesPerSec, speed) {}
    ~ModemPlayback() override { ::close(m_fd); }
    size_t Read(BYTE*, size_t) override { return 0; }
    void Interrupt() override { m_clock.Interrupt(); }
    bool Write(const BYTE* p, size_t n) override {
        size_t frames = n / m_f.nBlockAlign;
        wire::Writer w;
        size_t pieceBytes = 0;
        for (size_t i = 0; i < frames; ++i) {
            const BYTE* frame = p + i * m_f.nBlockAlign;
            int v = 0;
            for (WORD c = 0; c < m_f.nChannels; ++c)
                v += Sample(frame, m_f, c);
            v /= m_f.nChannels;
            ++m_frames;
            unsigned long long want = m_frames * kLineRate / m_f.nSamplesPerSec;
            while (m_sent < want) {
                auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
                w.U8(static_cast<uint8_t>(u & 0xFF)).U8(static_cast<uint8_t>(u >> 8));
                pieceBytes += 2;
                ++m_sent;
            }
            if (pieceBytes >= 4000) {
                if (!wire::SendFrame(m_fd, wire::kAudio, w))
                    return false;
                w = wire::Writer();
                pieceBytes = 0;
            }
        }
        if (pieceBytes && !wire::SendFrame(m_fd, wire::kAudio, w))
            return false;
        m_clock.Pass(frames * m_f.nBlockAlign);
        return true;
    }

private:
    int m_fd;
    WAVEFORMATEX m_f;
    PaceClock m_clock;
    unsigned long long m_frames = 0, m_sent = 0;
};

// The process's backend with the modems' devices behind its own.
class WithModemsBackend : public Backend {
public:
    WithModemsBackend(std::unique_ptr<Backend> main, std::vector<std::pair<std::string, std::string>> modems)
        : m_main(std::move(main)) {
        m_in = m_main->Devices(true);
        m_out = m_main->Devices(false);
        m_firstIn = m_in.size();
        m_firstOut = m_out.size();
        for (const auto& [in, out] : modems) {
            m_in.push_back(Info(in));
            m_out.push_back(Info(out));
        }
    }
    const std::vector<WaveDeviceInfo>& Devices(bool capture) override { return capture ? m_in : m_out; }
    MMRESULT Query(bool capture, UINT id, const WAVEFORMATEX& f) override {
        size_t first = capture ? m_firstIn : m_firstOut;
        if (id < first)
            return m_main->Query(capture, id, f);
        if (id >= (capture ? m_in : m_out).size())
            return MMSYSERR_BADDEVICEID;
        return IsPlainPcm(f) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    MMRESULT Open(bool capture, UINT id, const WAVEFORMATEX& f, std::unique_ptr<PcmStream>& out) override {
        size_t first = capture ? m_firstIn : m_firstOut;
        if (id < first)
            return m_main->Open(capture, id, f, out);
        if (MMRESULT r = Query(capture, id, f))
            return r;
        const auto& name = (capture ? m_in : m_out)[id].name;
        int fd = -1;
        double speed = 1.0;
        wire::FrameParser parser;
        if (MMRESULT r = Attach(capture ? wire::kWaveIn : wire::kWaveOut, name, fd, speed, parser))
            return r;
        if (capture)
            out = std::make_unique<ModemCapture>(fd, f, speed, std::move(parser));
        else
            out = std::make_unique<ModemPlayback>(fd, f, speed);
        return MMSYSERR_NOERROR;
    }
    std::vector<std::shared_ptr<MixerDevice>>& Mixers() override { return m_main->Mixers(); }

private:
    static WaveDeviceInfo Info(const std::string& name) {
        WaveDeviceInfo i;
        i.name = name;
        i.channels = 1;
        i.formats = 0; // 8000 Hz has no bit of its own
        return i;
    }
    std::unique_ptr<Backend> m_main;
    std::vector<WaveDeviceInfo> m_in, m_out;
    size_t m_firstIn = 0, m_firstOut = 0;
};
} // namespace

std::unique_ptr<Backend> WithModems(std::unique_ptr<Backend> main) {
    int fd = wire::Connect(wire::SocketPath());
    if (fd < 0)
        return main; // no line simulator: no modems
    std::vector<std::pair<std::string, std::string>> modems;
    wire::FrameParser parser;
    wire::Frame f;
    if (wire::SendFrame(fd, wire::kHello,
                        wire::Writer().U32(wire::kDevices).U32(wire::kProtocolVersion).Str("")) &&
        wire::RecvFrame(fd, parser, f, 5000) && f.type == wire::kHelloOk) {
        wire::Reader r(f.payload);
        uint32_t status = 1, count = 0;
        if (r.U32(status) && status == 0 && r.U32(count) && count <= 4096) {
            for (uint32_t i = 0; i < count; ++i) {
                std::string modem, in, out;
                if (!r.Str(modem) || !r.Str(in, MAXPNAMELEN - 1) || !r.Str(out, MAXPNAMELEN - 1))
                    break;
                modems.emplace_back(in, out);
            }
        }
    }
    ::close(fd);
    if (modems.empty())
        return main;
    return std::make_unique<WithModemsBackend>(std::move(main), std::move(modems));
}
} // namespace dict::mm
