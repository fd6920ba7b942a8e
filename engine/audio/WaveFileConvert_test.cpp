// The converting save: PCM into each codec of the codec manager and between codecs through
// intermediate PCM files, read back by our reader, by sox and by ffmpeg; the end of the sound
// reaches the file (the codecs are drained), bookmarks and notes go along, failures leave the
// target as it was.

#include "WaveFile.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MsAcm.h"
#include "TestRoot.h"
#include "WFmt.h"
#include "MpegHdr.h"
#include "WavFixture.h"
#include "engine/audio/testsupport/TestWaveView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>

using namespace wavtest;

namespace {
// A view with a fixed selection that counts the progress steps it is told of.
class StubView : public dict::test::QuietWaveView {
public:
    DWORD selStart = 0, selEnd = 0;
    int steps = 0;
    void GetSelection(DWORD& start, DWORD& end) const override {
        start = selStart;
        end = selEnd;
    }
    void ProgressAddSteps(int count) override { steps += count; }
};

std::vector<BYTE> Suggest(const WAVEFORMATEX* src, WORD tag) {
    DWORD max = 0;
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &max);
    std::vector<BYTE> out(std::max<DWORD>(max, 64));
    auto* d = reinterpret_cast<WAVEFORMATEX*>(out.data());
    d->wFormatTag = tag;
    WAVEFORMATEX s = *src;
    s.cbSize = 0;
    EXPECT_EQ(MMSYSERR_NOERROR,
              acmFormatSuggest(nullptr, &s, d, static_cast<DWORD>(out.size()), ACM_FORMATSUGGESTF_WFORMATTAG))
        << "tag " << tag;
    return out;
}
const WAVEFORMATEX* Fmt(const std::vector<BYTE>& b) {
    return reinterpret_cast<const WAVEFORMATEX*>(b.data());
}

// The file decoded by ffmpeg to 16-bit mono samples at rate.
std::vector<int16_t> Decode(const std::string& file, const std::string& raw, DWORD rate) {
    std::vector<int16_t> s;
    if (RunCmd("ffmpeg -v error -y -i '" + file + "' -f s16le -acodec pcm_s16le -ac 1 -ar " +
               std::to_string(rate) + " '" + raw + "'") != 0)
        return s;
    Bytes b = ReadFile(raw);
    s.resize(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, s.size());
    if (from >= to)
        return 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

DWORD FactCount(const Bytes& f) {
    size_t p = FindChunk(f, "fact");
    return p == std::string::npos ? 0xFFFFFFFFu : GetLE32(&f[p + 8]);
}

int CountTmp(const std::string& folder) {
    int n = 0;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        std::string s = e->d_name;
        if (s.size() > 4 && s.substr(s.size() - 4) == ".tmp")
            ++n;
    }
    if (d)
        ::closedir(d);
    return n;
}
} // namespace

