#pragma once
// Tone detection for voice-operated recording: a stretch in which one or two given frequencies
// dominate the spectrum counts as a pause. One block is 1024 sample frames; the first channel's
// samples form the real part of the analysis input (8-bit as 0..255, 16-bit signed).

#include "WaveFormat.h"
#include "WinTypes.h"

#include <complex>
#include <vector>

constexpr int TONE_N = 1024;

using ToneCplx = std::complex<double>;

// The twiddle table of TONE_N entries: (cos(2 pi k / N), -sin(2 pi k / N)).
std::vector<ToneCplx> MakeToneTwiddles();
// In-place radix-2 FFT (decimation in frequency) of N values, N a power of two up to TONE_N; the
// table is used with the stride TONE_N / N.
void ToneFFT(ToneCplx* data, const ToneCplx* twiddle, int N);
// Runs the FFT over data and tells whether the tone is there: the four bins from b - 1 around
// each band bin, weighted by the tolerance, must exceed the mean power (band 2 only when b2 > 0).
// Band bins whose four bins fall outside 1 .. N/2 - 1 never count as present.
BOOL FindTone(ToneCplx* data, const ToneCplx* twiddle, int N, int b1, int b2, double t);
// The band bin of a frequency: frequency * 1024 / samples per second (integer division).
int ToneBin(int frequency, DWORD samplesPerSec);

// The per-stage detector: the tables, the band bins and the tolerance.
class CToneDetector {
public:
    CToneDetector(int freq1, int freq2, double tolerance, const WAVEFORMATEX* format);
    // One atom of TONE_N frames in the detector's format (shorter data is padded with silence).
    BOOL Detect(const BYTE* atom, DWORD length);

private:
    std::vector<ToneCplx> m_twiddle;
    std::vector<ToneCplx> m_work;
    int m_b1, m_b2;
    double m_tol;
    WORD m_bits, m_block;
};
