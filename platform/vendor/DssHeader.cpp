/*
 * Parses the leading bytes of a DSS file into a DssHeader and lays that out again as the fixed
 * information block. ReadDssHeader checks mark, version, size and codec before it fills in a
 * field, so a refused file leaves only the defaults. FillDssInfo relies on nothing but the filled
 * structure.
 */
#include "DssHeader.h"

#include <algorithm>
#include <cstring>

namespace dict::vendor {
namespace {
DWORD Le32(const BYTE* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
    // fit when shifted by 24.
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Copies a field of width bytes at off when it lies inside the header.
void Field(const BYTE* data, size_t header, size_t off, char* out, size_t width) {
    if (off + width <= header)
        std::memcpy(out, data + off, width);
}
} // namespace

BOOL ReadDssHeader(const BYTE* data, size_t size, DssHeader& out) {
    out = DssHeader{};
    if (!data || size < 4 || std::memcmp(data + 1, "dss", 3) != 0)
        return FALSE;
    int version = data[0];
    if (version != 2 && version != 3)
        return FALSE;
    size_t header = static_cast<size_t>(version) * kDssBlock;
    if (size < header)
        return FALSE;
    int codec = data[0x2A4];
    if (codec != kDssCodecSP && codec != kDssCodecG7231)
        return FALSE;
    out.version = version;
    out.codec = codec;
    out.headerSize = header;
    Field(data, header, 0x0C, out.author, sizeof out.author);
    out.job = Le32(data + 0x1C);
    Field(data, header, 0x26, out.created, sizeof out.created);
    Field(data, header, 0x32, out.completed, sizeof out.completed);
    Field(data, header, 0x31E, out.notes, sizeof out.notes);
    size_t count = static_cast<size_t>(data[0x100]) | (static_cast<size_t>(data[0x101]) << 8);
    // Marks that fit between 0x104 and the header's end: 191 for version 2, 319 for version 3. A
    // stored count of 65535 therefore ends up as 16.
    size_t room = (header - 0x104) / 4;
    count = std::min({count, room, static_cast<size_t>(kDssMaxMarks)});
    for (size_t i = 0; i < count; ++i)
        out.marks[i] = Le32(data + 0x104 + 4 * i);
    out.markCount = static_cast<int>(count);
    return TRUE;
}

// Clearing first leaves the gaps between fields zero. The texts are copied at full width with no
// terminator added, and notes end exactly at byte 288.
void FillDssInfo(const DssHeader& h, BYTE* info) {
    std::memset(info, 0, kDssInfoSize);
    std::memcpy(info + 1, h.author, sizeof h.author);
    info[20] = static_cast<BYTE>(h.job);
    info[21] = static_cast<BYTE>(h.job >> 8);
    info[22] = static_cast<BYTE>(h.job >> 16);
    info[23] = static_cast<BYTE>(h.job >> 24);
    std::memcpy(info + 36, h.completed, sizeof h.completed);
    std::memcpy(info + 48, h.created, sizeof h.created);
    std::memcpy(info + 188, h.notes, sizeof h.notes);
}
} // namespace dict::vendor
