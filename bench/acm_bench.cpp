// Codec conversion of one hour of 8 kHz speech, file to file, each job done by three whole
// processes in the same iteration: our engine's converting save (wavconv), ffmpeg and sox. Each
// process's CPU time (user and system, start-up included) and elapsed time are taken from its own
// rusage; the counters give the three CPU times, and last the ratios "ratio_ffmpeg" and
// "ratio_sox": the reference's CPU time over ours (above 1: ours is faster). "elapsed_ratio_*" are
// the same over elapsed time (our save flushes the file to the disk before it replaces the
// target; the tools do not).
//
// The speech is the speech synthesiser's, repeated to an hour; the coded sources of the decoding
// jobs are our own encodings of it.

#include "BenchDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
const double kSeconds = 3600;

struct Run {
    double cpu = 0, wall = 0;
    bool ok = false;
};

// Runs the command through the shell, alone, and gives its CPU and elapsed time.
Run Time(const std::string& cmd) {
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", (cmd + " > /dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || ::wait4(pid, &status, 0, &u) != pid)
        return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

class Files {
public:
    static Files& Get() {
        static Files f;
        return f;
    }
    std::string In(const char* name) const { return m_dir + "/" + name + ".wav"; }
    std::string Out(const char* tool) const { return m_dir + "/out_" + tool + ".wav"; }
    bool Ready() const { return m_ok; }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    Files() {
        m_dir = MakeBenchDir("acm_bench");
        if (m_dir.empty())
            return;
        const std::string said = m_dir + "/said.wav", pcm = In("pcm");
        const std::string make =
            "espeak-ng -s 150 -w '" + said +
            "' 'Dear Sir, thank you for your letter of the fourth of May. We have checked the delivery and "
            "found"
            " that two parcels were sent to the wrong address. A new delivery will reach you on Monday"
            " morning. Please accept our apologies for the trouble.' && sox '" +
            said + "' -r 8000 -b 16 -c 1 '" + pcm + "' repeat 360 trim 0 " + std::to_string(kSeconds);
        m_ok = std::system((make + " > /dev/null 2>&1").c_str()) == 0;
        for (const char* codec : {"alaw", "mulaw", "msadpcm", "imaadpcm", "gsm"})
            m_ok = m_ok && Time(std::string(DICT_WAVCONV) + " '" + pcm + "' '" + In(codec) + "' " + codec).ok;
    }
    std::string m_dir;
    bool m_ok = false;
};

struct Job {
    const char* source; // the input file's name
    const char* ours;   // wavconv's target
    const char* ffmpeg; // ffmpeg's codec
    const char* sox;    // sox's output options
};

void Convert(benchmark::State& state, const Job& job) {
    Files& f = Files::Get();
    if (!f.Ready()) {
        state.SkipWithError("no speech fixture (espeak-ng, sox) or wavconv failed");
        return;
    }
    const std::string in = "'" + f.In(job.source) + "'";
    const std::string cmds[3] = {
        std::string(DICT_WAVCONV) + " " + in + " '" + f.Out("ours") + "' " + job.ours,
        "ffmpeg -hide_banner -nostdin -y -i " + in + " -c:a " + job.ffmpeg + " '" + f.Out("ffmpeg") + "'",
        "sox " + in + " " + job.sox + " '" + f.Out("sox") + "'",
    };
    double cpu[3] = {}, wall[3] = {};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const Run r = Time(cmds[i]);
            if (!r.ok) {
                state.SkipWithError(("failed: " + cmds[i]).c_str());
                return;
            }
            cpu[i] += r.cpu;
            wall[i] += r.wall;
            if (i == 0)
                state.SetIterationTime(r.cpu); // the time shown is our CPU time
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ffmpeg_s"] = cpu[1] / n;
    state.counters["cpu_ours_s"] = cpu[0] / n;
    state.counters["cpu_sox_s"] = cpu[2] / n;
    state.counters["audio_s_per_cpu_s"] = kSeconds * n / cpu[0];
    state.counters["ratio_ffmpeg"] = cpu[1] / cpu[0];
    state.counters["ratio_sox"] = cpu[2] / cpu[0];
    state.counters["elapsed_ratio_ffmpeg"] = wall[1] / wall[0];
    state.counters["elapsed_ratio_sox"] = wall[2] / wall[0];
}

const Job kAlawEncode{"pcm", "alaw", "pcm_alaw", "-e a-law"};
const Job kMulawEncode{"pcm", "mulaw", "pcm_mulaw", "-e mu-law"};
const Job kAlawDecode{"alaw", "pcm", "pcm_s16le", "-e signed-integer -b 16"};
const Job kMulawDecode{"mulaw", "pcm", "pcm_s16le", "-e signed-integer -b 16"};
const Job kMsAdpcmEncode{"pcm", "msadpcm", "adpcm_ms", "-e ms-adpcm"};
const Job kMsAdpcmDecode{"msadpcm", "pcm", "pcm_s16le", "-e signed-integer -b 16"};
const Job kImaAdpcmEncode{"pcm", "imaadpcm", "adpcm_ima_wav", "-e ima-adpcm"};
const Job kImaAdpcmDecode{"imaadpcm", "pcm", "pcm_s16le", "-e signed-integer -b 16"};
const Job kGsmEncode{"pcm", "gsm", "libgsm_ms", "-e gsm-full"};
const Job kGsmDecode{"gsm", "pcm", "pcm_s16le", "-e signed-integer -b 16"};
} // namespace

#define DICT_JOB(name, job)                                                                                  \
    BENCHMARK_CAPTURE(Convert, name, job)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)
DICT_JOB(AlawEncode1h8k, kAlawEncode);
DICT_JOB(MulawEncode1h8k, kMulawEncode);
DICT_JOB(AlawDecode1h8k, kAlawDecode);
DICT_JOB(MulawDecode1h8k, kMulawDecode);
DICT_JOB(MsAdpcmEncode1h8k, kMsAdpcmEncode);
DICT_JOB(MsAdpcmDecode1h8k, kMsAdpcmDecode);
DICT_JOB(ImaAdpcmEncode1h8k, kImaAdpcmEncode);
DICT_JOB(ImaAdpcmDecode1h8k, kImaAdpcmDecode);
DICT_JOB(GsmEncode1h8k, kGsmEncode);
DICT_JOB(GsmDecode1h8k, kGsmDecode);

BENCHMARK_MAIN();