// A sine of 1.37 s (10960 samples at 8000 Hz): none of the codecs' blocks divides it, so the
// last block is a short one, and the MP3 encoder holds its last frames until the end.
TEST(WavConvert, PcmIntoEachCodecKeepsTheWholeSound) {
    struct Case {
        const char* name;
        WORD tag;
        int mp3Type; // -1 not MP3
        bool sox;    // sox reads this kind of WAV
    };
    const Case cases[] = {
        {"ima", WAVE_FORMAT_IMA_ADPCM, -1, true},
        {"gsm", WAVE_FORMAT_GSM610, -1, true},
        {"alaw", WAVE_FORMAT_ALAW, -1, true},
        {"mp3", WAVE_FORMAT_MPEGLAYER3, 1, false},
    };
    dict::test::TestRoot root;
    BoxRecorder boxes;
    std::string src = root.File("src.wav");
    ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + src + "' synth 1.37 sine 440 vol 0.7"));
    const size_t frames = 10960;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
        auto target = Suggest(wf.GetWFmt(), c.tag);
        wf.SetSaveWFmtTo(Fmt(target));
        if (c.mp3Type >= 0)
            wf.GetMP3SaveOpt().MP3TypeFile = c.mp3Type;
        wf.SetFileNotes("converted", TRUE);
        std::string out = root.File(std::string(c.name) + ".wav");
        ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
        EXPECT_EQ(nullptr, wf.GetSaveWFmt());

        Bytes f = ReadFile(out);
        EXPECT_EQ(frames, FactCount(f));
        EXPECT_EQ(f.size() - 8, GetLE32(&f[4]));
        CWaveFile back;
        ASSERT_EQ(1, back.OpenWFile(out.c_str()));
        EXPECT_EQ(c.tag, back.GetWFmt()->wFormatTag);
        EXPECT_TRUE(IsEqualWFmt(Fmt(target), back.GetWFmt()));
        EXPECT_STREQ("converted", back.GetFileNotes());
        size_t data = FindChunk(f, "data");
        ASSERT_NE(std::string::npos, data);
        EXPECT_EQ(GetLE32(&f[data + 4]), back.GetLength());
        DWORD block = std::max<DWORD>(1, Fmt(target)->nBlockAlign);
        if (c.tag != WAVE_FORMAT_MPEGLAYER3) {
            EXPECT_EQ(0u, back.GetLength() % block);
        }

        // Decoded, the sound is at least as long as the source and ends with the sine, not with
        // silence: the last (short) block and the codec's held-back samples are in the file.
        std::vector<int16_t> pcm = Decode(out, root.File("back.raw"), 8000);
        ASSERT_FALSE(pcm.empty());
        EXPECT_GE(pcm.size(), frames);
        EXPECT_LE(pcm.size(), frames + 4000);
        size_t delay = 0;
        while (delay < pcm.size() && std::abs(pcm[delay]) < 2000)
            ++delay;
        EXPECT_LT(delay, 3000u);
        EXPECT_GT(Rms(pcm, delay + frames - 200, delay + frames - 20), 8000.0);
        if (c.sox) {
            EXPECT_NE("", Capture("soxi -s '" + out + "' 2>/dev/null"));
        }
    }
}

// Between codecs the sound goes through intermediate PCM files in the work folder: one when
// both sides suggest the same PCM format, two when they differ; none stays behind.
TEST(WavConvert, CodecToCodecThroughIntermediateFiles) {
    dict::test::TestRoot root;
    BoxRecorder boxes;
    CString work;
    ASSERT_EQ(0u, dict::audio::GetWorkFolder(work));
    struct Case {
        const char* name;
        const char* soxArgs; // the source file
        DWORD rate;
        int steps; // 1 + the intermediate files
    };
    const Case cases[] = {
        {"pcm44", "-r 44100 -b 16 -c 2", 44100, 2},
        {"ima8", "-r 8000 -e ima-adpcm -c 1", 8000, 2},
        {"ima22", "-r 22050 -e ima-adpcm -c 1", 22050, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = root.File(std::string(c.name) + ".wav");
        ASSERT_EQ(0, RunCmd("sox -n " + std::string(c.soxArgs) + " '" + src + "' synth 1 sine 300 vol 0.7"));
        StubView view;
        CWaveFile wf(&view);
        ASSERT_EQ(1, wf.OpenWFile(src.c_str())) << theLastError.GetText();
        WAVEFORMATEX pcm8{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
        auto gsm = Suggest(&pcm8, WAVE_FORMAT_GSM610);
        wf.SetSaveWFmtTo(Fmt(gsm));
        // the sample count is the source's sound, one second, exactly: the padding of a coded
        // source's last block (as its "fact" tells) does not count, through every step
        const DWORD expect = 8000;
        std::string out = root.File(std::string(c.name) + ".gsm.wav");
        ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
        EXPECT_EQ(c.steps, view.steps);
        EXPECT_EQ(0, CountTmp(work.GetString()));
        EXPECT_EQ(0, CountTmp(root.Path()));
        Bytes f = ReadFile(out);
        EXPECT_EQ(expect, FactCount(f));
        std::vector<int16_t> back = Decode(out, root.File("back.raw"), 8000);
        EXPECT_GE(back.size(), 8000u);
        EXPECT_GT(Rms(back, 7000, 7900), 8000.0);
    }
}

// A selection converts alone; the bookmarks inside it move with it into the target's bytes.
TEST(WavConvert, SelectionWithItsBookmarks) {
    dict::test::TestRoot root;
    BoxRecorder boxes;
    std::string src = root.File("src.wav");
    ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + src + "' synth 2 sine 500 vol 0.7"));
    StubView view;
    view.selStart = 8000; // 0.5 s to 1.5 s
    view.selEnd = 24000;
    CWaveFile wf(&view);
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    DWORD inside = wf.GetBookmarks().AddBookmark(16000, 0); // 1 s: 0.5 s into the selection
    wf.GetBookmarks().SetText(inside, "inside");
    wf.GetBookmarks().AddBookmark(28000, 0); // outside
    auto ima = Suggest(wf.GetWFmt(), WAVE_FORMAT_IMA_ADPCM);
    wf.SetSaveWFmtTo(Fmt(ima));
    std::string out = root.File("sel.wav");
    ASSERT_TRUE(wf.SaveFile(out.c_str(), TRUE)) << theLastError.GetText();
    EXPECT_EQ(8000u, FactCount(ReadFile(out)));
    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(out.c_str()));
    ASSERT_EQ(1, back.GetBookmarks().GetListCount());
    DWORD id = back.GetBookmarks().GetID(0);
    EXPECT_STREQ("inside", back.GetBookmarks().GetText(id, FALSE));
    double at = static_cast<double>(back.GetBookmarks().GetStart(id)) / back.GetAvgBytes();
    EXPECT_NEAR(0.5, at, back.GetBlockSec() + 0.001);
    EXPECT_EQ(0u, back.GetBookmarks().GetStart(id) % back.GetBlockAlign());
}

