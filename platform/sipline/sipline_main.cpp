// sipline: the SIP exchange for the telephone lines layer. It answers SIP calls for the lines
// of sipline.conf and puts them through to the line simulator's voice modems.
//
//   sipline serve [--config FILE]     serves until TERM or INT
//   sipline check [--config FILE]     reads the settings and says what is wrong
//   sipline password LINE             stores LINE's digest password (read from the input)

#include "SipConf.h"
#include "SipGate.h"

#include "ConfigText.h"
#include "Root.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
int Usage() {
    std::fprintf(stderr, "usage: sipline serve [--config FILE] | check [--config FILE] | password LINE\n");
    return 2;
}

bool Load(const std::string& path, dict::sipline::SipConf& conf) {
    const std::string text = dict::ReadConfigText(path);
    if (text.empty() && access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "sipline: no settings in %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> faults;
    if (!dict::sipline::ParseSipConf(text, conf, faults)) {
        for (const auto& f : faults)
            std::fprintf(stderr, "sipline: %s: %s\n", path.c_str(), f.c_str());
        return false;
    }
    if (!dict::sipline::CheckTlsFiles(conf, faults)) {
        for (const auto& f : faults)
            std::fprintf(stderr, "sipline: %s: %s\n", path.c_str(), f.c_str());
        return false;
    }
    if (conf.lines.empty()) {
        std::fprintf(stderr, "sipline: %s names no line\n", path.c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string what = argv[1];
    std::string config = dict::ConfigDir() + "/sipline.conf";
    if (what == "password") {
        if (argc != 3)
            return Usage();
        // no echo on a terminal; the password never appears in the output
        termios saved{};
        const bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
        if (tty) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(0, TCSANOW, &quiet);
            std::fprintf(stderr, "Password for %s: ", argv[2]);
        }
        std::string password;
        std::getline(std::cin, password);
        if (tty) {
            tcsetattr(0, TCSANOW, &saved);
            std::fputc('\n', stderr);
        }
        if (password.size() > 256) {
            std::fprintf(stderr, "sipline: a password has at most 256 characters\n");
            return 1;
        }
        std::string error;
        if (!dict::sipline::StoreLinePassword(argv[2], password, error)) {
            std::fprintf(stderr, "sipline: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (what != "serve" && what != "check")
        return Usage();
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--config" && i + 1 < argc)
            config = argv[++i];
        else
            return Usage();
    }
    dict::sipline::SipConf conf;
    if (!Load(config, conf))
        return 1;
    if (what == "check")
        return 0;
    dict::sipline::SipGate gate(conf);
    std::string error;
    if (!gate.Start(error)) {
        std::fprintf(stderr, "sipline: %s\n", error.c_str());
        return 1;
    }
    std::printf("sipline: listening on %s\n", gate.ListenAddress().c_str());
    if (!gate.TlsListenAddress().empty())
        std::printf("sipline: listening for TLS on %s\n", gate.TlsListenAddress().c_str());
    for (const auto& l : conf.lines)
        std::printf("sipline: line \"%s\" answers sip:%s@%s%s%s\n", l.modem.c_str(), l.user.c_str(),
                    gate.ListenAddress().c_str(), l.registrar.empty() ? "" : ", registered at ",
                    l.registrar.c_str());
    std::fflush(stdout);
    gate.Run();
    return 0;
}
