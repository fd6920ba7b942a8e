/*
 * Turns column widths into whole percentages of a total width and back, and keeps one percentage
 * per column. AllocColPrc sizes the array and has to run before GetColPrc, which refills it from
 * the control's present widths.
 */
#include "ListCtrlPrc.h"

CListCtrlPrc::CListCtrlPrc() = default;

CListCtrlPrc::~CListCtrlPrc() = default;

void CListCtrlPrc::AllocColPrc(int count) {
    m_nColCount = count > 0 ? count : 0;
    m_pColPrc.assign(static_cast<size_t>(m_nColCount), 0);
}

int CListCtrlPrc::GetPrc(int col) const {
    return col >= 0 && col < m_nColCount ? m_pColPrc[static_cast<size_t>(col)] : 0;
}

int CListCtrlPrc::ColWidthFromPrc(int totalWidth, int percent) {
    // An exact half goes down: 25 percent of 2 is 0.999999 and gives 0.
    return static_cast<int>(totalWidth * percent * 0.01 + 0.499999);
}

int CListCtrlPrc::PrcFromColWidth(int width, int totalWidth) {
    if (totalWidth <= 0)
        return 0;
    return static_cast<int>(width * 100.0 / totalWidth + 0.499999);
}

int CListCtrlPrc::GetColPrc(int totalWidth) {
    if (totalWidth <= 0)
        return m_nColCount;
    for (int i = 0; i < m_nColCount; ++i)
        m_pColPrc[static_cast<size_t>(i)] = PrcFromColWidth(GetColumnWidth(i), totalWidth);
    return m_nColCount;
}
