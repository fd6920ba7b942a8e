#pragma once
// Colours of controls and dialogs: before a static, edit, list box or dialog paints, its
// parent (a dialog: itself) gets WM_CTLCOLOR... with a device context and the control; the
// text colour, background colour and mode it sets on the device context and the brush it
// answers with are what the control is drawn with. An answer of 0 keeps the defaults.
// The colour, brush and device-context functions are the drawing layer's (Gdi.h).

#include "Gdi.h"

namespace dict::ui {
// Makes the window (a control, or a dialog) ask for its colours before each paint.
void InstallCtlColor(HWND hwnd);
} // namespace dict::ui
