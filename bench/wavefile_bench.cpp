// The sound file engine on long sounds: opening a file, an edit (cut ten seconds in the middle and
// paste them at a quarter) and saving the edited sound, beside `cp` of the same bytes in the same
// run. The files (one minute and one hour of 8 kHz 16-bit mono, one hour of 44.1 kHz 16-bit
// stereo) are made once per run in a temporary folder, which also serves as the platform root.
//
// Expected: the edit costs the same for a minute as for an hour. A save flushes the new file to the
// disk before it replaces the target: "ratio_cp" is its time over `cp` alone ("cp_ms"), and
// "ratio_cp_sync" over `cp` followed by a flush of the copy ("cp_sync_ms"), at most 1.2.

#include "BenchDir.h"
#include "WaveFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
struct Sound {
    const char* name;
    DWORD rate;
    WORD channels;
    DWORD seconds;
};
const Sound kSounds[] = {
    {"1min_8k_mono", 8000, 1, 60},
    {"1h_8k_mono", 8000, 1, 3600},
    {"1h_44k_stereo", 44100, 2, 3600},
};

void Put32(std::vector<BYTE>& v, DWORD x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Put16(std::vector<BYTE>& v, WORD x) {
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
void Put4(std::vector<BYTE>& v, const char* id) {
    v.insert(v.end(), id, id + 4);
}

// A plain PCM WAV file of a quiet saw tone.
void MakeWav(const std::string& path, const Sound& s) {
    WORD block = static_cast<WORD>(2 * s.channels);
    unsigned long long bytes = static_cast<unsigned long long>(s.rate) * block * s.seconds;
    std::vector<BYTE> h;
    Put4(h, "RIFF");
    Put32(h, static_cast<DWORD>(bytes + 36));
    Put4(h, "WAVE");
    Put4(h, "fmt ");
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, s.channels);
    Put32(h, s.rate);
    Put32(h, s.rate * block);
    Put16(h, block);
    Put16(h, 16);
    Put4(h, "data");
    Put32(h, static_cast<DWORD>(bytes));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(h.data(), 1, h.size(), f);
    std::vector<int16_t> buf(1 << 20);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    for (unsigned long long done = 0; done < bytes;) {
        size_t n = static_cast<size_t>(std::min<unsigned long long>(buf.size() * 2, bytes - done));
        std::fwrite(buf.data(), 1, n, f);
        done += n;
    }
    std::fclose(f);
}

class Files {
public:
    static Files& Get() {
        static Files files;
        return files;
    }
    const std::string& Path(int i) const { return m_paths[static_cast<size_t>(i)]; }
    std::string Out(const char* name) const { return m_dir + "/" + name; }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    Files() {
        m_dir = MakeBenchDir("wavefile_bench");
        if (m_dir.empty()) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        for (const Sound& s : kSounds) {
            m_paths.push_back(m_dir + "/" + s.name + ".wav");
            MakeWav(m_paths.back(), s);
        }
    }
    std::string m_dir;
    std::vector<std::string> m_paths;
};

// Cuts ten seconds in the middle and pastes them at a quarter of the sound.
void CutAndPaste(CWaveFile& wf) {
    DWORD tenSec = wf.GetAvgBytes() * 10;
    DWORD mid = wf.GetLength() / 2, quarter = wf.GetLength() / 4;
    wf.AlignPos(&mid);
    wf.AlignPos(&quarter);
    auto cut = wf.CutSegs(mid, tenSec);
    wf.InsertSegs(quarter, cut.get());
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

void BM_Open(benchmark::State& state) {
    const std::string& path = Files::Get().Path(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CWaveFile wf;
        if (wf.OpenWFile(path.c_str()) != 1)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(wf.GetLength());
    }
    state.SetLabel(kSounds[state.range(0)].name);
}

// One cut and paste, and putting the edit list back as it was (a copy of a one-piece table).
void BM_Edit(benchmark::State& state) {
    CWaveFile wf;
    if (wf.OpenWFile(Files::Get().Path(static_cast<int>(state.range(0))).c_str()) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    WaveSegArray saved;
    saved.Copy(wf.GetSegs());
    for (auto _ : state) {
        CutAndPaste(wf);
        benchmark::DoNotOptimize(wf.GetSegs().GetSize());
        wf.GetSegsRef().Copy(saved);
        wf.RenumberSegs();
        wf.UpdateLen();
    }
    state.SetLabel(kSounds[state.range(0)].name);
}

// The stream save of the edited sound (four pieces) onto a target that exists, beside
// `cp` + flush of the source onto another target in the same iteration (not timed).
void BM_Save(benchmark::State& state) {
    const std::string& src = Files::Get().Path(static_cast<int>(state.range(0)));
    std::string target = Files::Get().Out("saved.wav");
    std::string copy = Files::Get().Out("copied.wav");
    CWaveFile wf;
    if (wf.OpenWFile(src.c_str()) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    CutAndPaste(wf);
    wf.SetModified(WFMOD_AUDIO, 0);
    double save = 0, cp = 0, cpSync = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!wf.SaveFile(target.c_str(), FALSE))
            state.SkipWithError("save failed");
        save += Seconds(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        Shell("cp '" + src + "' '" + copy + "'");
        cp += Seconds(t1);
        Shell("sync '" + copy + "'");
        cpSync += Seconds(t1);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["cp_ms"] = cp / n * 1000;
    state.counters["cp_sync_ms"] = cpSync / n * 1000;
    state.counters["ratio_cp"] = cp > 0 ? save / cp : 0;
    state.counters["ratio_cp_sync"] = cpSync > 0 ? save / cpSync : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * wf.GetLength());
    state.SetLabel(kSounds[state.range(0)].name);
}

// `cp` alone, as the reference the save is held against.
void BM_Copy(benchmark::State& state) {
    const std::string& src = Files::Get().Path(static_cast<int>(state.range(0)));
    std::string copy = Files::Get().Out("copied.wav");
    for (auto _ : state)
        Shell("cp '" + src + "' '" + copy + "'");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(src)));
    state.SetLabel(kSounds[state.range(0)].name);
}
} // namespace

BENCHMARK(BM_Open)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Edit)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Save)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Copy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
