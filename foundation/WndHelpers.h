#pragma once
// Window helpers: the class of a window, and another top-level window of a class.

#include "Wnd.h"

// TRUE when the window's class name equals the name, compared without case; the class name
// is read into room for 32 characters (a longer one is cut to 31).
BOOL IsWndClass(HWND hwnd, LPCTSTR className);
// A top-level window of the class other than the one to skip (null: any), as the class
// library's (temporary) window object; null when there is none. Classes are compared
// without case; the class name of each window is read into room for 256 characters.
CWnd* FindOtherWnd(LPCTSTR className, HWND skip);
