// The line device descriptions the telephony layer hands over: the device-class list, the
// name and the blocks of the device report are read from them within their size.

#include "TD.h"
#include "TapiDevs.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> caps(std::max(size, sizeof(LINEDEVCAPS)), 0);
    if (size)
        std::memcpy(caps.data(), data, size);
    // the block's size is the one it was given in, whatever it says of itself
    const DWORD total = static_cast<DWORD>(caps.size());
    std::memcpy(caps.data(), &total, sizeof total);
    const auto* pc = reinterpret_cast<const LINEDEVCAPS*>(caps.data());
    CTapiDevs::HasDevClass("wave/in", pc);
    CTapiDevs::HasDevClass("tapi/line", pc);
    std::vector<BYTE> status(data, data + std::min<size_t>(size, 200));
    TD line;
    line.SetDeviceData(0, 0x00020002, "fuzz", 0, "in", 0, "out", caps, status);
    line.GetDevInfo();
    return 0;
}
