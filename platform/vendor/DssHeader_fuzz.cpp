// Any byte image as the start of a DSS file: the header reader stays inside the bytes and never
// reports more index marks than it may.

#include "DssHeader.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> copy(data, data + size);
    dict::vendor::DssHeader h;
    if (dict::vendor::ReadDssHeader(copy.data(), copy.size(), h)) {
        if (h.markCount < 0 || h.markCount > dict::vendor::kDssMaxMarks || h.headerSize > size)
            __builtin_trap();
        BYTE info[dict::vendor::kDssInfoSize];
        dict::vendor::FillDssInfo(h, info);
    }
    return 0;
}
