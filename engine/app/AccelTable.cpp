/*
 * Keeps a list of accelerator entries apart from the system table made from it. Loading and
 * removing change only the list; a handle already made stays as it was until Create builds a new
 * one.
 */
#include "AccelTable.h"

#include "Resource.h"
#include "TextHelpers.h"

CAccelTable::~CAccelTable() {
    if (m_created)
        ::DestroyAcceleratorTable(m_created);
}

BOOL CAccelTable::LoadRes(UINT id) {
    const dict::ui::AccelRes* res = dict::ui::FindAccelRes(static_cast<int>(id));
    if (!res)
        return FALSE;
    Load(res->entries, res->count);
    return TRUE;
}

void CAccelTable::Load(const ACCEL* entries, int count) {
    // Replaces the earlier entries; a negative count gives an empty list.
    m_entries.assign(entries, entries + (count > 0 ? count : 0));
}

void CAccelTable::RemoveCmd(UINT cmd) {
    std::erase_if(m_entries, [cmd](const ACCEL& a) { return a.cmd == cmd; });
}

HACCEL CAccelTable::Create() {
    // The handle returned earlier becomes invalid here, so callers must take the new one.
    if (m_created)
        ::DestroyAcceleratorTable(m_created);
    m_created = m_entries.empty()
                    ? nullptr
                    : ::CreateAcceleratorTable(m_entries.data(), static_cast<int>(m_entries.size()));
    return m_created;
}

CString CAccelTable::GetKeyText(UINT cmd) const {
    for (const ACCEL& a : m_entries) {
        if (a.cmd != cmd)
            continue;
        const char c[2] = {static_cast<char>(a.key), 0};
        // Without FVIRTKEY the key is a character code and is shown as it is.
        const CString key = a.fVirt & FVIRTKEY ? HotKeyToText(a.key & 0xFF) : CString(c);
        return CString(dict::KeyCombinationName({{(a.fVirt & FCONTROL) != 0, "Ctrl"},
                                                 {(a.fVirt & FALT) != 0, "Alt"},
                                                 {(a.fVirt & FSHIFT) != 0, "Shift"}},
                                                "+", key.str()));
    }
    return CString();
}

int CAccelTable::GetKeyText(UINT cmd, char* text, int size) const {
    CString t = GetKeyText(cmd);
    // Without a buffer the full length is returned, not counting the closing zero.
    if (!text || size <= 0)
        return t.GetLength();
    int n = t.GetLength() < size - 1 ? t.GetLength() : size - 1;
    for (int i = 0; i < n; ++i)
        text[i] = t[i];
    text[n] = 0;
    return n;
}
