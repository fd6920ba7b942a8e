// Simultaneous calls on the telephone server with its real engines and the line simulator, swept
// over 4, 16, 32, 50, 100, 150 and 250 lines (see CallsRun.h). Reported for each count: the lines whose
// recording lost a sample or has a gap (compared with what the caller played), the time from "#" to the next
// prompt (median and worst), the CPU per recorded line at 8 kHz (engines, server and simulator;
// and the engines alone) and the resident memory per engine. The first count with a lost sample
// is printed last.
//
// Run it by hand (several minutes; it loads the machine): build/bench/calls_bench, or one count
// with --benchmark_filter=/16.

#include "CallsRun.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>

namespace {
constexpr double kDictation = 8.0; // seconds each caller speaks
int g_firstLoss = INT_MAX;

void BM_SimultaneousCalls(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    callsrun::RunResult r;
    for (auto _ : state)
        r = callsrun::RunCalls(lines, kDictation, DICT_RINGMOOR, DICT_DEMOINST, DICT_ENGINE, DICT_LINESIM);
    if (!r.started) {
        state.SkipWithError("the server did not start its lines");
        return;
    }
    if (r.lostLines > 0 || r.unfinished > 0 || r.savedMissing > 0)
        g_firstLoss = std::min(g_firstLoss, lines);
    state.counters["lines"] = lines;
    state.counters["lost_lines"] = r.lostLines;
    state.counters["lines_with_only_gaps"] = r.gapLines;
    state.counters["lines_begun_late"] = r.lateLines;
    state.counters["most_missing_at_start_s"] = static_cast<double>(r.missingStartMax) / 8000;
    state.counters["lost_samples"] = static_cast<double>(r.lostSamples);
    state.counters["gaps"] = r.gaps;
    state.counters["unfinished"] = r.unfinished;
    state.counters["saved_but_missing"] = r.savedMissing;
    state.counters["key_to_prompt_median_s"] = r.keyToPromptMedian;
    state.counters["key_to_prompt_max_s"] = r.keyToPromptMax;
    state.counters["cpu_pct_per_line"] = r.cpuPerLine;
    state.counters["engine_cpu_pct_per_line"] = r.cpuEnginePerLine;
    state.counters["rss_MB_per_engine"] = r.rssPerEngine;
    state.counters["rss_MB_idle_engine"] = r.rssIdleEngine;
    state.counters["rss_MB_server"] = r.rssServer;
}
BENCHMARK(BM_SimultaneousCalls)
    ->Arg(4)
    ->Arg(16)
    ->Arg(32)
    ->Arg(50)
    ->Arg(100)
    ->Arg(150)
    ->Arg(250)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_firstLoss == INT_MAX)
        std::printf("no sample lost at any count run\n");
    else
        std::printf("first count with a lost sample or an unfinished call: %d lines\n", g_firstLoss);
    return 0;
}
