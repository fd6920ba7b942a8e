// Prompt playback, the end-of-prompt table (the main transition table of a call), engine
// errors, the end of a call in error, and the barge-in filter of keypad digits.

#include "TD.h"

#include "QST.h"
#include "Sess.h"

#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TextHelpers.h"
#include "Utils.h"
#include "WinUser.h"

namespace {
constexpr UINT IDS_PLAY_NO_FILE = 58266;
constexpr UINT IDS_TEMP_PREFIX = 58224;
constexpr DWORD kIconExclamation = 0x30;

// The prefix is never empty: a resource that is missing or blank gives way to the fixed one, so
// GetUniqueFileName in StartRecording can rely on it.
CString TempPrefix() {
    CString p;
    if (!p.LoadString(IDS_TEMP_PREFIX) || p.IsEmpty())
        p = "~klev";
    return p;
}
} // namespace

// Notes which prompt was started last, together with the section, subsection and status it was
// started in. The three prompts tested first leave the record untouched, so it goes on describing
// the prompt before them.
void TD::WriteReplay(int promptId, int kind, const char* templFile) {
    if (promptId == PROMPT_InvalidOpt || promptId == PROMPT_LimitSizeBefRec || promptId == PROMPT_LimitTime)
        return;
    m_replay.kind = kind;
    m_replay.promptId = promptId;
    // An echo is not recorded by its own id but by the id that marks its end.
    // WriteReplay(PROMPT_Digits, 2, nullptr), for instance, stores kind 3 with DigitsEnd.
    if (kind == 2 && promptId == PROMPT_Digits) {
        m_replay.kind = 3;
        m_replay.promptId = DigitsEnd;
    } else if (kind == 2 && promptId == PROMPT_PlayFileName) {
        m_replay.kind = 3;
        m_replay.promptId = PlayFileNameEnd;
    }
    m_replay.templFile = templFile ? templFile : "";
    m_replay.section = m_section;
    m_replay.subSection = m_subSection;
    m_replay.status = m_status;
}

// Plays a system prompt in one go, or only begins to open its file when openNoWait is set. In that
// case TRUE means the open has started, and PlayOpenedSysFile must finish the job. The status
// changes before the file is looked for, so it stays DSTATE_PLAYSYS after a failure. A failure
// leaves its record in m_error for the caller to post.
BOOL TD::PlaySysFile(int promptId, bool openNoWait) {
    Trace(FormatStr("dev=%d p:TD_PlaySysFile_ iFile=%d(%s)", static_cast<int>(m_devId), promptId,
                    GetPromptIdName(promptId)));
    SetStatus(DSTATE_PLAYSYS);
    const CString path = GetSysFile(promptId);
    if (path.IsEmpty() || !IsFileExist(path)) {
        NewErrorRecord(m_error, "TD_PlaySysFile_1", 0, FormatRes(IDS_PLAY_NO_FILE, path),
                       HexDumpText(&promptId, sizeof promptId), kIconExclamation);
        return FALSE;
    }
    if (openNoWait) {
        // The second half of the open is given only an HRESULT, so the id has to wait here for it.
        m_openPrompt = promptId;
        if (!m_pQST->BeginOpenOldFile(path, FALSE, kStepPromptOpen)) {
            AddErrorPoint(m_error, "TD_PlaySysFile_2");
            return FALSE;
        }
        return TRUE;
    }
    if (!m_pQST->OpenOldFile(path, FALSE)) {
        AddErrorPoint(m_error, "TD_PlaySysFile_2");
        return FALSE;
    }
    m_pQST->Play(promptId);
    WriteReplay(promptId, 2, nullptr);
    return TRUE;
}

// Finishes what PlaySysFile began with openNoWait. The replay record is written here rather than
// at the start of the open, so a file that fails to open never becomes the prompt on record.
bool TD::PlayOpenedSysFile(HRESULT hr) {
    if (!m_pQST->EndOpenOldFile(hr)) {
        AddErrorPoint(m_error, "TD_PlaySysFile_2");
        return false;
    }
    m_pQST->BeginPlay(m_openPrompt, kStepNone);
    WriteReplay(m_openPrompt, 2, nullptr);
    return true;
}

