/*
 * Keeps sets of wave, mixer and TAPI line device names as numbered nodes in a profile pack, with
 * one store object per direction. Loading a node reads the names and then looks up the present
 * device ids through WaveDevLink, so an id of -1 marks a device that is unnamed or not found.
 * Searches go through FindDevSetNode, which tests each loaded node against a partly filled query.
 * CheckDevSet ties the steps together: it settles the query, looks for a stored set, drops one
 * whose wave device is gone, completes the values and stores them on request.
 */
#include "MapWDevSet.h"

#include "OptProf.h"
#include "WaveDevLink.h"

#include <cstdlib>
#include <cstring>

namespace {
// A node with the right name but another type counts as missing, so the readers below need no type
// check of their own.
const BushNode* Child(const BushNode& set, const char* name, LONG type) {
    const BushPack* p = set.Pack(0);
    const BushNode* n = p ? p->FindNode(name) : nullptr;
    return n && n->Type() == type ? n : nullptr;
}
bool ReadStr(const BushNode& set, const char* name, CString& out) {
    const BushNode* n = Child(set, name, BUSH_STR);
    if (!n || n->Strs().empty())
        return false;
    out = n->Strs().front().c_str();
    return true;
}
bool ReadInt(const BushNode& set, const char* name, int& out) {
    const BushNode* n = Child(set, name, BUSH_INT);
    if (!n || n->Ints().empty())
        return false;
    out = static_cast<int>(n->Ints().front());
    return true;
}
} // namespace

// Nine digits is the limit because 999999999 still fits a 32-bit int. "12" gives 12; null, "",
// "-1" and "12a" give -1.
int dict::StoredId(const char* name) {
    if (!name || !*name || std::strlen(name) > 9)
        return -1;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return -1;
    return std::atoi(name);
}

void CWDevSet::Clear() {
    m_id = -1;
    WDevName.Empty();
    m_waveId = -1;
    MDevName.Empty();
    m_mixerId = -1;
    UseMDev = FALSE;
    TDevName.Empty();
    m_lineId = -1;
    UseTDev = FALSE;
}

BOOL CWDevSet::IsEqual(const CWDevSet* o, BOOL compareId) const {
    if (!o)
        return FALSE;
    if (compareId && m_id != o->m_id)
        return FALSE;
    // The flags are compared as truth values, so two different nonzero BOOLs count as equal.
    return WDevName == o->WDevName && MDevName == o->MDevName && TDevName == o->TDevName && m_waveId == o->m_waveId &&
           m_mixerId == o->m_mixerId && m_lineId == o->m_lineId && (UseMDev != 0) == (o->UseMDev != 0) &&
           (UseTDev != 0) == (o->UseTDev != 0);
}

// Unset fields act as wildcards, so a query fresh from Clear matches any set.
BOOL CWDevSet::IsMatch(const CWDevSet& q) const {
    return (q.m_id == -1 || q.m_id == m_id) && (q.WDevName.IsEmpty() || q.WDevName == WDevName) &&
           (q.m_waveId == -1 || q.m_waveId == m_waveId);
}

void CWDevSet::Load(const BushNode& node, int direction) {
    Clear();
    m_id = dict::StoredId(node.Name());
    ReadStr(node, "WDevName", WDevName);
    ReadStr(node, "MDevName", MDevName);
    ReadStr(node, "TDevName", TDevName);
    int v = 0;
    // A missing value leaves the FALSE that Clear put there.
    if (ReadInt(node, "UseMDev", v))
        UseMDev = v ? TRUE : FALSE;
    if (ReadInt(node, "UseTDev", v))
        UseTDev = v ? TRUE : FALSE;
    // The names must be read before this step, and without a link the ids stay at the -1 set by
    // Clear.
    if (dict::WaveDevLink* link = dict::GetWaveDevLink()) {
        m_waveId = WDevName.IsEmpty() ? -1 : link->WaveIdByName(direction, WDevName);
        m_mixerId = MDevName.IsEmpty() ? -1 : link->MixerIdByName(MDevName);
        m_lineId = TDevName.IsEmpty() ? -1 : link->TapiLineByName(TDevName);
    }
}

std::unique_ptr<BushNode> CWDevSet::Save() const {
    BushPack p;
    p.AddNode(std::make_unique<BushNode>("WDevName", WDevName.GetString()));
    p.AddNode(std::make_unique<BushNode>("MDevName", MDevName.GetString()));
    p.AddNode(std::make_unique<BushNode>("UseMDev", static_cast<LONG>(UseMDev ? 1 : 0)));
    p.AddNode(std::make_unique<BushNode>("TDevName", TDevName.GetString()));
    p.AddNode(std::make_unique<BushNode>("UseTDev", static_cast<LONG>(UseTDev ? 1 : 0)));
    CString name;
    // The id must be set before saving: a node named "-1" would be rejected by StoredId and
    // skipped by every search.
    name.Format("%d", m_id);
    return std::make_unique<BushNode>(name.GetString(), p);
}

CMapWDevSet::CMapWDevSet(COptProf* store, int direction) : m_store(store), m_direction(direction) {}

