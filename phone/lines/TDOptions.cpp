// The options menu of a line and the choice of the recording: signing off, help, the
// before-new-file template prompts, naming a new recording (system number or the caller's
// number) and finding and opening an existing one for playback.

#include "TD.h"

#include "FNFrmt.h"
#include "FileHelpers.h"
#include "FileProt.h"
#include "QST.h"
#include "Sess.h"
#include "TextHelpers.h"
#include "UserPrm.h"
#include "Utils.h"

namespace {
CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}
} // namespace

// Picks the prompt that precedes a recording. m_AccessUpdateType counts only under ACCESS_CURRENT,
// so a type of 3 gives PROMPT_OptionsListen there but PROMPT_BeginRecording under another access
// type. Under ACCESS_CURRENT, values other than 2, 3 and 4 give PROMPT_OptionsAll.
int TD::GetRecordingPrompt() {
    if (!m_pSess || m_pSess->m_AccessType != ACCESS_CURRENT)
        return PROMPT_BeginRecording;
    switch (m_pSess->m_AccessUpdateType) {
    case 2:
        return PROMPT_OptionsReRec;
    case 3:
        return PROMPT_OptionsListen;
    case 4:
        return PROMPT_OptionsRec;
    default:
        return PROMPT_OptionsAll;
    }
}

// The order matters: the size limit is tested before the caller has to answer template prompts,
// and those prompts come before the file is named. TRUE means only that the next step started,
// which may be just the limit message.
BOOL TD::OptionsRecordKey() {
    if (IsSizeLimitBefRec())
        return PlaySysFile(PROMPT_LimitSizeBefRec);
    if (m_pSess && m_pSess->m_Prompt2Count > 0)
        return RunPrompt2();
    return ChoiceP2_SaveIndFile();
}

// ---- options, sign-off, help ----

void TD::SectionOptions(char digit) {
    static const char* const kTag = "TD_SectionOptions_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    BOOL ok = TRUE;
    switch (GetKeyFunction(digit)) {
    case KAppend:
        ok = OptionsRecordKey();
        break;
    case KHelp:
        SetSection(HELP, -1);
        ok = PlaySysFile(PROMPT_Help);
        break;
    case KPlay:
        m_typedDigits.Empty();
        SetSection(BEF_PLAY, 1);
        ok = PlaySysFile(PROMPT_FileName);
        break;
    case KEsc:
        // An anonymous session has no sign-off step, so the caller simply hears the options again.
        if (m_pSess->m_AuthenticType == AUTHENT_ANONYMOUS) {
            ok = PlaySysFile(PROMPT_Options);
        } else {
            SetSection(SIGNOFF, -1);
            ok = PlaySysFile(PROMPT_SignOff);
        }
        break;
    default:
        ok = PlaySysFile(PROMPT_InvalidOpt);
        break;
    }
    if (!ok)
        FailHandler(kTag, 2);
}

void TD::SectionSignOff(char digit) {
    static const char* const kTag = "TD_SectionSignOff";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    BOOL ok = TRUE;
    if (GetKeyFunction(digit) == KEsc) {
        // The log line is written before EndUserSession, while the session's user name and record
        // id are still at hand. Its five fields are separated by semicolons: line, device, user
        // name, user id and event text.
        if (GetLogEventUse() && GetLogEventType() == 2 && m_pSess->m_pUserPrm)
            AppEventLog().WriteStr(FormatStr("%s;%d;%s;%d;%s\r\n", m_lineName, static_cast<int>(m_devId),
                                             m_pSess->m_pUserPrm->Name, m_pSess->m_pUserPrm->RecordId,
                                             Res(IDS_LOG_LOGOFF)),
                                   TRUE);
        SetLoginSub(1);
        EndUserSession();
        ok = PlaySysFile(PROMPT_UserId);
    } else {
        SetSection(OPTIONS, -1);
        ok = PlaySysFile(PROMPT_Options);
    }
    if (!ok) {
        AddErrorPoint(m_error, "TD_SectionSignOff_1");
        PostError(TRUE);
        PlayErrorAndHangUp();
    }
}

// KEsc only stops the playback; the section is not changed here, and other keys have no effect.
void TD::SectionHelp(char digit) {
    static const char* const kTag = "TD_SectionHelp_";
    TraceTag(kTag);
    if (GetKeyFunction(digit) == KEsc && !m_pQST->Stop(VARIANT_FALSE))
        FailHandler(kTag, 1);
}

// ---- size checks before a new recording ----

