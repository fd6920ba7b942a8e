#pragma once
// The engine's side of the device stores' link: answers their questions from the device lists,
// the mixer list, the voice-modem lines (through look-ups the line list installs) and the codec
// manager, and gives them CMixer-backed mixers. The application makes one and installs it with
// dict::SetWaveDevLink.

#include "WaveDevLink.h"
#include "WaveDevs.h"

#include <functional>

class CAudioDevLink : public dict::WaveDevLink {
public:
    // The lists are not owned and must outlive the link; any may be null (then empty).
    CAudioDevLink(const CWaveDevs* in, const CWaveDevs* out, const CMixerDevs* mixers)
        : m_in(in), m_out(out), m_mixers(mixers) {}

    // The voice-modem line list's look-ups (none installed: no lines).
    std::function<int(const char* name)> tapiByName;
    std::function<int(int waveInId, CString& name)> tapiByWaveIn;

    int WaveIdByName(int direction, const char* name) override;
    CString WaveNameById(int direction, int deviceId) override;
    int DefaultWaveDev(int direction) override;
    int MixerIdOfWave(int direction, int deviceId) override;
    int MixerIdByName(const char* name) override;
    CString MixerNameById(int mixerId) override;
    int TapiLineByName(const char* name) override;
    int TapiLineByWaveIn(int waveInId, CString& name) override;
    BOOL IsKnownFormat(const WAVEFORMATEX* format) override;
    UINT MaxFormatSize() override;
    int QueryFormat(WAVEFORMATEX* buffer, DWORD enumFlags) override;
    void ReportError() override;
    std::unique_ptr<dict::SchemMixer> NewMixer() override;

private:
    const CWaveDevs* List(int direction) const { return direction ? m_in : m_out; }
    const CWaveDevs* m_in;
    const CWaveDevs* m_out;
    const CMixerDevs* m_mixers;
    UINT m_maxSize = 0;
};
