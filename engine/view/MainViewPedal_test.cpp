// The foot pedals driving the main view through a virtual joystick pedal (the view need not
// have the focus), and the drag of the file picture, which hands a drop target the file.

#include "ViewFixture.h"
#include "FootCtrl.h"
#include "JoyVirtual.h"
#include "OleDataSource.h"
#include "displayres.h"
#include "viewres.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
constexpr DWORD kRate = 8000;
constexpr DWORD kSec = kRate * 2;

struct DropHookGuard {
    explicit DropHookGuard(dict::ui::DropHook h) { dict::ui::SetDropHook(std::move(h)); }
    ~DropHookGuard() { dict::ui::SetDropHook(nullptr); }
};
} // namespace

TEST(MainViewPedal, PedalsPlayStopWithStepBackAndRewindOrSkip) {
    Fixture f(Samples(100), 2);
    dict::mm::JoyVirtual joy(0, "Desk Pedal");
    f.opts.SetBool("FCEnable", TRUE, FALSE);
    f.opts.SetInt("FCDevMainID", static_cast<int>(FC_KIND_JOYSTICK), FALSE);
    f.opts.SetStr("FCDevName", "Desk Pedal", FALSE);
    f.opts.SetInt("FCTimeScan", 10, FALSE);
    // pedal 1 plays while held and steps back 2 s on release; pedal 2 rewinds 5 s
    const int funcs[5] = {0, 6, 1, 0, 0};
    f.opts.SetArr("FCPedalFunc", funcs, 5, FALSE);
    f.opts.SetDouble("FCStopStep", 2.0, FALSE);
    f.opts.SetDouble("FCBackStep", 5.0, FALSE);
    f.opts.SetDouble("FCForwStep", 3.0, FALSE);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(30 * kRate)));
    ASSERT_GT(v->GetFootHandle(), 0) << "the view took the pedal";

    v->SetPos(20 * kSec, TRUE, FALSE);
    joy.SetButtons(1);
    ASSERT_TRUE(f.Until([&] { return v->IsPlayingNow() != FALSE; }, 3000)) << "pressing pedal 1 plays";
    ASSERT_TRUE(f.Until([&] { return v->GetPos() > 20 * kSec + kSec / 4; }, 5000));
    joy.SetButtons(0);
    ASSERT_TRUE(f.Until([&] { return !v->IsPlayingNow(); }, 3000)) << "releasing it stops";
    const DWORD stopped = v->GetPos();
    EXPECT_LT(stopped, 20 * kSec) << "and steps back 2 s from where it was";
    EXPECT_GE(stopped, 18 * kSec);

    // pedal 2 (both buttons of the stick) rewinds by the back step
    v->SetPos(12 * kSec, TRUE, FALSE);
    joy.SetButtons(3);
    ASSERT_TRUE(f.Until([&] { return v->GetPos() == 7 * kSec; }, 3000)) << v->GetPos();
    joy.SetButtons(0);
    dict::ui::test::Pump(60);
    EXPECT_EQ(v->GetPos(), 7 * kSec) << "the release of a step pedal does nothing";
    // the same pedal set to skip forward
    const int skip[5] = {0, 6, 5, 0, 0};
    f.opts.SetArr("FCPedalFunc", skip, 5, FALSE);
    joy.SetButtons(3);
    ASSERT_TRUE(f.Until([&] { return v->GetPos() == 10 * kSec; }, 3000)) << v->GetPos();
    joy.SetButtons(0);
    dict::ui::test::Pump(60);
    EXPECT_FALSE(v->IsPlayingNow());
}

TEST(MainViewPedal, PedalActionsOnTheirOwn) {
    Fixture f(Samples(100), 1);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(30 * kRate)));
    f.opts.SetDouble("FCBackSpeed", 2.0, FALSE);
    // action 2 while playing forward turns playback backward at once, and the release stops it
    const int back[5] = {0, 2, 0, 0, 0};
    f.opts.SetArr("FCPedalFunc", back, 5, FALSE);
    v->SetPos(10 * kSec, TRUE, FALSE);
    ASSERT_TRUE(v->StartPlayView(FALSE, 1.0));
    ::SendMessage(v->m_hWnd, WM_FCPEDAL, 1, 1);
    EXPECT_TRUE(v->IsPlayingNow()) << "no stop in between";
    EXPECT_TRUE(v->IsBackward());
    EXPECT_DOUBLE_EQ(v->GetSpeed(), 2.0);
    ::SendMessage(v->m_hWnd, WM_FCPEDAL, 0, 1);
    EXPECT_FALSE(v->IsPlayingNow());
    // pedals outside the table and a failing device do nothing
    ::SendMessage(v->m_hWnd, WM_FCPEDAL, 1, 7);
    EXPECT_FALSE(v->IsPlayingNow());
}

TEST(MainViewPedal, DraggingTheFilePictureDropsTheFilesPath) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(2 * kRate), "letter.wav"));
    f.frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(30);
    // the drop target: it takes the offer and reads both formats, as a file manager does
    std::vector<std::string> dropped;
    std::string named;
    int drops = 0;
    DropHookGuard hook([&](const QMimeData&, DWORD allowed) -> DROPEFFECT {
        EXPECT_EQ(allowed, static_cast<DWORD>(DROPEFFECT_COPY));
        ++drops;
        return DROPEFFECT_COPY;
    });
    auto read = [&] {
        std::vector<std::uint8_t> list, name;
        COleDragSource* src = v->GetDragSource();
        if (!src || !src->BytesOf(CF_HDROP, list) || !src->BytesOf(COleDragSource::FileNameFormat(), name))
            return;
        dropped = dict::ui::ParseDropFiles(list.data(), list.size());
        named.assign(name.begin(), name.end());
        if (!named.empty() && named.back() == '\0')
            named.pop_back();
    };
    RECT pic{};
    ::GetWindowRect(::GetDlgItem(v->m_hWnd, IDC_MV_FILEPIC), &pic);
    POINT at{(pic.left + pic.right) / 2, (pic.top + pic.bottom) / 2};
    ::ScreenToClient(v->m_hWnd, &at);
    dict::ui::test::MoveMouse(v->m_hWnd, at.x, at.y);
    ASSERT_TRUE(f.Until([&] { return v->IsFileHovered() != FALSE; }, 2000))
        << "the picture is ready after a rest";
    ::SendMessage(v->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    EXPECT_EQ(drops, 1);
    read();
    EXPECT_EQ(dropped, std::vector<std::string>{f.File("letter.wav")});
    EXPECT_EQ(named, f.File("letter.wav")) << "the unchanged saved file itself, no copy";

    // a selection travels as a temporary copy of just that part
    dropped.clear();
    v->SetSelection(kSec / 2, kSec);
    EXPECT_EQ(v->StartDrag(1, TRUE), static_cast<DROPEFFECT>(DROPEFFECT_COPY));
    read();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_NE(dropped[0], f.File("letter.wav"));
    EXPECT_EQ(WavData(dropped[0]).size(), kSec / 2);
    // a link to part of a sound is refused before any drag
    EXPECT_EQ(v->StartDrag(2, TRUE), static_cast<DROPEFFECT>(DROPEFFECT_NONE));
    EXPECT_EQ(drops, 2);
}
