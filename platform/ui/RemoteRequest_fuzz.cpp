// The requests other processes send to this one's window socket.
#include "Remote.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dict::ui::RemoteRequest r;
    if (dict::ui::DecodeRequest(data, size, r))
        (void)dict::ui::EncodeRequest(r);
    return 0;
}
