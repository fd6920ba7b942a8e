/*
 * Splits an ordered list of level ranges into LED segments and draws the meter's pictures in
 * advance, so a change of level costs only a lookup. Create checks the ranges, fills the segment
 * and length tables, then has MakeImage draw the off bitmap and one bitmap per segment. Segments,
 * lengths and images share one index: image i has LEDs 0 to i lit. GetBitmap finds the segment
 * that holds a level and returns its image. The object owns the bitmaps, so a handle it gave out
 * ends with the next Create, Free or destruction.
 */
#include "LevelBmp.h"

const LevelRange CLevelBmp::kViewRanges[3] = {
    {0x00FF00, 8, 0, 0x9FFF},
    {0xFFFF00, 5, 0xA000, 0xEFFF},
    {0xFF0000, 2, 0xF000, 0xFFFF},
};

CLevelBmp::~CLevelBmp() {
    Free();
}

void CLevelBmp::Free() {
    // A Create that fails while drawing leaves a null at the end of the list, hence the test
    // before each delete.
    for (HBITMAP b : m_images)
        if (b)
            ::DeleteObject(b);
    m_images.clear();
    if (m_off)
        ::DeleteObject(m_off);
    m_off = nullptr;
    m_segments.clear();
    m_ledLength.clear();
}

BOOL CLevelBmp::Create(int left, int top, int right, int bottom, BOOL vertical, const LevelRange* ranges,
                       int count) {
    Free();
    m_rect = RECT{left, top, right, bottom};
    m_vertical = vertical;
    if (!ranges || count <= 0)
        return FALSE;
    for (int r = 0; r < count; ++r) {
        if (ranges[r].segments == 0 || ranges[r].to < ranges[r].from)
            return FALSE;
        if (r > 0 && ranges[r].from != ranges[r - 1].to + 1)
            return FALSE;
    }
    for (int r = 0; r < count; ++r) {
        const LevelRange& g = ranges[r];
        const DWORD step = (g.to - g.from) / g.segments;
        for (DWORD m = 0; m < g.segments; ++m) {
            LevelSegment s;
            s.colour = g.colour;
            s.from = g.from + m * step;
            // The last LED takes what the division drops: 0 to 99 with 4 LEDs has step 24, giving
            // 0-23, 24-47, 48-71 and 72-99.
            s.to = m + 1 == g.segments ? g.to : g.from + m * step + step - 1;
            m_segments.push_back(s);
        }
    }
    const int width = right - left, height = bottom - top;
    const int n = static_cast<int>(m_segments.size());
    const int length = vertical ? height : width;
    const int thick = vertical ? width : height;
    // n is at least 1 here, because each range passed the segment check. For 50 pixels and 4 LEDs
    // f is 45 / 4 = 11 and extra is 50 - 48 - 1 = 1, so the lengths are 12, 11, 11 and 11.
    const int f = (length - n - 1) / n;
    if (width <= 0 || height <= 0 || f <= 0 || thick < 1) {
        Free();
        return FALSE;
    }
    int extra = length - n * (f + 1) - 1;
    for (int i = 0; i < n; ++i)
        m_ledLength.push_back(f + (i < extra ? 1 : 0));

    HDC dc = ::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc) {
        Free();
        return FALSE;
    }
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // A COLORREF keeps red in its low byte and a 32-bit DIB pixel keeps blue there, so the two
    // change places: 0x0064C8F0 becomes 0x00F0C864.
    const DWORD background = (static_cast<DWORD>(GetRValue(face)) << 16) |
                             (static_cast<DWORD>(GetGValue(face)) << 8) | GetBValue(face);
    bool ok = true;
    m_off = MakeImage(dc, -1, background);
    ok = m_off != nullptr;
    for (int o = 0; ok && o < n; ++o) {
        HBITMAP b = MakeImage(dc, o, background);
        ok = b != nullptr;
        m_images.push_back(b);
    }
    ::DeleteDC(dc);
    if (!ok) {
        Free();
        return FALSE;
    }
    return TRUE;
}

HBITMAP CLevelBmp::MakeImage(HDC dc, int lit, DWORD background) {
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows top-down in memory; the meter counts lines from the bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) {
        if (bmp)
            ::DeleteObject(bmp);
        return nullptr;
    }
    DWORD* px = static_cast<DWORD*>(bits);
    for (int i = 0; i < width * height; ++i)
        px[i] = background;
    if (lit < 0)
        return bmp;
    const int thick = m_vertical ? width : height;
    // Pixel at position t along the meter and c across it, t and c counted as rows of a bottom-up
    // bitmap: line 0 is the image's bottom line (memory row height - 1).
    auto put = [&](int t, int c, DWORD colour) {
        const int row = m_vertical ? t : c;
        const int col = m_vertical ? c : t;
        px[(height - 1 - row) * width + col] = colour;
    };
    int t = 1; // one background line first
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const DWORD colour = static_cast<int>(i) <= lit ? m_segments[i].colour : background;
        // The border across the meter stays background: with thick 8 only c 1 to 6 are coloured.
        for (int k = 0; k < m_ledLength[i]; ++k, ++t)
            for (int c = 1; c + 1 < thick; ++c)
                put(t, c, colour);
    }
    return bmp;
}

HBITMAP CLevelBmp::GetBitmap(DWORD level) const {
    if (m_images.empty())
        return nullptr;
    // Zero is tested before the search, since a first segment starting at 0 would match it and
    // light an LED.
    if (level == 0)
        return m_off;
    if (level > m_segments.back().to)
        return m_images.back();
    // With kViewRanges, level 0x13FF is the start of segment 1, so two LEDs are lit.
    for (size_t i = 0; i < m_segments.size(); ++i)
        if (level >= m_segments[i].from && level <= m_segments[i].to)
            return m_images[i];
    // Reached by a nonzero level below the first range when that range does not start at 0.
    return nullptr;
}
