/*
 * Paints the setup's backdrop: a gradient over the client area with the product's name and version
 * drawn on it as shadowed text. The constructor builds the gradient before it creates the window,
 * so the first erase already finds it. WindowProc then sends erase messages to OnEraseBkgnd and
 * paint messages to OnPaint, and leaves the others to CFrameWnd. The window class must be
 * registered before a frame is constructed, since Create refers to it by name.
 */
#include "InPackFrame.h"

#include "SoftInst.h"

void RegisterSetupWndClass(HICON icon) {
    WNDCLASS wc{};
    wc.lpfnWndProc = ::DefWindowProc;
    wc.hIcon = icon;
    wc.lpszClassName = kSetupWndClass;
    ::RegisterClass(&wc);
}

// The product is held by reference and read again at each paint, so it must outlive the frame.
CInPackFrame::CInPackFrame(CSoftInst& product, LPCTSTR title) : m_product(product) {
    m_bAutoDelete = FALSE; // the application owns it
    // These values stand if the work area cannot be queried.
    RECT work{0, 0, 800, 600};
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    m_pGradient = std::make_unique<CBkGradient>();
    // A null gradient is the sign for OnEraseBkgnd to fill with plain red.
    if (!m_pGradient->Create(work.right - work.left, work.bottom - work.top))
        m_pGradient.reset();
    Create(kSetupWndClass, title, WS_OVERLAPPEDWINDOW, work, nullptr, nullptr);
}

CInPackFrame::~CInPackFrame() = default;

LRESULT CInPackFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case WM_PAINT:
        OnPaint();
        return 0;
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}

BOOL CInPackFrame::OnEraseBkgnd(HDC dc) {
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    int copied = GDI_ERROR;
    if (m_pGradient) {
        // DIB_PAL_COLORS takes the colour table as indexes into the selected palette, so the
        // palette goes in before the blit.
        HPALETTE old = ::SelectPalette(dc, m_pGradient->GetPalette(), FALSE);
        ::RealizePalette(dc);
        copied = ::StretchDIBits(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, rc.left, rc.top,
                                 rc.right - rc.left, rc.bottom - rc.top, m_pGradient->GetBits(),
                                 m_pGradient->GetInfo(), DIB_PAL_COLORS, SRCCOPY);
        if (old)
            ::SelectPalette(dc, old, FALSE);
    }
    if (!m_pGradient || copied == static_cast<int>(GDI_ERROR)) {
        HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
        ::FillRect(dc, &rc, red);
        ::DeleteObject(red);
    }
    return TRUE;
}

void CInPackFrame::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    const CSoftVer* record = m_product.FindVer(0, 0);
    CString text = m_product.GetProdName() + " " + m_product.GetVerText(0, 0) + "\r\n" +
                   (record ? record->suffix : CString());
    const int horz = ::GetDeviceCaps(dc, HORZRES);
    int height = 35, width = 25;
    // A 640 wide screen gives 25 by 15, 800 gives 30 by 20, and 1024 keeps 35 by 25.
    if (horz < 800) {
        height = 25;
        width = 15;
    } else if (horz == 800) {
        height = 30;
        width = 20;
    }
    HFONT font = ::CreateFont(height, width, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN, nullptr);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    ::SetBkMode(dc, TRANSPARENT);
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    // The shadow is drawn first so that the white text covers it. Only the left edge moves, so
    // centred text shifts by half: 10 moves it 5 pixels.
    RECT shadow = rc;
    shadow.left += 10;
    shadow.top += 10;
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::DrawText(dc, text, -1, &shadow, DT_CENTER);
    RECT light = rc;
    light.left += 5;
    light.top += 7;
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::DrawText(dc, text, -1, &light, DT_CENTER);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
    ::EndPaint(m_hWnd, &ps);
}