BOOL TD::IsSizeLimitBefRec() {
    // Under FNRULE_TEMPLATE the folder is not known until the file has a name, so the test is left
    // to IsSizeLimitNewFile. The two methods cover opposite cases, and for a given rule one of
    // them always returns FALSE.
    if (!m_pSess || !m_pSess->m_pUserPrm || m_pSess->m_FnRuleType == FNRULE_TEMPLATE)
        return FALSE;
    return m_pSess->IsSizeLimitBegan(m_pSess->m_pUserPrm->GetUserFold());
}

BOOL TD::IsSizeLimitNewFile(const char* folder) {
    if (!m_pSess || m_pSess->m_FnRuleType != FNRULE_TEMPLATE)
        return FALSE;
    CString f(folder ? folder : "");
    SetTrailSlashStr(f, 1);
    return m_pSess->IsSizeLimitBegan(f);
}

// ---- before-new-file template prompts ----

BOOL TD::RunPrompt2() {
    static const char* const kTag = "TD_RunPrompt2_";
    TraceTag(kTag);
    SetSection(BEF_REC, 1);
    return StartTemplPrompts(kTag, 2);
}

// Takes the answer to the current template prompt and goes on to naming only when
// AnswerTemplPrompt returns true.
void TD::AddPrompt2Numb() {
    static const char* const kTag = "TD_AddPrompt2Numb_";
    TraceTag(kTag);
    if (!m_pSess || !AnswerTemplPrompt(kTag, 2))
        return;
    // Under ACCESS_CURRENT with SAVEMODE_ONE_FILE no name is made at this point; SaveInOneFile
    // asks for one when the call is saved and a new collecting file is needed.
    const BOOL ok = m_pSess->m_AccessType == ACCESS_CURRENT && m_pSess->m_SaveModeType == SAVEMODE_ONE_FILE
                        ? ChoiceP1_ForAccessCurrOnlyP2_SaveOneFile()
                        : ChoiceP2_SaveIndFile();
    if (!ok)
        FailHandler(kTag, 3);
}

// ---- naming the new recording ----

BOOL TD::ChoiceP2_SaveIndFile() {
    static const char* const kTag = "TD_ChoiceP2_SaveIndFile_";
    TraceTag(kTag);
    m_pQST->SetRecMode_i(0);
    // Subsection 3 waits for a number typed by the caller, while subsection 2 works with a number
    // made by the system. SectionBefRec reads this difference when it handles KOK and KEsc.
    if (m_pSess && m_pSess->m_NumberKind == 1) {
        SetSection(BEF_REC, 3);
        m_typedDigits.Empty();
        if (!PlaySysFile(PROMPT_NewFile)) {
            AddErrorPoint(m_error, ErrPoint(kTag, 2));
            return FALSE;
        }
        return TRUE;
    }
    SetSection(BEF_REC, 2);
    if (!NewRecFileSysName(TRUE)) {
        AddErrorPoint(m_error, ErrPoint(kTag, 1));
        return FALSE;
    }
    return TRUE;
}

BOOL TD::NewRecFileSysName(BOOL checkSize) {
    static const char* const kTag = "TD_NewRecFileSysName_";
    TraceTag(kTag);
    if (!m_pSess)
        return FALSE;
    CString number, path;
    if (!m_pSess->GenNewSysFile(number, path)) {
        AddErrorPoint(m_error, ErrPoint(kTag, 1));
        return FALSE;
    }
    // The generated number is put where typed digits go, so PlayBuffUserInput can read it out like
    // the caller's own input.
    m_typedDigits = number;
    m_pQST->StoreUserFile_f(path);
    // The path must be stored before this test, since the folder is taken from the stored file. At
    // the limit the line returns to OPTIONS and the result is still TRUE, so callers must not take
    // TRUE as proof that recording can begin.
    if (checkSize && IsSizeLimitNewFile(m_pQST->GetStoredFileFolder())) {
        m_typedDigits.Empty();
        SetSection(OPTIONS, -1);
        if (!PlaySysFile(PROMPT_LimitSizeBefRec)) {
            AddErrorPoint(m_error, ErrPoint(kTag, 4));
            return FALSE;
        }
        return TRUE;
    }
    // In one-file mode the number is not read out. SaveInOneFile relies on this method to store a
    // name after the call has been recorded.
    if (m_pSess->m_SaveModeType != SAVEMODE_ONE_FILE) {
        m_echoPos = -1;
        if (!PlayBuffUserInput()) {
            AddErrorPoint(m_error, ErrPoint(kTag, 5));
            return FALSE;
        }
    }
    return TRUE;
}

