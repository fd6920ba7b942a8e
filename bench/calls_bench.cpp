// Simultaneous calls: the telephone server (the ringmoor program, a process of its own) on the
// line simulator with N modems, one real engine process for each line, N scripted callers who log
// in and dictate at the same time. A line has dropped audio when its saved recording is shorter
// than the time it recorded by more than a few blocks. Reported for each N: the lines that dropped,
// and the engines' CPU (share of one core) and resident memory per line, from /proc.
//
// Run it by hand (about five minutes): build/bench/calls_bench. The largest N whose
// dropped_lines is 0 is what this machine carries.

#include "LineSim.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "TestRoot.h"
#include "User.h"

#include "../phone/app/testdata/CallStand.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace dict::test;
using dict::linesim::CallEvent;

const char kKey[] = "Software\\Quorvan\\Ringmoor";
constexpr int kQuietMs = 900;
constexpr double kDictation = 8.0; // seconds each caller speaks
// The caller notices a prompt's end up to about half a second after the recording began (the
// line's buffering and the beep); beyond that, a few blocks of the line's audio.
constexpr double kDropTolerance = 0.8;

// CPU seconds (user and system) of a process so far; 0 when it is gone.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in MB.
double RssMb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct RunResult {
    bool started = false;
    int dropped = 0;
    double cpuPerLine = 0, rssPerLine = 0;
};

RunResult RunCalls(int lines) {
    RunResult result;
    TestRoot root;
    const std::string log = root.File("programs.log"), users = root.File("users");
    fs::create_directories(users);
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
    if (RunProgram({DICT_ENGINE, "/RegServer"}, log) != 0 || RunProgram({DICT_DEMOINST}, log) != 0)
        return result;
    for (int i = 1; i <= lines; ++i)
        if (RunProgram({DICT_DEMOINST, "Demo" + std::to_string(i), std::to_string(1000 + i), "1234"}, log) !=
            0)
            return result;
    {
        dict::phone::SetProductKey(kKey);
        ErrorSlot slot;
        CRegOpt options, set;
        if (!options.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER) ||
            !set.ReadRegOpt(slot, CString(kKey) + "\\Set", HKEY_CURRENT_USER))
            return result;
        options.SetStr("FoldRoot", (users + "/").c_str());
        options.SetStr("FoldTemp", root.File("tmp").c_str());
        if (!options.WriteRegOpt(slot))
            return result;
    }
    std::string conf = "ring_ms = 100\nmax_rings = 20\nconnect_ms = 20\n";
    for (int i = 1; i <= lines; ++i)
        conf +=
            "[modem \"Voice Modem " + std::to_string(i) + "\"]\nport = ttyS" + std::to_string(i - 1) + "\n";
    dict::linesim::SimProcess sim(conf);
    if (!sim.Running())
        return result;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Child server({DICT_RINGMOOR}, root.File("ringmoor.log"));
    auto open = [&] {
        std::string status;
        if (!dict::linesim::Control("status", &status))
            return false;
        int n = 0;
        for (size_t at = status.find("opens=1"); at != std::string::npos; at = status.find("opens=1", at + 1))
            ++n;
        return n == lines;
    };
    const auto start = Clock::now();
    while (!open() && Since(start) < 60 && server.Alive())
        Sleep(100);
    if (!open()) {
        std::fprintf(stderr, "the lines did not open: %s\n", ReadAll(root.File("ringmoor.log")).c_str());
        return result;
    }
    result.started = true;

    const std::vector<int16_t> speech = Speech(
        root.Path(), "A dictation on one of many lines at the same time, recorded as it comes.", kDictation);
    std::vector<double> recorded(lines, 0);
    std::atomic<int> speaking{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < lines; ++i)
        callers.emplace_back([&, i] {
            Caller caller;
            Ear ear(caller);
            if (!caller.Connect() || !caller.Dial(std::to_string(i + 1)) ||
                !caller.WaitFor(CallEvent::Connected, 30000) || ear.WaitQuiet(kQuietMs, 60000) <= 0)
                return;
            auto typeOver = [&](const std::string& keys) {
                caller.Type(keys, 120);
                Sleep(200);
                ear.Mark();
            };
            typeOver(std::to_string(1001 + i) + "#");
            if (!ear.WaitSound(30000))
                return;
            Sleep(300);
            typeOver("1234#");
            if (!ear.WaitSound(30000))
                return;
            Sleep(300);
            caller.Type("1");
            if (ear.WaitQuiet(kQuietMs, 60000) <= 0)
                return;
            const auto rec = Clock::now() - std::chrono::milliseconds(kQuietMs);
            ++speaking;
            caller.Speak(speech);
            Sleep(300);
            recorded[i] = Since(rec);
            caller.Type("#");
            ear.WaitQuiet(kQuietMs, 30000);
            --speaking;
            caller.HangUp();
        });
    // the engines' CPU while all lines record
    const std::vector<pid_t> engines = EnginesOfRoot(root.Path(), DICT_ENGINE);
    const auto waitAll = Clock::now();
    while (speaking.load() < lines && Since(waitAll) < 90)
        Sleep(50);
    double cpu0 = 0;
    for (pid_t p : engines)
        cpu0 += CpuSeconds(p);
    const auto t0 = Clock::now();
    Sleep(static_cast<int>(kDictation * 1000 * 0.8));
    double cpu1 = 0, rss = 0;
    for (pid_t p : engines) {
        cpu1 += CpuSeconds(p);
        rss += RssMb(p);
    }
    const double elapsed = Since(t0);
    for (std::thread& t : callers)
        t.join();
    result.cpuPerLine = (cpu1 - cpu0) / elapsed / lines * 100.0;
    result.rssPerLine = rss / lines;

    // every line's recording, saved under its final name
    for (int i = 0; i < lines; ++i) {
        double length = -1;
        // the default rules: "<user>_<number>_<date>_<time>.wav" in the root folder
        const std::string prefix = "Demo" + std::to_string(i + 1) + "_";
        const auto since = Clock::now();
        while (length < 0 && Since(since) < 20) {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(users, ec))
                if (e.path().extension() == ".wav" && e.path().filename().string().rfind(prefix, 0) == 0)
                    ReadWav(e.path().string(), nullptr, &length);
            if (length < 0)
                Sleep(200);
        }
        if (recorded[i] <= 0 || length < recorded[i] - kDropTolerance) {
            ++result.dropped;
            std::fprintf(stderr, "line %d: recorded %.2f s, saved %.2f s\n", i + 1, recorded[i], length);
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(root.Path(), ec))
                if (e.path().extension() == ".wav")
                    std::fprintf(stderr, "  %s\n", e.path().c_str());
        }
    }
    server.Stop();
    for (pid_t p : EnginesOfRoot(root.Path(), DICT_ENGINE))
        ::kill(p, SIGKILL);
    return result;
}

void BM_SimultaneousCalls(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    RunResult r;
    for (auto _ : state)
        r = RunCalls(lines);
    if (!r.started) {
        state.SkipWithError("the server did not start its lines");
        return;
    }
    state.counters["lines"] = lines;
    state.counters["dropped_lines"] = r.dropped;
    state.counters["cpu_pct_per_line"] = r.cpuPerLine;
    state.counters["rss_MB_per_line"] = r.rssPerLine;
}
BENCHMARK(BM_SimultaneousCalls)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
