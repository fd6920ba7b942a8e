#pragma once
// The version values of the telephone server and the start-up conversion of its settings from
// older layouts. A version is MajorVer x 100 + MinorVer (1.0 = 100, 1.1 = 110, 1.20 = 120),
// kept as two REG_DWORD values under ProductKey\ProductVersion (machine branch, the installed
// program) and ProductKey\OptionVersion (user branch, the layout of this user's settings).
//
// The routines record failures in the slot they are given (tags "GetProductVer_",
// "SetProductVer_", "App::GetVerOption_", ...).

#include "BushPack.h"
#include "CString.h"
#include "ErrorRecords.h"
#include "Registry.h"
#include "WinTypes.h"

class CRegData;

// MajorVer, then MinorVer of root\keyPath; the outs are set only when both are read.
BOOL GetProductVer(ErrorSlot& slot, HKEY root, const char* keyPath, int& major, int& minor);
// Writes both values, creating the key when it is missing.
BOOL SetProductVer(ErrorSlot& slot, HKEY root, const char* keyPath, int major, int minor);
BOOL ReadProductVersion(ErrorSlot& slot, const char* productKey, int& major, int& minor);
BOOL ReadOptionVersion(ErrorSlot& slot, const char* productKey, int& major, int& minor);
BOOL WriteOptionVersion(ErrorSlot& slot, const char* productKey, int major, int minor);

// The layout version of the stored settings: OptionVersion, else 1.0 when Options\Main exists,
// else 1.1 (also a first start).
BOOL GetVerOption(ErrorSlot& slot, const char* productKey, int& major, int& minor);

// The start-up conversion to the program's own version (major, minor). Failures are posted to
// the main window from the slot. Settings of a newer layout are left alone and keep their
// version. A store the program already loaded (the Wnd store) is read again afterwards, so that
// converted values are not lost when it is written back. Passwords still kept in clear in
// Options or the users' stores are stored protected.
void ConvRegistry(const char* productKey, int major, int minor, CRegData* loadedWnd = nullptr);

BOOL ConvRegistry_10_11(ErrorSlot& slot, const char* productKey);
BOOL ConvRegistry_11_12(ErrorSlot& slot, const char* productKey);
// Copies a 1.0 value into another pack under its new name, only when that name is absent there:
// kind 1 all values of an int node, 2 its first value as one int, 3 the bytes of a byte block.
// TRUE when the node was added.
BOOL ConvCopyValue(const BushNode* source, BushPack& target, const char* newName, int kind);

// Stores protected every password that Options or a user's store still keeps in clear.
BOOL ProtectStoredPasswords(ErrorSlot& slot, const char* productKey);
