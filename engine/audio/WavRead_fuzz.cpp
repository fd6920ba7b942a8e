// Any byte image opened as a WAV file: it opens, or fails with the reader's error; nothing is read
// outside the buffers and no allocation follows the sizes the file claims. The same bytes are
// opened by the name of an MP3 file too (its leading tag is kept for a save); what opens has its
// chunks, marker texts and sample count made again as a save would, and the bookmark and INFO
// walks are driven directly with the bytes as well. Seeds: fuzzseeds/WavRead_fuzz.

#include "MsgBoxHook.h"
#include "WaveFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
int Answer(HWND, const char*, const char*, UINT) {
    return IDOK; // the notice of a file cut short
}

std::string TempName(const char* ext) {
    char name[] = "/tmp/wavread_fuzz_XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0)
        ::close(fd);
    ::unlink(name);
    return std::string(name) + ext;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string wav = TempName(".wav"), mp3 = TempName(".mp3");
    dict::SetMessageBoxHook(&Answer);
    for (const std::string* path : {&wav, &mp3}) {
        if (FILE* f = std::fopen(path->c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        CWaveFile wf;
        if (wf.OpenWFile(path->c_str()) == 1) {
            std::vector<BYTE> buf(4096);
            wf.SeekWave(0, 0);
            wf.ReadWave(buf.data(), static_cast<DWORD>(buf.size()));
            wf.GetBookmarks().MakeChunks(FALSE, 0, 0, nullptr, 0);
            wf.MakeInfo();
            wf.GetExactSamples(0, wf.GetLength());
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
        wf.GetBookmarks().MakeChunks(FALSE, 0, 0, nullptr, 0);
        wf.ReadInfoChunk(copy.data(), static_cast<DWORD>(copy.size()));
        wf.MakeInfo();
    }
    return 0;
}
