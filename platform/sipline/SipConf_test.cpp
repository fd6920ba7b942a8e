/*
 * Checks how settings text becomes a SipConf, and how SIP addresses are taken apart and rewritten.
 * The parsing tests hand ParseSipConf a text, a fresh SipConf and an empty fault list. A good text
 * must return true and fill the SipConf; a bad one must return false, name its fault and leave the
 * caller's listen untouched. The transport test goes one step further and passes the parsed
 * registrar and transport to UriOver.
 */
#include "SipConf.h"

#include <gtest/gtest.h>

using namespace dict::sipline;

TEST(SipConf, LinesTakeTheirDefaultsFromTheirUserAndRegistrar) {
    SipConf c;
    std::vector<std::string> faults;
    // The message after the check is built only when it fails, so faults.front() is not called on
    // the empty list of a good parse.
    ASSERT_TRUE(ParseSipConf("listen = 127.0.0.1:5070\nrtp_ports = 30000-30100\n"
                             "[line \"Voice Modem 1\"]\nuser = 201\n"
                             "[line \"Voice Modem 2\"]\nuser = 202\nregistrar = sip:pbx.example.org:5080;transport=udp\n"
                             "auth_user = x202\nexpires = 600\nhandset = sip:205@pbx.example.org\n",
                             c, faults))
        << faults.front();
    EXPECT_EQ(c.listen, "127.0.0.1:5070");
    EXPECT_EQ(c.rtpMin, 30000);
    EXPECT_EQ(c.rtpMax, 30100);
    // Asserted, not just expected, because the checks below index both lines.
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].modem, "Voice Modem 1");
    // The first section has no auth_user, so its user 201 stands in.
    EXPECT_EQ(c.lines[0].authUser, "201");
    EXPECT_TRUE(c.lines[0].registrar.empty());
    // The host of the registrar alone: port 5080 and the transport parameter are cut off.
    EXPECT_EQ(c.lines[1].domain, "pbx.example.org");
    EXPECT_EQ(c.lines[1].authUser, "x202");
    EXPECT_EQ(c.lines[1].expires, 600);
    EXPECT_EQ(c.lines[1].handset, "sip:205@pbx.example.org");
    EXPECT_TRUE(c.lines[0].handset.empty());
}

TEST(SipConf, FaultsAreNamedAndGiveNoSettings) {
    const struct {
        const char* text;
        // Part of the first fault's message; the wording around it may change freely.
        const char* fault;
    } cases[] = {
        {"rtp_ports = 5000\n", "rtp_ports"},
        {"rtp_ports = 3000-2000\n", "rtp_ports"},
        {"rtp_timeout_ms = 10\n", "rtp_timeout_ms"},
        {"colour = red\n", "unknown setting"},
        {"[line \"A\"]\n", "has no user"},
        {"[line \"A\"]\nuser = 1\n[line \"B\"]\nuser = 1\n", "two lines answer"},
        {"[line \"A\"]\nuser = 1\n[line \"A\"]\nuser = 2\n", "two sections"},
        {"[line \"A\"]\nuser = a@b\n", "plain name"},
        {"[line \"A\"]\nuser = 1;x=y\n", "plain name"},
        {"[line \"A\"]\nuser = 1\nregistrar = http://x\n", "registrar"},
        {"[line \"A\"]\nuser = 1\nhandset = sip:a b@c\n", "handset"},
        {"[modem \"A\"]\n", "[line"},
        {"[line \"A\"]\nuser = 1\ntransport = sctp\n", "transport must be"},
        {"[line \"A\"]\nuser = 1\ntransport = udp\nregistrar = sips:pbx\n", "another transport"},
        {"[line \"A\"]\nuser = 1\nregistrar = sip:pbx;transport=tcp\nhandset = sip:2@pbx;transport=tls\n",
         "another transport"},
        {"[line \"A\"]\nuser = 1\nregistrar = sips:pbx;transport=udp\n", "names no transport"},
        {"[line \"A\"]\nuser = 1\nregistrar = sip:pbx;transport=ws\n", "names no transport"},
        {"tls_listen = 0.0.0.0:5061\n[line \"A\"]\nuser = 1\n", "tls_certificate"},
        {"just words\n", "neither"},
    };
    for (const auto& k : cases) {
        SipConf c;
        // No text here sets listen, so a changed value means a failed parse has overwritten the
        // caller's settings.
        c.listen = "kept";
        std::vector<std::string> faults;
        EXPECT_FALSE(ParseSipConf(k.text, c, faults)) << k.text;
        ASSERT_FALSE(faults.empty()) << k.text;
        EXPECT_NE(faults.front().find(k.fault), std::string::npos) << k.text << " -> " << faults.front();
        EXPECT_EQ(c.listen, "kept");
    }
}

