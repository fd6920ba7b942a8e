// Whatever a killed process or a stranger left under a recording's name, the header repair reads
// it within its bounds and leaves either a WAV whose sizes fit the file, or the file as it was.

#include "WavRepair.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char tmpl[] = "/tmp/recrecovery-fuzz-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        return std::string(made ? made : "/tmp") + "/Active-rec.wav";
    }();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written)
        return 0;
    ULONGLONG audio = 0;
    if (RepairWavHeader(path.c_str(), &audio)) {
        ULONGLONG again = 0;
        if (!RepairWavHeader(path.c_str(), &again) || again != audio)
            std::abort(); // a repaired header is one that needs no repair
    }
    return 0;
}
