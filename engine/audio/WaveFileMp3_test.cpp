// Raw MP3 files in the sound engine: opening (ID3v2 skipped, junk, tags, average bitrate), failures,
// positions moved onto frame starts, the MP3 settings from the options, and files saved as MP3 in
// both containers played by mpg123 and ffmpeg.

#include "WaveFile.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "Mp3Fixture.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace mp3test;
using wavtest::Capture;
using wavtest::ReadFile;
using wavtest::RunCmd;
using wavtest::WriteFile;

namespace {
struct Mp3Env {
    dict::test::TestRoot root;
    CAppOptProf opts;
    Mp3Env() {
        opts.SetProduct("EDITION_DOMSE", "mur");
        opts.SetStr("FoldTemp", root.File("").c_str(), FALSE);
        dict::audio::SetOptions(&opts);
        dict::audio::SetFilePrefix("mur");
        theLastError.Clear();
    }
    ~Mp3Env() { dict::audio::SetOptions(nullptr); }
    std::string Put(const Bytes& image, const char* name = "a.mp3") {
        std::string p = root.File(name);
        WriteFile(p, image);
        return p;
    }
};

Bytes VbrFrames() {
    Bytes v;
    for (int idx : {9, 10, 7, 8, 9, 9}) // 128, 160, 96, 112 kbit/s, then more
        Append(v, Frame(Hdr(3, 1, idx, 0)));
    return v;
}

// A first frame that holds a Xing (or Info) or VBRI header announcing `frames` frames.
Bytes InfoFrame(const char* id, DWORD frames) {
    Bytes f = Frame(Hdr(3, 1, 9, 0)); // MPEG-1 stereo: the Xing header 36 bytes in, as VBRI always
    auto be32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
    };
    std::memcpy(&f[36], id, 4);
    if (std::strcmp(id, "VBRI") == 0) {
        be32(36 + 10, 0);
        be32(36 + 14, frames);
    } else {
        be32(40, 1); // frames field only
        be32(44, frames);
    }
    return f;
}

// Frame starts of a raw stream in the bytes [from, to), walked header by header.
std::set<DWORD> FrameStarts(const Bytes& f, DWORD from, DWORD to) {
    std::set<DWORD> s;
    DWORD p = from;
    while (p + 4 <= to) {
        MpegHdr h = MpegHdr::FromBytes(&f[p]);
        if (!h.IsValid())
            break;
        s.insert(p - from);
        p += static_cast<DWORD>(h.GetFrameLenPad());
    }
    s.insert(to - from);
    return s;
}

void ExpectAlignedEverywhere(CWaveFile& wf, const std::set<DWORD>& starts, DWORD step) {
    for (DWORD p = 1; p < wf.GetLength(); p += step) {
        DWORD q = p;
        wf.AlignPos(&q);
        ASSERT_TRUE(starts.count(q)) << "position " << p << " went to " << q;
        auto after = starts.lower_bound(p);
        ASSERT_NE(starts.end(), after);
        DWORD next = *after;
        DWORD prev = after == starts.begin() ? next : *std::prev(after);
        if (next == p)
            prev = p;
        DWORD nearer = (next - p <= p - prev) ? next : prev;
        ASSERT_EQ(nearer, q) << "position " << p;
    }
}
} // namespace

