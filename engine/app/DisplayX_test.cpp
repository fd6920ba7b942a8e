// The recorder's main window on a private X desktop: at its first show the menu bar, the
// toolbar and the view lie one below the other, none covering the next, and the frame holds
// the whole form.

#include "MainApp.h"
#include "MainFrame.h"

#include "InstalledProduct.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WindowHooks.h"
#include "XTestServer.h"

#include <gtest/gtest.h>

// This test program is the interactive recorder edition.
#include "LuntEditionTest.h"

namespace {
int AnswerBox(HWND, const char*, const char*, UINT) {
    return IDOK;
}
} // namespace

TEST(DisplayX, MenuBarToolbarAndViewDoNotCoverEachOtherAtTheFirstShow) {
    dict::ui::test::XTestServer& x = dict::ui::test::XTestServer::Shared();
    if (!x.Ok())
        GTEST_SKIP() << "no Xvfb";
    dict::test::TestRoot root;
    dict::ui::SetMessageBoxHook(&AnswerBox);
    ASSERT_TRUE(SetProductVer(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\BENTUserver\\ProductVersion", 2, 41));
    const char* args[] = {"corvane"};
    CMainApp::SetArgs(1, const_cast<char**>(args));
    ASSERT_TRUE(theApp.InitInstance());
    CMainFrame* frame = GetMainFrame();
    ASSERT_TRUE(frame && frame->GetToolBar());
    dict::ui::test::Pump(800);
    RECT frameClient{}, bar{}, view{};
    ::GetClientRect(frame->m_hWnd, &frameClient);
    ::GetWindowRect(frame->GetToolBar()->m_hWnd, &bar);
    ::GetWindowRect(frame->GetViewWnd(), &view);
    POINT origin{0, 0};
    ::ClientToScreen(frame->m_hWnd, &origin);
    EXPECT_GE(bar.top, origin.y) << "the menu bar covers the toolbar";
    EXPECT_GE(view.top, bar.bottom) << "the toolbar covers the view";
    EXPECT_LE(view.bottom, origin.y + frameClient.bottom) << "the form is cut at the bottom";
    dict::ui::test::Screenshot(frame->m_hWnd, "corvane_main_window_x");
    frame->DestroyWindow();
    theApp.ExitInstance();
    dict::ui::SetMessageBoxHook(nullptr);
}
