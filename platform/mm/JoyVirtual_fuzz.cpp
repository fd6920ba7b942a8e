// The virtual joystick's file reader on arbitrary bytes.
#include "JoyVirtual.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dict::mm::JoyVirtualState s;
    dict::mm::ParseJoyVirtual(std::string(reinterpret_cast<const char*>(data), size), s);
    return 0;
}
