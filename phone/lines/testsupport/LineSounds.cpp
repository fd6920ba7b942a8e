/*
 * Makes WAV fixtures by running espeak-ng and sox through the shell, and reads recordings back by
 * walking their RIFF chunks. Length and samples both come from DataChunk over a file read whole
 * into memory. FindSpeech compares samples exactly, so it finds a prompt only in a recording that
 * carries it unaltered.
 */
#include "LineSounds.h"

#include "platform/base/CString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace dict::test {
namespace {
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads in the host's byte order, which fits WAV on little-endian machines. The caller makes sure
// that four bytes are there.
uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The data chunk of a WAV file (offset and length within b, the length cut to what is there)
// and the format's bytes a second; false without one.
bool DataChunk(const std::string& b, size_t& at, size_t& length, uint32_t& byteRate) {
    byteRate = 0;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0)
        return false;
    for (size_t o = 12; o + 8 <= b.size();) {
        const uint32_t len = U32(b, o + 4);
        // The byte rate lies 8 bytes into the fmt body, so 16 past the chunk's start. If data
        // comes before fmt the rate stays zero, and WavSeconds returns -1.
        if (b.compare(o, 4, "fmt ") == 0 && o + 20 <= b.size())
            byteRate = U32(b, o + 16);
        if (b.compare(o, 4, "data") == 0) {
            at = o + 8;
            length = std::min<size_t>(len, b.size() - at);
            return true;
        }
        // Bodies are padded to an even length: a 5-byte body in a chunk at 12 puts the next chunk
        // at 12 + 8 + 5 + 1 = 26.
        o += 8 + static_cast<size_t>(len) + (len & 1);
    }
    return false;
}
} // namespace

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool SpeakWav(const std::string& text, const std::string& wav) {
    // The speech goes to a side file that sox converts; it is removed whether or not the commands
    // succeed.
    const std::string raw = wav + ".raw.wav";
    const std::string cmd = "espeak-ng -s 170 -w '" + raw + "' '" + text + "' >/dev/null 2>&1 && sox '" +
                            raw + "' -r 8000 -b 16 -c 1 '" + wav + "' >/dev/null 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(raw.c_str());
    return ok && Exists(wav);
}

bool ToneWav(const std::string& wav, double seconds, int hz) {
    const std::string cmd = "sox -n -r 8000 -b 16 -c 1 '" + wav + "' synth " +
                            FormatStr("%g", seconds).str() + " sine " + std::to_string(hz) +
                            " vol 0.5 >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && Exists(wav);
}

double WavSeconds(const std::string& wav) {
    const std::string b = ReadAll(wav);
    size_t at = 0, length = 0;
    uint32_t rate = 0;
    if (!DataChunk(b, at, length, rate) || !rate)
        return -1;
    // Uses the size the chunk declares, in the four bytes before the data, not the length cut to
    // the file: 32000 bytes at 16000 a second give 2.
    return static_cast<double>(U32(b, at - 4)) / rate;
}

std::vector<int16_t> WavSamples(const std::string& wav) {
    const std::string b = ReadAll(wav);
    size_t at = 0, length = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
    if (DataChunk(b, at, length, rate)) {
        samples.resize(length / 2);
        std::memcpy(samples.data(), b.data() + at, samples.size() * 2);
    }
    return samples;
}

size_t FindSpeech(const std::vector<int16_t>& recording, const std::vector<int16_t>& speech) {
    // 160 samples are 20 ms at 8 kHz.
    constexpr size_t kWindow = 160;
    size_t loud = 0;
    while (loud < speech.size() && std::abs(speech[loud]) < 2000)
        ++loud;
    if (loud + kWindow > speech.size())
        return std::string::npos;
    const auto found =
        std::search(recording.begin(), recording.end(), speech.begin() + static_cast<long>(loud),
                    speech.begin() + static_cast<long>(loud + kWindow));
    // With 400 quiet samples in front, a match at 1000 gives a start of 600. A match at 300 would
    // start before the recording and counts as not found.
    if (found == recording.end() || static_cast<size_t>(found - recording.begin()) < loud)
        return std::string::npos;
    return static_cast<size_t>(found - recording.begin()) - loud;
}

} // namespace dict::test
