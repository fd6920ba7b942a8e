#pragma once
// A caption that paints a horizontal colour gradient behind one line of text, with an optional
// drop shadow and a thin vertical marker at a percentage of its width (a wizard's progress).

#include "Gdi.h"
#include "Wnd.h"

#include <array>
#include <vector>

// style bits
constexpr DWORD GC_LEFT = 0x01;      // text 3 pixels from the left edge
constexpr DWORD GC_CENTER = 0x02;    // text centred
constexpr DWORD GC_RIGHT = 0x04;     // text right-aligned, 3 pixels from the right edge
constexpr DWORD GC_GRADIENT = 0x08;  // "from" colour at the left to the "to" colour at the right
constexpr DWORD GC_VGRADIENT = 0x20; // "to" colour in the middle, the "from" colour at both edges
constexpr DWORD GC_SHADOW = 0x40;    // text with a shadow

class CGradCaption : public CWnd {
public:
    CGradCaption() = default;
    ~CGradCaption() override = default;

    // colours: {text, shadow, from, to}, or null for white, black, COLOR_BTNSHADOW, COLOR_BTNFACE.
    BOOL Create(const RECT& rect, CWnd* parent, DWORD flags, const char* text, const COLORREF* colours);
    // Takes the place of a dialog's control: the control is hidden and the caption made over its
    // rectangle in the same parent.
    BOOL CreateOver(HWND control, DWORD flags, const char* text, const COLORREF* colours);
    // A bold font (weight 700) of that cell height and average width, before the first paint.
    void SetBoldFont(int height, int width);
    void SetText(const char* text);
    void SetPercent(int percent);
    void GetLogFont(LOGFONT* font) const;
    void SetLogFont(const LOGFONT* font);

    // The 256 entries from the "to" colour (0) to nearly the "from" colour (255), as COLORREF.
    const std::array<COLORREF, 256>& GetPalette() const { return m_palette; }
    // The palette index of each column of the gradient image (empty without an image).
    const std::vector<BYTE>& GetColumnIndexes() const { return m_columns; }
    int GetPercent() const { return m_percent; }
    const CString& GetCaptionText() const { return m_text; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CreatePalette();
    void CreateImage();
    BOOL EraseBackground(HDC dc);
    void Paint();

    CString m_text;
    DWORD m_flags = 0;
    COLORREF m_textColour = 0xFFFFFF, m_shadowColour = 0, m_from = 0, m_to = 0;
    BOOL m_defaultColours = TRUE;
    LOGFONT m_font{};
    std::array<COLORREF, 256> m_palette{};
    std::vector<BYTE> m_columns;
    std::vector<DWORD> m_image; // 32-bit rows, 0x00RRGGBB
    int m_imageW = 0, m_imageH = 0;
    int m_percent = 0;
};
