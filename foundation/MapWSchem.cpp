#include "MapWSchem.h"

#include "OptProf.h"

CMapWSchem::CMapWSchem(COptProf* store) : m_store(store) {}

CMapWSchem::~CMapWSchem() = default;

BushPack* CMapWSchem::GetPack() {
    return dict::ActiveProfileSubPack(m_store, kPackName);
}
