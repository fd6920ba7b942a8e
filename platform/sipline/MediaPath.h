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
constexpr size_t kFrameSamples = 160;     // 20 ms
constexpr size_t kMaxPayload = 8 * 160;   // the longest G.711 packet taken (160 ms)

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

// Frames of a call's incoming sound, by their RTP sequence numbers. It plays once it holds
// `depth` frames; a frame missing when due is played as silence; when it runs dry it fills
// again (meanwhile silence), taking up the sequence where the packets then are.
class JitterBuffer {
public:
    explicit JitterBuffer(size_t depth) : m_depth(depth ? depth : 1) {}
    // Takes a frame; false when it is refused (a duplicate, or later than its turn).
    bool Put(uint16_t seq, std::vector<int16_t> samples);
    // The next frame to play; false before the first frame was ever played.
    bool Take(std::vector<int16_t>& frame);
    size_t Held() const { return m_frames.size(); }
    unsigned Late() const { return m_late; }
    unsigned Lost() const { return m_lost; }

private:
    size_t m_depth;
    std::map<uint32_t, std::vector<int16_t>> m_frames; // by extended sequence number
    bool m_playing = false, m_started = false, m_based = false;
    uint32_t m_next = 0;   // the extended number due next
    uint32_t m_last = 0;   // the highest extended number seen
    size_t m_frameLen = kFrameSamples;
    unsigned m_late = 0, m_lost = 0;
    unsigned m_lateRun = 0; // late packets in a row
};

// What a received RTP packet is for the call.
enum class RtpKind { Audio, Event, Drop };
// audioPt: the payload type agreed for G.711; eventPt: telephone-event's, -1 when none.
RtpKind ClassifyRtp(int pt, size_t payloadBytes, int audioPt, int eventPt);

// The key of a SIP INFO body (application/dtmf-relay "Signal=5" or application/dtmf "5"):
// one of "0123456789*#ABCD", 0 when the body carries none. Reads at most n bytes.
char InfoDigit(const char* contentType, const uint8_t* body, size_t n);
} // namespace dict::sipline
