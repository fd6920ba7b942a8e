// Any byte image as a DSS file decoded whole through the decoder module's entry points, in the
// order the sound engine calls them: folder, file, index marks, header information, playback and
// every block to the end.

#include "dsscore/DssCore.cpp" // the module's entry points, built into the target

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/dssdecode-fuzz-XXXXXX";
        const char* made = ::mkdtemp(t.data());
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = dir + "/in.dss";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    DWORD param = 0;
    DSSInitDecoder(0, &param);
    DSSActiveFolder(dir.c_str(), 0);
    DWORD total = 0;
    BYTE mode = 0;
    if (DSSActiveFile(path.c_str(), &total, &mode) == 0) {
        DWORD marks[dict::vendor::kDssMaxMarks] = {};
        DWORD count = 0;
        DSSGetExtIndexMark(marks, &count);
        if (count > dict::vendor::kDssMaxMarks)
            __builtin_trap();
        BYTE info[dict::vendor::kDssInfoSize];
        DSSGetHeaderInfoEx("in.dss", info);
        if (DSSStartPlayback(0, 0) == 0) {
            BYTE* block = nullptr;
            DWORD kind = 0;
            // a block is 240 or 264 samples: a few thousand cover any input the fuzzer makes
            for (int i = 0; i < 20000 && DSSDecodeToPCM(&block, &kind); ++i)
                if (!block)
                    __builtin_trap();
        }
    }
    DSSCloseDecoder();
    return 0;
}
