// IMA ADPCM (format 0x11) and MS ADPCM (format 0x02) in the block layouts of WAV files.

#include "BlockConverter.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace dict::acm {
namespace {
// Encodes and decodes two 4-bit ADPCM formats to and from 16-bit PCM, and describes those formats
// to the codec manager. The two codec classes get format listing, suggestion and opening from a
// shared template, which calls back for the format maker and the converter. A converter works
// block by block: every block starts with a header that restarts the predictor, so it decodes
// without the one before it. Encoders run the decoder's own arithmetic on what they have coded, so
// both sides hold the same prediction. Format checks come before a converter is built, because its
// frame counts and table lookups rely on them.
const DWORD kRates[] = {8000, 11025, 22050, 44100};

// The block size in bytes grows with the rate in whole multiples of 11025, and with the channels.
// 8000 / 11025 is 0, which is raised to 1 and gives 256 bytes for mono; 44100 Hz stereo gives 256
// x 2 x 4 = 2048.
DWORD BlockFor(DWORD rate, WORD ch) {
    return 256u * ch * std::max<DWORD>(1, rate / 11025);
}

int16_t Clip16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
// Reads the low byte first and goes through int16_t, so that 0xFFFB comes out as -5 and not as
// 65531.
int16_t Le16(const BYTE* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
void Put16(BYTE* p, int v) {
    p[0] = static_cast<BYTE>(v & 0xFF);
    p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

// Compares only the fields whose flag is set; with no flags every proposal passes and the other
// fields of want are never looked at.
bool SuggestCheck(const WAVEFORMATEX* want, DWORD flags, WORD tag, DWORD rate, WORD ch, WORD bits) {
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && want->wFormatTag != tag)
        return false;
    if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && want->nSamplesPerSec != rate)
        return false;
    if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && want->nChannels != ch)
        return false;
    if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && want->wBitsPerSample != bits)
        return false;
    return true;
}

// ---- what the two ADPCM drivers share ----

// The standard formats, their text, the one-hop suggestion both ways and the opening of a
// converter; `Self` gives the format maker `Make(rate, channels)` and `MakeConverter`.
template <class Self> class AdpcmCodec : public Codec {
public:
    // The order is rate by rate, mono before stereo, which gives eight formats.
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        for (DWORD r : kRates)
            for (WORD c : {1, 2})
                v.push_back(Self::Make(r, c));
        return v;
    }
    std::string Describe(const WAVEFORMATEX* f) const override {
        return RateText(f->nSamplesPerSec) + ", 4 Bit, " + ChannelText(f->nChannels);
    }
    // Decoding is offered even when want names no tag, as 16-bit PCM is the one result. Encoding
    // needs the tag asked for by flag, so a PCM source with no stated target gets no suggestion
    // here. Rate and channels stay those of the source in both directions, and out is written only
    // on success.
    bool Suggest(const WAVEFORMATEX* src, const WAVEFORMATEX* want, DWORD flags, Bytes& out) const override {
        if (src->wFormatTag == Tag()) {
            if (!Knows(src, FormatBytes(src)) ||
                !SuggestCheck(want, flags, WAVE_FORMAT_PCM, src->nSamplesPerSec, src->nChannels, 16))
                return false;
            WAVEFORMATEX f = MakePcm(src->nSamplesPerSec, 16, src->nChannels);
            out = CopyFormat(&f);
            return true;
        }
        if (!IsPcm16(src) || !(flags & ACM_FORMATSUGGESTF_WFORMATTAG) ||
            !SuggestCheck(want, flags, Tag(), src->nSamplesPerSec, src->nChannels, 4))
            return false;
        out = Self::Make(src->nSamplesPerSec, src->nChannels);
        return true;
    }
    // CodedSide gives null for a pair that cannot be converted, and that null is passed on. A
    // coded side that comes back is a format Knows accepts, which is what lets the converters
    // divide by the channel count and subtract the header size without checks of their own.
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        bool encode = false;
        const WAVEFORMATEX* coded = CodedSide(*this, s, d, encode);
        if (!coded)
            return nullptr;
        return static_cast<const Self*>(this)->MakeConverter(encode, coded);
    }
};

