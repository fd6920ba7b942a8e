#pragma once
// The store of the wave device sets of one direction, kept in the active profile's pack
// ("WaveDevIn" for recording, "WaveDevOut" for playback). The sets themselves and the
// operations on them come with the audio engine's device handling.

#include "BushPack.h"

class COptProf;

// Directions of a device-set store.
constexpr int WDEVSET_PLAYBACK = 0;
constexpr int WDEVSET_RECORDING = 1;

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

private:
    COptProf* m_store;
    int m_direction;
};
