/*
 * Drives the engine, a COM server in its own process, for a line or for the alert list. LoadServer
 * connects the core and the event sink, whose events are posted to the main frame as window
 * messages. Opening, closing, playing and stopping each have one body of steps, shared by a
 * waiting method and a Begin method. A begun call is queued in m_calls, and TakeEngineCall takes
 * the answers in the order of beginning; EndOpenFile and EndStop do what remains after them.
 * Failures of loading, opening and stopping go into the record in m_slot.
 */
#include "QS.h"

#include "ListPlayFile.h"
#include "Messages.h"
#include "QST.h"
#include "TD.h"

#include "ComRuntime.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"
#include "Utils.h"
#include "WinUser.h"

namespace {

// Marshalers of the engine's interfaces, once per process.
void EnsureMarshalers() {
    static bool done = false;
    if (!done) {
        RegisterMurCoreMarshalers();
        done = true;
    }
}

// Lets a u"" literal stand where METHODDATA wants a writable OLECHAR pointer. The text must not be
// written to, and OLECHAR has to be 16 bits wide.
OLECHAR* Ole(const char16_t* s) {
    return const_cast<OLECHAR*>(reinterpret_cast<const OLECHAR*>(s));
}

} // namespace

// Takes over the string: it is freed here, so the caller must not use or free it afterwards.
CString TakeBstr(BSTR s) {
    CString t(dict::com::FromBstr(s).c_str());
    if (s)
        SysFreeString(s);
    return t;
}

// ---- the event sink ----

STDMETHODIMP EngineEventSink::GetTypeInfoCount(UINT* count) {
    // Callers are told there is no type information; m_info serves only GetIDsOfNames and Invoke
    // of the sink itself.
    if (count)
        *count = 0;
    return S_OK;
}

STDMETHODIMP EngineEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

STDMETHODIMP EngineEventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return DispGetIDsOfNames(m_info, names, count, ids);
}

STDMETHODIMP EngineEventSink::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) {
    if (!m_info)
        return DISP_E_MEMBERNOTFOUND;
    // DispInvoke finds the method for the id in m_info and calls it through this object's vtable,
    // which is how OnErrorEvent and OnStopPlayEvent are reached.
    return DispInvoke(this, m_info, id, flags, params, result, excep, argErr);
}