// ---- IMA ADPCM ----

const int kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the three magnitude bits of a nibble: small codes move one step size down, large ones
// two to eight up.
const int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The predictor of one channel, used by both directions. index must stay within 0 .. 88, the
// bounds of kImaSteps.
struct ImaState {
    int pred = 0;
    int index = 0;
    // Each magnitude bit adds a fraction of the step: 4 the whole, 2 a half, 1 a quarter, and an
    // eighth is added in any case. From pred 0 and index 0 (step 7), nibble 7 adds 0 + 1 + 3 + 7 =
    // 11 and moves index to 8, where the step is 16. Bit 8 is the sign. The shifts are done one by
    // one because their truncation is part of the result.
    int Decode(int n) {
        int step = kImaSteps[index];
        int diff = step >> 3;
        if (n & 1)
            diff += step >> 2;
        if (n & 2)
            diff += step >> 1;
        if (n & 4)
            diff += step;
        pred = (n & 8) ? pred - diff : pred + diff;
        pred = Clip16(pred);
        index = std::clamp(index + kImaIndex[n & 7], 0, 88);
        return pred;
    }
    // Picks the nibble by successive subtraction of the step, its half and its quarter. For sample
    // 10 with pred 0 and step 7: 10 >= 7 sets 4 and leaves 3, 3 >= 3 sets 2 and leaves 0, so the
    // nibble is 6.
    int Encode(int sample) {
        int step = kImaSteps[index];
        int delta = sample - pred;
        int n = 0;
        if (delta < 0) {
            n = 8;
            delta = -delta;
        }
        if (delta >= step) {
            n |= 4;
            delta -= step;
        }
        if (delta >= step >> 1) {
            n |= 2;
            delta -= step >> 1;
        }
        if (delta >= step >> 2)
            n |= 1;
        // Moves pred and index exactly as the decoder will, so the next difference is taken from
        // the decoded value and rounding errors do not pile up.
        Decode(n);
        return n;
    }
};

