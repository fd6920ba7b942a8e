#pragma once
// The sound of a SIP call on its way between RTP and a voice-modem line: G.711 (PCMU, PCMA) to
// and from 16-bit PCM at 8000 Hz, a small jitter buffer that puts the packets back in order
// and fills a lost one with silence, and the checks on what an RTP packet carries.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dict::sipline {

constexpr int kPtPcmu = 0;
constexpr int kPtPcma = 8;
constexpr int kRate = 8000;
constexpr size_t kFrameSamples = 160;   // 20 ms
constexpr size_t kMaxPayload = 8 * 160; // the longest G.711 packet taken (160 ms)

// G.711 of one kind, through the codec manager's driver.
class G711 {
public:
    explicit G711(bool alaw);
    ~G711();
    G711(const G711&) = delete;
    G711& operator=(const G711&) = delete;
    bool Ok() const;
    std::vector<int16_t> Decode(const uint8_t* p, size_t n);
    std::vector<uint8_t> Encode(const int16_t* p, size_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A call's incoming sound, placed by the RTP timestamps of its packets (8000 a second), so that
// packets of any length (10 to 60 ms and more) come out at real time, and packets of the stream
// that carry no sound (telephone events share its sequence numbers) take none of it. It plays
// once it holds `depth` 20 ms frames (and at least two packets' worth); sound missing when due is
// played as silence; when a frame falls due with nothing at all held it fills again (meanwhile
// silence), taking up the stream where the packets then are.
class JitterBuffer {
public:
    explicit JitterBuffer(size_t depth) : m_depth((depth ? depth : 1) * kFrameSamples) {}
    // Takes a packet's sound, ts the timestamp of its first sample; false when it is refused (a
    // duplicate, or later than its turn).
    bool Put(uint32_t ts, std::vector<int16_t> samples);
    // The next 20 ms to play; false before anything was ever played.
    bool Take(std::vector<int16_t>& frame);
    // The sound comes from another sender now (the far end moved): its timestamps start afresh,
    // right behind what is held.
    void Follow() { m_follow = true; }
    size_t Held() const { return m_packets.size(); }
    unsigned Late() const { return m_late; }
    unsigned Lost() const { return m_lost; }

private:
    void Base(uint32_t ts, int64_t at);
    size_t Buffered() const;

    size_t m_depth;                                    // samples
    std::map<int64_t, std::vector<int16_t>> m_packets; // by the extended timestamp of the first sample
    bool m_playing = false, m_started = false, m_based = false, m_follow = false;
    int64_t m_next = 0;    // the extended timestamp due next
    int64_t m_last = 0;    // the highest extended timestamp seen...
    uint32_t m_lastTs = 0; // ...and its timestamp on the wire
    size_t m_packetLen = kFrameSamples;
    unsigned m_late = 0, m_lost = 0;
    unsigned m_lateRun = 0; // late packets in a row
};

// What a received RTP packet is for the call.
enum class RtpKind { Audio, Event, Drop };
// audioPt: the payload type agreed for G.711; eventPt: telephone-event's, -1 when none.
RtpKind ClassifyRtp(int pt, size_t payloadBytes, int audioPt, int eventPt);

// Which way an SDP offer's audio goes, as its sender says (sendonly: it sends and takes nothing).
enum class SdpDir { SendRecv, SendOnly, RecvOnly, Inactive };

// What a call needs of an SDP body, read and checked here (the SIP library takes a port of 99999
// or an address of any length): the first audio stream's address, port, direction and packet
// time. Reads at most n bytes.
struct SdpFacts {
    bool ok = false;
    std::string why;     // what is wrong, when not ok
    std::string address; // the audio's connection address (IPv4, IPv6 or a host name)
    int port = -1;       // the audio's port; 0 when the stream is declined
    SdpDir dir = SdpDir::SendRecv;
    int ptime = 0; // a=ptime, 0 when none
    bool Held() const { return dir != SdpDir::SendRecv; }
    bool Hears() const { return dir == SdpDir::SendRecv || dir == SdpDir::RecvOnly; }
};
SdpFacts ReadSdp(const uint8_t* body, size_t n);

// The key of a SIP INFO body (application/dtmf-relay "Signal=5" or application/dtmf "5"):
// one of "0123456789*#ABCD", 0 when the body carries none. Reads at most n bytes.
char InfoDigit(const char* contentType, const uint8_t* body, size_t n);
} // namespace dict::sipline
