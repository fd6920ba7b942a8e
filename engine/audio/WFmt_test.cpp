// Wave format helpers against the real codec manager: names, chains, buffer sizes, open tests,
// level statistics and the checked reader of outside format blocks.

#include "WFmt.h"

#include "ErrorRecord.h"
#include "PcmFormat.h"
#include "engine/audio/testsupport/WFmtQuery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using dict::test::Adpcm8k;
using dict::test::FormatQuery;
using dict::test::Pcm;

namespace {
WFmtPtr Decoded(const WAVEFORMATEX* f) {
    WFmtPtr out = AllocWFmt(GetMaxSizeWFmt());
    EXPECT_EQ(acmFormatSuggest(nullptr, const_cast<LPWAVEFORMATEX>(f), out.get(), GetMaxSizeWFmt(), 0), 0u);
    return CopyWFmt(out.get());
}
} // namespace

TEST(WFmt, NamesComeFromTheCodecManager) {
    WAVEFORMATEX pcm = Pcm(11025, 16, 1);
    CString tag, details, name;
    EXPECT_EQ(QueryTagNameWFmt(&pcm, tag), 0u);
    EXPECT_EQ(QueryDetailsWFmt(&pcm, details), 0u);
    EXPECT_EQ(QueryNameWFmt(&pcm, name), 0u);
    ASSERT_FALSE(tag.IsEmpty());
    ASSERT_FALSE(details.IsEmpty());
    EXPECT_EQ(name, tag + " " + details);
    EXPECT_EQ(GetNameWFmt(&pcm), name);

    // Null: empty texts, result 0.
    EXPECT_EQ(QueryNameWFmt(nullptr, name), 0u);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(GetNameWFmt(nullptr).IsEmpty());

    // A tag no codec knows: the query fails and the name is empty.
    WAVEFORMATEX odd = pcm;
    odd.wFormatTag = 0x7A7A;
    EXPECT_NE(QueryNameWFmt(&odd, name), 0u);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(GetNameWFmt(&odd).IsEmpty());
}

TEST(WFmt, QueryFindsTheFirstMatchingFormat) {
    WFmtPtr adpcm = Adpcm8k();
    ASSERT_TRUE(adpcm);
    EXPECT_EQ(adpcm->wFormatTag, WAVE_FORMAT_ADPCM);
    EXPECT_EQ(adpcm->nSamplesPerSec, 8000u);
    EXPECT_EQ(adpcm->nChannels, 1);
    EXPECT_TRUE(IsKnownWFmt(adpcm.get()));

    // No PCM format of a rate nobody offers.
    WFmtPtr buf = FormatQuery(WAVE_FORMAT_PCM, 1, 12345, 16);
    EXPECT_EQ(GetQueryWFmt(buf.get(), ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NSAMPLESPERSEC |
                                          ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_WBITSPERSAMPLE),
              0);
}