class ImaConverter : public BlockConverter {
public:
    // A block holds one sample per channel in its 4-byte header and two in each byte after it: 256
    // bytes mono give (256 - 4) x 2 + 1 = 505 frames.
    ImaConverter(bool encode, WORD ch, DWORD block)
        : BlockConverter(encode, ch, block, (block / ch - 4) * 2 + 1), m_state(ch) {}

protected:
    // The frames in a cut-off block. Only whole groups count, 4 bytes per channel for 8 frames: 14
    // bytes mono are 1 + 10 / 4 x 8 = 17 frames, and the last 2 bytes are dropped. Less than a
    // header gives 0.
    DWORD PartialFrames(DWORD bytes) const override {
        DWORD head = 4u * m_ch;
        return bytes < head ? 0 : 1 + (bytes - head) / (4u * m_ch) * 8;
    }
    // The input must hold at least the header, which is read before the frame count matters.
    void DecodeBlock(const BYTE* in, DWORD bytes, int16_t* out) override {
        DWORD frames = bytes == m_block ? m_frames : PartialFrames(bytes);
        for (WORD c = 0; c < m_ch; ++c) {
            m_state[c].pred = Le16(in + 4 * c);
            // The index byte can hold up to 255, and the step table ends at 88.
            m_state[c].index = std::min<int>(in[4 * c + 2], 88);
            out[c] = static_cast<int16_t>(m_state[c].pred);
        }
        const BYTE* p = in + 4 * m_ch;
        // The channels alternate in runs of 4 bytes, the low nibble of each byte first, while the
        // output alternates sample by sample. In stereo, group 1, k = 3, channel 1 is written to
        // (1 + 8 + 3) x 2 + 1 = 25.
        for (DWORD group = 0; 1 + group * 8 < frames; ++group) {
            for (WORD c = 0; c < m_ch; ++c) {
                for (int k = 0; k < 8; ++k) {
                    BYTE b = p[k / 2];
                    int n = (k & 1) ? b >> 4 : b & 0x0F;
                    out[(1 + group * 8 + k) * m_ch + c] = static_cast<int16_t>(m_state[c].Decode(n));
                }
                p += 4;
            }
        }
    }
    // Reads m_frames frames whatever the unnamed argument says. The first sample goes into the
    // header uncoded, so pred starts exact, but the step index carries over from the block before
    // and is stored for the decoder.
    void EncodeBlock(const int16_t* in, DWORD, BYTE* out) override {
        for (WORD c = 0; c < m_ch; ++c) {
            m_state[c].pred = in[c];
            Put16(out + 4 * c, in[c]);
            out[4 * c + 2] = static_cast<BYTE>(m_state[c].index);
            out[4 * c + 3] = 0;
        }
        BYTE* p = out + 4 * m_ch;
        // m_frames is one more than a multiple of 8, because Knows wants blocks that divide by 4
        // bytes per channel. The groups therefore end exactly at the end of the block.
        for (DWORD group = 0; 1 + group * 8 < m_frames; ++group) {
            for (WORD c = 0; c < m_ch; ++c) {
                for (int k = 0; k < 8; k += 2) {
                    int lo = m_state[c].Encode(in[(1 + group * 8 + k) * m_ch + c]);
                    int hi = m_state[c].Encode(in[(1 + group * 8 + k + 1) * m_ch + c]);
                    *p++ = static_cast<BYTE>(lo | (hi << 4));
                }
            }
        }
    }
    // The step index is what matters here: it would otherwise run on from the previous stream into
    // the first block encoded, while pred is set anew by every block.
    void Restart() override { m_state.assign(m_ch, ImaState()); }

private:
    std::vector<ImaState> m_state;
};

class ImaCodec : public AdpcmCodec<ImaCodec> {
public:
    WORD Tag() const override { return WAVE_FORMAT_IMA_ADPCM; }
    const char* TagName() const override { return "IMA ADPCM"; }
    DWORD FormatSize() const override { return sizeof(IMAADPCMWAVEFORMAT); }
    // At 44100 Hz stereo the block is 2048 bytes with (1024 - 4) x 2 + 1 = 2041 frames, so the
    // average is 44100 x 2048 / 2041 = 44251 bytes a second. The product is made in 64 bits so
    // that a high rate cannot overflow it.
    static Bytes Make(DWORD rate, WORD ch) {
        IMAADPCMWAVEFORMAT f{};
        f.wfx.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
        f.wfx.nChannels = ch;
        f.wfx.nSamplesPerSec = rate;
        f.wfx.nBlockAlign = static_cast<WORD>(BlockFor(rate, ch));
        f.wfx.wBitsPerSample = 4;
        f.wfx.cbSize = 2;
        f.wSamplesPerBlock = static_cast<WORD>((f.wfx.nBlockAlign / ch - 4) * 2 + 1);
        f.wfx.nAvgBytesPerSec = static_cast<DWORD>(static_cast<unsigned long long>(rate) * f.wfx.nBlockAlign /
                                                   f.wSamplesPerBlock);
        const BYTE* b = reinterpret_cast<const BYTE*>(&f);
        return Bytes(b, b + sizeof f);
    }
    // The size is tested first, as the samples-per-block field lies beyond the common header.
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        if (size < sizeof(IMAADPCMWAVEFORMAT) || f->wFormatTag != Tag() || f->cbSize < 2 ||
            f->wBitsPerSample != 4 || f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec < 1000 ||
            f->nSamplesPerSec > 192000)
            return false;
        const auto* ima = reinterpret_cast<const IMAADPCMWAVEFORMAT*>(f);
        DWORD ch = f->nChannels;
        // A block needs its header and at least one group per channel, and no part of a group left
        // over. The stated frame count must equal the computed one, since the converter works it
        // out from the block size alone.
        return f->nBlockAlign >= 8 * ch && f->nBlockAlign % (4 * ch) == 0 &&
               ima->wSamplesPerBlock == (f->nBlockAlign / ch - 4) * 2 + 1;
    }
    std::unique_ptr<Converter> MakeConverter(bool encode, const WAVEFORMATEX* coded) const {
        return std::make_unique<ImaConverter>(encode, coded->nChannels, coded->nBlockAlign);
    }
};

