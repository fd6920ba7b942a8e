// The PCM converter: 8 or 16 bits, mono or stereo, any sample rate (linear interpolation, with
// the phase carried from one conversion to the next so that blocks join without a seam).

#include "AcmDriver.h"

#include <algorithm>
#include <cmath>

namespace dict::acm {
namespace {
// Converts PCM to PCM and offers the PCM formats for listing and suggestion. PcmCodec checks both
// formats in Open and hands copies to a PcmConverter, which turns each frame into two floats on
// the 16-bit scale, resamples them if the rates differ, and rounds them into the target layout.
// When resampling, m_hist and m_pos carry state between calls, so blocks must arrive in order, and
// the START flag clears that state. At the end the call is repeated until nothing is used or
// produced.
const DWORD kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

class PcmConverter : public Converter {
public:
    PcmConverter(const WAVEFORMATEX& s, const WAVEFORMATEX& d) : m_s(s), m_d(d) {
        // Source frames to advance per output frame: 44100 to 22050 gives 2.0, 8000 to 16000 gives
        // 0.5.
        m_step = static_cast<double>(s.nSamplesPerSec) / d.nSamplesPerSec;
    }

    MMRESULT Convert(const BYTE* src, DWORD srcLen, DWORD& used, BYTE* dst, DWORD dstLen, DWORD& produced,
                     DWORD flags) override {
        used = produced = 0;
        if (flags & ACM_STREAMCONVERTF_START) {
            m_hist.clear();
            m_pos = 0;
        }
        // Only whole frames count; the bytes of a split frame stay out of used, so the caller must
        // offer them again.
        DWORD inFrames = srcLen / m_s.nBlockAlign;
        DWORD outRoom = dstLen / m_d.nBlockAlign;
        DWORD out = 0, in = 0;
        // A call without block alignment is also treated as the end of the stream.
        bool end = (flags & ACM_STREAMCONVERTF_END) || !(flags & ACM_STREAMCONVERTF_BLOCKALIGN);
        if (m_s.nSamplesPerSec == m_d.nSamplesPerSec) {
            DWORD n = std::min(inFrames, outRoom);
            for (DWORD i = 0; i < n; ++i) {
                float f[2] = {0, 0};
                Read(src + i * m_s.nBlockAlign, f);
                Write(dst + i * m_d.nBlockAlign, f);
            }
            in = out = n;
        } else {
            // m_hist holds the frames not yet passed; m_pos is the output position within it
            while (true) {
                // Interpolation needs the frame at m_pos and the one after it. With 3 frames held,
                // position 1.9 can be given out, but 2.0 must wait for a fourth frame.
                while (m_hist.size() >= 2 * 2 && m_pos + 1 < static_cast<double>(m_hist.size() / 2)) {
                    if (out >= outRoom)
                        break;
                    size_t i = static_cast<size_t>(m_pos);
                    float t = static_cast<float>(m_pos - static_cast<double>(i));
                    float f[2] = {0, 0};
                    for (int c = 0; c < 2; ++c)
                        f[c] = m_hist[i * 2 + c] * (1 - t) + m_hist[(i + 1) * 2 + c] * t;
                    Write(dst + out * m_d.nBlockAlign, f);
                    ++out;
                    m_pos += m_step;
                }
                // One frame always stays, even if m_pos lies beyond it. With 2 frames and m_pos at
                // 2.5, one frame goes and m_pos becomes 1.5, so the distance still to skip is not
                // lost.
                size_t drop =
                    std::min(static_cast<size_t>(m_pos), m_hist.size() / 2 > 0 ? m_hist.size() / 2 - 1 : 0);
                if (drop) {
                    m_hist.erase(m_hist.begin(), m_hist.begin() + static_cast<long>(drop * 2));
                    m_pos -= static_cast<double>(drop);
                }
                // Leaving before the next read keeps further input out of used. Frames already in
                // m_hist count as used, though their output may come only in the next call.
                if (out >= outRoom)
                    break;
                if (in >= inFrames) {
                    if (end)
                        Flush(dst, out, outRoom);
                    break;
                }
                float f[2] = {0, 0};
                Read(src + in * m_s.nBlockAlign, f);
                m_hist.push_back(f[0]);
                m_hist.push_back(f[1]);
                ++in;
            }
        }
        used = in * m_s.nBlockAlign;
        produced = out * m_d.nBlockAlign;
        return MMSYSERR_NOERROR;
    }

