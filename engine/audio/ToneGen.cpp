/*
 * Builds a mono 8-bit 11025 Hz PCM sine tone as a WAV image in memory. SetTone sets up the format
 * once and stores the values, then Make reads them to lay down header, samples and size fields. A
 * later call with the same values keeps the image.
 */
#include "ToneGen.h"

#include <cmath>
#include <cstring>
#include <numbers>

void CToneGen::SetTone(BOOL on, int frequency, int amplitude, int duration) {
    if (!on) {
        m_image.clear();
        m_image.shrink_to_fit();
        m_format.reset();
        m_dataOffset = m_dataLen = 0;
        m_frequency = m_amplitude = m_duration = 0;
        return;
    }
    // A zero duration still leaves a header, so an empty image means only that none was made. A
    // remake may move the buffer: pointers from GetImage or GetData must then be fetched again.
    if (!m_image.empty() && frequency == m_frequency && amplitude == m_amplitude && duration == m_duration)
        return;
    if (!m_format) {
        m_format = AllocWFmt(sizeof(WAVEFORMATEX));
        m_format->wFormatTag = WAVE_FORMAT_PCM;
        m_format->nChannels = 1;
        m_format->nSamplesPerSec = 11025;
        m_format->wBitsPerSample = 8;
        m_format->nBlockAlign = 1;
        m_format->nAvgBytesPerSec = 11025;
        m_format->cbSize = 0;
    }
    m_frequency = frequency;
    m_amplitude = amplitude;
    m_duration = duration;
    Make();
}

void CToneGen::Make() {
    const WAVEFORMATEX& f = *m_format;
    WavHdrOffs offs;
    std::vector<BYTE> header = MakeWavHeader(&f, &offs);
    // Multiply before dividing: 11025 bytes a second for 200 ms are 2205 bytes.
    const ULONGLONG ms = m_duration > 0 ? static_cast<ULONGLONG>(m_duration) : 0;
    ULONGLONG len = static_cast<ULONGLONG>(f.nAvgBytesPerSec) * ms / 1000;
    if (f.nBlockAlign > 1)
        len -= len % f.nBlockAlign;
    m_dataLen = static_cast<DWORD>(len);
    m_dataOffset = offs.headerLen;
    m_image.assign(header.size() + m_dataLen, 0);
    std::memcpy(m_image.data(), header.data(), header.size());

    BYTE* p = m_image.data() + m_dataOffset;
    const DWORD frames = f.nBlockAlign ? m_dataLen / f.nBlockAlign : 0;
    const double step = 2.0 * std::numbers::pi * m_frequency / f.nSamplesPerSec;
    for (DWORD n = 0; n < frames; ++n) {
        // At amplitude 100 the crests come to about 32767 either way. For 8 bits the shift rounds
        // down: 32767 gives 127 + 128 = 255, -32767 gives -128 + 128 = 0, and silence is 128.
        const int v = static_cast<int>(m_amplitude * 0.01 * std::sin(step * n) * 32767);
        for (WORD c = 0; c < f.nChannels; ++c) {
            if (f.wBitsPerSample == 8) {
                *p++ = static_cast<BYTE>(((v >> 8) + 128) & 0xFF);
            } else {
                PutLE16(p, static_cast<WORD>(static_cast<int16_t>(v)));
                p += 2;
            }
        }
    }
    // RIFF counts what follows its first 8 bytes: an image of 2263 bytes stores 2255.
    PutLE32(&m_image[offs.riffSize], static_cast<DWORD>(m_image.size() - 8));
    const ULONGLONG samples = static_cast<ULONGLONG>(m_dataLen) * f.nSamplesPerSec / f.nAvgBytesPerSec;
    PutLE32(&m_image[offs.factCount], static_cast<DWORD>(samples));
    PutLE32(&m_image[offs.dataSize], m_dataLen);
}
