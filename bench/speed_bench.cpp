// Playback speed change with the pitch kept: our stretcher beside SoundTouch doing the same stretch
// of the same speech in the same iteration, at 8, 16, 22.05 and 44.1 kHz and speeds 0.5, 0.75,
// 1.5, 2 and 3, each timed by the process's CPU clock around its own work (SoundTouch's threads, if it has
// any, count). Both are fed 0.1 s blocks as a player feeds them; ours takes and gives 16-bit
// samples, SoundTouch floats converted beforehand (its conversion is not timed). Counters:
// "cpu_*_s" the CPU time of one pass, "clicks_*" the sample jumps larger than the speech's own
// largest, "out_*" output over input length, and last "ratio": SoundTouch's CPU time over ours
// (audio seconds per CPU second, ours over theirs; above 1: ours is faster). Rubber Band's
// real-time mode runs beside them as a further reference.

#include "SpeedChange.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {
// Speech from the speech synthesiser at the rate, 16-bit mono; made once per rate.
const std::vector<int16_t>& Speech(int rate) {
    static std::map<int, std::vector<int16_t>> cache;
    auto it = cache.find(rate);
    if (it != cache.end())
        return it->second;
    char dir[] = "/tmp/speed_bench_XXXXXX";
    std::vector<int16_t> s;
    if (::mkdtemp(dir)) {
        const std::string wav = std::string(dir) + "/s.wav", raw = std::string(dir) + "/s.raw";
        const std::string cmd =
            "espeak-ng -s 150 -w " + wav +
            " 'Dear Sir, thank you for your letter of the fourth of May. We have checked the delivery and"
            " found that two parcels were sent to the wrong address. A new delivery will reach you on"
            " Monday morning. Please accept our apologies for the trouble.' && sox " +
            wav + " -t raw -e signed-integer -b 16 -c 1 -r " + std::to_string(rate) + " " + raw;
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream f(raw, std::ios::binary);
            std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            s.resize(b.size() / 2);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = static_cast<int16_t>(static_cast<unsigned char>(b[2 * i]) |
                                            (static_cast<unsigned char>(b[2 * i + 1]) << 8));
        }
        std::remove(wav.c_str());
        std::remove(raw.c_str());
        ::rmdir(dir);
    }
    return cache[rate] = std::move(s);
}

std::vector<float> AsFloat(const std::vector<int16_t>& s) {
    std::vector<float> f(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        f[i] = s[i] / 32768.0f;
    return f;
}

void Finish(benchmark::State& state, size_t samples, int rate, size_t produced) {
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(static_cast<double>(samples) / rate,
                                                             benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_ratio"] = static_cast<double>(produced) / static_cast<double>(samples);
}

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Jumps between neighbouring samples larger than `limit`.
template <typename T> int Clicks(const std::vector<T>& s, double scale, double limit) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += std::fabs((static_cast<double>(s[i]) - static_cast<double>(s[i - 1])) * scale) > limit;
    return n;
}

// Our speed changer, driven as playback drives it: 0.1 s blocks, no new block while it is full.
size_t RunOurs(const std::vector<int16_t>& speech, int rate, double speed, std::vector<int16_t>& kept) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = static_cast<DWORD>(rate) * 2;
    const DWORD block = static_cast<DWORD>(rate / 10 * 2);
    const BYTE* in = reinterpret_cast<const BYTE*>(speech.data());
    const size_t bytes = speech.size() * 2;
    std::vector<BYTE> out(static_cast<size_t>(block * 2.5));
    CPlaySpeed ps;
    ps.Init(block, &f);
    ps.SetSpeed(speed, 1);
    size_t pos = 0, produced = 0;
    kept.clear();
    for (;;) {
        DWORD used = 0, written = 0, count = 0;
        for (;;) {
            const BYTE* data = nullptr;
            count = 0;
            if (!ps.IsFull() && pos < bytes) {
                count = static_cast<DWORD>(std::min<size_t>(block, bytes - pos));
                data = in + pos;
                pos += count;
            }
            used = ps.Process(data, count, out.data(), static_cast<DWORD>(out.size()), &written);
            if (used || count == 0)
                break;
        }
        const auto* o = reinterpret_cast<const int16_t*>(out.data());
        kept.insert(kept.end(), o, o + written / 2);
        produced += written / 2;
        if (!used)
            break;
    }
    return produced;
}

