// Feeds arbitrary bytes to the data file's reader: header check and tree.
#include "DataFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BushPack tree;
    if (CDataFile::ParseImage(data, size, tree) == CDataFile::IMAGE_OK) {
        std::vector<BYTE> image;
        CDataFile::MakeImage(&tree, image);
    }
    return 0;
}
