// Reads arbitrary bytes as a Bush stream, writes what was read and reads that back.
#include "BushStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BushPack pack;
    const long n = BushStreamReadPack(pack, data, size, nullptr, 0);
    if (n > static_cast<long>(size))
        std::abort();
    if (n < 0)
        return 0;
    // a tree that was read is written again and reads back to the same bytes
    std::vector<BYTE> out;
    const long w = BushStreamWritePack(pack, out, nullptr, 0);
    if (w < 0)
        return 0; // e.g. an empty pack node written as a node with a name already replaced
    BushPack again;
    if (BushStreamReadPack(again, out.data(), out.size(), nullptr, 0) != w)
        std::abort();
    std::vector<BYTE> out2;
    if (BushStreamWritePack(again, out2, nullptr, 0) != w || out2 != out)
        std::abort();
    return 0;
}
