// MP3 files in the sound engine beside the reference tools in the same run: opening (the frame scan)
// of a one-hour raw MP3 file beside `mpg123 -t` and `ffmpeg` reading the same file, and the MP3 save
// of ten minutes of PCM (the converting save through the codec manager, LAME inside) beside the
// `lame` program encoding the same WAV file at the same bitrate.
//
// Expected: opening does not depend on the file's length (it reads the first frames only) and stays
// far below the tools' full reads; the save takes at most 1.5 times `lame` (the "ratio" counter).
// A one-hour variable-bitrate file without a Xing header is opened with a walk over every frame
// header for its length: that walk stays far cheaper than `mpg123 -t` decoding the file (the
// "ratio" counter, expected below 0.1).

#include "MpegHdr.h"
#include "WaveFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
int Run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

struct Files {
    std::string dir, hourMp3, hourVbr, tenWav;
    Files() {
        char tmpl[] = "/tmp/mp3_bench_XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("DICTSUITE_ROOT", dir.c_str(), 1);
        hourMp3 = dir + "/hour.mp3";
        hourVbr = dir + "/hour_vbr.mp3";
        tenWav = dir + "/ten.wav";
        std::string hourWav = dir + "/hour.wav";
        if (Run("sox -n -r 22050 -b 16 -c 1 '" + hourWav + "' synth 3600 sine 300-3000") != 0 ||
            Run("lame --quiet -b 32 '" + hourWav + "' '" + hourMp3 + "'") != 0 ||
            Run("lame --quiet -V 6 -t '" + hourWav + "' '" + hourVbr + "'") != 0 ||
            Run("sox -n -r 22050 -b 16 -c 1 '" + tenWav + "' synth 600 sine 300-3000") != 0) {
            std::fprintf(stderr, "sox and lame are needed\n");
            std::exit(1);
        }
        std::filesystem::remove(hourWav);
    }
    ~Files() { std::filesystem::remove_all(dir); }
};
Files& F() {
    static Files f;
    return f;
}

double Seconds(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    Run(cmd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OpenHourMp3(benchmark::State& state) {
    const std::string& path = F().hourMp3;
    for (auto _ : state) {
        CWaveFile wf;
        if (wf.OpenWFile(path.c_str()) != 1)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(wf.GetLength());
    }
}
BENCHMARK(BM_OpenHourMp3)->Unit(benchmark::kMicrosecond);

void BM_Mpg123TestHourMp3(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(Seconds("mpg123 -q -t '" + F().hourMp3 + "'"));
}
BENCHMARK(BM_Mpg123TestHourMp3)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FfmpegReadHourMp3(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(Seconds("ffmpeg -v error -i '" + F().hourMp3 + "' -c copy -f null -"));
}
BENCHMARK(BM_FfmpegReadHourMp3)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_OpenHourVbrMp3WithoutXing(benchmark::State& state) {
    const std::string& path = F().hourVbr;
    const double mpg123 = Seconds("mpg123 -q -t '" + path + "'");
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CWaveFile wf;
        if (wf.OpenWFile(path.c_str()) != 1)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(wf.GetLenSec());
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ours);
        state.counters["ratio"] = ours / mpg123;
        state.counters["mpg123_ms"] = mpg123 * 1000;
    }
}
BENCHMARK(BM_OpenHourVbrMp3WithoutXing)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SaveTenMinutesMp3(benchmark::State& state) {
    std::string out = F().dir + "/ours.mp3";
    double lame = Seconds("lame --quiet -b 32 '" + F().tenWav + "' '" + F().dir + "/lame.mp3'");
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CWaveFile wf;
        if (wf.OpenWFile(F().tenWav.c_str()) != 1) {
            state.SkipWithError("open failed");
            break;
        }
        MPEGLAYER3WAVEFORMAT m{};
        MakeMP3WFmt(22050, 32, 1, &m);
        wf.SetSaveWFmtTo(&m.wfx);
        wf.GetMP3SaveOpt().MP3TypeFile = 0;
        if (!wf.SaveFile(out.c_str(), FALSE))
            state.SkipWithError("save failed");
        double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ours);
        state.counters["ratio"] = ours / lame;
        state.counters["lame_ms"] = lame * 1000;
    }
}
BENCHMARK(BM_SaveTenMinutesMp3)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
