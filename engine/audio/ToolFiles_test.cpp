// Sound files as other programs write them (sox, ffmpeg, lame; speech from espeak-ng, made at build
// time by tools/make_sound_fixtures.py), read by the engine and compared with what the other tools
// read from the same files: format and length as ffprobe reports them, playback as ffmpeg and
// mpg123 decode them, MP3 played backwards as the reversed decode, and a save that other tools read
// with the same length.

#include "WaveFile.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MmTestSupport.h"
#include "MpegHdr.h"
#include "PlayViewFixture.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <sstream>

using namespace wavtest;

namespace {
// A playback device that takes 16-bit PCM at every rate the fixtures have, so that playback is the
// codec's decode itself.
const char* kConf = R"(
speed = 0
[waveout "Speakers"]
rates = 8000 11025 16000 22050 44100 48000
bits = 16
channels = 1 2
)";

struct Env {
    dict::mm::test::SoundRoot root{kConf};
    CAppOptProf opts;
    BoxRecorder boxes;
    PlayView view;
    Env() {
        opts.SetProduct("EDITION_DOMSE", "mur");
        opts.SetStr("FoldTemp", root.File("").c_str(), FALSE);
        dict::audio::SetOptions(&opts);
        dict::audio::SetFilePrefix("mur");
        theLastError.Clear();
    }
    ~Env() { dict::audio::SetOptions(nullptr); }
};

using Samples = std::vector<int16_t>;

Samples AsSamples(const Bytes& b) {
    Samples s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

// Every block of a playback from the start (forwards) or the end (backwards), or from a position,
// as 16-bit samples.
Samples Play(CWaveFile& wf, BOOL backward, DWORD from = 0xFFFFFFFFu) {
    wf.SetPlayPos(from != 0xFFFFFFFFu ? from : backward ? wf.GetLength() : 0);
    if (!wf.StartPlay()) {
        ADD_FAILURE() << "StartPlay: " << theLastError.GetPoint() << " " << theLastError.GetText();
        return {};
    }
    std::vector<BYTE> room(static_cast<size_t>(wf.GetPlayOutBlock() * 2.5));
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(room.data());
    Bytes out;
    for (int guard = 0; guard < 1000000; ++guard) {
        const int r = wf.ReadPlay(&hdr, 1.0, backward);
        EXPECT_GE(r, 0) << theLastError.GetPoint();
        if (r <= 0)
            break;
        out.insert(out.end(), room.begin(), room.begin() + hdr.dwBufferLength);
    }
    wf.StopPlay();
    return AsSamples(out);
}

std::string Quote(const std::string& p) {
    return "'" + p + "'";
}

// ffprobe's answer for the first audio stream: one "key=value" a line.
std::string Probe(const std::string& path, const std::string& entries, const std::string& more = "") {
    return Capture("ffprobe -v error " + more + " -select_streams a:0 -show_entries " + entries +
                   " -of default=noprint_wrappers=1 " + Quote(path));
}
std::string Field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}
double Number(const std::string& s) {
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    double v = std::nan("");
    in >> v;
    return v;
}

// The samples a decoder program writes for the file (16-bit, the file's rate and channels).
Samples Decoded(const std::string& cmd) {
    return AsSamples(wavtest::ReadFile(cmd));
}

enum Ref {
    kFfmpeg, // ffmpeg's decode, sample for sample
    kSox,    // sox's decode (IMA ADPCM: ffmpeg's decoder rounds differently from the IMA algorithm,
             // by up to about 100 steps, where sox and our driver follow it)
    kMpg123, // MP3: mpg123's decode, the library our codec is built on; ffmpeg agrees on the count
};

struct Fixture {
    const char* name;
    WORD tag;
    Ref ref;
};

