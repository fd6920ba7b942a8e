#pragma once
// A push button that the dialog manager cannot make the default button (while its flag is 0).

#include "Wnd.h"

class CNoDefButton : public CWnd {
public:
    CNoDefButton() = default;
    // 1 (at construction): behaves as a plain button; 0: BS_DEFPUSHBUTTON is refused.
    BOOL m_defAllowed = TRUE;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
