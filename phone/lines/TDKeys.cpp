// The keys of a line while a recording is open: listening, moving, recording over, inserting,
// appending, pausing, abandoning and saving, and the priority question after a save.

#include "TD.h"

#include "FNFrmt.h"
#include "FileApi.h"
#include "FileHelpers.h"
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

// Current-file access with a right narrower than "All".
bool IsRestricted(const CSess& s) {
    // Update type 1 with current-file access counts as unrestricted here. Types 2, 3 and 4 differ
    // from each other only in SectionRecord, which picks the allowed keys for each.
    return s.m_AccessType == ACCESS_CURRENT &&
           (s.m_AccessUpdateType == 2 || s.m_AccessUpdateType == 3 || s.m_AccessUpdateType == 4);
}

// Whether two folders are one folder on disk (a folder that does not exist is no other's).
bool SameFolder(const CString& a, const CString& b) {
    // A missing folder gives false, so SectionPriority takes the branch that creates the target.
    // Spelling does not matter: "Root//Anna/" and "Root/Anna/" are one folder.
    return IsDirExist(a) && IsDirExist(b) && dict::SameFile(a, b);
}

// The opening of a key in the playing and recording sections: a recording set aside for a prompt
// is opened again (paused, in the given section), and while a system prompt plays the keys are
// skipped. false: the key is done with.
bool EnterFileSection(TD& td, const char* tag, DWORD pausedStatus, int section) {
    QST& q = *td.m_pQST;
    if (td.m_subSection == 2) {
        // With nothing set aside this is no failure, and the key goes on to the section.
        if (q.HasStoredFile() && !q.OpenStoredFile()) {
            td.FailHandler(tag, 1);
            return false;
        }
        // This has to precede the handling of the key, because the sections choose by status:
        // after a prompt the play key starts playback instead of pausing it, and append begins
        // recording instead of pausing it. Subsection 1 keeps the next key from opening the file
        // again.
        td.SetStatus(pausedStatus);
        td.SetSection(section, 1);
    }
    if (q.GetFileStatus() == SysFile) {
        td.Trace(FormatStr("dev=%d p:%sskip", static_cast<int>(td.m_devId), tag));
        return false;
    }
    return true;
}

// Saves the open recording, then plays the prompt; each failure goes to the handler with its point.
void SaveThenPrompt(TD& td, const char* tag, int promptId, int savePoint, int promptPoint) {
    // A failed save skips the prompt, so one key reports at most one of the two points.
    if (!td.m_pQST->SaveFile(TRUE, TRUE))
        td.FailHandler(tag, savePoint);
    else if (!td.PlaySysFile(promptId))
        td.FailHandler(tag, promptPoint);
}

// Appending or inserting begins: the mode of the key, the save and "BeginRecording".
void BeginRecordMode(TD& td, const char* tag, int function, int savePoint, int promptPoint) {
    // The mode is set before the save and the prompt. Recording itself is not started here.
    if (function == KAppend)
        td.m_pQST->SetRecMode();
    else
        td.m_pQST->SetRecModeInsert();
    SaveThenPrompt(td, tag, PROMPT_BeginRecording, savePoint, promptPoint);
}

// The recording is left for the question whether to keep the changes: saved first when asked
// to, then the section and "Abandon".
void LeaveForExitFile(TD& td, const char* tag, bool save, int savePoint, int promptPoint) {
    // The section changes only after a good save. On failure the line is still in the section that
    // the error tag names.
    if (save && !td.m_pQST->SaveFile(TRUE, TRUE)) {
        td.FailHandler(tag, savePoint);
        return;
    }
    td.SetSection(EXIT_FILE, -1);
    if (!td.PlaySysFile(PROMPT_Abandon))
        td.FailHandler(tag, promptPoint);
}
} // namespace

