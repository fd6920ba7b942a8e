// Coded GSM blocks from a file: any bytes are frames of some parameters. The vector unit's
// decoding and the plain loops' agree sample for sample, and the driver's converter takes the
// bytes in pieces of any length (the first byte picks it) without reading past them.

#include "AcmDriver.h"
#include "GsmDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dict::acm;
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 200;
    ++data;
    --size;
    GsmDecoder vector(true), plain(false);
    int16_t a[GsmDecoder::kBlockSamples], b[GsmDecoder::kBlockSamples];
    for (size_t pos = 0; pos + GsmDecoder::kBlockBytes <= size; pos += GsmDecoder::kBlockBytes) {
        vector.DecodeBlock(data + pos, a);
        plain.DecodeBlock(data + pos, b);
        if (std::memcmp(a, b, sizeof a) != 0)
            std::abort();
    }

    const Codec* gsm = DriverFor(WAVE_FORMAT_GSM610);
    const Bytes fmt = gsm->Formats().front();
    const WAVEFORMATEX pcm = MakePcm(AsFormat(fmt)->nSamplesPerSec, 16, 1);
    auto c = gsm->Open(AsFormat(fmt), &pcm);
    std::vector<BYTE> out(c->DstSize(static_cast<DWORD>(piece)));
    DWORD flags = ACM_STREAMCONVERTF_START;
    for (size_t pos = 0; pos < size;) {
        const std::vector<BYTE> in(data + pos, data + std::min(size, pos + piece)); // exactly the piece
        DWORD used = 0, produced = 0;
        c->Convert(in.data(), static_cast<DWORD>(in.size()), used, out.data(), static_cast<DWORD>(out.size()),
                   produced, flags);
        if (used == 0 || used > in.size() || produced > out.size())
            break;
        pos += used;
        flags = 0;
    }
    return 0;
}
