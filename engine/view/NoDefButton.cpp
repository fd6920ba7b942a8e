/*
 * Filters one window message so that a button can refuse the default-button style, and divides an
 * existing button's rectangle into three places in the form's client coordinates.
 */
#include "NoDefButton.h"

LRESULT CNoDefButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == BM_SETSTYLE && !m_defAllowed)
        wParam &= ~static_cast<WPARAM>(BS_DEFPUSHBUTTON);
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL SpeedButtonPlaces(CWnd* form, UINT playId, RECT& down, RECT& normal, RECT& up) {
    CWnd* play = form ? form->GetDlgItem(static_cast<int>(playId)) : nullptr;
    if (!play)
        return FALSE;
    CRect r;
    play->GetWindowRect(&r);
    form->ScreenToClient(&r);
    r.top += 1;
    r.bottom -= 1;
    // the narrow "-" and "+" at the sides, the normal speed's text in the wider middle
    const int d = r.Width() / 4;
    // A 100 pixel wide button gives 25, 50 and 25; a remainder goes to the middle.
    down = RECT{r.left, r.top, r.left + d, r.bottom};
    up = RECT{r.right - d, r.top, r.right, r.bottom};
    normal = RECT{down.right, r.top, up.left, r.bottom};
    return TRUE;
}
