/*
 * Carries out Win32 GDI calls with Qt: brushes, fonts, bitmaps, palettes and device contexts are
 * integer handles into two tables that share one recursive lock. A drawing call looks up its
 * context, gets a QPainter for it through PainterOf, and reports success even where there is
 * nothing to draw on. Window contexts draw only while their widget is being painted, and
 * PaintFilter turns that paint event into WM_ERASEBKGND and WM_PAINT. Memory contexts draw into
 * the selected bitmap, so their painter has to be closed before the pixels are read or the bitmap
 * is changed. The CDC classes at the end own a context handle and give it back when destroyed.
 */
#include "Gdi.h"

#include "UiCore.h"
#include "Wnd.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace dict::ui {
namespace {
// The top byte is dropped, so CLR_INVALID would come out as white; callers test for it before
// converting.
QColor ToQ(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
COLORREF FromQ(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

struct Brush {
    COLORREF color;
    bool null = false;
};
struct Font {
    LOGFONT lf;
};
struct Bitmap {
    QImage image;
};
struct Palette {
    std::vector<PALETTEENTRY> entries;
};
using Object = std::variant<Brush, Font, Bitmap, Palette>;

// PainterOf opens a painter for Window and Memory contexts alone. State and Screen contexts hold
// settings and answer queries, but drawing on them has no effect.
enum class DcKind { State, Window, Screen, Memory };

// Selected objects are kept as handles, not pointers, and DeleteObject refuses a table object
// while a context here names it. A null handle means nothing was selected, and the select calls
// then report the stock default as the old object.
struct Dc {
    DcKind kind = DcKind::State;
    HWND hwnd = nullptr;
    QWidget* widget = nullptr; // window contexts made while their widget paints
    std::unique_ptr<QPainter> painter;
    HGDIOBJ bitmap = nullptr; // memory contexts: the selected bitmap
    QImage resourceCopy;      // a resource bitmap selected into a memory context (read only)
    HGDIOBJ font = nullptr;
    HGDIOBJ brush = nullptr;
    HPALETTE palette = nullptr;
    // A colour that was set cannot be mistaken for this marker, because DcColor stores only the
    // low 24 bits.
    COLORREF text = CLR_INVALID; // CLR_INVALID: never set
    COLORREF bk = CLR_INVALID;
    int mode = OPAQUE;
};

// Recursive because locked functions call others that lock again: SelectObject calls FontOf and
// BrushColor, and grabbing a window in StretchBlt can run paint handlers that create contexts.
std::recursive_mutex g_lock;
// Map nodes do not move, so a pointer to an entry survives the adding of others; it dies when its
// own entry is erased.
std::map<std::uintptr_t, Object> g_objects;
std::map<std::uintptr_t, Dc> g_dcs;
// The counter only goes up, so a deleted object's number is not handed out again. Objects and
// contexts live in separate maps, so an overlap of their numbers would not mix them up.
std::uintptr_t g_nextObject = 0x50000;
std::uintptr_t g_nextDc = 0x60000;
// These handles have no entry in g_objects; the index is read back from the number. COLOR_WINDOW
// is 5, so its brush is 0x4F005, and the last one is 0x4F01E.
constexpr std::uintptr_t kSysBrushBase = 0x4F000; // system brushes: base + colour index
constexpr int kSysColors = 31;
constexpr std::uintptr_t kStockBase = 0x4E000; // stock objects: base + index
constexpr int kStockCount = 20;

std::uintptr_t Key(const void* h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

// The caller must hold g_lock for as long as it uses the pointer, since it points into the table.
Dc* FindDc(HDC dc) {
    auto it = g_dcs.find(Key(dc));
    return it == g_dcs.end() ? nullptr : &it->second;
}

// The context is moved in, as its unique_ptr painter makes it impossible to copy.
HDC NewDc(Dc d) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    std::uintptr_t h = g_nextDc++;
    g_dcs.emplace(h, std::move(d));
    return reinterpret_cast<HDC>(h);
}

HGDIOBJ NewObject(Object o) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    std::uintptr_t h = g_nextObject++;
    g_objects.emplace(h, std::move(o));
    return reinterpret_cast<HGDIOBJ>(h);
}

// Gives null both for an unknown handle and for an object of another type, so callers also use it
// to test what a handle is. Call it with g_lock held.
template <typename T> T* FindObject(HGDIOBJ h) {
    auto it = g_objects.find(Key(h));
    return it == g_objects.end() ? nullptr : std::get_if<T>(&it->second);
}

// Describes the application's font as a LOGFONT. The height is negative to mean character height:
// a 13 pixel font gives -13, which QFontOf turns back into 13 pixels.
LOGFONT DefaultGuiFont() {
    EnsureApp();
    LOGFONT lf{};
    QFont f = QApplication::font();
    QFontInfo info(f);
    lf.lfHeight = -info.pixelSize();
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    // The structure starts zeroed and at most LF_FACESIZE - 1 bytes are copied, so the name stays
    // terminated even when it is cut.
    std::strncpy(lf.lfFaceName, U(info.family()).c_str(), LF_FACESIZE - 1);
    return lf;
}

// A bitmap from g_objects is drawn on directly, so its changes last; a resource bitmap is
// represented by the context's own copy. Null means no bitmap is selected or this is not a memory
// context.
QImage* SurfaceOf(Dc& d) {
    if (d.kind != DcKind::Memory)
        return nullptr;
    if (auto* b = FindObject<Bitmap>(d.bitmap))
        return &b->image;
    return d.resourceCopy.isNull() ? nullptr : &d.resourceCopy;
}

// The painter of a context, opened on first use; null where nothing can be drawn now.
QPainter* PainterOf(Dc& d) {
    // The painter stays open between calls and is reused, because Qt allows one active painter on
    // a device at a time.
    if (d.painter && d.painter->isActive())
        return d.painter.get();
    QPaintDevice* dev = nullptr;
    // Qt paints on a widget only during its paint event, so a window context whose widget is not
    // the one being painted gets no device.
    if (d.kind == DcKind::Window && d.widget && d.widget == CurrentPaintWidget())
        dev = d.widget;
    else if (QImage* img = SurfaceOf(d))
        dev = img;
    if (!dev)
        return nullptr;
    d.painter = std::make_unique<QPainter>(dev);
    // Opening can fail, so an inactive painter counts as none; the next call tries again.
    return d.painter->isActive() ? d.painter.get() : nullptr;
}

// Ends the drawing so that the image can be read or swapped, or another painter opened on the same
// device. Harmless when there is no painter.
void ClosePainter(Dc& d) {
    if (d.painter) {
        if (d.painter->isActive())
            d.painter->end();
        d.painter.reset();
    }
}

QWidget* ClientOf(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    return w->client ? w->client.data() : w->widget.data();
}

// Can be null when no screen is present, so callers carry fallback values.
QScreen* Screen() {
    EnsureApp();
    return QGuiApplication::primaryScreen();
}

// A source image for copies: the memory context's surface, or what a window shows.
QImage SourceImage(Dc& d) {
    if (QImage* img = SurfaceOf(d))
        return *img;
    if (d.kind == DcKind::Window && d.hwnd)
        if (QWidget* w = ClientOf(d.hwnd))
            return w->grab().toImage();
    // Screen and State contexts, and memory contexts without a bitmap, end here; StretchBlt treats
    // the null image as failure.
    return {};
}

// Converts a packed device-independent bitmap to an image; null when it cannot be read.
QImage ImageOfDib(const BITMAPINFO* info, const void* bits, UINT usage, const Palette* pal) {
    if (!info || !bits)
        return {};
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Both height limits are tested before the sign is flipped below, so the negation cannot
    // overflow. A longer header is accepted, since its first fields are the same.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biWidth > 32768 || h.biHeight > 32768 || h.biHeight < -32768)
        return {};
    const int w = h.biWidth;
    const int ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool bottomUp = h.biHeight > 0;
    const int bpp = h.biBitCount;
    if (bpp != 8 && bpp != 24 && bpp != 32)
        return {};
    // Rows are padded to four bytes. Five pixels at 24 bits are 120 bits; (120 + 31) / 32 is 4, so
    // the stride is 16 bytes for 15 bytes of pixels.
    const std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    std::vector<QRgb> table;
    if (bpp == 8) {
        // A count of zero means a full table of 256, and larger counts are cut to 256.
        int n = h.biClrUsed ? static_cast<int>(std::min<DWORD>(h.biClrUsed, 256)) : 256;
        // The colour table follows the header, whose real length is biSize, so longer headers are
        // skipped correctly.
        const auto* colors = reinterpret_cast<const BYTE*>(info) + h.biSize;
        // The table is always 256 long, so each possible pixel byte is a valid index; entries the
        // bitmap does not supply stay black.
        table.resize(256, qRgb(0, 0, 0));
        for (int i = 0; i < n; ++i) {
            // With DIB_PAL_COLORS the table holds 16-bit indices into the selected palette instead
            // of colours. They are copied out with memcpy because packed data need not be aligned.
            if (usage == DIB_PAL_COLORS) {
                WORD idx;
                std::memcpy(&idx, colors + i * 2, 2);
                if (pal && idx < pal->entries.size()) {
                    const auto& e = pal->entries[idx];
                    table[i] = qRgb(e.peRed, e.peGreen, e.peBlue);
                } else {
                    // without a palette the indices name the system's greys
                    table[i] = qRgb(idx & 0xFF, idx & 0xFF, idx & 0xFF);
                }
            } else {
                RGBQUAD q;
                std::memcpy(&q, colors + i * 4, 4);
                table[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
        }
    }
    QImage img(w, ht, QImage::Format_RGB32);
    const auto* base = static_cast<const BYTE*>(bits);
    for (int y = 0; y < ht; ++y) {
        // Bottom-up bitmaps store the lowest row first: with three rows, output row 0 is read from
        // stored row 2.
        const BYTE* row = base + stride * static_cast<std::size_t>(bottomUp ? ht - 1 - y : y);
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // DIB pixels are stored blue, green, red, so red is at offset 2. The fourth byte of
            // 32-bit pixels is ignored, and qRgb makes the result opaque.
            if (bpp == 8)
                out[x] = table[row[x]];
            else if (bpp == 24)
                out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
            else
                out[x] = qRgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
        }
    }
    return img;
}

// Replaces three exact greys: 128 becomes the shadow colour, 192 the face colour and 223 the light
// colour. Near misses such as 191 are left alone.
QImage Map3DColors(QImage img) {
    // the classic greys of bitmaps stand for the system's 3D colours
    const QRgb shadow = ToQ(::GetSysColor(COLOR_3DSHADOW)).rgb();
    const QRgb face = ToQ(::GetSysColor(COLOR_3DFACE)).rgb();
    const QRgb light = ToQ(::GetSysColor(COLOR_3DLIGHT)).rgb();
    // This format guarantees that a scan line can be read as an array of QRgb, which the loop
    // relies on.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Alpha is set for the comparison alone; pixels that match none of the greys keep the
            // alpha they had.
            QRgb c = p[x] | 0xFF000000u;
            if (c == qRgb(128, 128, 128))
                p[x] = shadow;
            else if (c == qRgb(192, 192, 192))
                p[x] = face;
            else if (c == qRgb(223, 223, 223))
                p[x] = light;
        }
    }
    return img;
}

// Runs ahead of the widget's own painting and sends the window the two Win32 paint messages in
// order: the background first, then WM_PAINT on top of whatever the control drew itself.
class PaintFilter : public QObject {
public:
    PaintFilter(QObject* parent, HWND hwnd) : QObject(parent), m_hwnd(hwnd) {}
    bool eventFilter(QObject* obj, QEvent* e) override {
        // The sendEvent call below passes the same event through this filter again; m_busy lets it
        // go on to the widget instead of starting over.
        if (e->type() != QEvent::Paint || m_busy || !obj->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(obj);
        m_busy = true;
        // This scope has to open before GetDC, which ties a context to the widget only if
        // CurrentPaintWidget returns it at that moment.
        PaintScope ps(widget);
        LRESULT erased;
        {
            // The context lives in a block of its own so that its painter is closed before the
            // control opens one on the same widget.
            HDC dc = ::GetDC(m_hwnd);
            CallbackScope scope;
            erased = ::SendMessage(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ::ReleaseDC(m_hwnd, dc);
        }
        // A non-zero answer means the handler erased the background, and the control's own
        // painting is then left out.
        if (!erased)
            QCoreApplication::sendEvent(obj, e); // the control's own background and text
        if (::IsWindow(m_hwnd)) {
            CallbackScope scope;
            ::SendMessage(m_hwnd, WM_PAINT, 0, 0);
        }
        m_busy = false;
        // Returning true stops Qt from delivering the event once more, as the widget has already
        // had its turn above.
        return true;
    }

private:
    HWND m_hwnd;
    bool m_busy = false;
};
} // namespace

// A face name decides the family; only without one do the family bits (mask 0xF0) and pitch bits
// (mask 3) choose a style hint. The name's length is bounded because it may fill its array with no
// terminator.
QFont QFontOf(const LOGFONT& lf) {
    QFont f;
    if (lf.lfFaceName[0])
        f.setFamily(QString::fromUtf8(lf.lfFaceName, static_cast<int>(strnlen(lf.lfFaceName, LF_FACESIZE))));
    else if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN)
        f.setStyleHint(QFont::Serif);
    else if ((lf.lfPitchAndFamily & 0xF0) == FF_MODERN || (lf.lfPitchAndFamily & 3) == FIXED_PITCH)
        f.setStyleHint(QFont::Monospace);
    // a negative height is the character height, a positive one the cell height
    int h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    // Either sign ends up as the pixel size, so -13 and 13 both give 13. Zero leaves the default
    // size of QFont.
    if (h > 0)
        f.setPixelSize(h);
    if (lf.lfWidth > 0 && h > 0) {
        // stretch the average character width towards the one asked for
        QFontMetrics fm(f);
        // Measured after the size is set, since the average width depends on it; the minimum of 1
        // prevents a division by zero.
        int avg = std::max(1, fm.averageCharWidth());
        // The stretch is a percentage: a wanted width of 9 with an average of 6 gives 150.
        f.setStretch(std::clamp(lf.lfWidth * 100 / avg, 1, 4000));
    }
    // Both sides use a scale from 1 to 1000 on which 700 is bold. A weight of zero means no
    // preference and keeps the default.
    if (lf.lfWeight > 0)
        f.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(lf.lfWeight), 1, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    return f;
}

// A context that carries colours, modes and selections but has no surface. The caller frees it
// with ReleaseDC or DeleteDC.
HDC NewStateDc() {
    return NewDc(Dc{});
}

// Tells a colour that was set from one that merely has its default, which GetTextColor and
// GetBkColor cannot: black text reads the same either way. For an unknown context the outputs are
// left untouched.
bool DcColorsSet(HDC dc, bool& text, bool& bk) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return false;
    text = d->text != CLR_INVALID;
    bk = d->bk != CLR_INVALID;
    return true;
}

