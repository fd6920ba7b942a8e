// SIP over TLS and TCP towards a line's registrar: a real peer (baresip, listening for TLS with a
// certificate made by the test) is reached over TLS only when its certificate comes from a trusted
// authority and is for the registrar's host; otherwise the line's record says why it was refused.

#include "platform/base/Root.h"
#include "platform/testsupport/TestRoot.h"

#include "platform/sipline/testsupport/SipPhone.h"

#include <gtest/gtest.h>

using dict::sipline::test::FreeSipPort;
using dict::sipline::test::MakeTestCertificates;
using dict::sipline::test::ReadText;
using dict::sipline::test::SipPhone;
using dict::sipline::test::WaitText;

TEST(SipTls, TheRegistrarIsReachedOnlyWithATrustedCertificateForItsHost) {
    const struct {
        const char* peer;      // the registrar's certificate
        bool trustStore;       // the system's trust store in place of the test's authority
        const char* record;    // what the line's record says
        const char* registrar; // its address, "%d" its SIP port; TLS takes the next one
        const char* request;   // how the registrar got the REGISTER, "" when it got none
    } cases[] = {
        // reached: the phone is no registrar and says so
        {"good", false, "the registrar refused it (", "sips:127.0.0.1:%d",
         "REGISTER sip:127.0.0.1:%d;transport=tls"},
        {"good", false, "the registrar refused it (", "sip:127.0.0.1:%d;transport=tcp",
         "REGISTER sip:127.0.0.1:%d;transport=tcp"},
        {"other", false,
         "the registrar's TLS connection is refused: the certificate \"/CN=other\" is not for "
         "\"127.0.0.1\"",
         "sips:127.0.0.1:%d", ""},
        {"rogue", false,
         "the registrar's TLS connection is refused: the certificate \"/CN=rogue\" is not trusted",
         "sips:127.0.0.1:%d", ""},
        {"good", true,
         "the registrar's TLS connection is refused: the certificate \"/CN=good\" is not trusted",
         "sip:127.0.0.1:%d;transport=tls", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.peer) + (k.trustStore ? " (trust store) " : " ") + k.registrar);
        dict::test::TestRoot root;
        const std::string certs = root.File("certs");
        ASSERT_TRUE(MakeTestCertificates(certs)) << ReadText(certs + "/make.log");
        const int port = FreeSipPort();
        const bool tls = std::string(k.registrar).find("tcp") == std::string::npos;
        auto at = [&](const char* form) {
            char text[128];
            std::snprintf(text, sizeof text, form, tls ? port + 1 : port);
            return std::string(text);
        };
        SipPhone registrar(root.File("registrar"), "/dev/null", port, false, certs + "/" + k.peer + ".pem");
        ASSERT_TRUE(registrar.Alive()) << registrar.Log();
        std::ofstream(dict::ConfigDir() + "/sipline.conf")
            << "listen = 127.0.0.1:0\n"
            << (k.trustStore ? "" : "tls_ca = " + certs + "/ca.pem\n")
            << "[line \"Voice Modem 1\"]\nuser = 201\n"
            << "registrar = " << at(k.registrar) << "\n";
        dict::test::Child exchange({DICT_SIPLINE, "serve"}, root.File("sipline.log"));
        EXPECT_TRUE(
            WaitText(root.File("sipline.log"), "line \"Voice Modem 1\": " + std::string(k.record), 10000))
            << ReadText(root.File("sipline.log"));
        if (*k.request)
            EXPECT_NE(registrar.Log().find(at(k.request)), std::string::npos) << registrar.Log();
        else
            EXPECT_EQ(registrar.Log().find("REGISTER"), std::string::npos) << "never reached\n"
                                                                           << registrar.Log();
    }
}
