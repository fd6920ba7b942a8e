#pragma once
// Wave formats the tests ask the codec manager for.

#include "engine/audio/WFmt.h"

#include <gtest/gtest.h>

namespace dict::test {
// A format buffer of the largest size a codec needs, asking for the tag, channels, rate and bits.
inline WFmtPtr FormatQuery(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WFmtPtr buf = AllocWFmt(GetMaxSizeWFmt());
    buf->wFormatTag = tag;
    buf->nChannels = channels;
    buf->nSamplesPerSec = rate;
    buf->wBitsPerSample = bits;
    return buf;
}

// The first Microsoft ADPCM format of 8000 Hz, 4 bits, mono that the codec manager offers.
inline WFmtPtr Adpcm8k() {
    WFmtPtr buf = FormatQuery(WAVE_FORMAT_ADPCM, 1, 8000, 4);
    const DWORD flags = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS |
                        ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_WBITSPERSAMPLE |
                        ACM_FORMATENUMF_OUTPUT;
    EXPECT_EQ(GetQueryWFmt(buf.get(), flags), 1);
    return CopyWFmt(buf.get());
}
} // namespace dict::test
