#include "MediaPath.h"

#include "AcmDriver.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dict::sipline {

struct G711::Impl {
    std::unique_ptr<acm::Converter> dec, enc;
};

G711::G711(bool alaw) : m(std::make_unique<Impl>()) {
    const WORD tag = alaw ? WAVE_FORMAT_ALAW : WAVE_FORMAT_MULAW;
    const acm::Codec* codec = acm::DriverFor(tag);
    if (!codec)
        return;
    WAVEFORMATEX law{};
    law.wFormatTag = tag;
    law.nChannels = 1;
    law.nSamplesPerSec = kRate;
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
    std::vector<BYTE> bytes(n * 2);
    DWORD used = 0, produced = 0;
    if (m->dec->Convert(p, static_cast<DWORD>(n), used, bytes.data(), static_cast<DWORD>(bytes.size()), produced,
                        0) != MMSYSERR_NOERROR)
        return out;
    out.resize(produced / 2);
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
    if (m->enc->Convert(bytes.data(), static_cast<DWORD>(bytes.size()), used, out.data(),
                        static_cast<DWORD>(out.size()), produced, 0) != MMSYSERR_NOERROR)
        produced = 0;
    out.resize(produced);
    return out;
}

void JitterBuffer::Base(uint32_t ts, int64_t at) {
    m_based = true;
    m_follow = false;
    m_last = at;
    m_lastTs = ts;
}

size_t JitterBuffer::Buffered() const {
    if (m_packets.empty())
        return 0;
    const auto& last = *m_packets.rbegin();
    return static_cast<size_t>(last.first + static_cast<int64_t>(last.second.size()) - m_packets.begin()->first);
}

bool JitterBuffer::Put(uint32_t ts, std::vector<int16_t> samples) {
    if (samples.empty())
        return false;
    constexpr int64_t kOrigin = int64_t{1} << 32; // room below for packets that overtake the first
    // where the sound held (or played) so far ends
    const bool anything = m_started || !m_packets.empty();
    const int64_t heldEnd = m_packets.empty() ? m_next
                                              : m_packets.rbegin()->first +
                                                    static_cast<int64_t>(m_packets.rbegin()->second.size());
    if (!m_based || (m_follow && !anything))
        Base(ts, kOrigin);
    else if (m_follow)
        Base(ts, std::max(m_next, heldEnd));
    // the extended timestamp closest to the highest seen
    int64_t ext = m_last + static_cast<int32_t>(ts - m_lastTs);
    const bool restart =
        (anything && ext > std::max(m_next, heldEnd) + static_cast<int64_t>(m_depth) + 10 * kRate) || // far ahead
        (ext < m_next && m_started && m_lateRun >= 50); // a second of nothing but late ones
    if (restart) {
        // the sender started afresh: follow it
        m_packets.clear();
        m_playing = false;
        m_lateRun = 0;
        Base(ts, m_started ? m_next : kOrigin);
        ext = m_last;
    }
    const auto len = static_cast<int64_t>(samples.size());
    if (m_packets.count(ext) || (m_started && ext + len <= m_next)) {
        // a duplicate, or later than its turn (while the buffer first fills, one that overtook
        // the first is still in time)
        ++m_late;
        ++m_lateRun;
        return false;
    }
    if (m_started && ext < m_next) {
        // partly late: what is still in time
        samples.erase(samples.begin(), samples.begin() + (m_next - ext));
        ext = m_next;
    }
    m_lateRun = 0;
    if (ext > m_last) {
        m_lastTs += static_cast<uint32_t>(ext - m_last);
        m_last = ext;
    }
    m_packetLen = samples.size();
    m_packets.emplace(ext, std::move(samples));
    return true;
}

bool JitterBuffer::Take(std::vector<int16_t>& frame) {
    frame.assign(kFrameSamples, 0);
    if (!m_playing) {
        const size_t need = std::max(m_depth, m_depth + m_packetLen - std::min(m_packetLen, kFrameSamples));
        if (m_packets.empty() || Buffered() < need)
            return m_started; // filling again: silence meanwhile
        m_playing = m_started = true;
        m_next = std::max(m_next, m_packets.begin()->first);
    }
    const int64_t end = m_next + static_cast<int64_t>(kFrameSamples);
    size_t covered = 0;
    for (auto it = m_packets.begin(); it != m_packets.end() && it->first < end;) {
        const int64_t from = std::max(it->first, m_next);
        const int64_t to = std::min(it->first + static_cast<int64_t>(it->second.size()), end);
        for (int64_t t = from; t < to; ++t)
            frame[static_cast<size_t>(t - m_next)] = it->second[static_cast<size_t>(t - it->first)];
        covered += static_cast<size_t>(std::max<int64_t>(0, to - from));
        if (it->first + static_cast<int64_t>(it->second.size()) <= end)
            it = m_packets.erase(it);
        else
            ++it;
    }
    if (covered == 0 && m_packets.empty()) {
        // nothing at all is here when due: fill again, the stream taken up where it then is
        m_playing = false;
        return true;
    }
    if (covered < kFrameSamples)
        ++m_lost;
    m_next = end;
    return true;
}

RtpKind ClassifyRtp(int pt, size_t payloadBytes, int audioPt, int eventPt) {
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
        return std::strchr("0123456789*#ABCD", c) && c ? c : 0;
    };
    n = std::min<size_t>(n, 1024);
    std::string text(reinterpret_cast<const char*>(body), n);
    if (type == "application/dtmf") {
        const size_t at = text.find_first_not_of(" \t\r\n");
        return at == std::string::npos ? 0 : key(text[at]);
    }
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
        const size_t v = line.find_first_not_of(" \t", eq + 1);
        return v == std::string::npos ? 0 : key(line[v]);
    }
    return 0;
}
} // namespace dict::sipline
