// Any byte image as a CF_WAVE clipboard block from another program: the header walk stays inside
// the block, and what it returns (format, audio offset and length) lies inside it too.

#include "WaveFile.h"
#include "WinUser.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> copy(data, data + size);
    DWORD len = 0, off = 0;
    WFmtPtr f = CWaveFile::ReadWFileHdrFromBytes(copy.data(), copy.size(), &len, &off);
    if (f && (static_cast<size_t>(off) + len > size || GetSizeWFmt(f.get()) < sizeof(WAVEFORMATEX)))
        __builtin_trap();
    if (size) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
        if (h) {
            std::memcpy(GlobalLock(h), data, size);
            GlobalUnlock(h);
            WFmtPtr g = CWaveFile::ReadWFileHdrFromMem(h, &len, &off);
            if (g && static_cast<size_t>(off) + len > size)
                __builtin_trap();
            GlobalFree(h);
        }
    }
    return 0;
}
