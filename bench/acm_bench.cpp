// Conversion throughput of the codec manager's drivers, in seconds of audio per CPU second,
// each beside the same conversion by ffmpeg (or sox for the rate change) run in the same program.
// The reference's CPU time is its process's (getrusage of the children), start-up included,
// so the input is long enough (60 s of audio) for that to matter little.

#include "AcmDriver.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

using namespace dict::acm;

namespace {
const double kSeconds = 60;

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}
double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Bytes Pcm(DWORD rate, WORD ch) {
    WAVEFORMATEX f = MakePcm(rate, 16, ch);
    return CopyFormat(&f);
}
Bytes Standard(WORD tag, DWORD rate, WORD ch, DWORD avg = 0) {
    for (auto& f : DriverFor(tag)->Formats())
        if (AsFormat(f)->nSamplesPerSec == rate && AsFormat(f)->nChannels == ch &&
            (!avg || AsFormat(f)->nAvgBytesPerSec == avg))
            return f;
    std::abort();
}

Bytes Speech(DWORD rate, WORD ch) { // a tone glide with some noise: not a codec's easy case
    size_t n = static_cast<size_t>(rate * kSeconds);
    Bytes b(n * ch * 2);
    unsigned seed = 1;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        seed = seed * 1103515245 + 12345;
        double v = 0.4 * std::sin(2 * M_PI * (200 + 50 * std::sin(t)) * t) +
                   0.05 * ((seed >> 16) % 2000 / 1000.0 - 1);
        auto s = static_cast<int16_t>(v * 32767);
        for (WORD c = 0; c < ch; ++c)
            std::memcpy(&b[(i * ch + c) * 2], &s, 2);
    }
    return b;
}

// Runs a whole stream over data in 0.1 s units; returns the output bytes.
size_t Stream(const Bytes& sf, const Bytes& df, const Bytes& data, Bytes* keep = nullptr) {
    Bytes s = sf, d = df;
    HACMSTREAM h = nullptr;
    if (acmStreamOpen(&h, nullptr, reinterpret_cast<LPWAVEFORMATEX>(s.data()),
                      reinterpret_cast<LPWAVEFORMATEX>(d.data()), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME))
        std::abort();
    DWORD block = std::max<DWORD>(1, AsFormat(sf)->nBlockAlign);
    DWORD unit = std::max<DWORD>(AsFormat(sf)->nAvgBytesPerSec / 10, 2 * block);
    DWORD need = 0;
    if (acmStreamSize(h, 2u * std::max<DWORD>(1, AsFormat(df)->nBlockAlign), &need,
                      ACM_STREAMSIZEF_DESTINATION) == 0)
        unit = std::max(unit, need);
    unit = (unit + block - 1) / block * block;
    DWORD dst = 0;
    acmStreamSize(h, unit, &dst, ACM_STREAMSIZEF_SOURCE);
    Bytes in(unit), out(dst);
    ACMSTREAMHEADER hd{};
    hd.cbStruct = sizeof hd;
    hd.pbSrc = in.data();
    hd.cbSrcLength = unit;
    hd.pbDst = out.data();
    hd.cbDstLength = dst;
    acmStreamPrepareHeader(h, &hd, 0);
    size_t pos = 0, total = 0;
    DWORD have = 0;
    auto take = [&](DWORD flags) {
        hd.cbSrcLength = have;
        acmStreamConvert(h, &hd, flags);
        total += hd.cbDstLengthUsed;
        if (keep)
            keep->insert(keep->end(), out.begin(), out.begin() + hd.cbDstLengthUsed);
        std::memmove(in.data(), in.data() + hd.cbSrcLengthUsed, have - hd.cbSrcLengthUsed);
        have -= hd.cbSrcLengthUsed;
        return hd.cbDstLengthUsed + hd.cbSrcLengthUsed;
    };
    while (pos < data.size()) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(unit - have, data.size() - pos));
        std::memcpy(in.data() + have, data.data() + pos, n);
        pos += n;
        have += n;
        take(ACM_STREAMCONVERTF_BLOCKALIGN);
    }
    while (take(ACM_STREAMCONVERTF_END) != 0) {
    }
    hd.cbSrcLength = unit;
    acmStreamUnprepareHeader(h, &hd, 0);
    acmStreamClose(h, 0);
    return total;
}