HRESULT STDMETHODCALLTYPE EngineEventSink::OnErrorEvent() {
    if (m_owner)
        m_owner->EventError();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EngineEventSink::OnStopPlayEvent() {
    if (m_owner)
        m_owner->EventStopPlay();
    return S_OK;
}

// The sink goes when it has neither an owner nor references, whichever ends last. While the owner
// is there, a count of zero keeps it alive, so the next LoadServer can advise the same sink again.
void EngineEventSink::FinalRelease() {
    if (!m_owner)
        delete this;
}

void EngineEventSink::Detach() {
    // From here on a late event finds no owner and is dropped. If the engine still holds a
    // reference, FinalRelease does the delete later.
    m_owner = nullptr;
    if (Refs() == 0)
        delete this;
}

EngineEventSink::~EngineEventSink() {
    ReleaseTypeInfo();
}

HRESULT EngineEventSink::BuildTypeInfo() {
    if (m_info)
        return S_OK;
    // The numbers 7 and 8 are vtable places counted from 0: IUnknown and IDispatch take 0 to 6, so
    // OnErrorEvent is 7 and OnStopPlayEvent is 8. Moving or adding virtual methods before them in
    // the class makes DispInvoke call the wrong one.
    static METHODDATA methods[] = {
        {Ole(u"OnErrorEvent"), nullptr, DISPID_OnErrorEvent, 7, CC_STDCALL, 0, DISPATCH_METHOD, VT_HRESULT},
        {Ole(u"OnStopPlayEvent"), nullptr, DISPID_OnStopPlayEvent, 8, CC_STDCALL, 0, DISPATCH_METHOD,
         VT_HRESULT},
    };
    INTERFACEDATA data{methods, 2};
    return CreateDispTypeInfo(&data, LOCALE_SYSTEM_DEFAULT, &m_info);
}

void EngineEventSink::ReleaseTypeInfo() {
    if (m_info) {
        m_info->Release();
        m_info = nullptr;
    }
}

// ---- the client ----

QS::QS(ErrorSlot* slot) : m_sink(new EngineEventSink(this)), m_slot(slot) {}

QS::~QS() {
    // The sink is unadvised before it is detached, so the engine normally no longer holds it when
    // Detach looks at the count.
    ReleaseServer();
    m_sink->Detach();
}

CString QS::Dev(const char* text) const {
    return FormatStr("dev=%d p:", m_pLine ? m_pLine->GetDevIndex() : -1) + text;
}

void QS::Trace(const CString& text) {
    if (m_pLine)
        m_pLine->Trace(text);
}

BOOL QS::LoadServer() {
    ReleaseServer();
    EnsureMarshalers();
    // The tag is set before each step, and a step runs only when the ones before it succeeded, so
    // on failure it names the step that failed. A success that delivers no pointer is turned into
    // E_NOINTERFACE.
    const char* tag = "QS_LoadServer_1";
    IConnectionPointContainer* container = nullptr;
    IMurCore* core = nullptr;
    IConnectionPoint* cp = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MurCore, nullptr, CLSCTX_LOCAL_SERVER, IID_IMurCore,
                                  reinterpret_cast<void**>(&core));
    if (SUCCEEDED(hr) && !core)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        tag = "QS_LoadServer_2";
        hr = m_sink->BuildTypeInfo();
    }
    if (SUCCEEDED(hr)) {
        tag = "QS_LoadServer_3";
        hr = core->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        if (SUCCEEDED(hr) && !container)
            hr = E_NOINTERFACE;
    }
    if (SUCCEEDED(hr)) {
        tag = "QS_LoadServer_4";
        hr = container->FindConnectionPoint(DIID__IMurCoreEvents, &cp);
        if (SUCCEEDED(hr) && !cp)
            hr = E_NOINTERFACE;
    }
    if (SUCCEEDED(hr)) {
        tag = "QS_LoadServer_5";
        DWORD cookie = 0;
        hr = cp->Advise(static_cast<IDispatch*>(m_sink), &cookie);
        // This one failure is tried once more; any other result, or the same one again, stands.
        if (hr == static_cast<HRESULT>(0x80070776u))
            hr = cp->Advise(static_cast<IDispatch*>(m_sink), &cookie);
        if (SUCCEEDED(hr))
            m_cookie = cookie;
    }
    if (container)
        container->Release();
    if (SUCCEEDED(hr)) {
        // The references to the core and the connection point pass to the members, and
        // ReleaseServer gives them back.
        m_pCore = core;
        m_pCP = cp;
        m_enginePid = dict::com::ServerProcessId(core);
        // a line learns at once when its engine dies, not at its next caller
        if (m_pLine)
            dict::com::NotifyServerGone(core, GetLineFrameWnd(), WM_MESS_DEV_ENGINE_GONE,
                                        reinterpret_cast<WPARAM>(m_pLine), static_cast<LPARAM>(m_enginePid));
        return TRUE;
    }
    // the texts are asked of the engine while it is still held
    m_pCore = core;
    // When no core could be created, GetErrInfo falls back to the Windows text for hr.
    const CString info = GetErrInfo(hr);
    const CString ext = GetErrInfoExt();
    m_pCore = nullptr;
    if (cp)
        cp->Release();
    if (core)
        core->Release();
    NewErrorRecord(*m_slot, tag, static_cast<DWORD>(hr), info, ext, 0);
    return FALSE;
}