// ---- MS ADPCM ----

const int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Weights in 256ths for the last sample and the one before it. {512, -256} is twice the last minus
// the one before, which continues a straight line.
constexpr int kMsCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// s1 is the latest sample and s2 the one before it; delta is the current step size.
struct MsState {
    int c1 = 256, c2 = 0, delta = 16, s1 = 0, s2 = 0;
    int Decode(int n) { // n: the signed nibble
        // A file's own coefficients and start step can be anything a 16-bit field holds: the
        // prediction is made in 64 bits, and the step never grows past what the next adaptation
        // can multiply (streams of real sound stay far below both limits).
        const long long pred = (static_cast<long long>(s1) * c1 + static_cast<long long>(s2) * c2) / 256;
        const int v =
            static_cast<int>(std::clamp(pred + static_cast<long long>(n) * delta, -32768LL, 32767LL));
        s2 = s1;
        s1 = v;
        // The mask turns -8 .. -1 into entries 8 .. 15. 230 / 256 shrinks the step a little and
        // 768 / 256 triples it. A step of -5 with nibble 1 gives -4, which is raised to 16.
        delta = std::clamp((kMsAdapt[n & 0x0F] * delta) / 256, 16, kMaxDelta);
        return v;
    }
    // The largest step that 768, the biggest factor in kMsAdapt, can multiply within an int:
    // 2796202.
    static constexpr int kMaxDelta = 0x7FFFFFFF / 768;
};

class MsConverter : public BlockConverter {
public:
    // The header takes 7 bytes per channel and holds two samples; each later byte holds two more.
    // 256 bytes mono give 249 x 2 + 2 = 500 frames.
    MsConverter(bool encode, WORD ch, DWORD block, std::vector<std::pair<int, int>> coefs)
        : BlockConverter(encode, ch, block, (block - 7 * ch) * 2 / ch + 2), m_coefs(std::move(coefs)) {}

protected:
    // Counts single nibbles rather than groups: 27 bytes mono are 2 + 20 x 2 = 42 frames.
    DWORD PartialFrames(DWORD bytes) const override {
        DWORD head = 7u * m_ch;
        return bytes < head ? 0 : 2 + (bytes - head) * 2 / m_ch;
    }
    // The header keeps like fields together: a predictor byte for each channel, then the steps,
    // then the latest samples, then the older ones. The older sample is the first to be played, so
    // s2 goes out before s1. The input must hold this header whole.
    void DecodeBlock(const BYTE* in, DWORD bytes, int16_t* out) override {
        DWORD frames = bytes == m_block ? m_frames : PartialFrames(bytes);
        MsState st[2];
        for (WORD c = 0; c < m_ch; ++c) {
            // Held to the last pair when the byte points past the table, which must not be empty;
            // Coefs refuses formats that would make it so.
            size_t pi = std::min<size_t>(in[c], m_coefs.size() - 1);
            st[c].c1 = m_coefs[pi].first;
            st[c].c2 = m_coefs[pi].second;
            st[c].delta = Le16(in + m_ch + 2 * c);
            st[c].s1 = Le16(in + 3 * m_ch + 2 * c);
            st[c].s2 = Le16(in + 5 * m_ch + 2 * c);
            out[c] = static_cast<int16_t>(st[c].s2);
            out[m_ch + c] = static_cast<int16_t>(st[c].s1);
        }
        const BYTE* p = in + 7 * m_ch;
        // nibbles run frame after frame, channel after channel, the high nibble first
        DWORD nibbles = (frames - 2) * m_ch;
        for (DWORD i = 0; i < nibbles; ++i) {
            BYTE b = p[i / 2];
            int n = (i & 1) ? b & 0x0F : b >> 4;
            // Four-bit two's complement: 8 .. 15 stand for -8 .. -1.
            if (n & 8)
                n -= 16;
            WORD c = static_cast<WORD>(i % m_ch);
            out[(2 + i / m_ch) * m_ch + c] = static_cast<int16_t>(st[c].Decode(n));
        }
    }
    void EncodeBlock(const int16_t* in, DWORD, BYTE* out) override { EncodeTogether(in, 1, out); }
    // Two blocks at a time: their predictors run side by side, two chains in flight.
    void EncodeBlocks(const int16_t* in, DWORD count, BYTE* out) override {
        const size_t inStep = static_cast<size_t>(m_frames) * m_ch;
        // An odd count leaves one block for the last turn: 3 blocks are coded as 2 and then 1.
        for (DWORD b = 0; b < count; b += 2)
            EncodeTogether(in + b * inStep, std::min<DWORD>(2, count - b),
                           out + static_cast<size_t>(b) * m_block);
    }

private:
    using Lanes = int __attribute__((vector_size(32)));
    using ULanes = unsigned __attribute__((vector_size(32)));
    using Wide = unsigned long long __attribute__((vector_size(64)));

