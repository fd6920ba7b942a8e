#pragma once
// The wave devices of one direction as the system lists them, each with the mixer that belongs
// to it. Settings name devices by these names; ids are looked up whenever a setting is used.
// Built once at start-up and not refreshed while the program runs.

#include "CString.h"
#include "WinTypes.h"

#include <vector>

// Directions of the device lists.
constexpr int WAVEDEV_PLAYBACK = 0;
constexpr int WAVEDEV_RECORDING = 1;

// Where the system's preferred wave devices are named (values "Record" and "Playback").
constexpr const char* kSoundMapperKey = "Software\\Microsoft\\Multimedia\\Sound Mapper";

struct WaveDevRec {
    CString name;     // the driver's product name
    int deviceId = -1;
    int mixerId = -1; // -1: the device has no mixer
};

class CWaveDevs {
public:
    CWaveDevs() = default;
    // Empties the list and fills it from the system (1 recording, 0 playback). A device whose caps
    // cannot be read is left out (recorded unless it is only disabled).
    void DevInitialize(int direction);

    int GetDirection() const { return m_direction; }
    int GetListCount() const { return static_cast<int>(m_recs.size()); }
    int FindByName(const char* name) const; // exact, case-sensitive
    int FindByID(int deviceId) const;
    int GetIDByName(const char* name) const;
    int GetID(int index) const;
    CString GetNameByID(int deviceId) const;
    CString GetName(int index) const;
    int GetMixerID(int deviceId) const;
    int GetIDByMixer(int mixerId) const;
    // The preferred device of the direction: the Sound Mapper's choice when it is listed, else the
    // first device with a mixer, else the first device; -1 for an empty list.
    int GetDefDev() const;

private:
    int m_direction = WAVEDEV_RECORDING;
    std::vector<WaveDevRec> m_recs;
};

struct MixerDevRec {
    CString name;
    int mixerId = -1;
};

class CMixerDevs {
public:
    CMixerDevs() = default;
    // Empties the list and fills it; a mixer whose caps fail is left out, recorded and reported.
    void DevInitialize();

    int GetListCount() const { return static_cast<int>(m_recs.size()); }
    int FindByName(const char* name) const;
    int FindByID(int mixerId) const;
    int GetIDByName(const char* name) const;
    int GetID(int index) const;
    CString GetNameByID(int mixerId) const;
    CString GetName(int index) const;

private:
    std::vector<MixerDevRec> m_recs;
};
