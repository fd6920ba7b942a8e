/*
 * Runs one telephone line through TAPI, together with the recording engine process behind m_pQST
 * and the session of the caller. Initialize loads the engine and opens the line, NewSessionParam
 * prepares engine and session for a call, and HangUpAndWait ends the call through ResetDev, which
 * saves the recording, and then reopens the line or shuts it down. m_hCall and m_hLine tell what
 * is still open, m_status and m_prevStatus where the line stands, and m_error carries a failure
 * upwards while callers add their points to it. SetDeviceData has to come before LoadOptions,
 * because the line name is part of the registry path.
 */
#include "TD.h"

#include "QST.h"
#include "RecRecovery.h"
#include "Sess.h"
#include "TapiDevs.h"
#include "WaveDevs.h"

#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "FileProt.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TextHelpers.h"
#include "UserPrm.h"
#include "WinApp.h"
#include "WinUser.h"

namespace {

constexpr UINT IDS_CANNOT_FIND_WAVEIN = 58262;
constexpr UINT IDS_CANNOT_FIND_WAVEOUT = 58263;
constexpr UINT IDS_ASK_CLOSE_SERVICE = 58223;
constexpr UINT IDS_STATUS_WAITING = 58227;
constexpr UINT IDS_STATUS_ONLINE = 58230;

const char* const kSeparator = "- - - - - - - - - - - - - - - - - - - - - - - -";

// The log type works as a level: LogLine needs just the log switched on, Audit needs type 2 or
// more, and the debug output needs exactly 3.
BOOL IsDebugLog() {
    return GetLogEventUse() && GetLogEventType() == 3;
}

CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

} // namespace

CString GetPromptIdName(int id) {
    // Prompt ids double as string resource ids. The same text is the option key in GetSysFile and
    // SetSysFile, so a changed resource string also changes where the prompt's path is looked up.
    if (id >= PROMPT_Abandon && id <= PROMPT_Welcome)
        return Res(static_cast<UINT>(id));
    switch (id) {
    case 0:
        return "UserFile";
    case DigitsEnd:
        return "DigitsEnd";
    case PlayFileNameEnd:
        return "PlayFileNameEnd";
    case TemplPrompt1:
        return "TemplPrompt1";
    case TemplPrompt2:
        return "TemplPrompt2";
    default:
        return CString();
    }
}

// The engine wrapper gets the address of m_error, so its failures land in the slot to which the
// methods here add their error points. m_heldFiles has its full size from the start, since
// ProtectSYSFiles writes to slots by index.
TD::TD() : m_pOpt(std::make_unique<CRegOpt>()), m_pQST(std::make_unique<QST>(&m_error)) {
    m_pQST->SetLineOwner(this);
    m_heldFiles.resize(kSysPromptCount + kDigitSoundCount);
}

// Timers go first, while the line's objects still exist, and the session goes before the engine
// wrapper it works with.
TD::~TD() {
    UnProtectSYSFiles();
    KillAllLineTimers();
    DestroySession();
    m_pQST.reset(); // the engine process ends
    DropAndClose();
}

void TD::SetDeviceData(DWORD devId, DWORD apiVersion, const char* lineName, DWORD waveInId,
                       const char* waveInName, DWORD waveOutId, const char* waveOutName,
                       std::vector<BYTE> devCaps, std::vector<BYTE> devStatus) {
    m_devId = devId;
    m_apiVersion = apiVersion;
    // A null name is stored as an empty string, so the formatting and the device fallbacks further
    // down need no null checks.
    m_lineName = lineName ? lineName : "";
    m_waveInId = waveInId;
    m_waveInName = waveInName ? waveInName : "";
    m_waveOutId = waveOutId;
    m_waveOutName = waveOutName ? waveOutName : "";
    m_devCaps = std::move(devCaps);
    m_devStatus = std::move(devStatus);
}

BOOL TD::LoadOptions() {
    // The settings hang on the line name, under the current user: a line that gets another name
    // reads another key.
    const CString path = FormatStr("%s\\%s\\%s", GetProductKey(), "Device", m_lineName);
    return m_pOpt->ReadRegOpt(m_error, path, HKEY_CURRENT_USER);
}

// ---- traces, records, timers ----

void TD::Trace(const char* text) {
    // Kept whatever the log settings are, so that PostError can attach the steps that led to a
    // failure. HangUpAndWait frees it after the reset, which limits it to roughly one call.
    m_trace.WriteStr(text, TRUE);
    TraceLog(text);
}

void TD::TraceLog(const char* text) {
    if (IsDebugLog())
        AppEventLog().WriteStr(CString(text) + "\r\n", TRUE);
}

void TD::Audit(UINT textId) {
    if (GetLogEventUse() && GetLogEventType() >= 2)
        AppEventLog().WriteStr(
            FormatStr("%s;%d;;;%s\r\n", m_lineName, static_cast<int>(m_devId), Res(textId)), TRUE);
}

