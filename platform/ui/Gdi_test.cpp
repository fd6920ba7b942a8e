// Drawing: palette bitmaps copied in the background message, text drawn in the paint message,
// memory contexts, fonts and the screen's figures.

#include "Gdi.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinUser.h"

#include "TestRoot.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// A red-to-black palette and an 8-bit bitmap of palette indices, one index a row.
struct RedGradient {
    // Created in the constructor and deleted in the destructor, so the object has to outlive every
    // window that still draws through it.
    HPALETTE palette = nullptr;
    std::vector<BYTE> block;
    int width = 0, height = 0;
    RedGradient(int w, int h) : width(w), height(h) {
        // LOGPALETTE already holds one entry, so 255 more give room for 256.
        std::vector<BYTE> lp(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
        auto* p = reinterpret_cast<LOGPALETTE*>(lp.data());
        p->palVersion = 0x300;
        p->palNumEntries = 256;
        for (int i = 0; i < 256; ++i)
            p->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(255 - i), 0, 0, 0};
        palette = CreatePalette(p);
        // Bitmap rows are padded to a multiple of 4 bytes: a width of 300 stays 300, a width of 5
        // would take 8.
        const int stride = (w + 3) & ~3;
        // The packed layout is header, colour table, pixel rows. The table is counted in WORDs,
        // not RGBQUADs, because Draw passes DIB_PAL_COLORS. For 300x256 that is 40 + 512 + 76800
        // bytes.
        block.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(WORD) + static_cast<std::size_t>(stride) * h);
        auto* bi = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
        bi->biSize = sizeof(BITMAPINFOHEADER);
        bi->biWidth = w;
        bi->biHeight = h; // bottom-up
        bi->biPlanes = 1;
        bi->biBitCount = 8;
        bi->biCompression = BI_RGB;
        // The table maps each index to itself, so a pixel byte of 128 means palette entry 128,
        // which is red 127.
        auto* idx = reinterpret_cast<WORD*>(block.data() + sizeof(BITMAPINFOHEADER));
        for (WORD i = 0; i < 256; ++i)
            idx[i] = i;
        BYTE* rows = block.data() + sizeof(BITMAPINFOHEADER) + 256 * sizeof(WORD);
        // The fill value 256 * k / h stays below 256 because k is less than h. With h = 256, row k
        // simply holds k; with h = 64, row 10 would hold 40. The fill covers the padding too.
        for (int k = 0; k < h; ++k) // screen row k from the top is stored at h-1-k
            std::memset(rows + static_cast<std::size_t>(h - 1 - k) * stride, 256 * k / h, stride);
    }
    ~RedGradient() { DeleteObject(palette); }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(block.data()); }
    const void* Bits() const { return block.data() + sizeof(BITMAPINFOHEADER) + 256 * sizeof(WORD); }
    // Selects and realizes the palette first, because the bitmap's indices are looked up in
    // whichever palette the context holds. Returns what StretchDIBits answers, the number of lines
    // copied or GDI_ERROR.
    int Draw(HDC dc) const {
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
        int r = StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, Bits(), Info(), DIB_PAL_COLORS,
                              SRCCOPY);
        // Puts the previous palette back so that the context no longer refers to this one when the
        // destructor deletes it.
        SelectPalette(dc, old, FALSE);
        return r;
    }
};

// Window procedures take no user pointer, so the test hands its gradient to FrameProc through this
// global. It must be set before the frame gets its first WM_ERASEBKGND, which dereferences it.
RedGradient* g_gradient = nullptr;
// The procedure the static had before BarProc replaced it; BarProc passes on to it what it does
// not handle.
WNDPROC g_staticProc = nullptr;
int g_paints = 0;

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) {
        g_gradient->Draw(reinterpret_cast<HDC>(wParam));
        // TRUE reports the background as drawn, so no default erasing is asked for over the
        // gradient.
        return TRUE;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HFONT font = CreateFont(30, 20, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_ROMAN, nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT r = ps.rcPaint;
        r.top += 7;
        // Without DT_SINGLELINE the line break splits the text into two lines, each centred in the
        // rectangle.
        DrawText(dc, "Setup\r\nversion 1.0", -1, &r, DT_CENTER);
        // The font has to leave the context before it is deleted, since the deletion is expected
        // to succeed.
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteObject(font));
        EndPaint(hwnd, &ps);
        ++g_paints;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A static that draws a blue bar at a third of its width over a grey background.
LRESULT BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        // A stock brush is shared, so unlike the solid brush below it is not deleted.
        FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return TRUE;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The right edge is exclusive, so the bar is one pixel wide. For the 90-pixel static it
        // covers x = 30 only, the column the test probes.
        RECT bar{rc.right / 3, 0, rc.right / 3 + 1, rc.bottom};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &bar, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return CallWindowProc(g_staticProc, hwnd, msg, wParam, lParam);
}

