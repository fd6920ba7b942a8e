/*
 * Stores recording schemes as numbered nodes in a profile pack and builds new ones from the
 * devices that are present. Callers find a scheme by id, or by device name and line, and ReadSchem
 * turns the node into a CWSchem with its wave id looked up from the name. CreateSchem picks the
 * device, line and volume, then CreateSchemWFmt asks the link for a fitting format; SaveSchem is a
 * separate step. The mixer is held in m_mixer and shared between calls, so OpenMixer has to run
 * for the right device before a format is chosen.
 */
#include "MapWSchem.h"

#include "ErrorRecord.h"
#include "MapWDevSet.h"
#include "OptProf.h"
#include "WaveDevLink.h"

#include <cstring>

namespace {
// Line type used both to find the default recording line and to choose which formats are tried.
constexpr DWORD kMicrophone = 0x1003;
constexpr DWORD kPcm = 1;
constexpr DWORD kAdpcm = 2;
// Codec manager enumeration flags.
constexpr DWORD kEnumTag = 0x00010000, kEnumChannels = 0x00020000, kEnumRate = 0x00040000,
                kEnumBits = 0x00080000, kEnumInput = 0x00800000, kEnumOutput = 0x01000000;
// Asks for tag, channels, rate and bits to match together, for the fixed formats tried in
// CreateSchemWFmt.
constexpr DWORD kEnumExact = kEnumTag | kEnumChannels | kEnumRate | kEnumBits | kEnumOutput;

const BushNode* Child(const BushNode& s, const char* name, LONG type) {
    const BushPack* p = s.Pack(0);
    const BushNode* n = p ? p->FindNode(name) : nullptr;
    return n && n->Type() == type ? n : nullptr;
}
bool ReadInt(const BushNode& s, const char* name, int& out) {
    const BushNode* n = Child(s, name, BUSH_INT);
    if (!n || n->Ints().empty())
        return false;
    out = static_cast<int>(n->Ints().front());
    return true;
}
// Removing the old node first keeps one node per name, so a later FindNode cannot return a stale
// value.
void Put(BushPack& p, std::unique_ptr<BushNode> n) {
    p.RemoveNode(n->Name(), TRUE);
    p.AddNode(std::move(n));
}
} // namespace

void CWSchem::Copy(const CWSchem& o) {
    if (this == &o)
        return;
    m_id = o.m_id;
    DeviceName = o.DeviceName;
    m_waveId = o.m_waveId;
    LineID = o.LineID;
    Volume = o.Volume;
    UseSystem = o.UseSystem;
    MutePlayValue = o.MutePlayValue;
    TurboMicValue = o.TurboMicValue;
    m_fmt = o.m_fmt;
}

// The size follows from the format itself. PCM takes just the 18-byte structure and its cbSize is
// ignored, then zeroed in the copy; another tag with cbSize 32 takes 18 + 32 = 50 bytes.
void CWSchem::SetWFmt(const WAVEFORMATEX* f) {
    m_fmt.clear();
    if (!f)
        return;
    const size_t size = f->wFormatTag == kPcm ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f->cbSize;
    m_fmt.assign(reinterpret_cast<const BYTE*>(f), reinterpret_cast<const BYTE*>(f) + size);
    if (f->wFormatTag == kPcm)
        reinterpret_cast<WAVEFORMATEX*>(m_fmt.data())->cbSize = 0;
}

BOOL CWSchem::IsEqual(const CWSchem& o) const {
    const WAVEFORMATEX *a = GetWFmt(), *b = o.GetWFmt();
    if (!a || !b || m_fmt.size() != o.m_fmt.size())
        return FALSE;
    // For PCM the first 14 bytes are compared, from the format tag through nBlockAlign. Other
    // formats must agree in every byte, including the extra ones after the structure.
    const bool sameFmt = a->wFormatTag == kPcm && b->wFormatTag == kPcm ? std::memcmp(a, b, 14) == 0
                                                                       : m_fmt == o.m_fmt;
    // Id, device name and volume take no part, so a scheme still equals its copy after the volume
    // has moved.
    return sameFmt && m_waveId == o.m_waveId && LineID == o.LineID && UseSystem == o.UseSystem &&
           MutePlayValue == o.MutePlayValue && TurboMicValue == o.TurboMicValue;
}

CMapWSchem::CMapWSchem(COptProf* store) : m_store(store) {}

CMapWSchem::~CMapWSchem() = default;

