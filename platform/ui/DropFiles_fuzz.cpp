/*
 * Feeds raw bytes to ParseDropFiles and compares the paths' total length, plus one each, with the
 * input size.
 */
#include "OleDataSource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto paths = dict::ui::ParseDropFiles(data, size);
    size_t total = 0;
    for (const auto& p : paths)
        total += p.size() + 1;
    return total <= size ? 0 : 1;
}
