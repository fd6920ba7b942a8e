// Any byte image as a raw MP3 file: the sync scan and the ID3v2 length on an exact-size copy, then
// the whole open (ID3v2 skip, frame walk, ID3v1 tag) and the frame alignment of positions.

#include "MpegHdr.h"
#include "WaveFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/mpeghdr_fuzz_XXXXXX";
        int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        return std::string(name);
    }();
    {
        std::vector<BYTE> copy(data, data + size);
        FindMpegSync(copy.data(), static_cast<int>(copy.size()));
        GetID3v2SizeBytes(copy.data(), copy.size());
        if (size >= 4) {
            MpegHdr h = MpegHdr::FromBytes(copy.data());
            h.GetFrameLenPad();
            MPEGLAYER3WAVEFORMAT f;
            h.GetWFmt(&f);
        }
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CWaveFile wf;
    if (wf.OpenMP3File(path.c_str())) {
        DWORD len = wf.GetLength();
        for (DWORD p : {len / 3, len / 2, len - 1}) {
            DWORD q = p;
            wf.AlignPos(&q);
            if (q > len)
                __builtin_trap();
        }
    }
    return 0;
}
