#pragma once
// What the device-set and wave-scheme stores need from the audio engine above them: device
// names and ids, the preferred devices, the mixers, the voice-modem lines, the codec manager's
// format checks and a mixer of their own. The engine installs its implementation at start-up;
// without one every device is absent.

#include "CString.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <memory>

namespace dict {

// The few mixer operations a wave scheme needs, on the recording side.
class SchemMixer {
public:
    virtual ~SchemMixer() = default;
    virtual void Open(int mixerId) = 0;
    virtual int GetMixerID() const = 0;
    virtual int GetRecLineIDByType(DWORD componentType) const = 0;
    virtual int GetRecLineTypeByID(int lineId) const = 0; // -1 when not found
    virtual bool GetRecVolume(int lineId, int& volume) = 0;
};

class WaveDevLink {
public:
    virtual ~WaveDevLink() = default;
    // Wave devices of a direction (1 recording, 0 playback).
    virtual int WaveIdByName(int direction, const char* name) = 0;
    virtual CString WaveNameById(int direction, int deviceId) = 0;
    virtual int DefaultWaveDev(int direction) = 0;
    virtual int MixerIdOfWave(int direction, int deviceId) = 0;
    // Mixers.
    virtual int MixerIdByName(const char* name) = 0;
    virtual CString MixerNameById(int mixerId) = 0;
    // Voice-modem lines: by name, and the line that records through a wave-in device (its name
    // in `name`); -1 when none.
    virtual int TapiLineByName(const char* name) = 0;
    virtual int TapiLineByWaveIn(int waveInId, CString& name) = 0;
    // The codec manager.
    virtual BOOL IsKnownFormat(const WAVEFORMATEX* format) = 0;
    virtual UINT MaxFormatSize() = 0;
    // 1 found (buffer holds it), 0 none, -1 failure (recorded).
    virtual int QueryFormat(WAVEFORMATEX* buffer, DWORD enumFlags) = 0;
    // Shows the error record through the application's error report.
    virtual void ReportError() = 0;
    virtual std::unique_ptr<SchemMixer> NewMixer() = 0;
};

// Not owned; null removes it.
void SetWaveDevLink(WaveDevLink* link);
WaveDevLink* GetWaveDevLink();
} // namespace dict
