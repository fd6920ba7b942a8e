// The main view's handlers of the automation requests: devices resolved from the client's
// option values, recording and playback started for the client, files opened, made, saved,
// appended and cleared, the position and the recording volume, and the events fired.

#include "MainView.h"

#include "WaveFileRec.h"

#include "FileApi.h"
#include "WFmt.h"


#include "AudioEnv.h"
#include "BushNode.h"
#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "MurCore.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "TextHelpers.h"
#include "Time.h"
#include "WaveDevs.h"
#include "WaveFmtUtil.h"

#include <cmath>
#include <sys/stat.h>

using dict::audio::OptStr;

namespace {
// Each request becomes calls on the view here, answered with an HRESULT, while error texts go to
// the served object that this function finds. The Client helpers read that object's option pack,
// and the Resolve methods turn the values into device, mixer and line ids, with defaults for what
// the client left out. Recording, playback, volume and wizard requests resolve first and act
// afterwards; the file requests stop the view before they replace, save or change the sound.
// Without a served object the pack reads as empty and error texts are dropped.
CMurCore* Core() {
    CServerHolder* holder = GetServerHolder();
    return holder ? holder->GetObject() : nullptr;
}

// A node of the client's own option pack (a node the client never set is absent).
const BushNode* ClientNode(const char* name) {
    CMurCore* core = Core();
    return core ? core->GetOptPack().FindNode(name) : nullptr;
}

// An absent node, one of another type and one without strings all give an empty string, which the
// device lookups take as "not named". Only the first string of a node counts.
CString ClientStr(const char* name) {
    const BushNode* n = ClientNode(name);
    if (!n || n->Type() != BUSH_STR || n->Strs().empty())
        return CString();
    return CString(n->Strs()[0].c_str());
}

// The int value of a node, or -1 when absent.
bool ClientInt(const char* name, int& value) {
    const BushNode* n = ClientNode(name);
    // The caller's value is written only on success, so the return value, not the number, tells an
    // absent option from one set to 0.
    if (!n || n->Type() != BUSH_INT || n->Ints().empty())
        return false;
    value = n->Ints()[0];
    return true;
}

// The bytes of a binary node; false when absent.
bool ClientBin(const char* name, std::vector<BYTE>& out) {
    const BushNode* n = ClientNode(name);
    // A node can hold zero bytes and still give true, which is why the record handler also tests
    // for an empty format.
    if (!n || (n->Type() != BUSH_BIN && n->Type() != BUSH_BIN_ENC) || n->Bins().empty())
        return false;
    out = n->Bins()[0].bytes;
    return true;
}

// The sharing failures of an open or save are the client's "access denied".
HRESULT FileFailure() {
    const DWORD code = theLastError.GetCode();
    // 5 and 32 are the Windows codes for access denied and a sharing violation. They are read from
    // theLastError, so callers clear it before the operation and ask here before anything else can
    // overwrite it.
    return (code == 5 || code == 32) ? E_ACCESSDENIED : E_FAIL;
}
} // namespace

void CMainView::SetClientError(const CString& text) {
    if (CMurCore* core = Core())
        core->SetErrInfo(text, "");
}

// R1: the recording device the client names, else the default one.
HRESULT CMainView::ResolveRecDevName(CString& name, int& id) {
    const CWaveDevs& in = WaveIn();
    name = ClientStr("OleWaveRecDev");
    if (name.IsEmpty())
        name = in.GetNameByID(in.GetDefDev());
    // A default name takes the same lookup as one from the client, so having no usable default
    // ends in the same refusal as an unknown name.
    id = in.GetIDByName(name);
    if (id == -1) {
        SetClientError(FormatRes(58755, name));
        return E_INVALIDARG;
    }
    return S_OK;
}

