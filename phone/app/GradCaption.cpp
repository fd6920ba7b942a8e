/*
 * Draws a one-line text band as a child window: a solid or horizontally graded background, then an
 * optional shadow, then the text. Create stores flags, colours and the default font before the
 * window exists, and each WM_PAINT builds the picture anew from those members and the window text.
 * SetLogFont and a change of system colours therefore only alter members and invalidate the
 * window.
 */
#include "GradCaption.h"

#include "WinApp.h"

#include <cstring>

namespace {
constexpr int kCaptionId = 0xFFFF;

// A gradient end: each component at least 64, so that a black end still shows as a dark grey.
TRIVERTEX Vertex(LONG x, LONG y, COLORREF c) {
    // COLOR16 carries an 8-bit component in its high byte: 10 is raised to 64 and becomes 0x4000,
    // while 192 becomes 0xC000. The solid fill does not pass through here and shows its colour
    // unraised.
    auto part = [](BYTE v) { return static_cast<COLOR16>((v < 64 ? 64 : v) << 8); };
    return TRIVERTEX{x, y, part(GetRValue(c)), part(GetGValue(c)), part(GetBValue(c)), 0};
}
} // namespace

BOOL CGradCaption::Create(const RECT& rect, CWnd* parent, DWORD flags, const char* text,
                          const COLORREF* colours) {
    m_flags = flags;
    // Remembered because only colours taken from the system are read again on WM_SYSCOLORCHANGE; a
    // caller's own four stay as given.
    m_defaultColours = colours == nullptr;
    if (colours) {
        m_textColour = colours[0];
        m_shadowColour = colours[1];
        m_from = colours[2];
        m_to = colours[3];
    } else {
        m_textColour = RGB(255, 255, 255);
        m_shadowColour = RGB(0, 0, 0);
        m_from = ::GetSysColor(COLOR_BTNSHADOW);
        m_to = ::GetSysColor(COLOR_BTNFACE);
    }
    if (HGDIOBJ f = ::GetStockObject(DEFAULT_GUI_FONT))
        ::GetObject(f, sizeof m_font, &m_font);
    return CreateEx(0, AfxRegisterWndClass(0), text ? text : "", WS_CHILD | WS_VISIBLE, rect, parent,
                    kCaptionId);
}

void CGradCaption::GetLogFont(LOGFONT* font) const {
    if (font)
        std::memcpy(font, &m_font, sizeof m_font);
}

void CGradCaption::SetLogFont(const LOGFONT* font) {
    if (!font)
        return;
    std::memcpy(&m_font, font, sizeof m_font);
    if (m_hWnd)
        Invalidate(TRUE);
}

void CGradCaption::FillBackground(CDC& dc, const CRect& client) const {
    if (!(m_flags & (GC_GRADIENT | GC_VGRADIENT))) {
        dc.FillSolidRect(&client, m_from);
        return;
    }
    // GC_GRADIENT wins when both gradient bits are set.
    if (m_flags & GC_GRADIENT) {
        TRIVERTEX ends[2] = {Vertex(client.left, client.top, m_from),
                             Vertex(client.right, client.bottom, m_to)};
        GRADIENT_RECT band{0, 1};
        ::GradientFill(dc, ends, 2, &band, 1, GRADIENT_FILL_RECT_H);
        return;
    }
    // the "to" colour in the middle, the "from" colour at both edges
    const LONG mid = client.left + client.Width() / 2;
    TRIVERTEX ends[4] = {Vertex(client.left, client.top, m_from), Vertex(mid, client.bottom, m_to),
                         Vertex(mid, client.top, m_to), Vertex(client.right, client.bottom, m_from)};
    // Each pair indexes two opposite corners in ends: in a client 200 wide, 0 to 100 runs from
    // m_from to m_to and 100 to 200 runs back.
    GRADIENT_RECT bands[2] = {{0, 1}, {2, 3}};
    ::GradientFill(dc, ends, 4, bands, 2, GRADIENT_FILL_RECT_H);
}

void CGradCaption::Paint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    FillBackground(dc, client);
    CString text;
    GetWindowText(text);
    HFONT font = ::CreateFontIndirect(&m_font);
    HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
    UINT format = DT_VCENTER | DT_SINGLELINE;
    // GC_CENTER takes precedence over GC_RIGHT when both are set.
    if (m_flags & GC_CENTER)
        format |= DT_CENTER;
    else if (m_flags & GC_RIGHT)
        format |= DT_RIGHT;
    else
        format |= DT_LEFT;
    CRect box = client;
    if (m_flags & GC_LEFT)
        box.left += 3;
    if (m_flags & GC_RIGHT)
        box.right -= 3;
    dc.SetBkMode(TRANSPARENT);
    // The shadow is drawn first, 2 pixels right and 3 down, so that the text lies over it.
    if (m_flags & GC_SHADOW) {
        CRect shadow = box;
        shadow.OffsetRect(2, 3);
        dc.SetTextColor(m_shadowColour);
        dc.DrawText(text, &shadow, format);
    }
    dc.SetTextColor(m_textColour);
    dc.DrawText(text, &box, format);
    // A font must not be deleted while a device context has it selected, so the old one goes back
    // first.
    if (old)
        dc.SelectObject(old);
    if (font)
        ::DeleteObject(font);
}

LRESULT CGradCaption::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE; // the paint covers the whole band
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SYSCOLORCHANGE:
        if (m_defaultColours) {
            m_from = ::GetSysColor(COLOR_BTNSHADOW);
            m_to = ::GetSysColor(COLOR_BTNFACE);
            Invalidate(TRUE);
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
