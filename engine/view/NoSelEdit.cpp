/*
 * Removes one flag from an edit control's own answer to the dialog manager, and sets a trackbar's
 * selection with a single repaint.
 */
#include "NoSelEdit.h"

#include "CommCtrl.h"

LRESULT CNoSelEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = CWnd::WindowProc(message, wParam, lParam);
    if (message == WM_GETDLGCODE && !m_selectOnFocus)
        r &= ~static_cast<LRESULT>(DLGC_HASSETSEL);
    return r;
}

void SetTrackSel(CWnd* trackbar, int first, int last) {
    if (!trackbar)
        return;
    trackbar->SendMessage(TBM_SETSELSTART, FALSE, first);
    trackbar->SendMessage(TBM_SETSELEND, TRUE, last);
}
