// The mixer API over the backends' mixer models (lines and controls in MmBackend.h).
// Every successful write of a control is told to every handle of that mixer opened with a
// callback (MM_MIXM_CONTROL_CHANGE, wParam the mixer handle, lParam the control id).

#include "MmBackend.h"
#include "MmCallback.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace dict::mm {
namespace {
// What an open handle stands for: the index of its mixer in the backend's list and the callback to
// tell about changes.
struct OpenMixer {
    UINT id;
    Callback cb;
};
// Guards the handle table and g_next. It is not recursive, so code that holds it must not call
// Resolve with a mixer handle or run a callback.
std::mutex g_lock;
std::map<void*, OpenMixer>& Handles() {
    // The map is created on first use and never deleted, so calls made while static objects are
    // being destroyed still find it.
    static auto* m = new std::map<void*, OpenMixer>;
    return *m;
}
// Handles are plain numbers, 0x7000, 0x7008 and so on, not addresses. The counter only moves
// forward, so a closed handle is not mistaken for one opened later.
std::uintptr_t g_next = 0x7000;

void Copy(CHAR* dst, size_t n, const std::string& s) {
    // Clearing first and copying at most n - 1 characters cuts a long name and still leaves a
    // terminator; n must be at least 1.
    std::memset(dst, 0, n);
    std::strncpy(dst, s.c_str(), n - 1);
}

// The mixer id an object names (by the kind in the flags).
MMRESULT Resolve(HMIXEROBJ obj, DWORD flags, UINT& id) {
    // The kind decides how obj is read: as a number for device ids, or as a key to look up for
    // handles. id is written only on success, so callers must check the result before using it.
    DWORD kind = flags & MIXER_OBJECTF_TYPEMASK;
    auto& mixers = TheBackend().Mixers();
    auto uid = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(obj));
    switch (kind) {
    case MIXER_OBJECTF_MIXER:
        if (uid >= mixers.size())
            return MMSYSERR_BADDEVICEID;
        id = uid;
        return MMSYSERR_NOERROR;
    case MIXER_OBJECTF_HMIXER: {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = Handles().find(obj);
        if (it == Handles().end())
            return MMSYSERR_INVALHANDLE;
        id = it->second.id;
        return MMSYSERR_NOERROR;
    }
    case MIXER_OBJECTF_WAVEIN:
    case MIXER_OBJECTF_WAVEOUT:
    case MIXER_OBJECTF_HWAVEIN:
    case MIXER_OBJECTF_HWAVEOUT: {
        bool capture = kind == MIXER_OBJECTF_WAVEIN || kind == MIXER_OBJECTF_HWAVEIN;
        // A wave handle is first turned into its device id; from there handles and ids share the
        // same path to the device's mixer.
        if (kind & MIXER_OBJECTF_HANDLE) {
            uid = WaveDeviceIdOf(obj, capture);
            if (uid == static_cast<UINT>(-1))
                return MMSYSERR_INVALHANDLE;
        }
        const auto& devs = TheBackend().Devices(capture);
        if (uid >= devs.size())
            return MMSYSERR_BADDEVICEID;
        // A negative or out-of-range index means that the wave device exists but has no mixer,
        // which is reported differently from a bad device id.
        if (devs[uid].mixer < 0 || static_cast<size_t>(devs[uid].mixer) >= mixers.size())
            return MMSYSERR_NODRIVER;
        id = static_cast<UINT>(devs[uid].mixer);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT Device(HMIXEROBJ obj, DWORD flags, std::shared_ptr<MixerDevice>& out) {
    UINT id;
    // MMSYSERR_NOERROR is zero, so a nonzero r is an error to pass on. The same pattern is used
    // throughout.
    if (MMRESULT r = Resolve(obj, flags, id))
        return r;
    // Copying the shared pointer keeps the mixer alive for as long as the caller works with it.
    out = TheBackend().Mixers()[id];
    return MMSYSERR_NOERROR;
}

void FillLine(const MixerDevice& m, const MixLine& l, MIXERLINE* p) {
    // The caller's dwUser is saved across the clearing, and cbStruct, the first DWORD, is skipped.
    // Callers must have read their query fields from the record by now, because the rest is wiped.
    DWORD_PTR user = p->dwUser;
    std::memset(reinterpret_cast<BYTE*>(p) + sizeof(DWORD), 0, sizeof(MIXERLINE) - sizeof(DWORD));
    p->dwUser = user;
    p->dwDestination = l.destination;
    p->dwSource = l.source;
    p->dwLineID = l.id;
    p->fdwLine = MIXERLINE_LINEF_ACTIVE | (l.isSource ? MIXERLINE_LINEF_SOURCE : 0);
    p->dwComponentType = l.componentType;
    p->cChannels = l.channels;
    // Only a destination has connections, one for each source feeding it; a source line reports 0.
    p->cConnections = l.isSource ? 0 : static_cast<DWORD>(l.sources.size());
    p->cControls = static_cast<DWORD>(l.controls.size());
    Copy(p->szShortName, MIXER_SHORT_NAME_CHARS, l.shortName);
    Copy(p->szName, MIXER_LONG_NAME_CHARS, l.name);
    p->Target.dwType = l.targetType;
    p->Target.dwDeviceID = l.targetDevice;
    p->Target.wMid = 0xFF;
    p->Target.vDriverVersion = 0x0100;
    Copy(p->Target.szPname, MAXPNAMELEN, m.name);
}

void FillControl(const MixControl& c, MIXERCONTROL* p) {
    std::memset(p, 0, sizeof(MIXERCONTROL));
    p->cbStruct = sizeof(MIXERCONTROL);
    p->dwControlID = c.id;
    p->dwControlType = c.type;
    // A list announces how many items the caller must pass for its one channel. A control with at
    // most one value is marked uniform, while one with several values gets no flag, since its
    // channels can be set separately.
    if (c.IsList()) {
        p->fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
        p->cMultipleItems = c.ItemCount();
    } else if (c.values.size() <= 1) {
        p->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    }
    Copy(p->szShortName, MIXER_SHORT_NAME_CHARS, c.shortName);
    Copy(p->szName, MIXER_LONG_NAME_CHARS, c.name);
    p->Bounds.s2.dwMinimum = c.minimum;
    p->Bounds.s2.dwMaximum = c.maximum;
    p->Metrics.cSteps = c.IsList() ? c.ItemCount() : c.steps;
}

const MixLine* LineById(const MixerDevice& m, DWORD id) {
    for (auto& l : m.lines)
        if (l.id == id)
            return &l;
    return nullptr;
}

MixControl* ControlById(MixerDevice& m, DWORD id) {
    // Control ids are positions counted from 1: id 1 is controls[0], and an id equal to the size
    // is the last one. Id 0 is refused before the subtraction could wrap.
    if (id == 0 || id > m.controls.size())
        return nullptr;
    return &m.controls[id - 1];
}

void NotifyChange(UINT mixer, DWORD control) {
    // Targets are copied under the lock and called after it is released. A callback may itself
    // open, close or query a mixer handle, which takes g_lock again and would deadlock if it were
    // still held.
    std::vector<std::pair<void*, Callback>> targets;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto& [h, o] : Handles())
            if (o.id == mixer && o.cb.kind != CALLBACK_NULL)
                targets.emplace_back(h, o.cb);
    }
    for (auto& [h, cb] : targets)
        cb.Deliver(h, MM_MIXM_CONTROL_CHANGE, control, 0);
}
} // namespace
} // namespace dict::mm

