#pragma once
// The SIP exchange's settings (sipline.conf in the layer's configuration folder): where it
// listens for SIP, the RTP ports, and one section per voice-modem line that a SIP account
// serves:
//
//   listen = 0.0.0.0:5060          # SIP over UDP and TCP
//   tls_listen = 0.0.0.0:5061      # optional: SIP over TLS too, with tls_certificate
//   tls_certificate = /etc/sipline/cert.pem  # the exchange's certificate and key (PEM)
//   tls_ca = /etc/sipline/ca.pem   # optional: the only authorities trusted for TLS peers;
//                                  # the system's trust store when missing
//   rtp_ports = 10000-10999
//   rtp_timeout_ms = 10000         # a call without RTP for so long is hung up
//   jitter_ms = 40                 # what the jitter buffer holds before it plays
//   [line "Voice Modem 1"]         # the modem of the line simulator that rings
//   user = 201                     # calls must be addressed to this user
//   registrar = sip:pbx.example.org  # optional: register as user@domain there
//   domain = pbx.example.org       # optional, the registrar's host when missing
//   auth_user = 201                # optional, the user when missing
//   expires = 300                  # optional, the registration's lifetime in seconds
//   handset = sip:205@pbx.example.org  # optional: called when the line goes off-hook itself
//   transport = tls                # optional: udp, tcp or tls towards the registrar and handset;
//                                  # a "sips:" address or ";transport=" gives it too
//
// The digest password of a registering line is no setting: it lives protected in the
// registry ("sipline password <line>" stores it).

#include <string>
#include <vector>

namespace dict::sipline {

enum class Transport { Udp, Tcp, Tls };

struct SipLineConf {
    std::string modem;     // the section name
    std::string user;      // the user part calls are addressed to
    std::string registrar; // "" listens without registering
    std::string domain;
    std::string authUser;
    int expires = 300;
    std::string handset; // "" leaves a call the line places without a far end
    Transport transport = Transport::Udp;
};

struct SipConf {
    std::string listen = "0.0.0.0:5060";
    int rtpMin = 10000, rtpMax = 10999;
    int rtpTimeoutMs = 10000;
    int jitterMs = 40;
    std::string tlsListen; // "" takes no calls over TLS
    std::string tlsCertificate, tlsCa;
    std::vector<SipLineConf> lines;
};

// Parses the settings text; false with one message per fault (the line number first) when a
// value is out of range, a key is unknown, a line lacks its user or two lines share a user or a
// modem. A text that fails gives no settings at all.
bool ParseSipConf(const std::string& text, SipConf& out, std::vector<std::string>& faults);

// The transport a URI asks for: "sips:" is TLS, else its ";transport=" parameter; false when
// that parameter names none of udp, tcp, tls. `given` is false when the URI names none.
bool UriTransport(const std::string& uri, Transport& out, bool& given);
// The URI as the SIP stack takes it over the transport: ";transport=tcp|tls" added when the URI
// names no transport itself, "sips:" written as "sip:" with ";transport=tls".
std::string UriOver(const std::string& uri, Transport t);

// The host of a "sip:" or "sips:" URI ("sip:user@host:port;params" gives "host"), "" when none.
std::string UriHost(const std::string& uri);
} // namespace dict::sipline