// Resolves a brush handle to a colour, trying system brushes, then stock brushes, then created
// ones. False means there is no colour to paint with, so color must not be used.
bool BrushColor(HBRUSH brush, COLORREF& color) {
    auto h = Key(brush);
    if (h >= kSysBrushBase && h < kSysBrushBase + kSysColors) {
        // Looked up at each use, so a system brush follows changes of the application's palette.
        color = ::GetSysColor(static_cast<int>(h - kSysBrushBase));
        return true;
    }
    // NULL_BRUSH has no entry, so it falls through to false and FillRect paints nothing with it.
    static constexpr std::pair<int, COLORREF> kStockBrushColors[] = {
        {WHITE_BRUSH, RGB(255, 255, 255)}, {LTGRAY_BRUSH, RGB(192, 192, 192)},
        {GRAY_BRUSH, RGB(128, 128, 128)},  {DKGRAY_BRUSH, RGB(64, 64, 64)},
        {BLACK_BRUSH, RGB(0, 0, 0)},
    };
    for (const auto& [index, stock] : kStockBrushColors)
        if (h == kStockBase + static_cast<std::uintptr_t>(index)) {
            color = stock;
            return true;
        }
    std::lock_guard<std::recursive_mutex> g(g_lock);
    auto* b = FindObject<Brush>(brush);
    if (!b || b->null)
        return false;
    color = b->color;
    return true;
}

