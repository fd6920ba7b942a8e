// Reads arbitrary text as the simulator's settings.
#include "SimConfig.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dict::linesim::SimConfig config;
    std::string error;
    dict::linesim::ParseConfig(std::string(reinterpret_cast<const char*>(data), size), config, error);
    return 0;
}
