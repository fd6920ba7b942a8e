// IMA ADPCM (format 0x11) and MS ADPCM (format 0x02) in the block layouts of WAV files.

#include "BlockConverter.h"

#include <climits>
#include <cstdlib>

namespace dict::acm {
namespace {
const DWORD kRates[] = {8000, 11025, 22050, 44100};

DWORD BlockFor(DWORD rate, WORD ch) {
    return 256u * ch * std::max<DWORD>(1, rate / 11025);
}

int16_t Clip16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
int16_t Le16(const BYTE* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
void Put16(BYTE* p, int v) {
    p[0] = static_cast<BYTE>(v & 0xFF);
    p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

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

// ---- IMA ADPCM ----

const int kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
    int pred = 0;
    int index = 0;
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
        Decode(n);
        return n;
    }
};

class ImaConverter : public BlockConverter {
public:
    ImaConverter(bool encode, WORD ch, DWORD block)
        : BlockConverter(encode, ch, block, (block / ch - 4) * 2 + 1), m_state(ch) {}

protected:
    DWORD PartialFrames(DWORD bytes) const override {
        DWORD head = 4u * m_ch;
        return bytes < head ? 0 : 1 + (bytes - head) / (4u * m_ch) * 8;
    }
    void DecodeBlock(const BYTE* in, DWORD bytes, int16_t* out) override {
        DWORD frames = bytes == m_block ? m_frames : PartialFrames(bytes);
        for (WORD c = 0; c < m_ch; ++c) {
            m_state[c].pred = Le16(in + 4 * c);
            m_state[c].index = std::min<int>(in[4 * c + 2], 88);
            out[c] = static_cast<int16_t>(m_state[c].pred);
        }
        const BYTE* p = in + 4 * m_ch;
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
    void EncodeBlock(const int16_t* in, DWORD, BYTE* out) override {
        for (WORD c = 0; c < m_ch; ++c) {
            m_state[c].pred = in[c];
            Put16(out + 4 * c, in[c]);
            out[4 * c + 2] = static_cast<BYTE>(m_state[c].index);
            out[4 * c + 3] = 0;
        }
        BYTE* p = out + 4 * m_ch;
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
    void Restart() override { m_state.assign(m_ch, ImaState()); }

private:
    std::vector<ImaState> m_state;
};

class ImaCodec : public Codec {
public:
    WORD Tag() const override { return WAVE_FORMAT_IMA_ADPCM; }
    const char* TagName() const override { return "IMA ADPCM"; }
    DWORD FormatSize() const override { return sizeof(IMAADPCMWAVEFORMAT); }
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
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        for (DWORD r : kRates)
            for (WORD c : {1, 2})
                v.push_back(Make(r, c));
        return v;
    }
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        if (size < sizeof(IMAADPCMWAVEFORMAT) || f->wFormatTag != Tag() || f->cbSize < 2 ||
            f->wBitsPerSample != 4 || f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec < 1000 ||
            f->nSamplesPerSec > 192000)
            return false;
        const auto* ima = reinterpret_cast<const IMAADPCMWAVEFORMAT*>(f);
        DWORD ch = f->nChannels;
        return f->nBlockAlign >= 8 * ch && f->nBlockAlign % (4 * ch) == 0 &&
               ima->wSamplesPerBlock == (f->nBlockAlign / ch - 4) * 2 + 1;
    }
    std::string Describe(const WAVEFORMATEX* f) const override {
        return RateText(f->nSamplesPerSec) + ", 4 Bit, " + ChannelText(f->nChannels);
    }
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
        out = Make(src->nSamplesPerSec, src->nChannels);
        return true;
    }
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        bool encode = s->wFormatTag == WAVE_FORMAT_PCM;
        const WAVEFORMATEX* pcm = encode ? s : d;
        const WAVEFORMATEX* coded = encode ? d : s;
        if (!IsPcm16(pcm) || !Knows(coded, FormatBytes(coded)) ||
            pcm->nSamplesPerSec != coded->nSamplesPerSec || pcm->nChannels != coded->nChannels)
            return nullptr;
        return std::make_unique<ImaConverter>(encode, coded->nChannels, coded->nBlockAlign);
    }
};

// ---- MS ADPCM ----

const int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
const int kMsCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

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
        delta = std::clamp((kMsAdapt[n & 0x0F] * delta) / 256, 16, kMaxDelta);
        return v;
    }
    static constexpr int kMaxDelta = 0x7FFFFFFF / 768;
    int Encode(int sample, long long* err = nullptr) {
        int pred = (s1 * c1 + s2 * c2) / 256;
        int diff = sample - pred;
        int n = diff >= 0 ? (diff + delta / 2) / delta : (diff - delta / 2) / delta;
        n = std::clamp(n, -8, 7);
        int v = Decode(n);
        if (err)
            *err += static_cast<long long>(v - sample) * (v - sample);
        return n & 0x0F;
    }
};

