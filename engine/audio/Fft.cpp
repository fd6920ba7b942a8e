#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dict::audio {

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
        }
    }
}

// Built for AVX2 as well where the processor has it (chosen at load time): the butterflies of a
// stage run over contiguous arrays and vectorise.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif
void Fft::Transform(double* re, double* im, const double* sines, bool reversed) const {
    if (!reversed) {
        for (size_t s = 0; s < m_swap.size(); s += 2) {
            const int i = m_swap[s], j = m_swap[s + 1];
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // The stages of length 2 and 4 together: their twiddles are 1 and -i (forward) or +i.
    const double rot = sines == m_sin.data() ? 1.0 : -1.0; // multiplying by -i rot
    for (int i = 0; i + 3 < m_n; i += 4) {
        const double a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
        const double a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
        const double b0r = re[i + 2] + re[i + 3], b0i = im[i + 2] + im[i + 3];
        const double b1r = re[i + 2] - re[i + 3], b1i = im[i + 2] - im[i + 3];
        // b1 * (-i rot) = (b1i rot, -b1r rot)
        const double tr = b1i * rot, ti = -b1r * rot;
        re[i] = a0r + b0r;
        im[i] = a0i + b0i;
        re[i + 2] = a0r - b0r;
        im[i + 2] = a0i - b0i;
        re[i + 1] = a1r + tr;
        im[i + 1] = a1i + ti;
        re[i + 3] = a1r - tr;
        im[i + 3] = a1i - ti;
    }
    if (m_n < 4) {
        return;
    }
    // The stages from the length 8 on, two at a time where two remain: blocks of m sorted become
    // blocks of 4m in one pass over the data. The arithmetic is that of the two stages one after
    // the other, element for element; only the passes are fewer. The twiddles of the stage of
    // length len start at len / 2 - 4 in the tables.
    int m = 4;
    for (; 4 * m <= m_n; m *= 4) {
        const double* w2r = m_cos.data() + (m - 4); // stage 2m
        const double* w2i = sines + (m - 4);
        const double* w4r = m_cos.data() + (2 * m - 4); // stage 4m
        const double* w4i = sines + (2 * m - 4);
        for (int start = 0; start < m_n; start += 4 * m) {
            double* __restrict ar = re + start;
            double* __restrict ai = im + start;
            double* __restrict br = ar + m;
            double* __restrict bi = ai + m;
            double* __restrict cr = br + m;
            double* __restrict ci = bi + m;
            double* __restrict dr = cr + m;
            double* __restrict di = ci + m;
#pragma GCC ivdep
            for (int j = 0; j < m; ++j) {
                // stage 2m: (a, b) and (c, d) with the twiddle j
                const double tbr = br[j] * w2r[j] - bi[j] * w2i[j];
                const double tbi = br[j] * w2i[j] + bi[j] * w2r[j];
                const double tdr = dr[j] * w2r[j] - di[j] * w2i[j];
                const double tdi = dr[j] * w2i[j] + di[j] * w2r[j];
                const double Ar = ar[j] + tbr, Ai = ai[j] + tbi, Br = ar[j] - tbr, Bi = ai[j] - tbi;
                const double Cr = cr[j] + tdr, Ci = ci[j] + tdi, Dr = cr[j] - tdr, Di = ci[j] - tdi;
                // stage 4m: (A, C) with the twiddle j, (B, D) with the twiddle j + m
                const double tcr = Cr * w4r[j] - Ci * w4i[j];
                const double tci = Cr * w4i[j] + Ci * w4r[j];
                const double uDr = Dr * w4r[j + m] - Di * w4i[j + m];
                const double uDi = Dr * w4i[j + m] + Di * w4r[j + m];
                ar[j] = Ar + tcr;
                ai[j] = Ai + tci;
                cr[j] = Ar - tcr;
                ci[j] = Ai - tci;
                br[j] = Br + uDr;
                bi[j] = Bi + uDi;
                dr[j] = Br - uDr;
                di[j] = Bi - uDi;
            }
        }
    }
    if (2 * m == m_n) { // one stage left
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

CrossCorrelator::CrossCorrelator(int n)
    : m_full(n), m_half(n / 2), m_zr(static_cast<size_t>(n)), m_zi(static_cast<size_t>(n)),
      m_ur(static_cast<size_t>(n / 2)), m_ui(static_cast<size_t>(n / 2)), m_wr(static_cast<size_t>(n / 2)),
      m_wi(static_cast<size_t>(n / 2)) {
    for (int k = 0; k < n / 2; ++k) {
        const double a = 2.0 * std::numbers::pi * k / n;
        m_wr[k] = std::cos(a);
        m_wi[k] = std::sin(a);
    }
}

void CrossCorrelator::Correlate(const double* x, const double* y, double* out, int lags) {
    const int n = m_full.Size();
    const int h = n / 2;
    double* zr = m_zr.data();
    double* zi = m_zi.data();
    const int* rev = m_full.BitReversed();
    for (int k = 0; k < n; ++k) {
        zr[rev[k]] = x[k];
        zi[rev[k]] = y[k];
    }
    m_full.ForwardReversed(zr, zi);
    // Cross-spectrum C(k) = conj(X(k)) Y(k) (times 4) for k = 0 .. N/2, written over Z(k): the
    // Z(N - k) it also needs lies above N/2 for every k < N/2 and is not overwritten.
    for (int k = 0; k <= h; ++k) {
        const int m = (n - k) & (n - 1);
        const double ar = zr[k], ai = zi[k];
        const double cr = zr[m], ci = -zi[m];    // conj(Z(N - k))
        const double xr = ar + cr, xi = ai + ci; // 2 X(k)
        const double yr = ai - ci, yi = cr - ar; // 2 Y(k) = -i (Z(k) - conj(Z(N - k)))
        zr[k] = xr * yr + xi * yi;
        zi[k] = xr * yi - xi * yr;
    }
    // The real inverse through a transform of half the size:
    // U(k) = E(k) + i O(k), E = C(k) + C(k + N/2), O = (C(k) - C(k + N/2)) e^{+2 pi i k / N},
    // with C(k + N/2) = conj(C(N/2 - k)); the inverse gives c(2j) + i c(2j + 1).
    double* ur = m_ur.data();
    double* ui = m_ui.data();
    const int* hrev = m_half.BitReversed();
    for (int k = 0; k < h; ++k) {
        const double ar = zr[k], ai = zi[k];
        const double br = zr[h - k], bi = -zi[h - k];
        const double dr = ar - br, di = ai - bi;
        const double orr = dr * m_wr[k] - di * m_wi[k], oi = dr * m_wi[k] + di * m_wr[k];
        ur[hrev[k]] = ar + br - oi;
        ui[hrev[k]] = ai + bi + orr;
    }
    m_half.InverseReversed(ur, ui);
    lags = std::min(lags, n);
    for (int j = 0; 2 * j + 1 < lags; ++j) {
        out[2 * j] = ur[j];
        out[2 * j + 1] = ui[j];
    }
    if (lags & 1)
        out[lags - 1] = ur[lags >> 1];
}

} // namespace dict::audio