CMapWDevSet::~CMapWDevSet() = default;

BushPack* CMapWDevSet::GetPack() { return dict::ActiveProfileSubPack(m_store, GetPackName()); }

// One above the highest stored id, so gaps are not filled: 0, 1 and 4 give 5. An empty pack gives
// 0, as do names that are not numbers.
int CMapWDevSet::GetNewId() {
    BushPack* p = GetPack();
    int id = -1;
    if (p)
        for (const BushNode& n : *p)
            id = std::max(id, dict::StoredId(n.Name()));
    return id + 1;
}

BushNode* CMapWDevSet::FindDevSetNode(const CWDevSet& query) {
    BushPack* p = GetPack();
    if (!p)
        return nullptr;
    for (BushNode& n : *p) {
        if (n.Type() != BUSH_PACK || dict::StoredId(n.Name()) == -1)
            continue;
        // The whole set is loaded because IsMatch may compare the wave id, which exists only after
        // the lookup by name.
        CWDevSet s;
        s.Load(n, m_direction);
        if (s.IsMatch(query))
            return &n;
    }
    return nullptr;
}

// The set is the query on entry and the stored set on success; without a match it is left
// unchanged.
BOOL CMapWDevSet::FindDevSet(CWDevSet& set) {
    BushNode* n = FindDevSetNode(set);
    if (!n)
        return FALSE;
    set.Load(*n, m_direction);
    return TRUE;
}

BOOL CMapWDevSet::IsDevSetPresent(const CWDevSet& set) {
    CWDevSet s = set;
    return FindDevSet(s) && s.m_waveId != -1;
}

int CMapWDevSet::AddDevSet(CWDevSet& set) {
    BushPack* p = GetPack();
    if (!p)
        return -1;
    BushNode* match = FindDevSetNode(set);
    // A matching set is overwritten under its own id, so adding the same device twice leaves one
    // node. The id is also handed back in the caller's set.
    const int id = match ? dict::StoredId(match->Name()) : GetNewId();
    set.m_id = id;
    COptProf::WriteLock lock(*m_store);
    CString name;
    name.Format("%d", id);
    p->RemoveNode(name, TRUE);
    p->AddNode(set.Save());
    return id;
}

void CMapWDevSet::RemoveDevSet(const CWDevSet& set) {
    BushNode* n = FindDevSetNode(set);
    if (!n)
        return;
    COptProf::WriteLock lock(*m_store);
    GetPack()->RemoveNodeOf(n, TRUE);
}

void CMapWDevSet::RemoveAll() {
    BushPack* p = GetPack();
    if (!p)
        return;
    COptProf::WriteLock lock(*m_store);
    p->Clear();
}

BOOL CMapWDevSet::CompleteDevSet(CWDevSet& set) {
    if (set.WDevName.IsEmpty() && set.m_waveId == -1)
        return FALSE;
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    if (!link) {
        // Without the link only the wave device name can be kept, since ids and companions cannot
        // be looked up.
        set.m_waveId = set.m_mixerId = set.m_lineId = -1;
        set.UseMDev = set.UseTDev = FALSE;
        return TRUE;
    }
    if (set.WDevName.IsEmpty())
        set.WDevName = link->WaveNameById(m_direction, set.m_waveId);
    else if (set.m_waveId == -1)
        set.m_waveId = link->WaveIdByName(m_direction, set.WDevName);
    CString line;
    // Only recording has a line to look for. The call also fills in the line's name, which is used
    // below only when an id came back.
    set.m_lineId = m_direction == WDEVSET_RECORDING && set.m_waveId != -1
                       ? link->TapiLineByWaveIn(set.m_waveId, line)
                       : -1;
    set.TDevName = set.m_lineId != -1 ? line : CString();
    set.UseTDev = set.m_lineId != -1;
    set.m_mixerId = set.m_waveId != -1 ? link->MixerIdOfWave(m_direction, set.m_waveId) : -1;
    set.MDevName = set.m_mixerId != -1 ? link->MixerNameById(set.m_mixerId) : CString();
    set.UseMDev = set.m_mixerId != -1;
    return TRUE;
}

void CMapWDevSet::CheckDevSet(CWDevSet& set, BOOL add) {
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    if (m_direction == WDEVSET_PLAYBACK && link) {
        if (set.m_waveId != -1)
            set.WDevName = link->WaveNameById(m_direction, set.m_waveId);
        else
            set.m_waveId = link->WaveIdByName(m_direction, set.WDevName);
        // An unknown playback device falls back to the default one. The emptied name makes the
        // search go by id alone, and CompleteDevSet fills it in again.
        if (set.m_waveId == -1 || set.WDevName.IsEmpty()) {
            set.m_waveId = link->DefaultWaveDev(m_direction);
            set.WDevName.Empty();
        }
    }
    CWDevSet stored = set;
    if (FindDevSet(stored)) {
        set = stored;
        if (set.m_waveId != -1)
            return;
        // The stored set names a device that no longer resolves, so its node goes before the
        // values are completed and perhaps stored anew.
        RemoveDevSet(set);
    }
    CompleteDevSet(set);
    if (add)
        AddDevSet(set);
}