// Does nothing harmful when no engine is held, which is why LoadServer can begin with it. The sink
// is unadvised while the core is still held, and the file state goes back to closed because an
// open file belonged to the old engine.
void QS::ReleaseServer() {
    m_calls.clear(); // their answers, if they come, are no longer this engine's
    if (m_pCP) {
        m_pCP->Unadvise(m_cookie);
        m_pCP->Release();
        m_pCP = nullptr;
    }
    m_cookie = 0;
    if (m_pCore) {
        m_pCore->Release();
        m_pCore = nullptr;
    }
    m_enginePid = 0;
    // The global CloseFile is a file status; without the :: the name would mean the method
    // QS::CloseFile.
    m_fileStatus = ::CloseFile;
    m_fileName.Empty();
    m_modified = FALSE;
}

BOOL QS::IsEngineGone() const {
    // With no engine held the answer is false: never loaded or already released does not count as
    // gone.
    return m_pCore && dict::com::ServerGone(m_pCore);
}

BOOL QS::NotConnected(const char* tag) {
    // A record already in the slot is kept and gets only a further point, so the first cause is
    // not overwritten.
    if (*m_slot)
        AddErrorPoint(*m_slot, tag);
    else
        NewErrorRecord(*m_slot, tag, static_cast<DWORD>(E_FAIL), "The engine is not connected.", nullptr, 0);
    return FALSE;
}

// The event is posted, not handled here, so the work runs later from the message loop and not
// inside the engine's call. A line goes before an alert list; with neither, the event is dropped.
void QS::EventError() {
    Trace(Dev("QS_EventError"));
    if (m_pLine)
        ::PostMessage(GetLineFrameWnd(), WM_MESS_DEV_ERROR, reinterpret_cast<WPARAM>(m_pLine), 0);
    else if (m_pAlert)
        ::PostMessage(GetLineFrameWnd(), WM_MESS_LOC_ERROR, 0, 0);
}

void QS::EventStopPlay() {
    Trace(Dev("QS_EventStopPlay"));
    if (m_pLine)
        ::PostMessage(GetLineFrameWnd(), WM_MESS_DEV_STOPPLAY, reinterpret_cast<WPARAM>(m_pLine), 0);
    else if (m_pAlert)
        ::PostMessage(GetLineFrameWnd(), WM_MESS_LOC_STOPPLAY, 0, 0);
}

void QS::Play(int promptId) {
    PlaySteps(promptId, nullptr);
}

void QS::BeginPlay(int promptId, int step) {
    PlaySteps(promptId, &step);
}

void QS::PlaySteps(int promptId, const int* step) {
    if (m_pLine) {
        m_pLine->SetCurPrompt(promptId);
        // The prompt joins the line's queue before the engine is looked at, so it is entered even
        // when there is no engine to play it.
        m_pLine->GetPromptQueue().push_back(promptId);
        Trace(Dev(FormatStr("QS_Play iFile=%d(%s)", promptId, GetPromptIdName(promptId))));
    }
    if (!m_pCore)
        return;
    if (step) {
        dict::com::CallArgs on(1);
        on[0].v.vt = VT_BOOL;
        on[0].v.boolVal = VARIANT_TRUE;
        // If the call cannot be begun, the waiting put_Play below is used instead, and then no
        // answer comes for the step.
        if (SUCCEEDED(BeginEngineCall(IMurCore_Slots::Slot_put_Play, on, *step)))
            return;
    }
    m_pCore->put_Play(VARIANT_TRUE);
}

BOOL QS::Fail(HRESULT hr, const char* firstTag, const char* secondTag, const char* details) {
    // Called for what it leaves in m_errInfo, which the new record below uses. An existing record
    // gets the details and firstTag; otherwise a new one is made under secondTag, so a failing
    // get_Play shows as QS_Stop_1: or QS_Stop_2.
    GetErrInfo(hr);
    if (*m_slot) {
        if (details)
            AddErrorDetails(*m_slot, details);
        AddErrorPoint(*m_slot, firstTag);
    } else {
        const CString ext = GetErrInfoExt();
        CString all = details ? CString(details) : CString();
        all += ext;
        NewErrorRecord(*m_slot, secondTag, static_cast<DWORD>(hr), m_errInfo, all, 0);
    }
    return FALSE;
}

