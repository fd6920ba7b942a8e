// linesim: the line simulator and its caller side.
//
//   linesim serve [--config FILE]           play the exchange and the modems of the settings
//   linesim call MODEM [options]            call a modem and talk to it (see Usage)
//   linesim status | close MODEM | remove MODEM | fault KEY VALUE MODEM | quit

#include "CLocale.h"
#include "LineSim.h"
#include "SimConfig.h"
#include "SimServer.h"
#include "WavImage.h"
#include "Wire.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace dict::linesim;

namespace {
// Turns the command line into one of three roles: serving the simulated line, placing a call on
// it, or sending one control command. The first argument picks the role, and the role's result
// becomes the exit status: 0 for success, 1 for failure, 2 for bad usage. Serving loads the
// settings, starts the server and blocks in its run loop, with this pointer as the signal
// handler's way to reach it. Calling connects, dials and waits for an answer, then plays, types
// and listens through one Caller until the call ends.
SimServer* g_server = nullptr;

// A signal that comes after Serve has cleared the pointer does nothing.
void OnSignal(int) {
    if (g_server)
        g_server->Stop();
}

int Usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  linesim serve [--config FILE]\n"
                 "  linesim call MODEM [--play IN.wav] [--record OUT.wav] [--digits KEYS] [--digit-gap MS]\n"
                 "                     [--digits-after MS] [--hangup-after SEC] [--timeout SEC] [-i]\n"
                 "  linesim status | close MODEM | remove MODEM | fault KEY VALUE MODEM | quit\n"
                 "MODEM is the modem's name or its number from 1. With -i, commands are read from the\n"
                 "terminal: digits KEYS | play FILE.wav | record FILE.wav | hangup | wait SEC | quit\n");
    return 2;
}

int Serve(int argc, char** argv) {
    std::string path = DefaultConfigPath();
    // A trailing --config without a file fails the bound test and ends in the usage text. If the
    // option is repeated, the last one wins.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc)
            path = argv[++i];
        else
            return Usage();
    }
    SimConfig config;
    std::string error;
    if (!LoadConfig(path, config, error)) {
        std::fprintf(stderr, "linesim: %s\n", error.c_str());
        return 1;
    }
    SimServer server(config);
    if (!server.Start(dict::wire::SocketPath(), error)) {
        std::fprintf(stderr, "linesim: %s\n", error.c_str());
        return 1;
    }
    // Set before the handlers are installed, so the first signal they catch already finds the
    // server.
    g_server = &server;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Otherwise a write to a peer that has closed its socket would kill the process; ignored, the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("linesim: %zu modem(s) on %s\n", config.modems.size(), dict::wire::SocketPath().c_str());
    for (size_t i = 0; i < config.modems.size(); ++i)
        std::printf("  %zu \"%s\" (wave in \"%s\", wave out \"%s\")\n", i + 1, config.modems[i].name.c_str(),
                    config.modems[i].waveIn.c_str(), config.modems[i].waveOut.c_str());
    // Run blocks, and stdout into a pipe or file is fully buffered, so a reader would not see
    // these lines while the server runs.
    std::fflush(stdout);
    server.Run();
    // The server is a local of this function, so the pointer must be gone before it is destroyed.
    g_server = nullptr;
    return 0;
}

// A WAV file as line samples (8000 Hz mono).
bool LoadLineWav(const std::string& path, std::vector<int16_t>& out) {
    dict::mm::PcmSource src;
    if (!dict::mm::LoadPcmWav(path, src) || src.rate == 0)
        return false;
    // Rate change by picking frames, without interpolation. A 16000 Hz file of 32000 frames gives
    // 16000 samples, and sample 5 reads frame 10. Rounding down in both divisions keeps the frame
    // index below src.frames. A zero rate was refused above because it divides here.
    unsigned long long n = src.frames * kLineRate / src.rate;
    out.resize(static_cast<size_t>(n));
    for (unsigned long long i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(src.Get(i * src.rate / kLineRate, 0, 1));
    return true;
}

bool SaveLineWav(const std::string& path, const std::vector<int16_t>& s) {
    // Mono 16 bit: 2 bytes per frame, so the byte rate is twice the sample rate.
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kLineRate, kLineRate * 2, 2, 16, 0};
    auto header = dict::mm::MakePcmWavHeader(f, static_cast<DWORD>(s.size() * 2));
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (int16_t v : s) {
        // WAV data is little-endian, so the low byte goes first whatever the host's order: 0x1234
        // is written as 34 12.
        char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
        o.write(b, 2);
    }
    // Stream errors stick, so this one test also reports a failed open or an earlier failed write.
    return static_cast<bool>(o);
}

