#include "MapWDevSet.h"

#include "OptProf.h"

CMapWDevSet::CMapWDevSet(COptProf* store, int direction) : m_store(store), m_direction(direction) {}

CMapWDevSet::~CMapWDevSet() = default;

BushPack* CMapWDevSet::GetPack() {
    return dict::ActiveProfileSubPack(m_store, GetPackName());
}
