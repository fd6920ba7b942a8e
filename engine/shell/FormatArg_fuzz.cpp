// Client format arguments: any bytes in a byte array, read as a format argument.
#include "FormatArg.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VARIANT v;
    VariantInit(&v);
    if (PutBytesVariant(&v, data, size) != S_OK)
        return 0;
    std::vector<BYTE> bytes;
    if (ReadFormatArg(&v, bytes) == FormatArg::Bytes && !IsWholeFormat(bytes.data(), bytes.size()))
        __builtin_trap();
    VariantClear(&v);
    return 0;
}