// On success mixerId is -1 exactly when no mixer is to be used, and callers branch on that. On
// failure the outputs may be half filled.
HRESULT CMainView::ResolveRecDev(CString& name, int& id, BOOL& useMixer, CString& mixerName, int& mixerId) {
    if (const HRESULT hr = ResolveRecDevName(name, id); FAILED(hr))
        return hr;
    const CWaveDevs& in = WaveIn();
    // R2.
    int use = 0;
    // A value from the client decides, even 0, which turns the mixer off for a device that has
    // one. Without a value the mixer is used if the device's mixer id is not -1.
    useMixer = ClientInt("OleUseMixerRecDev", use) ? use != 0 : in.GetMixerID(id) != -1;
    // R3.
    mixerId = -1;
    mixerName = "";
    if (useMixer) {
        mixerName = ClientStr("OleMixerRecDev");
        if (mixerName.IsEmpty())
            mixerName = Mixers().GetNameByID(in.GetMixerID(id));
        mixerId = Mixers().GetIDByName(mixerName);
        if (mixerId == -1) {
            SetClientError(FormatRes(58903, mixerName));
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

// R4: the recording line of the mixer (opened on the object given).
HRESULT CMainView::ResolveRecLine(CMixer& mixer, int mixerId, BOOL anyLine, int& lineId) {
    lineId = -1;
    // No mixer is not an error here: the result is S_OK with lineId -1, and the mixer object is
    // not opened.
    if (mixerId == -1)
        return S_OK;
    mixer.MixInitialize(mixerId, nullptr, 0);
    CString line = ClientStr("OleMixerRecLine");
    // Only with anyLine is a replacement sought: a line of one given type, then the line at index
    // 0. It is carried on as a name, so the one lookup below checks it and a client's name alike.
    if (line.IsEmpty() && anyLine) {
        line = mixer.GetLineNameByID(MIXSIDE_RECORDING, mixer.GetLineIDByType(MIXSIDE_RECORDING, 0x1003));
        if (line.IsEmpty())
            line = mixer.GetLineNameByID(MIXSIDE_RECORDING, mixer.GetLineID(MIXSIDE_RECORDING, 0));
    }
    lineId = mixer.GetLineIDByName(MIXSIDE_RECORDING, line);
    if (lineId == -1) {
        SetClientError(FormatRes(58904, line));
        return E_INVALIDARG;
    }
    return S_OK;
}

// P1 to P3 into the set.
HRESULT CMainView::ResolvePlayDev(CWDevSet& set) {
    const CWaveDevs& out = WaveOut();
    CString name = ClientStr("PlayDev");
    if (name.IsEmpty())
        name = out.GetNameByID(out.GetDefDev());
    const int id = out.GetIDByName(name);
    if (id == -1) {
        SetClientError(FormatRes(58755, name));
        return E_INVALIDARG;
    }
    // The set is written before the mixer is checked, so a failure below leaves it half updated.
    // Callers pass a copy or a fresh set and drop it on failure.
    set.WDevName = name;
    set.m_waveId = id;
    int use = 0;
    set.UseMDev = ClientInt("OleUseMixerPlayDev", use) ? use != 0 : out.GetMixerID(id) != -1;
    if (!set.UseMDev) {
        // The set may come in as a copy of the current devices, so mixer values from an earlier
        // request are cleared.
        set.m_mixerId = -1;
        set.MDevName = "";
        return S_OK;
    }
    CString mixer = ClientStr("OleMixerPlayDev");
    if (mixer.IsEmpty())
        mixer = Mixers().GetNameByID(out.GetMixerID(id));
    set.MDevName = mixer;
    set.m_mixerId = Mixers().GetIDByName(mixer);
    if (set.m_mixerId == -1) {
        SetClientError(FormatRes(58903, mixer));
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CMainView::OnOleRecord() {
    // A busy view is neither stopped nor restarted: the client gets S_OK and one stop event, and
    // the sound goes on.
    if (m_playing || m_recording) {
        PostEvent(VIEWDISP_STOPREC);
        return S_OK;
    }
    CString name, mixerName;
    int id = -1, mixerId = -1;
    BOOL useMixer = FALSE;
    if (const HRESULT hr = ResolveRecDevName(name, id); FAILED(hr))
        return hr;
    m_scheme.DeviceName = name;
    m_scheme.m_waveId = id;
    // The earlier format is dropped before the client's is read, so a missing or unusable one
    // leaves the scheme with none rather than with an old one.
    m_scheme.SetWFmt(nullptr);
    std::vector<BYTE> fmt;
    if (!ClientBin("OleWaveFmt", fmt) || fmt.empty()) {
        SetClientError(FormatRes(58902));
        return E_INVALIDARG;
    }
    WFmtPtr copy = WFmtFromBytes(fmt.data(), fmt.size());
    if (!copy) {
        SetClientError(FormatRes(58902));
        return E_INVALIDARG;
    }
    m_scheme.SetWFmt(copy.get());
    m_scheme.m_id = -1;
    m_scheme.Volume = 0;
    m_scheme.UseSystem = 1;
    m_scheme.MutePlayValue = 0;
    m_scheme.TurboMicValue = 0;
    m_recDevs.WDevName = name;
    m_recDevs.m_waveId = id;
    HRESULT hr = ResolveRecDev(name, id, useMixer, mixerName, mixerId);
    if (FAILED(hr))
        return hr;
    m_recDevs.UseMDev = useMixer;
    m_recDevs.MDevName = mixerName;
    m_recDevs.m_mixerId = mixerId;
    m_recDevs.TDevName = "";
    m_recDevs.m_lineId = -1;
    m_recDevs.UseTDev = FALSE;
    int lineId = -1;
    // The view's own recording mixer is opened on the resolved id, or closed if an earlier request
    // left it open and this one uses none. A client that names no line gets one chosen, since
    // anyLine is TRUE.
    if (mixerId != -1) {
        hr = ResolveRecLine(m_recMixer, mixerId, TRUE, lineId);
        if (FAILED(hr))
            return hr;
        m_scheme.LineID = lineId;
    } else {
        m_recMixer.MixClose();
    }
    // The folder comes from the program's options, not from the client's pack.
    const CString folder = OptStr("ASWhereFold");
    if (folder.IsEmpty()) {
        SetClientError(FormatRes(58832));
        return E_INVALIDARG;
    }
    if (IsDirExist(folder) || CreateFoldUp(folder, nullptr)) {
        // The start event is posted only once recording runs. A start that failed on its way
        // has run the stop path (error and stop events follow, the result is S_OK); a start
        // refused before anything began posts nothing and gives the client the failure.
        m_startReachedStop = FALSE;
        if (StartRecView(FALSE)) {
            PostEvent(VIEWDISP_STARTREC);
            return S_OK;
        }
        if (m_startReachedStop)
            return S_OK;
        if (theLastError.IsSet())
            SetClientError(theLastError.GetText());
        return E_FAIL;
    }
    SetClientError(FormatRes(58788, folder) + "\r\n" + theLastError.GetText());
    return E_INVALIDARG;
}

HRESULT CMainView::OnOlePlay() {
    // One sample block is the least that can be played. With 2-byte blocks and 16000 bytes of
    // sound, position 15998 still plays, while 16000 only posts the stop event. The floor of 1
    // keeps the end position refused even if the format gives a block of 0.
    const DWORD block = m_wave ? std::max<DWORD>(GetBlockAlignWFmt(m_wave->GetWFmt()), 1) : 1;
    if (!m_playing && !m_recording && m_wave && m_wave->GetLength() > 0 &&
        m_pos + block <= m_wave->GetLength()) {
        // Resolving works on a copy, so a refusal leaves m_playDevs and its mixer as they were.
        CWDevSet set = m_playDevs;
        const HRESULT hr = ResolvePlayDev(set);
        if (FAILED(hr))
            return hr;
        // Compared before the assignment, after which the two would not differ. An unchanged set
        // leaves the mixer alone.
        const BOOL changed = !set.IsEqual(&m_playDevs, TRUE);
        m_playDevs = set;
        if (changed) {
            m_playMixer.MixClose();
            if (m_playDevs.IsUseMDev())
                m_playMixer.MixInitialize(m_playDevs.m_mixerId, m_hWnd, 0);
        }
        // Posted ahead of the start, so that it comes before the stop event, which a failed start
        // posts while StartPlayView is still running.
        PostEvent(VIEWDISP_STARTPLAY);
        // A start refused before it began posts its one stop event here (a failed start has
        // posted it on its stop path).
        m_startReachedStop = FALSE;
        if (!StartPlayView(FALSE, 0.0) && !m_startReachedStop)
            PostEvent(VIEWDISP_STOPPLAY);
        return S_OK;
    }
    PostEvent(VIEWDISP_STOPPLAY);
    return S_OK;
}

HRESULT CMainView::OnOleOpenFile(const char* path) {
    const CString p = path ? path : "";
    // A pipe or a device is no sound file: opening one could wait forever for a writer. A
    // folder is named as one.
    struct stat st {};
    // stat looks at the path without opening it, so a pipe cannot block here. The order of the
    // tests picks the message: folder, then missing, then whatever else is not a regular file.
    const bool found = ::stat(p.GetString(), &st) == 0;
    if (found && S_ISDIR(st.st_mode)) {
        SetClientError(FormatRes(IDS_WF_IS_FOLDER, p));
        return E_INVALIDARG;
    }
    if (!IsFileExist(p)) {
        SetClientError(FormatRes(58754, p));
        return E_INVALIDARG;
    }
    if (!found || !S_ISREG(st.st_mode)) {
        SetClientError(FormatRes(58651, p));
        return E_INVALIDARG;
    }
    // Asking for the file already open neither stops the view nor reloads the sound.
    if (m_wave && dict::SamePath(m_wave->GetFilePath(), p))
        return S_OK;
    StopView();
    theLastError.Clear();
    if (OpenFile(0, p))
        return S_OK;
    // Taken before ReportError runs, so nothing done there to the last error can change the
    // answer.
    const HRESULT hr = FileFailure();
    ReportError();
    return hr;
}

HRESULT CMainView::OnOleNewFile(const char* name) {
    StopView();
    NewFile(TRUE);
    // A null name leaves the sound without a new file name. m_wave is used unchecked, so NewFile
    // must have put a sound there.
    m_wave->SetNewFile(name != nullptr, name ? name : "");
    return S_OK;
}

HRESULT CMainView::OnOleSaveAs(const char* path) {
    if (!m_wave)
        return S_OK;
    StopView();
    theLastError.Clear();
    if (m_wave->SaveFile(path ? path : "", FALSE))
        return S_OK;
    const HRESULT hr = FileFailure();
    ReportError();
    return hr;
}

HRESULT CMainView::OnOleSetPos(double* seconds) {
    if (!m_wave || !seconds)
        return S_OK;
    DWORD pos = 0;
    if (*seconds > 0) {
        const ULONGLONG b = SecToBytes(m_wave->GetWFmt(), *seconds);
        // The limit is applied in 64 bits before the cast, so a long time cannot wrap round to a
        // small position. At 16000 bytes a second with 32000 bytes of sound, 0.5 s gives 8000, and
        // 99 s gives 1584000, cut to 32000.
        pos = static_cast<DWORD>(std::min<ULONGLONG>(b, m_wave->GetLength()));
    }
    SetPos(pos, TRUE, TRUE);
    SetNewPos();
    return S_OK;
}

// S_OK does not promise a line: without a mixer both ids are -1, so the volume handlers test
// mixerId before they touch the mixer.
HRESULT CMainView::ResolveRecVolLine(CMixer& mixer, int& mixerId, int& lineId) {
    CString name, mixerName;
    int id = -1;
    BOOL useMixer = FALSE;
    const HRESULT hr = ResolveRecDev(name, id, useMixer, mixerName, mixerId);
    if (FAILED(hr))
        return hr;
    return ResolveRecLine(mixer, mixerId, TRUE, lineId);
}

HRESULT CMainView::OnOleSetRecVol(LONG percent) {
    if (percent < 0 || percent > 100) {
        SetClientError(FormatRes(58830, "iVolumeProc"));
        return E_INVALIDARG;
    }
    // A separate mixer object, so that m_recMixer, which a recording may be using, is not
    // reopened.
    CMixer mixer;
    int mixerId = -1, lineId = -1;
    const HRESULT hr = ResolveRecVolLine(mixer, mixerId, lineId);
    if (FAILED(hr) || mixerId == -1)
        return hr;
    // Maps 0 to 100 onto 0 to 65535 and drops the fraction: 1 gives 655.35, set as 655.
    return mixer.SetVolumeValue(MIXSIDE_RECORDING, lineId, static_cast<UINT>(percent * 655.35)) ? S_OK
                                                                                                : E_FAIL;
}

HRESULT CMainView::OnOleGetRecVol(LONG* percent) {
    if (!percent) {
        SetClientError(FormatRes(58830, "iVolumeProc"));
        return E_INVALIDARG;
    }
    CMixer mixer;
    int mixerId = -1, lineId = -1;
    const HRESULT hr = ResolveRecVolLine(mixer, mixerId, lineId);
    if (FAILED(hr) || mixerId == -1)
        return hr;
    int volume = 0;
    if (!mixer.GetVolume(MIXSIDE_RECORDING, lineId, volume))
        return E_FAIL;
    // The 0.49 makes up for the fraction lost in setting: 655 is 0.999 percent, which would be cut
    // to 0 but so becomes 1. Full volume gives 100.49, cut to 100.
    const LONG value = static_cast<LONG>(volume / 65535.0 * 100.0 + 0.49);
    *percent = std::min<LONG>(value, 100);
    return S_OK;
}

HRESULT CMainView::OnOleAppendFile(LONG* result, OleAppendReq* request) {
    if (!request)
        return S_OK;
    if (!m_wave) {
        // Nothing to append to: nothing appended, no limit reached (the client reads the value).
        if (result)
            *result = 0;
        return S_OK;
    }
    // -1 is an inner code for a failed open or insert: the client sees E_FAIL with 0. The codes 1
    // to 5 are reasons for refusing and go out with E_ABORT.
    auto finish = [&](int code) -> HRESULT {
        if (code == -1) {
            if (result)
                *result = 0;
            return E_FAIL;
        }
        if (result)
            *result = code;
        return E_ABORT;
    };
    // A limit of 0 or less is no limit. The first one reached wins here, in the order seconds,
    // bytes, parts, and the source is not even opened.
    if (request->maxSeconds > 0 && m_wave->GetLenSec() >= request->maxSeconds)
        return finish(1);
    if (request->maxBytes > 0 &&
        m_wave->GetFileSize() >= static_cast<ULONGLONG>(static_cast<DWORD>(request->maxBytes)))
        return finish(2);
    if (request->maxParts > 0 &&
        static_cast<DWORD>(m_wave->GetPartCount()) >= static_cast<DWORD>(request->maxParts))
        return finish(3);
    // 3. to 9.: the temporary sound lives only in this block.
    {
        CWaveFile source(nullptr);
        if (source.OpenWFile(request->source) == 0)
            return finish(-1);
        if (m_wave->GetWFmt() && !IsEqualWFmt(source.GetWFmt(), m_wave->GetWFmt()))
            return finish(4);
        if (source.GetLength() == 0)
            return finish(5);
        // Stopped only after the refusals, so a refused request does not interrupt the view. The
        // join is read after the stop, so it is the end of the sound as the stop left it.
        StopView();
        const DWORD join = m_wave->GetLength();
        if (m_wave->InsWaveFile(&source, join) == 0)
            return finish(-1);
        const DWORD bookId = m_wave->GetBookmarks().AddBookmark(join, 0);
        // Id 0 means no bookmark was made; the append stands without its label.
        if (bookId) {
            FILETIME now{};
            ::GetSystemTimeAsFileTime(&now);
            m_wave->GetBookmarks().SetText(bookId, FileTimeToText(now, 0) + " - " + FormatRes(58905));
        }
        m_wave->SetPartCount(m_wave->GetPartCount() + 1);
        m_wave->SetModified(WFMOD_AUDIO, 0);
    }
    // The audio is in by now, so a limit reached only informs the client, with S_OK. Later tests
    // overwrite earlier ones: 3 is told over 2, and 2 over 1, the reverse of the checks before the
    // append.
    LONG code = 0;
    if (request->maxSeconds > 0 && m_wave->GetLenSec() >= request->maxSeconds)
        code = 1;
    if (request->maxBytes > 0 &&
        m_wave->GetFileSize() >= static_cast<ULONGLONG>(static_cast<DWORD>(request->maxBytes)))
        code = 2;
    if (request->maxParts > 0 &&
        static_cast<DWORD>(m_wave->GetPartCount()) >= static_cast<DWORD>(request->maxParts))
        code = 3;
    if (result)
        *result = code;
    UpdateView();
    return S_OK;
}

HRESULT CMainView::OnOleResetFile() {
    if (!m_wave)
        return S_OK;
    StopView();
    m_wave->GetBookmarks().RemoveAll();
    m_wave->CutSegs(0, m_wave->GetLength());
    // Moved after the cut, because the old position may lie beyond the emptied sound.
    SetPos(0, TRUE, TRUE);
    m_wave->SetModified(WFMOD_AUDIO, 0);
    UpdateView();
    return S_OK;
}

HRESULT CMainView::OnOleStandWiz(HWND owner, double* level) {
    // Zeroed before anything can fail, so every early return leaves the client 0.
    if (level)
        *level = 0.0;
    const CString folder = OptStr("FoldTemp");
    CWDevSet play;
    HRESULT hr = ResolvePlayDev(play);
    if (FAILED(hr))
        return hr;
    CString name, mixerName;
    int id = -1, mixerId = -1;
    BOOL useMixer = FALSE;
    hr = ResolveRecDev(name, id, useMixer, mixerName, mixerId);
    if (FAILED(hr))
        return hr;
    CWSchem scheme;
    scheme.DeviceName = name;
    scheme.m_waveId = id;
    scheme.m_id = -1;
    scheme.Volume = 0;
    scheme.UseSystem = 1;
    CWDevSet rec;
    rec.WDevName = name;
    rec.m_waveId = id;
    rec.UseMDev = useMixer;
    rec.MDevName = mixerName;
    rec.m_mixerId = mixerId;
    CMixer mixer;
    int lineId = -1;
    // anyLine is FALSE here, so a line the client did not name is not replaced by a chosen one.
    hr = ResolveRecLine(mixer, mixerId, FALSE, lineId);
    if (FAILED(hr))
        return hr;
    scheme.LineID = lineId;
    const double params[4] = {dict::audio::OptDouble("SBSizeWnd"), dict::audio::OptDouble("SBSizeAtom"),
                              dict::audio::OptDouble("SBNoisePeak"), 1.0};
    double found = 0.0;
    int end = 0;
    if (GetHost()) {
        CMurCore* core = Core();
        if (core)
            core->SetDialogFlag(1);
        end = GetHost()->RunStandWiz(owner, play, scheme, rec, folder, params, &found);
        if (core)
            core->SetDialogFlag(0);
    }
    // The level goes out only for this one end code and a nonzero find. Any other end, or no host
    // at all, is S_OK with 0.
    if (end == 12325 && found != 0.0 && level)
        *level = found;
    return S_OK;
}