void Ours(benchmark::State& state, const Bytes& sf, const Bytes& df, const Bytes& data) {
    double cpu = 0;
    for (auto _ : state) {
        double t0 = ThreadCpu();
        benchmark::DoNotOptimize(Stream(sf, df, data));
        double t = ThreadCpu() - t0;
        cpu += t;
        state.SetIterationTime(t);
    }
    state.counters["audio_s_per_cpu_s"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}

void Le32(std::ofstream& o, DWORD v) {
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    o.write(b, 4);
}
std::string WriteWav(const std::string& name, const Bytes& fmt, const Bytes& data) {
    std::string path = "/tmp/dict_acm_bench_" + std::to_string(getpid()) + "_" + name + ".wav";
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    Le32(o, static_cast<DWORD>(4 + 8 + fmt.size() + 8 + data.size()));
    o.write("WAVEfmt ", 8);
    Le32(o, static_cast<DWORD>(fmt.size()));
    o.write(reinterpret_cast<const char*>(fmt.data()), static_cast<std::streamsize>(fmt.size()));
    o.write("data", 4);
    Le32(o, static_cast<DWORD>(data.size()));
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

void Tool(benchmark::State& state, const std::string& cmd) {
    double cpu = 0;
    for (auto _ : state) {
        double t0 = ChildrenCpu();
        if (std::system((cmd + " > /dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            return;
        }
        double t = ChildrenCpu() - t0;
        cpu += t;
        state.SetIterationTime(std::max(t, 1e-6));
    }
    state.counters["audio_s_per_cpu_s"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}

struct Fixture {
    Bytes pcm44s = Pcm(44100, 2), pcm8 = Pcm(8000, 1), pcm22 = Pcm(22050, 1);
    Bytes speech44s = Speech(44100, 2), speech8 = Speech(8000, 1), speech22 = Speech(22050, 1);
    Bytes ima = Standard(WAVE_FORMAT_IMA_ADPCM, 22050, 1), gsm = Standard(WAVE_FORMAT_GSM610, 8000, 1);
    Bytes mp3 = Standard(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000);
    Bytes imaData, gsmData, mp3Data;
    std::string wav44s = WriteWav("pcm44s", pcm44s, speech44s), wav8 = WriteWav("pcm8", pcm8, speech8),
                wav22 = WriteWav("pcm22", pcm22, speech22);
    std::string wavIma, wavGsm, wavMp3, out = "/tmp/dict_acm_bench_" + std::to_string(getpid()) + "_out.wav";
    Fixture() {
        Stream(pcm22, ima, speech22, &imaData);
        Stream(pcm8, gsm, speech8, &gsmData);
        Stream(pcm44s, mp3, speech44s, &mp3Data);
        wavIma = WriteWav("ima", ima, imaData);
        wavGsm = WriteWav("gsm", gsm, gsmData);
        wavMp3 = WriteWav("mp3", mp3, mp3Data);
    }
    ~Fixture() {
        for (auto* p : {&wav44s, &wav8, &wav22, &wavIma, &wavGsm, &wavMp3, &out})
            std::remove(p->c_str());
    }
};
Fixture& F() {
    static Fixture f;
    return f;
}
std::string Ff(const std::string& in, const std::string& args) {
    return "ffmpeg -hide_banner -nostdin -y -i '" + in + "' " + args + " '" + F().out + "'";
}
} // namespace

BENCHMARK_CAPTURE(Ours, PcmRate44100sTo8000, F().pcm44s, Pcm(8000, 1), F().speech44s)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, SoxPcmRate44100sTo8000, "sox '" + F().wav44s + "' -r 8000 -c 1 '" + F().out + "'")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ImaAdpcmEncode22050, F().pcm22, F().ima, F().speech22)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, FfmpegImaAdpcmEncode22050, Ff(F().wav22, "-c:a adpcm_ima_wav"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ImaAdpcmDecode22050, F().ima, F().pcm22, F().imaData)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, FfmpegImaAdpcmDecode22050, Ff(F().wavIma, "-c:a pcm_s16le"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, GsmEncode8000, F().pcm8, F().gsm, F().speech8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, FfmpegGsmEncode8000, Ff(F().wav8, "-c:a libgsm_ms"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, GsmDecode8000, F().gsm, F().pcm8, F().gsmData)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, FfmpegGsmDecode8000, Ff(F().wavGsm, "-c:a pcm_s16le"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Mp3Encode44100s128k, F().pcm44s, F().mp3, F().speech44s)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, FfmpegMp3Encode44100s128k, Ff(F().wav44s, "-c:a libmp3lame -b:a 128k"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Mp3Decode44100s128k, F().mp3, F().pcm44s, F().mp3Data)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, FfmpegMp3Decode44100s128k, Ff(F().wavMp3, "-c:a pcm_s16le"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