TEST(WFmt, ChainConvFindsTheIntermediatePcmFormats) {
    WAVEFORMATEX a = Pcm(44100, 16, 2), b = Pcm(8000, 16, 1);
    WFmtPtr p1, p2;
    // PCM to PCM: one hop.
    ASSERT_TRUE(GetChainConv(&a, p1, p2, &b));
    EXPECT_FALSE(p1);
    EXPECT_FALSE(p2);

    WFmtPtr adpcm = Adpcm8k();
    WFmtPtr decoded = Decoded(adpcm.get());
    // PCM equal to what the codec decodes to: no intermediate.
    ASSERT_TRUE(GetChainConv(decoded.get(), p1, p2, adpcm.get()));
    EXPECT_FALSE(p1);
    EXPECT_FALSE(p2);
    // Another PCM format: the decoded format in between, both ways.
    ASSERT_TRUE(GetChainConv(&a, p1, p2, adpcm.get()));
    ASSERT_TRUE(p1);
    EXPECT_TRUE(IsEqualWFmt(p1.get(), decoded.get()));
    EXPECT_FALSE(p2);
    ASSERT_TRUE(GetChainConv(adpcm.get(), p1, p2, &a));
    EXPECT_TRUE(IsEqualWFmt(p1.get(), decoded.get()));

    // Two codecs with the same decoded PCM format: one intermediate serves both hops.
    WFmtPtr buf = FormatQuery(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4);
    ASSERT_EQ(GetQueryWFmt(buf.get(), ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS |
                                          ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_WBITSPERSAMPLE),
              1);
    WFmtPtr ima = CopyWFmt(buf.get());
    WFmtPtr imaDecoded = Decoded(ima.get());
    ASSERT_TRUE(GetChainConv(ima.get(), p1, p2, adpcm.get()));
    ASSERT_TRUE(p1);
    EXPECT_TRUE(IsEqualWFmt(p1.get(), imaDecoded.get()));
    EXPECT_EQ(static_cast<bool>(p2), !IsEqualWFmt(imaDecoded.get(), decoded.get()));

    // A source no codec knows: failure recorded, nothing returned.
    WAVEFORMATEX odd = a;
    odd.wFormatTag = 0x7A7A;
    theLastError.Clear();
    EXPECT_FALSE(GetChainConv(&odd, p1, p2, &b));
    EXPECT_FALSE(p1);
    EXPECT_FALSE(p2);
    EXPECT_EQ(theLastError.GetPoint(), "GetChainConv_2");
    EXPECT_NE(theLastError.GetCode(), 0u);
}

TEST(WFmt, CheckPossConvTellsWhichEndFails) {
    WAVEFORMATEX pcm = Pcm(22050, 16, 1);
    WFmtPtr adpcm = Adpcm8k();
    WFmtPtr decoded = Decoded(adpcm.get());
    EXPECT_EQ(CheckPossConv(&pcm, nullptr, nullptr, decoded.get()), 1);
    EXPECT_EQ(CheckPossConv(&pcm, decoded.get(), nullptr, adpcm.get()), 1);
    EXPECT_EQ(CheckPossConv(adpcm.get(), decoded.get(), nullptr, &pcm), 1);

    WAVEFORMATEX odd = pcm;
    odd.wFormatTag = 0x7A7A;
    odd.cbSize = 0;
    theLastError.Clear();
    EXPECT_EQ(CheckPossConv(&pcm, nullptr, nullptr, &odd), 0); // PCM source, target unreachable
    EXPECT_EQ(theLastError.GetPoint(), "CheckPossConv_1");
    EXPECT_EQ(CheckPossConv(&odd, nullptr, nullptr, &pcm), -1); // undecodable source
    EXPECT_EQ(CheckPossConv(&odd, decoded.get(), nullptr, &pcm), -1);
    EXPECT_EQ(theLastError.GetPoint(), "CheckPossConv_2");
    EXPECT_EQ(CheckPossConv(adpcm.get(), decoded.get(), nullptr, &odd), 0);
    EXPECT_EQ(theLastError.GetPoint(), "CheckPossConv_3");
    EXPECT_EQ(CheckPossConv(adpcm.get(), decoded.get(), &pcm, &odd), 0);
    EXPECT_EQ(theLastError.GetPoint(), "CheckPossConv_5");
}