bool QFontOfHandle(HFONT font, QFont& out) {
    LOGFONT lf;
    if (!FontOf(font, lf))
        return false;
    out = QFontOf(lf);
    return true;
}

// Also serves as the test for whether a handle is a font, in SelectObject and GetObject. The two
// stock fonts named here both give the application's font; other stock fonts are not recognised.
bool FontOf(HFONT font, LOGFONT& lf) {
    if (Key(font) == kStockBase + DEFAULT_GUI_FONT || Key(font) == kStockBase + SYSTEM_FONT) {
        lf = DefaultGuiFont();
        return true;
    }
    std::lock_guard<std::recursive_mutex> g(g_lock);
    auto* f = FindObject<Font>(font);
    if (!f)
        return false;
    lf = f->lf;
    return true;
}

// The filter is a child of the widget and is deleted with it. Call this once per window, since
// each call adds another filter that sends its own messages.
void InstallPaintMessages(HWND hwnd) {
    auto w = Find(hwnd);
    if (w && w->widget)
        w->widget->installEventFilter(new PaintFilter(w->widget, hwnd));
}

COLORREF GetPixelOf(HDC dc, int x, int y) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return CLR_INVALID;
    if (d->painter && d->painter->isActive() && d->kind == DcKind::Memory)
        ClosePainter(*d); // finish what was drawn before reading it
    QImage* img = SurfaceOf(*d);
    // Window and screen contexts have no surface to read, so they give CLR_INVALID just as a point
    // outside the bitmap does.
    if (!img || !img->valid(x, y))
        return CLR_INVALID;
    return FromQ(QColor(img->pixel(x, y)));
}