void TD::LogLine(const CString& text) {
    if (GetLogEventUse())
        AppEventLog().WriteStr(FormatStr("%s;%d;;;%s\r\n", m_lineName, static_cast<int>(m_devId), text),
                               TRUE);
}

void TD::PostError(BOOL withTrace) {
    PostErrorRecord(m_error, withTrace ? m_trace.GetText() : nullptr, GetLineFrameWnd());
}

void TD::SetLineTimer(int kind, UINT ms) {
    if (kind == TIMER_HANGUP && m_callGone)
        return; // the hang-up of a call whose caller is gone is not put off
    // A new timer each time: a running one restarted with another period was seen to stop
    // firing once it had been killed inside its own handler and armed again later.
    ::KillTimer(GetLineFrameWnd(), LineTimerId(m_timerKey, kind));
    ::SetTimer(GetLineFrameWnd(), LineTimerId(m_timerKey, kind), ms, nullptr);
    // One bit per timer kind, so a kind must stay below 32: kind 3 sets the value 8.
    // KillAllLineTimers reads these bits to skip timers that were not started.
    m_armedTimers |= 1u << kind;
}

// Gives the seconds at the end of the recording that belong to the hang-up; ResetDev hands them to
// the engine before it stops.
double TD::HangUpTail() const {
    // A signalled end adds nothing to the recording; a far end that vanished added the silence of
    // its time-out; a hang-up heard on the line, its sound.
    if (m_disconnectMode == LINEDISCONNECTMODE_NORMAL)
        return 0.0;
    // Milliseconds to seconds: a time-out of 6000 ms gives a tail of 6.0.
    if (m_disconnectMode == LINEDISCONNECTMODE_UNAVAIL)
        return m_disconnectSilentMs / 1000.0;
    // Reached by the remaining modes, including the 0 that ResetDev leaves behind when a call is
    // over.
    return 5.0;
}

void TD::CallGone(DWORD mode, DWORD silentMs) {
    Trace(FormatStr("dev=%d p:TD_CallGone", static_cast<int>(m_devId)));
    m_disconnectMode = mode;
    m_disconnectSilentMs = silentMs;
    // Cleared for a moment because SetLineTimer refuses a hang-up timer while the flag is set. A
    // repeated CallGone therefore starts the 500 ms again.
    m_callGone = false;
    SetLineTimer(TIMER_HANGUP, 500);
    // From here on SetLineTimer and KillLineTimer leave the hang-up timer alone. Without the flag,
    // a later SetStatus to a digit-waiting state would push the hang-up back by the whole waiting
    // time of the session.
    m_callGone = true;
}

// A hang-up timer started by CallGone survives this call. Whoever really wants it gone has to
// clear m_callGone first, as HangUpAndWait and KillAllLineTimers do.
void TD::KillLineTimer(int kind) {
    if (kind == TIMER_HANGUP && m_callGone)
        return;
    ::KillTimer(GetLineFrameWnd(), LineTimerId(m_timerKey, kind));
    m_armedTimers &= ~(1u << kind);
}

void TD::KillAllLineTimers() {
    m_callGone = false;
    m_engineErrorWaited = false;
    // A new timer kind must be added to this list, or it keeps running after the line object is
    // destroyed.
    for (int kind :
         {TIMER_HANGUP, TIMER_REOPEN, TIMER_LIMITTIME, TIMER_LIMITSIZE, TIMER_PAUSED, TIMER_ENGINEERROR})
        if (m_armedTimers & (1u << kind))
            KillLineTimer(kind);
}

// ---- options ----

BOOL TD::GetClose() {
    // Close without PlayClose means no engine and no open line at all. With both set, Initialize
    // still opens the line, but StartService puts an idle line in DSTATE_CLOSE instead of
    // DSTATE_WAIT.
    return m_pOpt->GetBool("Close");
}
// CloseService calls WriteRegOpt after this to store the change, and treats a failed write as a
// failed close.
void TD::SetClose(BOOL v) {
    m_pOpt->SetBool("Close", v);
}
BOOL TD::GetPlayClose() {
    return m_pOpt->GetBool("PlayClose");
}
void TD::SetPlayClose(BOOL v) {
    m_pOpt->SetBool("PlayClose", v);
}
BOOL TD::GetNotify() {
    return m_pOpt->GetBool("Notify");
}
void TD::SetNotify(BOOL v) {
    m_pOpt->SetBool("Notify", v);
}
int TD::GetJump() {
    return m_pOpt->GetInt("Jump");
}
void TD::SetJump(int v) {
    m_pOpt->SetInt("Jump", v);
}
int TD::GetAnswerAfterRing() {
    return m_pOpt->GetInt("AnswerAfterRing");
}
void TD::SetAnswerAfterRing(int v) {
    m_pOpt->SetInt("AnswerAfterRing", v);
}
double TD::GetCleanRec() {
    return m_pOpt->GetDouble("CleanRec");
}
void TD::SetCleanRec(double v) {
    m_pOpt->SetDouble("CleanRec", v);
}
BOOL TD::GetAdwCheckIn() {
    return m_pOpt->GetBool("AdwCheckIn");
}
void TD::SetAdwCheckIn(BOOL v) {
    m_pOpt->SetBool("AdwCheckIn", v);
}
BOOL TD::GetAdwCheckOut() {
    return m_pOpt->GetBool("AdwCheckOut");
}
void TD::SetAdwCheckOut(BOOL v) {
    m_pOpt->SetBool("AdwCheckOut", v);
}

