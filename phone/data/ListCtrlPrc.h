#pragma once
// A report-view list control that keeps its column widths as percentages of a total width (the
// main window's width for the line list, the list's client width in the dialogs), so a window of
// another size keeps the columns' proportions. The owner reads the stored percentages into the
// control, builds the columns with ColWidthFromPrc and, on closing, calls GetColPrc and stores
// the array.

#include "CommCtrl.h"
#include "WinTypes.h"

#include <vector>

class CListCtrlPrc : public CListCtrl {
public:
    CListCtrlPrc();
    ~CListCtrlPrc() override;

    // Makes room for count percentages (all 0).
    void AllocColPrc(int count);
    int GetColCount() const { return m_nColCount; }
    // The array of percentages (null before AllocColPrc), m_nColCount entries.
    int* GetColPrcArray() { return m_pColPrc.empty() ? nullptr : m_pColPrc.data(); }
    int GetPrc(int col) const;

    // For every column: percentage = width * 100 / total + 0.499999, truncated; stored into the
    // array. Returns the column count. A total of 0 or less leaves the array alone.
    int GetColPrc(int totalWidth);

    // A column width of a percentage of the total: total * percent * 0.01 + 0.499999, truncated.
    static int ColWidthFromPrc(int totalWidth, int percent);
    // Percentage of a width: width * 100 / total + 0.499999, truncated; 0 for a total of 0 or less.
    static int PrcFromColWidth(int width, int totalWidth);

private:
    std::vector<int> m_pColPrc;
    int m_nColCount = 0;
};
