#pragma once
// Drawing: device contexts over Qt painters and images, the drawing objects (brushes, fonts,
// bitmaps, palettes), system colours and the screen's capabilities.
//
// A window's device context draws on its widget while the window handles WM_ERASEBKGND or
// WM_PAINT (Qt paints only then); outside a paint it answers its capabilities and draws
// nothing. A memory device context draws into the bitmap selected into it.

#include "WinUser.h"

#include <cstdint>

using COLORREF = DWORD;
using HGDIOBJ = void*;
#ifndef RGB
#define RGB(r, g, b)                                                                                         \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) |          \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c)&0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#endif
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFF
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

// stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define DEFAULT_GUI_FONT 17

// GetDeviceCaps
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define RC_PALETTE 0x0100

// SystemParametersInfo
#define SPI_GETWORKAREA 0x0030
#define SPI_GETDRAGFULLWINDOWS 0x0026

// fonts
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONT) == 60, "LOGFONT is 60 bytes");
using LPLOGFONT = LOGFONT*;

// DrawText
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
#define DT_END_ELLIPSIS 0x8000

// raster operations
#define SRCCOPY 0x00CC0020
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// bitmaps
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

// palettes
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

// LoadImage
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADTRANSPARENT 0x0020
#define LR_DEFAULTSIZE 0x0040
#define LR_LOADFROMFILE 0x0010
#define LR_LOADMAP3DCOLORS 0x1000
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000

// gradients
#define GRADIENT_FILL_RECT_H 0
#define GRADIENT_FILL_RECT_V 1
using COLOR16 = WORD;
struct TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red; // 16-bit components: the colour is the high byte
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// ---- colours and brushes ----
COLORREF GetSysColor(int index);
// The system's brush of a colour: shared, never deleted.
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int object);
// Deletes a brush, font, bitmap or palette this process made; FALSE for stock and system
// objects and for unknown handles.
BOOL DeleteObject(HGDIOBJ object);
// Copies an object's description: LOGFONT of a font, BITMAP of a bitmap.
int GetObject(HGDIOBJ object, int size, void* buffer);

// ---- device contexts ----
HDC GetDC(HWND hwnd); // null: the screen
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Only the display ("DISPLAY") is a device here.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// ---- drawing ----
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Draws text in the selected font; count -1: up to the terminating zero. Answers the text's height.
int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD rop);
// Copies a packed device-independent bitmap (8, 24 or 32 bits per pixel, uncompressed);
// with DIB_PAL_COLORS the colour table holds WORD indices into the selected palette.
// Answers the number of lines copied, GDI_ERROR for a bitmap it cannot read.
int StretchDIBits(HDC dc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG nVertices, void* mesh, ULONG nMesh, ULONG mode);

// ---- fonts, bitmaps, palettes ----
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HBITMAP CreateCompatibleBitmap(HDC dc, int cx, int cy);
// A 24- or 32-bit top-down or bottom-up bitmap whose pixels the caller writes through *bits.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
// Bitmaps and icons from the resources (or, with LR_LOADFROMFILE, from a file).
HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// ---- the screen ----
BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT winIni);

namespace dict::ui {
// A device context that only carries colours and a mode (the colour exchange of controls).
HDC NewStateDc();
// Whether the text and background colours were set on the device context since it was made.
bool DcColorsSet(HDC dc, bool& text, bool& bk);
// The colour of a brush; false for an unknown handle.
bool BrushColor(HBRUSH brush, COLORREF& color);
// The face, pixel height and weight a font stands for (false for an unknown handle).
bool FontOf(HFONT font, LOGFONT& lf);
// Makes a control (a static) deliver WM_ERASEBKGND and WM_PAINT to its window procedure.
void InstallPaintMessages(HWND hwnd);
// The colour of a pixel of a device context's surface (memory contexts); CLR_INVALID outside it.
COLORREF GetPixelOf(HDC dc, int x, int y);
} // namespace dict::ui
COLORREF GetPixel(HDC dc, int x, int y);

// ---- wrappers ----
class CWnd;
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HPALETTE SelectPalette(HPALETTE p, BOOL background) { return ::SelectPalette(m_hDC, p, background); }
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    void FillSolidRect(const RECT* r, COLORREF c);
    int FillRect(const RECT* r, HBRUSH b) { return ::FillRect(m_hDC, r, b); }
    int DrawText(LPCSTR text, LPRECT r, UINT format) { return ::DrawText(m_hDC, text, -1, r, format); }
    BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, int scx, int scy, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, sx, sy, scx, scy, rop);
    }
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hwnd;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hwnd;
};

#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

namespace dict::ui {
CWnd* WndOfHandle(HWND hwnd);
}

// HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) for every WM_CTLCOLOR... message.
#define DICT_ON_CTLCOLOR(msg)                                                                                \
    DICT_ON_WM(msg, {                                                                                        \
        CDC dc_;                                                                                             \
        dc_.Attach(reinterpret_cast<HDC>(wParam));                                                           \
        HBRUSH b_ = DICT_SELF->OnCtlColor(&dc_, dict::ui::WndOfHandle(reinterpret_cast<HWND>(lParam)),       \
                                          static_cast<UINT>((msg)-WM_CTLCOLORMSGBOX));                       \
        dc_.Detach();                                                                                        \
        return reinterpret_cast<LRESULT>(b_);                                                                \
    })
#define ON_WM_CTLCOLOR()                                                                                     \
    DICT_ON_CTLCOLOR(WM_CTLCOLORMSGBOX)                                                                      \
    DICT_ON_CTLCOLOR(WM_CTLCOLOREDIT)                                                                        \
    DICT_ON_CTLCOLOR(WM_CTLCOLORLISTBOX)                                                                     \
    DICT_ON_CTLCOLOR(WM_CTLCOLORBTN)                                                                         \
    DICT_ON_CTLCOLOR(WM_CTLCOLORDLG)                                                                         \
    DICT_ON_CTLCOLOR(WM_CTLCOLORSCROLLBAR)                                                                   \
    DICT_ON_CTLCOLOR(WM_CTLCOLORSTATIC)
// BOOL OnEraseBkgnd(CDC* dc)
#define ON_WM_ERASEBKGND()                                                                                   \
    DICT_ON_WM(WM_ERASEBKGND, {                                                                              \
        CDC dc_;                                                                                             \
        dc_.Attach(reinterpret_cast<HDC>(wParam));                                                           \
        BOOL r_ = DICT_SELF->OnEraseBkgnd(&dc_);                                                             \
        dc_.Detach();                                                                                        \
        return r_;                                                                                           \
    })