CString TD::GetWaveInOpt() {
    CString v = m_pOpt->GetStr("WaveIn");
    // An empty option means that nothing was chosen, and the line's own default device is taken.
    return v.IsEmpty() ? m_waveInName : v;
}
void TD::SetWaveIn(const char* name) {
    m_pOpt->SetStr("WaveIn", name);
}
CString TD::GetWaveOutOpt() {
    CString v = m_pOpt->GetStr("WaveOut");
    return v.IsEmpty() ? m_waveOutName : v;
}
void TD::SetWaveOut(const char* name) {
    m_pOpt->SetStr("WaveOut", name);
}
// AdwCheckIn overrides the chosen name without erasing it. With option "A" and default "B", the
// result is "B" while the check is on and "A" when it is off; with an empty option it is "B"
// either way.
CString TD::GetWaveIn() {
    return GetAdwCheckIn() ? m_waveInName : GetWaveInOpt();
}
CString TD::GetWaveOut() {
    return GetAdwCheckOut() ? m_waveOutName : GetWaveOutOpt();
}

CString TD::GetKeyOptName(int keyFunction) {
    // The order must match the key constants from KAppend to KOK, which have to be consecutive:
    // KAppend + 3 picks "KPlay". These texts are also option keys, so renaming one loses the
    // stored setting.
    static const char* const names[] = {"KAppend",  "KHelp",  "KInsert", "KPlay", "KBack",
                                        "KForward", "KBegin", "KEnd",    "KEsc",  "KOK"};
    if (keyFunction < KAppend || keyFunction > KOK)
        return CString();
    return names[keyFunction - KAppend];
}

int TD::GetKey(int keyFunction) {
    const CString name = GetKeyOptName(keyFunction);
    // An unknown key function gives 0 rather than a read under an empty option name; SetKey
    // ignores such a function in the same way.
    return name.IsEmpty() ? 0 : m_pOpt->GetInt(name);
}

void TD::SetKey(int keyFunction, int character) {
    const CString name = GetKeyOptName(keyFunction);
    if (!name.IsEmpty())
        m_pOpt->SetInt(name, character);
}

// The path is stored under the prompt's resource text. An id outside the prompt range gives an
// empty path, which ProtectSYSFiles skips.
CString TD::GetSysFile(int promptId) {
    if (promptId < PROMPT_Abandon || promptId > PROMPT_Welcome)
        return CString();
    return m_pOpt->GetStr(Res(static_cast<UINT>(promptId)));
}

void TD::SetSysFile(int promptId, const char* path) {
    if (promptId >= PROMPT_Abandon && promptId <= PROMPT_Welcome)
        m_pOpt->SetStr(Res(static_cast<UINT>(promptId)), path);
}

// ---- status and section ----

BOOL TD::IsWaiting() const {
    // While DSTATE_MESS_LINE_CLOSE is set, the state before it still counts: a waiting line that
    // gets this message goes on reporting that it waits. IsClosed follows the same rule.
    return (m_status & DSTATE_WAIT) || ((m_status & DSTATE_MESS_LINE_CLOSE) && (m_prevStatus & DSTATE_WAIT));
}

BOOL TD::IsClosed() const {
    return (m_status & DSTATE_CLOSE) ||
           ((m_status & DSTATE_MESS_LINE_CLOSE) && (m_prevStatus & DSTATE_CLOSE));
}

// DSTATE_WILL_BE_CLOSED and DSTATE_NOT_WILL_BE_CLOSED are not states but commands that set or
// clear one bit and leave the rest of m_status as it is. Another online state replaces the old one
// but carries the bit along, so a pending close outlives the steps of a call; a state outside the
// online mask drops it.
void TD::SetStatus(DWORD value) {
    Trace(FormatStr("dev=%d p:TD_SetStatus Old=%s New=%s", static_cast<int>(m_devId), GetStatusName(m_status),
                    GetStatusName(value)));
    // Just one step back is remembered, and setting or clearing the close bit counts as a step
    // too.
    m_prevStatus = m_status;
    if (value == DSTATE_WILL_BE_CLOSED)
        m_status |= DSTATE_WILL_BE_CLOSED;
    else if (value == DSTATE_NOT_WILL_BE_CLOSED)
        m_status &= ~DSTATE_WILL_BE_CLOSED;
    else if (value & DSTATE_ONLINE_MASK)
        m_status = value | (m_prevStatus & DSTATE_WILL_BE_CLOSED);
    else
        m_status = value;
    // The first change, away from DSTATE_INIT, is not reported to the host; later ones are, if the
    // host has installed the callback.
    if (m_prevStatus != DSTATE_INIT && dict::phone::GetLineHost().setDevStatus)
        dict::phone::GetLineHost().setDevStatus(m_devIndex, m_status);
    // Entering a digit-waiting state restarts the hang-up timer, so a caller who does nothing is
    // cut off after the session's waiting time. After CallGone this has no effect.
    if (m_status & DSTATE_GETDIGIT)
        SetLineTimer(TIMER_HANGUP, static_cast<UINT>(SessWaitUserActions()));
}

