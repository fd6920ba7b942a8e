#pragma once
// For tests: a real SIP phone. baresip runs headless in a folder of its own, with a WAV file as its
// microphone, what it hears written by its sound-file module, and its keypad and calls driven over
// its TCP control socket.

#include "ChildProcess.h"
#include "LineSim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dict::sipline::test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dict::linesim::Rms;
using dict::test::Child;

namespace detail {
inline double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}
inline void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
inline std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace detail

inline std::string ReadText(const std::string& path) {
    return detail::ReadText(path);
}

// Waits until the text shows up in a log file; false after `ms`.
inline bool WaitText(const std::string& path, const std::string& text, int ms) {
    for (int i = 0; i < ms / 100; ++i) {
        if (ReadText(path).find(text) != std::string::npos)
            return true;
        detail::Sleep(100);
    }
    return false;
}

inline int FreeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// A port for a phone that listens at a fixed SIP port: the phone also takes the next port (for
// TLS), so both must be free.
inline int FreeSipPort() {
    auto freePort = [](int port, int type) {
        const int s = ::socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    };
    for (int tries = 0; tries < 50; ++tries) {
        const int port = FreeTcpPort();
        if (port > 0 && port < 65535 && freePort(port, SOCK_DGRAM) && freePort(port + 1, SOCK_STREAM) &&
            freePort(port + 1, SOCK_DGRAM))
            return port;
    }
    return -1;
}

// Certificates for SIP over TLS, made afresh in the folder with openssl: "ca.pem" the authority,
// "good.pem" (certificate and key) signed by it for 127.0.0.1 and localhost, "other.pem" signed by
// it for another name, "rogue.pem" for 127.0.0.1 from an authority nobody trusts. False when
// openssl fails.
inline bool MakeTestCertificates(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream(folder + "/make.sh") << R"(set -e
ca() { openssl req -x509 -newkey rsa:2048 -nodes -keyout $1.key -out $1.pem -days 2 -subj /CN=$1; }
cert() {
  openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj /CN=$1
  printf 'subjectAltName=%s\n' "$2" > $1.ext
  openssl x509 -req -in $1.csr -CA $3.pem -CAkey $3.key -CAcreateserial -out $1.crt -days 2 -extfile $1.ext
  cat $1.crt $1.key > $1.pem
}
ca ca
ca rogueca
cert good IP:127.0.0.1,DNS:localhost ca
cert other DNS:other.example.org ca
cert rogue IP:127.0.0.1,DNS:localhost rogueca
)";
    const std::string cmd = "cd '" + folder + "' && sh make.sh >make.log 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Waits for sound in what a phone hears (heard() gives all of it) after the sample `from`, then for
// 700 ms of quiet; the sample where the quiet began, 0 on time-out.
template <class Heard> size_t WaitPromptIn(const Heard& heard, size_t from, int timeoutMs) {
    const auto start = Clock::now();
    bool sound = false;
    while (detail::Since(start) * 1000 < timeoutMs) {
        const std::vector<int16_t> h = heard();
        for (size_t i = from; i + 800 <= h.size(); i += 800) {
            const double r = Rms(h, i, 800);
            if (r > 300)
                sound = true;
            else if (sound && r < 100 && i + 5600 <= h.size() && Rms(h, i, 5600) < 100)
                return i;
        }
        detail::Sleep(100);
    }
    return 0;
}

// A SIP phone: baresip with its own folder, the microphone file given, what it hears written
// by its sound-file module, and its commands over its TCP control socket.
class SipPhone {
public:
    // sipPort 0: ports the system chooses (a fixed port gives TLS the next one too); autoAnswer: the
    // phone takes incoming calls at once; certificate: the phone's own for TLS (certificate and key).
    SipPhone(const std::string& folder, const std::string& microphone, int sipPort = 0,
             bool autoAnswer = false, const std::string& certificate = "")
        : m_folder(folder) {
        fs::create_directories(folder);
        // A port found free may be taken by another program before the phone binds it (a busy
        // machine runs many): a phone that could not start is started again on another control
        // port (a SIP port given stays: the test has told others of it).
        for (int attempt = 0; attempt < 3; ++attempt)
            if (Start(microphone, sipPort, autoAnswer, certificate))
                break;
    }
    bool Alive() { return m_proc && m_proc->Alive(); }
    void Kill() {
        if (m_proc)
            m_proc->Signal(SIGKILL);
    }
    bool Dial(const std::string& uri) { return Command("dial", uri); }
    bool Keys(const std::string& keys) {
        for (char k : keys) {
            if (!Command("sndcode", std::string(1, k)))
                return false;
            detail::Sleep(250);
        }
        return true;
    }
    bool HangUp() { return Command("hangup", ""); }
    std::string Log() const { return detail::ReadText(m_folder + "/baresip.log"); }

