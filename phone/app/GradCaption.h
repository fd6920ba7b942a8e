#pragma once
// The banner of the configuration pages: one line of text over a horizontal colour gradient,
// optionally with a drop shadow. The window text is the caption, so that it reads as a label.

#include "Gdi.h"
#include "Wnd.h"

// style bits
constexpr DWORD GC_LEFT = 0x01;      // text 3 pixels from the left edge
constexpr DWORD GC_CENTER = 0x02;    // text centred
constexpr DWORD GC_RIGHT = 0x04;     // text right-aligned, 3 pixels from the right edge
constexpr DWORD GC_GRADIENT = 0x08;  // "from" colour at the left to the "to" colour at the right
constexpr DWORD GC_VGRADIENT = 0x20; // "to" colour in the middle, the "from" colour at both edges
constexpr DWORD GC_SHADOW = 0x40;    // text with a shadow

class CGradCaption : public CWnd {
public:
    // colours: {text, shadow, from, to}, or null for white, black, COLOR_BTNSHADOW, COLOR_BTNFACE.
    // The caption starts in the default GUI font.
    BOOL Create(const RECT& rect, CWnd* parent, DWORD flags, const char* text, const COLORREF* colours);
    void GetLogFont(LOGFONT* font) const;
    // Takes a copy of the font for the caption.
    void SetLogFont(const LOGFONT* font);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FillBackground(CDC& dc, const CRect& client) const;
    void Paint();

    DWORD m_flags = 0;
    COLORREF m_textColour = 0, m_shadowColour = 0, m_from = 0, m_to = 0;
    BOOL m_defaultColours = TRUE;
    LOGFONT m_font{};
};
