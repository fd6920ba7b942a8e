// GSM 06.10 decoding, sample for sample against libgsm (the reference codec of the format, in its
// WAV framing): on frames of random bits, which reach every parameter value, the lags out of range
// and the saturation of every filter; on coded sound; and through the driver's converter over a
// long file of speech, fed in pieces, and fed again after a restart.

#include "AcmDriver.h"
#include "GsmDecoder.h"
#include "platform/testsupport/TestRoot.h"

#include <gsm.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace dict::acm;

namespace {
using Samples = std::vector<int16_t>;
using Blocks = std::vector<uint8_t>;
constexpr int kBlock = GsmDecoder::kBlockBytes;
constexpr int kFrames = GsmDecoder::kBlockSamples;

gsm Wav49() {
    gsm g = gsm_create();
    int one = 1;
    gsm_option(g, GSM_OPT_WAV49, &one);
    return g;
}

Samples ReferenceDecode(const Blocks& blocks) {
    gsm g = Wav49();
    Samples out(blocks.size() / kBlock * kFrames);
    for (size_t b = 0; b < blocks.size() / kBlock; ++b) {
        uint8_t* in = const_cast<uint8_t*>(blocks.data()) + b * kBlock;
        gsm_decode(g, in, out.data() + b * kFrames);
        gsm_decode(g, in + 33, out.data() + b * kFrames + 160);
    }
    gsm_destroy(g);
    return out;
}

Blocks ReferenceEncode(Samples pcm) {
    pcm.resize((pcm.size() + kFrames - 1) / kFrames * kFrames);
    gsm g = Wav49();
    Blocks out(pcm.size() / kFrames * kBlock);
    for (size_t b = 0; b < pcm.size() / kFrames; ++b) {
        gsm_encode(g, pcm.data() + b * kFrames, out.data() + b * kBlock);
        gsm_encode(g, pcm.data() + b * kFrames + 160, out.data() + b * kBlock + 32);
    }
    gsm_destroy(g);
    return out;
}

Samples Decode(const Blocks& blocks, bool vector) {
    GsmDecoder d(vector);
    Samples out(blocks.size() / kBlock * kFrames);
    for (size_t b = 0; b < blocks.size() / kBlock; ++b)
        d.DecodeBlock(blocks.data() + b * kBlock, out.data() + b * kFrames);
    return out;
}

// "same" or where and how two decodings first part.
std::string Compare(const Samples& want, const Samples& got) {
    if (want.size() != got.size())
        return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "sample " + std::to_string(i) + ": " + std::to_string(want[i]) + " for " +
                   std::to_string(got[i]);
    return "same";
}

Blocks RandomBlocks(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    Blocks b(count * kBlock);
    for (auto& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Loud sound that drives the filters into saturation: a full-scale square wave with noise bursts.
Samples Loud(size_t frames) {
    std::mt19937 rng(7);
    Samples s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const int square = (i / 23) % 2 ? 32767 : -32768;
        const int noise = static_cast<int>(rng() % 65536) - 32768;
        s[i] = static_cast<int16_t>((i / 4000) % 2 ? noise : square);
    }
    return s;
}

Samples Chirp(size_t frames) {
    Samples s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 8000;
        s[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (100 + 900 * t) * t));
    }
    return s;
}
} // namespace

TEST(GsmDecoder, EverySampleIsTheReferenceDecodersOnAnyFrames) {
    struct Case {
        const char* name;
        Blocks blocks;
    };
    const Case cases[] = {
        {"random bits", RandomBlocks(20000, 1)},
        {"random bits, another stream", RandomBlocks(5000, 99)},
        {"loud coded sound", ReferenceEncode(Loud(8000 * 60))},
        {"coded chirp", ReferenceEncode(Chirp(8000 * 30))},
        {"silent frames", Blocks(100 * kBlock, 0)},
    };
    for (const Case& c : cases) {
        const Samples want = ReferenceDecode(c.blocks);
        for (bool vector : {true, false})
            EXPECT_EQ(Compare(want, Decode(c.blocks, vector)), "same")
                << c.name << (vector ? ", vector unit" : ", plain loops");
    }
}

namespace {
// Speech by the speech synthesiser at 8000 Hz, repeated to `repeats` times its length.
Samples Speech(const dict::test::TestRoot& root, int repeats) {
    const std::string wav = root.File("speech.wav"), raw = root.File("speech.raw");
    const std::string make = "espeak-ng -s 160 -w '" + wav +
                             "' 'Please transcribe this letter to the customer about the delivery on "
                             "Monday, and send a copy to the office in Leeds.' && sox '" +
                             wav + "' -t raw -e signed-integer -b 16 -c 1 -r 8000 '" + raw + "' repeat " +
                             std::to_string(repeats - 1);
    EXPECT_EQ(std::system(make.c_str()), 0) << "espeak-ng and sox make the speech fixture";
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// The whole of `coded` through the converter, in pieces of `piece` bytes as a stream feeds it.
Samples ThroughConverter(Converter& c, const Blocks& coded, DWORD piece) {
    Samples out;
    std::vector<BYTE> dst(c.DstSize(piece));
    DWORD flags = ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN;
    size_t pos = 0;
    while (pos < coded.size()) {
        const DWORD len = static_cast<DWORD>(std::min<size_t>(piece, coded.size() - pos));
        DWORD used = 0, produced = 0;
        EXPECT_EQ(c.Convert(coded.data() + pos, len, used, dst.data(), static_cast<DWORD>(dst.size()),
                            produced, flags),
                  MMSYSERR_NOERROR);
        if (used == 0)
            break;
        const auto* s = reinterpret_cast<const int16_t*>(dst.data());
        out.insert(out.end(), s, s + produced / 2);
        pos += used;
        flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    }
    return out;
}
} // namespace

TEST(GsmDriver, DecodesALongSpeechFileAsTheReferenceDoesAndAgainAfterARestart) {
    dict::test::TestRoot root;
    const Samples speech = Speech(root, 40); // about five minutes
    ASSERT_GT(speech.size(), 8000u * 240);
    const Blocks coded = ReferenceEncode(speech);
    const Samples want = ReferenceDecode(coded);

    const Codec* gsm = DriverFor(WAVE_FORMAT_GSM610);
    ASSERT_NE(gsm, nullptr);
    Bytes fmt;
    for (const Bytes& f : gsm->Formats())
        if (AsFormat(f)->nSamplesPerSec == 8000)
            fmt = f;
    ASSERT_FALSE(fmt.empty());
    const WAVEFORMATEX pcm = MakePcm(8000, 16, 1);
    std::unique_ptr<Converter> c = gsm->Open(AsFormat(fmt), &pcm);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Compare(want, ThroughConverter(*c, coded, 100 * kBlock + 7)), "same");
    // A restart forgets the stream before: the same file decodes the same again.
    EXPECT_EQ(Compare(want, ThroughConverter(*c, coded, 3 * kBlock)), "same") << "after a restart";
}
