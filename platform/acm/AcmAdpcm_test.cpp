// The MS ADPCM decoder on blocks a hostile file can hold: coefficients and step sizes at the
// ends of their ranges decode to clipped samples, never to values wrapped around.

#include "AcmDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dict::acm;

namespace {
void Put16(std::vector<BYTE>& v, int x) {
    v.push_back(static_cast<BYTE>(x & 0xFF));
    v.push_back(static_cast<BYTE>((x >> 8) & 0xFF));
}

// Mono MS ADPCM at 8000 Hz with blocks of 7 + 20 bytes (42 samples), the seven standard
// coefficient pairs and one more of the file's own.
std::vector<BYTE> Format(int ownCoef1, int ownCoef2) {
    static const int kStd[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                   {240, 0}, {460, -208}, {392, -232}};
    WAVEFORMATEX f{WAVE_FORMAT_ADPCM, 1, 8000, 4000, 27, 4, 4 + 4 * 8};
    std::vector<BYTE> v(reinterpret_cast<const BYTE*>(&f), reinterpret_cast<const BYTE*>(&f) + sizeof f);
    Put16(v, 42);
    Put16(v, 8);
    for (const auto& c : kStd) {
        Put16(v, c[0]);
        Put16(v, c[1]);
    }
    Put16(v, ownCoef1);
    Put16(v, ownCoef2);
    return v;
}

std::vector<BYTE> Block(BYTE predictor, int delta, int s1, int s2, BYTE nibbles) {
    std::vector<BYTE> b{predictor};
    Put16(b, delta);
    Put16(b, s1);
    Put16(b, s2);
    b.resize(27, nibbles);
    return b;
}

std::vector<int16_t> Decode(const std::vector<BYTE>& format, const std::vector<BYTE>& block) {
    auto codec = MakeMsAdpcmCodec();
    const auto* coded = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    EXPECT_TRUE(codec->Knows(coded, format.size()));
    WAVEFORMATEX pcm = MakePcm(8000, 16, 1);
    auto conv = codec->Open(coded, &pcm);
    if (!conv)
        return {};
    std::vector<int16_t> out(42);
    DWORD used = 0, produced = 0;
    conv->Convert(block.data(), static_cast<DWORD>(block.size()), used, reinterpret_cast<BYTE*>(out.data()),
                  static_cast<DWORD>(out.size() * 2), produced, ACM_STREAMCONVERTF_START);
    EXPECT_EQ(produced, out.size() * 2);
    return out;
}
} // namespace

TEST(MsAdpcmDecoder, ExtremeValuesClipInsteadOfWrapping) {
    // -32768 x -32768 twice is 2^31: the prediction is far above the top and clips to it
    auto hot = Decode(Format(-32768, -32768), Block(7, 16, -32768, -32768, 0x00));
    ASSERT_EQ(hot.size(), 42u);
    EXPECT_EQ(hot[2], 32767);

    // the largest nibble grows the step by 3 each sample from the largest start: the samples stay
    // at the bottom however long the block is
    auto down = Decode(Format(256, 0), Block(0, 32767, -32768, -32768, 0x88));
    ASSERT_EQ(down.size(), 42u);
    for (size_t i = 2; i < down.size(); ++i)
        EXPECT_EQ(down[i], -32768) << i;

    // a negative step from the file adapts to the smallest step, as any step below it does
    auto neg = Decode(Format(256, 0), Block(0, -5, 100, 100, 0x11));
    ASSERT_EQ(neg.size(), 42u);
    EXPECT_EQ(neg[2], 95); // 100 + 1 x -5
    EXPECT_EQ(neg[3], 95 + 16);
}
