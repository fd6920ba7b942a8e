// What a telephone system sends the exchange besides calls: a proxy's OPTIONS probe, requests
// that are broken (a body shorter than its Content-Length, an SDP with a port or an address that
// is none), floods of requests it refuses; and the check of its TLS files before it serves.

#include "platform/base/Root.h"
#include "platform/testsupport/TestRoot.h"

#include "platform/sipline/testsupport/SipPhone.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

using dict::sipline::test::MakeTestCertificates;
using dict::sipline::test::ReadText;
using dict::sipline::test::WaitText;

namespace {
// A SIP peer on a UDP socket of its own.
class Peer {
public:
    explicit Peer(int serverPort) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(static_cast<uint16_t>(serverPort));
        timeval tv{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { ::close(m_fd); }
    // A request; body and the Content-Length to claim (-1: the body's own).
    void Send(const std::string& method, const std::string& uri, const std::string& body = "",
              long claimed = -1) {
        ++m_n;
        const std::string m =
            method + " " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(m_port) +
            ";branch=z9hG4bKpeer" + std::to_string(m_n) +
            "\r\nMax-Forwards: 70\r\nFrom: <sip:peer@127.0.0.1>;tag=p" + std::to_string(m_n) + "\r\nTo: <" +
            uri + ">\r\nCall-ID: peer" + std::to_string(m_n) + "@127.0.0.1\r\nCSeq: 1 " + method +
            "\r\nContact: <sip:peer@127.0.0.1:" + std::to_string(m_port) + ">\r\n" +
            (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
            "Content-Length: " + std::to_string(claimed < 0 ? static_cast<long>(body.size()) : claimed) +
            "\r\n\r\n" + body;
        ::sendto(m_fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
    }
    void Raw(const std::string& bytes) {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_server),
                 sizeof m_server);
    }
    // The final response to the last request (provisional ones and those to earlier requests are
    // passed over; a refused INVITE is acknowledged, as its transaction asks); "" after 5 s.
    std::string Final() {
        char buf[8192];
        const std::string callId = "Call-ID: peer" + std::to_string(m_n) + "@";
        for (int i = 0; i < 25; ++i) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            const std::string reply = n > 12 ? std::string(buf, static_cast<size_t>(n)) : std::string();
            if (reply.compare(0, 8, "SIP/2.0 ") != 0 || reply[8] == '1' ||
                reply.find(callId) == std::string::npos)
                continue;
            if (reply.find(" INVITE\r\n") != std::string::npos && reply[8] != '2')
                Ack(reply);
            return reply;
        }
        return std::string();
    }
    void Ack(const std::string& reply) {
        auto header = [&](const char* name) {
            const size_t at = reply.find(std::string("\r\n") + name + ":");
            return at == std::string::npos ? std::string()
                                           : reply.substr(at + 2, reply.find("\r\n", at + 2) - at);
        };
        const std::string to = header("To");
        const std::string uri = to.substr(to.find('<') + 1, to.find('>') - to.find('<') - 1);
        std::string cseq = header("CSeq");
        cseq = cseq.substr(0, cseq.find("INVITE")) + "ACK\r\n";
        const std::string m = "ACK " + uri + " SIP/2.0\r\n" + header("Via") + "Max-Forwards: 70\r\n" +
                              header("From") + to + header("Call-ID") + cseq + "Content-Length: 0\r\n\r\n";
        ::sendto(m_fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
    }

private:
    int m_fd = -1, m_port = 0, m_n = 0;
    sockaddr_in m_server{};
};

std::string Sdp(const std::string& address, const std::string& port) {
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\nm=audio " + port +
           " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
}

class SipPeers : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<dict::linesim::SimProcess>("ring_ms = 100\nmax_rings = 200\nconnect_ms = 20\n"
                                                          "[modem \"Voice Modem 1\"]\nport = ttyS0\n");
        ASSERT_TRUE(sim->Running()) << sim->Error();
        std::ofstream(dict::ConfigDir() + "/sipline.conf")
            << "listen = 127.0.0.1:0\nrtp_ports = 20000-29999\n[line \"Voice Modem 1\"]\nuser = 201\n";
        exchange = std::make_unique<dict::test::Child>(std::vector<std::string>{DICT_SIPLINE, "serve"}, log);
        ASSERT_TRUE(WaitText(log, "listening on 127.0.0.1:", 10000)) << ReadText(log);
        const std::string text = ReadText(log);
        port = std::atoi(text.c_str() + text.find("listening on 127.0.0.1:") + 23);
        ASSERT_GT(port, 0);
    }
    dict::test::TestRoot root;
    std::string log = root.File("sipline.log");
    std::unique_ptr<dict::linesim::SimProcess> sim;
    std::unique_ptr<dict::test::Child> exchange;
    int port = 0;
};
} // namespace