BushPack* CMapWSchem::GetPack() { return dict::ActiveProfileSubPack(m_store, kPackName); }

// Numbers as the device-set store does. Deleting the highest scheme can free its id: with 0, 1 and
// 4 stored, removing 4 makes 2 the next one.
int CMapWSchem::GetNewId() {
    int id = -1;
    if (BushPack* p = GetPack())
        for (const BushNode& n : *p)
            id = std::max(id, dict::StoredId(n.Name()));
    return id + 1;
}

BushNode* CMapWSchem::FindSchemNode(const CWSchem& s) {
    BushPack* p = GetPack();
    if (!p)
        return nullptr;
    // An id settles the search alone: if its node is missing, device name and line are not tried.
    if (s.m_id != -1) {
        CString name;
        name.Format("%d", s.m_id);
        BushNode* n = p->FindNode(name);
        return n && n->Type() == BUSH_PACK ? n : nullptr;
    }
    for (BushNode& n : *p) {
        if (n.Type() != BUSH_PACK || dict::StoredId(n.Name()) == -1)
            continue;
        const BushNode* dev = Child(n, "DeviceName", BUSH_STR);
        int line = -1;
        if (!dev || dev->Strs().empty() || !ReadInt(n, "LineID", line))
            continue;
        // Line -1 in the query accepts any line, and the first node in pack order wins. A node
        // without a stored LineID was already skipped above.
        if (dev->Strs().front() == s.DeviceName.GetString() && (s.LineID == -1 || s.LineID == line))
            return &n;
    }
    return nullptr;
}

void CMapWSchem::ReadSchem(CWSchem& s, const BushNode& node) {
    s.Clear();
    s.m_id = dict::StoredId(node.Name());
    if (const BushNode* n = Child(node, "DeviceName", BUSH_STR); n && !n->Strs().empty())
        s.DeviceName = n->Strs().front().c_str();
    ReadInt(node, "LineID", s.LineID);
    ReadInt(node, "Volume", s.Volume);
    ReadInt(node, "UseSystem", s.UseSystem);
    // ReadInt leaves its target alone when a value is missing, so these defaults must come before
    // the reads. They differ from the 0 that Clear gives.
    s.MutePlayValue = 1;
    s.TurboMicValue = 1;
    ReadInt(node, "MutePlayValue", s.MutePlayValue);
    ReadInt(node, "TurboMicValue", s.TurboMicValue);
    // The stored block is outside data: its cbSize must fit the bytes that are there.
    const BushNode* f = Child(node, "WFmt", BUSH_BIN);
    if (!f)
        f = Child(node, "WFmt", BUSH_BIN_ENC);
    if (f && !f->Bins().empty()) {
        const BushBin& b = f->Bins().front();
        if (b.bytes.size() >= sizeof(WAVEFORMATEX)) {
            WAVEFORMATEX head;
            std::memcpy(&head, b.bytes.data(), sizeof head);
            // If the tag is not PCM and cbSize is 32, 50 bytes are needed. A stored block of 40
            // bytes then fails the test, and the scheme loads without a format but with its other
            // values.
            const size_t need = head.wFormatTag == kPcm ? sizeof head : sizeof head + head.cbSize;
            if (need <= b.bytes.size())
                s.SetWFmt(reinterpret_cast<const WAVEFORMATEX*>(b.bytes.data()));
        }
    }
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    s.m_waveId = link && !s.DeviceName.IsEmpty() ? link->WaveIdByName(WDEVSET_RECORDING, s.DeviceName) : -1;
}

BOOL CMapWSchem::LoadSchem(CWSchem& s, int id) {
    if (id == -1)
        return FALSE;
    CWSchem q;
    q.m_id = id;
    const BushNode* n = FindSchemNode(q);
    if (!n)
        return FALSE;
    ReadSchem(s, *n);
    return TRUE;
}

// The scheme is written only when a node is found, so on FALSE the caller keeps its old values.
BOOL CMapWSchem::FindSchemByName(CWSchem& s, const char* deviceName, int lineId) {
    CWSchem q;
    q.DeviceName = deviceName ? deviceName : "";
    q.LineID = lineId;
    const BushNode* n = FindSchemNode(q);
    if (!n)
        return FALSE;
    ReadSchem(s, *n);
    return TRUE;
}

// Schemes are stored by device name, so the id is first turned into a name; an id without a name
// ends the search.
BOOL CMapWSchem::FindSchemByDevLine(CWSchem& s, int deviceId, int lineId) {
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    if (!link)
        return FALSE;
    const CString name = link->WaveNameById(WDEVSET_RECORDING, deviceId);
    if (name.IsEmpty())
        return FALSE;
    return FindSchemByName(s, name, lineId);
}

