// The session limits of a line: the time limit of a call with its section in which the caller
// goes on or ends the call, the size of the user's folder while recording, and the reminder
// while the caller pauses.

#include "TD.h"

#include "QST.h"
#include "Sess.h"
#include "TextHelpers.h"

// Interrupts a line at a limit or in a pause and keeps enough state to go on afterwards.
// EventLimitTime stops the engine, notes the interrupted activity in m_replay and moves to
// TIME_SESSION. SectionLimitTimeSession then takes the caller's key: KOK restores section, status
// and activity from m_replay, another key ends the call. CheckLimitSizeDuringRecord saves the
// recording and moves to EXIT_FILE without using m_replay. TimerPaused plays the reminder and is
// also the way back into a file that was outside subsection 1 when time ran out.
void TD::EventLimitTime() {
    static const char* const kTag = "TD_EventLimitTime";
    m_ignoreKeys = 1;
    m_ignorePlayEnds = 1;
    KillLineTimer(TIMER_HANGUP);
    KillLineTimer(TIMER_LIMITSIZE);
    KillLineTimer(TIMER_PAUSED);
    TraceTag(kTag);
    auto fail = [&](int point) {
        AddErrorPoint(m_error, FormatStr("%s_%d", kTag, point));
        PostError(TRUE);
        PlayErrorAndHangUp();
        m_ignoreKeys = 0;
        m_ignorePlayEnds = 0;
    };
    QST& q = *m_pQST;
    if (!q.Stop(VARIANT_FALSE)) {
        fail(1);
        return;
    }
    const DWORD status = m_status & ~DSTATE_WILL_BE_CLOSED;
    const bool userFile = m_section == PLAY || m_section == REC;
    // In other sections and states m_replay.status keeps the value it already had, and that value
    // is what a later KOK restores.
    if (userFile || status == DSTATE_GETDIGIT)
        m_replay.status = status;
    if (userFile) {
        m_replay.kind = 1;
        SetStatus(DSTATE_USERPLAY_PAUSA);
        // Subsection 1 is saved before CloseFile, because going on with it reopens the stored file
        // through OpenStoredFile.
        if (m_subSection == 1 && !q.SaveFile(TRUE, FALSE)) {
            fail(2);
            return;
        }
        q.CloseFile();
        m_replay.section = m_section;
        m_replay.subSection = m_subSection;
    }
    SetSection(TIME_SESSION, -1);
    m_ignoreKeys = 0;
    m_ignorePlayEnds = 0;
    if (!PlaySysFile(PROMPT_LimitTime))
        fail(3);
}

void TD::SectionLimitTimeSession(char digit) {
    static const char* const kTag = "TD_SectionLimitTimeSession_";
    TraceTag(kTag);
    QST& q = *m_pQST;
    if (GetKeyFunction(digit) != KOK) {
        // the call ends; failures are only reported
        if (m_replay.kind == 1 && !q.FileWillNotBeSaved()) {
            AddErrorPoint(m_error, ErrPoint(kTag, 5));
            PostError(TRUE);
        }
        if (!HangUpAndWait()) {
            AddErrorPoint(m_error, ErrPoint(kTag, 6));
            PostError(TRUE);
        }
        return;
    }
    // Working on a copy keeps the saved values steady even if one of the calls below writes to
    // m_replay.
    const ReplayContext r = m_replay;
    SetSection(r.section, r.subSection);
    SetStatus(r.status);
    switch (r.kind) {
    case 1:
        if (r.subSection != 1) {
            TimerPaused();
            return;
        }
        if (!q.OpenStoredFile()) {
            FailHandler(kTag, 3);
            return;
        }
        if (r.status == DSTATE_USERPLAY_PLAY) {
            q.Play(0);
        } else if (r.status == DSTATE_USERREC_REC) {
            const int prompt = m_pSess && m_pSess->IsSizeLimitBegan(q.GetFileName()) ? PROMPT_LimitSizeBefRec
                                                                                     : PROMPT_BeginRecording;
            if (!m_errorFlag && !PlaySysFile(prompt))
                FailHandler(kTag, 4);
        }
        return;
    case 2:
        m_typedDigits.Empty();
        if (!PlaySysFile(r.promptId))
            FailHandler(kTag, 2);
        return;
    // The prompt is not played again here: its id goes back on the queue and the play-end handler
    // is called directly, which carries on from that point.
    case 3:
        SetCurPrompt(r.promptId);
        m_promptQueue.push_back(r.promptId);
        EventMurStopPlay();
        return;
    case 4:
        m_typedDigits.Empty();
        if (!PlaySysPrompt(r.promptId, r.templFile))
            FailHandler(kTag, 1);
        return;
    default:
        return;
    }
}

void TD::CheckLimitSizeDuringRecord() {
    static const char* const kTag = "TD_CheckLimitSizeDuringRecord_";
    if (m_section != REC || !m_pSess)
        return;
    QST& q = *m_pQST;
    if (!m_pSess->IsSizeLimitBegan(q.GetFileName()))
        return;
    TraceTag(kTag);
    // Both flags stay set through Stop and SaveFile and are cleared once the section is EXIT_FILE,
    // so keys and play ends count again only in the new section.
    m_ignoreKeys = 1;
    m_ignorePlayEnds = 1;
    KillLineTimer(TIMER_LIMITSIZE);
    auto fail = [&](int point) {
        AddErrorPoint(m_error, ErrPoint(kTag, point));
        PostError(TRUE);
        PlayErrorAndHangUp();
        m_ignoreKeys = 0;
        m_ignorePlayEnds = 0;
    };
    if (!q.Stop(VARIANT_FALSE)) {
        fail(1);
        return;
    }
    if (!q.SaveFile(TRUE, TRUE)) {
        fail(2);
        return;
    }
    SetSection(EXIT_FILE, -1);
    m_ignoreKeys = 0;
    m_ignorePlayEnds = 0;
    if (!PlaySysFile(PROMPT_LimitSize))
        fail(3);
}

void TD::TimerPaused() {
    static const char* const kTag = "TD_TimerPaused_";
    TraceTag(kTag);
    QST& q = *m_pQST;
    // A file that is already stored is not saved again, so repeated reminders do not repeat the
    // save. If the save fails, the error is posted and no reminder is played.
    if (!q.HasStoredFile() && !q.SaveFile(TRUE, TRUE)) {
        AddErrorPoint(m_error, ErrPoint(kTag, 1));
        PostError(TRUE);
        return;
    }
    if (m_section == PLAY || m_section == REC)
        SetSection(m_section, 2);
    if (!PlaySysFile(PROMPT_Paused)) {
        AddErrorPoint(m_error, ErrPoint(kTag, 2));
        PostError(TRUE);
    }
}
