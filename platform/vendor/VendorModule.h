#pragma once
// Loading a library by name: only the modules built into the layer are known (the foot-pedal
// libraries of PedalLibs.h and "hid.dll", present when the HID layer works). Nothing is ever
// loaded from a search path: any other name, or a name with a folder, is ERROR_MOD_NOT_FOUND.
// Names are compared without case; a missing entry point is ERROR_PROC_NOT_FOUND.

#include "WinTypes.h"

using FARPROC = INT_PTR (*)();

HMODULE LoadLibrary(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
