// The hand-over block of a second copy: any bytes, any declared size up to the buffer.
#include "HandOver.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> block(data + 1, data + size);
    COPYDATASTRUCT cds{};
    cds.dwData = data[0] & 3;
    cds.cbData = static_cast<DWORD>(block.size());
    cds.lpData = block.empty() ? nullptr : block.data();
    dict::app::HandOver h;
    dict::app::ParseHandOver(&cds, h);
    return 0;
}
