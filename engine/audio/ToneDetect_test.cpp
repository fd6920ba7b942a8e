// Tone detection: one or two frequencies that dominate a block of 1024 frames.

#include "ToneDetect.h"

#include "PcmFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using dict::test::Pcm;

namespace {
// 1024 frames of the sum of the given sines (amplitude each), with a little noise.
std::vector<BYTE> Block(const WAVEFORMATEX& f, std::vector<double> freqs, double amp = 8000) {
    std::vector<BYTE> out(TONE_N * f.nBlockAlign);
    unsigned noise = 12345;
    for (int i = 0; i < TONE_N; ++i) {
        double v = 0;
        for (double fr : freqs)
            v += amp * std::sin(2 * M_PI * fr * i / f.nSamplesPerSec);
        noise = noise * 1103515245u + 12345u;
        v += static_cast<double>((noise >> 16) % 200) - 100.0;
        if (f.wBitsPerSample == 8) {
            out[i] = static_cast<BYTE>(std::lround(128 + v / 256));
        } else {
            short s = static_cast<short>(std::lround(v));
            out[2 * i] = static_cast<BYTE>(s);
            out[2 * i + 1] = static_cast<BYTE>(s >> 8);
        }
    }
    return out;
}
} // namespace

TEST(ToneDetect, FFTGivesThePowerSpectrumOfASine) {
    for (int N : {16, 256, 1024}) {
        const dict::audio::Fft fft(N);
        std::vector<double> re(N), im(N);
        const int bin = N / 8;
        for (int i = 0; i < N; ++i)
            re[i] = std::cos(2 * M_PI * bin * i / N);
        ToneFFT(re.data(), im.data(), fft);
        for (int k = 0; k < N; ++k) {
            double p = re[k] * re[k] + im[k] * im[k];
            if (k == bin || k == N - bin)
                EXPECT_NEAR(static_cast<double>(N) * N / 4, p, 1e-6 * N * N) << N << " bin " << k;
            else
                EXPECT_NEAR(0.0, p, 1e-6 * N) << N << " bin " << k;
        }
    }
}

TEST(ToneDetect, OneAndTwoFrequencies) {
    struct Case {
        const char* what;
        std::vector<double> present;
        int f1, f2;
        WORD bits;
        BOOL tone;
    } cases[] = {
        {"sine at freq1, no freq2", {1000}, 1000, 0, 16, TRUE},
        {"sine at freq1, freq2 absent", {1000}, 1000, 2000, 16, FALSE},
        {"both sines", {1000, 2000}, 1000, 2000, 16, TRUE},
        {"only freq2", {2000}, 1000, 2000, 16, FALSE},
        {"other frequency", {3000}, 1000, 0, 16, FALSE},
        {"8-bit sine", {1000}, 1000, 0, 8, TRUE},
        {"silence", {}, 1000, 0, 16, FALSE},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX f = Pcm(8000, c.bits);
        CToneDetector d(c.f1, c.f2, 0.1, &f); // the default tolerance
        std::vector<BYTE> b = Block(f, c.present);
        EXPECT_EQ(c.tone, d.Detect(b.data(), static_cast<DWORD>(b.size()))) << c.what;
    }
    // Pure silence: mean 0 and the strict comparison never holds, 16-bit zeros and 8-bit 128s.
    for (WORD bits : {WORD(8), WORD(16)}) {
        WAVEFORMATEX f = Pcm(8000, bits);
        std::vector<BYTE> b(TONE_N * f.nBlockAlign, bits == 8 ? 128 : 0);
        CToneDetector d(1000, 0, 1e9, &f);
        EXPECT_FALSE(d.Detect(b.data(), static_cast<DWORD>(b.size())));
    }
}

// Frequencies from the options can be anything: bins outside the spectrum must neither read
// outside the analysis data nor report a tone.
TEST(ToneDetect, FrequenciesOutsideTheSpectrumAreNeverPresent) {
    WAVEFORMATEX f = Pcm(8000, 16);
    std::vector<BYTE> b = Block(f, {1000});
    for (int f1 : {-5000, -1, 0, 3, 3990, 4000, 8000, 1 << 30, -(1 << 30)}) {
        CToneDetector d(f1, 0, 1e6, &f);
        EXPECT_FALSE(d.Detect(b.data(), static_cast<DWORD>(b.size()))) << f1;
        CToneDetector d2(1000, f1, 1e6, &f);
        EXPECT_EQ(ToneBin(f1, 8000) <= 0 ? TRUE : FALSE, d2.Detect(b.data(), static_cast<DWORD>(b.size())))
            << f1;
    }
}
