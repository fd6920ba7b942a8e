#pragma once
// GSM 06.10 full-rate decoding in the WAV framing of format 0x31: a block of 65 bytes holds two
// frames of 160 samples as one stream of 520 bits, least significant bit first (the 76
// parameters of the first frame, then those of the second).
//
// The arithmetic is the standard's 16-bit fixed point, saturation and rounding included, so that
// every sample is the one the standard gives; a block is decoded in one go, in plain loops, with
// nothing allocated.

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define DICT_GSM_VECTOR 1 // the synthesis filter on the vector unit where the processor has SSE4.1
#else
#define DICT_GSM_VECTOR 0
#endif

namespace dict::acm {
class GsmDecoder {
public:
    static constexpr int kBlockBytes = 65;
    static constexpr int kBlockSamples = 320;

    // vector: use the vector unit where the processor has one (false: the plain loops only; both
    // give the same samples).
    explicit GsmDecoder(bool vector = true);
    // The state of a new stream: silence behind it.
    void Reset();
    // Decodes one block of kBlockBytes into kBlockSamples samples.
    void DecodeBlock(const uint8_t* in, int16_t* out);

private:
    // One frame whose parameters start at bit `first` of `bits` (read up to 8 bytes beyond it).
    void DecodeFrame(const uint8_t* bits, int first, int16_t* out);
    // The long-term prediction of one sub-frame of 40 samples from the residual a lag back.
    void Predict(int gain, const int16_t* past, int16_t* d) const;
    // The short-term synthesis filter with the reflection coefficients rp over `count` samples of
    // the residual, followed by the de-emphasis and the output scaling.
    void Synthesise(const int* rp, int count, const int16_t* residual, int16_t* out);

    // The reconstructed long-term residual: 120 samples of history, then the frame's 160.
    int16_t m_dp[120 + 160];
    int m_nrp;             // the last valid lag of the long-term predictor
    int16_t m_larpp[2][8]; // decoded log-area ratios of the previous and of this frame
    int m_cur;             // which of m_larpp is this frame's
    int16_t m_v[8];        // the lattice filter's state
    int m_msr;             // the de-emphasis filter's state
    bool m_vector = false;
};
} // namespace dict::acm
