// Feeds arbitrary bytes through the frame parser and the field readers of every frame type.
#include "Wire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dict::wire::FrameParser parser;
    // in two pieces, as a socket may deliver them
    size_t half = size / 2;
    parser.Feed(data, half);
    parser.Feed(data + half, size - half);
    dict::wire::Frame f;
    while (parser.Next(f)) {
        dict::wire::Reader r(f.payload);
        uint32_t v;
        uint8_t b;
        std::string s;
        // read a mix of fields until the reader fails or the payload ends
        for (int i = 0; i < 64 && r.Ok() && r.Left() > 0; ++i) {
            switch ((f.type + i) % 3) {
            case 0: r.U32(v); break;
            case 1: r.Str(s); break;
            default: r.U8(b); break;
            }
        }
    }
    return 0;
}