    DWORD DstSize(DWORD src) const override {
        // The two extra frames leave room for output still owed from m_hist: 1000 source frames at
        // step 2 give 502.
        double frames = std::ceil(static_cast<double>(src / m_s.nBlockAlign) / m_step) + 2;
        return static_cast<DWORD>(std::min(frames * m_d.nBlockAlign, 4294967295.0));
    }
    DWORD SrcSize(DWORD dst) const override {
        double frames = std::floor(static_cast<double>(dst / m_d.nBlockAlign) * m_step);
        if (m_s.nSamplesPerSec != m_d.nSamplesPerSec)
            frames = std::max(0.0, frames - 2);
        return static_cast<DWORD>(std::min(frames * m_s.nBlockAlign, 4294967295.0));
    }

private:
    // At the end of the stream the positions up to the last frame are given out too, the last
    // frame standing in for the one that does not come; it stays the history.
    void Flush(BYTE* dst, DWORD& out, DWORD outRoom) {
        size_t frames = m_hist.size() / 2;
        if (frames == 0)
            return;
        while (out < outRoom && m_pos < static_cast<double>(frames)) {
            size_t i = static_cast<size_t>(m_pos);
            size_t j = std::min(i + 1, frames - 1);
            float t = static_cast<float>(m_pos - static_cast<double>(i));
            float f[2];
            for (int c = 0; c < 2; ++c)
                f[c] = m_hist[i * 2 + c] * (1 - t) + m_hist[j * 2 + c] * t;
            Write(dst + out * m_d.nBlockAlign, f);
            ++out;
            m_pos += m_step;
        }
        // The last frame becomes frame 0 and m_pos moves with it, so m_pos is at least 1 and a
        // repeated end call produces nothing.
        if (m_pos >= static_cast<double>(frames)) {
            m_hist.erase(m_hist.begin(), m_hist.end() - 2);
            m_pos -= static_cast<double>(frames - 1);
        }
    }

    // Brings 8-bit samples, unsigned around 128, to the 16-bit scale: 0 becomes -32768 and 255
    // becomes 32512. Mono is copied to the second channel, so the history has one layout and Write
    // can give stereo.
    void Read(const BYTE* p, float f[2]) const {
        for (int c = 0; c < m_s.nChannels; ++c)
            f[c] = m_s.wBitsPerSample == 8
                       ? (p[c] - 128) * 256.0f
                       : static_cast<float>(static_cast<int16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
        if (m_s.nChannels == 1)
            f[1] = f[0];
    }
    void Write(BYTE* p, const float f[2]) const {
        float v[2] = {f[0], f[1]};
        if (m_d.nChannels == 1 && m_s.nChannels == 2)
            v[0] = (f[0] + f[1]) / 2;
        for (int c = 0; c < m_d.nChannels; ++c) {
            int s = static_cast<int>(std::lround(std::clamp(v[c], -32768.0f, 32767.0f)));
            if (m_d.wBitsPerSample == 8) {
                // Adding 128 rounds to the nearest level: 0 gives 128, while 32767 gives 256,
                // which the clamp brings down to 255.
                p[c] = static_cast<BYTE>(std::clamp((s + 32768 + 128) >> 8, 0, 255));
            } else {
                p[2 * c] = static_cast<BYTE>(s & 0xFF);
                p[2 * c + 1] = static_cast<BYTE>((s >> 8) & 0xFF);
            }
        }
    }

    WAVEFORMATEX m_s, m_d;
    double m_step;
    std::vector<float> m_hist;
    // Counted in source frames from the start of m_hist; the fraction is the phase between two
    // frames.
    double m_pos = 0;
};

class PcmCodec : public Codec {
public:
    WORD Tag() const override { return WAVE_FORMAT_PCM; }
    const char* TagName() const override { return "PCM"; }
    DWORD FormatSize() const override { return sizeof(WAVEFORMATEX); }
    DWORD Support() const override { return ACMDRIVERDETAILS_SUPPORTF_CONVERTER; }
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        // Rate varies slowest and channels fastest, so index 1 is 8000 Hz, 8 bits, stereo. The
        // enumeration test relies on this order and on the 7 * 2 * 2 = 28 entries.
        for (DWORD r : kRates)
            for (WORD b : {8, 16})
                for (WORD c : {1, 2}) {
                    WAVEFORMATEX f = MakePcm(r, b, c);
                    v.push_back(CopyFormat(&f));
                }
        return v;
    }
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        // The size is checked first, so that a shorter block is not read; PCMWAVEFORMAT has no
        // cbSize, and a block without one is accepted.
        return size >= sizeof(PCMWAVEFORMAT) && f->wFormatTag == WAVE_FORMAT_PCM && IsGoodPcm(f);
    }
    bool Suggest(const WAVEFORMATEX* src, const WAVEFORMATEX* want, DWORD flags, Bytes& out) const override {
        if (!IsGoodPcm(src))
            return false;
        if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && want->wFormatTag != WAVE_FORMAT_PCM)
            return false;
        // Fields whose flag is not set come from the source, whatever want holds there.
        DWORD rate = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? want->nSamplesPerSec : src->nSamplesPerSec;
        WORD bits = (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? want->wBitsPerSample : src->wBitsPerSample;
        WORD ch = (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? want->nChannels : src->nChannels;
        WAVEFORMATEX f = MakePcm(rate, bits, ch);
        if (!IsGoodPcm(&f))
            return false;
        out = CopyFormat(&f);
        return true;
    }
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        if (!IsGoodPcm(s) || !IsGoodPcm(d))
            return nullptr;
        return std::make_unique<PcmConverter>(*s, *d);
    }
};
} // namespace

std::unique_ptr<Codec> MakePcmCodec() {
    return std::make_unique<PcmCodec>();
}
} // namespace dict::acm
