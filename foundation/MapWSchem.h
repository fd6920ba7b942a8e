#pragma once
// Wave schemes and their store, kept in the active profile's pack ("WaveSchems"). A scheme is
// what recording from one input line of one sound card needs: the device (by name), the mixer
// line, the recording format, the line's volume and the mixer values used when recording starts.
// Devices, mixers and formats are reached through the engine's link (WaveDevLink.h).

#include "BushPack.h"
#include "CString.h"
#include "WaveFormat.h"

#include <memory>
#include <vector>

class COptProf;
namespace dict {
class SchemMixer;
}

class CWSchem {
public:
    CWSchem() = default;
    CWSchem(const CWSchem& other) { Copy(other); }
    CWSchem& operator=(const CWSchem& other) {
        Copy(other);
        return *this;
    }
    void Copy(const CWSchem& other);
    // Device id, line, formats (two schemes without a format are unequal) and the mixer values.
    BOOL IsEqual(const CWSchem& other) const;
    void Clear() { *this = CWSchem(); }
    const WAVEFORMATEX* GetWFmt() const {
        return m_fmt.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_fmt.data());
    }
    // A private copy of the format (its own size); null removes it.
    void SetWFmt(const WAVEFORMATEX* format);

    int m_id = -1;
    CString DeviceName;
    int m_waveId = -1;
    int LineID = -1;
    int Volume = -1;
    int UseSystem = 0;
    int MutePlayValue = 0;
    int TurboMicValue = 0;

private:
    std::vector<BYTE> m_fmt;
};

class CMapWSchem {
public:
    explicit CMapWSchem(COptProf* store);
    ~CMapWSchem();
    CMapWSchem(const CMapWSchem&) = delete;
    CMapWSchem& operator=(const CMapWSchem&) = delete;

    COptProf* GetStore() const { return m_store; }
    static constexpr const char* kPackName = "WaveSchems";
    // "WaveSchems" in the active profile, created empty when missing. The caller holds the
    // store's write lock while it changes the pack.
    BushPack* GetPack();

    int GetNewId();
    BushNode* FindSchemNode(const CWSchem& scheme);
    void ReadSchem(CWSchem& scheme, const BushNode& node);
    BOOL LoadSchem(CWSchem& scheme, int id);
    BOOL FindSchemByName(CWSchem& scheme, const char* deviceName, int lineId);
    BOOL FindSchemByDevLine(CWSchem& scheme, int deviceId, int lineId);
    BOOL FindSchemByDev(CWSchem& scheme, int deviceId) { return FindSchemByDevLine(scheme, deviceId, -1); }
    int SaveSchem(CWSchem* scheme);
    void DeleteSchem(int id);
    BOOL CheckSchem(int id);
    BOOL CheckSchemWFmt(int id);
    void OpenMixer(int deviceId);
    BOOL CreateSchem(CWSchem& scheme, int deviceId, int lineId);
    BOOL CreateSchemWFmt(CWSchem* scheme);
    BOOL RepairSchem(int id);

private:
    COptProf* m_store;
    std::unique_ptr<dict::SchemMixer> m_mixer;
};
