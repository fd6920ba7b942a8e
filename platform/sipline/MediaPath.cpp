/*
 * Converts call sound between G.711 bytes and 16-bit samples and evens out the arrival of incoming
 * packets. ClassifyRtp sorts a packet by payload type and size, G711 converts the sound, and
 * JitterBuffer orders frames between Put, called as packets arrive, and Take, called once for each
 * frame to play. The buffer has no lock, so its calls must not overlap. InfoDigit stands apart and
 * reads a key from a SIP message body.
 */
#include "MediaPath.h"

#include "AcmDriver.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dict::sipline {

struct G711::Impl {
    std::unique_ptr<acm::Converter> dec, enc;
};

// Without a driver both converters stay null: Ok() is then false, and Decode and Encode return
// empty vectors instead of failing harder.
G711::G711(bool alaw) : m(std::make_unique<Impl>()) {
    const WORD tag = alaw ? WAVE_FORMAT_ALAW : WAVE_FORMAT_MULAW;
    const acm::Codec* codec = acm::DriverFor(tag);
    if (!codec)
        return;
    WAVEFORMATEX law{};
    law.wFormatTag = tag;
    law.nChannels = 1;
    law.nSamplesPerSec = kRate;
    // One channel of 8-bit samples is one byte per sample, so the byte rate equals the sample rate
    // and a block is 1 byte.
    law.nAvgBytesPerSec = kRate;
    law.nBlockAlign = 1;
    law.wBitsPerSample = 8;
    const WAVEFORMATEX pcm = acm::MakePcm(kRate, 16, 1);
    m->dec = codec->Open(&law, &pcm);
    m->enc = codec->Open(&pcm, &law);
}

G711::~G711() = default;

bool G711::Ok() const { return m->dec && m->enc; }

std::vector<int16_t> G711::Decode(const uint8_t* p, size_t n) {
    std::vector<int16_t> out;
    if (!m->dec || n == 0 || n > kMaxPayload)
        return out;
    // Each G.711 byte becomes one 16-bit sample, so 160 bytes in need 320 bytes out.
    std::vector<BYTE> bytes(n * 2);
    DWORD used = 0, produced = 0;
    if (m->dec->Convert(p, static_cast<DWORD>(n), used, bytes.data(), static_cast<DWORD>(bytes.size()), produced,
                        0) != MMSYSERR_NOERROR)
        return out;
    out.resize(produced / 2);
    // Samples are put together low byte first whatever the host's byte order: 0x34, 0x12 gives
    // 0x1234.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::vector<uint8_t> G711::Encode(const int16_t* p, size_t n) {
    std::vector<uint8_t> out;
    if (!m->enc || n == 0)
        return out;
    std::vector<BYTE> bytes(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint16_t>(p[i]);
        bytes[2 * i] = static_cast<BYTE>(v);
        bytes[2 * i + 1] = static_cast<BYTE>(v >> 8);
    }
    out.resize(n);
    DWORD used = 0, produced = 0;
    // A failed conversion counts as nothing produced, so the caller gets an empty vector and not
    // the zeros that resize put there.
    if (m->enc->Convert(bytes.data(), static_cast<DWORD>(bytes.size()), used, out.data(),
                        static_cast<DWORD>(out.size()), produced, 0) != MMSYSERR_NOERROR)
        produced = 0;
    out.resize(produced);
    return out;
}