int CMapWSchem::SaveSchem(CWSchem* s) {
    if (!s)
        return -1;
    BushPack* p = GetPack();
    if (!p)
        return -1;
    COptProf::WriteLock lock(*m_store);
    // With m_id -1 this finds a scheme of the same device and line, which is then updated instead
    // of duplicated. An id whose node is gone leads to a new id, so the caller must use the
    // returned one.
    BushNode* node = FindSchemNode(*s);
    const int id = node ? dict::StoredId(node->Name()) : GetNewId();
    s->m_id = id;
    if (!node) {
        CString name;
        name.Format("%d", id);
        p->AddNode(std::make_unique<BushNode>(name.GetString(), BushPack()));
        // AddNode took over the new node, so the stored one is looked up again before its pack is
        // filled.
        node = p->FindNode(name);
    }
    BushPack* sp = node ? node->Pack(0) : nullptr;
    if (!sp)
        return -1;
    Put(*sp, std::make_unique<BushNode>("DeviceName", s->DeviceName.GetString()));
    Put(*sp, std::make_unique<BushNode>("LineID", static_cast<LONG>(s->LineID)));
    if (const WAVEFORMATEX* f = s->GetWFmt()) {
        const int size = f->wFormatTag == kPcm ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f->cbSize;
        Put(*sp, std::make_unique<BushNode>("WFmt", f, size, 0));
    } else {
        // Without this a scheme that lost its format would get the old one back at the next load.
        sp->RemoveNode("WFmt", TRUE);
    }
    Put(*sp, std::make_unique<BushNode>("Volume", static_cast<LONG>(s->Volume)));
    Put(*sp, std::make_unique<BushNode>("UseSystem", static_cast<LONG>(s->UseSystem)));
    Put(*sp, std::make_unique<BushNode>("MutePlayValue", static_cast<LONG>(s->MutePlayValue)));
    Put(*sp, std::make_unique<BushNode>("TurboMicValue", static_cast<LONG>(s->TurboMicValue)));
    return id;
}

void CMapWSchem::DeleteSchem(int id) {
    BushPack* p = GetPack();
    if (!p || id < 0)
        return;
    COptProf::WriteLock lock(*m_store);
    CString name;
    name.Format("%d", id);
    p->RemoveNode(name, TRUE);
}

// Not a pure test: a scheme whose device name does not resolve to a wave id is deleted from the
// store.
BOOL CMapWSchem::CheckSchem(int id) {
    CWSchem s;
    if (LoadSchem(s, id) && s.m_waveId != -1)
        return TRUE;
    DeleteSchem(id);
    return FALSE;
}

BOOL CMapWSchem::CheckSchemWFmt(int id) {
    CWSchem s;
    if (!LoadSchem(s, id))
        return FALSE;
    // A scheme without a format passes; one with a format needs the link to recognise it.
    if (!s.GetWFmt())
        return TRUE;
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    return link && link->IsKnownFormat(s.GetWFmt());
}

void CMapWSchem::OpenMixer(int deviceId) {
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    if (!link)
        return;
    if (!m_mixer)
        m_mixer = link->NewMixer();
    if (!m_mixer)
        return;
    const int mixerId = link->MixerIdOfWave(WDEVSET_RECORDING, deviceId);
    // The open mixer is reused while the id stays the same. With id -1 Open is called every time.
    if (m_mixer->GetMixerID() != mixerId || mixerId == -1)
        m_mixer->Open(mixerId);
}

BOOL CMapWSchem::CreateSchem(CWSchem& s, int deviceId, int lineId) {
    s.Clear();
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    if (!link)
        return FALSE;
    // Device -1 stands for the default recording device, and the id actually used ends up in
    // m_waveId.
    s.m_waveId = deviceId == -1 ? link->DefaultWaveDev(WDEVSET_RECORDING) : deviceId;
    s.LineID = lineId;
    s.DeviceName = link->WaveNameById(WDEVSET_RECORDING, s.m_waveId);
    if (s.DeviceName.IsEmpty())
        return FALSE;
    // This comes before the line and format steps because both of them query m_mixer.
    OpenMixer(s.m_waveId);
    if (m_mixer) {
        if (s.LineID == -1)
            s.LineID = m_mixer->GetRecLineIDByType(kMicrophone);
        int volume = 0;
        // If the volume cannot be read it stays at the -1 set by Clear.
        if (s.LineID != -1 && m_mixer->GetRecVolume(s.LineID, volume))
            s.Volume = volume;
    }
    s.MutePlayValue = 1;
    s.TurboMicValue = 1;
    s.UseSystem = 0;
    CreateSchemWFmt(&s);
    return TRUE;
}

