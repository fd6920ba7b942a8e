#pragma once
// An edit control that need not select its whole text when it is tabbed into.

#include "Wnd.h"

class CNoSelEdit : public CWnd {
public:
    CNoSelEdit() = default;
    // 1 (at construction): a plain edit control; 0: no DLGC_HASSETSEL in its dialog code.
    BOOL m_selectOnFocus = TRUE;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Marks the range first..last on a trackbar (the end with a redraw).
void SetTrackSel(CWnd* trackbar, int first, int last);