void TD::SetSection(int section, int subSection) {
    Trace(FormatStr("dev=%d p:TD_SetSection Sec=%s Sub=%d", static_cast<int>(m_devId),
                    GetSectionName(section), subSection));
    m_section = section;
    m_subSection = subSection;
    if (section == OPTIONS)
        m_pQST->ClearParam();
}

// ---- service ----

BOOL TD::CheckLineOpen() {
    // Both wave devices are looked up by name before TAPI is touched, so a missing device is
    // reported by its name rather than as a TAPI error.
    const CString in = GetWaveIn();
    if (!AppWaveDevs().FindWaveIn(in)) {
        NewErrorRecord(m_error, "TD_CheckLineOpen_1", 0, FormatRes(IDS_CANNOT_FIND_WAVEIN, in), nullptr, 0);
        SetStatus(DSTATE_FAIL);
        return FALSE;
    }
    const CString out = GetWaveOut();
    if (!AppWaveDevs().FindWaveOut(out)) {
        NewErrorRecord(m_error, "TD_CheckLineOpen_2", 0, FormatRes(IDS_CANNOT_FIND_WAVEOUT, out), nullptr, 0);
        SetStatus(DSTATE_FAIL);
        return FALSE;
    }
    return TRUE;
}

BOOL TD::LineOpen() {
    TraceLog(FormatStr("dev=%d p:TD_LineOpen", static_cast<int>(m_devId)));
    if (!CheckLineOpen()) {
        AddErrorPoint(m_error, "TD_LineOpen_1");
        return FALSE;
    }
    const HLINEAPP app = theTapiDevs ? theTapiDevs->GetLineApp() : 0;
    LONG rc = ::lineOpen(app, m_devId, &m_hLine, m_apiVersion, 0, 0, LINECALLPRIVILEGE_OWNER,
                         LINEMEDIAMODE_AUTOMATEDVOICE, nullptr);
    if (rc != 0) {
        m_hLine = 0;
        NewErrorRecord(m_error, "TD_LineOpen_2", static_cast<DWORD>(rc),
                       GetTapiErrText(static_cast<DWORD>(rc)), nullptr, 0);
    } else {
        // rc now holds the result of this second step. A line that opens but refuses the status
        // messages counts as not opened, and the ResetDev below closes it through the handle
        // already stored in m_hLine.
        rc = ::lineSetStatusMessages(m_hLine, 0xFFFFF, 0);
        if (rc != 0)
            NewErrorRecord(m_error, "TD_LineOpen_3", static_cast<DWORD>(rc),
                           GetTapiErrText(static_cast<DWORD>(rc)), nullptr, 0);
    }
    if (rc == 0)
        return TRUE;
    // The dump shows how far the opening got: a last value of 0 means that lineOpen itself failed,
    // any other that the status messages did.
    DWORD values[3] = {app, m_apiVersion, m_hLine};
    if (m_error) {
        CString details;
        for (DWORD v : values)
            details += HexDumpText(&v, sizeof v);
        m_error->AddDetails(details);
    }
    SetStatus(DSTATE_FAIL);
    // the reset must not post the record that explains the failure
    ErrorSlot keep = std::move(m_error);
    // Besides closing a half-opened line, this clears the engine parameters and the session, so
    // the next attempt starts from a clean state.
    ResetDev();
    if (m_error)
        PostError(TRUE);
    // The first cause goes back into m_error for the caller, which adds its own point and decides
    // about posting it.
    m_error = std::move(keep);
    return FALSE;
}

// Closes without looking at results, for paths where nothing more can be done about a failure. The
// handles are zeroed, so a second call does nothing. The call is released before the line it came
// in on.
void TD::DropAndClose() {
    if (m_hCall) {
        ::lineDrop(m_hCall, nullptr, 0);
        ::lineDeallocateCall(m_hCall);
        m_hCall = 0;
    }
    if (m_hLine) {
        ::lineClose(m_hLine);
        m_hLine = 0;
    }
}

BOOL TD::Initialize() {
    Audit(IDS_LOG_INIT);
    TraceLog(FormatStr("dev=%d p:TD_Initialize bInit=%d bClose=%d bPlay=%d", static_cast<int>(m_devId),
                       m_initialized, GetClose() ? 1 : 0, GetPlayClose() ? 1 : 0));
    // A line that is switched off also returns TRUE, but m_initialized stays 0, so a later
    // Initialize with changed options still does the work.
    if (m_initialized || (GetClose() && !GetPlayClose()))
        return TRUE;
    BOOL ok = m_pQST->LoadServer();
    if (!ok)
        AddErrorPoint(m_error, "TD_Initialize_1");
    else if (!(ok = LineOpen()))
        AddErrorPoint(m_error, "TD_Initialize_2");
    if (!ok) {
        SetStatus(DSTATE_FAIL);
        // Needed for both failures: when LineOpen fails, the engine is already loaded and would
        // stay behind.
        UnInitialize();
        PostError(FALSE);
        return FALSE;
    }
    m_initialized = 1;
    return TRUE;
}

