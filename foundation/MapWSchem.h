#pragma once
// The store of the wave schemes, kept in the active profile's pack ("WaveSchems"). The
// schemes themselves and the operations on them come with the audio engine's device
// handling.

#include "BushPack.h"

class COptProf;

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

private:
    COptProf* m_store;
};
