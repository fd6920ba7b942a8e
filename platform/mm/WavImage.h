#pragma once
// The small WAV reader and writer the sound layer needs itself: the sound player's files and
// images, the virtual devices' sources and recordings. Every size is checked against the bytes.

#include "WaveFormat.h"

#include <string>
#include <vector>

namespace dict::mm {
struct WavView {
    std::vector<BYTE> format; // the "fmt " chunk as stored (at least 16 bytes)
    const BYTE* data = nullptr;
    size_t dataLength = 0;
    const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};
// Finds "fmt " and "data" in a RIFF WAVE image; false when the image is not one. The format block
// is padded with zeros to 18 bytes, and a data chunk that claims more than is there is cut short.
bool ParseWav(const BYTE* p, size_t n, WavView& out);

// PCM samples of a file, for the virtual capture devices.
struct PcmSource {
    DWORD rate = 0;
    WORD channels = 0, bits = 0;
    unsigned long long frames = 0;
    std::vector<BYTE> data;
    // One sample as 16-bit, for an output of outChannels channels (mono sources are repeated,
    // stereo sources mixed down for mono outputs).
    int Get(unsigned long long frame, WORD channel, WORD outChannels) const;
};
// The most a sound file read whole may hold (about three hours of 16-bit mono at 44.1 kHz).
constexpr size_t kMaxWavFile = size_t{1} << 30;
bool LoadPcmWav(const std::string& path, PcmSource& out);
// The bytes of a regular file of at most maxBytes; false for anything else (a folder, a device,
// a pipe, a larger file).
bool LoadFile(const std::string& path, std::vector<BYTE>& out, size_t maxBytes = kMaxWavFile);

// A 44-byte header ("fmt " of 16 bytes) for dataLength bytes of PCM.
std::vector<BYTE> MakePcmWavHeader(const WAVEFORMATEX& f, DWORD dataLength);
} // namespace dict::mm
