// Playback of sound files against virtual playback devices with fixed PCM lists and the real
// codec manager: blocks, directions, the end positions, conversions and speed.

#include "WaveFile.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MmTestSupport.h"
#include "SpeedChange.h"
#include "PlayViewFixture.h"
#include "ToneEnvelope.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavtest;

namespace {
const char* kConf = R"(
speed = 0
[waveout "Speakers"]
rates = 8000 16000
bits = 16
channels = 1 2
[waveout "Off"]
enabled = 0
)";

struct Player {
    dict::mm::test::SoundRoot root{kConf};
    PlayView view;
    CWaveFile wf{&view};
    std::vector<BYTE> room;
    WAVEHDR hdr{};

    bool Open(const Bytes& file) {
        const std::string path = root.File("play.wav");
        WriteFile(path, file);
        return wf.OpenWFile(path.c_str()) == 1;
    }
    bool Start(DWORD pos) {
        wf.SetPlayPos(pos);
        if (!wf.StartPlay())
            return false;
        room.assign(static_cast<size_t>(wf.GetPlayOutBlock() * 2.5), 0);
        hdr = WAVEHDR{};
        hdr.lpData = reinterpret_cast<LPSTR>(room.data());
        return true;
    }
    // Every block until the end: the bytes, and each block's length.
    Bytes PlayAll(double speed, BOOL backward, std::vector<DWORD>* lengths = nullptr) {
        Bytes out;
        for (int guard = 0; guard < 100000; ++guard) {
            const int r = wf.ReadPlay(&hdr, speed, backward);
            EXPECT_GE(r, 0) << theLastError.GetPoint();
            if (r <= 0)
                break;
            if (speed == 1.0) {
                EXPECT_EQ(hdr.dwUser, hdr.dwBufferLength);
            }
            if (lengths)
                lengths->push_back(hdr.dwBufferLength);
            out.insert(out.end(), room.begin(), room.begin() + hdr.dwBufferLength);
        }
        return out;
    }
};

Bytes PcmWav(WORD channels, DWORD rate, const Bytes& data) {
    Bytes chunks;
    AddChunk(chunks, "fmt ", PcmFmt(channels, rate, 16));
    AddChunk(chunks, "data", data);
    return Riff(chunks);
}

Bytes SineData(DWORD rate, double seconds, double freq) {
    Bytes b;
    const size_t n = static_cast<size_t>(rate * seconds);
    for (size_t i = 0; i < n; ++i)
        Add16(b, static_cast<WORD>(
                     static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * freq * i / rate)))));
    return b;
}
} // namespace

TEST(WavePlay, PcmInTheDeviceFormatPlaysTenthSecondBlocksForwards) {
    Player p;
    const Bytes data = Ramp(16000 * 2 / 10 * 3 + 1000); // three whole blocks and a short one
    ASSERT_TRUE(p.Open(PcmWav(1, 16000, data)));
    ASSERT_TRUE(p.Start(0)) << theLastError.GetPoint();
    EXPECT_EQ(p.wf.GetPlayBlock(), 3200u);
    EXPECT_EQ(p.wf.GetPlayOutBlock(), 3200u);
    ASSERT_TRUE(p.wf.GetPlayFmt());
    EXPECT_EQ(p.wf.GetPlayFmt()->nSamplesPerSec, 16000u);
    std::vector<DWORD> lengths;
    EXPECT_EQ(p.PlayAll(1.0, FALSE, &lengths), data);
    EXPECT_EQ(lengths, (std::vector<DWORD>{3200, 3200, 3200, 1000}));
    EXPECT_EQ(p.wf.GetPlayPos(), data.size());
    EXPECT_EQ(p.wf.ReadPlay(&p.hdr, 1.0, FALSE), 0); // stays at the end
    p.view.pos = 1234;
    p.wf.StopPlay();
    EXPECT_EQ(p.view.pos, data.size()); // the end reached is the view's position
    // Again from the last byte: nothing to play, the view goes to the end.
    ASSERT_TRUE(p.Start(static_cast<DWORD>(data.size())));
    EXPECT_EQ(p.wf.ReadPlay(&p.hdr, 1.0, FALSE), 0);
    EXPECT_EQ(p.hdr.dwBufferLength, 0u);
    p.view.pos = 10;
    p.wf.StopPlay();
    EXPECT_EQ(p.view.pos, data.size());
}