// Every key passes EnterFileSection first, which may use it up. After that the access right and
// the line's status decide what the key does; a key with no function listed here changes nothing.
void TD::SectionPlay(char digit) {
    static const char* const kTag = "TD_SectionPlay_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;
    if (!EnterFileSection(*this, kTag, DSTATE_USERPLAY_PAUSA, PLAY))
        return;
    const bool restricted = IsRestricted(s);
    const int function = GetKeyFunction(digit);
    switch (function) {
    case KAppend:
    case KInsert:
        // The size limit is asked before the access right, so a recording at its limit gets the
        // limit prompt even where the caller may only record anew.
        if (s.IsSizeLimitBegan(q.GetFileName())) {
            SaveThenPrompt(*this, kTag, PROMPT_LimitSizeBefRec, 9, 10);
        } else if (restricted) {
            q.ResetDataFile();
            SaveThenPrompt(*this, kTag, PROMPT_OptionsReRec, 7, 8);
        } else {
            BeginRecordMode(*this, kTag, function, 5, 6);
        }
        return;
    case KPlay:
        // Under a restricted right the play key restarts from the beginning each time and never
        // pauses. Otherwise it toggles between playing and paused, with the closing flag masked
        // out so that a line about to close still toggles.
        if (restricted) {
            q.MovePos(KBegin);
            q.Play(0);
            SetStatus(DSTATE_USERPLAY_PLAY);
            SetSection(PLAY, 1);
        } else if ((m_status & ~DSTATE_WILL_BE_CLOSED) == DSTATE_USERPLAY_PLAY) {
            SetStatus(DSTATE_USERPLAY_PAUSA);
            if (!q.Stop(VARIANT_TRUE)) {
                FailHandler(kTag, 11);
                return;
            }
            // Bounds how long the caller may stay paused. DigitToSection kills this timer when the
            // next key reaches the section.
            SetLineTimer(TIMER_PAUSED, static_cast<UINT>(s.m_WaitUserPaused));
        } else {
            SetStatus(DSTATE_USERPLAY_PLAY);
            q.Play(0);
        }
        return;
    case KBack:
    case KForward:
        // Moving back or forward leaves status and section alone, unlike begin and end below,
        // which pause, save and play a beep.
        if (!q.MovePos(function))
            FailHandler(kTag, 2);
        return;
    case KBegin:
    case KEnd:
        if (!q.MovePos(function)) {
            FailHandler(kTag, 2);
            return;
        }
        SetStatus(DSTATE_USERPLAY_PAUSA);
        SaveThenPrompt(*this, kTag, function == KBegin ? PROMPT_BeepRecPause : PROMPT_BeepEOF, 3, 4);
        return;
    case KEsc:
        // A caller limited to the current file gets the "Abandon" question even with nothing
        // changed; the flag only decides whether a save comes first. With full access an unchanged
        // recording is closed without a question.
        if (s.m_AccessType == ACCESS_CURRENT) {
            LeaveForExitFile(*this, kTag, q.IsModified() != FALSE, 12, 13);
        } else if (q.IsModified()) {
            LeaveForExitFile(*this, kTag, true, 14, 15);
        } else {
            // Read before the close, because the rename that follows still needs the path.
            CString path = q.GetFileName();
            q.CloseFile();
            if (!s.SetFileNameInactive(path, TRUE)) {
                FailHandler(kTag, 16);
                return;
            }
            SetSection(OPTIONS, -1);
            if (!PlaySysFile(PROMPT_Options))
                FailHandler(kTag, 17);
        }
        return;
    case KOK:
        // The tag and point go in twice on purpose: SaveFile keeps them for a failure that shows
        // up after the engine's answer, while this FailHandler covers one known at once.
        if (!SaveFile(kTag, 18))
            FailHandler(kTag, 18);
        return;
    default:
        return;
    }
}

