// Every codec's round trip through the streams (fed as the engine feeds them: block-aligned
// units, then the rest unaligned), and its byte compatibility with the WAV formats: files made
// by ffmpeg are decoded by our drivers, and what our drivers make is decoded by ffmpeg.

#include "AcmDriver.h"
#include "TestRoot.h"
#include "WavImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace dict::acm;

namespace {
using Samples = std::vector<int16_t>;

Bytes PcmBytes(DWORD rate, WORD bits, WORD ch) {
    WAVEFORMATEX f = MakePcm(rate, bits, ch);
    return CopyFormat(&f);
}

Bytes Standard(WORD tag, DWORD rate, WORD ch) {
    for (auto& f : DriverFor(tag)->Formats())
        if (AsFormat(f)->nSamplesPerSec == rate && AsFormat(f)->nChannels == ch)
            return f;
    ADD_FAILURE() << "no standard format";
    return {};
}

Samples Sine(DWORD rate, WORD ch, double seconds, double hz, double amp = 0.5) {
    size_t n = static_cast<size_t>(rate * seconds);
    Samples s(n * ch);
    for (size_t i = 0; i < n; ++i)
        for (WORD c = 0; c < ch; ++c)
            s[i * ch + c] = static_cast<int16_t>(
                amp * 32767 * std::sin(2 * M_PI * hz * (c + 1) * static_cast<double>(i) / rate));
    return s;
}

Bytes AsBytes(const Samples& s) {
    const BYTE* p = reinterpret_cast<const BYTE*>(s.data());
    return Bytes(p, p + s.size() * 2);
}
Samples AsSamples(const Bytes& b) {
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Converts the whole of data through one stream in units of `unit` source bytes, the way the
// recording stages do: block-aligned, the unused rest carried to the next unit, and at the end
// the rest without alignment until nothing more comes out.
Bytes Convert(const Bytes& srcFmt, const Bytes& dstFmt, const Bytes& data, DWORD unit = 4000) {
    HACMSTREAM h = nullptr;
    Bytes s = srcFmt, d = dstFmt;
    MMRESULT r =
        acmStreamOpen(&h, nullptr, reinterpret_cast<LPWAVEFORMATEX>(s.data()),
                      reinterpret_cast<LPWAVEFORMATEX>(d.data()), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    EXPECT_EQ(r, MMSYSERR_NOERROR);
    if (r)
        return {};
    DWORD block = std::max<DWORD>(1, AsFormat(srcFmt)->nBlockAlign);
    DWORD need = 0; // a unit holds at least two of the destination's blocks
    if (acmStreamSize(h, 2u * std::max<DWORD>(1, AsFormat(dstFmt)->nBlockAlign), &need,
                      ACM_STREAMSIZEF_DESTINATION) == 0)
        unit = std::max(unit, need);
    unit = (unit + block - 1) / block * block;
    DWORD dstSize = 0;
    EXPECT_EQ(acmStreamSize(h, unit, &dstSize, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    Bytes in(unit), out(dstSize), result;
    ACMSTREAMHEADER hd{};
    hd.cbStruct = sizeof hd;
    hd.pbSrc = in.data();
    hd.cbSrcLength = unit;
    hd.pbDst = out.data();
    hd.cbDstLength = dstSize;
    EXPECT_EQ(acmStreamPrepareHeader(h, &hd, 0), MMSYSERR_NOERROR);
    size_t pos = 0;
    DWORD have = 0;
    while (pos < data.size()) {
        if (have == unit) {
            ADD_FAILURE() << "the stream takes nothing from a full unit";
            break;
        }
        DWORD n = static_cast<DWORD>(std::min<size_t>(unit - have, data.size() - pos));
        std::memcpy(in.data() + have, data.data() + pos, n);
        pos += n;
        have += n;
        hd.cbSrcLength = have;
        EXPECT_EQ(acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
        result.insert(result.end(), out.begin(), out.begin() + hd.cbDstLengthUsed);
        std::memmove(in.data(), in.data() + hd.cbSrcLengthUsed, have - hd.cbSrcLengthUsed);
        have -= hd.cbSrcLengthUsed;
    }
    for (int guard = 0; guard < 1000; ++guard) {
        hd.cbSrcLength = have;
        EXPECT_EQ(acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
        result.insert(result.end(), out.begin(), out.begin() + hd.cbDstLengthUsed);
        std::memmove(in.data(), in.data() + hd.cbSrcLengthUsed, have - hd.cbSrcLengthUsed);
        have -= hd.cbSrcLengthUsed;
        if (hd.cbDstLengthUsed == 0 && hd.cbSrcLengthUsed == 0)
            break;
    }
    hd.cbSrcLength = unit;
    EXPECT_EQ(acmStreamUnprepareHeader(h, &hd, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(h, 0), MMSYSERR_NOERROR);
    return result;
}

// Signal-to-noise ratio in dB of b against a, at the lag (b behind a by up to maxLag frames)
// that fits best; the codec delays of GSM and MP3 need the search.
double Snr(const Samples& a, const Samples& b, WORD ch, int maxLag = 0) {
    double best = -100;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sig = 0, noise = 0;
        size_t frames = std::min(a.size(), b.size()) / ch;
        for (size_t i = static_cast<size_t>(std::abs(lag)) + 200;
             i + 200 + static_cast<size_t>(std::abs(lag)) < frames; ++i)
            for (WORD c = 0; c < ch; ++c) {
                double x = a[i * ch + c];
                double y = b[(i + lag) * ch + c];
                sig += x * x;
                noise += (x - y) * (x - y);
            }
        if (sig > 0)
            best = std::max(best, noise == 0 ? 200.0 : 10 * std::log10(sig / noise));
    }
    return best;
}

bool HaveFfmpeg() {
    return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0;
}

bool RunQuiet(const std::string& cmd) {
    return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

struct WavFile {
    Bytes image;
    Bytes format;
    Bytes data;
};
bool ReadWav(const std::string& path, WavFile& w) {
    dict::mm::WavView v;
    if (!dict::mm::LoadFile(path, w.image) || !dict::mm::ParseWav(w.image.data(), w.image.size(), v))
        return false;
    w.format.assign(v.format.begin(), v.format.end());
    if (AsFormat(w.format)->wFormatTag == WAVE_FORMAT_PCM)
        w.format.resize(sizeof(WAVEFORMATEX));
    w.data.assign(v.data, v.data + v.dataLength);
    return true;
}

void Le32(std::ofstream& o, DWORD v) {
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    o.write(b, 4);
}
void WriteWav(const std::string& path, const Bytes& fmt, const Bytes& data) {
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    Le32(o, static_cast<DWORD>(4 + 8 + fmt.size() + 8 + data.size()));
    o.write("WAVEfmt ", 8);
    Le32(o, static_cast<DWORD>(fmt.size()));
    o.write(reinterpret_cast<const char*>(fmt.data()), static_cast<std::streamsize>(fmt.size()));
    o.write("data", 4);
    Le32(o, static_cast<DWORD>(data.size()));
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

struct CodecCase {
    const char* name;
    WORD tag;
    DWORD rate;
    WORD ch;
    double minSnr; // round trip against the original
    int maxLag;    // frames of codec delay to search
    const char* ffmpegCodec;
    const char* ffmpegArgs;
};

const CodecCase kCases[] = {
    {"alaw", WAVE_FORMAT_ALAW, 8000, 1, 30, 0, "pcm_alaw", ""},
    {"mulaw", WAVE_FORMAT_MULAW, 8000, 2, 30, 0, "pcm_mulaw", ""},
    {"ima_mono", WAVE_FORMAT_IMA_ADPCM, 22050, 1, 20, 0, "adpcm_ima_wav", ""},
    {"ima_stereo", WAVE_FORMAT_IMA_ADPCM, 11025, 2, 18, 0, "adpcm_ima_wav", ""},
    {"msadpcm_mono", WAVE_FORMAT_ADPCM, 8000, 1, 20, 0, "adpcm_ms", ""},
    {"msadpcm_stereo", WAVE_FORMAT_ADPCM, 22050, 2, 20, 0, "adpcm_ms", ""},
    {"gsm", WAVE_FORMAT_GSM610, 8000, 1, 5, 200, "libgsm_ms", ""},
    {"mp3_stereo", WAVE_FORMAT_MPEGLAYER3, 44100, 2, 10, 3000, "libmp3lame", "-b:a 64k"},
    {"mp3_mono", WAVE_FORMAT_MPEGLAYER3, 16000, 1, 10, 3000, "libmp3lame", "-b:a 32k"},
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.name;
}

class CodecTest : public ::testing::TestWithParam<CodecCase> {};
} // namespace

TEST_P(CodecTest, RoundTripKeepsTheSound) {
    const CodecCase& c = GetParam();
    Bytes pcm = PcmBytes(c.rate, 16, c.ch);
    Bytes coded = c.tag == WAVE_FORMAT_MPEGLAYER3 ? [&] {
        for (auto& f : DriverFor(c.tag)->Formats())
            if (AsFormat(f)->nSamplesPerSec == c.rate && AsFormat(f)->nChannels == c.ch &&
                AsFormat(f)->nAvgBytesPerSec == (c.ch == 2 ? 8000u : 4000u))
                return f;
        return Bytes();
    }()
                                                  : Standard(c.tag, c.rate, c.ch);
    ASSERT_FALSE(coded.empty());
    Samples orig = Sine(c.rate, c.ch, 1.3, 440);
    Bytes enc = Convert(pcm, coded, AsBytes(orig), 3000);
    ASSERT_FALSE(enc.empty());
    Samples back = AsSamples(Convert(coded, pcm, enc, 3000));
    // nothing lost: at least the whole sound comes back (block codecs pad their last block)
    EXPECT_GE(back.size() + 2 * c.ch, orig.size());
    EXPECT_LE(back.size(), orig.size() + static_cast<size_t>(c.maxLag + 4000) * c.ch);
    EXPECT_GT(Snr(orig, back, c.ch, c.maxLag), c.minSnr);
}

TEST_P(CodecTest, DecodesWhatFfmpegEncodesAndFfmpegDecodesOurs) {
    const CodecCase& c = GetParam();
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    dict::test::TestRoot root;
    std::string coded = root.File("coded.wav"), ref = root.File("ref.wav");
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -hide_banner -y -f lavfi -i 'sine=frequency=330:sample_rate=%u:duration=1.5' -ac "
                  "%u -c:a %s %s '%s'",
                  c.rate, c.ch, c.ffmpegCodec, c.ffmpegArgs, coded.c_str());
    ASSERT_TRUE(RunQuiet(cmd)) << cmd;
    std::snprintf(cmd, sizeof cmd, "ffmpeg -hide_banner -y -i '%s' -c:a pcm_s16le '%s'", coded.c_str(),
                  ref.c_str());
    ASSERT_TRUE(RunQuiet(cmd)) << cmd;
    WavFile in, theirs;
    ASSERT_TRUE(ReadWav(coded, in));
    ASSERT_TRUE(ReadWav(ref, theirs));
    ASSERT_EQ(AsFormat(in.format)->wFormatTag, c.tag);
    Bytes pcm = PcmBytes(c.rate, 16, c.ch);
    Samples ours = AsSamples(Convert(in.format, pcm, in.data, 5000));
    Samples ff = AsSamples(theirs.data);
    EXPECT_GT(Snr(ff, ours, c.ch, c.tag == WAVE_FORMAT_MPEGLAYER3 ? 1200 : 0), 35)
        << "decoding ffmpeg's " << c.name;

    // the other way: our encoding in a WAV file, decoded by ffmpeg as by us
    Bytes fmt =
        AsFormat(in.format)->wFormatTag == WAVE_FORMAT_MPEGLAYER3 ? in.format : Standard(c.tag, c.rate, c.ch);
    Bytes enc = Convert(pcm, fmt, AsBytes(Sine(c.rate, c.ch, 1.5, 330)), 4000);
    std::string mine = root.File("mine.wav"), mineRef = root.File("mine_ref.wav");
    WriteWav(mine, fmt, enc);
    std::snprintf(cmd, sizeof cmd, "ffmpeg -hide_banner -y -i '%s' -c:a pcm_s16le '%s'", mine.c_str(),
                  mineRef.c_str());
    ASSERT_TRUE(RunQuiet(cmd)) << cmd;
    WavFile ffOfMine;
    ASSERT_TRUE(ReadWav(mineRef, ffOfMine));
    Samples oursOfMine = AsSamples(Convert(fmt, pcm, enc, 5000));
    EXPECT_GT(Snr(AsSamples(ffOfMine.data), oursOfMine, c.ch, c.tag == WAVE_FORMAT_MPEGLAYER3 ? 1200 : 0), 35)
        << "ffmpeg decoding our " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodecCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(PcmConverter, RateChannelAndBitChangesKeepTheSound) {
    struct Case {
        DWORD r1;
        WORD b1, c1;
        DWORD r2;
        WORD b2, c2;
        double minSnr;
    } cases[] = {
        {44100, 16, 2, 22050, 16, 2, 30},  {8000, 16, 1, 44100, 16, 1, 30},  {22050, 16, 1, 22050, 8, 1, 25},
        {11025, 16, 2, 11025, 16, 1, 100}, {32000, 16, 1, 11025, 16, 2, 25},
    };
    for (auto& c : cases) {
        Samples orig = Sine(c.r1, c.c1, 1.0, 300);
        if (c.c1 == 2) // the same on both channels, so that a mix to mono keeps it
            for (size_t i = 0; i + 1 < orig.size(); i += 2)
                orig[i + 1] = orig[i];
        Bytes there = Convert(PcmBytes(c.r1, c.b1, c.c1), PcmBytes(c.r2, c.b2, c.c2), AsBytes(orig), 3001);
        double frames = static_cast<double>(orig.size() / c.c1) * c.r2 / c.r1;
        EXPECT_NEAR(static_cast<double>(there.size()) / (c.b2 / 8 * c.c2), frames, 3) << c.r1 << "->" << c.r2;
        Bytes back = Convert(PcmBytes(c.r2, c.b2, c.c2), PcmBytes(c.r1, 16, c.c1), there, 2999);
        EXPECT_GT(Snr(orig, AsSamples(back), c.c1, 2), c.minSnr) << c.r1 << "->" << c.r2 << " bits " << c.b2;
    }
}

// G.711 is a fixed mapping. Every code decodes as sox decodes it; every 16-bit value codes to
// one of the two levels that bracket it (the extreme level beyond them), never lower for a higher
// value (coders differ in how they round between the two: ours truncates, as the reference coder
// of the standard does). Stereo streams fed in odd-sized units split frames between calls.
TEST(G711Converter, EveryCodeDecodesAsSoxAndEveryValueCodesToABracketingLevel) {
    dict::test::TestRoot root;
    struct Law {
        WORD tag;
        const char* sox;
    } laws[] = {{WAVE_FORMAT_ALAW, "a-law"}, {WAVE_FORMAT_MULAW, "mu-law"}};
    Bytes values; // every value once, in order, as a stereo stream of 32768 frames
    for (int v = -32768; v < 32768; ++v) {
        values.push_back(static_cast<BYTE>(v & 0xFF));
        values.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    Bytes codes;
    for (int rep = 0; rep < 3; ++rep)
        for (int c = 0; c < 256; ++c)
            codes.push_back(static_cast<BYTE>(c));
    const std::string codesFile = root.File("codes.raw"), soxFile = root.File("sox.pcm");
    std::ofstream(codesFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(codes.data()), static_cast<std::streamsize>(codes.size()));
    for (const Law& law : laws) {
        SCOPED_TRACE(law.sox);
        ASSERT_TRUE(RunQuiet("sox -t raw -e " + std::string(law.sox) + " -b 8 -c 2 -r 8000 '" + codesFile +
                             "' -t raw -e signed-integer -b 16 '" + soxFile + "'"));
        std::ifstream f(soxFile, std::ios::binary);
        const Samples sox =
            AsSamples(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
        const Bytes pcm = PcmBytes(8000, 16, 2), coded = Standard(law.tag, 8000, 2);
        const Samples decoded = AsSamples(Convert(coded, pcm, codes, 333));
        ASSERT_EQ(decoded, sox);

        std::vector<int> levels(sox.begin(), sox.begin() + 256);
        std::sort(levels.begin(), levels.end());
        const Bytes enc = Convert(pcm, coded, values, 1001);
        ASSERT_EQ(enc.size(), 65536u);
        int previous = -32768;
        for (int v = -32768; v < 32768; ++v) {
            const int d = sox[enc[static_cast<size_t>(v + 32768)]];
            auto above = std::lower_bound(levels.begin(), levels.end(), v);
            const int hi = above == levels.end() ? levels.back() : *above;
            const int lo =
                above == levels.begin() || (above != levels.end() && *above == v) ? hi : *(above - 1);
            ASSERT_TRUE(d == lo || d == hi) << v << " codes to " << d << ", between " << lo << " and " << hi;
            ASSERT_GE(d, previous) << v;
            previous = d;
        }
    }
}

// The MS ADPCM encoder picks, for each block and channel, the first standard predictor with the
// least squared error: the bytes it makes of a fixed signal (a glide with noise, silence and a
// full-scale square, where the choices differ) are pinned by their hash.
TEST(MsAdpcmConverter, EncodesAFixedSignalToTheSameBytes) {
    struct Case {
        DWORD rate;
        WORD ch;
        unsigned long long hash;
    } cases[] = {{8000, 1, 9624133167206386518ull}, {22050, 2, 13758535465501165714ull}};
    for (const Case& c : cases) {
        const size_t frames = c.rate * 3;
        Samples s(frames * c.ch);
        unsigned seed = 7;
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / c.rate;
            seed = seed * 1103515245 + 12345;
            double v = 0.4 * std::sin(2 * M_PI * (200 + 50 * std::sin(t)) * t) +
                       0.05 * ((seed >> 16) % 2000 / 1000.0 - 1);
            if (t > 1 && t < 1.5)
                v = 0;
            if (t > 2)
                v = std::sin(2 * M_PI * 97 * t) > 0 ? 1.0 : -1.0;
            for (WORD ch = 0; ch < c.ch; ++ch)
                s[i * c.ch + ch] = static_cast<int16_t>(std::clamp(v * (ch ? -0.7 : 1.0), -1.0, 1.0) * 32767);
        }
        const Bytes enc =
            Convert(PcmBytes(c.rate, 16, c.ch), Standard(WAVE_FORMAT_ADPCM, c.rate, c.ch), AsBytes(s));
        unsigned long long h = 14695981039346656037ull; // FNV-1a
        for (BYTE b : enc)
            h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(h, c.hash) << c.rate << " Hz, " << c.ch << " channels, " << enc.size() << " bytes";
    }
}
