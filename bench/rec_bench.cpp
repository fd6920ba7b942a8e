// The engine recording a real simulated call, as a telephone line pays for it: the telephone
// server with one line on the line simulator, whose real engine records 30 s of the caller's
// speech from the modem's wave device (see CallsRun.h). Reported: the engine's CPU (share of one
// core), the same with the server and the simulator counted, the engine's resident memory, and
// the recording beside what the caller played (samples lost, gaps). The pipeline alone, fed
// straight, is rec_pipeline_bench's.

#include "CallsRun.h"

#include <benchmark/benchmark.h>

namespace {
void BM_RecordARealCall(benchmark::State& state) {
    callsrun::RunResult r;
    for (auto _ : state)
        r = callsrun::RunCalls(1, 30.0, DICT_RINGMOOR, DICT_DEMOINST, DICT_ENGINE, DICT_LINESIM);
    if (!r.started) {
        state.SkipWithError("the server did not start its line");
        return;
    }
    state.counters["engine_cpu_pct"] = r.cpuEnginePerLine;
    state.counters["cpu_pct_with_server_and_simulator"] = r.cpuPerLine;
    state.counters["rss_MB_engine"] = r.rssPerEngine;
    state.counters["rss_MB_idle_engine"] = r.rssIdleEngine;
    state.counters["lost_samples"] = static_cast<double>(r.lostSamples);
    state.counters["gaps"] = r.gaps;
}
BENCHMARK(BM_RecordARealCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