// Plays a file named by the caller under playId. It is recorded as kind 4 with its path, because
// the id alone would not lead back to the file. A null or empty name fails in the same way as a
// file that does not exist.
BOOL TD::PlaySysPrompt(int playId, const char* file) {
    Trace(FormatStr("dev=%d p:TD_PlaySysPrompt_ sFile=%s", static_cast<int>(m_devId), file ? file : ""));
    SetStatus(DSTATE_PLAYSYS);
    if (!file || !*file || !IsFileExist(file)) {
        NewErrorRecord(m_error, "TD_PlaySysPrompt_1", 0, FormatRes(IDS_PLAY_NO_FILE, file ? file : ""),
                       nullptr, 0);
        return FALSE;
    }
    if (!m_pQST->OpenOldFile(file, FALSE)) {
        AddErrorPoint(m_error, "TD_PlaySysPrompt_2");
        return FALSE;
    }
    m_pQST->Play(playId);
    WriteReplay(playId, 4, file);
    return TRUE;
}

// Unlike the two methods above, this one leaves both the status and the replay record as they are.
BOOL TD::PlayFile(const char* path, int playId, BOOL user) {
    if (!m_pQST->OpenOldFile(path, user)) {
        AddErrorPoint(m_error, "TD_PlayFile_1");
        return FALSE;
    }
    m_pQST->Play(playId);
    return TRUE;
}

// Takes one id off the head of m_promptQueue for each end the engine tells, and moves the call on
// only when the queue has run empty. With two prompts queued, the first end just removes its id
// and the second one acts. Id 0 marks the playing of the caller's recording; the others go to
// EndOfPrompt.
void TD::EventMurStopPlay() {
    // keys that waited for an echo to be checked go on once this end has been handled
    struct PassOn {
        TD* line;
        ~PassOn() { line->PassWaitingDigits(); }
    } passOn{this};
    const int ended = m_promptQueue.empty() ? 0 : m_promptQueue.front();
    Trace(FormatStr("dev=%d p:TD_EventMurStopPlay Count=%d Head=%d(%s) Cur=%d(%s)", static_cast<int>(m_devId),
                    static_cast<int>(m_promptQueue.size()), ended, GetPromptIdName(ended), m_curPrompt,
                    GetPromptIdName(m_curPrompt)));
    if (m_promptQueue.empty())
        return;
    m_promptQueue.pop_front();
    // Once an error has been declared, only the end of the error prompt counts, and it starts the
    // hang-up 500 ms later. Other ends are swallowed so that the table cannot start a new prompt
    // in a failed call.
    if (m_errorFlag) {
        if (ended == PROMPT_Error)
            SetLineTimer(TIMER_HANGUP, 500);
        return;
    }
    if (m_ignorePlayEnds || !m_promptQueue.empty())
        return;
    // The closing bit can accompany a state. It is masked out because the test for the paused
    // state below compares the whole value.
    const DWORD st = m_status & ~DSTATE_WILL_BE_CLOSED;
    int point = 0;
    if ((st & (DSTATE_USERPLAY_PLAY | DSTATE_USERPLAY_PAUSA)) && ended == 0) {
        // StopPlayFile sets the paused state before it stops the playback, so an end found in that
        // state came from a key. The end-of-file beep is only for a recording that played to its
        // end.
        if (st != DSTATE_USERPLAY_PAUSA) {
            if (!m_pQST->SaveFile(TRUE, TRUE))
                point = 1;
            else if (!PlaySysFile(PROMPT_BeepEOF))
                point = 2;
        }
    } else if ((st & DSTATE_PLAYSYS) && ended != 0) {
        EndOfPrompt(ended, point);
    }
    // A step that failed may have left its own record in m_error. This point is then added to it,
    // and a new record is made only when there is none. The record is posted before the error
    // prompt is asked for.
    if (point) {
        const CString tag = FormatStr("TD_EventMurStopPlay_%d", point);
        if (m_error)
            AddErrorPoint(m_error, tag);
        else
            NewErrorRecord(m_error, tag, 0, nullptr, nullptr, 0);
        PostError(TRUE);
        PlayErrorAndHangUp();
    }
}