// A proxy's probe (kamailio's dispatcher sends OPTIONS to the server's address) is answered
// 200 with what the exchange takes; OPTIONS for a line too, for anyone else 404.
TEST_F(SipPeers, OptionsAreAnsweredWithWhatTheExchangeTakes) {
    Peer peer(port);
    const std::string at = "127.0.0.1:" + std::to_string(port);
    for (const std::string& uri : {"sip:" + at, "sip:201@" + at}) {
        peer.Send("OPTIONS", uri);
        const std::string reply = peer.Final();
        EXPECT_EQ(reply.compare(0, 15, "SIP/2.0 200 OK\r"), 0) << uri << "\n" << reply;
        EXPECT_NE(reply.find("Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, INFO\r\n"), std::string::npos)
            << reply;
        EXPECT_NE(reply.find("Accept: application/sdp"), std::string::npos) << reply;
    }
    peer.Send("OPTIONS", "sip:999@" + at);
    EXPECT_EQ(peer.Final().compare(0, 11, "SIP/2.0 404"), 0);
}

// Broken requests are refused before the line rings: a body shorter than its Content-Length
// says (400), an SDP whose port or address is none (488). A call without SDP at all (a late
// offer) is taken: the line rings.
TEST_F(SipPeers, BrokenRequestsAreRefusedAndTheLineNeverRings) {
    Peer peer(port);
    const std::string uri = "sip:201@127.0.0.1:" + std::to_string(port);
    const struct {
        std::string body;
        long claimed;
        const char* code;
    } cases[] = {
        {Sdp("127.0.0.1", "4000"), 5000, "400"},
        {Sdp("127.0.0.1", "99999"), -1, "488"},
        {Sdp("127.0.0.1", "-1"), -1, "488"},
        {Sdp(std::string(3000, 'a') + ".example", "4000"), -1, "488"},
        {Sdp("127.0.0.1.1", "4000"), -1, "488"},
        {"v=0\r\nthis is no SDP\r\n", -1, "488"},
    };
    for (const auto& k : cases) {
        peer.Send("INVITE", uri, k.body, k.claimed);
        const std::string reply = peer.Final();
        EXPECT_EQ(reply.substr(0, 11), std::string("SIP/2.0 ") + k.code) << k.body.substr(0, 200) << "\n"
                                                                         << reply;
        std::string status;
        ASSERT_TRUE(dict::linesim::Control("status", &status));
        EXPECT_EQ(status.find("offering"), std::string::npos) << "the line rang\n" << status;
    }
    // a late offer (no SDP at all) is taken: the line rings
    peer.Send("INVITE", uri);
    EXPECT_TRUE(WaitText(log, "for \"Voice Modem 1\" over UDP", 10000)) << ReadText(log);
    // what is no SIP at all: the SIP library's own line, and ours, in plain text
    peer.Raw("this is no SIP\r\n\r\n");
    EXPECT_TRUE(WaitText(log, "sip: msg decode err", 5000)) << ReadText(log);
    EXPECT_EQ(ReadText(log).find('\x1b'), std::string::npos) << ReadText(log);
}

// A flood of refused requests is told as one line a while, not one line each.
TEST_F(SipPeers, AFloodOfRefusalsIsCountedIntoOneLine) {
    Peer peer(port);
    const std::string uri = "sip:nobody@127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < 500; ++i) {
        peer.Send("OPTIONS", uri);
        ASSERT_EQ(peer.Final().compare(0, 11, "SIP/2.0 404"), 0) << i;
    }
    ASSERT_TRUE(WaitText(log, "more requests refused in the last 10 s (499 × 404 Not Found)", 20000))
        << ReadText(log);
    const std::string text = ReadText(log);
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    EXPECT_LT(lines, 12u) << text;
}

// `sipline check` finds TLS files that are missing or are no certificate and key, as `serve` would.
TEST(SipCheck, TlsFilesThatAreNoneAreFound) {
    dict::test::TestRoot root;
    const std::string certs = root.File("certs");
    ASSERT_TRUE(MakeTestCertificates(certs)) << ReadText(certs + "/make.log");
    std::ofstream(root.File("junk.pem")) << "this is no certificate\n";
    const struct {
        std::string settings;
        bool good;
        const char* says;
    } cases[] = {
        {"tls_certificate = " + certs + "/good.pem\ntls_ca = " + certs + "/ca.pem\n", true, ""},
        {"tls_certificate = " + root.File("none.pem") + "\n", false, "none.pem"},
        {"tls_certificate = " + root.File("junk.pem") + "\n", false, "junk.pem"},
        {"tls_certificate = " + certs + "/good.crt\n", false, "good.crt"}, // no key in it
        {"tls_ca = " + root.File("junk.pem") + "\n", false, "junk.pem"},
        {"tls_ca = " + root.File("none.pem") + "\n", false, "none.pem"},
    };
    for (const auto& k : cases) {
        std::ofstream(root.File("sipline.conf")) << "listen = 127.0.0.1:0\n"
                                                 << k.settings << "[line \"Voice Modem 1\"]\nuser = 201\n";
        const std::string out = root.File("check.log");
        const std::string cmd = std::string("'") + DICT_SIPLINE + "' check --config '" +
                                root.File("sipline.conf") + "' >'" + out + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(rc == 0, k.good) << k.settings << ReadText(out);
        if (!k.good) {
            EXPECT_NE(ReadText(out).find(k.says), std::string::npos) << ReadText(out);
        }
    }
}
