#pragma once
// The window messages of the telephone server, the line timers and what the line code needs of
// the application around it (loading dialog, line list, digit sounds), which the application
// fills in at start-up. Lines reach the main frame only through these messages and timers.

#include "CString.h"
#include "ErrorRecords.h"
#include "WinTypes.h"

class TD;

// Numbered from WM_USER (0x0400). WM_MESS_ERROR comes from the data layer.
#ifndef WM_MESS_CURUSER
#define WM_MESS_CURUSER (0x0400 + 2)
#endif
#define WM_MESS_PLAYPROMPT (0x0400 + 3)
#define WM_MESS_TRAY (0x0400 + 4)
#define WM_MESS_ALR_NEWREC (0x0400 + 5)
#define WM_MESS_ALR_MAIL (0x0400 + 6)
#ifndef WM_MESS_SMTP_END
#define WM_MESS_SMTP_END (0x0400 + 7)
#endif
#define WM_MESS_LOC_STOPPLAY (0x0400 + 8)
#define WM_MESS_DEV_STOPPLAY (0x0400 + 9)
#define WM_MESS_DEV_DIGIT (0x0400 + 10)
#define WM_MESS_LOC_ERROR (0x0400 + 11)
#define WM_MESS_DEV_ERROR (0x0400 + 12)
#ifndef WM_MESS_SESSTIME
#define WM_MESS_SESSTIME (0x0400 + 13)
#endif
#define WM_MESS_LINK (0x0400 + 14)
#define WM_MESS_COPYREC (0x0400 + 15)
#define WM_MESS_DEV_ENGINE_GONE (0x0400 + 16)
#define WM_MESS_DEV_ENGINE_CALL (0x0400 + 17)
// The registered show-yourself message is registered by the application under this name.
#define WM_MESS_SHOWME_NAME "WM_MESS_SHOWME-7F3A2C61-0B4E-4C8D-9A51-2E6D0C1B7A93"

// Line timers: timers of the main frame with the id (line key << 16) | kind. The line key is
// the line's device index as it was when the lines were set up; it stays with the line when a
// removed device makes the lines behind it move up, so a timer always reaches its own line.
#define TIMER_HANGUP 1
#define TIMER_REOPEN 2
#define TIMER_LIMITTIME 3
#define TIMER_LIMITSIZE 4
#define TIMER_SESSCLOCK 5 // a timer of the line list view
#define TIMER_PAUSED 6
#define TIMER_ENGINEERROR 7 // an engine error at a prompt's start, waiting for the call's end

inline UINT_PTR LineTimerId(int key, int kind) {
    return (static_cast<UINT_PTR>(static_cast<unsigned>(key) & 0xFFFF) << 16) | static_cast<UINT_PTR>(kind);
}
inline int LineTimerKey(UINT_PTR id) {
    return static_cast<int>((id >> 16) & 0xFFFF);
}
inline int LineTimerKind(UINT_PTR id) {
    return static_cast<int>(id & 0xFFFF);
}

// The main frame: the window that receives the lines' messages and owns their timers (the
// window that receives WM_MESS_ERROR).
HWND GetLineFrameWnd();

// ---- what the application tells the line code ----
namespace dict::phone {
struct LineHost {
    // The loading dialog's progress (0..100) and text.
    void (*setLoadingPos)(int pos) = nullptr;
    void (*setLoadingText)(const char* text) = nullptr;
    // The line list: the status of a row, a row taken out.
    void (*setDevStatus)(int index, DWORD status) = nullptr;
    void (*deleteDevRow)(int index) = nullptr;
    // The sound file of a digit sound (0..13: '0'..'9', 'A'..'D'); empty: the Options value.
    CString (*getDigitSndFile)(int index) = nullptr;
    // The diagnostic header of reports; empty: the data layer's own.
    CString (*getSysInfo)() = nullptr;
};
// Replaces the hooks (null members are no-ops or the defaults above).
void SetLineHost(const LineHost& host);
const LineHost& GetLineHost();
} // namespace dict::phone

// ---- the main frame's side: handing a line its messages and timers ----
// The frame calls these from its handlers; a line pointer that no longer names a line (a device
// removed meanwhile) is ignored. Each returns TRUE when the message or timer was a line's.
//   WM_MESS_DEV_STOPPLAY  wParam = TD*        -> TD::EventMurStopPlay
//   WM_MESS_DEV_DIGIT     wParam = TD*, lParam = the keypad character -> TD::NewDigitToSection
//   WM_MESS_DEV_ERROR     wParam = TD*        -> TD::EventMurError
//   WM_MESS_DEV_ENGINE_GONE  wParam = TD*, lParam = the engine's process id -> TD::EventEngineGone
//   WM_MESS_DEV_ENGINE_CALL  wParam = TD*, lParam = the engine call's number -> TD::EventEngineCall
//   WM_MESS_PLAYPROMPT    wParam = TD*, lParam = prompt id -> TD::PlaySysFile (on failure the
//                         record is posted and TIMER_HANGUP armed with 500 ms)
// Any other message or timer of a line whose engine calls are on their way first waits for those
// calls and the steps after them (TD::FinishEngineCall), so that it meets the line as it would be
// after them.
BOOL LinesHandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
// A timer of the frame: TIMER_HANGUP -> TD::HangUpAndWait (a failure is posted), TIMER_REOPEN
// (killed first) -> TD::HangUpAndWait, TIMER_LIMITTIME -> TD::EventLimitTime, TIMER_LIMITSIZE
// -> TD::CheckLimitSizeDuringRecord, TIMER_PAUSED (killed first) -> TD::TimerPaused, TIMER_ENGINEERROR
// (killed first) -> TD::EngineErrorWaited.
BOOL LinesHandleTimer(UINT_PTR id);