    // The seven standard predictors of one channel of one block, one to a lane (the eighth lane
    // repeats the first): step sizes, the last two samples, the squared errors.
    struct Trial {
        Lanes d, s1, s2;
        Wide err;
    };

    // Each channel of `count` (1 or 2) whole blocks, one after the other in `in` and in `out`,
    // takes the standard predictor that codes it best: the first of those with the least
    // squared error.
    void EncodeTogether(const int16_t* in, DWORD count, BYTE* out) {
        // The first two frames travel in the header, so only the rest become nibbles.
        const DWORD steps = m_frames - 2;
        const size_t inStep = static_cast<size_t>(m_frames) * m_ch;
        // Sized for two blocks from the start and reused for every channel, so each channel's
        // nibbles must be packed before the next channel is tried.
        if (m_trial.size() < static_cast<size_t>(steps) * 16)
            m_trial.resize(static_cast<size_t>(steps) * 16);
        for (WORD c = 0; c < m_ch; ++c) {
            const int16_t* from[2];
            int first[2], second[2], delta[2], best[2] = {0, 0};
            for (DWORD b = 0; b < count; ++b) {
                const int16_t* blk = in + b * inStep;
                from[b] = blk + 2 * m_ch + c;
                first[b] = blk[c];
                second[b] = blk[m_ch + c];
                // The starting step is a quarter of the jump between the first two samples, at
                // least 16: 100 then 500 gives 100. The largest jump, 65535, gives 16383, which
                // fits the signed 16-bit field.
                delta[b] = std::max(16, std::abs(second[b] - first[b]) / 4);
            }
            if (count == 2)
                TryPredictors2(from, steps, first, second, delta, best);
            else
                TryPredictors1(from[0], steps, first[0], second[0], delta[0], best);
            for (DWORD b = 0; b < count; ++b) {
                BYTE* o = out + static_cast<size_t>(b) * m_block;
                o[c] = static_cast<BYTE>(best[b]);
                Put16(o + m_ch + 2 * c, delta[b]);
                Put16(o + 3 * m_ch + 2 * c, second[b]);
                Put16(o + 5 * m_ch + 2 * c, first[b]);
                // The chosen predictor's nibbles, in their place: frame after frame, channel
                // after channel, the high nibble first.
                BYTE* p = o + 7 * m_ch;
                // Nibbles lie by frame, then block, then predictor. With two blocks, frame 5 of
                // block 1 under predictor 3 is at 5 x 16 + 8 + 3 = 91.
                const int* lane = m_trial.data() + 8 * b + best[b];
                const size_t stride = count * 8;
                for (DWORD f = 0; f < steps; ++f) {
                    const DWORD i = f * m_ch + c;
                    const BYTE n = static_cast<BYTE>(lane[f * stride]);
                    // The even nibble overwrites its byte and the odd one is added to it, so out
                    // needs no clearing but the even one must come first. In stereo all even
                    // nibbles are channel 0's, which is why the channels have to run in rising
                    // order.
                    if (i & 1)
                        p[i / 2] = static_cast<BYTE>(p[i / 2] | n);
                    else
                        p[i / 2] = static_cast<BYTE>(n << 4);
                }
            }
        }
    }

