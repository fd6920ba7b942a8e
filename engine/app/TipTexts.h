#pragma once
// The tool-tip texts of a toolbar: the strings of a range of ids, each with its command's key
// in brackets, and the main frame's table that maps the string ids to the commands.

#include "AccelTable.h"

#include <utility>
#include <vector>

// The tool-tip texts of a range of string ids, each with its command's key in brackets.
class CTipTexts {
public:
    virtual ~CTipTexts() = default;
    // Loads every string id strictly between first and last that maps to a command.
    void Init(UINT first, UINT last, const CAccelTable* accel);
    // The text of a command or control id; "" when it has none.
    CString GetText(UINT cmd) const;
    // Stores a text for a command whose string id is inside the range, with its key appended
    // (" (Ctrl+S)"); texts are cut at 79 characters, the key text with them.
    void SetText(UINT cmd, const char* text);
    // The command's string as a template filled with the argument (both cut at 79 characters).
    void SetFormatted(UINT cmd, const char* argument);
    // String id to command id and back; 0 when not in the table.
    virtual UINT GetCmd(UINT tipId) const = 0;
    virtual UINT GetTip(UINT cmd) const = 0;

private:
    BOOL InRange(UINT tipId) const { return tipId > m_first && tipId < m_last; }

    UINT m_first = 0, m_last = 0;
    const CAccelTable* m_accel = nullptr;
    std::vector<std::pair<UINT, CString>> m_texts;
};

// The main frame's table.
class CMainTipTexts : public CTipTexts {
public:
    UINT GetCmd(UINT tipId) const override;
    UINT GetTip(UINT cmd) const override;
};
