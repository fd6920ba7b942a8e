// Feeds arbitrary bytes to the frame cutter and the message decoder of component connections;
// a decoded message must encode back to the bytes it came from.
#include "ComWire.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dict::com::WireMessage m;
    if (dict::com::DecodeMessage(data, size, m)) {
        auto again = dict::com::EncodeMessage(m);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
            std::abort();
    }
    dict::com::FrameReader fr;
    fr.Feed(data, size);
    std::vector<std::uint8_t> body;
    while (fr.Next(body) == 1)
        dict::com::DecodeMessage(body.data(), body.size(), m);
    return 0;
}