const Fixture kFixtures[] = {
    {"sox_pcm16_16k.wav", WAVE_FORMAT_PCM, kFfmpeg},
    {"sox_pcm8_8k.wav", WAVE_FORMAT_PCM, kFfmpeg},
    {"sox_pcm16_44k_stereo.wav", WAVE_FORMAT_PCM, kFfmpeg},
    {"sox_alaw.wav", WAVE_FORMAT_ALAW, kFfmpeg},
    {"sox_ulaw.wav", WAVE_FORMAT_MULAW, kFfmpeg},
    {"sox_ima_adpcm.wav", WAVE_FORMAT_IMA_ADPCM, kSox},
    {"sox_ms_adpcm.wav", WAVE_FORMAT_ADPCM, kFfmpeg},
    {"sox_gsm.wav", WAVE_FORMAT_GSM610, kFfmpeg},
    {"ffmpeg_pcm16_22k.wav", WAVE_FORMAT_PCM, kFfmpeg},
    {"ffmpeg_alaw.wav", WAVE_FORMAT_ALAW, kFfmpeg},
    {"ffmpeg_ulaw.wav", WAVE_FORMAT_MULAW, kFfmpeg},
    {"ffmpeg_ima_adpcm.wav", WAVE_FORMAT_IMA_ADPCM, kSox}, // with a byte rate of 16000 in its header
    {"ffmpeg_ms_adpcm.wav", WAVE_FORMAT_ADPCM, kFfmpeg},   // as well
    {"ffmpeg_gsm.wav", WAVE_FORMAT_GSM610, kFfmpeg},
    {"ffmpeg_mp3_in_wav.wav", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"ffmpeg_mp3_vbr.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_cbr_id3v1.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_cbr_id3v2_44k.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_vbr_id3v1.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_vbr_id3v2.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_vbr_16k_noxing.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_vbr_48k_stereo.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_joined_burst.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"ffmpeg_cbr_32k.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_vbr_crc.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_cbr_crc_44k.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_cbr_apetag.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
    {"lame_vbr_junk.mp3", WAVE_FORMAT_MPEGLAYER3, kMpg123},
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

std::string FixturePath(const Fixture& f) {
    return std::string(DICT_SOUND_FIXTURES) + "/" + f.name;
}

bool IsMp3(const Fixture& f) {
    return f.tag == WAVE_FORMAT_MPEGLAYER3;
}

// The largest difference between two sample runs (over the shorter).
int MaxDiff(const Samples& a, const Samples& b) {
    int d = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The first sample index where the runs differ, or -1.
long FirstDiff(const Samples& a, const Samples& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

class ToolFiles : public ::testing::TestWithParam<Fixture> {
protected:
    Env env;
    std::string path = FixturePath(GetParam());

    // ffmpeg's decode (and for MP3 mpg123's, the decoder our codec is built on) into 16-bit samples.
    Samples Ffmpeg(const std::string& file) {
        std::string raw = env.root.File("ffmpeg.raw");
        EXPECT_EQ(
            0, RunCmd("ffmpeg -v error -y -i " + Quote(file) + " -f s16le -acodec pcm_s16le " + Quote(raw)));
        return Decoded(raw);
    }
    Samples Sox(const std::string& file) {
        std::string raw = env.root.File("sox.raw");
        EXPECT_EQ(0, RunCmd("sox " + Quote(file) + " -t raw -e signed-integer -b 16 " + Quote(raw)));
        return Decoded(raw);
    }
    Samples Mpg123(const std::string& file) {
        std::string raw = env.root.File("mpg123.raw");
        EXPECT_EQ(0, RunCmd("(mpg123 -q -s " + Quote(file) + " > " + Quote(raw) + ")"));
        return Decoded(raw);
    }
};
} // namespace

TEST_P(ToolFiles, FormatAndLengthAsFfprobeReports) {
    const Fixture& fx = GetParam();
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetPoint() << " " << theLastError.GetText();
    const WAVEFORMATEX* f = wf.GetWFmt();
    std::string probe = Probe(path, "stream=sample_rate,channels,duration");
    EXPECT_EQ(fx.tag, f->wFormatTag);
    EXPECT_EQ(Field(probe, "sample_rate"), std::to_string(f->nSamplesPerSec));
    EXPECT_EQ(Field(probe, "channels"), std::to_string(f->nChannels));
    double expected = Number(Field(probe, "duration"));
    if (IsMp3(fx)) {
        // ffprobe guesses the length of an MP3 without a Xing header from its first frames and the
        // file's size (an ID3v1 tag included): the frames it counts are the length
        std::string counted = Probe(path, "stream=nb_read_frames", "-count_frames");
        expected = Number(Field(counted, "nb_read_frames")) * (f->nSamplesPerSec >= 32000 ? 1152 : 576) /
                   f->nSamplesPerSec;
        // the audio ends with ffmpeg's last packet: a tag or junk behind the frames is no audio
        // (ffmpeg's decoded frames: junk behind the frames makes a packet of its own that decodes to nothing)
        std::istringstream packets(
            Capture("ffprobe -v error -select_streams a:0 -show_entries frame=pkt_pos,pkt_size "
                    "-of csv=p=0 " +
                    Quote(path) + " 2>/dev/null"));
        std::string line, last;
        while (std::getline(packets, line))
            if (!line.empty())
                last = line;
        const size_t comma = last.find(',');
        ASSERT_NE(std::string::npos, comma) << last;
        const double pos = Number(last.substr(0, comma)), size = Number(last.substr(comma + 1));
        EXPECT_EQ(pos + size, static_cast<double>(wf.GetAudioOffset()) + wf.GetLength());
    }
    ASSERT_FALSE(std::isnan(expected)) << probe;
    // the engine counts whole codec blocks (ffprobe does too, but rounds the last one), an MP3 in
    // whole frames (ffmpeg counts one frame fewer than the Xing header, which the engine follows)
    const double block = IsMp3(fx) ? (f->nSamplesPerSec >= 32000 ? 1152.0 : 576.0) / f->nSamplesPerSec + 0.001
                                   : std::max(wf.GetBlockSec(), 0.0005);
    EXPECT_NEAR(expected, static_cast<double>(wf.GetLength()) / wf.GetAvgBytes(), block);
}

TEST_P(ToolFiles, PlaybackIsTheReferenceDecode) {
    const Fixture& fx = GetParam();
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetPoint() << " " << theLastError.GetText();
    Samples ours = Play(wf, FALSE);
    Samples ff = Ffmpeg(path);
    ASSERT_FALSE(ff.empty());
    EXPECT_EQ(ff.size(), ours.size()) << "against ffmpeg's sample count";
    Samples ref = fx.ref == kMpg123 ? Mpg123(path) : fx.ref == kSox ? Sox(path) : ff;
    EXPECT_EQ(ref.size(), ours.size());
    EXPECT_EQ(-1, FirstDiff(ref, ours)) << "largest difference " << MaxDiff(ref, ours);
}

// MP3 and GSM backwards (the other codecs' blocks stand alone, which the backward cases of
// WavePlay cover).
class ToolMp3Files : public ToolFiles {};
class ToolStatefulFiles : public ToolFiles {};

TEST_P(ToolStatefulFiles, BackwardsIsTheReversedDecode) {
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetPoint() << " " << theLastError.GetText();
    Samples forward = Play(wf, FALSE);
    Samples back = Play(wf, TRUE);
    // frame by frame: the channels of a frame stay in their order
    const WORD ch = wf.GetWFmt()->nChannels;
    Samples reversed(forward.size());
    const size_t frames = forward.size() / ch;
    for (size_t i = 0; i < frames; ++i)
        for (WORD c = 0; c < ch; ++c)
            reversed[(frames - 1 - i) * ch + c] = forward[i * ch + c];
    ASSERT_EQ(reversed.size(), back.size());
    // Each block is decoded afresh from a few frames before it; the decoder's floating-point
    // filter state then differs in its last bits from the running decode's, which turns a sample
    // in many thousands by one step. Anything else (a lost, doubled or misplaced frame) shows as
    // large differences in hundreds of samples.
    long diffs = 0;
    for (size_t i = 0; i < back.size(); ++i)
        diffs += reversed[i] != back[i];
    EXPECT_LE(MaxDiff(reversed, back), 1);
    EXPECT_LE(diffs, static_cast<long>(back.size() / 10000)) << "first at " << FirstDiff(reversed, back);
}

// Playback from a position (a start, a resume after a pause, a rewind) sounds from its first
// sample as the playback from the start sounds there: it is the rest of the whole decode.
TEST_P(ToolMp3Files, PlaybackFromAPositionIsTheRestOfTheDecode) {
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetPoint() << " " << theLastError.GetText();
    const Samples whole = Play(wf, FALSE);
    const WORD ch = wf.GetWFmt()->nChannels;
    for (int third : {1, 2}) {
        DWORD pos = wf.GetLength() / 3 * third;
        wf.AlignPos(&pos);
        const Samples rest = Play(wf, FALSE, pos);
        SCOPED_TRACE("from " + std::to_string(pos));
        ASSERT_GT(rest.size(), 0u);
        ASSERT_LT(rest.size(), whole.size());
        EXPECT_EQ(0u, rest.size() % ch);
        const Samples tail(whole.end() - static_cast<long>(rest.size()), whole.end());
        long diffs = 0;
        for (size_t i = 0; i < rest.size(); ++i)
            diffs += tail[i] != rest[i];
        // (the decoder's filter state may differ in its last bits, as backwards)
        EXPECT_LE(MaxDiff(tail, rest), 1) << "first difference at " << FirstDiff(tail, rest);
        EXPECT_LE(diffs, static_cast<long>(rest.size() / 10000) + 1);
    }
}

TEST_P(ToolFiles, SavedCopyHasTheSameLengthForOtherTools) {
    const Fixture& fx = GetParam();
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetPoint() << " " << theLastError.GetText();
    const std::string ext = IsMp3(fx) && wf.GetMP3Opt().MP3TypeFile == 0 ? ".mp3" : ".wav";
    const std::string copy = env.root.File(std::string("copy") + ext);
    ASSERT_TRUE(wf.SaveFile(copy.c_str(), FALSE)) << theLastError.GetPoint() << " " << theLastError.GetText();
    // (of a raw MP3 the frames ffmpeg reads: its duration of a constant bitrate is guessed from the
    // file's size, an APE tag that the copy leaves out included)
    auto duration = [&](const std::string& p) {
        if (ext == ".mp3")
            return Number(Field(Probe(p, "stream=nb_read_frames", "-count_frames"), "nb_read_frames"));
        return Number(Field(Probe(p, "stream=duration"), "duration"));
    };
    const double before = duration(path), after = duration(copy);
    ASSERT_FALSE(std::isnan(after)) << copy;
    // codecs of blocks or frames in a WAV file: the saved "fact" count is still worked out from the
    // bytes, up to a block long
    const bool plain = fx.tag == WAVE_FORMAT_PCM || fx.tag == WAVE_FORMAT_ALAW || fx.tag == WAVE_FORMAT_MULAW;
    const double frame =
        IsMp3(fx) ? (wf.GetWFmt()->nSamplesPerSec >= 32000 ? 1152.0 : 576.0) / wf.GetWFmt()->nSamplesPerSec
                  : 0.0;
    const double slack = plain || ext == ".mp3" ? 0.0005 : std::max(wf.GetBlockSec(), frame) + 0.0005;
    EXPECT_NEAR(before, after, slack);
    // and the saved copy decodes to the same sound
    const Samples decoded = Ffmpeg(copy);
    EXPECT_EQ(Ffmpeg(path).size(), decoded.size());
    if (IsMp3(fx) && ext == ".wav") {
        // its "fact" count is the samples its frames decode to
        const Bytes saved = wavtest::ReadFile(copy);
        const size_t fact = FindChunk(saved, "fact");
        ASSERT_NE(std::string::npos, fact);
        EXPECT_EQ(decoded.size() / wf.GetWFmt()->nChannels, GetLE32(&saved[fact + 8]));
    }
    CWaveFile back(&env.view);
    ASSERT_EQ(1, back.OpenWFile(copy.c_str())) << theLastError.GetPoint();
    EXPECT_EQ(wf.GetLength(), back.GetLength());
    EXPECT_EQ(wf.GetWFmt()->nAvgBytesPerSec, back.GetWFmt()->nAvgBytesPerSec);
}

std::string FixtureName(const ::testing::TestParamInfo<Fixture>& i) {
    std::string n = i.param.name;
    std::replace(n.begin(), n.end(), '.', '_');
    return n;
}

std::vector<Fixture> Mp3Fixtures() {
    std::vector<Fixture> v;
    std::copy_if(std::begin(kFixtures), std::end(kFixtures), std::back_inserter(v), IsMp3);
    return v;
}

// The codecs whose frames are decoded with the state of the frames before them.
std::vector<Fixture> StatefulFixtures() {
    std::vector<Fixture> v = Mp3Fixtures();
    std::copy_if(std::begin(kFixtures), std::end(kFixtures), std::back_inserter(v),
                 [](const Fixture& f) { return f.tag == WAVE_FORMAT_GSM610; });
    return v;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolFiles, ::testing::ValuesIn(kFixtures), FixtureName);
INSTANTIATE_TEST_SUITE_P(Tools, ToolMp3Files, ::testing::ValuesIn(Mp3Fixtures()), FixtureName);
INSTANTIATE_TEST_SUITE_P(Tools, ToolStatefulFiles, ::testing::ValuesIn(StatefulFixtures()), FixtureName);

// ffmpeg's constant bitrate with its Info frame (of a bitrate of its own): "delete 1-2 s" takes
// out the second second, and the saved file's header frame gives other programs its new length.
TEST(ToolFilesEdit, CutOfAnInfoFrameFileTakesTheRightAudioAndTheSavedFileSaysItsLength) {
    Env env;
    const std::string path = std::string(DICT_SOUND_FIXTURES) + "/ffmpeg_cbr_32k.mp3";
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetText();
    const DWORD rate = wf.GetWFmt()->nSamplesPerSec;
    const long spf = rate >= 32000 ? 1152 : 576;
    const Bytes file = wavtest::ReadFile(path);
    const DWORD start = wf.GetAudioOffset();
    const MpegInfoFrame info = ParseMpegInfoFrame(&file[start], file.size() - start);
    ASSERT_EQ(MpegInfoFrame::kInfo, info.kind);
    // the decode's sample where the audio frame at a position starts (ffmpeg's decode leaves the
    // encoder's delay out)
    auto sampleAt = [&](DWORD pos) {
        long frames = -1; // the Info frame is no audio
        for (DWORD p = start; p < start + pos;
             p += static_cast<DWORD>(MpegHdr::FromBytes(&file[p]).GetFrameLenPad()))
            ++frames;
        return frames * spf - (info.delay + 529);
    };
    DWORD a = wf.GetAvgBytes(), b = 2 * wf.GetAvgBytes();
    wf.AlignPos(&a);
    wf.AlignPos(&b);
    // (a position is bytes over the average byte rate: the encoder's delay and the Info frame put
    // it a few frames off the decode's time)
    EXPECT_NEAR(1.0 * rate, sampleAt(a), rate / 10);
    EXPECT_NEAR(2.0 * rate, sampleAt(b), rate / 10);
    ASSERT_TRUE(wf.CutSegs(a, b - a));
    wf.SetModified(WFMOD_AUDIO, 0);
    const std::string copy = env.root.File("cut.mp3");
    ASSERT_TRUE(wf.SaveFile(copy.c_str(), FALSE)) << theLastError.GetText();

    const std::string raw = env.root.File("cut.raw"), whole = env.root.File("whole.raw");
    ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -i " + Quote(copy) + " -f s16le " + Quote(raw)));
    ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -i " + Quote(path) + " -f s16le " + Quote(whole)));
    const Samples cut = Decoded(raw), all = Decoded(whole);
    EXPECT_EQ(all.size() - static_cast<size_t>(sampleAt(b) - sampleAt(a)), cut.size());
    // the length other programs show is shorter by what was cut (ffmpeg shows the frames' time,
    // the encoder's delay and padding in it), and so is the engine's own, opened again
    const double cutSeconds = static_cast<double>(sampleAt(b) - sampleAt(a)) / rate;
    const double shown = Number(Field(Probe(copy, "stream=duration"), "duration"));
    EXPECT_NEAR(Number(Field(Probe(path, "stream=duration"), "duration")) - cutSeconds, shown,
                1.5 * spf / rate);
    CWaveFile back(&env.view);
    ASSERT_EQ(1, back.OpenWFile(copy.c_str()));
    CWaveFile before(&env.view);
    ASSERT_EQ(1, before.OpenWFile(path.c_str()));
    EXPECT_NEAR(static_cast<double>(before.GetLength()) / before.GetAvgBytes() - cutSeconds,
                static_cast<double>(back.GetLength()) / back.GetAvgBytes(), 1.5 * spf / rate);
    // what is left before the cut is the sound that was there
    const long kept = sampleAt(a) - spf;
    EXPECT_EQ(Samples(all.begin(), all.begin() + kept), Samples(cut.begin(), cut.begin() + kept));
}

// An APE tag behind the frames of a lame file (with an ID3v1 tag behind it) is no audio, and a
// save writes it back behind the frames: a save of an edited sound, and a change of the ID3v1 tag
// in the file itself.
TEST(ToolFilesEdit, ApeTagBehindTheFramesSurvivesSaves) {
    Env env;
    const std::string path = std::string(DICT_SOUND_FIXTURES) + "/lame_cbr_apetag.mp3";
    const Bytes file = wavtest::ReadFile(path);
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetText();
    const size_t framesEnd = wf.GetAudioOffset() + wf.GetLength();
    const Bytes ape(file.begin() + static_cast<long>(framesEnd), file.end() - 128);
    ASSERT_EQ(0, std::memcmp(ape.data(), "APETAGEX", 8));
    EXPECT_EQ(ape, wf.GetKeptTail());
    auto tailOf = [](const Bytes& f, size_t apeSize) {
        return Bytes(f.end() - 128 - static_cast<long>(apeSize), f.end() - 128);
    };

    wf.SetModified(WFMOD_AUDIO, 0);
    const std::string copy = env.root.File("copy.mp3");
    ASSERT_TRUE(wf.SaveFile(copy.c_str(), FALSE)) << theLastError.GetText();
    const Bytes saved = wavtest::ReadFile(copy);
    EXPECT_EQ(ape, tailOf(saved, ape.size()));
    EXPECT_EQ(Bytes(file.end() - 128, file.end()), Bytes(saved.end() - 128, saved.end()));

    // the ID3v1 title changed in place
    CWaveFile again(&env.view);
    ASSERT_EQ(1, again.OpenWFile(copy.c_str()));
    std::memcpy(again.GetMP3Opt().tag + 3, "Retitled", 8);
    again.SetModified(WFMOD_MP3OPT, 0);
    ASSERT_TRUE(again.SaveFile(copy.c_str(), FALSE)) << theLastError.GetText();
    const Bytes retitled = wavtest::ReadFile(copy);
    EXPECT_EQ(ape, tailOf(retitled, ape.size()));
    EXPECT_EQ(0, std::memcmp(&retitled[retitled.size() - 125], "Retitled", 8));
    EXPECT_EQ(saved.size(), retitled.size());
}
