// The simple sound player with the images the tone generator makes: RIFF, an 18-byte "fmt ",
// a "fact" chunk, then "data".

#include "MmSystem.h"
#include "MmTestSupport.h"
#include "WavImage.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace dict::mm;
using namespace dict::mm::test;

namespace {
// An 11025 Hz, 8-bit mono image whose samples begin at byte 58: 12 bytes of RIFF and WAVE, 26 of
// "fmt ", 12 of "fact" and 8 of the "data" header.
std::vector<BYTE> ToneImage(DWORD samples) {
    WAVEFORMATEX f = Pcm(11025, 8, 1);
    std::vector<BYTE> img;
    auto put32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i)
            img.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto id = [&](const char* s) {
        for (int i = 0; i < 4; ++i)
            img.push_back(static_cast<BYTE>(s[i]));
    };
    id("RIFF");
    // The id and the size field do not count themselves: 2205 samples give 2255 for an image of
    // 2263 bytes.
    put32(58 - 8 + samples);
    id("WAVE");
    id("fmt ");
    put32(18);
    BYTE fb[18];
    std::memcpy(fb, &f, 18);
    for (BYTE b : fb)
        img.push_back(b);
    id("fact");
    put32(4);
    put32(samples);
    id("data");
    put32(samples);
    // A ramp from 128 to 177 that repeats every 50 samples, so that sample 1 is 129.
    for (DWORD i = 0; i < samples; ++i)
        img.push_back(static_cast<BYTE>(128 + (i % 50)));
    return img;
}

// Empty while the file is absent or does not parse, so a test can poll it until sound arrives.
std::vector<BYTE> Played(const SoundRoot& root) {
    std::vector<BYTE> file;
    WavView v;
    if (!LoadFile(root.File("out.wav"), file) || !ParseWav(file.data(), file.size(), v))
        return {};
    return std::vector<BYTE>(v.data, v.data + v.dataLength);
}
} // namespace

TEST(PlaySound, MemoryImageAndFilePlayWhole) {
    // Speed 0 plays without waiting, so the whole file is there when the call returns.
    SoundRoot root("speed = 0\n[waveout \"Speakers\"]\nfile = out.wav\n");
    auto img = ToneImage(2205);
    ASSERT_EQ(img.size(), 2263u);
    ASSERT_TRUE(sndPlaySound(reinterpret_cast<LPCSTR>(img.data()), SND_MEMORY | SND_NODEFAULT));
    auto played = Played(root);
    ASSERT_EQ(played.size(), 2205u);
    EXPECT_EQ(std::memcmp(played.data(), img.data() + 58, 2205), 0);

    std::ofstream(root.File("t.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), 1000); // cut short
    // The header still promises 2205 samples, but the 942 that are present play.
    ASSERT_TRUE(PlaySound(root.File("t.wav").c_str(), nullptr, SND_FILENAME | SND_SYNC));
    EXPECT_EQ(Played(root).size(), 1000u - 58);

    EXPECT_FALSE(PlaySound(root.File("missing.wav").c_str(), nullptr, SND_FILENAME | SND_NODEFAULT));
    // The fourth letter is wrong, so the call fails before it reads a size from the text.
    const char junk[] = "RIFX and nothing";
    EXPECT_FALSE(sndPlaySound(junk, SND_MEMORY | SND_NODEFAULT));
}

TEST(PlaySound, AsynchronousSoundIsStoppedByANullSound) {
    SoundRoot root("speed = 1\n[waveout \"Speakers\"]\nfile = out.wav\n");
    auto img = ToneImage(11025 * 3); // three seconds
    ASSERT_TRUE(sndPlaySound(reinterpret_cast<LPCSTR>(img.data()), SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
    img.assign(img.size(), 0); // the player has its own copy
    // stopped once it has begun (the player starts later on a busy machine)
    dict::test::WaitUntil([&] { return !Played(root).empty(); });
    ASSERT_TRUE(sndPlaySound(nullptr, 0));
    auto played = Played(root);
    EXPECT_GT(played.size(), 0u);
    // Less than one second of the three may have played when the stop takes hold.
    EXPECT_LT(played.size(), 11025u);
    // The second sample of the ramp, not the zeros written over img after the call: the player
    // used its copy.
    EXPECT_EQ(played[1], 129);
}

TEST(PlaySound, NoPlaybackDeviceMeansFalse) {
    // With a capture device alone the playback open fails, and the synchronous call passes that
    // on.
    SoundRoot root("[wavein \"In\"]\n");
    auto img = ToneImage(100);
    EXPECT_FALSE(sndPlaySound(reinterpret_cast<LPCSTR>(img.data()), SND_MEMORY | SND_NODEFAULT));
}