BOOL QS::Stop(VARIANT_BOOL delTail) {
    return StopSteps(delTail, nullptr);
}

// When pending comes back true, a recording is being ended and the answer has to go to EndStop.
// When it is false the return value is already final, also for playback, which is stopped with a
// waiting call. pending must not be null.
BOOL QS::BeginStop(VARIANT_BOOL delTail, int step, bool* pending) {
    *pending = false;
    const StopNote note{step, pending};
    return StopSteps(delTail, &note);
}

BOOL QS::EndStop(HRESULT hr) {
    if (FAILED(hr))
        return Fail(hr, "QS_Stop_7:", "QS_Stop_8");
    return TRUE;
}

HRESULT QS::BeginEngineCall(std::uint32_t slot, dict::com::CallArgs& args, int step) {
    if (!m_pCore)
        return E_FAIL;
    std::uint32_t call = 0;
    const HRESULT hr =
        dict::com::BeginCall(m_pCore, IID_IMurCore, slot, args, GetLineFrameWnd(), WM_MESS_DEV_ENGINE_CALL,
                             reinterpret_cast<WPARAM>(m_pLine), &call);
    // Only a call that was really begun is queued, so after a failure the caller can make the
    // waiting call without leaving an entry that no answer will match. The number comes back as
    // lParam of WM_MESS_DEV_ENGINE_CALL.
    if (SUCCEEDED(hr))
        m_calls.push_back({call, step});
    return hr;
}

bool QS::IsCallOnItsWay(std::uint32_t callNo) const {
    // Number 0 asks whether any call is on its way.
    if (callNo == 0)
        return !m_calls.empty();
    for (const EngineCall& c : m_calls)
        if (c.callNo == callNo)
            return true;
    return false;
}

// Takes the oldest call, whichever answer arrived, so the steps are run in the order they were
// begun. The entry leaves the queue even when the call failed. Step 0 comes back for an empty
// queue and also for the position call begun by EndOpenFile.
HRESULT QS::TakeEngineCall(int* step) {
    *step = 0;
    if (m_calls.empty())
        return E_UNEXPECTED;
    const EngineCall call = m_calls.front();
    m_calls.pop_front();
    *step = call.step;
    return m_pCore ? dict::com::FinishCall(m_pCore, call.callNo, true) : RPC_E_DISCONNECTED;
}

BOOL QS::StopSteps(VARIANT_BOOL delTail, const StopNote* note) {
    Trace(Dev("QS_Stop"));
    if (!m_pCore)
        return NotConnected("QS_Stop_9");
    VARIANT_BOOL on = VARIANT_FALSE;
    HRESULT hr = m_pCore->get_Play(&on);
    if (FAILED(hr))
        return Fail(hr, "QS_Stop_1:", "QS_Stop_2");
    // Playback is looked at first and ends the method, so recording is asked about only when
    // nothing plays. With both off there is nothing to stop and the result is TRUE.
    if (on) {
        hr = m_pCore->put_Play(VARIANT_FALSE);
        if (FAILED(hr))
            return Fail(hr, "QS_Stop_3:", "QS_Stop_4");
        return TRUE;
    }
    hr = m_pCore->get_Record(&on);
    if (FAILED(hr))
        return Fail(hr, "QS_Stop_5:", "QS_Stop_6");
    if (on) {
        // Given to the engine before recording is switched off; a stop of playback leaves delTail
        // unused.
        m_pCore->SetDelTail(delTail);
        if (note) {
            dict::com::CallArgs off(1);
            off[0].v.vt = VT_BOOL;
            off[0].v.boolVal = VARIANT_FALSE;
            hr = BeginEngineCall(IMurCore_Slots::Slot_put_Record, off, note->step);
            *note->pending = SUCCEEDED(hr);
            // Unlike PlaySteps, a stop that cannot be begun is not repeated as a waiting call:
            // EndStop records the failure.
            return SUCCEEDED(hr) ? TRUE : EndStop(hr);
        }
        return EndStop(m_pCore->put_Record(VARIANT_FALSE));
    }
    return TRUE;
}

