#pragma once
// An editable copy of an accelerator table: keys can be dropped by command, a new table made
// from the rest, and the key of a command named as the menus show it ("Ctrl+Shift+F5").

#include "CString.h"
#include "WinUser.h"

#include <vector>

class CAccelTable {
public:
    CAccelTable() = default;
    ~CAccelTable();
    CAccelTable(const CAccelTable&) = delete;
    CAccelTable& operator=(const CAccelTable&) = delete;

    // Copies the entries of the accelerator resource; FALSE when there is none.
    BOOL LoadRes(UINT id);
    void Load(const ACCEL* entries, int count);
    void RemoveCmd(UINT cmd);
    // A table of the entries (owned by this object; replaced by the next Create).
    HACCEL Create();
    // The length of the key text of the command's first key, 0 when it has none.
    int GetKeyText(UINT cmd, char* text, int size) const;
    CString GetKeyText(UINT cmd) const;
    const std::vector<ACCEL>& Entries() const { return m_entries; }

private:
    std::vector<ACCEL> m_entries;
    HACCEL m_created = nullptr;
};