    // Fills every lane with the same start. The order follows the fields of Trial: second is the
    // latest sample and goes to s1, first to s2.
    static Trial StartTrial(int first, int second, int delta) {
        return {Lanes{} + delta, Lanes{} + second, Lanes{} + first, Wide{}};
    }
    static constexpr Lanes kC1 = {kMsCoef[0][0], kMsCoef[1][0], kMsCoef[2][0], kMsCoef[3][0],
                                  kMsCoef[4][0], kMsCoef[5][0], kMsCoef[6][0], kMsCoef[0][0]};
    static constexpr Lanes kC2 = {kMsCoef[0][1], kMsCoef[1][1], kMsCoef[2][1], kMsCoef[3][1],
                                  kMsCoef[4][1], kMsCoef[5][1], kMsCoef[6][1], kMsCoef[0][1]};

    // One sample coded in every lane; the lanes' nibbles go to codes. The quantiser is the nearest step,
    // halves away from zero, limited to -8 .. 7, found without a division.
    __attribute__((always_inline)) static inline void Step(Trial& t, int value, int* codes) {
        const Lanes sample = Lanes{} + value;
        const Lanes d = t.d;
        // 32 bits are enough here, unlike in the decoder, because only the standard pairs are
        // used: at most 32768 x (512 + 256), about 25 million.
        const Lanes p = t.s1 * kC1 + t.s2 * kC2;
        // A plain shift rounds down: -300 >> 8 is -2, while the decoder's division gives -1.
        // Adding 255 to negative values first makes it -45 >> 8 = -1.
        const Lanes pred = (p + ((p >> 31) & 255)) >> 8; // p / 256, towards zero
        const Lanes diff = sample - pred;
        const Lanes neg = diff >> 31; // -1 where the difference is negative
        // The magnitude plus half a step, so that counting whole steps rounds to the nearest. With
        // d = 16 and a difference of 40, a is 48 and holds 3 steps, as 2.5 rounds to 3.
        const Lanes a = ((diff ^ neg) - neg) + (d >> 1);
        // The steps that fit in a, at most seven, found bit by bit (comparisons give -1 where
        // true), and that many steps; a negative difference may take eight.
        const Lanes d2 = d + d, d4 = d2 + d2;
        const Lanes q4 = a >= d4;
        const Lanes a1 = a - (q4 & d4);
        const Lanes q2 = a1 >= d2;
        const Lanes a2 = a1 - (q2 & d2);
        const Lanes q1 = a2 >= d;
        const Lanes a3 = a2 - (q1 & d);
        // Where a holds eight steps the three tests above have all succeeded, so this raises 7 to
        // 8. Only negative differences may do so, as a signed nibble ends at 7.
        const Lanes eight = neg & (a >= d4 + d4); // -1 where it takes eight
        const Lanes mag = (q4 & 4) + (q2 & 2) + (q1 & 1) - eight;
        // What the tests took away from a is already the magnitude times d, so no multiplication
        // is needed.
        const Lanes magd = (a - a3) + (eight & d);
        const Lanes n = (mag ^ neg) - neg;
        Lanes v = pred + ((magd ^ neg) - neg);
        v = v < -32768 ? Lanes{} - 32768 : v;
        v = v > 32767 ? Lanes{} + 32767 : v;
        t.s2 = t.s1;
        t.s1 = v;
        // the adaptation factor by the magnitude: 230 up to 3, then 307, 409, 512, 614, 768
        const Lanes adapt = 230 + ((mag >= 4) & 77) + ((mag >= 5) & 102) + ((mag >= 6) & 103) +
                            ((mag >= 7) & 102) + ((mag >= 8) & 154);
        // The product stays far inside 32 bits: the step grows only when the difference is at
        // least 3.5 steps, and a difference never exceeds 2^17.
        const Lanes next = (adapt * d) >> 8; // both positive
        t.d = next < 16 ? Lanes{} + 16 : next;
        // |v - sample| is below 2^16 and its square below 2^32: squared in unsigned 32-bit lanes,
        // summed in 64-bit ones
        const ULanes e = reinterpret_cast<ULanes>(v - sample);
        t.err += __builtin_convertvector(e * e, Wide);
        // Keeps the low four bits, so -3 is stored as 13, ready to be packed.
        const Lanes nibble = n & 15;
        std::memcpy(codes, &nibble, sizeof nibble);
    }
    static int Best(const Trial& t) {
        // Stops before the eighth lane, which is only a copy of the first. The strict comparison
        // keeps the lower number on a tie.
        int best = 0;
        for (int k = 1; k < 7; ++k)
            if (t.err[k] < t.err[best])
                best = k;
        return best;
    }

