/*
 * Lists the wave devices of one direction and the mixers as the Windows multimedia API reports
 * them, and translates between list index, device id, name and mixer id. DevInitialize empties and
 * refills the list, so lookups see the devices as they were at its last call. A list index is not
 * a device id, because devices that cannot be queried are left out. Failed lookups give -1 or an
 * empty name, and the combined lookups pass that -1 on as an index that the range checks reject.
 */
#include "WaveDevs.h"

#include "AudioEnv.h"
#include "BushPack.h"
#include "ErrorRecord.h"
#include "MmSystem.h"
#include "Registry.h"

#include <cstring>

namespace {
// The length is bounded, so a name that fills the whole array without a terminating zero is not
// read past its end.
CString PnameText(const CHAR* p) { return CString(std::string(p, strnlen(p, MAXPNAMELEN))); }

// The match is exact and case-sensitive. When two devices share a name, the first one listed wins.
template <typename Rec> int FindName(const std::vector<Rec>& recs, const char* name) {
    if (!name)
        return -1;
    for (size_t i = 0; i < recs.size(); ++i)
        if (std::strcmp(recs[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}
} // namespace

void CWaveDevs::DevInitialize(int direction) {
    m_direction = direction ? WAVEDEV_RECORDING : WAVEDEV_PLAYBACK;
    m_recs.clear();
    const bool rec = m_direction == WAVEDEV_RECORDING;
    const UINT count = rec ? waveInGetNumDevs() : waveOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        MMRESULT r;
        CString name;
        if (rec) {
            WAVEINCAPS caps{};
            r = waveInGetDevCaps(id, &caps, sizeof caps);
            name = PnameText(caps.szPname);
        } else {
            WAVEOUTCAPS caps{};
            r = waveOutGetDevCaps(id, &caps, sizeof caps);
            name = PnameText(caps.szPname);
        }
        // A device that is not enabled is skipped without a record; other failures go to
        // theLastError, and the loop carries on with the next id.
        if (r == MMSYSERR_NOTENABLED)
            continue;
        if (r != MMSYSERR_NOERROR) {
            const DWORD did = id;
            theLastError.Set(rec ? "CWaveDevs::DevInitialize_1" : "CWaveDevs::DevInitialize_2", r, GetMMErrText(r),
                             HexDumpText(&did, sizeof did), 0);
            continue;
        }
        WaveDevRec d;
        d.name = name;
        // The id is stored because skipping breaks the numbering: if id 1 of 0, 1 and 2 fails,
        // index 1 holds id 2 and GetID(2) gives -1.
        d.deviceId = static_cast<int>(id);
        UINT mixer = 0;
        // The flag makes the call read the first argument as a wave device id, not a handle. On
        // failure the device stays listed and mixerId keeps its initial value.
        if (mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(id)), &mixer,
                       rec ? MIXER_OBJECTF_WAVEIN : MIXER_OBJECTF_WAVEOUT) == MMSYSERR_NOERROR)
            d.mixerId = static_cast<int>(mixer);
        m_recs.push_back(std::move(d));
    }
}

int CWaveDevs::FindByName(const char* name) const { return FindName(m_recs, name); }

int CWaveDevs::FindByID(int deviceId) const {
    for (size_t i = 0; i < m_recs.size(); ++i)
        if (m_recs[i].deviceId == deviceId)
            return static_cast<int>(i);
    return -1;
}

int CWaveDevs::GetIDByName(const char* name) const { return GetID(FindByName(name)); }

int CWaveDevs::GetID(int index) const {
    return index >= 0 && index < GetListCount() ? m_recs[index].deviceId : -1;
}

CString CWaveDevs::GetNameByID(int deviceId) const { return GetName(FindByID(deviceId)); }

CString CWaveDevs::GetName(int index) const {
    return index >= 0 && index < GetListCount() ? m_recs[index].name : CString();
}

int CWaveDevs::GetMixerID(int deviceId) const {
    const int i = FindByID(deviceId);
    return i < 0 ? -1 : m_recs[i].mixerId;
}

// If several wave devices belong to one mixer, the first one listed is returned.
int CWaveDevs::GetIDByMixer(int mixerId) const {
    for (const WaveDevRec& d : m_recs)
        if (d.mixerId == mixerId)
            return d.deviceId;
    return -1;
}

// Tries the device named in the user's sound mapper settings, then the first with a mixer, then
// the first listed; -1 means the list is empty.
int CWaveDevs::GetDefDev() const {
    BushPack mapper;
    if (mapper.LoadFromRegistry(HKEY_CURRENT_USER, kSoundMapperKey) == ERROR_SUCCESS) {
        const BushNode* n = mapper.FindNode(m_direction == WAVEDEV_RECORDING ? "Record" : "Playback");
        if (n && n->Type() == BUSH_STR && !n->Strs().empty()) {
            // A stored name that matches no listed device, such as one since unplugged, falls
            // through to the choices below.
            const int id = GetIDByName(n->Strs().front().c_str());
            if (id != -1)
                return id;
        }
    }
    for (const WaveDevRec& d : m_recs)
        if (d.mixerId != -1)
            return d.deviceId;
    return m_recs.empty() ? -1 : m_recs.front().deviceId;
}

void CMixerDevs::DevInitialize() {
    m_recs.clear();
    const UINT count = mixerGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        MIXERCAPS caps{};
        const MMRESULT r = mixerGetDevCaps(id, &caps, sizeof caps);
        if (r == MMSYSERR_NOTENABLED)
            continue;
        if (r != MMSYSERR_NOERROR) {
            const DWORD mid = id;
            theLastError.Set("CMixerDevs::DevInitialize_1", r, GetMMErrText(r), HexDumpText(&mid, sizeof mid), 0);
            // Unlike the wave list, which only records a failure, this one also reports it at
            // once, for each mixer that fails.
            dict::audio::ReportError();
            continue;
        }
        m_recs.push_back({PnameText(caps.szPname), static_cast<int>(id)});
    }
}

int CMixerDevs::FindByName(const char* name) const { return FindName(m_recs, name); }

int CMixerDevs::FindByID(int mixerId) const {
    for (size_t i = 0; i < m_recs.size(); ++i)
        if (m_recs[i].mixerId == mixerId)
            return static_cast<int>(i);
    return -1;
}

int CMixerDevs::GetIDByName(const char* name) const { return GetID(FindByName(name)); }

int CMixerDevs::GetID(int index) const { return index >= 0 && index < GetListCount() ? m_recs[index].mixerId : -1; }

CString CMixerDevs::GetNameByID(int mixerId) const { return GetName(FindByID(mixerId)); }

CString CMixerDevs::GetName(int index) const {
    return index >= 0 && index < GetListCount() ? m_recs[index].name : CString();
}
