// G.711 A-law and mu-law: one byte a sample, to and from 16-bit PCM.

#include "AcmDriver.h"

#include <algorithm>
#include <cstdint>

namespace dict::acm {
namespace {
const DWORD kRates[] = {8000, 11025, 22050, 44100};

// Gives the index of the first end that is not below v, or 8 when v lies above them all. The ends
// must ascend.
int Segment(int v, const int* ends) {
    for (int i = 0; i < 8; ++i)
        if (v <= ends[i])
            return i;
    return 8;
}

// Packs a sign bit, a 3-bit segment and 4 bits of position within it, then flips bits with the
// mask. Sample 1000 becomes 125 after the shift, falls in segment 2 with position 15, makes 0x2F,
// and leaves as 0xFA.
BYTE LinearToAlaw(int16_t sample) {
    static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int pcm = sample >> 3;
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Taking one more off maps -1 to 0 and -4096 to 4095, so both signs cover the same range 0
        // to 4095.
        pcm = -pcm - 1;
    }
    int seg = Segment(pcm, ends);
    if (seg >= 8)
        return static_cast<BYTE>(0x7F ^ mask);
    int a = seg << 4;
    // Segments 0 and 1 have the same step size, so both shift by 1; from segment 2 on the step
    // doubles with each segment.
    a |= seg < 2 ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F;
    return static_cast<BYTE>(a ^ mask);
}

// Undoes the bit flips and returns the middle of the code's step, which is what the added 8 is
// for. 0xFA becomes 0xAF: segment 2, position 15, (240 + 264) << 1 = 1008, near the 1000 that
// LinearToAlaw turns into this code.
int16_t AlawToLinear(BYTE a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// Adds a bias of 33 before the segment search, so that each segment starts at a power of two.
// Sample 1000 becomes 250, then 283, in segment 3 with position 1; 0x31 flipped by 0xFF gives
// 0xCE.
BYTE LinearToMulaw(int16_t sample) {
    static const int ends[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int pcm = sample >> 2;
    int mask;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    } else {
        mask = 0xFF;
    }
    // The clipped value plus the bias is 8192, one above the last end. Segment returns 8 for it,
    // and the loudest samples get 0x80 when positive and 0x00 when negative.
    if (pcm > 8159)
        pcm = 8159;
    pcm += 0x84 >> 2;
    int seg = Segment(pcm, ends);
    if (seg >= 8)
        return static_cast<BYTE>(0x7F ^ mask);
    return static_cast<BYTE>(((seg << 4) | ((pcm >> (seg + 1)) & 0x0F)) ^ mask);
}

// The bias is put in before the shift and taken out after it. 0xCE inverts to 0x31: (8 + 132) << 3
// = 1120, less 132 gives 988. After the inversion a set top bit means a negative sample.
int16_t MulawToLinear(BYTE u) {
    u = static_cast<BYTE>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// The law's tables, made once: every 16-bit sample's code (indexed by the sample's bits as an
// unsigned value) and every code's sample.
struct G711Tables {
    BYTE encode[65536];
    int16_t decode[256];
    explicit G711Tables(bool alaw) {
        for (int v = 0; v < 65536; ++v) {
            // Going through uint16_t keeps the bit pattern: index 65535 stands for sample -1.
            // Convert builds its index from the two source bytes in the same way.
            const auto sample = static_cast<int16_t>(static_cast<uint16_t>(v));
            encode[v] = alaw ? LinearToAlaw(sample) : LinearToMulaw(sample);
        }
        for (int c = 0; c < 256; ++c)
            decode[c] = alaw ? AlawToLinear(static_cast<BYTE>(c)) : MulawToLinear(static_cast<BYTE>(c));
    }
};
// The first call builds the tables of both laws, whichever is asked for. They last as long as the
// program, so converters can hold a reference to them.
const G711Tables& TablesFor(bool alaw) {
    static const G711Tables a(true), u(false);
    return alaw ? a : u;
}

// One byte a sample: whole frames go through the table in one pass. A trailing part of a frame
// is never converted; decoding without block alignment consumes it, as the end of the stream.
class G711Converter : public Converter {
public:
    G711Converter(bool encode, WORD ch, bool alaw) : m_encode(encode), m_ch(ch), m_tables(TablesFor(alaw)) {}

    MMRESULT Convert(const BYTE* src, DWORD srcLen, DWORD& used, BYTE* dst, DWORD dstLen, DWORD& produced,
                     DWORD flags) override {
        const DWORD inFrame = m_encode ? 2u * m_ch : m_ch;
        const DWORD outFrame = m_encode ? m_ch : 2u * m_ch;
        // The shorter side sets the limit. Encoding 10 bytes of stereo into ample room takes 2
        // frames: 8 bytes used, 4 produced.
        const DWORD frames = std::min(srcLen / inFrame, dstLen / outFrame);
        const DWORD samples = frames * m_ch;
        if (m_encode) {
            const BYTE* table = m_tables.encode;
            // Samples are put together from single bytes, low byte first, so src may have any
            // alignment.
            for (DWORD i = 0; i < samples; ++i)
                dst[i] = table[src[2 * i] | (src[2 * i + 1] << 8)];
        } else {
            const int16_t* table = m_tables.decode;
            for (DWORD i = 0; i < samples; ++i) {
                const auto v = static_cast<uint16_t>(table[src[i]]);
                dst[2 * i] = static_cast<BYTE>(v);
                dst[2 * i + 1] = static_cast<BYTE>(v >> 8);
            }
        }
        used = frames * inFrame;
        produced = frames * outFrame;
        // The rest is swallowed only if the source ran out, not the room. Five bytes of stereo
        // decode to 2 frames and count as 5 used; with room for one frame only, 2 are used and the
        // other 3 stay with the caller.
        if (!m_encode && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN) && srcLen - used < inFrame &&
            frames == srcLen / inFrame)
            used = srcLen; // too little of a frame to give a sample
        return MMSYSERR_NOERROR;
    }
    // Rounds a part frame up, so the answer is never too small for what Convert makes: 10 bytes of
    // stereo PCM count as 3 frames and give 6.
    DWORD DstSize(DWORD src) const override {
        const unsigned long long frames =
            m_encode ? (src + 2ull * m_ch - 1) / (2ull * m_ch) : (src + m_ch - 1ull) / m_ch;
        return Clamp(frames * (m_encode ? m_ch : 2ull * m_ch));
    }
    // Rounds down, so that the output of the source named here fits: 7 bytes of room for stereo
    // codes hold 3 frames, which is 12 bytes of PCM.
    DWORD SrcSize(DWORD dst) const override {
        const unsigned long long frames = m_encode ? dst / m_ch : dst / (2ull * m_ch);
        return Clamp(frames * (m_encode ? 2ull * m_ch : m_ch));
    }

private:
    // Decoding doubles the size, which can pass 32 bits; the sums are done in 64 and capped here.
    static DWORD Clamp(unsigned long long v) {
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
    }

    bool m_encode;
    WORD m_ch;
    const G711Tables& m_tables;
};

class G711Codec : public Codec {
public:
    explicit G711Codec(bool alaw) : m_alaw(alaw) {}
    WORD Tag() const override { return m_alaw ? WAVE_FORMAT_ALAW : WAVE_FORMAT_MULAW; }
    const char* TagName() const override { return m_alaw ? "CCITT A-Law" : "CCITT u-Law"; }
    DWORD FormatSize() const override { return sizeof(WAVEFORMATEX); }
    // One byte a sample makes the block align equal to the channel count. cbSize stays 0 from the
    // initialiser, and FormatBytes reads it when CopyFormat measures the block.
    static WAVEFORMATEX Make(WORD tag, DWORD rate, WORD ch) {
        WAVEFORMATEX f{};
        f.wFormatTag = tag;
        f.nChannels = ch;
        f.nSamplesPerSec = rate;
        f.nAvgBytesPerSec = rate * ch;
        f.nBlockAlign = ch;
        f.wBitsPerSample = 8;
        return f;
    }
    // Lists mono before stereo at each rate, 8 formats in all. Knows accepts more than these,
    // namely any rate from 1000 to 192000.
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        for (DWORD r : kRates)
            for (WORD c : {1, 2}) {
                WAVEFORMATEX f = Make(Tag(), r, c);
                v.push_back(CopyFormat(&f));
            }
        return v;
    }
    // The size is tested first, so no field of a shorter block is read.
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        return size >= sizeof(WAVEFORMATEX) && f->wFormatTag == Tag() && f->nChannels >= 1 &&
               f->nChannels <= 2 && f->wBitsPerSample == 8 && f->nBlockAlign == f->nChannels &&
               f->nSamplesPerSec >= 1000 && f->nSamplesPerSec <= 192000 &&
               f->nAvgBytesPerSec == f->nSamplesPerSec * f->nChannels;
    }
    // Decoding can be suggested with no flags at all, and gives 16-bit PCM of the same rate and
    // channels. Encoding needs the caller to name this law's tag. A field of want counts only when
    // its flag is set, and a mismatch refuses the request rather than changing the rate or
    // channels.
    bool Suggest(const WAVEFORMATEX* src, const WAVEFORMATEX* want, DWORD flags, Bytes& out) const override {
        if (src->wFormatTag == Tag()) { // decode
            if (!Knows(src, FormatBytes(src)))
                return false;
            if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && want->wFormatTag != WAVE_FORMAT_PCM)
                return false;
            WAVEFORMATEX f = MakePcm(src->nSamplesPerSec, 16, src->nChannels);
            if (((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && want->nSamplesPerSec != f.nSamplesPerSec) ||
                ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && want->nChannels != f.nChannels) ||
                ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && want->wBitsPerSample != 16))
                return false;
            out = CopyFormat(&f);
            return true;
        }
        if (!IsPcm16(src) || !(flags & ACM_FORMATSUGGESTF_WFORMATTAG) || want->wFormatTag != Tag())
            return false;
        WAVEFORMATEX f = Make(Tag(), src->nSamplesPerSec, src->nChannels);
        if (((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && want->nSamplesPerSec != f.nSamplesPerSec) ||
            ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && want->nChannels != f.nChannels) ||
            ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && want->wBitsPerSample != 8))
            return false;
        out = CopyFormat(&f);
        return true;
    }
    // CodedSide makes the two sides agree in rate and channels, so the converter needs only the
    // direction, the channel count and the law.
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        bool encode = false;
        const WAVEFORMATEX* coded = CodedSide(*this, s, d, encode);
        if (!coded)
            return nullptr;
        return std::make_unique<G711Converter>(encode, coded->nChannels, m_alaw);
    }

private:
    bool m_alaw;
};
} // namespace

std::unique_ptr<Codec> MakeAlawCodec() {
    return std::make_unique<G711Codec>(true);
}
std::unique_ptr<Codec> MakeMulawCodec() {
    return std::make_unique<G711Codec>(false);
}
} // namespace dict::acm