    // Everything heard so far (the decoded sound the module is writing, header not yet final).
    std::vector<int16_t> Heard() const { return Dump("-dec.wav"); }
    // Everything the phone sent so far: its microphone's sound as it went to the encoder, which
    // a starved phone may have fed with less than the file holds.
    std::vector<int16_t> Sent() const { return Dump("-enc.wav"); }
    // Waits for sound after the sample `from`, then for 700 ms of quiet; the sample where the
    // quiet began, 0 on time-out.
    size_t WaitPrompt(size_t from, int timeoutMs) const {
        return WaitPromptIn([this] { return Heard(); }, from, timeoutMs);
    }

private:
    // Starts baresip on a control port found free; false when it could not bind its ports (or
    // ended at once).
    bool Start(const std::string& microphone, int sipPort, bool autoAnswer, const std::string& certificate) {
        const std::string& folder = m_folder;
        m_proc.reset();
        std::error_code ec;
        fs::remove(folder + "/baresip.log", ec); // what it says is of this start alone
        m_ctrl = FreeTcpPort();
        std::ofstream(folder + "/config") << "poll_method epoll\n"
                                             "sip_listen 127.0.0.1:"
                                          << sipPort
                                          << "\n"
                                             "audio_player alsa,null\n"
                                             "audio_alert alsa,null\n"
                                             "audio_source aufile,"
                                          << microphone
                                          << "\n"
                                             "ausrc_srate 8000\nauplay_srate 8000\n"
                                             "ausrc_channels 1\nauplay_channels 1\n"
                                             "module_path /usr/lib/baresip/modules\n"
                                             "module g711.so\nmodule aufile.so\nmodule alsa.so\n"
                                             "module sndfile.so\nmodule ctrl_tcp.so\n"
                                             "module_app account.so\nmodule_app menu.so\n"
                                             "ctrl_tcp_listen 127.0.0.1:"
                                          << m_ctrl << "\nsnd_path " << folder << "\n";
        if (!certificate.empty())
            std::ofstream(folder + "/config", std::ios::app) << "sip_certificate " << certificate << "\n";
        std::ofstream(folder + "/accounts")
            << "<sip:phone@127.0.0.1>;regint=0" << (autoAnswer ? ";answermode=auto" : "") << "\n";
        m_proc = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/baresip", "-f", folder},
                                         folder + "/baresip.log");
        for (int i = 0; i < 50; ++i) {
            if (Command("uuid", ""))
                return true;
            if (!m_proc->Alive() || Log().find("in use") != std::string::npos)
                return false;
            detail::Sleep(100);
        }
        return true; // alive and slow: as before, the commands will tell
    }
    // The sound of the module's file whose name ends so.
    std::vector<int16_t> Dump(const char* suffix) const {
        std::vector<int16_t> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(m_folder, ec)) {
            const std::string name = e.path().filename().string();
            const size_t n = std::strlen(suffix);
            if (name.size() < n || name.compare(name.size() - n, n, suffix) != 0)
                continue;
            const std::string b = detail::ReadText(e.path());
            const size_t data = b.find("data");
            if (data == std::string::npos || data + 8 > b.size())
                continue;
            out.resize((b.size() - data - 8) / 2);
            std::memcpy(out.data(), b.data() + data + 8, out.size() * 2);
        }
        return out;
    }
    bool Command(const std::string& command, const std::string& params) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_ctrl));
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (ok) {
            const std::string body =
                "{\"command\":\"" + command + "\",\"params\":\"" + params + "\",\"token\":\"t\"}";
            const std::string net = std::to_string(body.size()) + ":" + body + ",";
            ok = ::send(s, net.data(), net.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(net.size());
            // the response carries "ok"; events may come first
            std::string got;
            const auto start = Clock::now();
            while (ok && got.find("\"response\":true") == std::string::npos && detail::Since(start) < 5) {
                timeval tv{0, 200000};
                ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char buf[2048];
                const ssize_t n = ::recv(s, buf, sizeof buf, 0);
                if (n == 0)
                    break;
                if (n > 0)
                    got.append(buf, static_cast<size_t>(n));
            }
            ok = got.find("\"ok\":true") != std::string::npos;
        }
        ::close(s);
        return ok;
    }

    std::string m_folder;
    int m_ctrl = -1;
    std::unique_ptr<Child> m_proc;
};
} // namespace dict::sipline::test
