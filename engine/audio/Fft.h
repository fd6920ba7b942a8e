#pragma once
// A radix-2 fast Fourier transform of a fixed power-of-two size, and the circular
// cross-correlation of two real sequences built on it. Tables are made once at construction;
// the transforms allocate nothing.

#include <vector>

// Loops over samples built for AVX2 and AVX-512 as well where the processor has them (chosen at
// load time). Multiplies and adds are never fused, so every processor computes the same samples.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DICT_VECTOR_LOOPS                                                                                    \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"),                             \
                   optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")))
#else
#define DICT_VECTOR_LOOPS
#endif

namespace dict::audio {

class Fft {
public:
    // n: a power of two, at least 4.
    explicit Fft(int n);
    int Size() const { return m_n; }
    // In place on n complex values held as separate real and imaginary parts. Forward uses the
    // exponent -2 pi i k n / N, Inverse +2 pi i k n / N; neither scales.
    void Forward(double* re, double* im) const { Transform(re, im, false, false, m_n); }
    void Inverse(double* re, double* im) const { Transform(re, im, true, false, m_n); }
    // The forward transform of values in natural order (from src) into re and
    // im, the spectrum in bit-reversed order (value k at BitReversed()[k]); the inverse of values
    // in that order that gives them back in natural order. Together they spare a caller that only
    // multiplies spectra the reordering.
    void ForwardToReversed(const double* srcRe, const double* srcIm, double* re, double* im) const;
    // need: the outputs wanted, from the first (the others are left unfinished where that saves
    // work).
    void InverseReversed(double* re, double* im, int need) const { Transform(re, im, true, true, need); }
    const int* BitReversed() const { return m_rev.data(); }

private:
    void Transform(double* re, double* im, bool inverse, bool reversed, int need) const;
    void FirstPasses(double* re, double* im, const double* sines, double rot) const;
    void LastPasses(const double* inRe, const double* inIm, double* re, double* im) const;

    int m_n;
    std::vector<int> m_rev;  // the bit-reversed index of each index
    std::vector<int> m_swap; // pairs (i, j) with i < j to exchange for the bit-reversed order
    // Twiddles of every stage from the length 8 on, one after the other: for the stage of length
    // len, cos and sin of -2 pi j / len for j < len / 2 (sinInv: the sines negated).
    std::vector<double> m_cos;
    std::vector<double> m_sin;
    std::vector<double> m_sinInv;
    std::vector<double> m_cos3; // cos and sin of -2 pi 3j / len, for the forward passes
    std::vector<double> m_sin3;
};

// c(m) = sum over k < N of x(k) * y((k + m) mod N) for two real sequences of length N, times 4N
// (a positive constant: the position of the largest value is what the callers want).
class CrossCorrelator {
public:
    explicit CrossCorrelator(int n);
    int Size() const { return m_full.Size(); }
    // Writes c(0) .. c(lags - 1); lags at most N.
    void Correlate(const double* x, const double* y, double* out, int lags);
    // The first m < lags of the largest c(m), from the values Correlate writes.
    int BestLag(const double* x, const double* y, int lags);

private:
    // c(2j) in m_ur[j] and c(2j + 1) in m_ui[j], for 2j, 2j + 1 < lags.
    void Compute(const double* x, const double* y, int lags);

    Fft m_full;               // N points: x and y as one complex sequence
    Fft m_half;               // N / 2 points: the real inverse
    std::vector<double> m_zr; // N values each
    std::vector<double> m_zi;
    std::vector<double> m_ur; // N / 2 values each
    std::vector<double> m_ui;
    // cos, sin of +2 pi k / N for k < N / 2, in the half transform's bit-reversed order
    std::vector<double> m_wr;
    std::vector<double> m_wi;
};

} // namespace dict::audio
