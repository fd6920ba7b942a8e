#pragma once
// Colours of controls and dialogs: before a static, edit, list box or dialog paints, its
// parent (a dialog: itself) gets WM_CTLCOLOR... with a device context and the control; the
// text colour, background colour and mode it sets on the device context and the brush it
// answers with are what the control is drawn with. An answer of 0 keeps the defaults.
//
// The colour and brush functions are the few the windows need here; brushes are solid.

#include "WinUser.h"

#include <cstdint>

using COLORREF = DWORD;
using HGDIOBJ = void*;
#ifndef RGB
#define RGB(r, g, b)                                                                                          \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) |          \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#endif
#define CLR_INVALID 0xFFFFFFFF
#define TRANSPARENT 1
#define OPAQUE 2

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24

COLORREF GetSysColor(int index);
// The system's brush of a colour: shared, never deleted.
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF color);
// Deletes a brush made by CreateSolidBrush (FALSE for other handles, system brushes included).
BOOL DeleteObject(HGDIOBJ object);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

namespace dict::ui {
// Makes the window (a control, or a dialog) ask for its colours before each paint.
void InstallCtlColor(HWND hwnd);
// The colour of a brush; false for an unknown handle.
bool BrushColor(HBRUSH brush, COLORREF& color);
} // namespace dict::ui
