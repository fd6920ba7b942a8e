// The main view's display on the offscreen window layer: the slider and volume formulas, the
// texts of the position, file and markers panels, the transport pictures, the level meter, the
// status strip's modes and priorities, the progress line's half-second rule and the markers
// panel's layout.

#include "ViewFixture.h"
#include "displayres.h"
#include "viewres.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
constexpr DWORD kRate = 8000;
constexpr DWORD kSec = kRate * 2; // bytes of one second (16-bit mono)

std::string Text(CMainView* v, UINT id) {
    char buf[256] = {};
    ::GetWindowText(::GetDlgItem(v->m_hWnd, static_cast<int>(id)), buf, sizeof buf);
    return buf;
}

[[maybe_unused]] bool Visible(CMainView* v, UINT id) {
    HWND h = ::GetDlgItem(v->m_hWnd, static_cast<int>(id));
    return h && ::IsWindowVisible(h);
}

HANDLE ImageOf(CMainView* v, UINT id, UINT msg) {
    return reinterpret_cast<HANDLE>(::SendDlgItemMessage(v->m_hWnd, static_cast<int>(id), msg, IMAGE_BITMAP, 0));
}
} // namespace

TEST(MainViewDisp, TheFirstShowHasRealPicturesAndNoOverlappingControls) {
    Fixture f(Samples(100));
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    CMainView* v = f.Make();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(f.Open(Samples(3 * kRate), "take.wav"));
    f.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(50);
    const std::string png = dict::ui::test::Screenshot(f.frame->m_hWnd, "corvane_view_open");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(f.frame->m_hWnd).empty())
        << ::testing::PrintToString(dict::ui::test::LayoutProblems(f.frame->m_hWnd));
    EXPECT_NE(Text(v, IDC_MV_FILEGROUP).find("take.wav"), std::string::npos) << Text(v, IDC_MV_FILEGROUP);
    EXPECT_EQ(Text(v, IDC_MV_LENGTH), "0:03.0 sec.");
    EXPECT_EQ(Text(v, IDC_MV_POSITION), "0:00.0 ");
    EXPECT_EQ(Text(v, IDC_MV_REMAIN), "-0:03.0 ");
    EXPECT_EQ(ImageOf(v, IDC_MV_PLAY, BM_GETIMAGE), v->GetImage(IDB_MV_PLAY));
    EXPECT_EQ(ImageOf(v, IDC_MV_STOP, BM_GETIMAGE), v->GetImage(IDB_MV_STOP_OFF)) << "nothing to stop";
    EXPECT_EQ(ImageOf(v, IDC_MV_FILEPIC, STM_GETIMAGE), v->GetImage(IDB_MV_FILEPIC));
}
