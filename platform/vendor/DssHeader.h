#pragma once
// The header of a DSS dictation file as this system reads it: version and "dss" mark, author,
// job number, creation and completion times, codec, notes and index marks. The header is the
// first version x 512 bytes of the file; every field is read only when it lies inside it.
//
// Layout (offsets in the file): 0 version (2 or 3), 1-3 "dss"; 0x0C author (16 characters);
// 0x1C job number (32-bit, little-endian); 0x26 creation time and 0x32 completion time (12 decimal
// characters each: yyMMddHHmmss); 0x100 index-mark count (16-bit) and from 0x104 the marks
// (32-bit milliseconds each); 0x2A4 codec (0 DSS SP, 2 G.723.1); 0x31E notes (100 characters).

#include "WinTypes.h"

#include <cstddef>

namespace dict::vendor {
constexpr size_t kDssBlock = 512;
constexpr int kDssCodecSP = 0;
constexpr int kDssCodecG7231 = 2;
constexpr int kDssMaxMarks = 16;
constexpr size_t kDssInfoSize = 288;

struct DssHeader {
    int version = 0;
    int codec = -1;
    size_t headerSize = 0;
    char author[16] = {};
    DWORD job = 0;
    char created[12] = {};
    char completed[12] = {};
    char notes[100] = {};
    DWORD marks[kDssMaxMarks] = {};
    int markCount = 0; // never more than kDssMaxMarks, nor than the header holds
};

// FALSE when the bytes do not begin a DSS file of a known version and codec, or are shorter than
// its header.
BOOL ReadDssHeader(const BYTE* data, size_t size, DssHeader& out);

// The 288-byte header information block: author at 1 (16), job number at 20 (32-bit), completion
// time at 36 and creation time at 48 (12 characters each), notes at 188 (100).
void FillDssInfo(const DssHeader& h, BYTE* info);
} // namespace dict::vendor
