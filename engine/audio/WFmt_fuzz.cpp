// Format blocks from outside bytes: the reader never reads past the bytes it is given, and
// what it returns is safe to copy, compare and measure.

#include "WFmt.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WFmtPtr f = WFmtFromBytes(data, size);
    if (f) {
        WFmtPtr copy = CopyWFmt(f.get());
        (void)IsEqualWFmt(f.get(), copy.get());
        (void)GetBlockAlignWFmt(f.get());
        (void)BytesToSec(f.get(), 12345, 2);
        LevelStat s;
        GetLevelStat(data, static_cast<DWORD>(size), f.get(), s, 15);
    }
    return 0;
}
