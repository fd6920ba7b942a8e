// SIP over TLS towards a line's registrar: a real peer (baresip, listening for TLS with a
// certificate made by the test) is reached only when its certificate comes from a trusted
// authority and is for the registrar's host; otherwise the line's record says why it was refused.

#include "Root.h"
#include "TestRoot.h"

#include "SipPhone.h"

#include <gtest/gtest.h>

using dict::sipline::test::FreeSipPort;
using dict::sipline::test::MakeTestCertificates;
using dict::sipline::test::ReadText;
using dict::sipline::test::SipPhone;
using dict::sipline::test::WaitText;

TEST(SipTls, TheRegistrarIsReachedOnlyWithATrustedCertificateForItsHost) {
    const struct {
        const char* peer;   // the registrar's certificate
        bool trustStore;    // the system's trust store in place of the test's authority
        const char* record; // what the line's record says
    } cases[] = {
        {"good", false, "the registrar refused it ("}, // reached: the phone is no registrar
        {"other", false,
         "the registrar's TLS connection is refused: the certificate \"/CN=other\" is not for "
         "\"127.0.0.1\""},
        {"rogue", false,
         "the registrar's TLS connection is refused: the certificate \"/CN=rogue\" is not trusted"},
        {"good", true,
         "the registrar's TLS connection is refused: the certificate \"/CN=good\" is not trusted"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.peer) + (k.trustStore ? " (trust store)" : ""));
        dict::test::TestRoot root;
        const std::string certs = root.File("certs");
        ASSERT_TRUE(MakeTestCertificates(certs)) << ReadText(certs + "/make.log");
        const int port = FreeSipPort();
        SipPhone registrar(root.File("registrar"), "/dev/null", port, false, certs + "/" + k.peer + ".pem");
        ASSERT_TRUE(registrar.Alive()) << registrar.Log();
        std::ofstream(dict::ConfigDir() + "/sipline.conf")
            << "listen = 127.0.0.1:0\n"
            << (k.trustStore ? "" : "tls_ca = " + certs + "/ca.pem\n")
            << "[line \"Voice Modem 1\"]\nuser = 201\n"
            << "registrar = sips:127.0.0.1:" << port + 1 << "\n";
        dict::test::Child exchange({DICT_SIPLINE, "serve"}, root.File("sipline.log"));
        EXPECT_TRUE(
            WaitText(root.File("sipline.log"), "line \"Voice Modem 1\": " + std::string(k.record), 10000))
            << ReadText(root.File("sipline.log"));
        const bool reached = registrar.Log().find("REGISTER sip") != std::string::npos;
        EXPECT_EQ(reached, std::string(k.peer) == "good" && !k.trustStore) << registrar.Log();
    }
}