CWnd* WndOfHandle(HWND hwnd) {
    // as the class library does: a control without an object of its own gets a temporary one
    return hwnd ? CWnd::FromHandle(hwnd) : nullptr;
}
QPixmap GdiBitmapPixmap(HANDLE bitmap) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    auto* b = FindObject<Bitmap>(bitmap);
    if (!b)
        return QPixmap();
    // the program writes DIB pixels as 0x00RRGGBB; the picture is opaque whatever the top byte
    QImage opaque = b->image.copy();
    // DIB sections are the RGB32 bitmaps here; those from CreateCompatibleBitmap are ARGB32 and
    // keep their alpha. A DIB pixel of 0x00102030 becomes 0xFF102030 in the separate copy, not in
    // the stored bitmap.
    if (opaque.format() == QImage::Format_RGB32)
        for (int y = 0; y < opaque.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < opaque.width(); ++x)
                line[x] |= 0xFF000000u;
        }
    return QPixmap::fromImage(opaque);
}
} // namespace dict::ui

using namespace dict::ui;

// Reads the palette afresh each time, so a theme change shows at once. COLOR_3DFACE and
// COLOR_3DSHADOW are the same numbers as COLOR_BTNFACE and COLOR_BTNSHADOW, so they land in those
// cases.
COLORREF GetSysColor(int index) {
    EnsureApp();
    QPalette p = QApplication::palette();
    switch (index) {
    case COLOR_WINDOW:
        return FromQ(p.color(QPalette::Base));
    case COLOR_WINDOWTEXT:
        return FromQ(p.color(QPalette::Text));
    case COLOR_HIGHLIGHT:
        return FromQ(p.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
        return FromQ(p.color(QPalette::HighlightedText));
    case COLOR_BTNFACE:
        return FromQ(p.color(QPalette::Button));
    case COLOR_BTNSHADOW:
        return FromQ(p.color(QPalette::Mid));
    case COLOR_GRAYTEXT:
        return FromQ(p.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT:
        return FromQ(p.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT:
        return FromQ(p.color(QPalette::Light));
    case COLOR_3DDKSHADOW:
        return FromQ(p.color(QPalette::Shadow));
    case COLOR_3DLIGHT:
        return FromQ(p.color(QPalette::Midlight));
    case COLOR_INFOTEXT:
        return FromQ(p.color(QPalette::ToolTipText));
    case COLOR_INFOBK:
        return FromQ(p.color(QPalette::ToolTipBase));
    case COLOR_WINDOWFRAME:
        return FromQ(p.color(QPalette::Shadow));
    case COLOR_BACKGROUND:
        return FromQ(p.color(QPalette::Window));
    case COLOR_SCROLLBAR:
        return FromQ(p.color(QPalette::Button));
    default:
        // Indices not listed above, even out of range, give the window background rather than an
        // error.
        return FromQ(p.color(QPalette::Window));
    }
}

// Nothing is allocated: the handle is the index plus a base, and BrushColor reverses the sum.
HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColors)
        return nullptr;
    return reinterpret_cast<HBRUSH>(kSysBrushBase + static_cast<std::uintptr_t>(index));
}

// The brush lives in g_objects until DeleteObject is called, so the caller has to delete it.
HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(NewObject(Brush{color & 0xFFFFFF}));
}