int Call(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    std::string modem = argv[2], play, record, digits;
    int digitGap = 300, digitsAfter = 1000;
    // A negative hangupAfter means no limit; 0 hangs up as soon as the listening loop starts.
    double hangupAfter = -1, timeout = 30;
    bool interactive = false;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value, so the loop doesn't take it for an option. A missing value reads
        // as empty, which atoi turns into 0.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--play")
            play = next();
        else if (a == "--record")
            record = next();
        else if (a == "--digits")
            digits = next();
        else if (a == "--digit-gap")
            digitGap = std::atoi(next().c_str());
        else if (a == "--digits-after")
            digitsAfter = std::atoi(next().c_str());
        else if (a == "--hangup-after")
            hangupAfter = dict::StrToDouble(next().c_str(), nullptr);
        else if (a == "--timeout")
            timeout = dict::StrToDouble(next().c_str(), nullptr);
        else if (a == "-i")
            interactive = true;
        else
            return Usage();
    }
    // Loaded before connecting, so an unreadable file never places a call.
    std::vector<int16_t> speech;
    if (!play.empty() && !LoadLineWav(play, speech)) {
        std::fprintf(stderr, "linesim: cannot read %s as a PCM WAV file\n", play.c_str());
        return 1;
    }
    Caller caller;
    if (!caller.Connect()) {
        std::fprintf(stderr, "linesim: no line simulator serves %s\n", dict::wire::SocketPath().c_str());
        return 1;
    }
    caller.Dial(modem);
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole wait: each pass gets only the time left, so repeated rings can't
    // stretch it. A timeout of 1.5 gives 1500 ms.
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(timeout * 1000));
    CallEvent e;
    while (!caller.Connected()) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || !caller.NextEvent(e, left)) {
            std::fprintf(stderr, "linesim: the modem did not answer in time\n");
            return 1;
        }
        if (e == CallEvent::Ringing)
            std::printf("ring %d\n", caller.Rings());
        else
            std::printf("%s\n", CallEventName(e));
        std::fflush(stdout);
        if (e == CallEvent::Busy || e == CallEvent::NoAnswer || e == CallEvent::Unknown ||
            e == CallEvent::HungUp)
            return 1;
    }
    auto connectedAt = Clock::now();
    // Speech plays on its own thread so that keys and hangup work meanwhile. The thread uses
    // caller and speech by reference, so it must be joined before this function returns.
    std::thread speaker;
    if (!speech.empty())
        speaker = std::thread([&] { caller.Speak(speech); });
    if (interactive) {
        std::string line;
        std::printf("> ");
        std::fflush(stdout);
        while (caller.Connected() && std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string verb, arg;
            in >> verb;
            // Takes the rest of the line, so "play my file.wav" keeps the space in the file name.
            std::getline(in >> std::ws, arg);
            if (verb == "digits" || verb == "d") {
                caller.Type(arg, digitGap);
            } else if (verb == "play") {
                std::vector<int16_t> s;
                if (LoadLineWav(arg, s))
                    caller.Speak(s);
                else
                    std::printf("cannot read %s\n", arg.c_str());
            } else if (verb == "record") {
                std::printf(SaveLineWav(arg, caller.Heard()) ? "saved %s\n" : "cannot write %s\n",
                            arg.c_str());
            } else if (verb == "wait") {
                std::this_thread::sleep_for(std::chrono::milliseconds(
                    static_cast<int>(dict::StrToDouble(arg.c_str(), nullptr) * 1000)));
            } else if (verb == "hangup" || verb == "quit") {
                break;
            } else if (!verb.empty()) {
                std::printf("digits KEYS | play FILE.wav | record FILE.wav | wait SEC | hangup\n");
            }
            std::printf("> ");
            std::fflush(stdout);
        }
    } else {
        // --digits and --hangup-after take effect only without -i. The hangup time counts from the
        // answer, so the pause before the digits and the typing use it up too.
        if (!digits.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(digitsAfter));
            caller.Type(digits, digitGap);
        }
        // listen until the modem hangs up or our time is over
        while (caller.Connected()) {
            if (hangupAfter >= 0 &&
                Clock::now() - connectedAt >= std::chrono::milliseconds(static_cast<int>(hangupAfter * 1000)))
                break;
            // The short wait lets the loop test the hangup time again at least about every 100 ms,
            // even when no event comes.
            caller.NextEvent(e, 100);
        }
    }
    // Read before our own HangUp, so the closing message reflects how the call stood until then.
    bool hungUpByModem = caller.Seen(CallEvent::HungUp);
    caller.HangUp();
    // Destroying a thread that is still joinable would terminate the program.
    if (speaker.joinable())
        speaker.join();
    std::printf(hungUpByModem ? "the modem hung up\n" : "hung up\n");
    if (!record.empty() && !SaveLineWav(record, caller.Heard())) {
        std::fprintf(stderr, "linesim: cannot write %s\n", record.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string verb = argv[1];
    if (verb == "serve")
        return Serve(argc, argv);
    if (verb == "call")
        return Call(argc, argv);
    if (verb == "status" || verb == "placed" || verb == "close" || verb == "remove" || verb == "fault" ||
        verb == "quit") {
        // Arguments are joined with single spaces, so "close 2" arrives as one command string.
        std::string command = verb;
        for (int i = 2; i < argc; ++i)
            command += std::string(" ") + argv[i];
        std::string reply;
        bool ok = Control(command, &reply);
        // Printed on failure too; a newline is added unless the reply already ends in one, so an
        // empty reply prints a blank line.
        std::printf("%s%s", reply.c_str(), !reply.empty() && reply.back() == '\n' ? "" : "\n");
        return ok ? 0 : 1;
    }
    return Usage();
}
