#include "Mixer.h"

#include "ErrorRecord.h"
#include "MsgBoxHook.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {
// The values for the first count lines: pick(index, line) gives whether the line's entry is
// applicable and its value.
template <class Pick> MixValues LineValues(const std::vector<MixLineRec>& lines, int count, Pick pick) {
    MixValues v;
    v.Resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto [applicable, value] = pick(i, lines[i]);
        v.applicable[i] = applicable ? 1 : 0;
        v.values[i] = value;
    }
    return v;
}

bool Absent(MMRESULT r) { return r == MIXERR_INVALLINE || r == MIXERR_INVALCONTROL; }

CString NameText(const CHAR* p, size_t n) { return CString(std::string(p, strnlen(p, n))); }

MIXERLINE EmptyLine() {
    MIXERLINE l{};
    l.cbStruct = sizeof l;
    return l;
}
} // namespace

CMixer::CMixer() = default;

CMixer::~CMixer() { MixClose(); }

void CMixer::ShowFail(const char* tag, MMRESULT code) const {
    CString text = GetMMErrText(code);
    text += "\r\n";
    text += "Point: CMixer::";
    text += tag;
    text += "\r\n";
    CString c;
    c.Format("Code: %d", static_cast<int>(code));
    text += c;
    dict::ShowMessageBox(nullptr, text, "", MB_OK | MB_ICONERROR);
}

void CMixer::MixClose() {
    if (m_handle)
        mixerClose(m_handle);
    m_handle = nullptr;
    m_mixerId = -1;
    m_selectMethod = 0;
    m_destCount = 0;
    m_destOut = m_destIn = -1;
    m_state = MIXSTATE_IDLE;
    m_countOut = m_countIn = 0;
    m_linesOut.clear();
    m_linesIn.clear();
    m_saveMute = MixValues{};
    m_saveSelect = MixValues{};
    m_saveVolume = MixValues{};
    ClearSaved();
    m_boostCtrl = -1;
    m_saveBoost = 0;
}

void CMixer::ClearSaved() {
    m_saveMuteFlag = m_saveSelectFlag = m_saveVolumeFlag = m_saveBoostFlag = false;
}

void CMixer::MixInitialize(int mixerId, HWND callback, DWORD openFlags) {
    MixClose();
    m_mixerId = mixerId;
    if (mixerId == -1 || mixerGetNumDevs() == 0)
        return;
    DWORD flags = openFlags;
    if (callback)
        flags |= CALLBACK_WINDOW;
    HMIXER h = nullptr;
    MMRESULT r = mixerOpen(&h, static_cast<UINT>(mixerId), reinterpret_cast<DWORD_PTR>(callback), 0, flags);
    if (r != MMSYSERR_NOERROR) {
        if (r != MMSYSERR_NODRIVER)
            ShowFail("MixInitialize_1", r);
        return;
    }
    m_handle = h;
    MIXERCAPS caps{};
    r = mixerGetDevCaps(static_cast<UINT_PTR>(mixerId), &caps, sizeof caps);
    if (r != MMSYSERR_NOERROR) {
        ShowFail("MixInitialize_2", r);
        return;
    }
    m_destCount = caps.cDestinations;
    if (m_destCount == 0)
        return;
    InitDest();
    if (m_destOut != -1)
        InitLineOut();
    if (m_destIn != -1)
        InitLineIn();
    if (IsLines(MIXSIDE_RECORDING))
        InitTurboMic();
}