class MsConverter : public BlockConverter {
public:
    MsConverter(bool encode, WORD ch, DWORD block, std::vector<std::pair<int, int>> coefs)
        : BlockConverter(encode, ch, block, (block - 7 * ch) * 2 / ch + 2), m_coefs(std::move(coefs)) {}

protected:
    DWORD PartialFrames(DWORD bytes) const override {
        DWORD head = 7u * m_ch;
        return bytes < head ? 0 : 2 + (bytes - head) * 2 / m_ch;
    }
    void DecodeBlock(const BYTE* in, DWORD bytes, int16_t* out) override {
        DWORD frames = bytes == m_block ? m_frames : PartialFrames(bytes);
        MsState st[2];
        for (WORD c = 0; c < m_ch; ++c) {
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
            if (n & 8)
                n -= 16;
            WORD c = static_cast<WORD>(i % m_ch);
            out[(2 + i / m_ch) * m_ch + c] = static_cast<int16_t>(st[c].Decode(n));
        }
    }
    void EncodeBlock(const int16_t* in, DWORD, BYTE* out) override {
        // each channel takes the standard predictor that codes this block best
        MsState st[2];
        for (WORD c = 0; c < m_ch; ++c) {
            int first = in[c], second = in[m_ch + c];
            int d0 = std::abs(second - first);
            int bestIndex = 0;
            long long bestErr = LLONG_MAX;
            for (int pi = 0; pi < 7; ++pi) {
                MsState t;
                t.c1 = kMsCoef[pi][0];
                t.c2 = kMsCoef[pi][1];
                t.delta = std::max(16, d0 / 4);
                t.s2 = first;
                t.s1 = second;
                long long err = 0;
                for (DWORD f = 2; f < m_frames && err < bestErr; ++f)
                    t.Encode(in[f * m_ch + c], &err);
                if (err < bestErr) {
                    bestErr = err;
                    bestIndex = pi;
                }
            }
            st[c].c1 = kMsCoef[bestIndex][0];
            st[c].c2 = kMsCoef[bestIndex][1];
            st[c].delta = std::max(16, d0 / 4);
            st[c].s2 = first;
            st[c].s1 = second;
            out[c] = static_cast<BYTE>(bestIndex);
            Put16(out + m_ch + 2 * c, st[c].delta);
            Put16(out + 3 * m_ch + 2 * c, second);
            Put16(out + 5 * m_ch + 2 * c, first);
        }
        BYTE* p = out + 7 * m_ch;
        DWORD nibbles = (m_frames - 2) * m_ch;
        for (DWORD i = 0; i < nibbles; ++i) {
            WORD c = static_cast<WORD>(i % m_ch);
            int n = st[c].Encode(in[(2 + i / m_ch) * m_ch + c]);
            if (i & 1)
                p[i / 2] = static_cast<BYTE>(p[i / 2] | n);
            else
                p[i / 2] = static_cast<BYTE>(n << 4);
        }
    }

private:
    std::vector<std::pair<int, int>> m_coefs;
};

class MsAdpcmCodec : public Codec {
public:
    WORD Tag() const override { return WAVE_FORMAT_ADPCM; }
    const char* TagName() const override { return "Microsoft ADPCM"; }
    DWORD FormatSize() const override { return sizeof(WAVEFORMATEX) + 32; }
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
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        for (DWORD r : kRates)
            for (WORD c : {1, 2})
                v.push_back(Make(r, c));
        return v;
    }
    // The coefficient pairs of a format; empty when its block does not hold them all.
    static std::vector<std::pair<int, int>> Coefs(const WAVEFORMATEX* f, size_t size) {
        std::vector<std::pair<int, int>> v;
        if (size < sizeof(WAVEFORMATEX) + 4 || f->cbSize < 4 || size < sizeof(WAVEFORMATEX) + f->cbSize)
            return v;
        const BYTE* x = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX);
        WORD n = static_cast<WORD>(x[2] | (x[3] << 8));
        if (n < 7 || n > 256 || f->cbSize < 4u + 4u * n)
            return v;
        for (WORD i = 0; i < n; ++i)
            v.emplace_back(Le16(x + 4 + 4 * i), Le16(x + 6 + 4 * i));
        for (int i = 0; i < 7; ++i) // the first seven are the standard ones
            if (v[i].first != kMsCoef[i][0] || v[i].second != kMsCoef[i][1])
                return {};
        return v;
    }
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        if (f->wFormatTag != Tag() || f->wBitsPerSample != 4 || f->nChannels < 1 || f->nChannels > 2 ||
            f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000 || Coefs(f, size).empty())
            return false;
        const BYTE* x = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX);
        WORD spb = static_cast<WORD>(x[0] | (x[1] << 8));
        DWORD ch = f->nChannels;
        return f->nBlockAlign > 7 * ch && spb == (f->nBlockAlign - 7 * ch) * 2 / ch + 2;
    }
    std::string Describe(const WAVEFORMATEX* f) const override {
        return RateText(f->nSamplesPerSec) + ", 4 Bit, " + ChannelText(f->nChannels);
    }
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
        out = Make(src->nSamplesPerSec, src->nChannels);
        return true;
    }
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        bool encode = s->wFormatTag == WAVE_FORMAT_PCM;
        const WAVEFORMATEX* pcm = encode ? s : d;
        const WAVEFORMATEX* coded = encode ? d : s;
        if (!IsPcm16(pcm) || !Knows(coded, FormatBytes(coded)) ||
            pcm->nSamplesPerSec != coded->nSamplesPerSec || pcm->nChannels != coded->nChannels)
            return nullptr;
        return std::make_unique<MsConverter>(encode, coded->nChannels, coded->nBlockAlign,
                                             Coefs(coded, FormatBytes(coded)));
    }
};
} // namespace

std::unique_ptr<Codec> MakeImaAdpcmCodec() {
    return std::make_unique<ImaCodec>();
}
std::unique_ptr<Codec> MakeMsAdpcmCodec() {
    return std::make_unique<MsAdpcmCodec>();
}
} // namespace dict::acm
