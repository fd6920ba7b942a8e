#pragma once
// Small pieces the recorder's dialogs and wizards share: their owner window, resource strings
// and pictures, and the texts of durations.

#include "CString.h"
#include "WinUser.h"

class CWnd;

namespace dict::options {
// The top-level window a dialog of the program goes over: the parent's, else the main
// window's; none when that window is hidden (an engine without a shown window).
HWND SafeOwner(CWnd* parent);
// A resource string; with one %s filled from arg when given.
CString Str(UINT id);
CString StrArg(UINT id, const char* arg);
// A bitmap of the program's resources in the dialog's 3-D colours with a transparent ground.
HBITMAP LoadPicture(UINT id);
// Puts a bitmap into a picture control and deletes the picture the control held before.
void SetPicture(HWND control, HBITMAP bitmap);
// "%s sec." with the seconds at one decimal.
CString SecText(double seconds);
// The Win32 text colour (0x00BBGGRR) of the hint texts: blue.
constexpr DWORD kHintBlue = 0x00FF0000;
} // namespace dict::options