size_t RunSoundTouch(const std::vector<float>& in, int rate, double speed, std::vector<float>& kept) {
    const size_t block = static_cast<size_t>(rate / 10);
    std::vector<float> out(block * 4);
    soundtouch::SoundTouch st;
    st.setSampleRate(static_cast<unsigned>(rate));
    st.setChannels(1);
    st.setTempo(speed);
    size_t produced = 0;
    kept.clear();
    auto take = [&] {
        unsigned n;
        while ((n = st.receiveSamples(out.data(), static_cast<unsigned>(out.size()))) > 0) {
            kept.insert(kept.end(), out.begin(), out.begin() + n);
            produced += n;
        }
    };
    for (size_t pos = 0; pos < in.size(); pos += block) {
        st.putSamples(in.data() + pos, static_cast<unsigned>(std::min(block, in.size() - pos)));
        take();
    }
    st.flush();
    take();
    return produced;
}

void BM_Stretch(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double speed = static_cast<double>(state.range(1)) / 100.0;
    const std::vector<int16_t>& speech = Speech(rate);
    if (speech.empty()) {
        state.SkipWithError("no speech fixture (espeak-ng, sox)");
        return;
    }
    const std::vector<float> in = AsFloat(speech);
    std::vector<int16_t> ours;
    std::vector<float> theirs;
    ours.reserve(speech.size() * 2 + 100000);
    theirs.reserve(speech.size() * 2 + 100000);
    double cpuOurs = 0, cpuTheirs = 0;
    size_t outOurs = 0, outTheirs = 0;
    for (auto _ : state) {
        const double t0 = ProcessCpu();
        outOurs = RunOurs(speech, rate, speed, ours);
        const double t1 = ProcessCpu();
        outTheirs = RunSoundTouch(in, rate, speed, theirs);
        const double t2 = ProcessCpu();
        cpuOurs += t1 - t0;
        cpuTheirs += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    const double n = static_cast<double>(state.iterations());
    double limit = 0; // the speech's own largest jump
    for (size_t i = 1; i < speech.size(); ++i)
        limit = std::max(limit, std::fabs(static_cast<double>(speech[i]) - speech[i - 1]));
    state.counters["clicks_ours"] = Clicks(ours, 1.0, limit);
    state.counters["clicks_soundtouch"] = Clicks(theirs, 32768.0, limit);
    state.counters["cpu_ours_s"] = cpuOurs / n;
    state.counters["cpu_soundtouch_s"] = cpuTheirs / n;
    state.counters["out_ours"] = static_cast<double>(outOurs) / static_cast<double>(speech.size());
    state.counters["out_soundtouch"] = static_cast<double>(outTheirs) / static_cast<double>(speech.size());
    state.counters["ratio"] = cpuTheirs / cpuOurs;
}

// Rubber Band in its real-time mode (the way a player feeds it), engine R2 (faster).
void BM_RubberBand(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double speed = static_cast<double>(state.range(1)) / 100.0;
    const std::vector<int16_t>& speech = Speech(rate);
    if (speech.empty()) {
        state.SkipWithError("no speech fixture (espeak-ng, sox)");
        return;
    }
    const std::vector<float> in = AsFloat(speech);
    const size_t block = static_cast<size_t>(rate / 10);
    std::vector<float> out(block * 8);
    size_t produced = 0;
    for (auto _ : state) {
        using RB = RubberBand::RubberBandStretcher;
        RB rb(static_cast<size_t>(rate), 1, RB::OptionProcessRealTime | RB::OptionEngineFaster, 1.0 / speed);
        produced = 0;
        for (size_t pos = 0; pos < in.size(); pos += block) {
            const size_t n = std::min(block, in.size() - pos);
            const float* chan[1] = {in.data() + pos};
            rb.process(chan, n, pos + n >= in.size());
            int avail;
            while ((avail = rb.available()) > 0) {
                float* o[1] = {out.data()};
                produced += rb.retrieve(o, std::min<size_t>(static_cast<size_t>(avail), out.size()));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, speech.size(), rate, produced);
}

void Cells(benchmark::internal::Benchmark* b) {
    for (int rate : {8000, 16000, 22050, 44100})
        for (int speed100 : {50, 75, 150, 200, 300})
            b->Args({rate, speed100});
    b->ArgNames({"rate", "speed_x100"});
}
} // namespace

BENCHMARK(BM_Stretch)->Apply(Cells)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RubberBand)->Apply(Cells)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
