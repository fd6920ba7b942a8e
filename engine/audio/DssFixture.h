#pragma once
// Test helpers: DSS files built around G.723.1 frames that ffmpeg encodes from audio made here.

#include "WavFixture.h"
#include "CString.h"

#include <cstring>
#include <string>

namespace dsstest {
using wavtest::Bytes;

struct DssFields {
    const char* author = "  JOHN  ";
    DWORD job = 42;
    const char* created = "490102030405";
    const char* completed = "500102030607";
    const char* notes = " Check this ";
    std::vector<DWORD> marks = {1500, 2500};
    int markCount = -1; // -1: the number of marks
    int codec = 2;
    int version = 3;
};

// A version-3 header (1536 bytes) and 512-byte blocks, each a 6-byte block header and frames.
inline Bytes MakeDss(const Bytes& frames, const DssFields& f) {
    Bytes d(static_cast<size_t>(f.version) * 512, 0);
    d[0] = static_cast<BYTE>(f.version);
    std::memcpy(&d[1], "dss", 3);
    std::memcpy(&d[0x0C], f.author, std::min<size_t>(16, std::strlen(f.author)));
    PutLE32(&d[0x1C], f.job);
    std::memcpy(&d[0x26], f.created, 12);
    std::memcpy(&d[0x32], f.completed, 12);
    int count = f.markCount < 0 ? static_cast<int>(f.marks.size()) : f.markCount;
    PutLE16(&d[0x100], static_cast<WORD>(count));
    for (size_t i = 0; i < f.marks.size(); ++i)
        PutLE32(&d[0x104 + 4 * i], f.marks[i]);
    d[0x2A4] = static_cast<BYTE>(f.codec);
    std::memcpy(&d[0x31E], f.notes, std::min<size_t>(100, std::strlen(f.notes)));
    for (size_t pos = 0; pos < frames.size(); pos += 506) {
        Bytes block(6, 0);
        size_t n = std::min<size_t>(506, frames.size() - pos);
        block.insert(block.end(), frames.begin() + static_cast<long>(pos),
                     frames.begin() + static_cast<long>(pos + n));
        block.resize(512, 0);
        d.insert(d.end(), block.begin(), block.end());
    }
    return d;
}

// G.723.1 frames (6.3 kbit/s) of a sine made by sox; empty when the tools fail.
inline Bytes G7231Frames(const std::string& folder, double seconds, int hz) {
    std::string wav = folder + "/g.wav", tco = folder + "/g.tco";
    if (wavtest::RunCmd("sox -n -r 8000 -b 16 -c 1 '" + wav + "' synth " + FormatStr("%g", seconds).str() +
                        " sine " + std::to_string(hz)) != 0)
        return Bytes();
    if (wavtest::RunCmd("ffmpeg -v error -y -i '" + wav + "' -c:a g723_1 -b:a 6300 -f g723_1 '" + tco +
                        "'") != 0)
        return Bytes();
    return wavtest::ReadFile(tco);
}
} // namespace dsstest