TEST(WFmt, ConvBufSizeChoosesAndAlignsTheSourceSize) {
    WFmtPtr adpcm = Adpcm8k();
    WFmtPtr decoded = Decoded(adpcm.get());
    ASSERT_LE(GetBlockAlignWFmt(adpcm.get()), 20000u);
    HACMSTREAM enc = nullptr;
    ASSERT_EQ(acmStreamOpen(&enc, nullptr, decoded.get(), adpcm.get(), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
              0u);
    DWORD src = 0, dst = 0;
    ASSERT_TRUE(GetConvBufSize(enc, decoded.get(), adpcm.get(), src, dst));
    EXPECT_GT(dst, 0u);
    EXPECT_GT(src, 0u);
    EXPECT_EQ(src % decoded->nBlockAlign, 0u);
    DWORD expectDst = 0;
    ASSERT_EQ(acmStreamSize(enc, 20000, &expectDst, ACM_STREAMSIZEF_SOURCE), 0u);
    EXPECT_EQ(dst, expectDst);
    acmStreamClose(enc, 0);

    // A closed (null) stream: failure with both sizes in the details.
    theLastError.Clear();
    src = 0;
    EXPECT_FALSE(GetConvBufSize(nullptr, decoded.get(), adpcm.get(), src, dst));
    EXPECT_EQ(theLastError.GetPoint(), "GetConvBufSize_1");
}

TEST(WFmt, LevelStatistics) {
    WAVEFORMATEX f16 = Pcm(8000, 16, 1), f8 = Pcm(8000, 8, 1), st16 = Pcm(8000, 16, 2);
    LevelStat s;
    const DWORD all = LEVEL_PEAK | LEVEL_MEAN | LEVEL_RMS | LEVEL_SQMEANROOT;

    std::vector<int16_t> loud{-32768, 0};
    GetLevelStat(reinterpret_cast<const BYTE*>(loud.data()), 4, &f16, s, all);
    EXPECT_EQ(s.Peak, 65535u);
    EXPECT_EQ(s.Mean, 32768u);
    EXPECT_EQ(s.Rms, 46341u); // sqrt(65536^2 / 2) = 46340.95 + 0.49
    EXPECT_EQ(s.SqMeanRoot, 16384u); // (256 / 2)^2

    std::vector<BYTE> quiet(100, 128);
    GetLevelStat(quiet.data(), 100, &f8, s, all);
    EXPECT_EQ(s.Peak + s.Mean + s.Rms + s.SqMeanRoot, 0u);

    // Only what was asked for.
    std::vector<BYTE> eight{0, 255, 128, 192};
    GetLevelStat(eight.data(), 4, &f8, s, LEVEL_PEAK);
    EXPECT_EQ(s.Peak, 65535u);
    EXPECT_EQ(s.Mean, 0u);
    GetLevelStat(eight.data(), 4, &f8, s, LEVEL_MEAN);
    EXPECT_EQ(s.Peak, 0u);
    EXPECT_EQ((65536u + 65024 + 0 + 32768) / 4, s.Mean);

    // Channels are summed separately, then averaged.
    std::vector<int16_t> stereo{1000, 0, -1000, 0};
    GetLevelStat(reinterpret_cast<const BYTE*>(stereo.data()), 8, &st16, s, all);
    EXPECT_EQ(s.Peak, 2000u);
    EXPECT_EQ(s.Mean, 1000u);  // (2000 + 0) / 2
    EXPECT_EQ(s.Rms, 1000u);

    // Shorter than a frame, not PCM, 24 bits, no flags: all zero.
    GetLevelStat(reinterpret_cast<const BYTE*>(stereo.data()), 3, &st16, s, all);
    EXPECT_EQ(s.Peak, 0u);
    WAVEFORMATEX f24 = Pcm(8000, 24, 1);
    GetLevelStat(reinterpret_cast<const BYTE*>(stereo.data()), 6, &f24, s, all);
    EXPECT_EQ(s.Peak, 0u);
    GetLevelStat(reinterpret_cast<const BYTE*>(loud.data()), 4, &f16, s, 0);
    EXPECT_EQ(s.Peak, 0u);
}

TEST(WFmt, FormatsFromOutsideBytesAreChecked) {
    WFmtPtr adpcm = Adpcm8k();
    const UINT size = GetSizeWFmt(adpcm.get());
    std::vector<BYTE> bytes(size);
    std::memcpy(bytes.data(), adpcm.get(), size);

    WFmtPtr read = WFmtFromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_TRUE(IsEqualWFmt(read.get(), adpcm.get()));
    // One byte short of what cbSize asks for; fewer than 18 bytes.
    EXPECT_FALSE(WFmtFromBytes(bytes.data(), bytes.size() - 1));
    EXPECT_FALSE(WFmtFromBytes(bytes.data(), 17));
    EXPECT_FALSE(WFmtFromBytes(nullptr, 0));
    // PCM ignores a cbSize that lies, and the copy has 0.
    WAVEFORMATEX pcm = Pcm(8000, 16, 1);
    pcm.cbSize = 0xFFFF;
    WFmtPtr p = WFmtFromBytes(reinterpret_cast<const BYTE*>(&pcm), sizeof pcm);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cbSize, 0);
}