// A conversion the codec manager refuses, and a cancelled one, leave the target as it was and
// no file behind; the refusal names the driver.
TEST(WavConvert, FailuresLeaveTheTargetAsItWas) {
    dict::test::TestRoot root;
    BoxRecorder boxes;
    std::string src = root.File("src.wav");
    ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + src + "' synth 1 sine 500"));
    std::string target = root.File("t.wav");
    WriteFile(target, Bytes{'o', 'l', 'd'});
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));

    // MPEG layer-3 at a bit rate no encoder has
    auto mp3 = Suggest(wf.GetWFmt(), WAVE_FORMAT_MPEGLAYER3);
    auto* m = reinterpret_cast<WAVEFORMATEX*>(mp3.data());
    m->nAvgBytesPerSec = 1234;
    wf.SetSaveWFmtTo(m);
    EXPECT_FALSE(wf.SaveFile(target.c_str(), FALSE));
    EXPECT_GE(theLastError.GetPoint().Find("CWaveFile::ConvertFile_1"), 0) << theLastError.GetPoint();
    EXPECT_GE(theLastError.GetText().Find("does not support this conversion"), 0) << theLastError.GetText();
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), ReadFile(target));
    EXPECT_EQ(0, CountTmp(root.Path()));

    auto gsm = Suggest(wf.GetWFmt(), WAVE_FORMAT_GSM610);
    wf.SetSaveWFmtTo(Fmt(gsm));
    g_WaitCancel.abort = true;
    EXPECT_FALSE(wf.SaveFile(target.c_str(), FALSE));
    g_WaitCancel.abort = false;
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), ReadFile(target));
    EXPECT_EQ(0, CountTmp(root.Path()));

    // an empty sound: nothing to convert, and the user is told so
    {
        std::string none = root.File("none.wav");
        ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + none + "' trim 0 0"));
        CWaveFile empty;
        ASSERT_EQ(1, empty.OpenWFile(none.c_str()));
        ASSERT_EQ(0u, empty.GetLength());
        empty.SetSaveWFmtTo(Fmt(gsm));
        theLastError.Clear();
        EXPECT_FALSE(empty.SaveFile(target.c_str(), FALSE));
        EXPECT_STREQ("CWaveFile::ConvertFile_9", theLastError.GetPoint());
        EXPECT_EQ("There is no sound to save in the '" + std::string(GetNameWFmt(Fmt(gsm))) +
                      "' format: the sound, or the part of it chosen, is empty.",
                  std::string(theLastError.GetText()));
        EXPECT_EQ(Bytes({'o', 'l', 'd'}), ReadFile(target));
        EXPECT_EQ(0, CountTmp(root.Path()));
    }

    // onto the opened file itself: replaced whole, the old file stays readable until then
    wf.SetSaveWFmtTo(Fmt(gsm));
    ASSERT_TRUE(wf.SaveFile(src.c_str(), FALSE)) << theLastError.GetText();
    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(src.c_str()));
    EXPECT_EQ(WAVE_FORMAT_GSM610, back.GetWFmt()->wFormatTag);
}

