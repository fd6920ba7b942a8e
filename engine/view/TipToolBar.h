#pragma once
// A toolbar whose tool tips can be forced (shown also while its window is not active).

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
