#pragma once
// Test helpers: MPEG audio frames built byte by byte.

#include "MpegHdr.h"
#include "WavFixture.h"

#include <string>

namespace mp3test {
using wavtest::Bytes;

// A header: version bits (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer bits (1 layer III), bitrate
// index, rate index, padding, channel mode; no CRC.
inline DWORD Hdr(int version, int layerBits, int brIndex, int rateIndex, bool pad = false, int mode = 1,
                 bool crc = false) {
    return 0xFFE00000u | (static_cast<DWORD>(version) << 19) | (static_cast<DWORD>(layerBits) << 17) |
           (crc ? 0u : 1u << 16) | (static_cast<DWORD>(brIndex) << 12) |
           (static_cast<DWORD>(rateIndex) << 10) | (pad ? 1u << 9 : 0u) | (static_cast<DWORD>(mode) << 6);
}

// One whole frame of the header (its length from the header), the body filled with fill.
inline Bytes Frame(DWORD h, BYTE fill = 0) {
    int len = MpegHdr(h).GetFrameLenPad();
    Bytes f(static_cast<size_t>(len > 4 ? len : 4), fill);
    f[0] = static_cast<BYTE>(h >> 24);
    f[1] = static_cast<BYTE>(h >> 16);
    f[2] = static_cast<BYTE>(h >> 8);
    f[3] = static_cast<BYTE>(h);
    return f;
}

// n frames of MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo (417 bytes each).
inline Bytes Frames128(int n) {
    Bytes v;
    for (int i = 0; i < n; ++i) {
        Bytes f = Frame(Hdr(3, 1, 9, 0));
        v.insert(v.end(), f.begin(), f.end());
    }
    return v;
}

inline void Append(Bytes& v, const Bytes& more) {
    v.insert(v.end(), more.begin(), more.end());
}

// An ID3v2 header announcing a tag body of size bytes (no footer), followed by the body.
inline Bytes Id3v2(DWORD size) {
    Bytes v = {'I',
               'D',
               '3',
               3,
               0,
               0,
               static_cast<BYTE>((size >> 21) & 0x7F),
               static_cast<BYTE>((size >> 14) & 0x7F),
               static_cast<BYTE>((size >> 7) & 0x7F),
               static_cast<BYTE>(size & 0x7F)};
    v.resize(10 + size, 0);
    return v;
}

// A 128-byte ID3v1 tag with a title.
inline Bytes Id3v1(const char* title) {
    Bytes t(128, 0);
    MakeID3v1Tag(t.data(), title, "artist", "album", "2026", "comment", 12);
    return t;
}
} // namespace mp3test
