#pragma once
// Device sets and their store for one direction, kept in the active profile's pack ("WaveDevIn"
// for recording, "WaveDevOut" for playback). A set names a wave device, its mixer and, for
// recording, the voice-modem line that records through it; the ids are resolved from the names
// through the engine's device lists (WaveDevLink.h) and never stored.

#include "BushPack.h"
#include "CString.h"

class COptProf;

// Directions of a device-set store.
constexpr int WDEVSET_PLAYBACK = 0;
constexpr int WDEVSET_RECORDING = 1;

class CWDevSet {
public:
    CWDevSet() { Clear(); }
    void Clear();
    void Copy(const CWDevSet& other) { *this = other; }
    BOOL IsEqual(const CWDevSet* other, BOOL compareId) const;
    // The query's id is -1 or equal, its WDevName empty or equal, its wave device id -1 or equal.
    BOOL IsMatch(const CWDevSet& query) const;
    // Clears, then reads a stored set node and resolves the ids for the direction.
    void Load(const BushNode& node, int direction);
    // A new pack node named by the id with the five values.
    std::unique_ptr<BushNode> Save() const;
    BOOL IsUseMDev() const { return UseMDev && m_mixerId != -1; }
    BOOL IsUseTDev() const { return UseTDev && m_lineId != -1; }

    int m_id;
    CString WDevName;
    int m_waveId;
    CString MDevName;
    int m_mixerId;
    BOOL UseMDev;
    CString TDevName;
    int m_lineId;
    BOOL UseTDev;
};

class CMapWDevSet {
public:
    CMapWDevSet(COptProf* store, int direction);
    ~CMapWDevSet();
    CMapWDevSet(const CMapWDevSet&) = delete;
    CMapWDevSet& operator=(const CMapWDevSet&) = delete;

    COptProf* GetStore() const { return m_store; }
    int GetDirection() const { return m_direction; }
    // The node name of this direction's pack.
    const char* GetPackName() const { return m_direction == WDEVSET_RECORDING ? "WaveDevIn" : "WaveDevOut"; }
    // The direction's pack in the active profile, created empty when missing. The caller holds
    // the store's write lock while it changes the pack.
    BushPack* GetPack();

    int GetNewId();
    BushNode* FindDevSetNode(const CWDevSet& query);
    BOOL FindDevSet(CWDevSet& set);
    BOOL IsDevSetPresent(const CWDevSet& set);
    int AddDevSet(CWDevSet& set);
    void RemoveDevSet(const CWDevSet& set);
    void RemoveAll();
    BOOL CompleteDevSet(CWDevSet& set);
    void CheckDevSet(CWDevSet& set, BOOL add);

private:
    COptProf* m_store;
    int m_direction;
};

namespace dict {
// A stored id (a node name in decimal); -1 when the name is not a plain decimal number.
int StoredId(const char* name);
} // namespace dict
