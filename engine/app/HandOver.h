#pragma once
// The block a second copy of the program sends to the running one (WM_COPYDATA): dwData 1
// to play the file, 0 not to; the file name zero-terminated inside the block, or no data.

#include "CString.h"
#include "WinUser.h"

namespace dict::app {
// The longest name accepted (a path and its terminators).
constexpr DWORD kMaxHandOverBytes = 4096 + 2;

struct HandOver {
    CString path; // empty: only bring the window to the front
    BOOL play = FALSE;
};

// Checks the block: a known dwData, a size within bounds and a terminator inside the data.
// FALSE for a malformed block (nothing is to be done with it).
BOOL ParseHandOver(const COPYDATASTRUCT* cds, HandOver& out);
// Whether a process runs the same program file as this one.
BOOL IsSameProgram(DWORD pid);
} // namespace dict::app
