#include "ToneDetect.h"

#include <cmath>
#include <utility>

std::vector<ToneCplx> MakeToneTwiddles() {
    std::vector<ToneCplx> t(TONE_N);
    for (int k = 0; k < TONE_N; ++k) {
        double a = 2.0 * M_PI * k / TONE_N;
        t[k] = ToneCplx(std::cos(a), -std::sin(a));
    }
    return t;
}

void ToneFFT(ToneCplx* x, const ToneCplx* twiddle, int N) {
    if (N < 2 || N > TONE_N || (N & (N - 1)))
        return;
    int stride = TONE_N / N;
    for (int span = N / 2; span >= 1; span /= 2, stride *= 2) {
        for (int j = 0; j < span; ++j) {
            const ToneCplx w = twiddle[j * stride];
            for (int i = j; i < N; i += 2 * span) {
                ToneCplx a = x[i], b = x[i + span];
                x[i] = a + b;
                x[i + span] = (a - b) * w;
            }
        }
    }
    // Bit reversal.
    for (int i = 1, j = 0; i < N; ++i) {
        int bit = N >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (int k = 1; k < N / 2; ++k)
        std::swap(x[k], x[N - k]);
}

namespace {
double Power(const ToneCplx& c) {
    return c.real() * c.real() + c.imag() * c.imag();
}
// The band power around bin b; false when the band does not lie inside the usable bins.
bool Band(const ToneCplx* x, int N, int b, double& out) {
    if (b - 1 < 1 || b + 2 > N / 2 - 1)
        return false;
    double s = 0;
    for (int k = b - 1; k <= b + 2; ++k)
        s += Power(x[k]);
    out = s / (2.0 * N * N);
    return true;
}
} // namespace

BOOL FindTone(ToneCplx* x, const ToneCplx* twiddle, int N, int b1, int b2, double t) {
    if (N < 8)
        return FALSE;
    ToneFFT(x, twiddle, N);
    double mean = 0;
    for (int k = 1; k <= N / 2 - 2; ++k)
        mean += 2.0 * Power(x[k]) / (static_cast<double>(N) * N * (N - 2));
    double band1 = 0;
    if (!Band(x, N, b1, band1) || !(band1 * t > mean))
        return FALSE;
    if (b2 > 0) {
        double band2 = 0;
        return Band(x, N, b2, band2) && band2 * t > mean;
    }
    return TRUE;
}

int ToneBin(int frequency, DWORD samplesPerSec) {
    if (samplesPerSec == 0)
        return 0;
    long long b = static_cast<long long>(frequency) * TONE_N / static_cast<long long>(samplesPerSec);
    if (b > 1 << 30)
        b = 1 << 30;
    if (b < -(1 << 30))
        b = -(1 << 30);
    return static_cast<int>(b);
}

CToneDetector::CToneDetector(int freq1, int freq2, double tolerance, const WAVEFORMATEX* format)
    : m_twiddle(MakeToneTwiddles()), m_work(TONE_N), m_tol(tolerance) {
    DWORD rate = format ? format->nSamplesPerSec : 0;
    m_b1 = ToneBin(freq1, rate);
    m_b2 = ToneBin(freq2, rate);
    m_bits = format ? format->wBitsPerSample : 16;
    m_block = format && format->nBlockAlign ? format->nBlockAlign : 2;
}

BOOL CToneDetector::Detect(const BYTE* atom, DWORD length) {
    for (int i = 0; i < TONE_N; ++i) {
        DWORD at = static_cast<DWORD>(i) * m_block;
        double v;
        if (m_bits == 8)
            v = at < length ? atom[at] : 128.0;
        else
            v = at + 1 < length ? static_cast<short>(atom[at] | (atom[at + 1] << 8)) : 0.0;
        m_work[i] = ToneCplx(v, 0.0);
    }
    return FindTone(m_work.data(), m_twiddle.data(), TONE_N, m_b1, m_b2, m_tol);
}