    // Every m_ch-th sample of `steps` from one block (from two blocks), each lane's nibbles kept in
    // m_trial, eight (sixteen) a sample. Built for AVX2 as well where the processor has it
    // (chosen at load time).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DICT_MS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DICT_MS_CLONES
#endif
    // Leaves 8 nibbles a sample in m_trial, the stride EncodeTogether uses when count is 1.
    DICT_MS_CLONES void TryPredictors1(const int16_t* in, DWORD steps, int first, int second, int delta,
                                       int* best) {
        Trial t = StartTrial(first, second, delta);
        int* nibbles = m_trial.data();
        const size_t stride = m_ch;
        for (DWORD f = 0; f < steps; ++f, nibbles += 8) {
            Step(t, in[f * stride], nibbles);
        }
        best[0] = Best(t);
    }
    // Block 0 fills the first 8 of every 16 entries and block 1 the rest. The two trials share
    // nothing, so the result is the same as coding each block alone.
    DICT_MS_CLONES void TryPredictors2(const int16_t* const* in, DWORD steps, const int* first,
                                       const int* second, const int* delta, int* best) {
        Trial t0 = StartTrial(first[0], second[0], delta[0]), t1 = StartTrial(first[1], second[1], delta[1]);
        const int16_t* in0 = in[0];
        const int16_t* in1 = in[1];
        int* nibbles = m_trial.data();
        const size_t stride = m_ch;
        for (DWORD f = 0; f < steps; ++f, nibbles += 16) {
            Step(t0, in0[f * stride], nibbles);
            Step(t1, in1[f * stride], nibbles + 8);
        }
        best[0] = Best(t0);
        best[1] = Best(t1);
    }
#undef DICT_MS_CLONES

    std::vector<int> m_trial; // the lanes' nibbles for each sample of one or two blocks
    std::vector<std::pair<int, int>> m_coefs;
};