bool JitterBuffer::Put(uint16_t seq, std::vector<int16_t> samples) {
    if (samples.empty())
        return false;
    if (!m_based) {
        m_based = true;
        // A first packet 0 becomes 65536, so packet 65535 arriving after it becomes 65535 and
        // sorts before it instead of going below zero.
        m_next = m_last = 0x10000u + seq; // room below for packets that overtake the first
    }
    // the extended number closest to the highest seen
    const auto delta = static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(m_last)));
    // The signed 16-bit difference carries the count across the wrap: with m_last at 131071
    // (sequence 65535), sequence 0 gives a delta of 1 and so 131072.
    uint32_t ext = m_last + static_cast<uint32_t>(static_cast<int32_t>(delta));
    // With a depth of 2 the limit ahead is 600 frames past m_next. In the other direction fifty
    // refusals in a row are borne, and the next late packet restarts the buffer.
    const bool restart = ext > m_next + 50 * m_depth + 500 || // far ahead
                         (ext < m_next && m_started && m_lateRun >= 50); // a second of nothing but late ones
    if (restart) {
        // the sender started afresh: follow it
        m_frames.clear();
        // m_started stays set, so Take gives silence while the buffer refills, and a packet
        // numbered below the new first one is refused as late.
        m_playing = false;
        m_lateRun = 0;
        m_next = m_last = ext = 0x10000u + seq;
    }
    if (m_frames.count(ext) || (ext < m_next && m_started)) {
        // a duplicate, or later than its turn (while the buffer first fills, one that overtook
        // the first is still in time)
        ++m_late;
        ++m_lateRun;
        return false;
    }
    m_lateRun = 0;
    m_last = std::max(m_last, ext);
    m_frameLen = samples.size();
    m_frames.emplace(ext, std::move(samples));
    return true;
}

// While m_playing is set, at least one frame is held and none is numbered below m_next. A gap is
// therefore counted as lost only when a later frame is waiting behind it.
bool JitterBuffer::Take(std::vector<int16_t>& frame) {
    if (!m_playing) {
        if (m_frames.size() < m_depth) {
            if (!m_started)
                return false;
            frame.assign(m_frameLen, 0); // filling again: silence meanwhile
            return true;
        }
        m_playing = m_started = true;
        // Playing resumes at the lowest number held, so numbers skipped while the buffer was
        // filling are not counted as lost.
        m_next = m_frames.begin()->first;
    }
    auto it = m_frames.find(m_next);
    if (it != m_frames.end()) {
        frame = std::move(it->second);
        m_frames.erase(it);
    } else {
        frame.assign(m_frameLen, 0);
        ++m_lost;
    }
    // Moves on after a lost frame too; otherwise one missing packet would hold up all that follow.
    ++m_next;
    if (m_frames.empty())
        m_playing = false;
    return true;
}

RtpKind ClassifyRtp(int pt, size_t payloadBytes, int audioPt, int eventPt) {
    // Audio is tested first, so it wins if both payload types are the same number.
    if (pt == audioPt && payloadBytes > 0 && payloadBytes <= kMaxPayload)
        return RtpKind::Audio;
    if (eventPt >= 0 && pt == eventPt && payloadBytes >= 4 && payloadBytes <= 64)
        return RtpKind::Event;
    return RtpKind::Drop;
}

char InfoDigit(const char* contentType, const uint8_t* body, size_t n) {
    if (!contentType || !body)
        return 0;
    std::string type(contentType);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    auto key = [](char c) -> char {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // strchr also finds the terminating zero of the key list, so a zero byte has to be ruled
        // out separately.
        return std::strchr("0123456789*#ABCD", c) && c ? c : 0;
    };
    n = std::min<size_t>(n, 1024);
    std::string text(reinterpret_cast<const char*>(body), n);
    if (type == "application/dtmf") {
        const size_t at = text.find_first_not_of(" \t\r\n");
        return at == std::string::npos ? 0 : key(text[at]);
    }
    // The type must match as a whole: one with parameters after it, such as
    // "application/dtmf-relay;x=1", gives 0.
    if (type != "application/dtmf-relay")
        return 0;
    // lines "Signal=5" and "Duration=160", in any case, blanks allowed around '='
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); }),
                   name.end());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name != "signal")
            continue;
        // The first "signal" line decides, even when its value is no key. For "Signal=\r" the
        // value found is the carriage return, which key() turns into 0.
        const size_t v = line.find_first_not_of(" \t", eq + 1);
        return v == std::string::npos ? 0 : key(line[v]);
    }
    return 0;
}
} // namespace dict::sipline
