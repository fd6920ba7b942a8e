#pragma once
// What the telephone server's data layer needs to know about the running program and that only
// the application can tell it: the product key its settings live under, the program's own
// version (the layout its settings are converted to), the screen size for window defaults,
// the application's error slot and its three global stores. The application fills these at
// start-up from its product table; until then the key is empty and the version is 1.20.

#include "CString.h"
#include "ErrorRecords.h"
#include "WinTypes.h"

class CRegOpt;

namespace dict::phone {
// The product key, "Software\<company>\<product>" (no leading or trailing backslash).
void SetProductKey(const char* productKey);
// The product title with its build number (`CSoftInfo::GetTitle` with the build flag), as the
// data file's header and the FTP client's agent name carry it.
void SetProductTitle(const char* title);
// The program's own version (major, minor), e.g. 1 and 20.
void SetProgramVersion(int major, int minor);
// Reports the screen size in pixels; without one the defaults assume 1024 x 768.
using ScreenSizeFn = void (*)(int& cx, int& cy);
void SetScreenSizeFn(ScreenSizeFn fn);
// The application's global stores (null: an empty store of this layer's own answers defaults).
void SetGlobalStores(CRegOpt* options, CRegOpt* set, CRegOpt* wnd);
} // namespace dict::phone

// The product key of the running program (`ProductKey`).
CString GetProductKey();
// The product title with build; "ringmoor" until the application sets it.
CString GetProductTitle();
// The program's own version.
int GetProgramMajor();
int GetProgramMinor();
// The screen size in pixels.
void GetScreenSize(int& cx, int& cy);

// The application's global error slot: used by start-up, the main window and every object that
// has no slot of its own.
ErrorSlot& AppErrorSlot();

// The global stores Options, Set and Wnd.
CRegOpt& AppOptions();
CRegOpt& AppSet();
CRegOpt& AppWnd();
