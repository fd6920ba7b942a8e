#pragma once
// The PCM format the tests describe their sounds with.

#include "WaveFormat.h"

namespace dict::test {
// rate samples a second of bits-bit samples in channels channels.
inline WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels = 1) {
    return MakePcm(rate, bits, channels);
}
} // namespace dict::test
