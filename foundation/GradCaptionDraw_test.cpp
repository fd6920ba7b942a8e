// The banner caption as drawn on the offscreen window layer: its background for each gradient
// style, and its text with the shadow under it.

#include "GradCaption.h"

#include "platform/ui/FrameWnd.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/UiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {
struct Host {
    dict::test::TestRoot root;
    CFrameWnd* frame = new CFrameWnd;
    Host() { frame->Create(nullptr, "caption", WS_OVERLAPPEDWINDOW, CRect(0, 0, 420, 120)); }
    ~Host() {
        if (::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
    }
};

// Within a step or two of the colour: the ends of a gradient are drawn at the pixel centres.
bool Near(DWORD got, COLORREF want) {
    auto close = [](int a, int b) { return a - b <= 3 && b - a <= 3; };
    return got != 0xFFFFFFFF && close(GetRValue(got), GetRValue(want)) &&
           close(GetGValue(got), GetGValue(want)) && close(GetBValue(got), GetBValue(want));
}

bool HasPixel(const dict::ui::test::Pixels& image, COLORREF c) {
    return std::find(image.colours.begin(), image.colours.end(), c) != image.colours.end();
}
} // namespace

// The configuration pages' banner style: the "from" colour at the left, the "to" colour at the right.
TEST(GradCaption, GradientBackgroundRunsFromEndToEndRaisedTo64) {
    Host h;
    const COLORREF from = RGB(0, 0, 128), to = RGB(90, 160, 230);
    const COLORREF shownFrom = RGB(64, 64, 128); // black components show as 64
    const struct {
        DWORD flags;
        COLORREF left, middle, right;
    } cases[] = {
        {GC_GRADIENT, shownFrom, RGB(77, 112, 179), to},
        {GC_GRADIENT | GC_LEFT | GC_SHADOW, shownFrom, RGB(77, 112, 179), to},
    };
    h.frame->ShowWindow(SW_SHOW);
    for (const auto& c : cases) {
        CGradCaption cap;
        const COLORREF colours[4] = {RGB(255, 255, 255), 0, from, to};
        ASSERT_TRUE(cap.Create(CRect(10, 10, 410, 40), h.frame, c.flags, "", colours));
        dict::ui::test::Pump(30);
        const auto image =
            dict::ui::test::PixelsOf(dict::ui::test::Screenshot(cap.m_hWnd, "ringmoor_grad_caption"));
        EXPECT_TRUE(Near(image.At(0, 15), c.left)) << c.flags;
        EXPECT_TRUE(Near(image.At(200, 15), c.middle)) << c.flags;
        EXPECT_TRUE(Near(image.At(399, 15), c.right)) << c.flags;
        cap.DestroyWindow();
    }
}

TEST(GradCaption, DrawsItsTextOverAShadowInItsOwnFont) {
    Host h;
    CGradCaption cap;
    ASSERT_TRUE(
        cap.Create(CRect(10, 10, 410, 40), h.frame, GC_LEFT | GC_GRADIENT | GC_SHADOW, "Sound", nullptr));
    LOGFONT lf{};
    cap.GetLogFont(&lf);
    LOGFONT gui{};
    ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
    EXPECT_STREQ(lf.lfFaceName, gui.lfFaceName) << "starts in the default GUI font";
    lf.lfHeight = 24;
    lf.lfWeight = FW_BOLD;
    cap.SetLogFont(&lf);
    LOGFONT back{};
    cap.GetLogFont(&back);
    EXPECT_EQ(back.lfHeight, 24);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    char text[32] = {};
    ::GetWindowText(cap.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Sound");

    h.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(30);
    const std::string png = dict::ui::test::Screenshot(h.frame->m_hWnd, "ringmoor_grad_caption_text");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(h.frame->m_hWnd).empty());
    const auto band =
        dict::ui::test::PixelsOf(dict::ui::test::Screenshot(cap.m_hWnd, "ringmoor_grad_caption_band"));
    EXPECT_TRUE(HasPixel(band, RGB(255, 255, 255))) << "white text";
    EXPECT_TRUE(HasPixel(band, RGB(0, 0, 0))) << "black shadow";
}