// Works in two steps: first whether the key is allowed under the access right and recording mode,
// then what it does. A refused key must not end a recording, so that path starts it again.
void TD::SectionRecord(char digit) {
    static const char* const kTag = "TD_SectionRecord_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;
    if (!EnterFileSection(*this, kTag, DSTATE_USERREC_PAUSA, REC))
        return;
    const bool restricted = IsRestricted(s);
    const int function = GetKeyFunction(digit);
    bool taken = false;
    if (restricted) {
        // For example, with type 3 an append key is refused and a running recording goes on, while
        // with type 2 the same key leads to the "OptionsReRec" prompt. Insert is refused for all
        // three.
        switch (s.m_AccessUpdateType) {
        case 2:
            taken = function == KAppend || function == KPlay || function == KEsc || function == KOK;
            break;
        case 3:
            taken = function == KPlay || function == KEsc || function == KOK;
            break;
        case 4:
            taken = function == KEsc || function == KOK;
            break;
        default:
            break;
        }
    } else {
        switch (function) {
        case KPlay:
        case KBack:
        case KForward:
        case KBegin:
        case KEnd:
        case KEsc:
        case KOK:
            taken = true;
            break;
        case KAppend:
            // Append and insert exclude each other: in mode 1 only the insert key is taken, in
            // other modes only the append key. A recording is therefore paused and resumed with
            // the key of its own mode.
            taken = q.GetRecMode() != 1;
            break;
        case KInsert:
            taken = q.GetRecMode() == 1;
            break;
        default:
            break;
        }
    }
    const DWORD status = m_status & ~DSTATE_WILL_BE_CLOSED;
    // Read once, before the branches below change the status. It is false when EnterFileSection
    // has just reopened the file, since that sets the paused status.
    const bool recording = status == DSTATE_USERREC_REC;
    if (!taken) {
        // the filter stopped the recording when the key came: it goes on
        if (recording && !q.Record())
            FailHandler(kTag, 16);
        return;
    }
    // Only a key that is taken stops the size check; after a refused one the recording goes on
    // with its timer running.
    KillLineTimer(TIMER_LIMITSIZE);
    switch (function) {
    case KBack:
    case KForward:
        q.SetCurPosAfterRecord();
        if (!q.MovePos(function)) {
            FailHandler(kTag, 2);
            return;
        }
        SetStatus(DSTATE_USERPLAY_PLAY);
        SetSection(PLAY, 1);
        return;
    case KBegin:
    case KEnd:
        q.SetCurPosAfterRecord();
        if (!q.MovePos(function)) {
            FailHandler(kTag, 2);
            return;
        }
        SetStatus(DSTATE_USERPLAY_PAUSA);
        // Not SaveThenPrompt, because the section has to change between the two steps: a failed
        // save stays in REC, and the prompt starts in PLAY.
        if (!q.SaveFile(TRUE, TRUE)) {
            FailHandler(kTag, 3);
            return;
        }
        SetSection(PLAY, 1);
        if (!PlaySysFile(function == KBegin ? PROMPT_BeepRecPause : PROMPT_BeepEOF))
            FailHandler(kTag, 4);
        return;
    case KAppend:
    case KInsert:
        // For an unrestricted caller the key toggles. Pressed while recording, it saves and
        // pauses; pressed again, it finds the paused status, checks the size limit and begins
        // recording through BeginRecordMode.
        if (restricted) {
            q.ResetDataFile();
            SaveThenPrompt(*this, kTag, PROMPT_OptionsReRec, 9, 10);
        } else if (recording) {
            q.SetCurPosAfterRecord();
            if (!q.SaveFile(TRUE, TRUE)) {
                FailHandler(kTag, 5);
                return;
            }
            SetStatus(DSTATE_USERREC_PAUSA);
            if (!PlaySysFile(PROMPT_BeepRecPause))
                FailHandler(kTag, 6);
        } else if (s.IsSizeLimitBegan(q.GetFileName())) {
            SaveThenPrompt(*this, kTag, PROMPT_LimitSizeBefRec, 11, 12);
        } else {
            BeginRecordMode(*this, kTag, function, 7, 8);
        }
        return;
    case KPlay:
        // A restricted caller hears the recording from its beginning, others from the position set
        // after recording.
        if (restricted)
            q.MovePos(KBegin);
        else
            q.SetCurPosAfterRecord();
        q.Play(0);
        SetStatus(DSTATE_USERPLAY_PLAY);
        SetSection(PLAY, 1);
        return;
    case KEsc:
        if (recording)
            q.SetCurPosAfterRecord();
        // Only a running recording is saved here; the append or insert key that pauses one has
        // saved it already.
        LeaveForExitFile(*this, kTag, recording, 13, 14);
        return;
    case KOK:
        if (!SaveFile(kTag, 15))
            FailHandler(kTag, 15);
        return;
    default:
        return;
    }
}