// A handle is given for each index in range, but only those that BrushColor, FontOf, SelectObject
// or SelectPalette know have an effect.
HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object >= kStockCount)
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(kStockBase + static_cast<std::uintptr_t>(object));
}

BOOL DeleteObject(HGDIOBJ object) {
    // Not a bitmap of this table, yet it has a picture: the handle belongs to the resource images,
    // which are freed elsewhere. A context that has it selected draws on its own copy.
    if (GdiBitmapPixmap(object).isNull() && !PixmapOf(object).isNull())
        return ::DestroyIcon(static_cast<HICON>(object)); // a bitmap of the resources
    std::lock_guard<std::recursive_mutex> g(g_lock);
    // an object still selected into a context is not freed under it
    for (auto& [h, d] : g_dcs)
        if (d.bitmap == object || d.font == object || d.brush == object || d.palette == object)
            return FALSE;
    // Stock and system handles are not in the table, so deleting them changes nothing and gives
    // FALSE.
    return g_objects.erase(Key(object)) ? TRUE : FALSE;
}

// Fonts are tried first, then bitmaps of the table, then resource images. With a null buffer the
// needed size is returned, and a buffer that is too small gives 0 with nothing written.
int GetObject(HGDIOBJ object, int size, void* buffer) {
    LOGFONT lf;
    if (FontOf(static_cast<HFONT>(object), lf)) {
        if (!buffer)
            return sizeof(LOGFONT);
        if (size < static_cast<int>(sizeof(LOGFONT)))
            return 0;
        std::memcpy(buffer, &lf, sizeof lf);
        return sizeof(LOGFONT);
    }
    QImage img;
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        if (auto* b = FindObject<Bitmap>(object))
            img = b->image;
    }
    bool own = !img.isNull();
    if (!own)
        img = PixmapOf(object).toImage();
    if (img.isNull())
        return 0;
    if (!buffer)
        return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP bm{};
    bm.bmWidth = img.width();
    bm.bmHeight = img.height();
    // Bitmaps are always described as 32-bit, four bytes a pixel: a width of 100 gives 400 bytes a
    // row.
    bm.bmBitsPixel = 32;
    bm.bmPlanes = 1;
    bm.bmWidthBytes = img.width() * 4;
    std::memcpy(buffer, &bm, sizeof bm);
    return sizeof(BITMAP);
}

HDC GetDC(HWND hwnd) {
    Dc d;
    // No window means the whole screen, a context that answers queries but has no surface to draw
    // on or copy from.
    if (!hwnd) {
        d.kind = DcKind::Screen;
    } else {
        if (!IsWindow(hwnd))
            return nullptr;
        d.kind = DcKind::Window;
        d.hwnd = hwnd;
        QWidget* paint = CurrentPaintWidget();
        auto w = Find(hwnd);
        // Bound only if this very window is being painted, as its frame or its client widget.
        // Otherwise widget stays null, and the context can still measure text and serve as a copy
        // source.
        if (paint && w && (paint == w->client || paint == w->widget))
            d.widget = paint;
    }
    return NewDc(std::move(d));
}

int ReleaseDC(HWND, HDC dc) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    // Memory contexts are refused because they belong to DeleteDC.
    if (!d || d->kind == DcKind::Memory)
        return 0;
    ClosePainter(*d);
    g_dcs.erase(Key(dc));
    return 1;
}

// The paint rectangle is the whole client area, not just the part that changed. EndPaint finds the
// context through ps, so without ps the caller must release it.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    HDC dc = GetDC(hwnd);
    if (ps) {
        *ps = PAINTSTRUCT{};
        ps->hdc = dc;
        ::GetClientRect(hwnd, &ps->rcPaint);
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc)
        ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// Only the display can be opened; any other driver name, or none, gives null.
HDC CreateDC(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
    if (!driver || std::strcmp(driver, "DISPLAY") != 0)
        return nullptr;
    Dc d;
    d.kind = DcKind::Screen;
    return NewDc(std::move(d));
}

// The new context has no bitmap, so drawing goes nowhere until one is selected.
HDC CreateCompatibleDC(HDC) {
    Dc d;
    d.kind = DcKind::Memory;
    return NewDc(std::move(d));
}

// Accepts contexts of any kind. Objects selected into it are not deleted, but DeleteObject is no
// longer blocked by this context.
BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return FALSE;
    ClosePainter(*d);
    g_dcs.erase(Key(dc));
    return TRUE;
}

// The type of the object is found by trying each in turn: font, brush, bitmap, then resource
// image. The previous selection is returned so that the caller can put it back; null means
// failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d || !object)
        return nullptr;
    LOGFONT lf;
    if (FontOf(static_cast<HFONT>(object), lf)) {
        // With nothing selected yet a stock font is reported, and selecting that handle later
        // works, as FontOf knows it.
        HGDIOBJ old = d->font ? d->font : GetStockObject(SYSTEM_FONT);
        d->font = object;
        return old;
    }
    COLORREF c;
    // BrushColor is false for brushes that have no colour, so the other two tests are needed to
    // accept those as brushes too.
    if (BrushColor(static_cast<HBRUSH>(object), c) || Key(object) == kStockBase + NULL_BRUSH ||
        FindObject<Brush>(object)) {
        HGDIOBJ old = d->brush ? d->brush : GetStockObject(WHITE_BRUSH);
        d->brush = object;
        return old;
    }
    // bitmaps go into memory contexts only
    if (d->kind != DcKind::Memory)
        return nullptr;
    if (FindObject<Bitmap>(object)) {
        // The open painter still draws on the old bitmap; closing it makes PainterOf open the next
        // one on the new bitmap.
        ClosePainter(*d);
        HGDIOBJ old = d->bitmap;
        d->bitmap = object;
        d->resourceCopy = QImage();
        // Null would read as failure, so the first selection returns its own handle. Selecting
        // that result again leaves the bitmap in place, so delete the context before the bitmap.
        return old ? old : object;
    }
    QPixmap p = PixmapOf(object);
    if (p.isNull())
        return nullptr;
    ClosePainter(*d);
    HGDIOBJ old = d->bitmap;
    d->bitmap = object;
    // Drawing into the context changes this copy alone; the resource image stays as it was.
    d->resourceCopy = p.toImage().convertToFormat(QImage::Format_ARGB32);
    return old ? old : object;
}

