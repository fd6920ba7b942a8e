// Any byte image opened as a WAV file: it opens, or fails with the reader's error; nothing is read
// outside the buffers and no allocation follows the sizes the file claims. The bookmark and INFO
// walks are driven directly with the same bytes as well.

#include "WaveFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/wavread_fuzz_XXXXXX";
        int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        return std::string(name);
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        CWaveFile wf;
        if (wf.OpenWFile(path.c_str()) == 1) {
            std::vector<BYTE> buf(4096);
            wf.SeekWave(0, 0);
            wf.ReadWave(buf.data(), static_cast<DWORD>(buf.size()));
            wf.GetBookmarks().MakeChunks(FALSE, 0, 0, nullptr, 0);
            wf.MakeInfo();
        }
    }
    {
        std::vector<BYTE> copy(data, data + size);
        CWaveFile wf;
        WAVEFORMATEX pcm{1, 1, 8000, 16000, 2, 16, 0};
        wf.SetWFmt(&pcm);
        wf.GetBookmarks().ReadChunk("cue ", copy.data(), static_cast<DWORD>(copy.size()));
        wf.GetBookmarks().ReadChunk("adtl", copy.data(), static_cast<DWORD>(copy.size()));
        wf.GetBookmarks().FinishLoad();
        wf.ReadInfoChunk(copy.data(), static_cast<DWORD>(copy.size()));
    }
    return 0;
}