void CMixer::InitDest() {
    for (UINT d = 0; d < m_destCount; ++d) {
        MIXERLINE l = EmptyLine();
        l.dwDestination = d;
        const MMRESULT r = mixerGetLineInfo(Obj(), &l, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION);
        if (r != MMSYSERR_NOERROR) {
            ShowFail("InitDest_1", r);
            continue;
        }
        if (m_destOut == -1 && l.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            m_destOut = static_cast<int>(d);
        if (m_destIn == -1 && l.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
            m_destIn = static_cast<int>(d);
    }
    if (m_destOut == -1)
        m_destOut = m_destIn != 0 ? 0 : (m_destCount > 1 ? 1 : -1);
    if (m_destIn == -1)
        m_destIn = m_destOut != 0 ? 0 : (m_destCount > 1 ? 1 : -1);
}

int CMixer::LookupCtrl(DWORD lineId, DWORD type, const char* tag, VolCtrl* volume, DWORD* items, MMRESULT* result) {
    MIXERCONTROL c{};
    c.cbStruct = sizeof c;
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = lineId;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    const MMRESULT r = mixerGetLineControls(Obj(), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
    if (result)
        *result = r;
    if (r != MMSYSERR_NOERROR) {
        if (!Absent(r) && tag)
            ShowFail(tag, r);
        return -1;
    }
    if (volume) {
        volume->id = static_cast<int>(c.dwControlID);
        volume->minimum = c.Bounds.s2.dwMinimum;
        volume->maximum = c.Bounds.s2.dwMaximum;
    }
    if (items)
        *items = c.cMultipleItems;
    return static_cast<int>(c.dwControlID);
}

void CMixer::TakeLine(MixLineRec& rec, const MIXERLINE& l) {
    rec.lineId = static_cast<int>(l.dwLineID);
    rec.componentType = l.dwComponentType;
    rec.name = NameText(l.szName, sizeof l.szName);
    rec.controls = l.cControls;
}

void CMixer::InitLineOut() {
    MIXERLINE dest = EmptyLine();
    dest.dwDestination = static_cast<DWORD>(m_destOut);
    MMRESULT r = mixerGetLineInfo(Obj(), &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION);
    if (r != MMSYSERR_NOERROR) {
        ShowFail("InitLineOut_1", r);
        return;
    }
    const int count = static_cast<int>(dest.cConnections);
    if (count <= 0)
        return;
    m_countOut = count;
    m_linesOut.assign(count + 1, MixLineRec{});
    MixLineRec& last = m_linesOut[count];
    TakeLine(last, dest);
    if (last.controls) {
        last.controlId = LookupCtrl(dest.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, "InitLineOut_2", nullptr, nullptr,
                                    nullptr);
        LookupCtrl(dest.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, "InitLineOut_3", &last.volume, nullptr, nullptr);
    }
    for (int i = 0; i < count; ++i) {
        MIXERLINE l = EmptyLine();
        l.dwDestination = static_cast<DWORD>(m_destOut);
        l.dwSource = static_cast<DWORD>(i);
        r = mixerGetLineInfo(Obj(), &l, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE);
        if (r != MMSYSERR_NOERROR) {
            ShowFail("InitLineOut_4", r);
            continue;
        }
        MixLineRec& rec = m_linesOut[i];
        TakeLine(rec, l);
        if (rec.controls) {
            rec.controlId = LookupCtrl(l.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, "InitLineOut_5", nullptr, nullptr,
                                       nullptr);
            LookupCtrl(l.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, "InitLineOut_6", &rec.volume, nullptr, nullptr);
        }
    }
    m_saveMute.Resize(count + 1);
}

void CMixer::InitLineIn() {
    MIXERLINE dest = EmptyLine();
    dest.dwDestination = static_cast<DWORD>(m_destIn);
    MMRESULT r = mixerGetLineInfo(Obj(), &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION);
    if (r != MMSYSERR_NOERROR) {
        ShowFail("InitLineIn_1", r);
        return;
    }
    if (dest.cConnections == 0)
        return;
    int method = 2;
    int listCtrl = -1;
    DWORD items = 0;
    if (dest.cControls) {
        MMRESULT lr = 0;
        listCtrl = LookupCtrl(dest.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX, nullptr, nullptr, &items, &lr);
        if (listCtrl == -1 && !Absent(lr)) {
            ShowFail("InitLineIn_2", lr);
            return;
        }
        if (listCtrl == -1) {
            listCtrl = LookupCtrl(dest.dwLineID, MIXERCONTROL_CONTROLTYPE_MIXER, nullptr, nullptr, &items, &lr);
            if (listCtrl == -1 && !Absent(lr)) {
                ShowFail("InitLineIn_3", lr);
                return;
            }
        }
        if (listCtrl != -1)
            method = 1;
    }
    m_selectMethod = method;
    const int count = method == 1 ? static_cast<int>(items) : static_cast<int>(dest.cConnections);
    if (count <= 0)
        return;
    m_countIn = count;
    m_linesIn.assign(count + 1, MixLineRec{});
    MixLineRec& last = m_linesIn[count];
    TakeLine(last, dest);
    if (method == 1)
        last.controlId = listCtrl;
    if (last.controls)
        LookupCtrl(dest.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, "InitLineIn_4", &last.volume, nullptr, nullptr);

    if (method == 1) {
        std::vector<MIXERCONTROLDETAILS_LISTTEXT> texts(count);
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwControlID = static_cast<DWORD>(listCtrl);
        d.cChannels = 1;
        d.cMultipleItems = static_cast<DWORD>(count);
        d.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXT);
        d.paDetails = texts.data();
        r = mixerGetControlDetails(Obj(), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT);
        if (r != MMSYSERR_NOERROR) {
            ShowFail("InitLineIn_5", r);
        } else {
            for (int i = 0; i < count; ++i) {
                MixLineRec& rec = m_linesIn[i];
                rec.lineId = static_cast<int>(texts[i].dwParam1);
                MIXERLINE l = EmptyLine();
                l.dwLineID = texts[i].dwParam1;
                r = mixerGetLineInfo(Obj(), &l, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID);
                if (r != MMSYSERR_NOERROR) {
                    ShowFail("InitLineIn_6", r);
                    continue;
                }
                TakeLine(rec, l);
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            MIXERLINE l = EmptyLine();
            l.dwDestination = static_cast<DWORD>(m_destIn);
            l.dwSource = static_cast<DWORD>(i);
            r = mixerGetLineInfo(Obj(), &l, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE);
            if (r != MMSYSERR_NOERROR) {
                ShowFail("InitLineIn_6", r);
                continue;
            }
            TakeLine(m_linesIn[i], l);
        }
    }
    for (int i = 0; i < count; ++i) {
        MixLineRec& rec = m_linesIn[i];
        if (!rec.controls || rec.lineId == -1)
            continue;
        const DWORD id = static_cast<DWORD>(rec.lineId);
        if (method == 2)
            rec.controlId = LookupCtrl(id, MIXERCONTROL_CONTROLTYPE_MUTE, "InitLineIn_7", nullptr, nullptr, nullptr);
        LookupCtrl(id, MIXERCONTROL_CONTROLTYPE_VOLUME, "InitLineIn_8", &rec.volume, nullptr, nullptr);
    }
    m_saveSelect.Resize(count);
    m_saveVolume.Resize(count + 1);
}

void CMixer::InitTurboMic() {
    const DWORD types[] = {MIXERCONTROL_CONTROLTYPE_LOUDNESS, MIXERCONTROL_CONTROLTYPE_ONOFF};
    for (DWORD type : types) {
        for (BOOL side : {MIXSIDE_RECORDING, MIXSIDE_PLAYBACK}) {
            const int i = FindLineByType(side, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
            if (i < 0)
                continue;
            const MixLineRec& rec = Lines(side)[i];
            if (rec.lineId == -1 || !rec.controls)
                continue;
            MMRESULT r = 0;
            const int id = LookupCtrl(static_cast<DWORD>(rec.lineId), type, nullptr, nullptr, nullptr, &r);
            if (id != -1) {
                m_boostCtrl = id;
                return;
            }
            if (!Absent(r)) {
                ShowFail(side ? "InitTurboMic_1" : "InitTurboMic_2", r);
                return;
            }
        }
    }
}

// ---- look-ups ----

int CMixer::FindLineByID(BOOL side, int lineId) const {
    const auto& lines = Lines(side);
    for (int i = 0; i < GetLineCount(side); ++i)
        if (lines[i].lineId == lineId)
            return i;
    return -1;
}

int CMixer::FindLineByType(BOOL side, DWORD componentType) const {
    const auto& lines = Lines(side);
    for (int i = 0; i < GetLineCount(side); ++i)
        if (lines[i].componentType == componentType)
            return i;
    return -1;
}

int CMixer::FindLineByName(BOOL side, const char* name) const {
    if (!name)
        return -1;
    const auto& lines = Lines(side);
    for (int i = 0; i < GetLineCount(side); ++i)
        if (strcasecmp(lines[i].name, name) == 0)
            return i;
    return -1;
}

CString CMixer::GetLineName(BOOL side, int index) const {
    return index >= 0 && index < GetLineCount(side) ? Lines(side)[index].name : CString();
}

int CMixer::GetLineID(BOOL side, int index) const {
    return index >= 0 && index < GetLineCount(side) ? Lines(side)[index].lineId : -1;
}

int CMixer::GetLineType(BOOL side, int index) const {
    return index >= 0 && index < GetLineCount(side) ? static_cast<int>(Lines(side)[index].componentType) : -1;
}

CString CMixer::GetLineNameByID(BOOL side, int lineId) const { return GetLineName(side, FindLineByID(side, lineId)); }
int CMixer::GetLineTypeByID(BOOL side, int lineId) const { return GetLineType(side, FindLineByID(side, lineId)); }
int CMixer::GetLineIDByType(BOOL side, DWORD type) const { return GetLineID(side, FindLineByType(side, type)); }
int CMixer::GetLineIDByName(BOOL side, const char* name) const { return GetLineID(side, FindLineByName(side, name)); }

// ---- values ----

namespace {
// The details of one channel of a control's values (items of them for a list), held by values.
MIXERCONTROLDETAILS ValueDetails(int controlId, DWORD items, std::vector<LONG>& values) {
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = static_cast<DWORD>(controlId);
    d.cChannels = 1;
    d.cMultipleItems = items;
    d.cbDetails = sizeof(LONG);
    d.paDetails = values.data();
    return d;
}
} // namespace

MMRESULT CMixer::ReadValues(int controlId, DWORD items, std::vector<LONG>& values) {
    values.assign(items ? items : 1, 0);
    MIXERCONTROLDETAILS d = ValueDetails(controlId, items, values);
    return mixerGetControlDetails(Obj(), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
}

MMRESULT CMixer::WriteValues(int controlId, DWORD items, std::vector<LONG>& values) {
    values.resize(items ? items : 1, 0);
    MIXERCONTROLDETAILS d = ValueDetails(controlId, items, values);
    return mixerSetControlDetails(Obj(), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

bool CMixer::ReplaceValue(int controlId, LONG value, bool asSwitch, std::optional<LONG>& previous,
                          const char* readTag, const char* writeTag) {
    previous.reset();
    std::vector<LONG> cur;
    MMRESULT r = controlId == -1 ? static_cast<MMRESULT>(MIXERR_INVALCONTROL) : ReadValues(controlId, 0, cur);
    if (r != MMSYSERR_NOERROR) {
        ShowFail(readTag, r);
        return false;
    }
    previous = cur[0];
    if (asSwitch ? (cur[0] != 0) == (value != 0) : cur[0] == value)
        return true;
    std::vector<LONG> w{value};
    r = WriteValues(controlId, 0, w);
    if (r != MMSYSERR_NOERROR) {
        ShowFail(writeTag, r);
        return false;
    }
    return true;
}

bool CMixer::GetVolumeCtrl(BOOL side, int lineId, VolCtrl& out) const {
    out = VolCtrl{};
    if (!IsLines(side))
        return false;
    const auto& lines = Lines(side);
    const MixLineRec& dest = lines[GetLineCount(side)];
    if (side) {
        const int i = FindLineByID(side, lineId);
        if (i >= 0 && lines[i].volume.id != -1)
            out = lines[i].volume;
        else
            out = dest.volume;
    } else {
        out = dest.volume;
        for (int i = 0; i < GetLineCount(side); ++i)
            if (lines[i].componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT && lines[i].volume.id != -1) {
                out = lines[i].volume;
                break;
            }
    }
    return out.id != -1;
}

bool CMixer::IsVolumeCtrl(BOOL side, int lineId) const {
    VolCtrl c;
    return GetVolumeCtrl(side, lineId, c);
}

bool CMixer::GetVolumeValue(const VolCtrl& control, int& volume) {
    volume = 0;
    if (control.id == -1 || control.maximum == control.minimum)
        return false;
    std::vector<LONG> v;
    const MMRESULT r = ReadValues(control.id, 0, v);
    if (r != MMSYSERR_NOERROR) {
        ShowFail("GetVolumeValue_1", r);
        return false;
    }
    // A driver value outside the bounds is taken at the nearer bound.
    const DWORD value = std::clamp(static_cast<DWORD>(v[0]), control.minimum, control.maximum);
    const double range = static_cast<double>(control.maximum - control.minimum);
    volume = static_cast<int>(static_cast<double>(value - control.minimum) * 65535.0 / range + 0.49);
    return true;
}

bool CMixer::GetVolume(BOOL side, int lineId, int& volume) {
    VolCtrl c;
    volume = 0;
    if (!GetVolumeCtrl(side, lineId, c))
        return false;
    return GetVolumeValue(c, volume);
}

bool CMixer::SetVolumeValue(BOOL side, int lineId, UINT volume) {
    if (volume > 65535)
        return false;
    VolCtrl c;
    if (!GetVolumeCtrl(side, lineId, c))
        return false;
    // 64-bit: the product passes 32 bits for ranges above 65537.
    const ULONGLONG p = static_cast<ULONGLONG>(c.maximum - c.minimum) * volume;
    const DWORD value = c.minimum + static_cast<DWORD>((static_cast<double>(p) + 0.49) / 65535.0);
    std::vector<LONG> v{static_cast<LONG>(value)};
    const MMRESULT r = WriteValues(c.id, 0, v);
    if (r != MMSYSERR_NOERROR) {
        ShowFail("SetVolumeValue_1", r);
        return false;
    }
    return true;
}

// ---- selection, volumes, mutes, boost ----

bool CMixer::SetSelectLine(int lineId, MixValues* save) {
    if (lineId == -1 || !IsLines(MIXSIDE_RECORDING))
        return false;
    const bool list = m_selectMethod == 1;
    MixValues v = LineValues(m_linesIn, m_countIn, [&](int, const MixLineRec& rec) {
        const bool chosen = rec.lineId == lineId;
        return std::pair{list || rec.controlId != -1, list ? (chosen ? 1 : 0) : (chosen ? 0 : 1)};
    });
    return SetSelectValues(v, save);
}

bool CMixer::SetSelectValues(MixValues& values, MixValues* save) {
    const size_t n = static_cast<size_t>(m_countIn);
    if (n == 0 || values.Size() < n || values.applicable.size() < n)
        return false;
    if (save && save->Size() < n)
        save = nullptr;
    if (m_selectMethod == 1) {
        const int listCtrl = m_linesIn[n].controlId;
        std::vector<LONG> current;
        MMRESULT r = ReadValues(listCtrl, static_cast<DWORD>(n), current);
        if (r != MMSYSERR_NOERROR) {
            ShowFail("GetVolumeValue_1", r);
            return false;
        }
        if (save)
            for (size_t i = 0; i < n; ++i) {
                save->values[i] = current[i];
                save->applicable[i] = values.applicable[i];
            }
        bool differs = false;
        std::vector<LONG> next(n);
        for (size_t i = 0; i < n; ++i) {
            if (!values.applicable[i])
                values.values[i] = current[i];
            next[i] = values.values[i];
            if ((next[i] != 0) != (current[i] != 0))
                differs = true;
        }
        if (!differs)
            return true;
        r = WriteValues(listCtrl, static_cast<DWORD>(n), next);
        if (r != MMSYSERR_NOERROR) {
            ShowFail("SetVolumeValue_2", r);
            return false;
        }
        return true;
    }
    std::vector<int> controls;
    for (size_t i = 0; i < n; ++i)
        controls.push_back(m_linesIn[i].controlId);
    return ReplaceEach(controls, true, values, save, "SetVolumeValue_3", "SetVolumeValue_4");
}

bool CMixer::SetMaxVolumeLineIn(int lineId, MixValues* save) {
    if (!IsLines(MIXSIDE_RECORDING))
        return false;
    const MixValues v = LineValues(m_linesIn, m_countIn + 1, [&](int, const MixLineRec& rec) {
        return std::pair{rec.volume.id != -1 && (lineId == -1 || lineId == rec.lineId),
                         static_cast<int>(rec.volume.maximum)};
    });
    return SetVolumeLineIn(v, save);
}

bool CMixer::SetVolumeLineIn(const MixValues& values, MixValues* save) {
    std::vector<int> controls;
    for (int i = 0; i <= m_countIn && i < static_cast<int>(m_linesIn.size()); ++i)
        controls.push_back(m_linesIn[i].volume.id);
    return ReplaceValues(controls, false, values, save, "SetVolumeLineIn_1", "SetVolumeLineIn_2");
}

bool CMixer::ReplaceValues(const std::vector<int>& controls, bool asSwitch, const MixValues& values,
                           MixValues* save, const char* readTag, const char* writeTag) {
    const size_t n = controls.size();
    if (n < 2 || values.Size() < n || values.applicable.size() < n)
        return false;
    if (save && save->Size() < n)
        save = nullptr;
    return ReplaceEach(controls, asSwitch, values, save, readTag, writeTag);
}

bool CMixer::ReplaceEach(const std::vector<int>& controls, bool asSwitch, const MixValues& values,
                         MixValues* save, const char* readTag, const char* writeTag) {
    if (save)
        std::fill(save->applicable.begin(), save->applicable.end(), 0);
    for (size_t i = 0; i < controls.size(); ++i) {
        if (!values.applicable[i])
            continue;
        std::optional<LONG> cur;
        const bool done = ReplaceValue(controls[i], values.values[i], asSwitch, cur, readTag, writeTag);
        if (save && cur) {
            save->applicable[i] = 1;
            save->values[i] = *cur;
        }
        if (!done)
            return false;
    }
    return true;
}

bool CMixer::SetBoolValueCtrl(int controlId, int value, int* save, bool* saved) {
    if (saved)
        *saved = false;
    if (controlId == -1)
        return false;
    std::optional<LONG> cur;
    const bool done = ReplaceValue(controlId, value, false, cur, "SetBoolValueCtrl_1", "SetBoolValueCtrl_2");
    if (cur) {
        if (save)
            *save = *cur;
        if (saved)
            *saved = true;
    }
    return done;
}

bool CMixer::SetMuteMicOut(int value, MixValues* save) {
    if (!IsLines(MIXSIDE_PLAYBACK))
        return false;
    const MixValues v = LineValues(m_linesOut, m_countOut + 1, [&](int, const MixLineRec& rec) {
        return std::pair{rec.componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE && rec.controlId != -1,
                         value};
    });
    return SetMuteLineOut(v, save);
}

bool CMixer::SetMuteMicMaster(MixValues* save) {
    if (!IsLines(MIXSIDE_PLAYBACK))
        return false;
    const MixValues v = LineValues(m_linesOut, m_countOut + 1, [&](int i, const MixLineRec& rec) {
        const bool wanted = i == m_countOut || rec.componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
        return std::pair{wanted && rec.controlId != -1, 1};
    });
    return SetMuteLineOut(v, save);
}

bool CMixer::SetMuteLineOut(const MixValues& values, MixValues* save) {
    std::vector<int> controls;
    for (int i = 0; i <= m_countOut && i < static_cast<int>(m_linesOut.size()); ++i)
        controls.push_back(m_linesOut[i].controlId);
    return ReplaceValues(controls, true, values, save, "SetMuteLineOut_1", "SetMuteLineOut_2");
}

// ---- preparing and restoring ----

bool CMixer::PrepareRec(int lineId, bool maxVolume, int useSystem, int mutePlayValue, int turboMicValue) {
    ClearSaved();
    if (lineId == -1)
        return false;
    if (!SetSelectLine(lineId, &m_saveSelect))
        return false;
    m_saveSelectFlag = true;
    if (maxVolume) {
        if (!SetMaxVolumeLineIn(lineId, &m_saveVolume))
            return false;
        m_saveVolumeFlag = true;
    }
    if (GetLineTypeByID(MIXSIDE_RECORDING, lineId) == static_cast<int>(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) &&
        useSystem == 0) {
        SetMuteMicOut(mutePlayValue, &m_saveMute);
        m_saveMuteFlag = IsLines(MIXSIDE_PLAYBACK);
        bool saved = false;
        SetBoolValueCtrl(m_boostCtrl, turboMicValue, &m_saveBoost, &saved);
        m_saveBoostFlag = saved;
    }
    m_state = MIXSTATE_RECORDING;
    return true;
}

bool CMixer::SetRecLine(int lineId, int useSystem, int mutePlayValue, int turboMicValue) {
    return PrepareRec(lineId, false, useSystem, mutePlayValue, turboMicValue);
}

bool CMixer::SetRecLineMax(int lineId, int useSystem, int mutePlayValue, int turboMicValue) {
    return PrepareRec(lineId, true, useSystem, mutePlayValue, turboMicValue);
}

bool CMixer::SetFindLine(int lineId) {
    ClearSaved();
    if (!IsLines(MIXSIDE_RECORDING) || lineId == -1)
        return false;
    if (!SetSelectLine(lineId, &m_saveSelect))
        return false;
    m_saveSelectFlag = true;
    if (!SetMaxVolumeLineIn(-1, &m_saveVolume))
        return false;
    m_saveVolumeFlag = true;
    SetMuteMicMaster(&m_saveMute);
    m_saveMuteFlag = IsLines(MIXSIDE_PLAYBACK);
    bool saved = false;
    SetBoolValueCtrl(m_boostCtrl, 1, &m_saveBoost, &saved);
    m_saveBoostFlag = saved;
    m_state = MIXSTATE_FINDLINE;
    return true;
}

bool CMixer::SelectNextRecLine(int& lineId) {
    const int i = FindLineByID(MIXSIDE_RECORDING, lineId);
    if (i < 0)
        return false;
    const int next = m_linesIn[(i + 1) % m_countIn].lineId;
    if (next == -1)
        return false;
    if (!SetSelectLine(next, nullptr))
        return false;
    lineId = next;
    return true;
}

bool CMixer::SelectRecLine(int lineId) {
    if (lineId == -1)
        return false;
    return SetSelectLine(lineId, nullptr);
}

bool CMixer::SetPlayMode() {
    m_state = MIXSTATE_PLAYBACK;
    return true;
}

void CMixer::RestoreValues() {
    if (m_state == MIXSTATE_IDLE)
        return;
    if (m_saveSelectFlag)
        SetSelectValues(m_saveSelect, nullptr);
    if (m_saveBoostFlag)
        SetBoolValueCtrl(m_boostCtrl, m_saveBoost, nullptr, nullptr);
    if (m_saveMuteFlag)
        SetMuteLineOut(m_saveMute, nullptr);
    if (m_saveVolumeFlag)
        SetVolumeLineIn(m_saveVolume, nullptr);
    ClearSaved();
    m_state = MIXSTATE_IDLE;
}
