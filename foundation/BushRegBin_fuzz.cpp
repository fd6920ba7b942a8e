// Parses arbitrary bytes as a REG_BINARY value of a Bush registry image.
#include "BushRegBin.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BushNode node;
    node.SetName("v");
    LONG enc = 0;
    const LONG rc = BushRegBinParse(data, size, node, nullptr, 0, &enc);
    if (rc != 0 && rc != ERROR_INVALID_DATA)
        std::abort();
    if (rc != 0)
        return 0;
    // an image that parsed is built again; a plain bin block wraps the raw bytes
    const LONG type = node.Type();
    if (type != BUSH_INT && type != BUSH_BIN && type != BUSH_BIN_ENC)
        std::abort();
    if (type == BUSH_INT && node.Count() < 2)
        return 0; // such a node is stored as a REG_DWORD
    std::vector<BYTE> img;
    if (BushRegBinBuild(node, enc, img, nullptr, 0) != 0)
        std::abort();
    BushNode back;
    LONG enc2 = 0;
    if (BushRegBinParse(img.data(), img.size(), back, nullptr, 0, &enc2) != 0 || back.Type() != type ||
        back.Ints() != node.Ints() || back.Bins() != node.Bins())
        std::abort();
    return 0;
}
