// The tone image: sizes of header and data, samples, remaking only on new values, and that the
// simple sound player takes it.

#include "ToneGen.h"

#include "MmTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// The 58 header bytes are RIFF 12, fmt 8 + 18, fact 12 and data 8; with 11025 * 200 / 1000 = 2205
// samples that makes 2263.
TEST(ToneGen, ImageOfTwoHundredMilliseconds) {
    CToneGen t;
    EXPECT_EQ(t.GetImage(), nullptr);
    t.SetTone(TRUE, 1000, 100, 200);
    ASSERT_NE(t.GetImage(), nullptr);
    const BYTE* img = t.GetImage();
    EXPECT_EQ(t.GetDataLen(), 2205u);
    EXPECT_EQ(t.GetImageLen(), 2263u);
    EXPECT_EQ(std::memcmp(img, "RIFF", 4), 0);
    EXPECT_EQ(GetLE32(img + 4), 2255u);
    EXPECT_EQ(GetLE32(img + 16), 18u);
    EXPECT_EQ(std::memcmp(img + 38, "fact", 4), 0);
    EXPECT_EQ(GetLE32(img + 46), 2205u);
    EXPECT_EQ(std::memcmp(img + 50, "data", 4), 0);
    EXPECT_EQ(GetLE32(img + 54), 2205u);
    EXPECT_EQ(t.GetData(), img + 58);
    EXPECT_EQ(t.GetData()[0], 128);
    // A period is 11.025 samples, so the samples drift across the crests and need not hit them
    // exactly: the bounds leave one step.
    auto [lo, hi] = std::minmax_element(t.GetData(), t.GetData() + t.GetDataLen());
    EXPECT_LE(*lo, 1);
    EXPECT_GE(*hi, 254);

    // The same values again: the same image; another duration: a new one.
    const BYTE* before = t.GetImage();
    t.SetTone(TRUE, 1000, 100, 200);
    EXPECT_EQ(t.GetImage(), before);
    t.SetTone(TRUE, 1000, 100, 100);
    // 1102.5 bytes are cut to 1102.
    EXPECT_EQ(t.GetDataLen(), 1102u);
}

TEST(ToneGen, HalfAmplitudeZeroDurationAndOff) {
    CToneGen t;
    t.SetTone(TRUE, 440, 50, 500);
    auto [lo, hi] = std::minmax_element(t.GetData(), t.GetData() + t.GetDataLen());
    // Half scale peaks at 16383: 63 + 128 = 191 above, and -64 + 128 = 64 below, as the shift
    // rounds down.
    EXPECT_GE(*lo, 64);
    EXPECT_LE(*hi, 191);
    EXPECT_LE(*lo, 66);
    EXPECT_GE(*hi, 189);

    // A zero duration leaves the header alone, with a data size of 0.
    t.SetTone(TRUE, 440, 50, 0);
    EXPECT_EQ(t.GetImageLen(), 58u);
    EXPECT_EQ(t.GetDataLen(), 0u);
    EXPECT_EQ(GetLE32(t.GetImage() + 54), 0u);

    t.SetTone(FALSE, 0, 0, 0);
    EXPECT_EQ(t.GetImage(), nullptr);
    EXPECT_EQ(t.GetImageLen(), 0u);
    EXPECT_EQ(t.GetFormat(), nullptr);
}

TEST(ToneGen, TheSoundPlayerPlaysTheImage) {
    dict::mm::test::SoundRoot root("speed = 0\n[waveout \"Speakers\"]\nfile = out.wav\n");
    CToneGen t;
    t.SetTone(TRUE, 1000, 100, 200);
    // SND_NODEFAULT keeps the default sound from standing in for a refused image; SND_SYNC returns
    // only after the playing, while `t` still exists.
    EXPECT_TRUE(sndPlaySound(reinterpret_cast<LPCSTR>(t.GetImage()), SND_MEMORY | SND_NODEFAULT | SND_SYNC));
}
