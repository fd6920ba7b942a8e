#pragma once
// How code below the window layer shows a message box: the window layer installs the
// real message box here when it starts. Without it nobody can answer, and the box gives
// the answer that changes nothing: IDCANCEL when the box has a Cancel button, IDNO for
// yes/no, IDABORT for abort/retry/ignore, IDOK for a plain OK box.

#include "WinTypes.h"

namespace dict {
using MessageBoxFn = int (*)(HWND owner, const char* text, const char* caption, UINT type);
// Installs the function that shows a message box (null removes it).
void SetMessageBoxHook(MessageBoxFn fn);
// Shows the box through the installed function; returns the button pressed (IDOK, IDCANCEL ...).
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
} // namespace dict
