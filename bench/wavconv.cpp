// wavconv: the engine's converting save, file to file, as one process, so that the benchmarks can
// time it beside ffmpeg and sox doing the same job.
//
//     wavconv <source.wav> <target.wav> pcm|alaw|mulaw|msadpcm|imaadpcm|gsm
//
// The source is opened as the recorder opens it; the target format is the codec manager's
// suggestion for the source's rate and channels, and the save goes through the codec manager
// (through PCM when both sides are coded), flushed before it replaces the target.

#include "ErrorRecord.h"
#include "MsAcm.h"
#include "WaveFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct Target {
    const char* name;
    WORD tag;
};
const Target kTargets[] = {
    {"pcm", WAVE_FORMAT_PCM},       {"alaw", WAVE_FORMAT_ALAW},          {"mulaw", WAVE_FORMAT_MULAW},
    {"msadpcm", WAVE_FORMAT_ADPCM}, {"imaadpcm", WAVE_FORMAT_IMA_ADPCM}, {"gsm", WAVE_FORMAT_GSM610},
};

int Fail(const char* what) {
    std::fprintf(stderr, "wavconv: %s: %s\n", what, theLastError.GetText().GetString());
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    const Target* target = nullptr;
    for (const Target& t : kTargets)
        if (argc == 4 && std::strcmp(argv[3], t.name) == 0)
            target = &t;
    if (!target) {
        std::fprintf(stderr,
                     "usage: wavconv <source.wav> <target.wav> pcm|alaw|mulaw|msadpcm|imaadpcm|gsm\n");
        return 2;
    }
    CWaveFile wf;
    if (wf.OpenWFile(argv[1]) != 1)
        return Fail(argv[1]);
    const WAVEFORMATEX* src = wf.GetWFmt();
    // The suggestion starts from 16-bit PCM of the source's rate and channels.
    WAVEFORMATEX pcm{WAVE_FORMAT_PCM,
                     src->nChannels,
                     src->nSamplesPerSec,
                     src->nSamplesPerSec * src->nChannels * 2u,
                     static_cast<WORD>(src->nChannels * 2),
                     16,
                     0};
    DWORD max = 0;
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &max);
    std::vector<BYTE> fmt(std::max<DWORD>(max, sizeof(WAVEFORMATEX)));
    if (target->tag == WAVE_FORMAT_PCM) {
        std::memcpy(fmt.data(), &pcm, sizeof pcm);
    } else {
        reinterpret_cast<WAVEFORMATEX*>(fmt.data())->wFormatTag = target->tag;
        if (acmFormatSuggest(nullptr, &pcm, reinterpret_cast<WAVEFORMATEX*>(fmt.data()),
                             static_cast<DWORD>(fmt.size()), ACM_FORMATSUGGESTF_WFORMATTAG)) {
            std::fprintf(stderr, "wavconv: no %s format for this source\n", target->name);
            return 1;
        }
    }
    wf.SetSaveWFmtTo(reinterpret_cast<const WAVEFORMATEX*>(fmt.data()));
    if (!wf.SaveFile(argv[2], FALSE))
        return Fail(argv[2]);
    return 0;
}