TEST(WavePlay, BackwardsTurnsEachBlockRoundFrameByFrame) {
    Player p;
    // Stereo 16-bit frames A B C ... of 4 bytes each; 8000 Hz: blocks of 3200 bytes.
    Bytes data;
    for (DWORD i = 0; i < 2000; ++i) {
        Add16(data, static_cast<WORD>(i));
        Add16(data, static_cast<WORD>(0x8000 | i));
    }
    ASSERT_TRUE(p.Open(PcmWav(2, 8000, data)));
    // From frame 3: the buffer holds C B A, each frame's bytes in their own order.
    ASSERT_TRUE(p.Start(12));
    ASSERT_EQ(p.wf.ReadPlay(&p.hdr, 1.0, TRUE), 1);
    ASSERT_EQ(p.hdr.dwBufferLength, 12u);
    EXPECT_EQ(Bytes(p.room.begin(), p.room.begin() + 4), Bytes(data.begin() + 8, data.begin() + 12));
    EXPECT_EQ(Bytes(p.room.begin() + 4, p.room.begin() + 8), Bytes(data.begin() + 4, data.begin() + 8));
    EXPECT_EQ(Bytes(p.room.begin() + 8, p.room.begin() + 12), Bytes(data.begin(), data.begin() + 4));
    EXPECT_EQ(p.wf.GetPlayPos(), 0u);
    EXPECT_EQ(p.wf.ReadPlay(&p.hdr, 1.0, TRUE), 0);
    p.view.pos = 500;
    p.wf.StopPlay();
    EXPECT_EQ(p.view.pos, 0u);

    // From the end, block edges at multiples of 3200 bytes: the whole sound comes out reversed.
    ASSERT_TRUE(p.Start(static_cast<DWORD>(data.size())));
    std::vector<DWORD> lengths;
    Bytes back = p.PlayAll(1.0, TRUE, &lengths);
    EXPECT_EQ(lengths, (std::vector<DWORD>{3200, 3200, 1600}));
    Bytes reversed;
    for (size_t f = data.size() / 4; f-- > 0;)
        reversed.insert(reversed.end(), data.begin() + f * 4, data.begin() + f * 4 + 4);
    EXPECT_EQ(back, reversed);
    // Stopped in the middle: the view keeps its own position.
    ASSERT_TRUE(p.Start(6400));
    ASSERT_EQ(p.wf.ReadPlay(&p.hdr, 1.0, TRUE), 1);
    EXPECT_EQ(p.wf.GetPlayPos(), 3200u);
    p.view.pos = 4000;
    p.wf.StopPlay();
    EXPECT_EQ(p.view.pos, 4000u);
}

TEST(WavePlay, ARateTheDeviceLacksIsConvertedToTheNearestOne) {
    Player p;
    const Bytes data = SineData(22050, 1.0, 440);
    ASSERT_TRUE(p.Open(PcmWav(1, 22050, data)));
    ASSERT_TRUE(p.Start(0)) << theLastError.GetPoint() << " " << theLastError.GetText();
    ASSERT_TRUE(p.wf.GetPlayFmt());
    EXPECT_EQ(p.wf.GetPlayFmt()->nSamplesPerSec, 16000u);
    EXPECT_EQ(p.wf.GetPlayBlock() % 2, 0u);
    const Bytes out = p.PlayAll(1.0, FALSE);
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 200.0); // one second at 16 kHz
    EXPECT_EQ(p.wf.GetPlayPos(), data.size());
    p.wf.StopPlay();
}

TEST(WavePlay, CompressedFilesGoThroughTheCodecToTheirLastPartialBlock) {
    Player p;
    const std::string src = p.root.File("adpcm.wav");
    // IMA ADPCM from sox: 0.73 s does not fill the last codec block.
    ASSERT_EQ(RunCmd("sox -n -r 8000 -c 1 -e ima-adpcm '" + src + "' synth 0.73 sine 300"), 0);
    ASSERT_EQ(p.wf.OpenWFile(src.c_str()), 1) << theLastError.GetText();
    ASSERT_TRUE(p.Start(0)) << theLastError.GetPoint() << " " << theLastError.GetText();
    EXPECT_EQ(p.wf.GetPlayFmt()->nSamplesPerSec, 8000u);
    EXPECT_EQ(p.wf.GetPlayFmt()->wBitsPerSample, 16);
    const Bytes out = p.PlayAll(1.0, FALSE);
    // Every decoded sample comes out (the codec's last block holds at most one block of padding).
    EXPECT_GE(out.size(), static_cast<size_t>(0.73 * 8000) * 2 - 4);
    EXPECT_LE(out.size(), static_cast<size_t>(0.73 * 8000) * 2 + 2 * 1017);
    EXPECT_EQ(p.wf.GetPlayPos(), p.wf.GetLength());
    // Backwards from the end the same amount comes out.
    ASSERT_TRUE(p.Start(p.wf.GetLength()));
    EXPECT_EQ(p.PlayAll(1.0, TRUE).size(), out.size());
    EXPECT_EQ(p.wf.GetPlayPos(), 0u);
    p.wf.StopPlay();
}