// Drops the alpha byte. qRgb sets alpha to 255, so expected values are masked the same way before
// comparing.
QRgb Pixel(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}
} // namespace

TEST(Gdi, BackgroundAndPaintMessagesDrawPaletteBitmapsAndTextOnTheWindow) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    RedGradient gradient(300, 256);
    g_gradient = &gradient;
    WNDCLASS wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "GdiTestFrame";
    ASSERT_TRUE(RegisterClass(&wc));
    // A popup has no caption or border, so the client area matches the 300x256 bitmap and window
    // row y shows bitmap row y. It is created hidden, which leaves time to subclass the child
    // before anything is shown.
    HWND frame = CreateWindow("GdiTestFrame", "gradient", WS_POPUP, 0, 0, 300, 256, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_TRUE(frame);
    // Covers x 0 to 89 and y 200 to 219, clear of the gradient rows probed at 0, 128 and 255.
    HWND bar =
        CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 200, 90, 20, frame, nullptr, nullptr, nullptr);
    ASSERT_TRUE(bar);
    g_staticProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtr(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BarProc)));
    ShowWindow(frame, SW_SHOW);
    dict::ui::test::Pump(50);
    // Reset after the first showing has been pumped, so that the count below reflects the grab,
    // which renders the widget and its children itself.
    g_paints = 0;
    QImage img = dict::ui::Find(frame)->widget->grab().toImage();
    EXPECT_GE(g_paints, 1);
    // top row pure red, darkening evenly towards the bottom (palette indices through the palette)
    EXPECT_EQ(Pixel(img, 5, 0), qRgb(255, 0, 0) & 0xFFFFFF);
    // Row 128 holds index 128, and palette entry 128 has red 255 - 128 = 127.
    EXPECT_EQ(Pixel(img, 5, 128), qRgb(127, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(Pixel(img, 5, 255), qRgb(0, 0, 0) & 0xFFFFFF);
    // the white text is drawn somewhere in the top band
    bool white = false;
    // Glyph positions depend on the installed fonts, so any pure white pixel will do. The gradient
    // has no green or blue and cannot produce one.
    for (int x = 0; x < 300 && !white; ++x)
        for (int y = 5; y < 80 && !white; ++y)
            white = Pixel(img, x, y) == 0xFFFFFF;
    EXPECT_TRUE(white);
    // the subclassed static: its own background and bar instead of the label's painting
    EXPECT_EQ(Pixel(img, 5, 210), qRgb(128, 128, 128) & 0xFFFFFF);
    EXPECT_EQ(Pixel(img, 30, 210), qRgb(0, 0, 255) & 0xFFFFFF);
    dict::ui::test::Screenshot(frame, "gdi_gradient_frame");
    DestroyWindow(frame);
    // Cleared only after the window is destroyed, because FrameProc uses the pointer while the
    // window lives.
    g_gradient = nullptr;
}

TEST(Gdi, MemoryContextsDrawIntoTheirBitmapAndCopyBetweenContexts) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    HDC screen = GetDC(nullptr);
    HDC a = CreateCompatibleDC(screen);
    HDC b = CreateCompatibleDC(screen);
    HBITMAP ba = CreateCompatibleBitmap(screen, 40, 20);
    HBITMAP bb = CreateCompatibleBitmap(screen, 40, 20);
    // A memory context draws into its selected bitmap, so this comes before any filling. The
    // previous object is kept to be put back later.
    HGDIOBJ oldA = SelectObject(a, ba);
    HGDIOBJ oldB = SelectObject(b, bb);
    ASSERT_TRUE(oldA && oldB);
    RECT left{0, 0, 20, 20};
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    EXPECT_TRUE(FillRect(a, &left, green));
    EXPECT_EQ(GetPixel(a, 10, 10), RGB(0, 200, 0));
    EXPECT_EQ(GetPixel(a, 30, 10), RGB(0, 0, 0)); // a new bitmap is black
    EXPECT_EQ(GetPixel(a, 40, 10), CLR_INVALID);  // outside
    // copy the green half to the right of the other bitmap, and a stretched copy
    EXPECT_TRUE(BitBlt(b, 20, 0, 20, 20, a, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(b, 30, 10), RGB(0, 200, 0));
    EXPECT_EQ(GetPixel(b, 10, 10), RGB(0, 0, 0));
    // Doubles the green 20-pixel half to 40, so x = 35 comes from about source x = 17. It also
    // covers the part of b that was black.
    EXPECT_TRUE(StretchBlt(b, 0, 0, 40, 20, a, 0, 0, 20, 20, SRCCOPY));
    EXPECT_EQ(GetPixel(b, 35, 10), RGB(0, 200, 0));
    // a bitmap or brush still in use is not freed under the context
    EXPECT_FALSE(DeleteObject(ba));
    // Takes ba out of the context, falling back to null if the earlier selection was ba itself.
    // Only then can its deletion succeed.
    SelectObject(a, oldA == ba ? nullptr : oldA);
    DeleteDC(a);
    EXPECT_TRUE(DeleteObject(ba));
    EXPECT_TRUE(DeleteObject(green));
    // The handle is unknown after the first deletion, so a second one answers FALSE.
    EXPECT_FALSE(DeleteObject(green));
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    EXPECT_FALSE(DeleteObject(GetSysColorBrush(COLOR_WINDOW)));
    // Bitmap bb is still selected here, so the context goes first and the bitmap after it.
    DeleteDC(b);
    DeleteObject(bb);
    ReleaseDC(nullptr, screen);
}

TEST(Gdi, PackedBitmapsThatCannotBeReadAreRefused) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);
    SelectObject(dc, bm);
    BITMAPINFO info{};
    BYTE pixels[64] = {};
    // Each case spoils one property of a readable 4x4 24-bit bitmap: zero width, zero height, an
    // unsupported depth, a compression other than BI_RGB, and a width far beyond the pixel buffer.
    struct Case {
        LONG width, height;
        WORD bits;
        DWORD compression;
    } cases[] = {
        {0, 4, 24, BI_RGB}, {4, 0, 24, BI_RGB}, {4, 4, 4, BI_RGB}, {4, 4, 24, 1}, {100000, 4, 24, BI_RGB}};
    for (const Case& c : cases) {
        info.bmiHeader = BITMAPINFOHEADER{
            sizeof(BITMAPINFOHEADER), c.width, c.height, 1, c.bits, c.compression, 0, 0, 0, 0, 0};
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, pixels, &info, DIB_RGB_COLORS, SRCCOPY),
                  static_cast<int>(GDI_ERROR))
            << c.width << "x" << c.height << " " << c.bits;
    }
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, nullptr, &info, DIB_RGB_COLORS, SRCCOPY),
              static_cast<int>(GDI_ERROR));
    // a good 24-bit bottom-up bitmap: blue in its first stored row lands at the bottom
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Four pixels of 3 bytes make a 12-byte row that needs no padding; the blue bytes are at 0, 3,
    // 6 and 9.
    for (int x = 0; x < 4; ++x)
        pixels[x * 3] = 255; // row 0, B of BGR
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 4);
    // A positive height stores rows bottom-up, so stored row 0 appears at y = 3, while y = 0 shows
    // the zero bytes of the last row.
    EXPECT_EQ(GetPixel(dc, 1, 3), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST(Gdi, FontsTextMeasuresAndTheScreen) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    LOGFONT lf{};
    ASSERT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof(LOGFONT)));
    EXPECT_NE(lf.lfHeight, 0);
    EXPECT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), 10, &lf), 0); // buffer too small
    // a bold copy with a larger height measures taller
    HDC dc = CreateCompatibleDC(nullptr);
    // DT_CALCRECT only measures and writes the size into the rectangle, so no bitmap is selected.
    // Starting from zero, right and bottom become the text's width and height.
    RECT small{0, 0, 0, 0};
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawText(dc, "Wizard", -1, &small, DT_CALCRECT | DT_SINGLELINE);
    // Reuses the default font's description and changes only height and weight. A negative height
    // asks for character height rather than cell height.
    lf.lfHeight = -40;
    lf.lfWeight = FW_BOLD;
    HFONT big = CreateFontIndirect(&lf);
    LOGFONT back{};
    GetObject(big, sizeof back, &back);
    EXPECT_EQ(back.lfHeight, -40);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    SelectObject(dc, big);
    RECT large{0, 0, 0, 0};
    DrawText(dc, "Wizard", -1, &large, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(large.bottom, small.bottom);
    EXPECT_GT(large.right, small.right);
    // The context still holds the big font, so it is deleted first and the font's deletion can
    // then succeed.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(big));

    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_TRUE(display);
    EXPECT_GE(GetDeviceCaps(display, BITSPIXEL), 8);
    EXPECT_GE(GetDeviceCaps(display, LOGPIXELSX), 72);
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    DeleteDC(display);
    EXPECT_FALSE(CreateDC("PRINTER", nullptr, nullptr, nullptr));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_GT(work.right - work.left, 0);
    // The work area leaves out space taken by docked bars, so it may be narrower than the screen
    // but not wider.
    EXPECT_LE(work.right - work.left, GetSystemMetrics(SM_CXSCREEN));
}
