// A format block from a file or a client: the size check, the drivers' own checks, the details,
// the suggestions, and a short conversion with whatever stream opens.

#include "AcmDriver.h"

#include <cstring>

// Only a block that passes both CheckFormatBlock and acmFormatDetails reaches the suggestions, so
// the conversions below start from a source format some driver knows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dict::acm;
    size_t n = CheckFormatBlock(data, size);
    if (n == 0)
        return 0;
    Bytes block(data, data + n);
    // A 16-byte PCM block is padded with zeros so that cbSize can be read through f.
    if (block.size() < sizeof(WAVEFORMATEX))
        block.resize(sizeof(WAVEFORMATEX), 0);
    auto* f = reinterpret_cast<LPWAVEFORMATEX>(block.data());
    ACMFORMATDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwFormatTag = f->wFormatTag;
    d.pwfx = f;
    d.cbwfx = static_cast<DWORD>(block.size());
    if (acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT) != MMSYSERR_NOERROR)
        return 0; // only what a driver knows goes on, as in the engine
    Bytes out(64, 0);
    // The first pass leaves the choice to the drivers; the second demands the PCM tag written into
    // out.
    for (DWORD flags : {0ul, static_cast<unsigned long>(ACM_FORMATSUGGESTF_WFORMATTAG)}) {
        // The pass before may have filled out with its suggestion, so it is cleared each time.
        std::memset(out.data(), 0, out.size());
        reinterpret_cast<LPWAVEFORMATEX>(out.data())->wFormatTag = WAVE_FORMAT_PCM;
        if (acmFormatSuggest(nullptr, f, reinterpret_cast<LPWAVEFORMATEX>(out.data()),
                             static_cast<DWORD>(out.size()), flags) != MMSYSERR_NOERROR)
            continue;
        HACMSTREAM h = nullptr;
        if (acmStreamOpen(&h, nullptr, f, reinterpret_cast<LPWAVEFORMATEX>(out.data()), nullptr, 0, 0,
                          ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
            continue;
        DWORD dst = 0;
        // The whole input, format bytes included, serves as sound data, cut to 4096 bytes.
        Bytes src(data, data + size);
        if (src.size() > 4096)
            src.resize(4096);
        if (!src.empty() &&
            acmStreamSize(h, static_cast<DWORD>(src.size()), &dst, ACM_STREAMSIZEF_SOURCE) == 0 &&
            dst < (1u << 24)) {
            // The extra byte keeps the buffer from being empty when dst is 0.
            Bytes o(dst + 1);
            ACMSTREAMHEADER hd{};
            hd.cbStruct = sizeof hd;
            hd.pbSrc = src.data();
            hd.cbSrcLength = static_cast<DWORD>(src.size());
            hd.pbDst = o.data();
            hd.cbDstLength = static_cast<DWORD>(o.size());
            if (acmStreamPrepareHeader(h, &hd, 0) == 0) {
                // Both calls use the same header and offer the source from its start: first whole
                // blocks only, then as the end of the stream.
                acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_BLOCKALIGN);
                acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_END);
                acmStreamUnprepareHeader(h, &hd, 0);
            }
        }
        acmStreamClose(h, 0);
    }
    return 0;
}
