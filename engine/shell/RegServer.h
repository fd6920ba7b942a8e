#pragma once
// The engine class's registration under HKEY_CLASSES_ROOT: a fixed table of 30 rows with
// placeholders computed from the program's own path, written on "RegServer" and removed key by
// key on "UnregServer".

#include "CString.h"
#include "WinTypes.h"

#include <vector>

// One placeholder: "%" and two characters, and its value.
struct RegServerSubst {
    const char* key; // "%00" ... "%10"
    CString value;
};

// One row: a key, and unless the row only creates its key, a value name ("" the default value)
// and its REG_SZ data.
struct RegServerRow {
    const char* key;
    const char* valueName; // null: key only
    const char* data;
};

const std::vector<RegServerRow>& RegServerTable();
// The eleven placeholders for a program path.
std::vector<RegServerSubst> RegServerSubsts(const CString& programPath);
// Scans left to right; "%" and a known key is replaced and the scan goes on after the value,
// any other "%" stays.
CString ExpandRegText(const char* text, const std::vector<RegServerSubst>& substs);

// Writes (TRUE) or removes (FALSE) the registration for this program; failures are recorded
// in the error record and reported through the application's error reporter. TRUE on success.
BOOL RegServerManual(BOOL reg);
// The same for a given program path (the module path lookup left out).
BOOL RegServerForPath(BOOL reg, const CString& programPath);