void TD::NewRecFileUserName() {
    static const char* const kTag = "TD_NewRecFileUserName_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    const int n = m_typedDigits.GetLength();
    int prompt = 0;
    // a number is digits only: other keys never reach a file name
    if (n > m_pSess->m_MaxDigits || n < m_pSess->m_MinDigits || !IsDigitStr(m_typedDigits)) {
        prompt = PROMPT_InvalidFile;
    } else {
        CString path;
        if (!m_pSess->GenNewUserFile(m_typedDigits, path)) {
            // A name already taken is an answer for the caller and not a failure, so the error is
            // cleared and the section stays as it is for another number.
            if (GetErrorCode() != ERROR_ALREADY_EXISTS) {
                FailHandler(kTag, 1);
                return;
            }
            m_error.reset();
            prompt = PROMPT_FileNameExist;
        } else {
            m_pQST->StoreUserFile_f(path);
            if (IsSizeLimitNewFile(m_pQST->GetStoredFileFolder())) {
                SetSection(OPTIONS, -1);
                prompt = PROMPT_LimitSizeBefRec;
            } else {
                prompt = GetRecordingPrompt();
            }
        }
    }
    // The digits are cleared whatever the outcome, so the next number does not start with the old
    // one.
    m_typedDigits.Empty();
    if (!PlaySysFile(prompt))
        FailHandler(kTag, 2);
}

BOOL TD::ChoiceP1_ForAccessCurrOnlyP2_SaveOneFile() {
    static const char* const kTag = "TD_ChoiceP1_ForAccessCurrOnlyP2_SaveOneFile_";
    TraceTag(kTag);
    SetSection(BEF_REC, 2);
    if (!PlaySysFile(GetRecordingPrompt())) {
        AddErrorPoint(m_error, ErrPoint(kTag, 1));
        return FALSE;
    }
    return TRUE;
}

void TD::SectionBefRec(char digit) {
    static const char* const kTag = "SectionBefRec_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    const int function = GetKeyFunction(digit);
    if (function == KEsc) {
        if (m_subSection == 1) {
            // KEsc works in two stages. With prompt index 2 and "45" typed, the first press drops
            // the digits and repeats prompt 2; the next press finds nothing typed and goes back to
            // prompt 1. At index 0 with nothing typed, the caller leaves the prompts.
            if (!m_typedDigits.IsEmpty() || m_templPromptIndex > 0) {
                if (m_typedDigits.IsEmpty())
                    --m_templPromptIndex;
                m_typedDigits.Empty();
                TemplPrompt* item = s.GetPrompt2(m_templPromptIndex);
                if (item && !PlaySysPrompt(TemplPrompt2, item->File))
                    FailHandler(kTag, 2);
                return;
            }
            // Setting the subsection by hand lets the block below treat leaving the first prompt
            // like leaving the naming step.
            m_subSection = s.m_NumberKind == 1 ? 3 : 2;
        }
        if (m_subSection == 2 || m_subSection == 3) {
            // a system number handed out for this recording goes back
            if (m_subSection == 2 && s.m_NumberKind == 0 && s.m_SaveModeType != SAVEMODE_ONE_FILE &&
                m_pQST->HasStoredFile())
                s.ReleaseSysNumb();
            m_typedDigits.Empty();
            // Only ACCESS_ALL returns to the options menu; with other access types the choice of a
            // new recording starts again from its size check.
            if (s.m_AccessType == ACCESS_ALL) {
                SetSection(OPTIONS, -1);
                if (!PlaySysFile(PROMPT_Options))
                    FailHandler(kTag, 3);
            } else if (!OptionsRecordKey()) {
                FailHandler(kTag, 3);
            }
        }
        return;
    }
    if (function == KOK) {
        if (m_subSection == 3 && m_typedDigits.IsEmpty()) {
            if (!PlaySysFile(PROMPT_InvalidFile))
                FailHandler(kTag, 3);
            return;
        }
        if (m_subSection == 1 || m_subSection == 3) {
            // With m_Notify set, the input is read out first and is not evaluated here; otherwise
            // it is evaluated at once.
            if (s.m_Notify) {
                m_echoPos = -1;
                if (!PlayBuffUserInput())
                    FailHandler(kTag, 1);
            } else if (m_subSection == 3) {
                NewRecFileUserName();
            } else {
                AddPrompt2Numb();
            }
        } else if (m_subSection == 2 && s.m_Notify) {
            m_echoPos = -1;
            if (!PlayBuffUserInput())
                FailHandler(kTag, 1);
        }
        return;
    }
    // Keys without the KEsc or KOK function are added as they come, digits or not, and each one
    // sets the hang-up timer again. NewRecFileUserName does the checking later.
    m_typedDigits += digit;
    SetLineTimer(TIMER_HANGUP, static_cast<UINT>(s.m_WaitUserActions));
}