// Chooses the next step of the call from the prompt that has just ended, the session's access
// settings and the current section. A failure is told through point, which is left alone on
// success; EventMurStopPlay turns a non-zero value into the tag of the error record.
void TD::EndOfPrompt(int ended, int& point) {
    QST& q = *m_pQST;
    if (ended == PROMPT_Closed) {
        if (!HangUpAndWait())
            point = 3;
        return;
    }
    // The prompt's file is closed before any step below opens another one on the same engine.
    q.CloseFile();
    const int access = SessAccessType();
    const int accessUpd = SessAccessUpdateType();
    auto play = [&](int id, int failPoint) {
        if (!PlaySysFile(id))
            point = failPoint;
    };
    switch (ended) {
    case PROMPT_MaxNumExceeded:
        if (!HangUpAndWait())
            point = 19;
        return;
    case PROMPT_Welcome:
        // Any authentication type but 2 asks for the user id first. Type 2 goes on at once: with
        // access type 2 the size limit is checked first, then the first set of questions runs if
        // its count is above 0, and ChoiceAfterLogin comes last.
        if (SessAuthenticType() != 2) {
            play(PROMPT_UserId, 4);
        } else if (access == 2) {
            if (IsSizeLimitBefRec()) {
                SetSection(BEF_REC, -1);
                play(PROMPT_LimitSizeBefRec, 4);
            } else if (SessPrompt1Count() > 0) {
                if (!RunPrompt1())
                    point = 4;
            } else if (!ChoiceAfterLogin()) {
                point = 4;
            }
        } else if (SessPrompt1Count() > 0) {
            if (!RunPrompt1())
                point = 4;
        } else {
            SetSection(OPTIONS, -1);
            play(PROMPT_Options, 4);
        }
        return;
    case PROMPT_Digits:
        // The echo feeds itself: while typed digits remain, each end moves m_echoPos on by one and
        // calls PlayBuffUserInput again. With no digits left, the end is handled like DigitsEnd.
        if (!m_typedDigits.IsEmpty()) {
            ++m_echoPos;
            if (!PlayBuffUserInput())
                point = 5;
            return;
        }
        [[fallthrough]];
    case DigitsEnd:
        // Section and subsection tell what the digits were typed for. Subsection 3 of LOGIN has to
        // be tested before LOGIN in general, or its answers would be checked as a user id or
        // password.
        if (m_section == LOGIN && m_subSection == 3)
            AddPrompt1Numb();
        else if (m_section == LOGIN)
            CheckUserIDPassw();
        else if (m_section == BEF_REC && m_subSection == 3)
            NewRecFileUserName();
        else if (m_section == BEF_REC && m_subSection == 1)
            AddPrompt2Numb();
        else if (m_section == BEF_PLAY)
            CheckOldPlayFile();
        return;
    case PROMPT_PlayFileName:
        if (!m_typedDigits.IsEmpty()) {
            ++m_echoPos;
            if (!PlayBuffUserInput())
                point = 6;
            return;
        }
        [[fallthrough]];
    case PlayFileNameEnd: {
        m_typedDigits.Empty();
        int next = PROMPT_BeginRecording;
        // Only access type 2 gets a menu here, picked by its update type: 3 leads to
        // PROMPT_OptionsListen, for example, and a value outside 2 to 4 to PROMPT_OptionsAll.
        // Other access types go straight to PROMPT_BeginRecording.
        if (access == 2) {
            switch (accessUpd) {
            case 2:
                next = PROMPT_OptionsReRec;
                break;
            case 3:
                next = PROMPT_OptionsListen;
                break;
            case 4:
                next = PROMPT_OptionsRec;
                break;
            default:
                next = PROMPT_OptionsAll;
                break;
            }
        }
        play(next, 7);
        return;
    }
    case PROMPT_BeginRecording:
    case PROMPT_OptionsAll:
    case PROMPT_OptionsListen:
    case PROMPT_OptionsRec:
    case PROMPT_OptionsReRec:
        play(PROMPT_BeepRec, 20);
        return;
    case PROMPT_BeepRec:
        StartRecording(point);
        return;
    case PROMPT_BeepRecPause:
        if (!q.OpenStoredFile()) {
            point = 16;
            return;
        }
        // PlaySysFile replaced the status when the beep began, so the one saved before it is put
        // back.
        SetStatus(m_prevStatus);
        SetLineTimer(TIMER_PAUSED, static_cast<UINT>(SessWaitUserPaused()));
        return;
    case PROMPT_BeepEOF:
        SetStatus(DSTATE_USERPLAY_PAUSA);
        if (!q.OpenStoredFile()) {
            point = 17;
            return;
        }
        SetLineTimer(TIMER_PAUSED, static_cast<UINT>(SessWaitUserPaused()));
        return;
    case PROMPT_LimitSizeBefRec:
        // With access type 2, update types 3 and 4 hang up in whatever section the line is, while
        // 1 and 2 do so only outside PLAY and REC. So type 1 in BEF_REC hangs up, but in REC it
        // falls through to the paused state.
        if (access == 2 && (accessUpd == 3 || accessUpd == 4)) {
            SetLineTimer(TIMER_HANGUP, 500);
        } else if (access == 2 && (accessUpd == 1 || accessUpd == 2) && m_section != PLAY &&
                   m_section != REC) {
            SetLineTimer(TIMER_HANGUP, 500);
        } else if (m_section == OPTIONS) {
            play(PROMPT_Options, 15);
        } else {
            SetStatus(DSTATE_USERPLAY_PAUSA);
            SetSection(PLAY, 2);
            TimerPaused();
        }
        return;
    case PROMPT_LimitTime:
        // The user's time is in minutes and the timer runs in milliseconds: 5 gives 300000. The
        // old timer is killed first, so the period starts anew when this prompt ends.
        KillLineTimer(TIMER_LIMITTIME);
        SetLineTimer(TIMER_LIMITTIME, static_cast<UINT>(SessUserTime()) * 60000u);
        SetStatus(DSTATE_GETDIGIT);
        return;
    case PROMPT_Paused:
        SetLineTimer(TIMER_PAUSED, static_cast<UINT>(SessWaitUserPaused()));
        return;
    case PROMPT_Saved:
        if (access == 2)
            SetLineTimer(TIMER_HANGUP, 500);
        else
            play(PROMPT_Options, 18);
        return;
    case PROMPT_Help:
        SetSection(OPTIONS, -1);
        play(PROMPT_Options, 24);
        return;
    // Every prompt without a case of its own simply leaves the line waiting for a key.
    default:
        SetStatus(DSTATE_GETDIGIT);
        return;
    }
}

