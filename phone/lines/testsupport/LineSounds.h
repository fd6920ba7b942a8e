#pragma once
// The sounds of the line tests, at the lines' rate (8 kHz, 16-bit, mono): spoken prompts and
// tones made for a test, and what a recording holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dict::test {

bool Exists(const std::string& path);

// A spoken prompt (espeak-ng, resampled by sox).
bool SpeakWav(const std::string& text, const std::string& wav);
// A tone of the given seconds.
bool ToneWav(const std::string& wav, double seconds, int hz = 440);

// The seconds of sound in a PCM WAV file (its data chunk over its byte rate); -1 when unreadable.
double WavSeconds(const std::string& wav);
// The samples of a 16-bit PCM WAV file's data chunk; none when unreadable.
std::vector<int16_t> WavSamples(const std::string& wav);

// Where the speech starts in a recording: the place of its first loud stretch, sample by
// sample, less the quiet before it; npos when it is not there.
size_t FindSpeech(const std::vector<int16_t>& recording, const std::vector<int16_t>& speech);

} // namespace dict::test
