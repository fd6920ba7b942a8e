#pragma once
// The device lists that the automation object's device queries read: the wave devices of
// both directions, the mixers and the voice-modem lines. The application fills it once its
// lists exist; a list that is not there answers as an empty one.

#include "CString.h"
#include "WinTypes.h"

class CWaveDevs;
class CMixerDevs;

// The voice-modem lines as the device queries see them (the engine's line list implements it).
class ITapiLines {
public:
    virtual ~ITapiLines() = default;
    virtual int GetListCount() const = 0;
    virtual CString GetName(int index) const = 0;
    virtual int GetWaveInID(int index) const = 0;
    virtual int GetWaveOutID(int index) const = 0;
    // The index of the line whose wave-in (wave-out) device has that id, or -1.
    virtual int FindByWaveIn(int waveId) const = 0;
    virtual int FindByWaveOut(int waveId) const = 0;
};

struct ServerDevices {
    const CWaveDevs* waveIn = nullptr;
    const CWaveDevs* waveOut = nullptr;
    const CMixerDevs* mixers = nullptr;
    const ITapiLines* tapiLines = nullptr;
};