// Handles the answer to the "Abandon" question: escape drops the changes, OK keeps them through
// SaveFile, and other keys play "InvalidOpt" with the section unchanged, so the question still
// stands.
void TD::SectionExitModFile(char digit) {
    auto tag = [](int point) { return FormatStr("SectionExitModFile_%d", point); };
    TraceTag("SectionExitModFile_");
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;
    auto fail = [&](int point) {
        AddErrorPoint(m_error, tag(point));
        PostError(TRUE);
        PlayErrorAndHangUp();
    };
    const int function = GetKeyFunction(digit);
    if (function == KEsc) {
        // This and the stored name are taken before FileWillNotBeSaved gives the file up, as both
        // are needed afterwards. An empty name means nothing was set aside, and the rename is
        // skipped.
        const BOOL wasNew = q.IsNewFile();
        CString stored = q.HasStoredFile() ? q.GetStoredFileName() : CString();
        if (!q.FileWillNotBeSaved()) {
            fail(1);
            return;
        }
        SetSection(OPTIONS, -1);
        // an edited recording has its earlier content back, and its own name
        if (!wasNew && !stored.IsEmpty() && IsFileExist(stored) && !s.SetFileNameInactive(stored, TRUE)) {
            fail(5);
            return;
        }
        // Where the call goes after dropping the changes: full access returns to the options; with
        // current-file access only update type 1 may go on, through the size check to
        // ChoiceAfterLogin, and the others just get the hang-up timer.
        if (s.m_AccessType == ACCESS_ALL) {
            if (!PlaySysFile(PROMPT_Options))
                fail(4);
        } else if (s.m_AccessUpdateType != 1) {
            SetLineTimer(TIMER_HANGUP, 500);
        } else if (IsSizeLimitBefRec()) {
            if (!PlaySysFile(PROMPT_LimitSizeBefRec))
                fail(4);
        } else {
            if (s.m_SaveModeType != SAVEMODE_ONE_FILE && s.m_NumberKind == 0)
                s.ReleaseSysNumb();
            if (!ChoiceAfterLogin())
                fail(4);
        }
        return;
    }
    if (function == KOK) {
        // The recording was set aside for the prompt, and SaveFile works on the open file, so it
        // is opened again first.
        if (!q.OpenStoredFile()) {
            fail(2);
            return;
        }
        if (!SaveFile("SectionExitModFile_", 3))
            fail(3);
        return;
    }
    if (!PlaySysFile(PROMPT_InvalidOpt))
        fail(4);
}

namespace {
// Returns FALSE so that a caller can note the point and fail in one statement.
BOOL SaveFailedAt(ErrorSlot& error, int point) {
    AddErrorPoint(error, FormatStr("TD::SaveFile_%d", point));
    return FALSE;
}
} // namespace

