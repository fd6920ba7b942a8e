#include "GsmDecoder.h"

#include <array>
#include <bit>
#include <cstring>

#if DICT_GSM_VECTOR
#include <immintrin.h>
#endif

namespace dict::acm {
namespace {
constexpr int Sat(int x) {
    return x < -32768 ? -32768 : x > 32767 ? 32767 : x;
}
// The rounded product of two Q15 values; neither is ever -32768 where it is used here, so the
// one product that would not fit (-1 times -1) cannot occur.
constexpr int MultR(int a, int b) {
    return (a * b + 16384) >> 15;
}

// The decoded RPE samples of each block maximum xmaxc (0..63) and pulse value (0..7): the
// inverse APCM quantisation.
constexpr std::array<std::array<int16_t, 8>, 64> MakePulses() {
    constexpr int kFac[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};
    std::array<std::array<int16_t, 8>, 64> t{};
    for (int xmaxc = 0; xmaxc < 64; ++xmaxc) {
        int exp = xmaxc > 15 ? (xmaxc >> 3) - 1 : 0;
        int mant = xmaxc - (exp << 3);
        if (mant == 0) {
            exp = -4;
            mant = 7;
        } else {
            while (mant <= 7) {
                mant = mant << 1 | 1;
                --exp;
            }
            mant -= 8;
        }
        const int shift = 6 - exp;                          // 0 .. 10
        const int round = shift > 0 ? 1 << (shift - 1) : 0; // half of the last step
        for (int x = 0; x < 8; ++x) {
            const int temp = MultR(kFac[mant], (2 * x - 7) * 4096);
            t[xmaxc][x] = static_cast<int16_t>(Sat(temp + round) >> shift);
        }
    }
    return t;
}
constexpr auto kPulses = MakePulses();

constexpr int kQlb[4] = {3277, 11469, 21299, 32767}; // the long-term gains
constexpr int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};
constexpr int kMic[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
constexpr int kB[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
constexpr int kInvA[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};

// Parameters in a little-endian bit stream.
class BitReader {
public:
    BitReader(const uint8_t* p, int pos) : m_p(p), m_pos(pos) {}
    int Take(int bits) {
        uint64_t w;
        std::memcpy(&w, m_p + (m_pos >> 3), sizeof w);
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap64(w);
        const int v = static_cast<int>((w >> (m_pos & 7)) & ((1u << bits) - 1));
        m_pos += bits;
        return v;
    }

private:
    const uint8_t* m_p;
    int m_pos;
};

// The de-emphasis filter on one sample, then twice its value with the three lowest bits cleared.
int16_t Deemphasise(int s, int& msr) {
    msr = Sat(s + MultR(msr, 28180));
    return static_cast<int16_t>(Sat(msr + msr) & ~7);
}

#if DICT_GSM_VECTOR
// The lattice with one stage in each 16-bit lane (lane q: stage q). Per sample: every stage's
// product with its state at once; then the chain from stage 7 down to stage 0, as eight
// saturating subtractions of the products spread over the lanes of the stages they still reach
// (lane q ends with the value after stage q); then every stage's new state at once. The rounded
// Q15 product of the vector unit is the standard's for every pair that occurs (a reflection
// coefficient is never -32768).
__attribute__((target("sse4.1"))) void SynthesiseVector(const int16_t* rp, int count, const int16_t* residual,
                                                        int16_t* out, int16_t* state, int& msr) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp));
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i spread[8]; // lane `stage` copied into the lanes 0 .. stage, zero above
    for (int stage = 0; stage < 8; ++stage) {
        alignas(16) uint8_t m[16];
        for (int lane = 0; lane < 8; ++lane) {
            m[2 * lane] = lane <= stage ? static_cast<uint8_t>(2 * stage) : 0x80;
            m[2 * lane + 1] = lane <= stage ? static_cast<uint8_t>(2 * stage + 1) : 0x80;
        }
        spread[stage] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    }
    int ms = msr;
    for (int n = 0; n < count; ++n) {
        const __m128i t = _mm_mulhrs_epi16(r, v);
        __m128i s = _mm_set1_epi16(residual[n]);
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[7]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[6]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[5]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[4]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[3]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[2]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[1]));
        s = _mm_subs_epi16(s, _mm_shuffle_epi8(t, spread[0]));
        // stage q's new state goes to stage q + 1; stage 0 takes the output
        const __m128i next = _mm_adds_epi16(v, _mm_mulhrs_epi16(r, s));
        v = _mm_blend_epi16(_mm_slli_si128(next, 2), s, 0x01);
        out[n] = Deemphasise(static_cast<int16_t>(_mm_cvtsi128_si32(s)), ms);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), v);
    msr = ms;
}

// The long-term prediction of a sub-frame: the gain times the residual a lag back (at least 40,
// so that past and d never overlap).
__attribute__((target("sse4.1"))) void PredictVector(int gain, const int16_t* past, int16_t* d) {
    const __m128i g = _mm_set1_epi16(static_cast<int16_t>(gain));
    for (int k = 0; k < 40; k += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(past + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_mulhrs_epi16(g, x));
    }
}
#endif

