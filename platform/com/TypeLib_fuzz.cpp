// Feeds arbitrary text to the type library reader; what it accepts must survive a round trip.
#include "TypeLib.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    dict::com::TypeLibDesc d;
    if (dict::com::ParseTypeLib(text, d)) {
        dict::com::TypeLibDesc again;
        if (!dict::com::ParseTypeLib(dict::com::FormatTypeLib(d), again))
            std::abort();
    }
    return 0;
}