TEST(SipConf, UriHost) {
    EXPECT_EQ(UriHost("sip:pbx.example.org"), "pbx.example.org");
    EXPECT_EQ(UriHost("sip:201@10.0.0.1:5060;transport=udp"), "10.0.0.1");
    // The brackets stay, which keeps the colons of an IPv6 address apart from the one before the
    // port.
    EXPECT_EQ(UriHost("sips:[2001:db8::1]:5061"), "[2001:db8::1]");
    EXPECT_EQ(UriHost("tel:+1555"), "");
}

// A line's transport: its setting, or what its addresses ask for; the stack gets the addresses
// in the form it takes for that transport.
TEST(SipConf, TheTransportComesFromTheSettingOrTheAddresses) {
    const struct {
        const char* line;
        Transport transport;
        // With UDP the address stays as written. Otherwise the transport parameter is added unless
        // present in any letter case, and it goes before the headers: sip:pbx?x=y over TLS gives
        // sip:pbx;transport=tls?x=y. A sips: address becomes sip: with transport=tls.
        const char* registrarSent;
    } cases[] = {
        {"registrar = sip:pbx\n", Transport::Udp, "sip:pbx"},
        {"transport = tcp\nregistrar = sip:pbx:5080\n", Transport::Tcp, "sip:pbx:5080;transport=tcp"},
        {"transport = tls\nregistrar = sip:pbx?x=y\n", Transport::Tls, "sip:pbx;transport=tls?x=y"},
        {"registrar = sips:pbx:5061\n", Transport::Tls, "sip:pbx:5061;transport=tls"},
        {"registrar = sip:pbx;Transport=TCP\n", Transport::Tcp, "sip:pbx;Transport=TCP"},
        {"transport = tls\nregistrar = sips:pbx;transport=tls\n", Transport::Tls, "sip:pbx;transport=tls"},
        {"handset = sip:205@pbx;transport=tls\nregistrar = sip:pbx\n", Transport::Tls,
         "sip:pbx;transport=tls"},
    };
    for (const auto& k : cases) {
        SipConf c;
        std::vector<std::string> faults;
        ASSERT_TRUE(ParseSipConf(std::string("[line \"A\"]\nuser = 1\n") + k.line, c, faults))
            << k.line << faults.front();
        // In the last case only the handset names TLS, yet it decides for the registrar too.
        EXPECT_EQ(c.lines[0].transport, k.transport) << k.line;
        EXPECT_EQ(UriOver(c.lines[0].registrar, c.lines[0].transport), k.registrarSent) << k.line;
    }
    SipConf c;
    std::vector<std::string> faults;
    // The same tls_listen without a certificate is a fault in the table above.
    ASSERT_TRUE(
        ParseSipConf("tls_listen = 127.0.0.1:5061\ntls_certificate = /etc/s.pem\ntls_ca = /etc/ca.pem\n"
                     "[line \"A\"]\nuser = 1\n",
                     c, faults));
    EXPECT_EQ(c.tlsListen, "127.0.0.1:5061");
    EXPECT_EQ(c.tlsCertificate, "/etc/s.pem");
    EXPECT_EQ(c.tlsCa, "/etc/ca.pem");
}
