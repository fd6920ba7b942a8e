#pragma once
// A toolbar whose tool tips can be forced (shown also while its window is not active), and the
// helper that marks a range on a trackbar.

#include "CommCtrl.h"
#include "ControlBar.h"
#include "ToolTip.h"

class CTipToolBar : public CToolBar {
public:
    CTipToolBar() = default;
    // 0 at construction; set: every tool the hit test names carries TTF_ALWAYSTIP.
    BOOL m_forceTip = FALSE;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;
};

// Marks first..last on the trackbar: the start without redrawing, then the end with a redraw.
void SetTrackSel(CSliderCtrl& trackbar, int first, int last);