using namespace dict::mm;

UINT mixerGetNumDevs() {
    return static_cast<UINT>(TheBackend().Mixers().size());
}

MMRESULT mixerGetDevCaps(UINT_PTR uMxId, LPMIXERCAPS caps, UINT cb) {
    if (!caps || cb < sizeof(MIXERCAPS))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<MixerDevice> m;
    // The argument may be a device index or an open handle. It counts as a handle only if the
    // table holds it; a small index such as 0 lies below the first handle value.
    DWORD flags = MIXER_OBJECTF_MIXER;
    {
        // The lock ends with this block because Device takes it again to look up a handle.
        std::lock_guard<std::mutex> g(g_lock);
        if (Handles().count(reinterpret_cast<void*>(uMxId)))
            flags = MIXER_OBJECTF_HMIXER;
    }
    if (MMRESULT r = Device(reinterpret_cast<HMIXEROBJ>(uMxId), flags, m))
        return r;
    std::memset(caps, 0, sizeof(MIXERCAPS));
    caps->wMid = 0xFF;
    caps->wPid = 3;
    caps->vDriverVersion = 0x0100;
    Copy(caps->szPname, MAXPNAMELEN, m->name);
    caps->cDestinations = static_cast<DWORD>(m->destinations.size());
    return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
    if (!phmx)
        return MMSYSERR_INVALPARAM;
    *phmx = nullptr;
    UINT id;
    // The flags may name a wave device or another handle as well as a mixer index; the new handle
    // stores the mixer this resolves to.
    if (MMRESULT r = Resolve(reinterpret_cast<HMIXEROBJ>(static_cast<std::uintptr_t>(uMxId)),
                             fdwOpen & MIXER_OBJECTF_TYPEMASK, id))
        return r;
    OpenMixer o{id, {}};
    // The callback is checked before a handle is made, so a refused one leaves no entry in the
    // table.
    if (MMRESULT r = o.cb.Set(dwCallback, dwInstance, fdwOpen & CALLBACK_TYPEMASK))
        return r;
    std::lock_guard<std::mutex> g(g_lock);
    void* h = reinterpret_cast<void*>(g_next);
    g_next += 8;
    Handles().emplace(h, o);
    *phmx = static_cast<HMIXER>(h);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
    std::lock_guard<std::mutex> g(g_lock);
    // erase returns the number of entries removed, so closing a handle twice gives
    // MMSYSERR_INVALHANDLE the second time.
    return Handles().erase(hmx) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetID(HMIXEROBJ obj, UINT* puMxId, DWORD fdwId) {
    if (!puMxId)
        return MMSYSERR_INVALPARAM;
    UINT id;
    MMRESULT r = Resolve(obj, fdwId, id);
    if (r == MMSYSERR_NOERROR)
        *puMxId = id;
    return r;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ obj, LPMIXERLINE p, DWORD fdwInfo) {
    if (!p || p->cbStruct < sizeof(MIXERLINE))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<MixerDevice> m;
    if (MMRESULT r = Device(obj, fdwInfo & MIXER_OBJECTF_TYPEMASK, m))
        return r;
    const MixLine* found = nullptr;
    switch (fdwInfo & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
        if (p->dwDestination >= m->destinations.size())
            return MMSYSERR_INVALPARAM;
        // destinations holds indices into lines, so the caller's destination number goes through
        // two lookups.
        found = &m->lines[m->destinations[p->dwDestination]];
        break;
    case MIXER_GETLINEINFOF_SOURCE: {
        if (p->dwDestination >= m->destinations.size())
            return MMSYSERR_INVALPARAM;
        // Source numbers count within their destination: source 0 of destination 1 is the first
        // entry in that destination's own list, not the first source of the mixer.
        const MixLine& d = m->lines[m->destinations[p->dwDestination]];
        if (p->dwSource >= d.sources.size())
            return MMSYSERR_INVALPARAM;
        found = &m->lines[d.sources[p->dwSource]];
        break;
    }
    case MIXER_GETLINEINFOF_LINEID:
        found = LineById(*m, p->dwLineID);
        if (!found)
            return MIXERR_INVALLINE;
        break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
        // The first line of the type wins, so later lines of the same type can be reached only by
        // the other queries.
        for (auto& l : m->lines)
            if (l.componentType == p->dwComponentType) {
                found = &l;
                break;
            }
        if (!found)
            return MIXERR_INVALLINE;
        break;
    case MIXER_GETLINEINFOF_TARGETTYPE:
        // A line without a target never matches, so asking for the undefined type gives
        // MIXERR_INVALLINE.
        for (auto& l : m->lines)
            if (l.targetType != MIXERLINE_TARGETTYPE_UNDEFINED && l.targetType == p->Target.dwType) {
                found = &l;
                break;
            }
        if (!found)
            return MIXERR_INVALLINE;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    // Each case that reaches this point has set found, so it is not null.
    FillLine(*m, *found, p);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXEROBJ obj, LPMIXERLINECONTROLS p, DWORD fdwControls) {
    if (!p || p->cbStruct < sizeof(MIXERLINECONTROLS) || p->cbmxctrl < sizeof(MIXERCONTROL) || !p->pamxctrl)
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<MixerDevice> m;
    if (MMRESULT r = Device(obj, fdwControls & MIXER_OBJECTF_TYPEMASK, m))
        return r;
    // Records are spaced by the caller's cbmxctrl, which may exceed the size of MIXERCONTROL: with
    // a spacing of 200, record 2 starts at byte 400.
    auto at = [&](DWORD i) {
        return reinterpret_cast<MIXERCONTROL*>(reinterpret_cast<BYTE*>(p->pamxctrl) + i * p->cbmxctrl);
    };
    switch (fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
        const MixLine* l = LineById(*m, p->dwLineID);
        if (!l)
            return MIXERR_INVALLINE;
        // The count must match exactly, since it is the caller's statement of how many records the
        // array holds. A line without controls is refused even when 0 is passed.
        if (p->cControls != l->controls.size() || l->controls.empty())
            return MMSYSERR_INVALPARAM;
        for (DWORD i = 0; i < p->cControls; ++i)
            FillControl(m->controls[l->controls[i]], at(i));
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
        MixControl* c = ControlById(*m, p->dwControlID);
        if (!c)
            return MIXERR_INVALCONTROL;
        // Here dwLineID is an output: it receives the line that owns the control. Lines store
        // control indices from 0, so control id 3 is searched for as 2.
        for (auto& l : m->lines)
            if (std::find(l.controls.begin(), l.controls.end(), static_cast<size_t>(c->id - 1)) !=
                l.controls.end())
                p->dwLineID = l.id;
        FillControl(*c, at(0));
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
        const MixLine* l = LineById(*m, p->dwLineID);
        if (!l)
            return MIXERR_INVALLINE;
        for (size_t ci : l->controls)
            if (m->controls[ci].type == p->dwControlType) {
                FillControl(m->controls[ci], at(0));
                return MMSYSERR_NOERROR;
            }
        return MIXERR_INVALCONTROL;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

namespace {
// Checks the details structure against the control and gives the number of values it holds.
MMRESULT CheckDetails(const MixControl& c, const MIXERCONTROLDETAILS* p, size_t elementSize, size_t& count) {
    // cbDetails is the distance between values in the caller's buffer, so it may be larger than
    // one element but not smaller.
    if (p->cbDetails < elementSize || !p->paDetails)
        return MMSYSERR_INVALPARAM;
    // A list takes one channel with a value for each item: for three items, cChannels is 1,
    // cMultipleItems is 3 and count becomes 3.
    if (c.IsList()) {
        if (p->cChannels != 1 || p->cMultipleItems != c.ItemCount())
            return MMSYSERR_INVALPARAM;
        count = c.ItemCount();
    } else {
        if (p->cMultipleItems != 0 && p->cMultipleItems != 1)
            return MMSYSERR_INVALPARAM;
        // A control with two values accepts one channel, for a common value, or two, for a value
        // each; three are refused.
        if (p->cChannels != 1 && p->cChannels != c.values.size())
            return MMSYSERR_INVALPARAM;
        count = p->cChannels;
    }
    return MMSYSERR_NOERROR;
}
} // namespace

MMRESULT mixerGetControlDetails(HMIXEROBJ obj, LPMIXERCONTROLDETAILS p, DWORD fdwDetails) {
    if (!p || p->cbStruct < sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<MixerDevice> m;
    if (MMRESULT r = Device(obj, fdwDetails & MIXER_OBJECTF_TYPEMASK, m))
        return r;
    // Held until return, so the values cannot change under this lock between Refresh and the copy.
    // The lock is recursive, so the same thread may take it again further down.
    std::lock_guard<std::recursive_mutex> g(m->lock);
    MixControl* c = ControlById(*m, p->dwControlID);
    if (!c)
        return MIXERR_INVALCONTROL;
    size_t count = 0;
    auto* out = static_cast<BYTE*>(p->paDetails);
    switch (fdwDetails & MIXER_GETCONTROLDETAILSF_QUERYMASK) {
    case MIXER_GETCONTROLDETAILSF_VALUE: {
        if (MMRESULT r = CheckDetails(*c, p, sizeof(LONG), count))
            return r;
        // Refresh comes after the check and before the copy: a malformed request returns without
        // reaching it, and on its failure the caller's buffer is left unwritten.
        if (MMRESULT r = m->Refresh(*c))
            return r;
        for (size_t i = 0; i < count; ++i) {
            // A channel past the stored values repeats the first one, and a control with no values
            // reads as 0.
            LONG v = i < c->values.size() ? c->values[i] : (c->values.empty() ? 0 : c->values[0]);
            // memcpy is used because the caller's spacing need not be aligned: with cbDetails of 6
            // the second LONG starts at byte 6.
            std::memcpy(out + i * p->cbDetails, &v, sizeof v);
        }
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETCONTROLDETAILSF_LISTTEXT: {
        if (!c->IsList())
            return MMSYSERR_INVALPARAM;
        if (MMRESULT r = CheckDetails(*c, p, sizeof(MIXERCONTROLDETAILS_LISTTEXT), count))
            return r;
        for (size_t i = 0; i < count; ++i) {
            MIXERCONTROLDETAILS_LISTTEXT t{};
            t.dwParam1 = c->items[i].first;
            // The item's number is looked up as a line id. If this mixer has that line, its
            // component type goes along; otherwise dwParam2 is 0.
            const MixLine* l = LineById(*m, t.dwParam1);
            t.dwParam2 = l ? l->componentType : 0;
            Copy(t.szName, MIXER_LONG_NAME_CHARS, c->items[i].second);
            std::memcpy(out + i * p->cbDetails, &t, sizeof t);
        }
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerSetControlDetails(HMIXEROBJ obj, LPMIXERCONTROLDETAILS p, DWORD fdwDetails) {
    if (!p || p->cbStruct < sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    if ((fdwDetails & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE)
        return MMSYSERR_NOTSUPPORTED;
    UINT id;
    // Resolve is called directly, not through Device, because the mixer's id is needed again for
    // the notification.
    if (MMRESULT r = Resolve(obj, fdwDetails & MIXER_OBJECTF_TYPEMASK, id))
        return r;
    std::shared_ptr<MixerDevice> m = TheBackend().Mixers()[id];
    DWORD controlId;
    {
        std::lock_guard<std::recursive_mutex> g(m->lock);
        MixControl* c = ControlById(*m, p->dwControlID);
        if (!c)
            return MIXERR_INVALCONTROL;
        size_t count = 0;
        if (MMRESULT r = CheckDetails(*c, p, sizeof(LONG), count))
            return r;
        const auto* in = static_cast<const BYTE*>(p->paDetails);
        // The values are copied out and checked in full before Store, so a refused request changes
        // nothing, even if only its last value is wrong.
        std::vector<LONG> v(count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&v[i], in + i * p->cbDetails, sizeof(LONG));
        DWORD cls = c->type & MIXERCONTROL_CT_CLASS_MASK;
        if (cls == MIXERCONTROL_CT_CLASS_SWITCH || c->IsList()) {
            // Any nonzero value means on, so -1 and 5 both become 1; the count of selected items
            // below relies on this.
            for (auto& x : v)
                x = x ? 1 : 0;
            // A MUX needs exactly one chosen item: 0,1,0 passes, while 0,0,0 and 1,1,0 are
            // refused.
            if (c->type == MIXERCONTROL_CONTROLTYPE_MUX && std::count(v.begin(), v.end(), 1) != 1)
                return MIXERR_INVALVALUE;
        } else {
            for (auto x : v)
                if (static_cast<DWORD>(x) < c->minimum || static_cast<DWORD>(x) > c->maximum)
                    return MIXERR_INVALVALUE;
        }
        if (!c->IsList() && count == 1 && c->values.size() > 1)
            v.assign(c->values.size(), v[0]); // a uniform value goes to every channel
        if (MMRESULT r = m->Store(*c, v))
            return r;
        // The id is copied out because c is used only while the mixer's lock is held.
        controlId = c->id;
    }
    // Reached only after a successful Store and with the mixer's lock released, so a callback may
    // wait for another thread that is using this mixer.
    NotifyChange(id, controlId);
    return MMSYSERR_NOERROR;
}
