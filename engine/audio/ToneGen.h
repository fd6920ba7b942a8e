#pragma once
// A short sine tone as a complete WAV file in memory, for the simple sound player
// (sndPlaySound with SND_MEMORY): the notice of a part saved by auto save.

#include "WaveFmtUtil.h"

#include <vector>

class CToneGen {
public:
    CToneGen() = default;
    ~CToneGen() = default;
    CToneGen(const CToneGen&) = delete;
    CToneGen& operator=(const CToneGen&) = delete;

    // Off: image and format freed, every field zero. On: the image is made unless it already
    // exists for the same frequency (Hz), amplitude (% of full scale) and duration (ms).
    void SetTone(BOOL on, int frequency, int amplitude, int duration);

    // The image; null and 0 when none was made.
    const BYTE* GetImage() const { return m_image.empty() ? nullptr : m_image.data(); }
    DWORD GetImageLen() const { return static_cast<DWORD>(m_image.size()); }
    const BYTE* GetData() const { return GetImage() ? GetImage() + m_dataOffset : nullptr; }
    DWORD GetDataLen() const { return m_dataLen; }
    const WAVEFORMATEX* GetFormat() const { return m_format.get(); }

private:
    void Make();

    std::vector<BYTE> m_image;
    DWORD m_dataOffset = 0;
    DWORD m_dataLen = 0;
    int m_frequency = 0;
    int m_amplitude = 0;
    int m_duration = 0;
    WFmtPtr m_format;
};
