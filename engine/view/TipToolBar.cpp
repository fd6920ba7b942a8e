/*
 * Marks the tool that the base class hit while m_forceTip is set.
 */
#include "TipToolBar.h"

INT_PTR CTipToolBar::OnToolHitTest(CPoint point, TOOLINFO* ti) const {
    const INT_PTR hit = CToolBar::OnToolHitTest(point, ti);
    if (m_forceTip && ti && hit != -1)
        ti->uFlags |= TTF_ALWAYSTIP;
    return hit;
}