// Runs when the beep before a recording has ended. In BEF_REC a new file is started; in other
// sections the stored file is opened again. Status and section change only after Record has
// succeeded, so a failure does not leave the line marked as recording.
void TD::StartRecording(int& point) {
    QST& q = *m_pQST;
    q.CloseFile();
    if (m_section == BEF_REC) {
        // Save mode 2 records into a uniquely named file in the FoldTemp folder, which must exist
        // before a name is sought there. The other modes open the file name the engine already
        // holds.
        if (SessSaveModeType() == 2) {
            const CString temp = AppOptions().GetStr("FoldTemp");
            if (!CreateFoldUp(m_error, temp)) {
                point = 9;
                return;
            }
            CString path;
            if (!GetUniqueFileName(m_error, temp, TempPrefix(), &path)) {
                point = 10;
                return;
            }
            q.StoreUserFile_f(path);
            q.OpenStoredFileNew();
        } else {
            q.OpenStoredFileNew();
            // Without a session the number kind reads as 0 and SessSaveLastSysNumb answers TRUE,
            // so this test cannot fail the recording then.
            if (SessNumberKind() == 0 && !SessSaveLastSysNumb()) {
                point = 11;
                return;
            }
        }
    } else {
        // Outside access type 2 the temp is made first, and its failure ends the step before the
        // stored file is opened or recorded to.
        if (SessAccessType() != 2 && !q.SaveStoredFileAsTemp()) {
            point = 13;
            return;
        }
        if (!q.OpenStoredFile()) {
            point = 12;
            return;
        }
    }
    if (!q.Record()) {
        point = 14;
        return;
    }
    SetStatus(DSTATE_USERREC_REC);
    SetSection(REC, 1);
    if (SessUserIsSize())
        SetLineTimer(TIMER_LIMITSIZE, 15000);
}

// Whether the caller has hung up: told to the line already, or the call no longer connected.
bool TD::CallerHasGone() const {
    if (m_callGone)
        return true;
    // With no call handle there is nothing to ask TAPI about, and the error is treated as the
    // engine's own.
    if (!m_hCall)
        return false;
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    // A call whose status cannot be read counts as ended, so EventMurError only traces the error
    // and reports nothing.
    if (::lineGetCallStatus(m_hCall, &status) != 0)
        return true;
    return status.dwCallState == LINECALLSTATE_DISCONNECTED || status.dwCallState == LINECALLSTATE_IDLE;
}