// Log-area ratio to reflection coefficient (a piecewise linear approximation); never -32768.
int LarToRp(int lar) {
    const int mag = lar < 0 ? (lar == -32768 ? 32767 : -lar) : lar;
    const int rp = mag < 11059 ? mag << 1 : mag < 20070 ? mag + 11059 : Sat((mag >> 2) + 26112);
    return lar < 0 ? -rp : rp;
}
} // namespace

GsmDecoder::GsmDecoder(bool vector) {
#if DICT_GSM_VECTOR
    m_vector = vector && __builtin_cpu_supports("sse4.1");
#else
    (void)vector;
#endif
    Reset();
}

void GsmDecoder::Reset() {
    std::memset(m_dp, 0, sizeof m_dp);
    m_nrp = 40;
    std::memset(m_larpp, 0, sizeof m_larpp);
    m_cur = 0;
    std::memset(m_v, 0, sizeof m_v);
    m_msr = 0;
}

void GsmDecoder::DecodeBlock(const uint8_t* in, int16_t* out) {
    uint8_t bits[kBlockBytes + 8] = {}; // the reader looks up to 8 bytes ahead
    std::memcpy(bits, in, kBlockBytes);
    DecodeFrame(bits, 0, out);
    DecodeFrame(bits, 260, out + 160);
}

void GsmDecoder::DecodeFrame(const uint8_t* bits, int first, int16_t* out) {
    BitReader in(bits, first);
    int larc[8];
    for (int i = 0; i < 8; ++i)
        larc[i] = in.Take(kLarBits[i]);

    // Residual: the RPE pulses of each sub-frame plus the long-term prediction from the
    // reconstructed residual a lag of 40 to 120 samples back.
    int16_t* residual = m_dp + 120;
    for (int j = 0; j < 4; ++j) {
        const int nc = in.Take(7), bc = in.Take(2), mc = in.Take(2), xmaxc = in.Take(6);
        const int nr = nc < 40 || nc > 120 ? m_nrp : nc; // a lag out of range keeps the last one
        m_nrp = nr;
        const int brp = kQlb[bc];
        int16_t* d = residual + 40 * j;
        Predict(brp, d - nr, d);
        const auto& pulse = kPulses[xmaxc];
        for (int i = 0; i < 13; ++i) {
            int16_t& e = d[mc + 3 * i];
            e = static_cast<int16_t>(Sat(e + pulse[in.Take(3)]));
        }
    }

    // This frame's log-area ratios; the first three parts of the frame use interpolations with
    // the previous frame's.
    const int16_t* prev = m_larpp[m_cur];
    m_cur ^= 1;
    int16_t* cur = m_larpp[m_cur];
    for (int i = 0; i < 8; ++i) {
        int t = static_cast<int16_t>(Sat(larc[i] + kMic[i]) << 10);
        t = Sat(t - 2 * kB[i]);
        t = MultR(kInvA[i], t);
        cur[i] = static_cast<int16_t>(Sat(t + t));
    }
    int rp[4][8];
    for (int i = 0; i < 8; ++i) {
        rp[0][i] = LarToRp(Sat(Sat((prev[i] >> 2) + (cur[i] >> 2)) + (prev[i] >> 1)));
        rp[1][i] = LarToRp(Sat((prev[i] >> 1) + (cur[i] >> 1)));
        rp[2][i] = LarToRp(Sat(Sat((prev[i] >> 2) + (cur[i] >> 2)) + (cur[i] >> 1)));
        rp[3][i] = LarToRp(cur[i]);
    }
    Synthesise(rp[0], 13, residual, out);
    Synthesise(rp[1], 14, residual + 13, out + 13);
    Synthesise(rp[2], 13, residual + 27, out + 27);
    Synthesise(rp[3], 120, residual + 40, out + 40);

    std::memmove(m_dp, m_dp + 160, 120 * sizeof m_dp[0]);
}

void GsmDecoder::Predict(int gain, const int16_t* past, int16_t* d) const {
#if DICT_GSM_VECTOR
    if (m_vector) {
        PredictVector(gain, past, d);
        return;
    }
#endif
    for (int k = 0; k < 40; ++k)
        d[k] = static_cast<int16_t>(MultR(gain, past[k]));
}

// The lattice runs its eight stages from the last to the first; each stage takes the state the
// next one left at the sample before. The plain form keeps that state in registers.
void GsmDecoder::Synthesise(const int* rp, int count, const int16_t* residual, int16_t* out) {
#if DICT_GSM_VECTOR
    if (m_vector) {
        int16_t r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = static_cast<int16_t>(rp[i]);
        SynthesiseVector(r, count, residual, out, m_v, m_msr);
        return;
    }
#endif
    int v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = m_v[i];
    int msr = m_msr;
    for (int n = 0; n < count; ++n) {
        int s = Sat(residual[n] - MultR(rp[7], v[7]));
#pragma GCC unroll 8
        for (int i = 6; i >= 0; --i) {
            s = Sat(s - MultR(rp[i], v[i]));
            v[i + 1] = Sat(v[i] + MultR(rp[i], s));
        }
        v[0] = s;
        out[n] = Deemphasise(s, msr);
    }
    for (int i = 0; i < 8; ++i)
        m_v[i] = static_cast<int16_t>(v[i]);
    m_msr = msr;
}
} // namespace dict::acm
