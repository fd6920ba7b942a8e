// The profile file's reader on arbitrary bytes.
#include "ProfileFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BushPack root;
    long stream = 0;
    // Only an accepted pack goes on to the version lookup, so that lookup also runs on packs built
    // from arbitrary bytes.
    if (dict::options::ReadProfileFile(data, size, dict::options::ProfileMagic("Recorder"), root, stream) ==
        dict::options::ProfileReadResult::Ok)
        (void)dict::options::ProfileFileVersion(root);
    return 0;
}