// m_engineErrorWaited grants one delay per error: the first pass sets it and starts the timer,
// then EngineErrorWaited calls here again and the second pass reports. Errors outside the two
// playing states, such as one while recording, are reported at once.
void TD::EventMurError() {
    QST& q = *m_pQST;
    // An engine that starts a prompt on a modem whose call has just ended finds its device gone:
    // that is the caller's hang-up, which ends the call and keeps the recording, not a fault.
    if (CallerHasGone()) {
        Trace(FormatStr("dev=%d p:TD_EventMurError CallGone=1 ErrInfo=%s", static_cast<int>(m_devId),
                        static_cast<const char*>(q.GetErrInfo(E_FAIL))));
        return; // the call's disconnect, told or on its way, ends the call
    }
    // The engine can find the modem gone before the line is told that the call has ended: an error
    // as a prompt or a recording plays waits a moment for the call's end before it is taken for a fault.
    if ((m_status & (DSTATE_PLAYSYS | DSTATE_USERPLAY_PLAY)) && !m_engineErrorWaited) {
        m_engineErrorWaited = true;
        Trace(FormatStr("dev=%d p:TD_EventMurError Wait=%d", static_cast<int>(m_devId),
                        static_cast<int>(kEngineErrorWaitMs)));
        SetLineTimer(TIMER_ENGINEERROR, kEngineErrorWaitMs);
        return;
    }
    m_engineErrorWaited = false;
    // The engine's figures and names are collected before Stop and KeepUnsaved below act on it, so
    // the report shows them as they were at the error.
    const double tail = q.GetTailSize();
    const CString info = q.GetErrInfo(E_FAIL);
    const CString details = HexDumpTextSz(q.GetFileName()) + HexDumpTextSz(q.GetPlayDevice()) +
                            HexDumpTextSz(q.GetRecDev()) + HexDumpTextSz(q.GetTempFolder()) +
                            HexDumpText(&tail, sizeof tail) + q.GetErrInfoExt();
    NewErrorRecord(m_error, "TD_EventMurError", 0, info, details, 0);
    PostError(TRUE);
    // a recording the engine could not go on with (its disk full) is kept before "Error" plays
    if (m_pSess && q.GetFileStatus() == UserFile && q.Stop(VARIANT_FALSE))
        m_pSess->KeepUnsaved();
    PlayErrorAndHangUp();
}

void TD::EngineErrorWaited() {
    if (m_engineErrorWaited) // not when the line has hung up meanwhile
        EventMurError();
}

// Puts the call into its error phase, after which EventMurStopPlay heeds only the end of the error
// prompt. That prompt is posted to the frame window, so it starts after the failing step has
// returned. If it is the current prompt already, the hang-up timer is set directly, or a failing
// error prompt would ask for itself forever.
void TD::PlayErrorAndHangUp() {
    m_errorFlag = 1;
    if (m_curPrompt != PROMPT_Error)
        ::PostMessage(GetLineFrameWnd(), WM_MESS_PLAYPROMPT, reinterpret_cast<WPARAM>(this), PROMPT_Error);
    else
        SetLineTimer(TIMER_HANGUP, 500);
}

// The second half of a stop that StopPlayFile left pending. The key kept in m_stopDigit is posted
// only once the engine has stopped; after a failure it is dropped, and the count of digits in
// flight is lowered here instead.
void TD::GoOnAfterStop(HRESULT hr) {
    int point = 0, result = 1;
    if (!m_pQST->EndStop(hr)) {
        AddErrorPoint(m_error, "TD_StopPlayFile_4");
        PostError(TRUE);
        PlayErrorAndHangUp();
        point = 15;
        result = 0;
    }
    Trace(FormatStr("dev=%d p:TD_StopPlayFile PointReturn=%d return=%d", static_cast<int>(m_devId), point,
                    result));
    if (result)
        PostDigit(m_stopDigit);
    else
        --m_digitsInFlight;
}

// A failure is fully dealt with here, posted and followed by the error prompt, so callers only
// have to refuse the key.
BOOL TD::StopPrompt(int& point) {
    if (!m_pQST->Stop(VARIANT_FALSE)) {
        AddErrorPoint(m_error, "TD_StopPlayFile_2");
        PostError(TRUE);
        PlayErrorAndHangUp();
        point = 10;
        return FALSE;
    }
    m_pQST->CloseFile();
    return TRUE;
}

