#pragma once
// System-wide hot keys registered on a window: a registered key pressed in any application
// posts WM_HOTKEY (wParam the id, lParam the MOD_ flags in the low word and the virtual key in
// the high word) to the window.
//
// They are real where the desktop lets a program grab keys: the X11 desktop (the window
// layer on the "xcb" platform), where the keys are grabbed on the root window. Elsewhere
// (offscreen, Wayland) every registration fails with ERROR_NOT_SUPPORTED and the program goes
// on without them. A combination that this or another program holds already fails with
// ERROR_HOTKEY_ALREADY_REGISTERED.

#include "WinUser.h"

#define MOD_ALT 0x0001
#define MOD_CONTROL 0x0002
#define MOD_SHIFT 0x0004
#define MOD_WIN 0x0008
#define MOD_NOREPEAT 0x4000

#ifndef ERROR_HOTKEY_ALREADY_REGISTERED
#define ERROR_HOTKEY_ALREADY_REGISTERED 1409L
#endif
#ifndef ERROR_HOTKEY_NOT_REGISTERED
#define ERROR_HOTKEY_NOT_REGISTERED 1419L
#endif

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
// ERROR_HOTKEY_NOT_REGISTERED when the window has no key of that id.
BOOL UnregisterHotKey(HWND hwnd, int id);

namespace dict::ui::test {
// Acts as if a person pressed the combination: WM_HOTKEY is posted to the window that holds
// it in this process. False when no window of this process holds it.
bool InjectHotKey(UINT modifiers, UINT vk);
} // namespace dict::ui::test
