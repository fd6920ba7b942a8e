#pragma once
// How code below the window layer (sound devices, telephone lines, workers)
// posts a message to a window: the window layer installs the real PostMessage
// here when it starts, so the lower layers need not link it.

#include "WinTypes.h"

namespace dict {
using PostMessageFn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
// Installs the function that posts to a window (the window layer does this once).
void SetPostMessageHook(PostMessageFn fn);
// Posts through the installed function; FALSE (ERROR_INVALID_WINDOW_HANDLE) when none is installed.
BOOL PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
} // namespace dict
