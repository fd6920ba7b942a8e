/*
 * Hands the main frame's messages and timers to the telephone line they belong to. A message
 * carries the line as a pointer, which is looked up in theTapiDevs before use; a timer id carries
 * a key, which FindByTimerKey turns into the line. Both handlers let the line finish the engine
 * calls on their way before the event reaches it, except for digits and the engine call answers
 * themselves. The hooks set by the application are kept here too.
 */
#include "Messages.h"

#include "TD.h"
#include "TapiDevs.h"

#include "ErrorRecords.h"
#include "TextHelpers.h"
#include "WinUser.h"

namespace {
dict::phone::LineHost g_host;

// The line a message names, when it is still one of the lines.
TD* LineOf(WPARAM wParam) {
    TD* line = reinterpret_cast<TD*>(wParam);
    return line && theTapiDevs && theTapiDevs->IsLine(line) ? line : nullptr;
}
} // namespace

HWND GetLineFrameWnd() {
    return GetErrorWindow();
}

void dict::phone::SetLineHost(const LineHost& host) {
    g_host = host;
}

const dict::phone::LineHost& dict::phone::GetLineHost() {
    return g_host;
}

BOOL LinesHandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_MESS_DEV_DIGIT && msg != WM_MESS_DEV_ENGINE_CALL)
        if (TD* line = LineOf(wParam))
            line->FinishEngineCall();
    // Each case looks the line up again, so a line that went away during FinishEngineCall is
    // ignored; the message still counts as handled.
    switch (msg) {
    case WM_MESS_DEV_ENGINE_CALL:
        if (TD* line = LineOf(wParam))
            line->EventEngineCall(static_cast<std::uint32_t>(lParam));
        return TRUE;
    case WM_MESS_DEV_STOPPLAY:
        if (TD* line = LineOf(wParam))
            line->EventMurStopPlay();
        return TRUE;
    case WM_MESS_DEV_DIGIT:
        if (TD* line = LineOf(wParam))
            line->NewDigitToSection(static_cast<char>(lParam & 0xFF));
        return TRUE;
    case WM_MESS_DEV_ERROR:
        if (TD* line = LineOf(wParam))
            line->EventMurError();
        return TRUE;
    case WM_MESS_DEV_ENGINE_GONE:
        if (TD* line = LineOf(wParam))
            line->EventEngineGone(static_cast<DWORD>(lParam));
        return TRUE;
    case WM_MESS_PLAYPROMPT:
        if (TD* line = LineOf(wParam)) {
            if (!line->PlaySysFile(static_cast<int>(lParam))) {
                AddErrorPoint(line->GetErrorSlot(), "Frm::OnPlayPrompt");
                line->PostError(TRUE);
                line->SetLineTimer(TIMER_HANGUP, 500);
            }
        }
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL LinesHandleTimer(UINT_PTR id) {
    const int kind = LineTimerKind(id);
    // Takes the kinds 1 to 7 except 5. An id of 0x20006, for example, gives kind 6, TIMER_PAUSED,
    // and key 2.
    if (kind < TIMER_HANGUP || kind > TIMER_ENGINEERROR || kind == TIMER_SESSCLOCK)
        return FALSE;
    TD* line = theTapiDevs ? theTapiDevs->FindByTimerKey(LineTimerKey(id)) : nullptr;
    if (!line) {
        // a timer whose line is gone
        ::KillTimer(GetLineFrameWnd(), id);
        return TRUE;
    }
    line->FinishEngineCall();
    // TIMER_HANGUP, TIMER_LIMITTIME and TIMER_LIMITSIZE are not killed here, so they go on firing
    // until something else kills them; the other kinds are killed before they act.
    switch (kind) {
    case TIMER_HANGUP:
    case TIMER_REOPEN:
        if (kind == TIMER_REOPEN)
            line->KillLineTimer(TIMER_REOPEN);
        if (!line->HangUpAndWait()) {
            AddErrorPoint(line->GetErrorSlot(), "Frm::HangUpDev");
            line->PostError(TRUE);
        }
        break;
    case TIMER_LIMITTIME:
        line->EventLimitTime();
        break;
    case TIMER_LIMITSIZE:
        line->CheckLimitSizeDuringRecord();
        break;
    case TIMER_PAUSED:
        line->KillLineTimer(TIMER_PAUSED);
        line->TimerPaused();
        break;
    case TIMER_ENGINEERROR:
        line->KillLineTimer(TIMER_ENGINEERROR);
        line->EngineErrorWaited();
        break;
    default:
        break;
    }
    return TRUE;
}
