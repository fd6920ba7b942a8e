/*
 * Shows a caption strip, a child window with one line of text over a horizontal colour gradient.
 * Two end colours become a palette of 256 steps, each pixel column picks one step, and the result
 * is kept as an image that is stretched over the window when the background is erased. Painting
 * then adds only the percent marker, the shadow and the text. The palette must be ready before the
 * image is built from it, and a new size or a change of system colours builds the image again.
 */
#include "GradCaption.h"

#include "WinApp.h"

#include <cstring>

namespace {
constexpr int kCaptionId = 0xFFFF;

// A shift of 0, 8 or 16 picks red, green or blue, the byte order of a COLORREF.
BYTE Component(COLORREF c, int shift) {
    return static_cast<BYTE>((c >> shift) & 0xFF);
}
} // namespace

// The colours array must hold four entries in the order text, shadow, from, to. They are copied,
// so the array need not outlive the call.
BOOL CGradCaption::Create(const RECT& rect, CWnd* parent, DWORD flags, const char* text,
                          const COLORREF* colours) {
    m_text = text ? text : "";
    m_flags = flags;
    // Remembered because only the default gradient has to follow later changes of the system
    // colours.
    m_defaultColours = colours == nullptr;
    if (colours) {
        m_textColour = colours[0];
        m_shadowColour = colours[1];
        m_from = colours[2];
        m_to = colours[3];
    } else {
        m_textColour = RGB(255, 255, 255);
        m_shadowColour = 0;
        m_from = ::GetSysColor(COLOR_BTNSHADOW);
        m_to = ::GetSysColor(COLOR_BTNFACE);
    }
    // Overwrites m_font with the stock font, so a font chosen before Create is lost; choose it
    // afterwards.
    if (HGDIOBJ f = ::GetStockObject(DEFAULT_GUI_FONT))
        ::GetObject(f, sizeof m_font, &m_font);
    // the window text is the caption too, so that the caption reads as a label
    if (!CreateEx(0, AfxRegisterWndClass(0), m_text, WS_CHILD | WS_VISIBLE, rect, parent, kCaptionId))
        return FALSE;
    CreatePalette();
    CreateImage();
    return TRUE;
}

