// CPU cost of the recording pipeline per second of recorded audio, at 8 kHz (telephone lines) and
// 44.1 kHz, for a plain PCM recording and for sound activation with a converting writer (mu-law
// at 8 kHz); beside it sox writing the same audio to a file of the same format, in the same run.
// The counter cpu_pct is the share of one core a real-time recording takes.
// What a line pays in all, with its device, its server and its simulator, is rec_bench's.

#include "RecHarness.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace rectest;

namespace {
const double kSeconds = 60;

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}
double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const char* kConf = R"(
speed = 0
[wavein "Mic"]
rates = 8000 44100
bits = 16
channels = 1
)";

// Both rates, each plain and converting; timed in milliseconds of real time.
void RatesAndCoding(benchmark::internal::Benchmark* b) {
    b->Args({8000, 0})->Args({8000, 1})->Args({44100, 0})->Args({44100, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// state.range(0): the rate; range(1): 0 plain PCM, 1 sound activation (and mu-law at 8 kHz).
void BM_RecordPipeline(benchmark::State& state) {
    const DWORD rate = static_cast<DWORD>(state.range(0));
    const bool full = state.range(1) != 0;
    dict::mm::test::SoundRoot sound(kConf);
    const Bytes audio = Pattern({{'s', kSeconds / 2}, {'-', 10}, {'s', kSeconds / 2 - 10}}, rate);
    double cpu = 0;
    for (auto _ : state) {
        dict::test::TestRoot root;
        Harness h(root.Path());
        WAVEFORMATEX pcm = dict::mm::test::Pcm(rate, 16, 1);
        WFmtPtr mu = MuLaw8k();
        h.SetFormat(full && rate == 8000 ? *mu : pcm);
        if (full) {
            h.opts.SetBool("SBEnable", TRUE, FALSE);
            h.opts.SetDouble("SBSizePause", 4.0, FALSE);
        }
        CWaveFile wf(&h);
        const double t0 = ProcessCpu();
        if (!wf.StartRecWF(0, FALSE)) {
            state.SkipWithError("the recording does not start");
            return;
        }
        FeedDirect(wf, h, audio);
        benchmark::DoNotOptimize(wf.StopRec());
        cpu += ProcessCpu() - t0;
    }
    state.counters["cpu_pct"] = cpu / static_cast<double>(state.iterations()) / kSeconds * 100;
}
BENCHMARK(BM_RecordPipeline)->Apply(RatesAndCoding);

// The reference: sox writes the same audio into a WAV file of the same format.
void BM_SoxReference(benchmark::State& state) {
    const DWORD rate = static_cast<DWORD>(state.range(0));
    const bool full = state.range(1) != 0;
    dict::test::TestRoot root;
    const Bytes audio = Pattern({{'s', kSeconds}}, rate);
    const std::string in = root.File("in.raw"), out = root.File("out.wav");
    wavtest::WriteFile(in, audio);
    const std::string cmd = "sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 1 '" + in + "' " +
                            (full && rate == 8000 ? "-e u-law -b 8 " : "") + "'" + out + "'";
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = ChildrenCpu();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sox is missing");
            return;
        }
        cpu += ChildrenCpu() - c0;
    }
    state.counters["cpu_pct"] = cpu / static_cast<double>(state.iterations()) / kSeconds * 100;
}
BENCHMARK(BM_SoxReference)->Apply(RatesAndCoding);
} // namespace

BENCHMARK_MAIN();