int GetDeviceCaps(HDC dc, int index) {
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        if (!FindDc(dc))
            return 0;
    }
    QScreen* s = Screen();
    switch (index) {
    case HORZRES:
        return s ? s->geometry().width() : 1024;
    case VERTRES:
        return s ? s->geometry().height() : 768;
    case BITSPIXEL:
        return s ? std::max(s->depth(), 1) : 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        // By GDI convention -1 stands for more colours than a palette of 256 can hold.
        return -1;
    case RASTERCAPS:
        return 0; // true colour: no palette device
    case SIZEPALETTE:
        return 0;
    case LOGPIXELSX:
        // Adding 0.5 rounds to the nearest whole number: 95.6 gives 96, where plain truncation
        // would give 95.
        return s ? static_cast<int>(s->logicalDotsPerInchX() + 0.5) : 96;
    case LOGPIXELSY:
        return s ? static_cast<int>(s->logicalDotsPerInchY() + 0.5) : 96;
    default:
        return 0;
    }
}

namespace {
// A colour of the context (CLR_INVALID there: never set, which reads as the given default);
// with a new colour, it is set and the old one comes back. CLR_INVALID for an unknown context.
COLORREF DcColor(HDC dc, COLORREF Dc::*field, COLORREF unset, std::optional<COLORREF> color = std::nullopt) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* s = FindDc(dc);
    if (!s)
        return CLR_INVALID;
    COLORREF old = s->*field == CLR_INVALID ? unset : s->*field;
    // Clearing the top byte keeps a stored colour distinct from the never-set marker; passing
    // CLR_INVALID stores white.
    if (color)
        s->*field = *color & 0xFFFFFF;
    return old;
}
} // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    // The defaults, black here and white for the background, are repeated in DrawText and must
    // stay the same in both places.
    return DcColor(dc, &Dc::text, RGB(0, 0, 0), color);
}

COLORREF GetTextColor(HDC dc) {
    return DcColor(dc, &Dc::text, RGB(0, 0, 0));
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    return DcColor(dc, &Dc::bk, RGB(255, 255, 255), color);
}

COLORREF GetBkColor(HDC dc) {
    return DcColor(dc, &Dc::bk, RGB(255, 255, 255));
}

int SetBkMode(HDC dc, int mode) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* s = FindDc(dc);
    // An unknown context and an unsupported mode both give 0, and the mode is left unchanged.
    if (!s || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = s->mode;
    s->mode = mode;
    return old;
}

int GetBkMode(HDC dc) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* s = FindDc(dc);
    return s ? s->mode : 0;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    return GetPixelOf(dc, x, y);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    COLORREF c;
    if (!rect || !BrushColor(brush, c))
        return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return 0;
    // The right and bottom edges are not painted: from left 10 to right 30 fills the 20 columns 10
    // to 29.
    if (QPainter* p = PainterOf(*d))
        p->fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top), ToQ(c));
    return 1;
}

int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!text || !rect)
        return 0;
    // A negative count means the text is zero-terminated; otherwise exactly count bytes are taken.
    std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(count));
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return 0;
    LOGFONT lf;
    if (!FontOf(static_cast<HFONT>(d->font ? d->font : GetStockObject(DEFAULT_GUI_FONT)), lf))
        lf = DefaultGuiFont();
    QFont font = QFontOf(lf);
    QString q = Q(s);
    q.replace("\r\n", "\n");
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    // Vertical centring and bottom alignment apply to single lines only; text of several lines
    // starts at the top.
    if (format & DT_SINGLELINE) {
        q.replace('\n', ' ');
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (!(format & DT_NOPREFIX)) {
        flags |= Qt::TextShowMnemonic;
        // The doubled ampersand is parked as a private-use character first, so that removing the
        // single ones does not touch it. "Save && &Exit" becomes "Save & Exit"; another order
        // would lose the real ampersand.
        q.replace("&&", QString(QChar(0xE000)));
        q.replace('&', QString()); // the prefix marks no mnemonic in drawn text
        q.replace(QChar(0xE000), '&');
        flags &= ~Qt::TextShowMnemonic;
    }
    QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    QFontMetrics fm(font);
    QRect bound = fm.boundingRect(r, flags, q);
    // Only the rectangle's right and bottom change and nothing is drawn. Since measuring needs
    // just the font, this works on contexts that have no surface.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + bound.width();
        rect->bottom = rect->top + bound.height();
        return bound.height();
    }
    if (QPainter* p = PainterOf(*d)) {
        // The painter is shared by later calls on this context, so the font, pen and clip set here
        // must not outlive the call.
        p->save();
        p->setFont(font);
        // Opaque mode fills behind the text only, cut to the rectangle, not the whole rectangle.
        if (d->mode == OPAQUE)
            p->fillRect(bound.intersected(r), ToQ(d->bk == CLR_INVALID ? RGB(255, 255, 255) : d->bk));
        p->setPen(ToQ(d->text == CLR_INVALID ? RGB(0, 0, 0) : d->text));
        if (!(format & DT_NOCLIP))
            p->setClipRect(r);
        p->drawText(r, flags, q);
        p->restore();
    }
    return bound.height();
}

BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy,
                DWORD rop) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dest);
    if (!d)
        return FALSE;
    QRect target(x, y, cx, cy);
    // These two need no source, so they are handled before src is looked up, and src may be null.
    if (rop == BLACKNESS || rop == WHITENESS) {
        if (QPainter* p = PainterOf(*d))
            p->fillRect(target, rop == BLACKNESS ? Qt::black : Qt::white);
        return TRUE;
    }
    if (rop != SRCCOPY)
        return FALSE;
    Dc* s = FindDc(src);
    if (!s)
        return FALSE;
    // Closing also matters when source and destination are the same context: PainterOf below then
    // opens a new painter.
    if (s->painter && s->kind == DcKind::Memory)
        ClosePainter(*s); // what was drawn into the source is in its image now
    QImage image = SourceImage(*s);
    if (image.isNull())
        return FALSE;
    // Qt scales the source rectangle to the target when their sizes differ, so BitBlt can pass
    // equal sizes and share this path.
    if (QPainter* p = PainterOf(*d))
        p->drawImage(target, image, QRect(sx, sy, scx, scy));
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop) {
    return StretchBlt(dest, x, y, cx, cy, src, sx, sy, cx, cy, rop);
}

int StretchDIBits(HDC dc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d || rop != SRCCOPY)
        return static_cast<int>(GDI_ERROR);
    // Null when no palette or the default one is selected; it matters only for DIB_PAL_COLORS.
    const Palette* pal = FindObject<Palette>(d->palette);
    QImage image = ImageOfDib(info, bits, usage, pal);
    if (image.isNull())
        return static_cast<int>(GDI_ERROR);
    // source coordinates count from the bitmap's bottom row for bottom-up bitmaps
    int srcTop = info->bmiHeader.biHeight > 0 ? image.height() - sy - scy : sy;
    // The image is already top-down, so srcTop was converted: for a bottom-up bitmap of 100 rows,
    // sy 10 and scy 20 give row 70.
    if (QPainter* p = PainterOf(*d))
        p->drawImage(QRect(x, y, cx, cy), image, QRect(sx, srcTop, scx, scy));
    return std::min(scy, image.height());
}

BOOL GradientFill(HDC dc, TRIVERTEX* v, ULONG nVertices, void* mesh, ULONG nMesh, ULONG mode) {
    // Only rectangle gradients are supported; the triangle mode is refused.
    if (!v || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    // All indices are checked before any drawing, so a bad mesh leaves the surface untouched.
    for (ULONG i = 0; i < nMesh; ++i) {
        if (rects[i].UpperLeft >= nVertices || rects[i].LowerRight >= nVertices)
            return FALSE;
    }
    QPainter* p = PainterOf(*d);
    if (!p)
        return TRUE;
    // Vertex colours have 16 bits a channel and the high byte is used: 0xFF00 becomes 255.
    auto color = [](const TRIVERTEX& t) { return QColor(t.Red >> 8, t.Green >> 8, t.Blue >> 8); };
    for (ULONG i = 0; i < nMesh; ++i) {
        const TRIVERTEX& a = v[rects[i].UpperLeft];
        const TRIVERTEX& b = v[rects[i].LowerRight];
        // The two vertices may be any opposite corners, hence min and max. A QRect made from
        // points includes both, so 1 is taken off: 0 to 100 covers columns 0 to 99.
        QRect r(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
        // The gradient runs from a to b rather than from the sorted corners, so each colour stays
        // at its own vertex even when they are swapped.
        QLinearGradient grad(mode == GRADIENT_FILL_RECT_H ? QPointF(a.x, 0) : QPointF(0, a.y),
                             mode == GRADIENT_FILL_RECT_H ? QPointF(b.x, 0) : QPointF(0, b.y));
        grad.setColorAt(0, color(a));
        grad.setColorAt(1, color(b));
        p->fillRect(r, grad);
    }
    return TRUE;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf)
        return nullptr;
    Font f{*lf};
    // The caller may have filled the whole array, so the last byte is forced to end the name.
    f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(NewObject(f));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Without a face the name stays empty, and QFontOf chooses by pitch and family instead.
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

HBITMAP CreateCompatibleBitmap(HDC, int cx, int cy) {
    if (cx <= 0 || cy <= 0 || cx > 32768 || cy > 32768)
        return nullptr;
    QImage img(cx, cy, QImage::Format_ARGB32);
    if (img.isNull())
        return nullptr;
    // A new QImage has undefined pixels, so it is filled to give a known start.
    img.fill(Qt::black);
    return static_cast<HBITMAP>(NewObject(Bitmap{img}));
}

// Only uncompressed 32-bit bitmaps are made, because the caller writes straight into the image's
// memory and no conversion takes place.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    if (!info)
        return nullptr;
    const auto& h = info->bmiHeader;
    int w = h.biWidth;
    int ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (w <= 0 || ht <= 0 || w > 32768 || ht > 32768 || h.biBitCount != 32 || h.biCompression != BI_RGB)
        return nullptr;
    QImage img(w, ht, QImage::Format_RGB32);
    if (img.isNull())
        return nullptr;
    img.fill(Qt::black);
    HGDIOBJ obj = NewObject(Bitmap{img});
    // The pointer must come from the bitmap in the table: the local img still shares its data, so
    // bits() gives the stored image pixels of its own.
    std::lock_guard<std::recursive_mutex> g(g_lock);
    // the caller writes the pixels in place: rows top-down, BGRX, as the image holds them
    if (bits)
        *bits = FindObject<Bitmap>(obj)->image.bits();
    return static_cast<HBITMAP>(obj);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0)
        return nullptr;
    Palette p;
    // The entries follow the structure in memory, so the caller must supply as many as
    // palNumEntries says.
    p.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(NewObject(std::move(p)));
}