BOOL QS::OpenFile(const char* path, BOOL user, double pos, BOOL modified) {
    return OpenSteps(path, user, pos, modified, nullptr);
}

BOOL QS::OpenSteps(const char* path, BOOL user, double pos, BOOL modified, const int* step) {
    Trace(Dev(FormatStr("QS_OpenFile %s bUser=%d dPos=%.3f bMod=%d", path ? path : "", user ? 1 : 0, pos,
                        modified ? 1 : 0)));
    if (!m_pCore)
        return NotConnected("QS_OpenFile_3");
    // Kept in members because EndOpenFile may run only when the answer comes. A second open begun
    // before the first is ended would overwrite them.
    m_openPath = path ? path : "";
    m_openUser = user;
    m_openPos = pos;
    m_openModified = modified;
    if (step) {
        dict::com::CallArgs in(2);
        in[0].v.vt = VT_BSTR;
        in[0].v.bstrVal = dict::com::ToBstr(m_openPath.GetString());
        in[1].v.vt = VT_BOOL;
        in[1].v.boolVal = user ? VARIANT_TRUE : VARIANT_FALSE;
        const HRESULT hr = BeginEngineCall(IMurCore_Slots::Slot_OpenFile, in, *step);
        return SUCCEEDED(hr) ? TRUE : EndOpenFile(hr, false);
    }
    BSTR b = dict::com::ToBstr(m_openPath.GetString());
    const HRESULT hr = m_pCore->OpenFile(b, user ? VARIANT_TRUE : VARIANT_FALSE);
    SysFreeString(b);
    return EndOpenFile(hr, true);
}

// The name, status and modified flag change only on success; a failed open leaves those of the
// file before it. A system file is never marked modified, whatever was asked for.
BOOL QS::EndOpenFile(HRESULT hr, bool wait) {
    if (FAILED(hr))
        return Fail(hr, "QS_OpenFile_1:", "QS_OpenFile_2");
    if (m_openUser) {
        SetFileStatusEnum(UserFile);
        m_modified = m_openModified ? TRUE : FALSE;
    } else {
        SetFileStatusEnum(SysFile);
        m_modified = FALSE;
    }
    m_fileName = m_openPath;
    // The engine may have been released between the call and its end; the open still counts, but
    // there is nothing left to position.
    if (!m_pCore)
        return TRUE;
    if (wait) {
        m_pCore->put_Position(m_openPos);
    } else {
        // answered in turn, before the calls begun after it; what it gives back is not looked at
        dict::com::CallArgs at(1);
        at[0].v.vt = VT_R8;
        at[0].v.dblVal = m_openPos;
        if (FAILED(BeginEngineCall(IMurCore_Slots::Slot_put_Position, at, 0)))
            m_pCore->put_Position(m_openPos);
    }
    return TRUE;
}

BOOL QS::OpenOldFile(const char* path, BOOL user) {
    // Opens at the start and unmodified. On failure this point follows the one from OpenFile, and
    // callers such as CListPlayFile::Play add theirs after it, so the record shows the path of the
    // calls.
    if (!OpenFile(path, user, 0.0, FALSE)) {
        AddErrorPoint(*m_slot, "QS_OpenOldFile_1");
        return FALSE;
    }
    return TRUE;
}

BOOL QS::BeginOpenOldFile(const char* path, BOOL user, int step) {
    if (!OpenSteps(path, user, 0.0, FALSE, &step)) {
        AddErrorPoint(*m_slot, "QS_OpenOldFile_1");
        return FALSE;
    }
    return TRUE;
}