// TRUE does not mean that the recording is saved, only that the caller has nothing to report: the
// save may still be running, or its failure may be reported already. The rest then runs from
// EventEngineCall. On FALSE the caller must call FailHandler.
BOOL TD::SaveFile(const char* tag, int point) {
    if (!m_pSess)
        return TRUE;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;
    if (s.m_SaveModeType == SAVEMODE_ONE_FILE) {
        if (!SaveInOneFile())
            return SaveFailedAt(m_error, 4);
        if (m_errorFlag) // the save step already reported a failure and ends the call
            return TRUE;
        if (!PlaySysFile(PROMPT_Saved))
            return SaveFailedAt(m_error, 5);
        return TRUE;
    }
    // Kept for the steps that run after this call has returned, so that a late failure still names
    // the section and point that began the save.
    m_saveFailTag = tag;
    m_saveFailPoint = point;
    switch (q.BeginSaveFile(TRUE, kStepSave)) {
    case QST::SaveFailed:
        s.KeepUnsaved();
        return SaveFailedAt(m_error, 1);
    case QST::SaveBegun:
        return TRUE;
    // No answer is to come, so the next step runs right here instead of in GoOnAfterSave.
    case QST::SaveDone:
        break;
    }
    return AfterSaveFile();
}

// While this is true, PassWaitingDigits and NewDigitToSection hold keys back instead of passing
// them to a section.
bool TD::IsWaitingForEngine() const {
    return m_pQST && m_pQST->IsCallBegun();
}

void TD::EventEngineCall(std::uint32_t callNo) {
    // the engine answers in order: the calls begun before this one have their answers too
    bool took = false;
    // If calls 4 and 5 are under way and the answer to 5 is heard first, the first turn takes 4
    // and the second takes 5. Number 0 takes nothing.
    while (callNo != 0 && m_pQST->IsCallOnItsWay(callNo)) {
        GoOnAfterEngineCall();
        took = true;
    }
    if (took) // none, when an event before this answer took it already
        PassWaitingDigits();
}

// A loop, because one step can begin the next: a finished save begins the close, and a finished
// close begins opening the "Saved" prompt.
void TD::FinishEngineCall() {
    // the keys typed meanwhile stay in the buffer: the event that waits may end the call
    while (IsWaitingForEngine())
        GoOnAfterEngineCall();
}

void TD::GoOnAfterEngineCall() {
    int step = kStepNone;
    // Hands back the result together with the step given when the call was begun, which is how the
    // line knows where to continue.
    const HRESULT hr = m_pQST->TakeEngineCall(&step);
    switch (step) {
    case kStepStop:
        GoOnAfterStop(hr);
        break;
    case kStepSave:
        GoOnAfterSave(hr);
        break;
    case kStepFiling:
        GoOnAfterClose();
        break;
    case kStepPromptOpen:
        GoOnAfterPromptOpen(hr);
        break;
    default:
        break; // nothing waits for its answer
    }
}

// The later half of SaveFile for a save that was begun: same error point and same KeepUnsaved on
// failure. No caller is left to take a FALSE, so FailHandler is called here.
void TD::GoOnAfterSave(HRESULT hr) {
    BOOL ok = FALSE;
    if (!m_pQST->EndSaveFile(hr)) {
        if (m_pSess)
            m_pSess->KeepUnsaved();
        SaveFailedAt(m_error, 1);
    } else {
        ok = AfterSaveFile();
    }
    if (!ok)
        FailHandler(m_saveFailTag, m_saveFailPoint);
}

void TD::GoOnAfterClose() {
    // the engine's close gives nothing the line looks at
    if (m_pSess && !FileAndSaySaved())
        FailHandler(m_saveFailTag, m_saveFailPoint);
}

void TD::GoOnAfterPromptOpen(HRESULT hr) {
    if (PlayOpenedSysFile(hr))
        return;
    // The point was set by whoever began the open: 2 for the priority question, 3 for "Saved". The
    // error therefore reads as it would had the open failed at once.
    SaveFailedAt(m_error, m_openFailPoint);
    FailHandler(m_saveFailTag, m_saveFailPoint);
}