// A null palette is allowed and goes back to the default. Null is returned only on failure, as the
// default palette has a stock handle.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d || (palette && !FindObject<Palette>(palette) && Key(palette) != kStockBase + DEFAULT_PALETTE))
        return nullptr;
    HPALETTE old = d->palette ? d->palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    d->palette = palette;
    return old;
}

// There are no hardware colours to map, so this just reports the number of entries, or 0 for the
// default palette.
UINT RealizePalette(HDC dc) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Dc* d = FindDc(dc);
    if (!d)
        return GDI_ERROR;
    auto* p = FindObject<Palette>(d->palette);
    return p ? static_cast<UINT>(p->entries.size()) : 0;
}

HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    EnsureApp();
    QPixmap p;
    // Loading from a file ignores the type at this point; type matters again for scaling and for
    // the kind of handle returned.
    if (flags & LR_LOADFROMFILE) {
        if (!name || !p.load(QString::fromUtf8(name)))
            return nullptr;
    } else if (type == IMAGE_ICON) {
        p = PixmapOf(::LoadIcon(instance, name));
    } else if (type == IMAGE_BITMAP) {
        HBITMAP b = ::LoadBitmap(instance, name);
        // The picture is taken out before the temporary handle is destroyed, and p keeps the
        // pixels.
        p = PixmapOf(b);
        ::DestroyIcon(static_cast<HICON>(static_cast<HANDLE>(b)));
    } else {
        return nullptr;
    }
    if (p.isNull())
        return nullptr;
    // A missing side counts as 32, so cx 16 with cy 0 gives 16 by 32. Bitmaps are scaled only when
    // both sides are given.
    if (type == IMAGE_ICON && (cx > 0 || cy > 0 || (flags & LR_DEFAULTSIZE))) {
        int w = cx > 0 ? cx : 32, h = cy > 0 ? cy : 32;
        p = p.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (type == IMAGE_BITMAP && cx > 0 && cy > 0) {
        p = p.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (flags & LR_LOADMAP3DCOLORS)
        p = QPixmap::fromImage(Map3DColors(p.toImage()));
    return NewImageHandle(p, type == IMAGE_ICON);
}

// Answers two queries and refuses the rest. The caller's buffer must have room for a BOOL or a
// RECT, according to the action.
BOOL SystemParametersInfo(UINT action, UINT, void* data, UINT) {
    if (!data)
        return FALSE;
    if (action == SPI_GETDRAGFULLWINDOWS) {
        // the desktops Qt runs on show a window's contents while it is dragged
        const BOOL full = TRUE;
        std::memcpy(data, &full, sizeof full);
        return TRUE;
    }
    if (action != SPI_GETWORKAREA)
        return FALSE;
    QScreen* s = Screen();
    RECT r = s ? ToRect(s->availableGeometry()) : RECT{0, 0, 1024, 768};
    std::memcpy(data, &r, sizeof r);
    return TRUE;
}

// ---- wrappers ----
CDC::~CDC() {
    // Frees a context that is still held; the derived classes clear m_hDC first because they
    // release it in their own way.
    if (m_hDC)
        ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC dc) {
    // Refuses to replace a context already held, which would otherwise be leaked.
    if (m_hDC || !dc)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}

// Hands ownership to the caller, and the destructor then has nothing to delete.
HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (m_hDC)
        return FALSE;
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    BOOL r = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    return r;
}

void CDC::FillSolidRect(const RECT* r, COLORREF c) {
    HBRUSH b = ::CreateSolidBrush(c);
    ::FillRect(m_hDC, r, b);
    ::DeleteObject(b);
}

// Best created while the window handles WM_PAINT, as only then is the context tied to a widget it
// can draw on.
CPaintDC::CPaintDC(CWnd* wnd) : m_hwnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(m_hwnd, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(m_hwnd, &m_ps);
    // EndPaint has already released the context, so the base destructor must not delete it again.
    m_hDC = nullptr;
}

// Without a window this becomes a context for the whole screen.
CClientDC::CClientDC(CWnd* wnd) : m_hwnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetDC(m_hwnd);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hwnd, m_hDC);
    m_hDC = nullptr;
}

// The result of default handling is a brush handle carried in an integer, hence the cast.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
// By Win32 convention a non-zero result says that the background has been erased.
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