// Leaves the object ready for another Initialize, since m_initialized returns to 0. The call is
// dropped before the engine is released.
void TD::UnInitialize() {
    TraceLog(FormatStr("dev=%d p:TD_UnInitialize", static_cast<int>(m_devId)));
    DropAndClose();
    m_pQST->ReleaseServer();
    m_initialized = 0;
}

BOOL TD::StartService() {
    TraceLog(FormatStr("dev=%d p:TD_StartService", static_cast<int>(m_devId)));
    // During a call, starting the service just takes back a pending close; the call itself goes on
    // undisturbed.
    if (IsOnLine())
        SetStatus(DSTATE_NOT_WILL_BE_CLOSED);
    else
        SetStatus(GetClose() ? DSTATE_CLOSE : DSTATE_WAIT);
    if (m_status == DSTATE_WAIT)
        Audit(IDS_LOG_START_SERVICE);
    return TRUE;
}

BOOL TD::CloseService(BOOL ask) {
    // A user who answers no, like a failed write of the options, gives FALSE. There is no question
    // when the status is exactly DSTATE_MESS_LINE_CLOSE, or when the line neither waits nor has a
    // call.
    if (ask && (IsWaiting() || IsOnLine()) && m_status != DSTATE_MESS_LINE_CLOSE) {
        const CString text =
            FormatRes(IDS_ASK_CLOSE_SERVICE, Res(IsOnLine() ? IDS_STATUS_ONLINE : IDS_STATUS_WAITING));
        if (::MessageBox(GetLineFrameWnd(), text, AfxGetAppName(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return FALSE;
    }
    Trace(FormatStr("dev=%d p:TD_CloseService", static_cast<int>(m_devId)));
    Audit(IDS_LOG_CLOSE_SERVICE);
    SetClose(TRUE);
    if (!m_pOpt->WriteRegOpt(m_error)) {
        AddErrorPoint(m_error, "TD_CloseService_1");
        PostError(TRUE);
        return FALSE;
    }
    // A running call is not cut off. The bit marks the intention, and HangUpAndWait finds Close
    // set when the call is over and shuts the line then.
    if (IsOnLine()) {
        SetStatus(DSTATE_WILL_BE_CLOSED);
    } else if (IsWaiting()) {
        SetStatus(DSTATE_CLOSE);
        // With PlayClose on, engine and line stay open although the service is closed.
        if (!GetPlayClose())
            UnInitialize();
    }
    return TRUE;
}

// ---- calls ----

BOOL TD::NewSessionParam() {
    // Comes first because it also frees the wave format, which is set anew further down.
    DeleteSession();
    // Holds for the recordings made during the call; for the last one ResetDev puts in HangUpTail
    // instead.
    m_pQST->SetTailSize(GetCleanRec());
    if (IMurCore* core = m_pQST->GetEngine())
        core->SetUseMixerRecDev(VARIANT_FALSE);
    const CString temp = AppOptions().GetStr("FoldTemp");
    if (!m_pQST->SetTempFolder(temp)) {
        AddErrorPoint(m_error, "TD_NewSessionParam_2");
        return FALSE;
    }
    m_pQST->SetBackupFolder(temp);
    // The first call, with no buffer, asks for the size; the second fills the buffer. A negative
    // size is treated as 0 for the vector.
    const int size = AppOptions().GetBin("TapiRecWFmt", nullptr, 0);
    std::vector<BYTE> format(static_cast<size_t>(std::max(size, 0)));
    const int filled = size > 0 ? AppOptions().GetBin("TapiRecWFmt", format.data(), size) : 0;
    if (filled > 0) {
        // no format at all (a codec manager without the default one) leaves the engine's own
        format.resize(static_cast<size_t>(std::min(filled, size)));
        if (!m_pQST->SetWaveFormat(std::move(format))) {
            AddErrorPoint(m_error, "TD_NewSessionParam_3");
            return FALSE;
        }
    }
    m_pQST->SetWaveRecDev(GetWaveIn());
    m_pQST->SetPlayDevice(GetWaveOut());
    if (IMurCore* core = m_pQST->GetEngine())
        core->SetUseMixerPlayDev(VARIANT_FALSE);
    // The session is created last, when temporary folder, format and devices are known to the
    // engine wrapper. An earlier failure returns without a session.
    if (!CreateSession()) {
        AddErrorPoint(m_error, "TD_NewSessionParam_1");
        return FALSE;
    }
    // Authentication type 2 skips the LOGIN section and starts in section 0.
    if (SessAuthenticType() != 2)
        SetSection(LOGIN, 1);
    else
        SetSection(0, -1);
    return TRUE;
}

void TD::EventEngineGone(DWORD pid) {
    // The process id is compared because the notice may arrive after the line has taken a new
    // engine, which must not be thrown away for the death of the old one.
    if (!m_pQST->IsConnected() || m_pQST->GetEnginePid() != pid)
        return; // an engine the line has already let go
    Trace(FormatStr("dev=%d p:TD_EventEngineGone pid=%u", static_cast<int>(m_devId),
                    static_cast<unsigned>(pid)));
    if (m_hCall) {
        CallGone(); // the hang-up keeps the recording and replaces the engine
        return;
    }
    // Without a call there is nothing to save, so the engine is replaced at once. A line that is
    // not initialised needs none.
    if (m_initialized)
        ReplaceEngine();
}

BOOL TD::ReplaceEngine() {
    FinishEngineCall();
    // Read before ReleaseServer, while the wrapper still belongs to the engine that ended; the log
    // lines below need it.
    const DWORD pid = m_pQST->GetEnginePid();
    m_pQST->ReleaseServer();
    const BOOL ok = m_pQST->LoadServer();
    LogLine(
        FormatStr(ok ? "The engine of the line ended unexpectedly (process %u); the line has a new one."
                     : "The engine of the line ended unexpectedly (process %u); no new one could be started.",
                  static_cast<unsigned>(pid)));
    if (ok)
        return TRUE;
    AddErrorPoint(m_error, "TD_ReplaceEngine");
    PostError(TRUE);
    // A line without an engine could not serve a caller, so it is closed and marked as failed, and
    // the reopen timer is set to 4 seconds.
    DropAndClose();
    SetStatus(DSTATE_FAIL);
    SetLineTimer(TIMER_REOPEN, 4000);
    return FALSE;
}

void TD::KeepRecordingOfDeadEngine() {
    QST& q = *m_pQST;
    // Taken before ReplaceEngine releases the server, so that the answers concern the recording of
    // the dead engine. Just a new, changed user file is worth repairing.
    const BOOL newRecording = q.GetFileStatus() == UserFile && q.IsModified() && q.IsNewFile();
    const CString path = q.GetFileName();
    if (!ReplaceEngine() || !newRecording)
        return; // an edited recording keeps its last saved form (and its backup copy)
    ULONGLONG bytes = 0;
    // The engine ended without finishing the file, so the header must be put right before the file
    // is treated as saved. If that fails, the file is left in place and the log names it.
    if (!RepairWavHeader(path, &bytes)) {
        LogLine(FormatStr("The recording %s could not be recovered; it stays as it is.", path));
        return;
    }
    CString filed = path;
    if (m_pSess)
        m_pSess->SetFileNameInactive(filed, FALSE);
    SessAfterSave(path);
    LogLine(FormatStr("Recording recovered: %s (%llu bytes of sound)", filed, bytes));
}

// Stops the engine, saves the recording, drops the call and closes the line, in that order. The
// first failure skips the remaining orderly steps, but the clean-up at the end runs in any case,
// and DropAndClose then releases the handles still open.
BOOL TD::ResetDev() {
    FinishEngineCall(); // the call ends after its save, as it would have had the line waited for it
    QST& q = *m_pQST;
    BOOL failed = FALSE;
    BOOL saveFailed = FALSE; // the recording may not be saved: its backup copy stays
    if (m_hCall && q.IsEngineGone())
        KeepRecordingOfDeadEngine();
    // Asked again on purpose: if no new engine could be started, ReplaceEngine has already dropped
    // the call and zeroed m_hCall, and there is nothing left to stop or save.
    if (m_hCall) {
        // Must precede Stop, so that the stop already works with the tail that fits the way this
        // call ended.
        q.SetTailSize(HangUpTail());
        SetStatus(DSTATE_STOP);
        if (!q.Stop(VARIANT_TRUE)) {
            AddErrorPoint(m_error, "TD_ResetDev_1");
            failed = saveFailed = TRUE;
        } else if (q.GetFileStatus() == UserFile && q.IsModified()) {
            // Save mode 2 gathers the recording through SaveInOneFile; the other modes save it as
            // a file of its own.
            if (SessSaveModeType() != 2) {
                if (!q.SaveFile(FALSE, FALSE)) {
                    AddErrorPoint(m_error, "TD_ResetDev_2");
                    failed = saveFailed = TRUE;
                    if (m_pSess)
                        m_pSess->KeepUnsaved();
                } else {
                    SessAfterSave(q.GetFileName());
                }
            } else if (!SaveInOneFile()) {
                AddErrorPoint(m_error, "TD_ResetDev_3");
                failed = saveFailed = TRUE;
            }
        } else if (q.GetFileStatus() != UserFile && q.HasStoredFile()) {
            // The caller hung up while something other than the recording was open, such as a
            // prompt, and the recording was put aside. The open file is closed first, then the
            // stored one is brought back, and it is saved only if it was changed.
            q.CloseFile();
            if (q.IsStoredModified()) {
                if (!q.OpenStoredFile()) {
                    AddErrorPoint(m_error, "TD_ResetDev_4");
                    failed = saveFailed = TRUE;
                } else if (!q.SaveFile(FALSE, FALSE)) {
                    AddErrorPoint(m_error, "TD_ResetDev_5");
                    failed = saveFailed = TRUE;
                    if (m_pSess)
                        m_pSess->KeepUnsaved();
                } else {
                    SessAfterSave(q.GetFileName());
                }
            }
        }
        if (!failed) {
            Trace(FormatStr("dev=%d p:TD_ResetDev", static_cast<int>(m_devId)));
            Audit(IDS_LOG_DISCONNECT);
            LONG rc = ::lineDrop(m_hCall, nullptr, 0);
            // lineDrop works asynchronously and returns a positive request id when accepted, so a
            // negative value alone is an error. lineDeallocateCall is synchronous and returns 0 on
            // success, hence the different test below.
            if (rc < 0) {
                NewErrorRecord(m_error, "TD_ResetDev_6", static_cast<DWORD>(rc),
                               GetTapiErrText(static_cast<DWORD>(rc)), HexDumpText(&m_hCall, sizeof m_hCall),
                               0);
                failed = TRUE;
            }
            if (!failed) {
                rc = ::lineDeallocateCall(m_hCall);
                if (rc != 0) {
                    NewErrorRecord(m_error, "TD_ResetDev_7", static_cast<DWORD>(rc),
                                   GetTapiErrText(static_cast<DWORD>(rc)),
                                   HexDumpText(&m_hCall, sizeof m_hCall), 0);
                    failed = TRUE;
                }
            }
            if (!failed)
                m_hCall = 0;
        }
    }
    if (!failed && m_hLine) {
        LONG rc = ::lineClose(m_hLine);
        if (rc != 0) {
            NewErrorRecord(m_error, "TD_ResetDev_8", static_cast<DWORD>(rc),
                           GetTapiErrText(static_cast<DWORD>(rc)), nullptr, 0);
            failed = TRUE;
        }
        // Zeroed even when lineClose failed, so DropAndClose does not try the same handle again.
        m_hLine = 0;
    }
    if (failed) {
        // The backup name has to be read here, before ClearParam resets the engine wrapper, so
        // that the posted error tells where the sound can still be found.
        if (saveFailed && q.HasBackup())
            AddErrorDetails(m_error, FormatStr("\r\nBackup copy kept: %s", q.GetBackupName()));
        PostError(TRUE);
    }
    q.ClearParam(saveFailed);
    m_disconnectMode = 0;
    m_disconnectSilentMs = 0;
    // Logging off needs the session object, so this comes before DeleteSession.
    EndUserSession();
    DeleteSession();
    if (failed) {
        DropAndClose();
        return FALSE;
    }
    return TRUE;
}

BOOL TD::HangUpAndWait() {
    // Whatever armed it, the hang-up is done now: a timer left running would reset the line again
    // every 500 ms (a call that ended before it got a session has nobody else to kill it).
    FinishEngineCall();
    // Cleared before the kill, since KillLineTimer refuses the hang-up timer while the flag is
    // set.
    m_callGone = false;
    KillLineTimer(TIMER_HANGUP);
    KillLineTimer(TIMER_ENGINEERROR); // the error that waited for the call's end, ended with it
    m_engineErrorWaited = false;
    if (!ResetDev()) {
        AddErrorPoint(m_error, "TD_HangUpAndWait_1");
        PostError(TRUE);
    }
    m_trace.Free();
    if (GetClose() && !GetPlayClose()) {
        UnInitialize();
    } else if ((!m_pQST->IsConnected() || m_pQST->IsEngineGone()) && !ReplaceEngine()) {
        AddErrorPoint(m_error, "TD_HangUpAndWait_3");
        return FALSE;
    } else if (!LineOpen()) {
        AddErrorPoint(m_error, "TD_HangUpAndWait_2");
        return FALSE;
    }
    // A failed state is left here too: the line has just been opened or shut down successfully, so
    // the old failure no longer holds.
    if (IsOnLine() || IsFail())
        SetStatus(GetClose() ? DSTATE_CLOSE : DSTATE_WAIT);
    else if (m_status == DSTATE_MESS_LINE_CLOSE)
        SetStatus(m_prevStatus);
    return TRUE;
}

void TD::EndUserSession() {
    if (m_pSess)
        SessLogOff();
    // Reset even without a session, so that nothing counted or typed by one caller is left for the
    // next.
    m_ignoreKeys = 0;
    m_ignorePlayEnds = 0;
    m_failedAttempts = 0;
    m_typedDigits.Empty();
}

void TD::DeleteSession() {
    m_curPrompt = 0;
    m_errorFlag = 0;
    m_digitsInFlight = 0;
    m_digitsWaiting.clear();
    m_digitsHeld = 0;
    DestroySession();
    // Follows DestroySession, and NewSessionParam sets a new format after calling this method, so
    // the format freed here is the one of the previous session.
    m_pQST->FreeWaveFormat();
}

// ---- prompt files held, device report, current user ----

void TD::ProtectSYSFiles() {
    // Old files are let go first, so a repeated call picks up changed paths and leaves no slot
    // holding a file that is no longer configured.
    UnProtectSYSFiles();
    auto hold = [this](size_t slot, const CString& path) {
        if (!path.IsEmpty() && IsFileExist(path))
            m_heldFiles[slot] = HoldSysFile(path); // one descriptor for all lines
    };
    // The first file exception ends the whole run: slots filled so far stay held, later ones stay
    // empty. It is not passed on, so the line works without the protection.
    try {
        for (int i = 0; i < kSysPromptCount; ++i)
            hold(static_cast<size_t>(i), GetSysFile(PROMPT_Abandon + i));
        // The letters form the option names of the digit sounds: index 4 gives "snd4", index 10
        // gives "snda". The host's own path, if it supplies one, comes before the option.
        static const char kDigits[] = "0123456789abcd";
        for (int i = 0; i < kDigitSoundCount; ++i) {
            CString path = dict::phone::GetLineHost().getDigitSndFile
                               ? dict::phone::GetLineHost().getDigitSndFile(i)
                               : CString();
            if (path.IsEmpty())
                path = AppOptions().GetStr(FormatStr("snd%c", kDigits[i]));
            // Digit sounds follow the prompts in the slot list, so the index is shifted by
            // kSysPromptCount.
            hold(static_cast<size_t>(kSysPromptCount + i), path);
        }
    } catch (CFileException* e) {
        if (IsDebugLog())
            AppEventLog().WriteStr(FormatStr("p:%s %s\r\n", "TD::ProtectSYSFiles", GetFileExcText(e)), TRUE);
        // MFC throws its exceptions as pointers, and the one who catches must delete them.
        e->Delete();
    }
}

void TD::UnProtectSYSFiles() {
    for (auto& f : m_heldFiles)
        f.reset(); // the last line that holds a file closes it
}

CString TD::GetDevInfo() {
    CString s;
    s += FormatStr("ID            = %d\r\n", static_cast<int>(m_devId));
    // the device's own name: the line name without the port part
    CString name = m_lineName;
    if (m_devCaps.size() >= sizeof(LINEDEVCAPS)) {
        LINEDEVCAPS caps{};
        std::memcpy(&caps, m_devCaps.data(), sizeof caps);
        // The name's offset and size come from the device driver and are checked against the
        // block. The subtraction avoids an overflowing sum: in a block of 300 bytes, offset 280
        // leaves 20, so a size of 30 is refused and the line name stays.
        if (caps.dwLineNameSize && caps.dwLineNameOffset < m_devCaps.size() &&
            caps.dwLineNameSize <= m_devCaps.size() - caps.dwLineNameOffset) {
            const char* p = reinterpret_cast<const char*>(m_devCaps.data()) + caps.dwLineNameOffset;
            // Stops at the terminator if there is one, and at the stated size if there is none.
            name = CString(p, static_cast<int>(strnlen(p, caps.dwLineNameSize)));
        }
    }
    s += FormatStr("Name          = [%s]\r\n", name);
    s += FormatStr("WaveInID_def  = %d\r\n", static_cast<int>(m_waveInId));
    s += FormatStr("WaveIn_def    = [%s]\r\n", m_waveInName);
    s += FormatStr("WaveOutID_def = %d\r\n", static_cast<int>(m_waveOutId));
    s += FormatStr("WaveOut_def   = [%s]\r\n", m_waveOutName);
    auto block = [&s](const char* heading, const std::vector<BYTE>& b) {
        s += kSeparator;
        s += "\r\n";
        s += heading;
        s += "\r\n";
        UINT used = 0;
        // Both TAPI structures keep dwUsedSize in their third DWORD, at byte 8, so one routine
        // serves both. The value is capped by the real size: 500 claimed in a block of 400 dumps
        // 400 bytes, and a block under 12 bytes dumps none.
        if (b.size() >= 12) {
            DWORD u = 0;
            std::memcpy(&u, b.data() + 8, sizeof u);
            used = static_cast<UINT>(std::min<size_t>(u, b.size()));
        }
        s += HexDumpText20(b.data(), used);
        s += "\r\n";
    };
    block("LINEDEVCAPS", m_devCaps);
    block("LINEDEVSTATUS", m_devStatus);
    return s;
}

CUserPrm* TD::GetUserPrm() {
    return m_pSess ? SessUserPrm() : nullptr;
}

void TD::UserDeleted() {
    if (m_pSess)
        SessUserDeleted();
}

// The user in the session's parameters comes first, and the pending user is the fallback. Callers
// must expect null, at least while no session exists.
CUser* TD::GetCurUser() {
    if (!m_pSess)
        return nullptr;
    if (CUserPrm* prm = SessUserPrm())
        if (prm->User)
            return prm->User;
    return SessPendingUser();
}