BOOL TD::AfterSaveFile() {
    if (!m_pSess)
        return TRUE;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;
    // With the question pending the recording is closed but not yet filed; SectionPriority opens
    // it again and files it by the answer.
    if (s.IsAskPriority()) {
        q.BeginCloseFile(kStepNone); // the prompt's open goes out after it
        SetSection(PRIORITY, -1);
        m_openFailPoint = 2;
        if (!PlaySysFile(PROMPT_Priority, true))
            return SaveFailedAt(m_error, 2);
        return TRUE;
    }
    // the session files the recording once the engine has closed it
    m_filedPath = q.GetFileName();
    // Like the path, this is noted before the close, because FileAndSaySaved may not run until the
    // engine has answered.
    m_filedNew = q.IsNewFile();
    if (q.BeginCloseFile(kStepFiling))
        return TRUE;
    return FileAndSaySaved();
}

// Needs a session and does not check for one; both callers do so first.
BOOL TD::FileAndSaySaved() {
    if (!m_pSess->AfterClose(m_filedPath, FALSE, m_filedNew))
        return TRUE; // reported, "Error" follows
    SetSection(OPTIONS, -1);
    m_openFailPoint = 3;
    if (!PlaySysFile(PROMPT_Saved, true))
        return SaveFailedAt(m_error, 3);
    return TRUE;
}

// Files the recording by the raw digit, not by its key function: '1' means the priority folder,
// any other key the normal one. The order is copy, file, delete, so a failure before the delete
// leaves the old file in place.
void TD::SectionPriority(char digit) {
    auto fail = [&](int point) {
        AddErrorPoint(m_error, FormatStr("TD_SectionPriority_%d", point));
        PostError(TRUE);
        PlayErrorAndHangUp();
    };
    TraceTag("TD_SectionPriority_");
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;
    if (!q.OpenStoredFile()) {
        fail(1);
        return;
    }
    const CString oldPath = q.GetFileName();
    const PathPartsEx parts = SplitPathEx(oldPath);
    const CString priorityName = Res(IDS_PRIORITY_FOLD);
    CString normal, priority;
    if (s.m_FnRuleType == FNRULE_TEMPLATE) {
        const PathPartsEx up = SplitPathEx(parts.foldNoSlash);
        // The recording may already lie in the priority folder. With that folder named P,
        // "/R/A/P/x.wav" gives normal "/R/A/" and priority "/R/A/P/", the same pair as
        // "/R/A/x.wav"; without this test a second P would be nested in the first.
        if (up.fileName == priorityName) {
            normal = up.fold;
            priority = parts.fold;
        } else {
            normal = parts.fold;
            priority = parts.fold + priorityName + "/";
        }
    } else if (s.m_pUserPrm) {
        normal = s.m_pUserPrm->GetUserFold();
        priority = s.m_pUserPrm->GetPriorFold();
    } else {
        normal = parts.fold;
        priority = parts.fold + priorityName + "/";
    }
    const bool marked = digit == '1';
    const CString target = marked ? priority : normal;
    // Stays the old path when the recording is already in the right folder. Then nothing is copied
    // or deleted and AfterSave alone files it: "Active-Anna_0001.wav" answered with '2' becomes
    // "Anna_0001.wav" in the same folder.
    CString path = oldPath;
    bool moved = false;
    // The folders are compared on disk: a file is never saved onto itself and then deleted.
    if (!SameFolder(parts.fold, target)) {
        if (!IsDirExist(target) && !CreateFoldUp(m_error, target)) {
            fail(marked ? 2 : 4);
            return;
        }
        path = target + parts.fileName;
        if (!q.SaveAs(path, VARIANT_FALSE)) {
            fail(marked ? 3 : 5);
            return;
        }
        // Compared again now that both files exist, since the delete below depends on it.
        moved = !dict::SameFile(oldPath, path);
    }
    if (!s.AfterSave(path, marked ? TRUE : FALSE))
        return; // reported; the old file stays
    if (moved && !DeleteAppFile(m_error, oldPath)) {
        fail(6);
        return;
    }
    SetSection(OPTIONS, -1);
    if (!PlaySysFile(PROMPT_Saved))
        fail(7);
}
