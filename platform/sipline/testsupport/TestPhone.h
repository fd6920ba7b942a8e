#pragma once
// For tests: a small hand-made SIP phone for what baresip cannot be told to send: packets of any
// length, a re-INVITE that moves its media to another port, hold (a re-INVITE "sendonly", then no
// RTP, as phones do) and a BYE right after the last word. It speaks SIP over UDP and G.711 µ-law
// RTP; its microphone (a sound given to it) runs at real time from the moment the call is
// answered, but for the time on hold (the caller who holds says nothing); its keys go out as RFC 4733 events
// beside the sound, under the stream's own sequence numbers, as phones send them; and it keeps what it hears.

#include "SipPhone.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace dict::sipline::test {

namespace detail {
inline uint8_t MuLaw(int16_t pcm) {
    int v = pcm;
    const int sign = v < 0 ? 0x80 : 0;
    if (v < 0)
        v = -v;
    v = std::min(v, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (v >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}
inline int16_t MuLawDecode(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}
inline int UdpSocket(int& port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    timeval tv{0, 100000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}
} // namespace detail

class TestPhone {
public:
    // microphone: 8000 Hz samples; ptimeMs: the length of its packets; lateOffer: its INVITE carries
    // no SDP (as PBXs and trunks send): the far end offers in its 200, the phone answers in the ACK.
    explicit TestPhone(std::vector<int16_t> microphone, int ptimeMs = 20, bool lateOffer = false)
        : m_mic(std::move(microphone)), m_ptime(ptimeMs), m_lateOffer(lateOffer) {
        std::random_device rd;
        m_id = std::to_string(rd()) + std::to_string(rd());
        m_sip = detail::UdpSocket(m_sipPort);
        m_rtp = detail::UdpSocket(m_rtpPort);
        m_sipThread = std::thread([this] { SipLoop(); });
        m_rtpThread = std::thread([this] { RtpLoop(); });
    }
    ~TestPhone() {
        m_stop = true;
        m_sipThread.join();
        m_rtpThread.join();
        ::close(m_sip);
        ::close(m_rtp);
        if (m_oldRtp >= 0)
            ::close(m_oldRtp);
    }
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    // Ready, and not hung up by the far end.
    bool Alive() const { return m_sip >= 0 && m_rtp >= 0 && !m_byeReceived; }
    // Calls "sip:<user>@<host>:<port>" and waits for the answer.
    bool Dial(const std::string& uri) {
        const size_t at = uri.find('@'), colon = uri.rfind(':');
        if (at == std::string::npos || colon == std::string::npos || colon < at)
            return false;
        m_uri = uri;
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(static_cast<uint16_t>(std::stoi(uri.substr(colon + 1))));
        inet_pton(AF_INET, uri.substr(at + 1, colon - at - 1).c_str(), &m_server.sin_addr);
        return Invite("sendrecv", 60000);
    }
    // The keys as RFC 4733 events (100 ms each, three end packets), 250 ms apart.
    bool Keys(const std::string& keys) {
        for (char k : keys) {
            const char* all = "0123456789*#ABCD";
            const char* p = std::strchr(all, k);
            if (!p || !k)
                return false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_keys.push_back(static_cast<int>(p - all));
            }
            detail::Sleep(250);
        }
        return true;
    }
    // Moves its media to a new port with a re-INVITE; the old port goes quiet.
    bool MoveMedia() {
        int port = 0;
        const int s = detail::UdpSocket(port);
        if (s < 0)
            return false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_oldRtp = m_rtp.load();
            m_rtp = s;
            m_rtpPort = port;
        }
        return Invite("sendrecv", 10000);
    }
    // On hold: a re-INVITE "sendonly", then no RTP at all; Resume takes it off hold.
    bool Hold() {
        m_held = true;
        return Invite("sendonly", 10000);
    }
    bool Resume() {
        const bool ok = Invite("sendrecv", 10000);
        m_held = false;
        return ok;
    }
    bool HangUp() {
        m_sending = false;
        return Request("BYE", "", 10000) == 200;
    }
    // The sample of the microphone that goes out next (where its sound is now).
    size_t MicAt() const { return m_micAt; }
    // Everything heard, in the order it came.
    std::vector<int16_t> Heard() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_heard;
    }
    // The final response of the last request and the log of what it received.
    std::string Log() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_log;
    }
    // The SDP of the far end's last 200 to an INVITE.
    std::string FarSdp() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_farSdp;
    }
    // How many RTP packets came while it was on hold.
    unsigned HeardOnHold() const { return m_heardOnHold; }
    bool Ended() const { return m_byeReceived; }
    // The same wait for a prompt as the baresip phone's.
    size_t WaitPrompt(size_t from, int timeoutMs) const {
        return WaitPromptIn([this] { return Heard(); }, from, timeoutMs);
    }