// TRUE does not mean that a format was found: only a null scheme gives FALSE. When nothing fits,
// the scheme keeps the format it had.
BOOL CMapWSchem::CreateSchemWFmt(CWSchem* s) {
    if (!s)
        return FALSE;
    dict::WaveDevLink* link = dict::GetWaveDevLink();
    const UINT size = link ? link->MaxFormatSize() : 0;
    if (!link || size < sizeof(WAVEFORMATEX))
        return TRUE;
    // The buffer has the link's largest format size, leaving room for extra bytes after the
    // structure. The pointer f looks into it, so the answer of the last query is read through f.
    std::vector<BYTE> buf(size);
    auto* f = reinterpret_cast<WAVEFORMATEX*>(buf.data());
    auto query = [&](DWORD tag, DWORD rate, WORD bits, WORD channels, DWORD flags) {
        // Cleared before each try so that nothing from an earlier query remains in the request.
        std::fill(buf.begin(), buf.end(), 0);
        f->wFormatTag = static_cast<WORD>(tag);
        f->nSamplesPerSec = rate;
        f->wBitsPerSample = bits;
        f->nChannels = channels;
        return link->QueryFormat(f, flags);
    };
    // A query error of the exact tries is shown at once; the first-PCM fallback is only recorded.
    auto shown = [&](const char* tag) {
        theLastError.AddPoint(tag);
        link->ReportError();
        return TRUE;
    };
    // Only the tag is asked to match, so the zero rate, bits and channels set no condition. Just a
    // result of 1 counts as found; an error and an empty result are recorded under different tags.
    auto anyPcm = [&](const char* noneTag, const char* errTag) {
        const int r = query(kPcm, 0, 0, 0, kEnumTag | kEnumInput);
        if (r < 0)
            theLastError.AddPoint(errTag);
        else if (r == 0)
            theLastError.Set(noneTag, 0, GetMMErrText(8), "", 0);
        return r == 1;
    };
    const int lineType = m_mixer && s->LineID != -1 ? m_mixer->GetRecLineTypeByID(s->LineID) : -1;
    bool found = false;
    // Microphones and lines of unknown type get a compact mono format: ADPCM at 8000 Hz with 4
    // bits, then PCM at 11025 Hz with 16 bits, or 22050 bytes a second. Other lines get 22050 Hz,
    // 16-bit stereo PCM, which is 22050 * 4 = 88200 bytes a second. Each next try runs only after
    // a result of 0.
    if (lineType == static_cast<int>(kMicrophone) || lineType == -1 || s->LineID == -1) {
        int r = query(kAdpcm, 8000, 4, 1, kEnumExact);
        if (r < 0)
            return shown("CMapWSchem::CreateSchemWFmt_1");
        if (r == 0) {
            r = query(kPcm, 11025, 16, 1, kEnumExact);
            if (r < 0)
                return shown("CMapWSchem::CreateSchemWFmt_2");
        }
        found = r == 1 || anyPcm("CMapWSchem::CreateSchemWFmt_3", "CMapWSchem::CreateSchemWFmt_4");
    } else {
        const int r = query(kPcm, 22050, 16, 2, kEnumExact);
        if (r < 0)
            return shown("CMapWSchem::CreateSchemWFmt_5");
        found = r == 1 || anyPcm("CMapWSchem::CreateSchemWFmt_6", "CMapWSchem::CreateSchemWFmt_7");
    }
    if (found) {
        // The format's own size must fit the buffer, because SetWFmt copies as many bytes as
        // cbSize announces.
        const size_t need = f->wFormatTag == kPcm ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f->cbSize;
        if (need <= buf.size())
            s->SetWFmt(f);
    }
    return TRUE;
}

// The loaded scheme carries its id, so the save goes back to the same node. If that node has
// vanished meanwhile, SaveSchem may number it anew, and a different id gives FALSE.
BOOL CMapWSchem::RepairSchem(int id) {
    CWSchem s;
    if (!LoadSchem(s, id))
        return FALSE;
    OpenMixer(s.m_waveId);
    CreateSchemWFmt(&s);
    return SaveSchem(&s) == id;
}
