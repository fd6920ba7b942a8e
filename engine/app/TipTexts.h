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
    // String id to command id and back; 0 when not in the table.
    virtual UINT GetCmd(UINT tipId) const = 0;
    virtual UINT GetTip(UINT cmd) const = 0;

private:
    std::vector<std::pair<UINT, CString>> m_texts;
};

// The main frame's table.
class CMainTipTexts : public CTipTexts {
public:
    UINT GetCmd(UINT tipId) const override;
    UINT GetTip(UINT cmd) const override;
};
