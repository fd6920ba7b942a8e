#pragma once
// The SIP exchange: it answers SIP calls addressed to its lines and puts each through to the
// line's voice modem of the line simulator as a caller would, so that the line applications
// (the telephone server and its engines) see an ordinary voice-modem call. The caller's G.711
// sound reaches the modem as the simulator's caller sound, keypad events (RFC 4733, or SIP INFO)
// as the caller's keys; what the modem plays goes back over RTP. A hang-up on either side ends
// the call on the other; a caller whose RTP stops is hung up after the time-out.
//
// Lines with a registrar register there (digest authentication with the password stored
// protected in the registry) and are closed on the simulator while their registration fails;
// the SIP stack retries with growing waits.
//
// Runs on the thread that calls Run, in the SIP library's event loop.

#include "SipConf.h"

#include <memory>
#include <string>
#include <vector>

namespace dict::sipline {

class SipGate {
public:
    explicit SipGate(SipConf conf);
    ~SipGate();
    SipGate(const SipGate&) = delete;
    SipGate& operator=(const SipGate&) = delete;

    // Opens the SIP socket and starts the registrations; false with a message when it cannot.
    bool Start(std::string& error);
    // Serves until Stop (safe from a signal handler) or a fatal error.
    void Run();
    static void Stop();
    // The SIP address the exchange listens on ("127.0.0.1:5060"), after Start.
    std::string ListenAddress() const;
    // The address it takes calls over TLS on, "" when it takes none.
    std::string TlsListenAddress() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

// The TLS files of the settings (tls_certificate: certificate and key in PEM; tls_ca: authorities
// in PEM) as the exchange would load them; false with what is wrong.
bool CheckTlsFiles(const SipConf& conf, std::vector<std::string>& faults);

// The registry key of a line's settings that are no file settings (its password).
std::string LineRegKey(const std::string& modem);
// Stores / reads a line's digest password, protected for the current user.
bool StoreLinePassword(const std::string& modem, const std::string& password, std::string& error);
bool ReadLinePassword(const std::string& modem, std::string& password);
} // namespace dict::sipline