TEST(Mp3Open, LayoutsOfRawFiles) {
    Bytes badId3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0};
    Append(badId3, Frames128(4));
    Bytes id3 = Id3v2(4096);
    Append(id3, Frames128(4));
    Bytes junk(1000, 0x33);
    Append(junk, Frames128(4));
    Bytes tagged = Frames128(4);
    Append(tagged, Id3v1("Title"));
    Bytes crc; // frames with a CRC after each header
    for (int i = 0; i < 4; ++i)
        Append(crc, Frame(Hdr(2, 1, 4, 0, false, 3, true)));
    struct Case {
        const char* name;
        Bytes image;
        DWORD audioStart;
        DWORD length;
        DWORD avgBytes;
        WORD blockSize;
        WORD channels;
        BOOL useTag;
    } cases[] = {
        {"frames only", Frames128(4), 0, 4 * 417, 16000, 417, 2, FALSE},
        {"ID3v2 of 4096 bytes", id3, 4106, 4 * 417, 16000, 417, 2, FALSE},
        {"ID3v2 with a size byte 0x80 is no tag", badId3, 10, 4 * 417, 16000, 417, 2, FALSE},
        {"junk of 1000 bytes", junk, 1000, 4 * 417, 16000, 417, 2, FALSE},
        // the average over every frame: 2451 bytes in 6 frames of 1152 samples at 44100 Hz
        {"variable bitrate: every frame counts", VbrFrames(), 0, static_cast<DWORD>(VbrFrames().size()),
         15638, 417, 2, FALSE},
        {"ID3v1 tag", tagged, 0, 4 * 417, 16000, 417, 2, TRUE},
        {"MPEG-2 mono with CRC", crc, 0, 4 * 104, 4000, 104, 1, FALSE},
    };
    for (const Case& c : cases) {
        Mp3Env env;
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(env.Put(c.image).c_str())) << c.name << ": " << theLastError.GetPoint();
        const auto* f = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(wf.GetWFmt());
        EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, f->wfx.wFormatTag) << c.name;
        EXPECT_EQ(c.audioStart, wf.GetAudioOffset()) << c.name;
        EXPECT_EQ(c.length, wf.GetLength()) << c.name;
        EXPECT_EQ(c.avgBytes, f->wfx.nAvgBytesPerSec) << c.name;
        EXPECT_EQ(c.blockSize, f->nBlockSize) << c.name;
        EXPECT_EQ(c.channels, f->wfx.nChannels) << c.name;
        EXPECT_EQ(0, wf.GetMP3Opt().MP3TypeFile) << c.name;
        EXPECT_EQ(c.useTag, wf.GetMP3Opt().MP3UseTag) << c.name;
        EXPECT_EQ(c.image.size(), wf.GetFileSize()) << c.name;
        EXPECT_TRUE(wf.IsMP3File(FALSE)) << c.name;
        // the audio read through the edit list is the file's frames
        Bytes audio(wf.GetLength());
        wf.SeekWave(0, 0);
        ASSERT_EQ(wf.GetLength(), wf.ReadWave(audio.data(), wf.GetLength())) << c.name;
        EXPECT_EQ(Bytes(c.image.begin() + c.audioStart, c.image.begin() + c.audioStart + c.length), audio)
            << c.name;
        if (c.useTag) {
            EXPECT_EQ(0, std::memcmp(wf.GetMP3Opt().tag, &c.image[c.image.size() - 128], 128)) << c.name;
        }
    }
}

TEST(Mp3Open, ShortFileKeepsTrailingTagBytesAsAudio) {
    // MPEG-2.5 layer III at 12000 Hz and 8 kbit/s: 48-byte frames; a 131-byte file whose last 128
    // bytes begin with "TAG" (the first frame header's last byte is 'T'); its third frame is cut
    // short by the end.
    DWORD h = (Hdr(0, 1, 1, 1) & 0xFFFFFF00u) | 'T';
    Bytes f = Frame(h);
    f[4] = 'A';
    f[5] = 'G';
    Append(f, Frame(h));
    Append(f, Frame(h));
    f.resize(131, 0);
    Mp3Env env;
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(env.Put(f).c_str())) << theLastError.GetPoint();
    EXPECT_EQ(131u, wf.GetLength());
    EXPECT_FALSE(wf.GetMP3Opt().MP3UseTag);
}

TEST(Mp3Open, Failures) {
    Bytes far(7000, 0x33);
    Append(far, Frames128(4));
    Bytes layer2;
    for (int i = 0; i < 4; ++i)
        Append(layer2, Frame(Hdr(3, 2, 9, 0)));
    struct Case {
        const char* name;
        Bytes image;
        const char* file;
        const char* point;
    } cases[] = {
        {"junk of 7000 bytes", far, "a.mp3", "CWaveFile::OpenMP3File_2"},
        {"layer II", layer2, "a.mp3", "CWaveFile::OpenMP3File_2"},
        {"no frames in a .wav without RIFF", Bytes(5000, 0x44), "a.wav", "CWaveFile::OpenMP3File_2"},
        {"three bytes", Bytes{0xFF, 0xFB, 0x90}, "a.mp3", "CWaveFile::OpenMP3File_1"},
    };
    for (const Case& c : cases) {
        Mp3Env env;
        CWaveFile wf;
        std::string path = env.Put(c.image, c.file);
        EXPECT_FALSE(wf.OpenMP3File(path.c_str())) << c.name;
        EXPECT_EQ(CString(c.point), theLastError.GetPoint()) << c.name;
        EXPECT_NE(-1, theLastError.GetText().Find("is not a valid sound file")) << c.name;
        EXPECT_EQ(0u, wf.GetLength()) << c.name;
        EXPECT_FALSE(wf.GetOpenedFile().IsOpen()) << c.name;
    }
    // a missing file is refused before its kind is looked at
    Mp3Env env;
    CWaveFile wf;
    EXPECT_EQ(0, wf.OpenWFile(env.root.File("missing.mp3").c_str()));
    EXPECT_EQ(CString("CWaveFile::OpenWFile_4"), theLastError.GetPoint());
}

