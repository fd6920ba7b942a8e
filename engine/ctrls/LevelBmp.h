#pragma once
// A level meter of coloured LED segments drawn once as a set of bitmaps: one with no LED lit and
// one for each number of lit LEDs. The view picks the bitmap of the current level.

#include "Gdi.h"
#include "WinTypes.h"

#include <vector>

// One colour range of the meter (four 32-bit fields).
struct LevelRange {
    DWORD colour;   // the pixel value as written into a 32-bit DIB: 0x00RRGGBB
    DWORD segments; // LEDs of the range; never 0
    DWORD from;     // lowest level of the range
    DWORD to;       // highest level of the range
};
static_assert(sizeof(LevelRange) == 16, "a range is 16 bytes");

struct LevelSegment {
    DWORD colour = 0;
    int flag = 1;
    DWORD from = 0;
    DWORD to = 0;
};

class CLevelBmp {
public:
    CLevelBmp() = default;
    ~CLevelBmp();
    CLevelBmp(const CLevelBmp&) = delete;
    CLevelBmp& operator=(const CLevelBmp&) = delete;

    // Builds the bitmaps for the rectangle (only its size counts); FALSE and no images on any
    // failure (ranges not contiguous, a range without LEDs, no room, no bitmap).
    BOOL Create(int left, int top, int right, int bottom, BOOL vertical, const LevelRange* ranges, int count);
    // The bitmap of a level: the all-off one for 0, all lit above the last LED; null without images.
    HBITMAP GetBitmap(DWORD level) const;
    void Free();

    int GetSegmentCount() const { return static_cast<int>(m_segments.size()); }
    const LevelSegment& GetSegment(int i) const { return m_segments[static_cast<size_t>(i)]; }
    // The length of each LED in pixels along the meter.
    const std::vector<int>& GetLedLengths() const { return m_ledLength; }
    HBITMAP GetOffBitmap() const { return m_off; }
    HBITMAP GetImage(int i) const { return m_images[static_cast<size_t>(i)]; }

    // The meter of the main view: 8 green, 5 yellow and 2 red LEDs over 0..0xFFFF.
    static const LevelRange kViewRanges[3];

private:
    HBITMAP MakeImage(HDC dc, int lit, DWORD background);

    std::vector<LevelSegment> m_segments;
    std::vector<int> m_ledLength;
    RECT m_rect{0, 0, 0, 0};
    BOOL m_vertical = FALSE;
    std::vector<HBITMAP> m_images;
    HBITMAP m_off = nullptr;
};