// MP3 settings asking for raw frames: the file is the MPEG frames and the 128-byte tag, no RIFF.
TEST(WavConvert, RawMp3TargetIsFramesAndTag) {
    dict::test::TestRoot root;
    BoxRecorder boxes;
    std::string src = root.File("src.wav");
    ASSERT_EQ(0, RunCmd("sox -n -r 16000 -b 16 -c 1 '" + src + "' synth 1 sine 440 vol 0.7"));
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    auto mp3 = Suggest(wf.GetWFmt(), WAVE_FORMAT_MPEGLAYER3);
    wf.SetSaveWFmtTo(Fmt(mp3));
    MP3SaveOpt& opt = wf.GetMP3SaveOpt();
    opt.MP3TypeFile = 0;
    opt.MP3UseTag = TRUE;
    std::memcpy(opt.tag, "TAGtitle", 8);
    std::string out = root.File("out.mp3");
    ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
    Bytes f = ReadFile(out);
    ASSERT_GT(f.size(), 128u + 4);
    EXPECT_EQ(0xFF, f[0]); // a frame header first
    EXPECT_EQ(0xE0, f[1] & 0xE0);
    EXPECT_EQ(0, std::memcmp(&f[f.size() - 128], "TAGtitle", 8));
    std::vector<int16_t> pcm = Decode(out, root.File("back.raw"), 16000);
    EXPECT_GE(pcm.size(), 16000u);
}

// A raw MP3 the engine encodes starts with the Info frame lame writes: ffmpeg and mpg123 decode
// exactly the sound's samples, in their place (the encoder's delay and padding left out).
TEST(WavConvert, RawMp3HasTheHeaderFrameOfItsEncoder) {
    dict::test::TestRoot root;
    BoxRecorder boxes;
    const struct {
        DWORD rate;
        WORD channels;
    } cases[] = {{22050, 1}, {16000, 1}, {44100, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        std::string src = root.File("sweep.wav");
        ASSERT_EQ(0, RunCmd("sox -n -r " + std::to_string(c.rate) + " -b 16 -c " +
                            std::to_string(c.channels) + " '" + src + "' synth 1.37 sine 300-3000 vol 0.7"));
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
        auto mp3 = Suggest(wf.GetWFmt(), WAVE_FORMAT_MPEGLAYER3);
        wf.SetSaveWFmtTo(Fmt(mp3));
        wf.GetMP3SaveOpt().MP3TypeFile = 0;
        wf.GetMP3SaveOpt().MP3UseTag = FALSE;
        std::string out = root.File("out.mp3");
        ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
        const Bytes f = ReadFile(out);
        const MpegInfoFrame info = ParseMpegInfoFrame(f.data(), f.size());
        ASSERT_EQ(MpegInfoFrame::kInfo, info.kind);
        EXPECT_TRUE(info.hasLame);
        const size_t samples = std::stoul(Capture("soxi -s '" + src + "'"));
        const std::string raw = root.File("dec.raw");
        ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -i '" + out + "' -f s16le -ac 1 '" + raw + "'"));
        const Bytes ff = ReadFile(raw);
        EXPECT_EQ(samples, ff.size() / 2) << "ffmpeg's decode";
        ASSERT_EQ(0, RunCmd("(mpg123 -q -m -s '" + out + "' > '" + raw + "')"));
        EXPECT_EQ(samples, ReadFile(raw).size() / 2) << "mpg123's decode";
        // in its place: the sweep correlates best with the source where it was
        const std::vector<int16_t> dec = Decode(out, raw, c.rate),
                                   orig = Decode(src, root.File("src.raw"), c.rate);
        int best = 0;
        double top = -1e300;
        for (int lag = -600; lag <= 600; ++lag) {
            double sum = 0;
            for (size_t i = 1000; i + 1000 < orig.size(); ++i)
                sum += static_cast<double>(orig[i]) * dec[static_cast<size_t>(static_cast<long>(i) + lag)];
            if (sum > top) {
                top = sum;
                best = lag;
            }
        }
        EXPECT_EQ(0, best);
    }
}
