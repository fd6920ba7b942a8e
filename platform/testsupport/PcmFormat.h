#pragma once
// The PCM format the tests describe their sounds with.

#include "WaveFormat.h"

namespace dict::test {
// rate samples a second of bits-bit samples in channels channels.
inline WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels = 1) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}
} // namespace dict::test
