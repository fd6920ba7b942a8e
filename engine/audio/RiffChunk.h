#pragma once
// The chunks of a RIFF file as the sound file engine reads and writes them: four-letter ids,
// little-endian sizes, data padded to an even length.

#include "WaveFmtUtil.h"
#include "platform/base/WinTypes.h"

#include <vector>

// Whether the four bytes at p are the id (letters compared without case).
inline bool IdIs(const BYTE* p, const char* id) {
    for (int i = 0; i < 4; ++i) {
        char a = static_cast<char>(p[i]), b = id[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Appends a four-letter id.
inline void Put4(std::vector<BYTE>& v, const char* id) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(id[i]));
}
// Appends a little-endian 32-bit number.
inline void Put32(std::vector<BYTE>& v, DWORD x) {
    BYTE b[4];
    PutLE32(b, x);
    v.insert(v.end(), b, b + 4);
}

// Calls fn(h, p, sub) for each sub-chunk of a list's body of size bytes, h at its id and p at
// its sub bytes of data; the walk ends at the first sub-chunk that does not fit.
template <class Fn> void ForEachSubChunk(const BYTE* body, DWORD size, Fn&& fn) {
    DWORD off = 0;
    while (size - off >= 8) {
        const BYTE* h = body + off;
        DWORD sub = GetLE32(h + 4);
        if (sub > size - off - 8)
            break;
        fn(h, h + 8, sub);
        DWORD step = 8 + sub + (sub & 1);
        if (step > size - off)
            break;
        off += step;
    }
}

// Appends a sub-chunk as it was read (h at its id, sub bytes of data), padded to an even length.
inline void KeepSubChunk(std::vector<BYTE>& out, const BYTE* h, DWORD sub) {
    out.insert(out.end(), h, h + 8 + sub);
    if (sub & 1)
        out.push_back(0);
}