class MsAdpcmCodec : public AdpcmCodec<MsAdpcmCodec> {
public:
    WORD Tag() const override { return WAVE_FORMAT_ADPCM; }
    const char* TagName() const override { return "Microsoft ADPCM"; }
    DWORD FormatSize() const override { return sizeof(WAVEFORMATEX) + 32; }
    // The 32 extra bytes are the frames per block, the number of pairs and seven pairs of 4 bytes.
    // At 44100 Hz stereo a block of 2048 bytes holds (2048 - 14) x 2 / 2 + 2 = 2036 frames.
    static Bytes Make(DWORD rate, WORD ch) {
        Bytes b(sizeof(WAVEFORMATEX) + 32, 0);
        auto* f = reinterpret_cast<WAVEFORMATEX*>(b.data());
        f->wFormatTag = WAVE_FORMAT_ADPCM;
        f->nChannels = ch;
        f->nSamplesPerSec = rate;
        f->nBlockAlign = static_cast<WORD>(BlockFor(rate, ch));
        f->wBitsPerSample = 4;
        f->cbSize = 32;
        WORD spb = static_cast<WORD>((f->nBlockAlign - 7 * ch) * 2 / ch + 2);
        f->nAvgBytesPerSec = static_cast<DWORD>(static_cast<unsigned long long>(rate) * f->nBlockAlign / spb);
        BYTE* x = b.data() + sizeof(WAVEFORMATEX);
        Put16(x, spb);
        Put16(x + 2, 7);
        for (int i = 0; i < 7; ++i) {
            Put16(x + 4 + 4 * i, kMsCoef[i][0]);
            Put16(x + 6 + 4 * i, kMsCoef[i][1]);
        }
        return b;
    }
    // The coefficient pairs of a format; empty when its block does not hold them all.
    static std::vector<std::pair<int, int>> Coefs(const WAVEFORMATEX* f, size_t size) {
        std::vector<std::pair<int, int>> v;
        // Both the bytes present and the size the format claims are checked before anything past
        // the header is read.
        if (size < sizeof(WAVEFORMATEX) + 4 || f->cbSize < 4 || size < sizeof(WAVEFORMATEX) + f->cbSize)
            return v;
        const BYTE* x = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX);
        WORD n = static_cast<WORD>(x[2] | (x[3] << 8));
        // A block names its predictor in one byte, so more than 256 pairs could not be reached.
        // Eight pairs need a cbSize of at least 4 + 32 = 36.
        if (n < 7 || n > 256 || f->cbSize < 4u + 4u * n)
            return v;
        for (WORD i = 0; i < n; ++i)
            v.emplace_back(Le16(x + 4 + 4 * i), Le16(x + 6 + 4 * i));
        // The encoder tries its built-in table and writes only the number of the winner, so these
        // seven must be the same in the format. Pairs after them are free and serve decoding.
        for (int i = 0; i < 7; ++i) // the first seven are the standard ones
            if (v[i].first != kMsCoef[i][0] || v[i].second != kMsCoef[i][1])
                return {};
        return v;
    }
    // Coefs also proves that the extra bytes are there, so it has to come before the frame count
    // is read from them.
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        if (f->wFormatTag != Tag() || f->wBitsPerSample != 4 || f->nChannels < 1 || f->nChannels > 2 ||
            f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000 || Coefs(f, size).empty())
            return false;
        const BYTE* x = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX);
        WORD spb = static_cast<WORD>(x[0] | (x[1] << 8));
        DWORD ch = f->nChannels;
        // At least one byte must follow the header, and the stated frame count must match the one
        // MsConverter computes: 27 bytes mono must say 42.
        return f->nBlockAlign > 7 * ch && spb == (f->nBlockAlign - 7 * ch) * 2 / ch + 2;
    }
    // Reads the pairs again from the format. They are not empty, since Open passes on only a
    // format that Knows has accepted.
    std::unique_ptr<Converter> MakeConverter(bool encode, const WAVEFORMATEX* coded) const {
        return std::make_unique<MsConverter>(encode, coded->nChannels, coded->nBlockAlign,
                                             Coefs(coded, FormatBytes(coded)));
    }
};
} // namespace

// The codec object has no fields of its own; what a stream has to remember lives in the converter
// that Open makes for it.
std::unique_ptr<Codec> MakeImaAdpcmCodec() {
    return std::make_unique<ImaCodec>();
}
std::unique_ptr<Codec> MakeMsAdpcmCodec() {
    return std::make_unique<MsAdpcmCodec>();
}
} // namespace dict::acm
