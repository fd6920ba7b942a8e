// Playback speed change with the pitch kept: our stretcher beside SoundTouch and Rubber Band doing
// the same stretch (speed 1.5 and 2.0 on speech at 16 kHz and 44.1 kHz) in one run. The counter
// "audio_s_per_cpu_s" is seconds of input speech stretched per second of CPU time.

#include "SpeedChange.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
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

// Our speed changer, driven as playback drives it: 0.1 s blocks, no new block while it is full.
void BM_Ours(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double speed = state.range(1) / 10.0;
    const std::vector<int16_t>& speech = Speech(rate);
    if (speech.empty()) {
        state.SkipWithError("no speech fixture (espeak-ng, sox)");
        return;
    }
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
    size_t produced = 0;
    for (auto _ : state) {
        ps.Init(block, &f);
        ps.SetSpeed(speed, 1);
        size_t pos = 0;
        produced = 0;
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
            produced += written / 2;
            benchmark::DoNotOptimize(out.data());
            if (!used)
                break;
        }
    }
    Finish(state, speech.size(), rate, produced);
}

void BM_SoundTouch(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double speed = state.range(1) / 10.0;
    const std::vector<int16_t>& speech = Speech(rate);
    if (speech.empty()) {
        state.SkipWithError("no speech fixture (espeak-ng, sox)");
        return;
    }
    const std::vector<float> in = AsFloat(speech);
    const size_t block = static_cast<size_t>(rate / 10);
    std::vector<float> out(block * 4);
    size_t produced = 0;
    for (auto _ : state) {
        soundtouch::SoundTouch st;
        st.setSampleRate(static_cast<unsigned>(rate));
        st.setChannels(1);
        st.setTempo(speed);
        produced = 0;
        for (size_t pos = 0; pos < in.size(); pos += block) {
            st.putSamples(in.data() + pos, static_cast<unsigned>(std::min(block, in.size() - pos)));
            unsigned n;
            while ((n = st.receiveSamples(out.data(), static_cast<unsigned>(out.size()))) > 0)
                produced += n;
        }
        st.flush();
        unsigned n;
        while ((n = st.receiveSamples(out.data(), static_cast<unsigned>(out.size()))) > 0)
            produced += n;
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, speech.size(), rate, produced);
}

// Rubber Band in its real-time mode (the way a player feeds it), engine R2 (faster).
void BM_RubberBand(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double speed = state.range(1) / 10.0;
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

void Args(benchmark::internal::Benchmark* b) {
    for (int rate : {16000, 44100})
        for (int speed10 : {15, 20})
            b->Args({rate, speed10});
    b->ArgNames({"rate", "speed_x10"});
}
} // namespace

BENCHMARK(BM_Ours)->Apply(Args);
BENCHMARK(BM_SoundTouch)->Apply(Args);
BENCHMARK(BM_RubberBand)->Apply(Args);
BENCHMARK_MAIN();