// Decides whether a key may go on: 1 passes it, 0 drops it, and StopPending means that
// GoOnAfterStop will decide. What is playing or being recorded is stopped on the way where the
// state allows it. The point value serves the trace alone.
int TD::StopPlayFile(char digit, bool mayWait) {
    int result = 1;
    int point = 0;
    const int key = GetKeyFunction(digit);
    // while a password is typed neither the key nor its function shows
    const bool hidden = m_trace.IsPasswordEntry() != FALSE;
    Trace(FormatStr("dev=%d p:TD_StopPlayFile Digit=%d[%c]", static_cast<int>(m_devId), hidden ? 0 : key,
                    m_trace.TraceDigit(digit)));
    const int access = SessAccessType();
    const int accessUpd = SessAccessUpdateType();
    const bool restricted = access == 2 && accessUpd != 1;
    const DWORD st = m_status & ~DSTATE_WILL_BE_CLOSED;
    auto failStop = [&](const char* tag, int p) {
        AddErrorPoint(m_error, tag);
        PostError(TRUE);
        PlayErrorAndHangUp();
        point = p;
        result = 0;
    };
    bool allowed = true;
    // In PLAY, access type 2 narrows the keys by its update type. Type 2 accepts append, play,
    // escape and OK, type 3 the same without append, and types other than 1 to 3 none.
    if (m_section == PLAY && restricted) {
        if (accessUpd == 2)
            allowed = key == KAppend || key == KPlay || key == KEsc || key == KOK;
        else if (accessUpd == 3)
            allowed = key == KPlay || key == KEsc || key == KOK;
        else
            allowed = false;
    }
    if (!allowed) {
        result = 0;
        point = 1;
    } else if (st == DSTATE_PLAYSYS) {
        switch (m_curPrompt) {
        case PROMPT_Welcome:
            if (key == KEsc) {
                // With authentication type 2 the status stays DSTATE_PLAYSYS, so an end told for
                // the welcome still passes through EndOfPrompt and the call moves on from there.
                if (SessAuthenticType() != 2)
                    SetStatus(DSTATE_STOP);
                if (!m_pQST->Stop(VARIANT_TRUE))
                    failStop("TD_StopPlayFile_1", 4);
                else
                    point = 5;
            } else {
                result = 0;
                point = 6;
            }
            break;
        // The key passes while this prompt goes on playing; nothing is stopped here.
        case PROMPT_Help:
            point = 7;
            break;
        // Beeps, echoes and closing prompts cannot be cut short, because the next step of the call
        // hangs on their end. Keys pressed meanwhile are dropped.
        case PROMPT_BeepEOF:
        case PROMPT_BeepRec:
        case PROMPT_BeepRecPause:
        case PROMPT_Closed:
        case PROMPT_Digits:
        case PROMPT_Error:
        case PROMPT_PlayFileName:
        case DigitsEnd:
        case PlayFileNameEnd:
        case PROMPT_LimitSizeBefRec:
            result = 0;
            point = 8;
            break;
        case PROMPT_BeginRecording:
        case PROMPT_OptionsAll:
        case PROMPT_OptionsReRec:
        case PROMPT_OptionsListen:
        case PROMPT_OptionsRec:
            // Only escape silences these menus, and it is used up in doing so: the result is 0
            // whichever key was pressed.
            result = 0;
            if (key == KEsc) {
                if (StopPrompt(point))
                    point = 11;
            } else {
                point = 9;
            }
            break;
        default:
            // After this prompt, access type 2 hangs up, so a key must not cut it off.
            if (m_curPrompt == PROMPT_Saved && access == 2) {
                result = 0;
                point = 3;
                break;
            }
            SetStatus(DSTATE_STOP);
            if (!StopPrompt(point))
                result = 0;
            break;
        }
    } else if (st == DSTATE_USERPLAY_PLAY && m_section == PLAY) {
        if (key == KPlay && !restricted) {
            point = 12;
        } else {
            SetStatus(DSTATE_USERPLAY_PAUSA);
            if (!m_pQST->Stop(VARIANT_TRUE))
                failStop("TD_StopPlayFile_3", 13);
        }
    } else if (st == DSTATE_USERREC_REC && m_section == REC) {
        bool pending = false;
        // This is the only stop that may be waited for. While it is pending, the digit is kept for
        // GoOnAfterStop and no result is traced yet.
        const BOOL stopped =
            mayWait ? m_pQST->BeginStop(VARIANT_TRUE, kStepStop, &pending) : m_pQST->Stop(VARIANT_TRUE);
        if (!stopped) {
            failStop("TD_StopPlayFile_4", 15);
        } else if (pending) {
            m_stopDigit = digit;
            return StopPending; // its end is traced once the engine has answered
        }
    }
    Trace(FormatStr("dev=%d p:TD_StopPlayFile PointReturn=%d return=%d", static_cast<int>(m_devId), point,
                    result));
    return result;
}
