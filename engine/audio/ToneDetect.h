#pragma once
// Tone detection for voice-operated recording: a stretch in which one or two given frequencies
// dominate the spectrum counts as a pause. One block is 1024 sample frames; the first channel's
// samples form the real part of the analysis input (8-bit as 0..255, 16-bit signed).

#include "Fft.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <vector>

constexpr int TONE_N = 1024;

// In place on fft.Size() complex values held as real and imaginary parts: the spectrum with
// X(N - k) at k (the tables and the size are the transform's). Only the power of each bin is
// read afterwards.
void ToneFFT(double* re, double* im, const dict::audio::Fft& fft);
// Runs the FFT over the data and tells whether the tone is there: the four bins from b - 1 around
// each band bin, weighted by the tolerance, must exceed the mean power (band 2 only when b2 > 0).
// Band bins whose four bins fall outside 1 .. N/2 - 1 never count as present.
BOOL FindTone(double* re, double* im, const dict::audio::Fft& fft, int b1, int b2, double t);
// The band bin of a frequency: frequency * 1024 / samples per second (integer division).
int ToneBin(int frequency, DWORD samplesPerSec);

// The per-stage detector: the tables, the band bins and the tolerance.
class CToneDetector {
public:
    CToneDetector(int freq1, int freq2, double tolerance, const WAVEFORMATEX* format);
    // One atom of TONE_N frames in the detector's format (shorter data is padded with silence).
    BOOL Detect(const BYTE* atom, DWORD length);

private:
    dict::audio::Fft m_fft;
    std::vector<double> m_re;
    std::vector<double> m_im;
    int m_b1, m_b2;
    double m_tol;
    WORD m_bits, m_block;
};
