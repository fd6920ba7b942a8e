// The USB pedal's input reports as the device turns them into a pedal state, on arbitrary
// bytes: the first byte is the count the library reports (which may exceed the buffer).
#include "FootCtrl.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    BYTE buf[15] = {};
    size_t n = size - 1 < sizeof buf ? size - 1 : sizeof buf;
    std::memcpy(buf, data + 1, n);
    int reportLen = 0;
    for (int pass = 0; pass < 2; ++pass)
        InfinityReportState(buf, static_cast<int8_t>(data[0]), sizeof buf, reportLen);
    return 0;
}
