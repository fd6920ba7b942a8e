#include "SpeedChange.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
// Nearest integer, halves towards zero.
long RoundHalfDown(double v) {
    const long t = static_cast<long>(v); // towards zero
    const double frac = v - static_cast<double>(t);
    return t + (frac > 0.5) - (frac < -0.5);
}

DWORD FrameBytes(const WAVEFORMATEX* f) {
    return f && f->nBlockAlign ? f->nBlockAlign : 1;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CTimeStretch

BOOL CTimeStretch::Serves(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

namespace {
int FftSizeFor(DWORD rate) {
    return rate > 22050 ? 1024 : rate > 11025 ? 512 : 256;
}
int WindowFor(DWORD rate) {
    return rate > 22050 ? 800 : rate > 11025 ? 400 : 200;
}
int SearchFor(DWORD rate) {
    return rate > 22050 ? 224 : rate > 11025 ? 112 : 56;
}
} // namespace

CTimeStretch::CTimeStretch(double ratio, const WAVEFORMATEX* format)
    : m_n(FftSizeFor(format->nSamplesPerSec)), m_w(WindowFor(format->nSamplesPerSec)),
      m_s(SearchFor(format->nSamplesPerSec)), m_correlator(m_n) {
    m_h = m_w / 2;
    m_len = 2 * m_s + 3 * m_h;
    m_in = static_cast<int>(std::max(1L, RoundHalfDown(m_h / ratio)));
    m_channels = format->nChannels;
    m_bytesPerSample = format->wBitsPerSample / 8;
    m_frameBytes = static_cast<DWORD>(m_channels * m_bytesPerSample);
    // Room for the analysis buffer to move on by many steps before it is moved back.
    m_store.assign(static_cast<size_t>(4 * m_len + m_in), 0.0);
    m_tail.assign(static_cast<size_t>(m_h), 0.0);
    m_window.resize(static_cast<size_t>(m_h));
    m_fall.resize(static_cast<size_t>(m_h));
    for (int i = 0; i < m_h; ++i)
        m_window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (m_w - 1));
    for (int i = 0; i < m_h; ++i)
        m_fall[i] = m_window[m_h - 1 - i];
    m_flat.assign(static_cast<size_t>(m_h), 1.0);
    m_ref.assign(static_cast<size_t>(m_n), 0.0);
    m_mixed.assign(static_cast<size_t>(m_h), 0);
}

void CTimeStretch::Reset() {
    std::fill(m_store.begin(), m_store.end(), 0.0);
    m_start = 0;
    std::fill(m_tail.begin(), m_tail.end(), 0.0);
    std::fill(m_ref.begin(), m_ref.end(), 0.0);
    m_refZero = true;
    m_lastLag = 0;
    m_filled = 0;
    m_inSteps = m_outSteps = 0;
}

// Built for AVX2 as well, as the FFT is: the sample loops vectorise.
DICT_VECTOR_LOOPS
int CTimeStretch::ProcessFrame(const BYTE* input, BYTE* output) {
    // 1. Shift left by the input hop: the buffer's start moves on in its store, and only when the
    // store's end is reached is the buffer moved back to the store's start.
    if (m_start + m_in + m_len > static_cast<int>(m_store.size())) {
        std::memmove(m_store.data(), m_store.data() + m_start + m_in,
                     static_cast<size_t>(m_len - m_in) * sizeof(double));
        m_start = 0;
    } else {
        m_start += m_in;
    }
    double* a = m_store.data() + m_start;
    // 2. Append the new samples as mono (silence for a step that brings out the end).
    double* dst = a + (m_len - m_in);
    if (!input) {
        std::fill(dst, dst + m_in, 0.0);
    } else if (m_bytesPerSample == 2) {
        if (m_channels == 1) {
            for (int i = 0; i < m_in; ++i)
                dst[i] = static_cast<int16_t>(input[2 * i] | (input[2 * i + 1] << 8));
        } else {
            for (int i = 0; i < m_in; ++i) {
                const int s0 = static_cast<int16_t>(input[4 * i] | (input[4 * i + 1] << 8));
                const int s1 = static_cast<int16_t>(input[4 * i + 2] | (input[4 * i + 3] << 8));
                dst[i] = (s0 + s1) * 0.5;
            }
        }
    } else if (m_channels == 1) {
        for (int i = 0; i < m_in; ++i)
            dst[i] = input[i] - 128.0;
    } else {
        for (int i = 0; i < m_in; ++i)
            dst[i] = (input[2 * i] + input[2 * i + 1]) * 0.5 - 128.0;
    }

    if (input)
        ++m_inSteps;
    // Until the buffer has filled after a start nothing is written. The first piece then begins
    // at the first input sample, whole (there is nothing to fade from): the samples before the
    // buffer's start are still in the store, as it is moved back only after many steps.
    const bool first = m_filled < m_len;
    if (first) {
        m_filled += m_in;
        if (m_filled < m_len)
            return 0;
    }

    // 3. and 4. The lag of the largest circular cross-correlation between the reference and the
    // first N samples; the lowest lag wins a tie, and a silent reference matches at lag 0.
    int lag = 0;
    if (first) {
        lag = m_len - m_filled; // the first input sample: at or before the buffer's start
        m_filled = m_len;
    } else if (!m_refZero) {
        lag = m_correlator.BestLag(m_ref.data(), a, 2 * m_s);
    }
    m_lastLag = lag;
    ++m_outSteps;

    // 5. Cross-fade the tail into the new piece: the rounded values (nearest, halves towards
    // zero; they lie well inside the int range) limited to the sample format's range.
    const double* __restrict y = a + lag;
    const double* __restrict tail = m_tail.data();
    int16_t* __restrict mixed = m_mixed.data();
    const int lo = m_bytesPerSample == 2 ? -32768 : 0, hi = m_bytesPerSample == 2 ? 32767 : 255;
    const int offset = m_bytesPerSample == 2 ? 0 : 128;
    const double* __restrict rise = first ? m_flat.data() : m_window.data();
    for (int j = 0; j < m_h; ++j) {
        const double v = tail[j] + y[j] * rise[j];
        const int t = static_cast<int>(v); // towards zero
        const double frac = v - t;
        const int r = t + (frac > 0.5) - (frac < -0.5) + offset;
        mixed[j] = static_cast<int16_t>(std::clamp(r, lo, hi));
    }
    if (m_bytesPerSample == 2 && m_channels == 1 && std::endian::native == std::endian::little) {
        std::memcpy(output, mixed, static_cast<size_t>(m_h) * 2);
    } else if (m_bytesPerSample == 2) {
        for (int j = 0; j < m_h; ++j, output += m_frameBytes) {
            const BYTE l = static_cast<BYTE>(mixed[j] & 0xFF), h = static_cast<BYTE>((mixed[j] >> 8) & 0xFF);
            output[0] = l;
            output[1] = h;
            if (m_channels == 2) {
                output[2] = l;
                output[3] = h;
            }
        }
    } else {
        for (int j = 0; j < m_h; ++j, output += m_frameBytes) {
            output[0] = static_cast<BYTE>(mixed[j]);
            if (m_channels == 2)
                output[1] = static_cast<BYTE>(mixed[j]);
        }
    }

    // 6. The falling half of the window for the next tail; the continuation as the reference.
    const double* __restrict next = y + m_h;
    const double* __restrict fall = m_fall.data();
    double* __restrict newTail = m_tail.data();
    for (int j = 0; j < m_h; ++j)
        newTail[j] = next[j] * fall[j];
    double* __restrict ref = m_ref.data();
    uint64_t bits = 0; // of every value but the sign: zero only when every value is 0.0 or -0.0
    for (int k = 0; k < m_w; ++k) {
        ref[k] = next[k];
        bits |= std::bit_cast<uint64_t>(next[k]) << 1;
    }
    m_refZero = bits == 0;
    return m_h;
}

// ---------------------------------------------------------------------------------------------
// CPlaySpeed

CPlaySpeed::CPlaySpeed() = default;
CPlaySpeed::~CPlaySpeed() = default;

void CPlaySpeed::Init(DWORD blockSize, const WAVEFORMATEX* format) {
    if (blockSize != m_capacity || m_input.empty()) {
        m_input.assign(blockSize, 0);
        m_capacity = blockSize;
    }
    m_buffered = 0;
    m_format = format;
    m_stretcher.reset();
    m_speed = 0.0;
    m_method = -1;
    m_frameIn = m_frameOut = 0;
}

void CPlaySpeed::SetSpeed(double speed, int method) {
    if (speed == m_speed && method == m_method)
        return;
    m_speed = speed;
    m_method = method;
    m_stretcher.reset();
    m_frameIn = m_frameOut = 0;
    Reset();
}

void CPlaySpeed::Reset() {
    m_buffered = 0;
    if (m_stretcher)
        m_stretcher->Reset();
}

BOOL CPlaySpeed::IsFull() const {
    // Less than one whole input frame is never enough for the next output, however small the
    // block: playback must read on.
    return m_stretcher && m_buffered >= m_frameIn && m_buffered + m_frameIn >= m_capacity;
}

DWORD CPlaySpeed::Process(const BYTE* input, DWORD length, BYTE* output, DWORD room, DWORD* written) {
    *written = 0;
    if (m_speed <= 0.0 || !m_format)
        return 0;
    // Formats the stretcher does not serve are changed by dropping and repeating frames.
    const DWORD used = m_method == 0 || !CTimeStretch::Serves(m_format)
                           ? DropRepeat(input, length, output, room, written)
                           : Stretch(input, length, output, room, written);
    assert(*written <= room); // never more than the room it was given
    return used;
}

DWORD CPlaySpeed::DropRepeat(const BYTE* input, DWORD length, BYTE* output, DWORD room, DWORD* written) {
    *written = 0;
    if (!input || length == 0)
        return 0;
    const DWORD f = FrameBytes(m_format);
    const DWORD n = length / f;
    const DWORD m = static_cast<DWORD>(n / m_speed);
    const DWORD g = n > m ? n - m : m - n;
    const bool slower = m_speed < 1.0;
    DWORD out = 0;
    auto put = [&](DWORD frame) {
        if (out + f > room)
            return false;
        std::memcpy(output + out, input + static_cast<size_t>(frame) * f, f);
        out += f;
        return true;
    };
    if (g == 0) {
        for (DWORD p = 0; p < n && put(p); ++p) {
        }
        *written = out;
        return length;
    }
    const double d = slower ? static_cast<double>(n) / g : static_cast<double>(n - g) / g;
    double e = d;
    DWORD p = 0;
    while (p < n) {
        if (e >= 0.5) {
            if (!put(p))
                break;
            ++p;
            e -= 1.0;
        } else {
            if (slower) {
                if (!put(p ? p - 1 : 0))
                    break;
            } else {
                ++p;
            }
            e += d;
        }
    }
    // Slower: the repeats due after the last frame belong to this block too (up to m frames).
    while (slower && p == n && n && e < 0.5 && out / f < m && put(n - 1))
        e += d;
    *written = out;
    return length;
}

DWORD CPlaySpeed::Stretch(const BYTE* input, DWORD length, BYTE* output, DWORD room, DWORD* written) {
    *written = 0;
    if (!input)
        length = 0;
    if (!m_stretcher) {
        m_stretcher = std::make_unique<CTimeStretch>(1.0 / m_speed, m_format);
        m_frameIn = m_stretcher->GetFrameInBytes();
        m_frameOut = m_stretcher->GetFrameOutBytes();
    }
    const DWORD fi = m_frameIn, fo = m_frameOut;
    // A block smaller than one input frame counts as one frame, so that processing can start.
    const DWORD full = std::max(m_capacity / fi * fi, fi);
    const DWORD total = m_buffered + length;
    DWORD take = std::min(total / fi * fi, full);
    // A call without input while the changer is full only processes what it holds; any other
    // call without input is the end of the sound and flushes the partial frame too.
    const bool process = take >= full || (m_buffered + fi >= m_capacity && take > 0);
    const bool flush = length == 0 && !process;
    if (!(process || flush)) {
        if (m_input.size() < total)
            m_input.resize(total);
        std::memcpy(m_input.data() + m_buffered, input, length);
        m_buffered = total;
        return 0;
    }
    // Room for everything that may stay buffered and for a padded frame.
    const size_t need = std::max<size_t>(total, static_cast<size_t>(take) + fi);
    if (m_input.size() < need)
        m_input.resize(need);
    BYTE* buf = m_input.data();
    const DWORD fromInput = take > m_buffered ? take - m_buffered : 0;
    if (fromInput)
        std::memcpy(buf + m_buffered, input, fromInput);
    const DWORD avail = m_buffered + fromInput;
    bool padded = flush && avail > take && avail - take < fi;
    DWORD frames = take / fi + (padded ? 1 : 0);
    const DWORD maxFrames = fo ? room / fo : 0;
    if (frames > maxFrames) {
        frames = maxFrames;
        padded = false;
    }
    if (padded)
        std::memset(buf + avail, 0, take + fi - avail);
    take = frames * fi;
    const DWORD fb = FrameBytes(m_format);
    DWORD out = 0;
    for (DWORD i = 0; i < frames; ++i)
        out +=
            static_cast<DWORD>(m_stretcher->ProcessFrame(buf + static_cast<size_t>(i) * fi, output + out)) *
            fb;
    // At the end of the sound, steps of silence bring out what the stretcher still holds (a start
    // took that much input before its first output); they count as padding.
    if (flush) {
        while (m_stretcher->GetOwedSteps() > 0 && out + fo <= room) {
            out += static_cast<DWORD>(m_stretcher->ProcessFrame(nullptr, output + out)) * fb;
            take += fi;
        }
    }
    *written = out;
    // What was not processed stays in arrival order: the rest of the buffer, then of the input.
    const DWORD restBuf = avail > take ? avail - take : 0;
    if (restBuf)
        std::memmove(buf, buf + take, restBuf);
    const DWORD restIn = length - fromInput;
    if (restIn)
        std::memcpy(buf + restBuf, input + fromInput, restIn);
    m_buffered = restBuf + restIn;
    return take;
}
