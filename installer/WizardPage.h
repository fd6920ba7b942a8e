#pragma once
// What the wizards' pages share: the side picture, the fonts of their step labels, control texts
// that are formats filled at run time, and the wizard buttons.

#include "CString.h"
#include "Gdi.h"
#include "PropSheet.h"
#include "WinTypes.h"

// Puts the side picture into the picture control id; the picture it replaces is deleted.
void SetSideBitmap(HWND page, int id, HBITMAP bitmap);
// A copy of the page's font with the given weight (delete it with DeleteObject).
HFONT CopyPageFont(HWND page, LONG weight);
// The control's own text taken as the format of one "%s".
void FillControlText(HWND page, int id, const char* value);
// WM_CTLCOLORSTATIC of a read-only field drawn like an editable one: the window colour and its
// brush; null when the message is not for that field.
HBRUSH WindowColourField(HWND page, int id, WPARAM dc, LPARAM control, HBRUSH brush);
// The wizard buttons, posted to the page's sheet.
void SetWizButtons(CPropertyPage& page, DWORD flags);
