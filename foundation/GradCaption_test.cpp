// The gradient caption: its palette (both ends raised to at least 64), the column indexes of
// its gradients, the percentage marker and its drawing on the offscreen window layer.

#include "GradCaption.h"

#include "FrameWnd.h"
#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

namespace {
struct Host {
    dict::test::TestRoot root;
    CFrameWnd* frame = new CFrameWnd;
    Host() { frame->Create(nullptr, "caption", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 120)); }
    ~Host() {
        if (::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
    }
};
} // namespace

TEST(GradCaption, PaletteRunsFromTheToColourToNearlyTheFromColourAndNeverBelow64) {
    Host h;
    CGradCaption cap;
    const COLORREF colours[4] = {RGB(255, 255, 255), 0, RGB(0, 0, 0), RGB(200, 100, 40)};
    ASSERT_TRUE(cap.Create(CRect(0, 0, 256, 20), h.frame, GC_GRADIENT | GC_LEFT, "Recording", colours));
    const auto& pal = cap.GetPalette();
    EXPECT_EQ(pal[0], RGB(200, 100, 64)) << "blue 40 is raised to 64";
    // entry i = t - i (t - f) / 256, black "from" counted as 64
    EXPECT_EQ(pal[128], RGB(200 - 128 * 136 / 256, 100 - 128 * 36 / 256, 64));
    EXPECT_EQ(pal[255], RGB(200 - 255 * 136 / 256, 100 - 255 * 36 / 256, 64));
    EXPECT_GE(GetRValue(pal[255]), 64) << "a black end shows as 64, 64, 64 at most";
}

TEST(GradCaption, ColumnIndexesOfTheGradients) {
    Host h;
    const struct {
        DWORD flags;
        int at0, at128, at255;
    } cases[] = {
        {GC_GRADIENT, 255, 127, 0},  // from at the left to to at the right
        {GC_VGRADIENT, 128, 0, 127}, // to in the middle
        {GC_CENTER, 255, 255, 255},  // plain from colour
    };
    for (const auto& c : cases) {
        CGradCaption cap;
        ASSERT_TRUE(cap.Create(CRect(0, 0, 256, 20), h.frame, c.flags, "x", nullptr));
        const auto& col = cap.GetColumnIndexes();
        ASSERT_EQ(col.size(), 256u);
        EXPECT_EQ(col[0], c.at0) << c.flags;
        EXPECT_EQ(col[128], c.at128) << c.flags;
        EXPECT_EQ(col[255], c.at255) << c.flags;
        cap.DestroyWindow();
    }
}

TEST(GradCaption, DrawsItsTextAndMarkerAtFirstShow) {
    Host h;
    CGradCaption cap;
    const COLORREF colours[4] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 128), RGB(90, 160, 230)};
    ASSERT_TRUE(cap.Create(CRect(8, 8, 360, 36), h.frame, GC_GRADIENT | GC_LEFT | GC_SHADOW,
                           "Sound Activation", colours));
    LOGFONT lf{};
    cap.GetLogFont(&lf);
    lf.lfWeight = FW_BOLD;
    cap.SetLogFont(&lf);
    cap.SetPercent(50);
    EXPECT_EQ(cap.GetPercent(), 50);
    cap.SetText("Recording 50 %");
    EXPECT_EQ(cap.GetCaptionText(), "Recording 50 %");
    h.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(30);
    const std::string png = dict::ui::test::Screenshot(h.frame->m_hWnd, "grad_caption");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(h.frame->m_hWnd).empty());
}