// ---- choosing a recording to play ----

void TD::SectionBefPlay(char digit) {
    static const char* const kTag = "TD_SectionBefPlay_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    const int function = GetKeyFunction(digit);
    if (function == KEsc) {
        m_typedDigits.Empty();
        SetSection(OPTIONS, -1);
        if (!PlaySysFile(PROMPT_Options))
            FailHandler(kTag, 2);
        return;
    }
    if (function == KOK) {
        // KOK with nothing typed asks for the previous recording, and typed digits ask for a
        // recording by number. The subsection, 1 or 2, carries this choice to CheckOldPlayFile and
        // so has to be set before the read-out too.
        if (m_typedDigits.IsEmpty()) {
            SetSection(BEF_PLAY, 1);
            CheckOldPlayFile();
        } else if (!m_pSess->m_Notify) {
            SetSection(BEF_PLAY, 2);
            CheckOldPlayFile();
        } else {
            SetSection(BEF_PLAY, 2);
            m_echoPos = -1;
            if (!PlayBuffUserInput())
                FailHandler(kTag, 1);
        }
        return;
    }
    m_typedDigits += digit;
    SetLineTimer(TIMER_HANGUP, static_cast<UINT>(m_pSess->m_WaitUserActions));
}

void TD::CheckOldPlayFile() {
    static const char* const kTag = "TD_CheckOldPlayFile_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    BOOL place = FALSE;
    if (s.m_FnRuleType == FNRULE_TEMPLATE)
        place = IsDirExist(s.m_FoldRoot);
    else if (s.m_pUserPrm)
        place = IsDirExist(s.m_pUserPrm->GetUserFold()) ||
                (s.IsAskPriority() && IsDirExist(s.m_pUserPrm->GetPriorFold()));

    CString path;
    // If no folder exists the lookup is skipped and path stays empty, so the caller hears
    // PROMPT_NoPrevRecorded instead of an error.
    if (place) {
        if (m_subSection == 2) {
            if (m_typedDigits.GetLength() > s.m_MaxDigits) {
                m_typedDigits.Empty();
                if (!PlaySysFile(PROMPT_InvalidFile))
                    FailHandler(kTag, 1);
                return;
            }
            if (!s.GetOldFile(m_typedDigits, path)) {
                FailHandler(kTag, 2);
                return;
            }
        } else if (!s.GetPrevFile(path)) {
            FailHandler(kTag, 3);
            return;
        }
    }
    m_typedDigits.Empty();
    if (path.IsEmpty()) {
        if (!PlaySysFile(PROMPT_NoPrevRecorded))
            FailHandler(kTag, 4);
        return;
    }
    if (!s.SetFileNameActive(path, TRUE)) {
        const DWORD code = GetErrorCode();
        // A file that is in use or denied is reported by a prompt and the error is dropped, so the
        // caller can choose another recording.
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            m_error.reset();
            if (!PlaySysFile(PROMPT_AccessDenied))
                FailHandler(kTag, 5);
        } else {
            FailHandler(kTag, 6);
        }
        return;
    }
    if (!PlayFile(path, 0, TRUE)) {
        // the engine refused the file: it gets its name back
        const DWORD code = GetErrorCode();
        CString back = path;
        // The playback error is set aside while the name is restored, so an error from
        // SetFileNameInactive cannot replace it.
        ErrorSlot kept = std::move(m_error);
        s.SetFileNameInactive(back, TRUE);
        m_error = std::move(kept);
        // The engine reports denial as the HRESULT E_ACCESSDENIED, whereas the renaming step above
        // is tested against plain Win32 codes; the two values differ.
        if (code == static_cast<DWORD>(E_ACCESSDENIED)) {
            m_error.reset();
            if (!PlaySysFile(PROMPT_AccessDenied))
                FailHandler(kTag, 7);
        } else {
            FailHandler(kTag, 8);
        }
        return;
    }
    // Status and section change only after playback has started, so each failure above leaves the
    // line in BEF_PLAY.
    SetStatus(DSTATE_USERPLAY_PLAY);
    SetSection(PLAY, 1);
}