TEST(WavePlay, SpeedChangeShortensTheOutputAndSetPlayPosStartsAfresh) {
    Player p;
    CAppOptProf opts;
    opts.SetProduct("EDITION_DOMSE", "mur");
    dict::audio::SetOptions(&opts);
    const Bytes data = SineData(16000, 2.0, 500);
    ASSERT_TRUE(p.Open(PcmWav(1, 16000, data)));
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
    for (int method : {0, 1}) {
        opts.SetInt("PlaySpeedMethod", method, FALSE);
        for (double speed : {0.5, 1.5, 3.0}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", speed " << speed);
            ASSERT_TRUE(p.Start(0));
            const Bytes out = p.PlayAll(speed, FALSE);
            // Stretched: within one step of the stretcher, no dip in the tone from its first frame
            // until the steps that bring the last of it out of the stretcher fade into silence.
            // Dropped or repeated: less than a frame lost per block.
            const CTimeStretch ts(1.0 / speed, &fmt);
            const double blocks = static_cast<double>(data.size()) / p.wf.GetPlayOutBlock() + 1;
            EXPECT_NEAR(static_cast<double>(out.size()), data.size() / speed,
                        method ? ts.GetFrameOutBytes() : 2 * blocks);
            EXPECT_LE(out.size() % 2, 0u);
            std::vector<int> samples(out.size() / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
            const int len = 2 * ts.GetSearch() + 3 * ts.GetHop();
            const size_t fade = method ? static_cast<size_t>(len / ts.GetInFrames() + 2) * ts.GetHop()
                                       : static_cast<size_t>(ts.GetHop());
            const auto dip = LowestEnvelope(samples, 16000 / 500 + 2, 0, samples.size() - fade);
            EXPECT_GE(dip.level, 9000 / 2) << "a dip at frame " << dip.where;
            EXPECT_EQ(p.wf.GetPlayPos(), data.size());
            p.wf.StopPlay();
        }
    }
    dict::audio::SetOptions(nullptr);
    // Every block the view is handed fits its buffer of 2.5 output blocks.
    ASSERT_TRUE(p.Start(0));
    std::vector<DWORD> lengths;
    p.PlayAll(0.5, FALSE, &lengths);
    for (DWORD n : lengths)
        EXPECT_LE(n, static_cast<DWORD>(p.wf.GetPlayOutBlock() * 2.5));
    p.wf.StopPlay();
}

TEST(WavePlay, ADisabledDeviceIsReported) {
    Player p;
    ASSERT_TRUE(p.Open(PcmWav(1, 16000, Ramp(3000))));
    p.view.devId = 1;
    EXPECT_FALSE(p.wf.StartPlay());
    EXPECT_EQ(CString(theLastError.GetPoint()).Find("CWaveFile::StartPlay_1:"), 0) << theLastError.GetPoint();
    EXPECT_STREQ(theLastError.GetText(), "The 'Off' wave device is not enabled.");
    EXPECT_EQ(p.wf.ReadPlay(&p.hdr, 1.0, FALSE), 0); // nothing was started
    p.wf.StopPlay();
}

// An MP3 started in the middle through a device that lacks its rate (the lead-in decode, then
// the rate converter), at normal and at a changed speed: it plays to the end, as long as the
// rest of the sound is.
TEST(WavePlay, Mp3FromTheMiddleThroughARateConverter) {
    Player p;
    const std::string wav = p.root.File("sweep.wav"), mp3 = p.root.File("sweep.mp3");
    ASSERT_EQ(0, RunCmd("sox -n -r 22050 -b 16 -c 1 '" + wav + "' synth 3 sine 300-3000 vol 0.5"));
    ASSERT_EQ(0, RunCmd("lame --quiet -b 48 '" + wav + "' '" + mp3 + "'"));
    ASSERT_EQ(1, p.wf.OpenWFile(mp3.c_str())) << theLastError.GetText();
    for (double speed : {1.0, 1.5}) {
        SCOPED_TRACE(speed);
        DWORD pos = p.wf.GetLength() / 2;
        p.wf.AlignPos(&pos);
        ASSERT_TRUE(p.Start(pos)) << theLastError.GetPoint();
        ASSERT_EQ(16000u, p.wf.GetPlayFmt()->nSamplesPerSec);
        const Bytes out = p.PlayAll(speed, FALSE);
        const double rest = static_cast<double>(p.wf.GetLength() - pos) / p.wf.GetAvgBytes() / speed;
        EXPECT_NEAR(rest, out.size() / 2 / 16000.0, 0.1);
        EXPECT_EQ(p.wf.GetLength(), p.wf.GetPlayPos());
        p.wf.StopPlay();
    }
}
