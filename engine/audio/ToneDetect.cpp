/*
 * Decides whether one or two frequencies stand out in a block of PCM audio. The constructor turns
 * the frequencies into bin numbers once; each Detect call then decodes the first channel into
 * m_re, clears m_im and has FindTone transform both in place and compare band power with the mean.
 * Those buffers are overwritten per call, so calls on one detector must not overlap.
 */
#include "ToneDetect.h"

#include <cmath>

void ToneFFT(double* re, double* im, const dict::audio::Fft& fft) {
    // The inverse direction is the forward spectrum with the bins k and N - k exchanged.
    fft.Inverse(re, im);
}

namespace {
double Power(const double* re, const double* im, int k) {
    return re[k] * re[k] + im[k] * im[k];
}
// The band power around bin b; false when the band does not lie inside the usable bins.
bool Band(const double* re, const double* im, int N, int b, double& out) {
    if (b - 1 < 1 || b + 2 > N / 2 - 1)
        return false;
    double s = 0;
    for (int k = b - 1; k <= b + 2; ++k)
        s += Power(re, im, k);
    // Equals the average over the four bins of 2 * Power / N^2.
    out = s / (2.0 * N * N);
    return true;
}
} // namespace

BOOL FindTone(double* re, double* im, const dict::audio::Fft& fft, int b1, int b2, double t) {
    const int N = fft.Size();
    if (N < 8)
        return FALSE;
    ToneFFT(re, im, fft);
    double mean = 0;
    // Bin 0 is left out, so the constant 128 offset of 8-bit samples does not raise the mean.
    for (int k = 1; k <= N / 2 - 2; ++k)
        mean += 2.0 * Power(re, im, k) / (static_cast<double>(N) * N * (N - 2));
    double band1 = 0;
    // The strict comparison makes silence, 0 against 0, count as no tone.
    if (!Band(re, im, N, b1, band1) || !(band1 * t > mean))
        return FALSE;
    // A second frequency that rounds down to bin 0 is ignored, while bin 1 makes the result FALSE.
    if (b2 > 0) {
        double band2 = 0;
        return Band(re, im, N, b2, band2) && band2 * t > mean;
    }
    return TRUE;
}

int ToneBin(int frequency, DWORD samplesPerSec) {
    if (samplesPerSec == 0)
        return 0;
    // 1000 Hz at 8000 samples per second gives 1024000 / 8000 = bin 128; the product needs 64
    // bits.
    long long b = static_cast<long long>(frequency) * TONE_N / static_cast<long long>(samplesPerSec);
    // The clamp keeps the cast and Band's b + 2 within int range.
    if (b > 1 << 30)
        b = 1 << 30;
    if (b < -(1 << 30))
        b = -(1 << 30);
    return static_cast<int>(b);
}

CToneDetector::CToneDetector(int freq1, int freq2, double tolerance, const WAVEFORMATEX* format)
    : m_fft(TONE_N), m_re(TONE_N), m_im(TONE_N), m_tol(tolerance) {
    // Without a format both bins become 0, so Detect returns FALSE.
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
        // Any depth other than 8 is decoded as little-endian 16-bit.
        if (m_bits == 8)
            v = at < length ? atom[at] : 128.0;
        else
            v = at + 1 < length ? static_cast<short>(atom[at] | (atom[at + 1] << 8)) : 0.0;
        m_re[i] = v;
        m_im[i] = 0.0;
    }
    return FindTone(m_re.data(), m_im.data(), m_fft, m_b1, m_b2, m_tol);
}
