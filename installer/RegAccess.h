#pragma once
// The users' access to the product key in the machine branch. The machine branch is one hive
// file: its owner keeps writing it, the other accounts may only read it. Write access for the
// users is never granted on it, since the key holds the install folder and the versions that
// setup and the uninstaller trust. Both record a failure in theLastError.

#include "WinTypes.h"

// The product key and its subkeys (the former variant of the rights).
BOOL SetRegKeyAccess_NT40(const char* keyPath, DWORD mask);
// The product key, inherited by its subkeys.
BOOL SetRegKeyAccess_WIN2000(const char* keyPath, DWORD mask);
