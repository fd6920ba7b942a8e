// Any byte image as a raw MP3 file: the sync scan, the ID3v2 length, the Xing/VBRI/LAME header, the
// walk over every frame header and the header frame made again on an exact-size copy, then the whole open
// (ID3v2 skip, frame walk, ID3v1 tag, the byte rate of the whole stream) and the frame alignment of
// positions.

#include "MpegHdr.h"
#include "WaveFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
            MpegInfoFrame info = ParseMpegInfoFrame(copy.data(), copy.size());
            if (info.delay < 0 || info.delay > 4095 || info.padding < 0 || info.padding > 4095)
                __builtin_trap();
            if (h.IsValid() && h.IsLayer3()) {
                auto read = [](void* ctx, DWORD pos, BYTE* buf, DWORD n) -> DWORD {
                    auto* v = static_cast<std::vector<BYTE>*>(ctx);
                    if (pos >= v->size())
                        return 0;
                    DWORD k = std::min<DWORD>(n, static_cast<DWORD>(v->size() - pos));
                    std::memcpy(buf, v->data() + pos, k);
                    return k;
                };
                std::vector<DWORD> starts;
                DWORD frames = 0;
                BOOL variable = FALSE;
                ScanMpegFrames(read, &copy, static_cast<DWORD>(copy.size()), h, &starts, &frames, &variable);
                if (starts.size() != frames + 1 || starts.back() > copy.size())
                    __builtin_trap();
                // the header frame made again over the frames found, in the frame's own bytes
                const int len = h.GetFrameLenPad();
                if (len > 0 && static_cast<size_t>(len) <= copy.size() && !starts.empty() && starts[0] == 0) {
                    std::vector<BYTE> frame(copy.begin(), copy.begin() + len);
                    UpdateMpegInfoFrame(frame.data(), frame.size(), starts, 0);
                }
            }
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
