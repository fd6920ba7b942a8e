#include "MediaPath.h"

#include "AcmDriver.h"

#include <algorithm>
#include <arpa/inet.h>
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

bool G711::Ok() const {
    return m->dec && m->enc;
}

std::vector<int16_t> G711::Decode(const uint8_t* p, size_t n) {
    std::vector<int16_t> out;
    if (!m->dec || n == 0 || n > kMaxPayload)
        return out;
    std::vector<BYTE> bytes(n * 2);
    DWORD used = 0, produced = 0;
    if (m->dec->Convert(p, static_cast<DWORD>(n), used, bytes.data(), static_cast<DWORD>(bytes.size()),
                        produced, 0) != MMSYSERR_NOERROR)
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
    return static_cast<size_t>(last.first + static_cast<int64_t>(last.second.size()) -
                               m_packets.begin()->first);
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
    const bool restart = (anything && ext > std::max(m_next, heldEnd) + static_cast<int64_t>(m_depth) +
                                                10 * kRate) ||           // far ahead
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

namespace {
// The lines of a text, without their CR LF or LF.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        if (!lines.back().empty() && lines.back().back() == '\r')
            lines.back().pop_back();
        pos = end + 1;
    }
    return lines;
}

// An SDP connection line's address: "IN IP4 a.b.c.d", "IN IP6 ...", or a host name; false when
// it is none.
bool SdpAddress(const std::string& value, std::string& address, bool& nowhere) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < value.size() && words.size() < 4) {
        const size_t from = value.find_first_not_of(' ', at);
        if (from == std::string::npos)
            break;
        const size_t to = std::min(value.find(' ', from), value.size());
        words.push_back(value.substr(from, to - from));
        at = to;
    }
    if (words.size() != 3 || words[0] != "IN")
        return false;
    std::string host = words[2].substr(0, words[2].find('/')); // a multicast TTL goes
    in6_addr bin{};
    if (words[1] == "IP4" && inet_pton(AF_INET, host.c_str(), &bin) == 1) {
        address = host;
        nowhere = host == "0.0.0.0"; // the old way of saying "on hold"
        return true;
    }
    if (words[1] == "IP6" && inet_pton(AF_INET6, host.c_str(), &bin) == 1) {
        address = host;
        nowhere = host == "::";
        return true;
    }
    if ((words[1] != "IP4" && words[1] != "IP6") || host.empty() || host.size() > 253)
        return false;
    for (char ch : host)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-')
            return false;
    // a name's last label is never all digits: "127.0.0.1.1" is a broken address, no name
    const std::string top = host.substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
    if (top.empty() || top.find_first_not_of("0123456789") == std::string::npos)
        return false;
    address = host;
    nowhere = false;
    return true;
}

bool SdpNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}
} // namespace

SdpFacts ReadSdp(const uint8_t* body, size_t n) {
    SdpFacts f;
    if (!body || n == 0) {
        f.why = "no SDP";
        return f;
    }
    if (n > 64 * 1024) {
        f.why = "an SDP body longer than 64 KiB";
        return f;
    }
    const std::string text(reinterpret_cast<const char*>(body), n);
    enum { Session, Audio, Other } where = Session;
    bool audioSeen = false, sessionNowhere = false, mediaNowhere = false, mediaAddress = false;
    std::string sessionAddress;
    SdpDir sessionDir = SdpDir::SendRecv, mediaDir = SdpDir::SendRecv;
    bool mediaDirSet = false;
    auto dirOf = [](const std::string& a, SdpDir& d) {
        if (a == "sendrecv")
            d = SdpDir::SendRecv;
        else if (a == "sendonly")
            d = SdpDir::SendOnly;
        else if (a == "recvonly")
            d = SdpDir::RecvOnly;
        else if (a == "inactive")
            d = SdpDir::Inactive;
        else
            return false;
        return true;
    };
    for (const std::string& line : TextLines(text)) {
        if (line.empty())
            continue;
        if (line.size() < 2 || line[1] != '=' || !std::islower(static_cast<unsigned char>(line[0]))) {
            f.why = "an SDP line that is none";
            return f;
        }
        const char kind = line[0];
        const std::string value = line.substr(2);
        if (kind == 'm') {
            if (audioSeen) {
                where = Other;
                continue;
            }
            if (value.compare(0, 6, "audio ") != 0) {
                where = Other;
                continue;
            }
            where = Audio;
            audioSeen = true;
            const size_t from = value.find_first_not_of(' ', 6);
            const std::string port = from == std::string::npos
                                         ? std::string()
                                         : value.substr(from, value.find_first_of(" /", from) - from);
            if (!SdpNumber(port, 0, 65535, f.port)) {
                f.why = "the audio's port \"" + port.substr(0, 16) + "\" is no port";
                return f;
            }
        } else if (kind == 'c' && where != Other) {
            std::string address;
            bool nowhere = false;
            if (!SdpAddress(value, address, nowhere)) {
                f.why = "a connection address that is none";
                return f;
            }
            if (where == Session) {
                sessionAddress = address;
                sessionNowhere = nowhere;
            } else {
                f.address = address;
                mediaNowhere = nowhere;
                mediaAddress = true;
            }
        } else if (kind == 'a' && where != Other) {
            if (value.compare(0, 6, "ptime:") == 0) {
                if (where == Audio && !SdpNumber(value.substr(6), 1, 1000, f.ptime)) {
                    f.why = "a packet time that is none";
                    return f;
                }
            } else if (where == Session) {
                dirOf(value, sessionDir);
            } else if (dirOf(value, mediaDir)) {
                mediaDirSet = true;
            }
        }
    }
    if (!audioSeen) {
        f.why = "no audio stream";
        return f;
    }
    if (!mediaAddress) {
        f.address = sessionAddress;
        mediaNowhere = sessionNowhere;
    }
    if (f.address.empty()) {
        f.why = "no connection address for the audio";
        return f;
    }
    f.dir = mediaDirSet ? mediaDir : sessionDir;
    if (mediaNowhere)
        f.dir = SdpDir::Inactive;
    f.ok = true;
    return f;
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
    for (const std::string& line : TextLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); }),
                   name.end());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name != "signal")
            continue;
        const size_t v = line.find_first_not_of(" \t", eq + 1);
        return v == std::string::npos ? 0 : key(line[v]);
    }
    return 0;
}
} // namespace dict::sipline
