// Feeds arbitrary bytes to the reader of the copies' pending entries.
#include "CopyRec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCopyJob job;
    if (ParsePendingCopy(reinterpret_cast<const char*>(data), size, job)) {
        const CString text = MakePendingCopy(job);
        (void)text;
    }
    return 0;
}
