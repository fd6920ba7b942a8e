// The level meter's bitmaps: the segment table, the LED lengths, the pixels of lit and unlit
// LEDs in both orientations, the image chosen for a level, and the ranges it refuses.

#include "LevelBmp.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

namespace {
// The pixel as 0x00RRGGBB, the row counted from the bottom of the image.
DWORD Pixel(HBITMAP b, int x, int rowFromBottom) {
    BITMAP info{};
    EXPECT_TRUE(::GetObject(b, sizeof info, &info));
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, b);
    const COLORREF c = ::GetPixel(dc, x, info.bmHeight - 1 - rowFromBottom);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}

DWORD Face() {
    const COLORREF c = ::GetSysColor(COLOR_BTNFACE);
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}
} // namespace

TEST(LevelBmp, ViewMeterHasFifteenLedsOfTheRightLengthsAndPicksImagesByLevel) {
    dict::test::TestRoot root;
    CLevelBmp meter;
    ASSERT_TRUE(meter.Create(0, 0, 100, 8, FALSE, CLevelBmp::kViewRanges, 3));
    ASSERT_EQ(meter.GetSegmentCount(), 15);
    // 1 + 15 x 6 + 9 = 100: the first nine LEDs are 6 pixels long, the others 5.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(meter.GetLedLengths()[static_cast<size_t>(i)], i < 9 ? 6 : 5) << i;
    // Segment ranges: the step of the green range is 0x9FFF / 8, the last LED ends at the range's end.
    EXPECT_EQ(meter.GetSegment(0).from, 0u);
    EXPECT_EQ(meter.GetSegment(0).to, 0x13FEu);
    EXPECT_EQ(meter.GetSegment(7).to, 0x9FFFu);
    EXPECT_EQ(meter.GetSegment(8).from, 0xA000u);
    EXPECT_EQ(meter.GetSegment(14).to, 0xFFFFu);

    EXPECT_EQ(meter.GetBitmap(0), meter.GetOffBitmap());
    EXPECT_EQ(meter.GetBitmap(1), meter.GetImage(0));
    EXPECT_EQ(meter.GetBitmap(0xA000), meter.GetImage(8));
    EXPECT_EQ(meter.GetBitmap(0xFFFF), meter.GetImage(14));
    EXPECT_EQ(meter.GetBitmap(0x12345), meter.GetImage(14)) << "above the last LED: all lit";

    // Image 8: LEDs 0..8 lit (green, then the first yellow one), the rest background; a frame of
    // background around every LED.
    HBITMAP b = meter.GetImage(8);
    const DWORD face = Face();
    EXPECT_EQ(Pixel(b, 0, 3), face) << "the first line is background";
    EXPECT_EQ(Pixel(b, 1, 0), face) << "the first pixel across is background";
    EXPECT_EQ(Pixel(b, 1, 3), 0x00FF00u);
    EXPECT_EQ(Pixel(b, 6, 6), 0x00FF00u);
    EXPECT_EQ(Pixel(b, 6, 7), face) << "the last pixel across is background";
    const int led8 = 1 + 8 * 6; // LED 8 starts after the first line and eight 6-pixel LEDs
    EXPECT_EQ(Pixel(b, led8, 3), 0xFFFF00u);
    EXPECT_EQ(Pixel(b, led8 + 6, 3), face) << "LED 9 is not lit: background, not dimmed";
    EXPECT_EQ(Pixel(b, 99, 3), face);
    EXPECT_EQ(Pixel(meter.GetOffBitmap(), 3, 3), face);
}

TEST(LevelBmp, VerticalMeterStacksFromTheBottom) {
    dict::test::TestRoot root;
    const LevelRange two[] = {{0x123456, 1, 0, 99}, {0x654321, 1, 100, 200}};
    CLevelBmp meter;
    ASSERT_TRUE(meter.Create(0, 0, 6, 21, TRUE, two, 2));
    // (21 - 2 - 1) / 2 = 9 pixels each, no extra.
    EXPECT_EQ(meter.GetLedLengths()[0], 9);
    HBITMAP one = meter.GetBitmap(50);
    EXPECT_EQ(Pixel(one, 2, 1), 0x123456u) << "row 1 from the bottom is LED 0";
    EXPECT_EQ(Pixel(one, 2, 10), Face()) << "LED 1 is not lit";
    EXPECT_EQ(Pixel(meter.GetBitmap(150), 2, 10), 0x654321u);
    EXPECT_EQ(meter.GetBitmap(150), meter.GetImage(1));
}

TEST(LevelBmp, RejectsGapsZeroSegmentsAndNoRoomLeavingNoImages) {
    dict::test::TestRoot root;
    const LevelRange gap[] = {{1, 2, 0, 99}, {2, 2, 101, 200}};
    const LevelRange zero[] = {{1, 0, 0, 99}};
    const LevelRange ok[] = {{1, 4, 0, 99}};
    struct Case {
        const LevelRange* ranges;
        int count;
        int width;
    } cases[] = {{gap, 2, 100}, {zero, 1, 100}, {ok, 1, 6}};
    for (const Case& c : cases) {
        CLevelBmp meter;
        ASSERT_TRUE(meter.Create(0, 0, 100, 8, FALSE, ok, 1)) << "a good meter first";
        EXPECT_FALSE(meter.Create(0, 0, c.width, 8, FALSE, c.ranges, c.count));
        EXPECT_EQ(meter.GetBitmap(0), nullptr);
        EXPECT_EQ(meter.GetBitmap(50), nullptr);
        EXPECT_EQ(meter.GetSegmentCount(), 0);
    }
}
