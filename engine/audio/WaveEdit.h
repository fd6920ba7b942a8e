#pragma once
// The background file operations of the sound engine: the worker procedure that runs the operation
// named by g_WaitState on a CWaveFile, the messages that tell the view of their end, and the list
// of sound files rendered for the clipboard, which the application deletes when it ends.

#include "AudioEnv.h"
#include "CString.h"
#include "WinTypes.h"

#include <vector>

class CWaveFile;

// A background operation ended: wParam its result (for an insert or a paste the bytes inserted).
constexpr UINT WM_WAITTHREADEND = 0x0400 + 4; // WM_USER + 4
// An insert or a paste moved bookmarks.
constexpr UINT WM_BOOKSCHANGED = 0x0400 + 9; // WM_USER + 9

// Values of g_WaitState.
constexpr int WAIT_NONE = 0;
constexpr int WAIT_INSERT = 2;
constexpr int WAIT_SAVE_FIRST = 3;
constexpr int WAIT_SAVE_LAST = 8;
constexpr int WAIT_PASTE = 9;
constexpr int WAIT_SAVE_OTHER = 10;
constexpr int WAIT_DSS = 11;

// The worker thread's procedure (its parameter is the CWaveFile): clears both flags of
// g_WaitCancel, runs the operation of g_WaitState with the sound's worker parameters, clears the
// pause flag again; returns 0.
UINT WaitThreadProc(LPVOID sound);

namespace dict::audio {
// Waits in steps of 100 ms while the running operation is paused; TRUE when it is to be abandoned.
bool WaitOrCancel();

// Sound files rendered for the clipboard: added when made, taken (and then deleted by the caller)
// when the application ends.
void AddRenderedFile(const char* path);
std::vector<CString> TakeRenderedFiles();
} // namespace dict::audio
