#include "NoDefButton.h"

LRESULT CNoDefButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == BM_SETSTYLE && !m_defAllowed)
        wParam &= ~static_cast<WPARAM>(BS_DEFPUSHBUTTON);
    return CWnd::WindowProc(message, wParam, lParam);
}
