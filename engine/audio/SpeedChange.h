#pragma once
// Playback speed change on PCM blocks in the playback device's format. CPlaySpeed takes the blocks
// that playback produces and returns blocks that play faster or slower: method 0 drops or repeats
// whole sample frames (the pitch moves with the speed), any other method keeps the pitch with
// CTimeStretch, an overlap-add stretcher that places each new piece where it best continues the
// previous one (the lag of the largest cross-correlation, computed with an FFT).
//
// Both objects only take and give sample blocks; they do no I/O and allocate nothing per block.

#include "Fft.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <memory>
#include <vector>

class CTimeStretch {
public:
    // ratio: 1 / speed. The format must be one the stretcher serves (Serves).
    CTimeStretch(double ratio, const WAVEFORMATEX* format);
    // PCM, 1 or 2 channels, 8 or 16 bits.
    static BOOL Serves(const WAVEFORMATEX* format);

    // Consumes GetInFrames() sample frames of input and writes GetHop() sample frames, or none
    // while the analysis buffer first fills after construction or Reset: the first piece written
    // then starts with the first input sample, so that a start never fades in from silence.
    // Input null: a step of silence that brings out what the buffer still holds at the end of
    // the sound (see GetOwedSteps). Returns the sample frames written.
    int ProcessFrame(const BYTE* input, BYTE* output);
    // Empties the history: analysis buffer, fade tail and reference.
    void Reset();
    // Steps of input that have not yet given their output: the steps of silence that bring out the
    // rest of the sound at its end, so that the output is as long as the input steps call for.
    int GetOwedSteps() const { return m_inSteps - m_outSteps; }

    int GetFftSize() const { return m_n; }
    int GetWindow() const { return m_w; }
    int GetSearch() const { return m_s; }
    int GetHop() const { return m_h; }
    int GetInFrames() const { return m_in; }
    DWORD GetFrameInBytes() const { return static_cast<DWORD>(m_in) * m_frameBytes; }
    DWORD GetFrameOutBytes() const { return static_cast<DWORD>(m_h) * m_frameBytes; }
    // The lag the last step chose, from the analysis buffer's start (the first piece after a
    // start lies before it, at the first input sample).
    int GetLastLag() const { return m_lastLag; }

private:
    int m_n = 0;
    int m_w = 0;
    int m_s = 0;
    int m_h = 0;
    int m_len = 0; // analysis buffer: 2S + 3H samples
    int m_in = 0;
    int m_channels = 1;
    int m_bytesPerSample = 2;
    DWORD m_frameBytes = 2;
    std::vector<double> m_store; // the analysis buffer (L samples from m_start) and room to move on
    int m_start = 0;
    std::vector<double> m_tail;
    std::vector<double> m_window; // the rising half of the window
    std::vector<double> m_fall;   // the falling half
    std::vector<double> m_flat;   // ones: the first piece after a start comes in whole
    std::vector<double> m_ref; // N values: the reference, zero from W on
    bool m_refZero = true;     // the reference holds only zeros
    std::vector<int16_t> m_mixed; // one step's output samples
    dict::audio::CrossCorrelator m_correlator;
    int m_lastLag = 0;
    int m_filled = 0;   // input samples taken since the start, up to L: the buffer is full at L
    int m_inSteps = 0;  // steps of input since the start
    int m_outSteps = 0; // steps that wrote output
};

class CPlaySpeed {
public:
    CPlaySpeed();
    ~CPlaySpeed();
    CPlaySpeed(const CPlaySpeed&) = delete;
    CPlaySpeed& operator=(const CPlaySpeed&) = delete;

    // Blocks of blockSize bytes in the format (not owned; it must outlive the changer's use).
    void Init(DWORD blockSize, const WAVEFORMATEX* format);
    // Takes effect only when speed or method differ from the current ones.
    void SetSpeed(double speed, int method);
    // Empties the buffered input and the stretcher's history.
    void Reset();
    // A stretcher exists and holds enough input for its next output.
    BOOL IsFull() const;
    // Takes a block (input null or length 0: none) and writes at most room bytes to output.
    // Returns the input bytes used (0: nothing came out; with input, feed the next block).
    DWORD Process(const BYTE* input, DWORD length, BYTE* output, DWORD room, DWORD* written);

    double GetSpeed() const { return m_speed; }
    int GetMethod() const { return m_method; }
    DWORD GetBuffered() const { return m_buffered; }
    DWORD GetCapacity() const { return m_capacity; }
    const CTimeStretch* GetStretcher() const { return m_stretcher.get(); }
    DWORD GetFrameInBytes() const { return m_frameIn; }
    DWORD GetFrameOutBytes() const { return m_frameOut; }

private:
    DWORD DropRepeat(const BYTE* input, DWORD length, BYTE* output, DWORD room, DWORD* written);
    DWORD Stretch(const BYTE* input, DWORD length, BYTE* output, DWORD room, DWORD* written);

    std::unique_ptr<CTimeStretch> m_stretcher;
    std::vector<BYTE> m_input;
    DWORD m_capacity = 0;
    DWORD m_buffered = 0;
    const WAVEFORMATEX* m_format = nullptr;
    double m_speed = 0.0;
    int m_method = -1;
    DWORD m_frameIn = 0;
    DWORD m_frameOut = 0;
};
