#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace dict::audio {

namespace {
// Calls pass with the block quarter as a constant for the sizes the stretcher's transforms use
// (std::integral_constant), any other with 0: then the pass takes the size it is given. With the
// size a constant, a pass addresses its four quarters and the twiddles from one base each instead
// of holding a pointer for each, which is what fits the loop into the processor's registers.
template <typename Pass> [[gnu::always_inline]] inline void WithQuarter(int m, Pass&& pass) {
    switch (m) {
    case 16:
        pass(std::integral_constant<int, 16>{});
        break;
    case 64:
        pass(std::integral_constant<int, 64>{});
        break;
    case 256:
        pass(std::integral_constant<int, 256>{});
        break;
    default:
        pass(std::integral_constant<int, 0>{});
        break;
    }
}

// The stages of length 2 and 4 together: their twiddles are 1 and -i (forward, rot 1) or +i
// (rot -1). For transforms of 4 and 8 points; longer ones do these stages in Fft::FirstPasses.
using Four = double __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void FirstStages(double* re, double* im, int n, double rot) {
    for (int i = 0; i + 3 < n; i += 4) {
        const double a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
        const double a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
        const double b0r = re[i + 2] + re[i + 3], b0i = im[i + 2] + im[i + 3];
        const double b1r = re[i + 2] - re[i + 3], b1i = im[i + 2] - im[i + 3];
        // b1 * (-i rot) = (b1i rot, -b1r rot)
        const double tr = b1i * rot, ti = -b1r * rot;
        const Four r = {a0r + b0r, a1r + tr, a0r - b0r, a1r - tr};
        const Four m = {a0i + b0i, a1i + ti, a0i - b0i, a1i - ti};
        std::memcpy(re + i, &r, sizeof r);
        std::memcpy(im + i, &m, sizeof m);
    }
}

// Vectors of four for the passes written out by hand below; each lane does the arithmetic of the
// scalar loops, so the values are the same bit for bit. (Vectors pass by reference: passed by
// value, their layout would depend on the processor.)
[[gnu::always_inline]] inline void Load(Four& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}
[[gnu::always_inline]] inline void Store(double* p, const Four& v) {
    std::memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline void Backwards(Four& v) {
    v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
// Four rows of four values become the four columns, in place.
[[gnu::always_inline]] inline void Transpose(Four& a, Four& b, Four& c, Four& d) {
    const Four t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const Four t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The four rows a, b, c, d of four values each at a, a + step, a + 2 step and a + 3 step, real
// and imaginary parts.
struct Rows {
    Four ar, ai, br, bi, cr, ci, dr, di;
};
[[gnu::always_inline]] inline void LoadRows(Rows& v, const double* re, const double* im, int a, int step) {
    Load(v.ar, re + a);
    Load(v.ai, im + a);
    Load(v.br, re + a + step);
    Load(v.bi, im + a + step);
    Load(v.cr, re + a + 2 * step);
    Load(v.ci, im + a + 2 * step);
    Load(v.dr, re + a + 3 * step);
    Load(v.di, im + a + 3 * step);
}
[[gnu::always_inline]] inline void StoreRows(const Rows& v, double* re, double* im, int a, int step) {
    Store(re + a, v.ar);
    Store(im + a, v.ai);
    Store(re + a + step, v.br);
    Store(im + a + step, v.bi);
    Store(re + a + 2 * step, v.cr);
    Store(im + a + 2 * step, v.ci);
    Store(re + a + 3 * step, v.dr);
    Store(im + a + 3 * step, v.di);
}
// Rows to columns and back: then ar, br, cr, dr hold the first, second, third and fourth values
// of the four rows.
[[gnu::always_inline]] inline void Transpose(Rows& v) {
    Transpose(v.ar, v.br, v.cr, v.dr);
    Transpose(v.ai, v.bi, v.ci, v.di);
}
// Three twiddles of four lanes each, from the tables at the offsets.
struct Twiddles {
    Four r1, i1, r2, i2, r3, i3;
};
[[gnu::always_inline]] inline void LoadTwiddles(Twiddles& w, const double* cos1, const double* sin1,
                                                const double* cos2, const double* sin2, const double* cos3,
                                                const double* sin3) {
    Load(w.r1, cos1);
    Load(w.i1, sin1);
    Load(w.r2, cos2);
    Load(w.i2, sin2);
    Load(w.r3, cos3);
    Load(w.i3, sin3);
}

// One butterfly of ForwardToReversed's passes of two stages, on four lanes: the values a, b, c, d
// at j, j + q, j + 2q and j + 3q of a block become those written back there; w1, w2, w3 are
// W^j, W^2j and W^3j of the stage of length 4q (W = e^{-2 pi i / 4q}).
[[gnu::always_inline]] inline void Radix4Down(Rows& v, const Twiddles& w) {
    const Four &ar = v.ar, &ai = v.ai, &br = v.br, &bi = v.bi, &cr = v.cr, &ci = v.ci, &dr = v.dr, &di = v.di;
    const Four &w1r = w.r1, &w1i = w.i1, &w2r = w.r2, &w2i = w.i2, &w3r = w.r3, &w3i = w.i3;
    // stage 4q: (a, c) and (b, d); the twiddle of (b - d), W^q = -i, now, that of both
    // differences, W^j, after the next stage
    const Four Ar = ar + cr, Ai = ai + ci, ecr = ar - cr, eci = ai - ci;
    const Four Br = br + dr, Bi = bi + di, edr = br - dr, edi = bi - di;
    // stage 2q: (A, B) with W^2j; (ec, -i ed) with W^j and W^3j
    const Four fr = Ar - Br, fi = Ai - Bi;
    const Four gr = ecr + edi, gi = eci - edr, hr = ecr - edi, hi = eci + edr;
    v.ar = Ar + Br;
    v.ai = Ai + Bi;
    v.br = fr * w2r - fi * w2i;
    v.bi = fr * w2i + fi * w2r;
    v.cr = gr * w1r - gi * w1i;
    v.ci = gr * w1i + gi * w1r;
    v.dr = hr * w3r - hi * w3i;
    v.di = hr * w3i + hi * w3r;
}

// One butterfly of Transform's passes of two stages, on four lanes: the values a, b, c, d at j,
// j + q, j + 2q and j + 3q of a block become those written back there; w2 is the twiddle j of the
// stage of length 2q, w4 and w4q the twiddles j and j + q of the stage of length 4q.
[[gnu::always_inline]] inline void Radix4Up(Rows& v, const Twiddles& w) {
    const Four &ar = v.ar, &ai = v.ai, &br = v.br, &bi = v.bi, &cr = v.cr, &ci = v.ci, &dr = v.dr, &di = v.di;
    const Four &w2r = w.r1, &w2i = w.i1, &w4r = w.r2, &w4i = w.i2, &w4qr = w.r3, &w4qi = w.i3;
    // stage 2q: (a, b) and (c, d) with the twiddle j
    const Four tbr = br * w2r - bi * w2i, tbi = br * w2i + bi * w2r;
    const Four tdr = dr * w2r - di * w2i, tdi = dr * w2i + di * w2r;
    const Four Ar = ar + tbr, Ai = ai + tbi, Br = ar - tbr, Bi = ai - tbi;
    const Four Cr = cr + tdr, Ci = ci + tdi, Dr = cr - tdr, Di = ci - tdi;
    // stage 4q: (A, C) with the twiddle j, (B, D) with the twiddle j + q
    const Four tcr = Cr * w4r - Ci * w4i, tci = Cr * w4i + Ci * w4r;
    const Four uDr = Dr * w4qr - Di * w4qi, uDi = Dr * w4qi + Di * w4qr;
    v.ar = Ar + tcr;
    v.ai = Ai + tci;
    v.br = Br + uDr;
    v.bi = Bi + uDi;
    v.cr = Ar - tcr;
    v.ci = Ai - tci;
    v.dr = Br - uDr;
    v.di = Bi - uDi;
}
} // namespace

Fft::Fft(int n) : m_n(n) {
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    m_rev.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        m_rev[static_cast<size_t>(i)] = r;
        if (i < r) {
            m_swap.push_back(i);
            m_swap.push_back(r);
        }
    }
    for (int len = 8; len <= n; len <<= 1) {
        for (int j = 0; j < len / 2; ++j) {
            const double a = -2.0 * std::numbers::pi * j / len;
            m_cos.push_back(std::cos(a));
            m_sin.push_back(std::sin(a));
            m_sinInv.push_back(-std::sin(a));
            const double a3 = -2.0 * std::numbers::pi * (3 * j % len) / len;
            m_cos3.push_back(std::cos(a3));
            m_sin3.push_back(std::sin(a3));
        }
    }
}

// The butterflies of a stage run over contiguous arrays and vectorise.
DICT_VECTOR_LOOPS
void Fft::Transform(double* re, double* im, bool inverse, bool reversed, int need) const {
    if (!reversed) {
        for (size_t s = 0; s < m_swap.size(); s += 2) {
            const int i = m_swap[s], j = m_swap[s + 1];
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // (from the direction, not the tables: a transform of 4 points has none)
    const double* sines = inverse ? m_sinInv.data() : m_sin.data();
    const double rot = inverse ? -1.0 : 1.0;
    // The stages from the length 8 on, two at a time where two remain: blocks of m sorted become
    // blocks of 4m in one pass over the data. The arithmetic is that of the two stages one after
    // the other, element for element; only the passes are fewer. The twiddles of the stage of
    // length len start at len / 2 - 4 in the tables.
    int m = 4;
    if (m_n >= 16) {
        FirstPasses(re, im, sines, rot);
        m = 16;
    } else {
        FirstStages(re, im, m_n, rot);
    }
    for (; 4 * m <= m_n; m *= 4) {
        WithQuarter(
            m, [&](auto size) __attribute__((always_inline)) {
                const int q = decltype(size)::value ? decltype(size)::value : m;
                for (int start = 0; start < m_n; start += 4 * q) {
                    for (int j = 0; j < q; j += 4) { // (q is a multiple of 4 here)
                        // the twiddles j of the stage 2q, j and j + q of the stage 4q
                        const int k1 = q - 4 + j, k2 = 2 * q - 4 + j, k3 = 3 * q - 4 + j;
                        Rows v;
                        Twiddles w;
                        LoadRows(v, re, im, start + j, q);
                        LoadTwiddles(w, m_cos.data() + k1, sines + k1, m_cos.data() + k2, sines + k2,
                                     m_cos.data() + k3, sines + k3);
                        Radix4Up(v, w);
                        StoreRows(v, re, im, start + j, q);
                    }
                }
            });
    }
    if (2 * m == m_n && need <= m) { // one stage left, and only its first half wanted
        const double* wr = m_cos.data() + (m - 4);
        const double* wi = sines + (m - 4);
        const double* __restrict br = re + m;
        const double* __restrict bi = im + m;
#pragma GCC ivdep
        for (int j = 0; j < need; ++j) {
            re[j] += br[j] * wr[j] - bi[j] * wi[j];
            im[j] += br[j] * wi[j] + bi[j] * wr[j];
        }
    } else if (2 * m == m_n) { // one stage left
        const int half = m;
        const double* wr = m_cos.data() + (half - 4);
        const double* wi = sines + (half - 4);
        double* __restrict ar = re;
        double* __restrict ai = im;
        double* __restrict br = re + half;
        double* __restrict bi = im + half;
#pragma GCC ivdep
        for (int j = 0; j < half; ++j) {
            const double tr = br[j] * wr[j] - bi[j] * wi[j];
            const double ti = br[j] * wi[j] + bi[j] * wr[j];
            const double xr = ar[j], xi = ai[j];
            ar[j] = xr + tr;
            ai[j] = xi + ti;
            br[j] = xr - tr;
            bi[j] = xi - ti;
        }
    }
}

// The stages of length 2 and 4 and the pass of the block quarter 4 (the stages of length 8 and 16),
// as Transform's loops do them one after the other, on each block of sixteen values held in
// vectors: the four values of each group of four, turned into columns, then the pass's four rows.
[[gnu::always_inline]] inline void Fft::FirstPasses(double* re, double* im, const double* sines,
                                                    double rot) const {
    Twiddles w; // the twiddles j of the stages 8 and 16, and j + 4 of 16
    LoadTwiddles(w, m_cos.data(), sines, m_cos.data() + 4, sines + 4, m_cos.data() + 8, sines + 8);
    for (int start = 0; start < m_n; start += 16) {
        Rows v; // the four groups of four
        LoadRows(v, re, im, start, 4);
        Transpose(v); // the first, second, third and fourth values of the groups
        const Four a0r = v.ar + v.br, a0i = v.ai + v.bi, a1r = v.ar - v.br, a1i = v.ai - v.bi;
        const Four b0r = v.cr + v.dr, b0i = v.ci + v.di, b1r = v.cr - v.dr, b1i = v.ci - v.di;
        const Four tr = b1i * rot, ti = -b1r * rot; // b1 * (-i rot)
        v = Rows{a0r + b0r, a0i + b0i, a1r + tr, a1i + ti, a0r - b0r, a0i - b0i, a1r - tr, a1i - ti};
        Transpose(v); // the four groups, the pass's rows
        Radix4Up(v, w);
        StoreRows(v, re, im, start, 4);
    }
}

// Decimation in frequency: the stages of the transform above in the opposite order, each
// butterfly's difference multiplied by its twiddle; natural order in, bit-reversed order out. The
// first pass reads the source, the others work in place (a butterfly reads its values before it
// writes them, and no two butterflies of a pass share one).
DICT_VECTOR_LOOPS
void Fft::ForwardToReversed(const double* srcRe, const double* srcIm, double* re, double* im) const {
    const double* inRe = srcRe;
    const double* inIm = srcIm;
    int m = 4; // as in Transform: the passes of two stages are for the block quarters 4, 16, ...
    while (4 * m <= m_n)
        m *= 4;
    if (2 * m == m_n) { // the top stage alone
        const double* wr = m_cos.data() + (m - 4);
        const double* wi = m_sin.data() + (m - 4);
#pragma GCC ivdep
        for (int j = 0; j < m; ++j) {
            const double ar = inRe[j], ai = inIm[j], br = inRe[j + m], bi = inIm[j + m];
            const double dr = ar - br, di = ai - bi;
            re[j] = ar + br;
            im[j] = ai + bi;
            re[j + m] = dr * wr[j] - di * wi[j];
            im[j + m] = dr * wi[j] + di * wr[j];
        }
        inRe = re;
        inIm = im;
    }
    // (the pass of the quarter 4 goes with the last stages, in LastPasses)
    for (int quarter = m / 4; quarter >= 16; quarter /= 4) {
        WithQuarter(
            quarter, [&](auto size) __attribute__((always_inline)) {
                const int q = decltype(size)::value ? decltype(size)::value : quarter;
                for (int start = 0; start < m_n; start += 4 * q) {
                    for (int j = 0; j < q; j += 4) { // (q is a multiple of 4 here)
                        // W^j, W^2j and W^3j of the stage of length 4q (W = e^{-2 pi i / 4q})
                        const int k1 = 2 * q - 4 + j, k2 = q - 4 + j;
                        Rows v;
                        Twiddles w;
                        LoadRows(v, inRe, inIm, start + j, q);
                        LoadTwiddles(w, m_cos.data() + k1, m_sin.data() + k1, m_cos.data() + k2,
                                     m_sin.data() + k2, m_cos3.data() + k1, m_sin3.data() + k1);
                        Radix4Down(v, w);
                        StoreRows(v, re, im, start + j, q);
                    }
                }
            });
        inRe = re;
        inIm = im;
    }
    if (m >= 16) {
        LastPasses(inRe, inIm, re, im);
        return;
    }
    if (inRe != re) { // no pass before the last one (n = 4)
        std::copy(srcRe, srcRe + m_n, re);
        std::copy(srcIm, srcIm + m_n, im);
    }
    // The stages of length 4 and 2: their twiddles are 1 and -i.
    for (int i = 0; i + 3 < m_n; i += 4) {
        const double a0r = re[i] + re[i + 2], a0i = im[i] + im[i + 2];
        const double a2r = re[i] - re[i + 2], a2i = im[i] - im[i + 2];
        const double a1r = re[i + 1] + re[i + 3], a1i = im[i + 1] + im[i + 3];
        const double a3r = im[i + 1] - im[i + 3], a3i = re[i + 3] - re[i + 1]; // (x1 - x3) * -i
        re[i] = a0r + a1r;
        im[i] = a0i + a1i;
        re[i + 1] = a0r - a1r;
        im[i + 1] = a0i - a1i;
        re[i + 2] = a2r + a3r;
        im[i + 2] = a2i + a3i;
        re[i + 3] = a2r - a3r;
        im[i + 3] = a2i - a3i;
    }
}

// The pass of the block quarter 4 (the stages of length 16 and 8) and the stages of length 4 and 2,
// as ForwardToReversed's loops do them one after the other, on each block of sixteen values held in
// vectors: the pass's four rows of four, then, turned into columns, the four values of each row.
[[gnu::always_inline]] inline void Fft::LastPasses(const double* inRe, const double* inIm, double* re,
                                                   double* im) const {
    Twiddles w; // W^j, W^2j and W^3j of the stage of length 16
    LoadTwiddles(w, m_cos.data() + 4, m_sin.data() + 4, m_cos.data(), m_sin.data(), m_cos3.data() + 4,
                 m_sin3.data() + 4);
    for (int start = 0; start < m_n; start += 16) {
        Rows v;
        LoadRows(v, inRe, inIm, start, 4);
        Radix4Down(v, w);
        Transpose(v); // the first, second, third and fourth values of each group of four
        const Four a0r = v.ar + v.cr, a0i = v.ai + v.ci, a2r = v.ar - v.cr, a2i = v.ai - v.ci;
        const Four a1r = v.br + v.dr, a1i = v.bi + v.di, a3r = v.bi - v.di,
                   a3i = v.dr - v.br; // (x1 - x3) * -i
        v = Rows{a0r + a1r, a0i + a1i, a0r - a1r, a0i - a1i, a2r + a3r, a2i + a3i, a2r - a3r, a2i - a3i};
        Transpose(v);
        StoreRows(v, re, im, start, 4);
    }
}

CrossCorrelator::CrossCorrelator(int n)
    : m_full(n), m_half(n / 2), m_zr(static_cast<size_t>(n)), m_zi(static_cast<size_t>(n)),
      m_ur(static_cast<size_t>(n / 2)), m_ui(static_cast<size_t>(n / 2)), m_wr(static_cast<size_t>(n / 2)),
      m_wi(static_cast<size_t>(n / 2)) {
    const int* hrev = m_half.BitReversed();
    for (int k = 0; k < n / 2; ++k) {
        const double a = 2.0 * std::numbers::pi * k / n;
        m_wr[hrev[k]] = std::cos(a);
        m_wi[hrev[k]] = std::sin(a);
    }
}

// Everything between the transforms runs in their bit-reversed order: the spectrum of index k
// sits at position p, that of N - k at the position paired with p (0 and 1 with themselves, and
// in each block [2^b, 2^(b+1)) the mirror image 3 * 2^b - 1 - p); C(k) and C(k + N/2), which the
// real inverse takes together, lie side by side at 2q and 2q + 1, where q is the position of k in
// the half transform's order.
DICT_VECTOR_LOOPS
void CrossCorrelator::Compute(const double* x, const double* y, int lags) {
    const int n = m_full.Size();
    const int h = n / 2;
    double* __restrict zr = m_zr.data();
    double* __restrict zi = m_zi.data();
    m_full.ForwardToReversed(x, y, zr, zi);
    // Cross-spectrum C(k) = conj(X(k)) Y(k) (times 4) with X and Y from Z(k) and conj(Z(N - k)),
    // and from it the input of the real inverse through a transform of half the size:
    // U(k) = E(k) + i O(k), E = C(k) + C(k + N/2), O = (C(k) - C(k + N/2)) e^{+2 pi i k / N};
    // the inverse gives c(2j) + i c(2j + 1). U at position q takes C at positions 2q and 2q + 1.
    // C(N - k) is the conjugate of C(k), bit for bit as computed here, and the positions 2q and
    // 2q + 1 mirror 2q' + 1 and 2q', q' being the mirror image of q in the half transform's
    // order: the two C of q give U at q and at q' both.
    double* __restrict ur = m_ur.data();
    double* __restrict ui = m_ui.data();
    const double* __restrict wr = m_wr.data();
    const double* __restrict wi = m_wi.data();
    // U at q from C at 2q and 2q + 1.
    auto u = [&](int q, double ar, double ai, double br, double bi) __attribute__((always_inline)) {
        const double dr = ar - br, di = ai - bi;
        const double orr = dr * wr[q] - di * wi[q], oi = dr * wi[q] + di * wr[q];
        ur[q] = ar + br - oi;
        ui[q] = ai + bi + orr;
    };
    // C at position p, whose mirror image is m.
    auto c = [&](int p, int m, double& vr, double& vi) __attribute__((always_inline)) {
        const double ar = zr[p], ai = zi[p];
        const double br = zr[m], bi = -zi[m];    // conj(Z(N - k))
        const double xr = ar + br, xi = ai + bi; // 2 X(k)
        const double yr = ai - bi, yi = br - ar; // 2 Y(k) = -i (Z(k) - conj(Z(N - k)))
        vr = xr * yr + xi * yi;
        vi = xr * yi - xi * yr;
    };
    u(0, 4 * zr[0] * zi[0], 0.0, 4 * zr[1] * zi[1], 0.0);
    if (h >= 2) { // positions 2 and 3: each the other's mirror image
        double vr, vi;
        c(2, 3, vr, vi);
        u(1, vr, vi, vr, -vi);
    }
    int hb = 2;
    for (; hb < h && hb < 8; hb <<= 1) { // the half transform's block [hb, 2 hb)
        const int lo = 2 * hb;           // and the full one's block [lo, 2 lo)
        for (int j = 0; j < hb / 2; ++j) {
            const int q = hb + j, qm = 2 * hb - 1 - j;
            double c0r, c0i, c1r, c1i;
            c(2 * q, 3 * lo - 1 - 2 * q, c0r, c0i);
            c(2 * q + 1, 3 * lo - 2 - 2 * q, c1r, c1i);
            u(q, c0r, c0i, c1r, c1i);
            u(qm, c1r, -c1i, c0r, -c0i);
        }
    }
    // The blocks from 8 on, four q at a time with the same arithmetic in each lane: the C of the
    // positions 2q and 2q + 1 are the even and odd values of eight in a row, their mirror images
    // eight in a row backwards, and the U at the four mirror images q' lie backwards too.
    // C from Z at the positions (a) and at their mirror images (b), as c above.
    const auto cv = [](const Four& ar, const Four& ai, const Four& br, const Four& zmi, Four& vr, Four& vi)
        __attribute__((always_inline)) {
        const Four bi = -zmi;
        const Four xr = ar + br, xi = ai + bi;
        const Four yr = ai - bi, yi = br - ar;
        vr = xr * yr + xi * yi;
        vi = xr * yi - xi * yr;
    };
    // U from two C with the twiddles w, as u above, stored at out (backwards: in the opposite order).
    const auto uv = [](const double* wrq, const double* wiq, const Four& ar, const Four& ai, const Four& br,
                       const Four& bi, double* outr, double* outi, bool back) __attribute__((always_inline)) {
        Four twr, twi;
        Load(twr, wrq);
        Load(twi, wiq);
        if (back) {
            Backwards(twr);
            Backwards(twi);
        }
        const Four dr = ar - br, di = ai - bi;
        const Four orr = dr * twr - di * twi, oi = dr * twi + di * twr;
        Four vr = ar + br - oi, vi = ai + bi + orr;
        if (back) {
            Backwards(vr);
            Backwards(vi);
        }
        Store(outr, vr);
        Store(outi, vi);
    };
    for (; hb < h; hb <<= 1) {
        const int lo = 2 * hb;
        for (int j = 0; j < hb / 2; j += 4) {
            const int p = lo + 2 * j;         // 2q for q = hb + j
            const int t = 2 * lo - 8 - 2 * j; // the lowest of the eight mirror images
            Four pr0, pr1, pi0, pi1, mr0, mr1, mi0, mi1;
            Load(pr0, zr + p);
            Load(pr1, zr + p + 4);
            Load(pi0, zi + p);
            Load(pi1, zi + p + 4);
            Load(mr0, zr + t);
            Load(mr1, zr + t + 4);
            Load(mi0, zi + t);
            Load(mi1, zi + t + 4);
            Four c0r, c0i, c1r, c1i;
            cv(__builtin_shufflevector(pr0, pr1, 0, 2, 4, 6), __builtin_shufflevector(pi0, pi1, 0, 2, 4, 6),
               __builtin_shufflevector(mr0, mr1, 7, 5, 3, 1), __builtin_shufflevector(mi0, mi1, 7, 5, 3, 1),
               c0r, c0i);
            cv(__builtin_shufflevector(pr0, pr1, 1, 3, 5, 7), __builtin_shufflevector(pi0, pi1, 1, 3, 5, 7),
               __builtin_shufflevector(mr0, mr1, 6, 4, 2, 0), __builtin_shufflevector(mi0, mi1, 6, 4, 2, 0),
               c1r, c1i);
            const int q = hb + j, qm = 2 * hb - 4 - j; // qm: the lowest of the four mirror images
            uv(wr + q, wi + q, c0r, c0i, c1r, c1i, ur + q, ui + q, false);
            uv(wr + qm, wi + qm, c1r, -c1i, c0r, -c0i, ur + qm, ui + qm, true);
        }
    }
    m_half.InverseReversed(ur, ui, (lags + 1) / 2);
}

void CrossCorrelator::Correlate(const double* x, const double* y, double* out, int lags) {
    lags = std::min(lags, Size());
    Compute(x, y, lags);
    for (int j = 0; 2 * j + 1 < lags; ++j) {
        out[2 * j] = m_ur[j];
        out[2 * j + 1] = m_ui[j];
    }
    if (lags & 1)
        out[lags - 1] = m_ur[lags >> 1];
}

namespace {
// The first lag of the largest value, the even lags' values in ev (even of them, at least 1), the
// odd ones' in od (odd, even or even - 1 of them). Four of each at a time, each lane keeping the
// first place of its largest value; then the first of the lanes' largest, and the rest one by one.
DICT_VECTOR_LOOPS
int FirstLargest(const double* ev, const double* od, int even, int odd) {
    double best = ev[0];
    int lag = 0, j = 1;
    if (odd >= 4) {
        using Lags = long long __attribute__((vector_size(32)));
        Four be, bo;
        Load(be, ev);
        Load(bo, od);
        Lags le = {0, 2, 4, 6}, lo = {1, 3, 5, 7};
        Lags ie = le, io = lo;
        for (j = 4; j + 4 <= odd; j += 4) {
            Four e, o;
            Load(e, ev + j);
            Load(o, od + j);
            le += 8;
            lo += 8;
            const Lags ge = e > be, go = o > bo;
            be = ge ? e : be;
            ie = ge ? le : ie;
            bo = go ? o : bo;
            io = go ? lo : io;
        }
        lag = static_cast<int>(ie[0]);
        for (int k = 0; k < 4; ++k) {
            const double v[2] = {be[k], bo[k]};
            const int l[2] = {static_cast<int>(ie[k]), static_cast<int>(io[k])};
            for (int i = 0; i < 2; ++i) {
                if (v[i] > best || (v[i] == best && l[i] < lag)) {
                    best = v[i];
                    lag = l[i];
                }
            }
        }
    } else if (odd && od[0] > best) {
        best = od[0];
        lag = 1;
    }
    for (; j < even; ++j) {
        if (ev[j] > best) {
            best = ev[j];
            lag = 2 * j;
        }
        if (j < odd && od[j] > best) {
            best = od[j];
            lag = 2 * j + 1;
        }
    }
    return lag;
}
} // namespace

int CrossCorrelator::BestLag(const double* x, const double* y, int lags) {
    lags = std::min(lags, Size());
    if (lags <= 0)
        return 0;
    Compute(x, y, lags);
    // The even lags in m_ur, the odd ones in m_ui.
    return FirstLargest(m_ur.data(), m_ui.data(), (lags + 1) / 2, lags / 2);
}

} // namespace dict::audio
