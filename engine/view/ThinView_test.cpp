// The thin view's position time: which digits, colons and minus sign it draws where, its
// progress fill, and the strip drawn from the program's own digit picture.

#include "ThinView.h"

#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

namespace {
// A strip whose digit n is one ink pixel in row n + 1 of its first column, so that the pixels
// tell which digit was drawn (the strip's first pixel is its background).
ThinDigits MarkedDigits() {
    ThinDigits d;
    d.cellWidth = 5;
    d.height = 11;
    d.pixels.assign(50 * 11, 0xFFFFFF);
    for (int n = 0; n < 10; ++n)
        d.pixels[static_cast<size_t>((n + 1) * 50 + n * 5)] = 0;
    return d;
}

constexpr DWORD kInk = 0x000080;
constexpr int kTop = 0; // an image of the cell height

// The digit drawn at x (-1 none).
int DigitAt(const ThinTimeImage& img, int x) {
    for (int n = 0; n < 10; ++n)
        if (img.At(x, kTop + n + 1) == kInk)
            return n;
    return -1;
}
} // namespace

TEST(ThinTime, HoursMinutesAndSecondsWithTheirColons) {
    const ThinDigits d = MarkedDigits();
    const int digitX[6] = {8, 14, 22, 28, 36, 42};
    // 1 h 2 min 3 s: the hours digit 1, a colon, 02, a colon, 03 (no tens of hours)
    ThinTimeImage img = DrawThinTime(d, FALSE, 60, 9, 3723, 7200, FALSE);
    ASSERT_EQ(img.width, 60);
    EXPECT_EQ(DigitAt(img, digitX[0]), -1);
    const int expect[5] = {1, 0, 2, 0, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(DigitAt(img, digitX[i + 1]), expect[i]) << i;
    for (int row : {3, 6}) {
        EXPECT_EQ(img.At(20, row), kInk) << "colon after the hours";
        EXPECT_EQ(img.At(34, row), kInk) << "colon after the minutes";
    }
    // 45 s: 0:45, the minutes digit always drawn, no hour colon
    img = DrawThinTime(d, FALSE, 60, 9, 45, 7200, FALSE);
    EXPECT_EQ(DigitAt(img, digitX[1]), -1);
    EXPECT_EQ(DigitAt(img, digitX[2]), -1);
    EXPECT_EQ(DigitAt(img, digitX[3]), 0);
    EXPECT_EQ(DigitAt(img, digitX[4]), 4);
    EXPECT_EQ(DigitAt(img, digitX[5]), 5);
    EXPECT_NE(img.At(20, 3), kInk);
    EXPECT_EQ(img.At(34, 3), kInk);
}

TEST(ThinTime, RemainingTimeHasAMinusAndTheFillShowsTheProgress) {
    const ThinDigits d = MarkedDigits();
    // 100 s of 160 s played: 60 s remain, shown as -1:00; before a 1 the minus starts 2 pixels
    // before the digit
    ThinTimeImage img = DrawThinTime(d, FALSE, 60, 9, 100, 160, TRUE);
    EXPECT_EQ(DigitAt(img, 28), 1);
    for (int x = 26; x < 29; ++x)
        EXPECT_EQ(img.At(x, 5), kInk) << x;
    EXPECT_NE(img.At(25, 5), kInk);
    // 40 s remaining: -0:40, the minus 5 pixels before the 0
    img = DrawThinTime(d, FALSE, 60, 9, 120, 160, TRUE);
    for (int x = 23; x < 26; ++x)
        EXPECT_EQ(img.At(x, 5), kInk) << x;
    // the played part has its own background: 120 of 160 s of 60 pixels is 45 pixels
    EXPECT_EQ(img.At(44, 8), 0xC0E0FFu);
    EXPECT_EQ(img.At(45, 8), 0xFFFFFFu);
}
