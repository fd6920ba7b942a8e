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

// The places of the three speed buttons in the Play button's place on a form, shrunk by a pixel
// at the top and the bottom: decrease the left two fifths, increase the right two fifths and
// normal speed between them. FALSE when the form has no such button.
BOOL SpeedButtonPlaces(CWnd* form, UINT playId, RECT& down, RECT& normal, RECT& up);