BOOL QS::EndOpenOldFile(HRESULT hr) {
    if (!EndOpenFile(hr, false)) {
        AddErrorPoint(*m_slot, "QS_OpenOldFile_1");
        return FALSE;
    }
    return TRUE;
}

void QS::CloseFile() {
    CloseSteps(nullptr);
}

// TRUE means an answer for the step will come. FALSE is no failure: the file was closed with a
// waiting call, or there is no engine, and the caller goes on at once.
BOOL QS::BeginCloseFile(int step) {
    return CloseSteps(&step);
}

BOOL QS::CloseSteps(const int* step) {
    Trace(Dev("QS_CloseFile"));
    BOOL begun = FALSE;
    if (m_pCore) {
        dict::com::CallArgs none;
        begun = step && SUCCEEDED(BeginEngineCall(IMurCore_Slots::Slot_CloseFile, none, *step));
        if (!begun)
            m_pCore->CloseFile();
    }
    // The file counts as closed from here, even while a begun close is still on its way.
    m_fileName.Empty();
    m_modified = FALSE;
    SetFileStatusEnum(::CloseFile);
    return begun;
}

void QS::ResetDataFile() {
    // A line resets only a user file, so a prompt or a closed file is left alone; a client without
    // a line always passes the call on.
    if (m_pLine && m_fileStatus != UserFile) {
        Trace(Dev("QS_ResetDataFile_skip"));
        return;
    }
    Trace(Dev(FormatStr("QS_ResetDataFile eFileStatus=%s", GetFileStatusName(m_fileStatus))));
    if (m_pCore)
        m_pCore->ResetDataFile();
}

void QS::SetPlayDevice(const char* name) {
    // The name is kept even without an engine, but LoadServer does not hand it over, so the device
    // has to be set again after loading.
    m_playDev = name ? name : "";
    if (!m_pCore)
        return;
    BSTR b = dict::com::ToBstr(m_playDev.GetString());
    m_pCore->SetPlayDev(b);
    SysFreeString(b);
}

CString QS::GetErrInfo(HRESULT code) {
    CString text;
    if (m_pCore) {
        // TakeBstr frees the string after a good call; one that was set by a failed call is freed
        // here.
        BSTR b = nullptr;
        if (SUCCEEDED(m_pCore->GetErrInfo(&b)))
            text = TakeBstr(b);
        else if (b)
            SysFreeString(b);
    }
    // The engine's own text goes before the Windows text for the code, which is used when the
    // engine gives none or is not there.
    if (!text.IsEmpty())
        m_errInfo = FormatStr("\r\nErrInfo: %s", text);
    else
        m_errInfo = GetWinErrText(static_cast<DWORD>(code));
    return m_errInfo;
}

CString QS::GetErrInfoExt() {
    CString text;
    if (m_pCore) {
        BSTR b = nullptr;
        if (SUCCEEDED(m_pCore->GetErrInfoExt(&b)))
            text = TakeBstr(b);
        else if (b)
            SysFreeString(b);
    }
    // There is no fallback here: without a text from the engine the result is empty and adds
    // nothing to a record.
    m_errInfoExt = text.IsEmpty() ? CString() : FormatStr("\r\nErrInfoExt:%s", text);
    return m_errInfoExt;
}

void QS::SetFileStatusEnum(int status) {
    m_fileStatus = status;
    if (m_pLine)
        Trace("QS_SetFileStatusEnum " + GetFileStatusName(status));
}

CString QS::GetFileStatusName(int status) {
    switch (status) {
    case UserFile:
        return "UserFile";
    case SysFile:
        return "SysFile";
    case ::CloseFile:
        return "CloseFile";
    default:
        return CString();
    }
}

CString QS::GetFileFolder() const {
    // Goes by the name of the last successful open, so after a failed open it is still the earlier
    // file's folder.
    CString fold = SplitPathEx(m_fileName).fold;
    SetTrailSlashStr(fold, 1);
    return fold;
}