TEST(Mp3Align, PositionsGoToTheNearerFrameStart) {
    // frames of different lengths (padding, bitrates), a tag behind them
    Bytes image;
    for (int i = 0; i < 40; ++i)
        Append(image, Frame(Hdr(3, 1, 7 + i % 4, 0, i % 3 == 0)));
    Bytes withTag = image;
    Append(withTag, Id3v1("x"));
    Mp3Env env;
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(env.Put(withTag).c_str()));
    ASSERT_EQ(image.size(), wf.GetLength());
    std::set<DWORD> starts = FrameStarts(image, 0, static_cast<DWORD>(image.size()));
    ExpectAlignedEverywhere(wf, starts, 7);

    // the ends stay and report no move
    DWORD p = 0;
    EXPECT_FALSE(wf.AlignPosMP3(&p));
    p = wf.GetLength();
    EXPECT_FALSE(wf.AlignPosMP3(&p));
    EXPECT_EQ(wf.GetLength(), p);
    // a position inside the last frame lands on its start or on the end
    DWORD last = *std::prev(starts.end(), 2);
    p = last + 5;
    EXPECT_TRUE(wf.AlignPosMP3(&p));
    EXPECT_EQ(last, p);
    p = wf.GetLength() - 5;
    EXPECT_TRUE(wf.AlignPosMP3(&p));
    EXPECT_EQ(wf.GetLength(), p);
}

TEST(Mp3Align, AfterEditsTheCutPositionsCount) {
    // cutting frames out of the middle keeps the logical stream a chain of frames
    Mp3Env env;
    CWaveFile wf;
    Bytes image = Frames128(30);
    ASSERT_EQ(1, wf.OpenWFile(env.Put(image).c_str()));
    auto cut = wf.CutSegs(417 * 5, 417 * 10);
    ASSERT_TRUE(cut);
    std::set<DWORD> starts;
    for (DWORD s = 0; s <= 417 * 20; s += 417)
        starts.insert(s);
    ExpectAlignedEverywhere(wf, starts, 13);
}

TEST(Mp3Options, SaveSettingsFromTheOptions) {
    Mp3Env env;
    std::string title40(40, 't');
    env.opts.SetInt("MP3TypeFile", 0, FALSE);
    env.opts.SetBool("MP3UseTag", TRUE, FALSE);
    env.opts.SetStr("MP3TagTitle", title40.c_str(), FALSE);
    env.opts.SetStr("MP3TagArtist", "Artist", FALSE);
    env.opts.SetStr("MP3TagYear", "2026", FALSE);
    env.opts.SetStr("MP3TagComm", "Comment", FALSE);
    env.opts.SetInt("MP3TagGenre", 17, FALSE);
    MP3SaveOpt o;
    ReadMP3SaveOpt(&o);
    EXPECT_EQ(0, o.MP3TypeFile);
    EXPECT_TRUE(o.MP3UseTag);
    EXPECT_EQ(0, std::memcmp(o.tag, "TAG", 3));
    EXPECT_EQ(std::string(30, 't'), std::string(reinterpret_cast<char*>(o.tag + 3), 30));
    EXPECT_EQ(0, std::memcmp(o.tag + 33, "Artist", 7));
    EXPECT_EQ(0, o.tag[63]);
    EXPECT_EQ(0, std::memcmp(o.tag + 93, "2026", 4));
    EXPECT_EQ(0, std::memcmp(o.tag + 97, "Comment", 8));
    EXPECT_EQ(17, o.tag[127]);
}

TEST(Mp3Open, VariableBitrateLengthFromTheStreamHeader) {
    // the header's frame count holds over the frames there are (the file may be cut, the walk is
    // not needed), the constant-bitrate Info header's as well
    struct Case {
        const char* id;
        DWORD frames;
    } cases[] = {{"Xing", 100}, {"VBRI", 50}, {"Info", 100}};
    for (const Case& c : cases) {
        Mp3Env env;
        Bytes image = InfoFrame(c.id, c.frames);
        Append(image, VbrFrames());
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(env.Put(image).c_str())) << c.id;
        EXPECT_EQ((image.size() * 44100 + c.frames * 1152 / 2) / (c.frames * 1152),
                  wf.GetWFmt()->nAvgBytesPerSec)
            << c.id;
    }
}

