// A line's capability block as a provider may fill it: any sizes, offsets and texts.

#include "TapiDevs.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DWORD version = TAPI_VERSION2_2;
    if (size >= 4) {
        std::memcpy(&version, data, 4);
        data += 4;
        size -= 4;
    }
    // a copy of the exact size, so that a read past the block is caught
    std::vector<BYTE> block(data, data + size);
    dict::audio::LineCapsInfo info = dict::audio::ReadLineCaps(block.data(), block.size(), version);
    (void)info;
    return 0;
}