BOOL CGradCaption::CreateOver(HWND control, DWORD flags, const char* text, const COLORREF* colours) {
    // Without a control or a parent the function leaves here, before the control has been hidden.
    CWnd* parent = control ? CWnd::FromHandle(::GetParent(control)) : nullptr;
    if (!parent)
        return FALSE;
    // The window rectangle is in screen coordinates, while a child is placed in its parent's
    // client area. Each corner is therefore converted as a POINT of its own.
    RECT r{};
    ::GetWindowRect(control, &r);
    ::ScreenToClient(parent->m_hWnd, reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(parent->m_hWnd, reinterpret_cast<POINT*>(&r.right));
    ::ShowWindow(control, SW_HIDE);
    return Create(r, parent, flags, text, colours);
}

// Only changes the stored description. Paint makes its font from it each time, so the new look
// appears with the next repaint.
void CGradCaption::SetBoldFont(int height, int width) {
    m_font.lfHeight = height;
    m_font.lfWidth = width;
    m_font.lfWeight = FW_BOLD;
}

void CGradCaption::SetText(const char* text) {
    m_text = text ? text : "";
    if (m_hWnd) {
        SetWindowText(m_text);
        Invalidate(TRUE);
        UpdateWindow();
    }
}

// Values outside 1 to 100 are stored but draw no marker, so 0 switches it off.
void CGradCaption::SetPercent(int percent) {
    m_percent = percent;
    if (m_hWnd) {
        // The background has to be erased too, because that is what draws the gradient over the
        // old marker.
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CGradCaption::GetLogFont(LOGFONT* font) const {
    if (font)
        std::memcpy(font, &m_font, sizeof m_font);
}

void CGradCaption::SetLogFont(const LOGFONT* font) {
    if (font)
        std::memcpy(&m_font, font, sizeof m_font);
}

// Entry i = t - i (t - f) / 256 for each component, both ends raised to at least 64, so that
// a black "from" colour still ends in a visible grey.
void CGradCaption::CreatePalette() {
    constexpr int N = 256;
    for (int i = 0; i < N; ++i) {
        COLORREF c = 0;
        for (int shift : {0, 8, 16}) {
            int t = Component(m_to, shift), f = Component(m_from, shift);
            t = t < 64 ? 64 : t;
            f = f < 64 ? 64 : f;
            // With t = 192 and f = 64, entry 0 is 192, entry 128 is 128 and entry 255 is 65. Entry
            // 0 is thus the "to" colour, and the last entry stops just short of "from".
            const int v = t - (i * (t - f)) / N;
            c |= static_cast<COLORREF>(v & 0xFF) << shift;
        }
        m_palette[static_cast<size_t>(i)] = c;
    }
    // Existing columns mean that an image was built with the old palette, so it is made again.
    if (!m_columns.empty())
        CreateImage();
}

void CGradCaption::CreateImage() {
    // Emptied first, so that a missing window or an empty client area leaves no stale image
    // behind.
    m_columns.clear();
    m_image.clear();
    if (!m_hWnd)
        return;
    CRect r;
    GetClientRect(&r);
    m_imageW = r.Width();
    m_imageH = r.Height();
    if (m_imageW <= 0 || m_imageH <= 0)
        return;
    m_columns.resize(static_cast<size_t>(m_imageW));
    for (int x = 0; x < m_imageW; ++x) {
        // Scales the column to 0..255 for any width: in a strip 512 wide, column 256 gives 128 and
        // column 511 gives 255.
        const int v = (x * 256) / m_imageW;
        // Without a gradient flag the strip has the single colour of entry 255. GC_GRADIENT runs
        // from entry 255 on the left to 0 on the right; GC_VGRADIENT starts at 128, reaches 0 in
        // the middle and climbs back to 127.
        int index = 255;
        if (m_flags & GC_GRADIENT)
            index = 255 - v;
        else if (m_flags & GC_VGRADIENT)
            index = v < 128 ? 128 - v : v - 128;
        m_columns[static_cast<size_t>(x)] = static_cast<BYTE>(index);
    }
    m_image.resize(static_cast<size_t>(m_imageW) * static_cast<size_t>(m_imageH));
    for (int y = 0; y < m_imageH; ++y)
        for (int x = 0; x < m_imageW; ++x) {
            const COLORREF c = m_palette[m_columns[static_cast<size_t>(x)]];
            // COLORREF is 0x00BBGGRR; the image rows are 0x00RRGGBB
            m_image[static_cast<size_t>(y) * static_cast<size_t>(m_imageW) + static_cast<size_t>(x)] =
                (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
                GetBValue(c);
        }
}

BOOL CGradCaption::EraseBackground(HDC dc) {
    // FALSE sends the message on to the base class, which then handles the background.
    if (m_image.empty())
        return FALSE;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = m_imageW;
    bi.bmiHeader.biHeight = -m_imageH; // top-down: every row is alike anyway
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    CRect r;
    GetClientRect(&r);
    const int done = ::StretchDIBits(dc, 0, 0, r.Width(), r.Height(), 0, 0, m_imageW, m_imageH,
                                     m_image.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    return done != 0;
}

void CGradCaption::Paint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    HFONT font = ::CreateFontIndirect(&m_font);
    HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
    // DT_VCENTER has an effect only together with DT_SINGLELINE.
    UINT format = DT_VCENTER | DT_SINGLELINE;
    if (m_flags & GC_CENTER)
        format |= DT_CENTER;
    else if (m_flags & GC_RIGHT)
        format |= DT_RIGHT;
    else
        format |= DT_LEFT;
    dc.SetBkMode(TRANSPARENT);
    CRect text = client;
    if (m_flags & GC_LEFT)
        text.left += 3;
    if (m_flags & GC_RIGHT)
        text.right -= 3;
    if (m_percent >= 1 && m_percent <= 100) {
        // A width of 200 at 50 percent puts the one-pixel line at 100. At 100 percent x would be
        // 200, just outside, and is moved back to 199.
        int x = client.Width() * m_percent / 100;
        if (x >= client.right)
            x = client.right - 1;
        CRect marker(x, client.top, x + 1, client.bottom);
        dc.FillSolidRect(&marker, m_to);
    }
    // Drawn before the text, so that the text lies on top of its shadow.
    if (m_flags & GC_SHADOW) {
        CRect shadow = text;
        shadow.OffsetRect(2, 3);
        dc.SetTextColor(m_shadowColour);
        dc.DrawText(m_text, &shadow, format);
    }
    dc.SetTextColor(m_textColour);
    dc.DrawText(m_text, &text, format);
    // The old font goes back first, because a font must not be deleted while it is selected in a
    // device context.
    if (old)
        dc.SelectObject(old);
    if (font)
        ::DeleteObject(font);
}

LRESULT CGradCaption::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        if (EraseBackground(reinterpret_cast<HDC>(wParam)))
            return TRUE;
        break;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE: {
        // The base class handles the new size first; the image is then rebuilt from the client
        // area.
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        CreateImage();
        return r;
    }
    case WM_SYSCOLORCHANGE:
        // Colours passed in by the caller are kept when the system colours change.
        if (m_defaultColours) {
            m_from = ::GetSysColor(COLOR_BTNSHADOW);
            m_to = ::GetSysColor(COLOR_BTNFACE);
        }
        CreatePalette();
        CreateImage();
        Invalidate(TRUE);
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