TEST(Mp3Files, LameFileWithID3v2Opens) {
    Mp3Env env;
    std::string wav = env.root.File("in.wav"), mp3 = env.root.File("lame.mp3");
    ASSERT_EQ(0, RunCmd("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 1 sine 440"));
    ASSERT_EQ(0,
              RunCmd("lame --quiet -b 128 --add-id3v2 --tt Title --ta Artist '" + wav + "' '" + mp3 + "'"));
    Bytes file = ReadFile(mp3);
    DWORD id3 = GetID3v2SizeBytes(file.data(), file.size());
    ASSERT_GT(id3, 10u);
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(mp3.c_str())) << theLastError.GetPoint();
    EXPECT_EQ(id3, wf.GetAudioOffset());
    const auto* f = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(wf.GetWFmt());
    EXPECT_EQ(44100u, f->wfx.nSamplesPerSec);
    EXPECT_EQ(2, f->wfx.nChannels);
    // the bytes over the frames its Info frame counts (the Info frame's own bytes among them)
    EXPECT_NEAR(16000.0, f->wfx.nAvgBytesPerSec, 16000.0 / 38);
    EXPECT_EQ(417, f->nBlockSize);
    EXPECT_TRUE(wf.GetMP3Opt().MP3UseTag) << "lame adds an ID3v1 tag with --add-id3v2";
}

TEST(Mp3Files, SavedFilesPlayInMpg123AndFfmpeg) {
    struct Case {
        const char* name;
        int type;
        BOOL tag;
        const char* file;
    } cases[] = {
        {"raw frames with a tag", 0, TRUE, "out.mp3"},
        {"raw frames without a tag", 0, FALSE, "bare.mp3"},
        {"RIFF WAVE container", 1, FALSE, "riff.wav"},
    };
    for (const Case& c : cases) {
        Mp3Env env;
        std::string wav = env.root.File("in.wav"), out = env.root.File(c.file);
        ASSERT_EQ(0, RunCmd("sox -n -r 22050 -b 16 -c 1 '" + wav + "' synth 2 sine 300"));
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(wav.c_str()));
        MPEGLAYER3WAVEFORMAT m{};
        ASSERT_TRUE(MakeMP3WFmt(22050, 32, 1, &m));
        wf.SetSaveWFmtTo(&m.wfx);
        wf.GetMP3SaveOpt().MP3TypeFile = c.type;
        wf.GetMP3SaveOpt().MP3UseTag = c.tag;
        MakeID3v1Tag(wf.GetMP3SaveOpt().tag, "Dictation", "", "", "2026", "", 255);
        ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << c.name << ": " << theLastError.GetText();

        // mpg123 decodes it without complaint, ffmpeg finds about 2 s of 22050 Hz mono
        std::string test = Capture("mpg123 -t '" + out + "' 2>&1; echo rc=$?");
        EXPECT_NE(std::string::npos, test.find("rc=0")) << c.name << ": " << test;
        EXPECT_EQ(std::string::npos, test.find("rror")) << c.name << ": " << test;
        std::string raw = env.root.File("dec.raw");
        ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -i '" + out + "' -f s16le -ac 1 '" + raw + "'")) << c.name;
        size_t samples = ReadFile(raw).size() / 2;
        EXPECT_NEAR(2.0, samples / 22050.0, 0.1) << c.name;

        // and it opens again as what it was written as
        CWaveFile back;
        ASSERT_EQ(1, back.OpenWFile(out.c_str())) << c.name << ": " << theLastError.GetPoint();
        EXPECT_TRUE(back.IsMP3Fmt(FALSE)) << c.name;
        EXPECT_EQ(c.type, back.GetMP3Opt().MP3TypeFile) << c.name;
        EXPECT_EQ(22050u, back.GetWFmt()->nSamplesPerSec) << c.name;
        if (c.type == 0) {
            EXPECT_EQ(c.tag, back.GetMP3Opt().MP3UseTag) << c.name;
            if (c.tag) {
                EXPECT_EQ(0, std::memcmp(back.GetMP3Opt().tag, wf.GetMP3SaveOpt().tag, 128)) << c.name;
            }
            Bytes file = ReadFile(out);
            std::set<DWORD> starts =
                FrameStarts(file, back.GetAudioOffset(), back.GetAudioOffset() + back.GetLength());
            ExpectAlignedEverywhere(back, starts, 101);
        }
    }
}
