#include "Fft.h"

#include <cmath>
#include <numbers>

namespace dict::audio {

Fft::Fft(int n) : m_n(n) {
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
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
void Fft::Transform(double* re, double* im, const double* sines) const {
    for (size_t s = 0; s < m_swap.size(); s += 2) {
        const int i = m_swap[s], j = m_swap[s + 1];
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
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
    size_t table = 0;
    for (int len = 8; len <= m_n; len <<= 1) {
        const int half = len >> 1;
        const double* wr = m_cos.data() + table;
        const double* wi = sines + table;
        table += static_cast<size_t>(half);
        for (int start = 0; start < m_n; start += len) {
            double* __restrict ar = re + start;
            double* __restrict ai = im + start;
            double* __restrict br = ar + half;
            double* __restrict bi = ai + half;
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
    for (int k = 0; k < n; ++k) {
        zr[k] = x[k];
        zi[k] = y[k];
    }
    m_full.Forward(zr, zi);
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
    for (int k = 0; k < h; ++k) {
        const double ar = zr[k], ai = zi[k];
        const double br = zr[h - k], bi = -zi[h - k];
        const double dr = ar - br, di = ai - bi;
        const double orr = dr * m_wr[k] - di * m_wi[k], oi = dr * m_wi[k] + di * m_wr[k];
        ur[k] = ar + br - oi;
        ui[k] = ai + bi + orr;
    }
    m_half.Inverse(ur, ui);
    for (int m = 0; m < lags && m < n; ++m)
        out[m] = (m & 1) ? ui[m >> 1] : ur[m >> 1];
}

} // namespace dict::audio