private:
    std::string Sdp(const std::string& dir) {
        const std::string v = std::to_string(++m_sdpVersion);
        return "v=0\r\no=- 1 " + v + " IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
               std::to_string(m_rtpPort) +
               " RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
               "a=fmtp:101 0-15\r\na=ptime:" +
               std::to_string(m_ptime) + "\r\na=" + dir + "\r\n";
    }
    bool Invite(const std::string& dir, int timeoutMs) {
        const bool late = m_lateOffer && m_toTag.empty();
        const int code = Request("INVITE", late ? std::string() : Sdp(dir), timeoutMs);
        if (code != 200)
            return false;
        Send("ACK", m_cseq, late ? Sdp(dir) : std::string(), m_toTag);
        m_sending = true;
        return true;
    }
    void Send(const std::string& method, int cseq, const std::string& sdp, const std::string& toTag) {
        std::unique_lock<std::mutex> g(m_lock);
        // within the call, requests go where the far end's Contact says (past a proxy that does
        // not record the route)
        const std::string target = m_target.empty() ? m_uri : m_target;
        const sockaddr_in to = m_server;
        g.unlock();
        std::string m = method + " " + target +
                        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(m_sipPort) +
                        ";rport;branch=z9hG4bK" + m_id + std::to_string(++m_branch) +
                        "\r\nMax-Forwards: 70\r\nFrom: <sip:phone@127.0.0.1>;tag=" + m_id + "\r\nTo: <" +
                        m_uri + ">" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: " + m_id +
                        "@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method +
                        "\r\nContact: <sip:phone@127.0.0.1:" + std::to_string(m_sipPort) + ">\r\n";
        if (!sdp.empty())
            m += "Content-Type: application/sdp\r\n";
        m += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        ::sendto(m_sip, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Sends a request and waits for its final response; its code, 0 on time-out.
    int Request(const std::string& method, const std::string& sdp, int timeoutMs) {
        std::unique_lock<std::mutex> g(m_lock);
        const int cseq = ++m_cseq;
        m_final.erase(cseq);
        g.unlock();
        Send(method, cseq, sdp, m_toTag);
        g.lock();
        // UDP on one machine loses nothing; a resend after a second all the same, as phones do
        for (int waited = 0; waited < timeoutMs; waited += 1000) {
            if (m_answered.wait_for(g, std::chrono::seconds(1), [&] { return m_final.count(cseq) > 0; }))
                return m_final[cseq];
            if (!m_provisional.count(cseq)) {
                g.unlock();
                Send(method, cseq, sdp, m_toTag);
                g.lock();
            }
        }
        return 0;
    }
    static std::string Header(const std::string& msg, const std::string& name) {
        const size_t at = msg.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return std::string();
        const size_t from = msg.find_first_not_of(' ', at + name.size() + 3);
        return msg.substr(from, msg.find("\r\n", from) - from);
    }
    void SipLoop() {
        char buf[8192];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_sip, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            const std::string msg(buf, static_cast<size_t>(n));
            std::lock_guard<std::mutex> g(m_lock);
            m_log += msg.substr(0, msg.find("\r\n")) + "\n";
            const std::string cseq = Header(msg, "CSeq");
            const int number = cseq.empty() ? 0 : std::atoi(cseq.c_str());
            if (msg.compare(0, 8, "SIP/2.0 ") == 0) {
                const int code = std::atoi(msg.c_str() + 8);
                if (code < 200) {
                    m_provisional.insert(number);
                    continue;
                }
                const std::string to = Header(msg, "To");
                const size_t tag = to.find(";tag=");
                if (tag != std::string::npos && m_toTag.empty())
                    m_toTag = to.substr(tag + 5);
                if (code >= 200 && code < 300 && cseq.find("INVITE") != std::string::npos) {
                    TakeContact(msg, from);
                    TakeAnswer(msg);
                }
                m_final[number] = code;
                m_answered.notify_all();
                continue;
            }
            // a request of the exchange: BYE or anything in the dialog gets its 200
            if (msg.compare(0, 4, "BYE ") == 0) {
                m_byeReceived = true;
                m_sending = false;
            }
            if (msg.compare(0, 4, "ACK ") == 0)
                continue;
            std::string reply = "SIP/2.0 200 OK\r\n";
            for (const char* h : {"Via", "From", "To", "Call-ID", "CSeq"})
                reply += std::string(h) + ": " + Header(msg, h) + "\r\n";
            reply += "Content-Length: 0\r\n\r\n";
            ::sendto(m_sip, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
        }
    }
    // Where requests within the call go: the Contact of the 200, else where it came from (m_lock
    // held).
    void TakeContact(const std::string& msg, const sockaddr_in& from) {
        m_server = from;
        std::string contact = Header(msg, "Contact");
        const size_t open = contact.find('<'), close = contact.find('>');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return;
        contact = contact.substr(open + 1, close - open - 1);
        const size_t at = contact.find('@'), colon = contact.rfind(':');
        if (at == std::string::npos || colon == std::string::npos || colon < at)
            return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::atoi(contact.c_str() + colon + 1)));
        if (inet_pton(AF_INET, contact.substr(at + 1, colon - at - 1).c_str(), &to.sin_addr) != 1)
            return;
        m_server = to;
        m_target = contact.substr(0, contact.find(';', colon));
    }
    // The far end's RTP address from the SDP of a 200 (m_lock held).
    void TakeAnswer(const std::string& msg) {
        m_farSdp = msg.substr(std::min(msg.size(), msg.find("\r\n\r\n") + 4));
        const size_t m = msg.find("\r\nm=audio ");
        if (m != std::string::npos)
            m_farRtp.sin_port = htons(static_cast<uint16_t>(std::atoi(msg.c_str() + m + 10)));
        m_farRtp.sin_family = AF_INET;
        m_farRtp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    void SendRtp(int pt, bool marker, uint32_t ts, const uint8_t* payload, size_t n) {
        uint8_t p[2048];
        p[0] = 0x80;
        p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | pt);
        p[2] = static_cast<uint8_t>(m_seq >> 8);
        p[3] = static_cast<uint8_t>(m_seq);
        ++m_seq;
        for (int i = 0; i < 4; ++i) {
            p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
            p[8 + i] = static_cast<uint8_t>(0x5eed1234u >> (24 - 8 * i));
        }
        std::memcpy(p + 12, payload, n);
        ::sendto(m_rtp, p, 12 + n, 0, reinterpret_cast<const sockaddr*>(&m_farRtp), sizeof m_farRtp);
    }
    // Sends its sound every packet time, from the answer on, at real time; hears what comes.
    void RtpLoop() {
        // A phone is a device of its own: its sound goes out on time however busy the machine
        // under test is, and a starved test thread that sends late (the exchange then drops what
        // missed its turn, as it must) would be taken for a loss of ours. Raising the priority
        // needs the right to; without it the thread runs as it is.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
        const size_t n = static_cast<size_t>(m_ptime) * 8;
        uint32_t ts = 1000;
        Clock::time_point next{};
        int key = -1, keyPackets = 0;
        uint32_t keyTs = 0;
        while (!m_stop) {
            // hear
            uint8_t buf[2048];
            for (int s : {m_rtp.load(), m_oldRtp.load()}) {
                if (s < 0)
                    continue;
                pollfd pfd{s, POLLIN, 0};
                while (::poll(&pfd, 1, 0) > 0) {
                    const ssize_t got = ::recv(s, buf, sizeof buf, 0);
                    if (got <= 12)
                        break;
                    if (m_held)
                        ++m_heardOnHold;
                    if ((buf[1] & 0x7F) != 0)
                        continue;
                    std::lock_guard<std::mutex> g(m_lock);
                    for (ssize_t i = 12; i < got; ++i)
                        m_heard.push_back(detail::MuLawDecode(buf[i]));
                }
            }
            if (!m_sending) {
                detail::Sleep(2);
                continue;
            }
            const auto now = Clock::now();
            if (next == Clock::time_point{})
                next = now;
            if (now < next) {
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(next - now, std::chrono::milliseconds(2)));
                continue;
            }
            next += std::chrono::milliseconds(m_ptime);
            // on hold nothing at all goes out, and the caller who holds says nothing meanwhile
            if (m_held)
                continue;
            std::vector<uint8_t> law(n);
            for (size_t i = 0; i < n; ++i) {
                const size_t at = m_micAt + i;
                law[i] = detail::MuLaw(at < m_mic.size() ? m_mic[at] : 0);
            }
            m_micAt += n;
            std::lock_guard<std::mutex> g(m_lock);
            SendRtp(0, ts == 1000, ts, law.data(), n);
            // a key: events of growing duration beside the sound, then three end packets
            if (key < 0 && !m_keys.empty()) {
                key = m_keys.front();
                m_keys.erase(m_keys.begin());
                keyPackets = 0;
                keyTs = ts;
            }
            if (key >= 0) {
                ++keyPackets;
                const bool end = keyPackets > 5;
                const auto duration = static_cast<uint16_t>(std::min(keyPackets, 5) * 160);
                const uint8_t event[4] = {
                    static_cast<uint8_t>(key), static_cast<uint8_t>((end ? 0x80 : 0) | 10),
                    static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
                SendRtp(101, keyPackets == 1, keyTs, event, 4);
                if (keyPackets >= 8)
                    key = -1;
            }
            ts += static_cast<uint32_t>(n);
        }
    }

    std::vector<int16_t> m_mic;
    int m_ptime;
    bool m_lateOffer;
    std::string m_farSdp;
    std::string m_id, m_uri, m_toTag, m_target;
    int m_sip = -1, m_sipPort = 0, m_rtpPort = 0;
    std::atomic<int> m_rtp{-1}, m_oldRtp{-1};
    sockaddr_in m_server{}, m_farRtp{};
    mutable std::mutex m_lock;
    std::condition_variable m_answered;
    std::map<int, int> m_final;
    std::set<int> m_provisional;
    int m_cseq = 0, m_branch = 0, m_sdpVersion = 0;
    uint16_t m_seq = 4711;
    std::vector<int> m_keys;
    std::vector<int16_t> m_heard;
    std::string m_log;
    std::atomic<bool> m_stop{false}, m_sending{false}, m_held{false}, m_byeReceived{false};
    std::atomic<size_t> m_micAt{0};
    std::atomic<unsigned> m_heardOnHold{0};
    std::thread m_sipThread, m_rtpThread;
};
} // namespace dict::sipline::test
