// Frames and views: a frame loaded from the resources of one id, its form view made from a
// dialog template by run-time class, the initial update, command routing, layout and the
// order in which a closing frame takes itself and its view down.

#include "DataExchange.h"
#include "FormView.h"
#include "FrameWnd.h"
#include "Menu.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinApp.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

using dict::ui::test::Pump;

namespace {
// Shared by all the tests here and written even by destructors, so each test clears it before
// making a frame. The order of the entries is what gets compared.
std::vector<std::string> g_log;

// A form with one edit field. CreateView makes it through its run-time class, which needs the
// dynamic creation macros and a constructor without arguments.
class CTestForm : public CFormView {
    DECLARE_DYNCREATE(CTestForm)
public:
    CTestForm() : CFormView(IDD_FORM) {}
    ~CTestForm() override { g_log.push_back("~view"); }
    CString m_level = "42";
    // Counts finished initial updates: 0 after LoadFrame, 1 after InitialUpdateFrame.
    int m_updates = 0;
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_LEVEL, m_level); }
    void OnInitialUpdate() override {
        CFormView::OnInitialUpdate();
        ++m_updates;
    }

protected:
    // The frame handles ID_PLAY too, so the log entry tells which of the two received the command.
    void OnPlay() { g_log.push_back("view play"); }
    afx_msg void OnDestroy() {
        g_log.push_back("view destroy");
        CView::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestForm, CFormView)
BEGIN_MESSAGE_MAP(CTestForm, CFormView)
    ON_COMMAND(ID_PLAY, &CTestForm::OnPlay)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class CTestFrame : public CFrameWnd {
public:
    ~CTestFrame() override { g_log.push_back("~frame"); }
    // The state that OnUpdateTop shows as the check mark of ID_VIEW_TOP.
    BOOL m_onTop = TRUE;

protected:
    void OnNew() { g_log.push_back("frame new"); }
    void OnPlay() { g_log.push_back("frame play"); }
    void OnUpdateTop(CCmdUI* ui) { ui->SetCheck(m_onTop); }
    // Does nothing, but gives the item a command handler, as items without one are greyed.
    void OnTop() {}
    afx_msg void OnDestroy() {
        g_log.push_back("frame destroy");
        CFrameWnd::OnDestroy();
    }
    afx_msg void OnNcDestroy() {
        // Logged before the base call, because that call ends with the frame deleting itself;
        // "~frame" therefore follows this entry.
        g_log.push_back("frame ncdestroy");
        CFrameWnd::OnNcDestroy();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
    ON_COMMAND(ID_FILE_NEW, &CTestFrame::OnNew)
    ON_COMMAND(ID_PLAY, &CTestFrame::OnPlay)
    ON_COMMAND(ID_VIEW_TOP, &CTestFrame::OnTop)
    ON_UPDATE_COMMAND_UI(ID_VIEW_TOP, &CTestFrame::OnUpdateTop)
    ON_WM_DESTROY()
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CTestFrame* MakeFrame() {
    // Made with new because the frame deletes itself with its window. The context may live on the
    // stack, since it is needed only while LoadFrame runs.
    auto* frame = new CTestFrame;
    CCreateContext ctx;
    ctx.m_pNewViewClass = RUNTIME_CLASS(CTestForm);
    // EXPECT rather than ASSERT, which can only be used in functions returning void.
    EXPECT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW, nullptr, &ctx));
    return frame;
}
} // namespace

TEST(FrameWnd, LoadFrameBuildsMenuAcceleratorsAndFormViewThenUpdatesOnce) {
    dict::test::TestRoot root;
    g_log.clear();
    CTestFrame* frame = MakeFrame();
    ASSERT_NE(frame->m_hWnd, nullptr);
    EXPECT_NE(frame->m_hAccelTable, nullptr);
    ASSERT_NE(frame->GetMenu(), nullptr);
    EXPECT_EQ(frame->GetMenu()->GetMenuItemCount(), 2u);

    HWND pane = GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST);
    ASSERT_NE(pane, nullptr);
    // The cast succeeds only if the pane's window belongs to an object made through the run-time
    // class named in the context.
    auto* view = dynamic_cast<CTestForm*>(CWnd::FromHandlePermanent(pane));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(GetWindowLong(pane, GWL_STYLE) & WS_CHILD);
    EXPECT_FALSE(GetWindowLong(pane, GWL_STYLE) & WS_CAPTION);
    ASSERT_NE(view->GetDlgItem(IDC_LEVEL), nullptr) << "the form's controls come from its template";
    EXPECT_EQ(view->GetParentFrame(), frame);
    // Creating the view must not update it; that is left to InitialUpdateFrame.
    EXPECT_EQ(view->m_updates, 0);

    frame->InitialUpdateFrame(nullptr, TRUE);
    EXPECT_EQ(view->m_updates, 1);
    EXPECT_EQ(frame->GetActiveView(), view);
    CString level;
    view->GetDlgItemText(IDC_LEVEL, level);
    EXPECT_EQ(level, "42") << "the initial update moves the members into the controls";
    // Now the other direction: the control's text goes back into the member.
    view->SetDlgItemText(IDC_LEVEL, "7");
    EXPECT_TRUE(view->UpdateData(TRUE));
    EXPECT_EQ(view->m_level, "7");

    // the pane fills the client area, above the status bar when there is one
    CWnd status;
    // The layout finds the status bar by its id alone, so a plain static control 20 high will do.
    ASSERT_TRUE(status.Create("STATIC", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 20), frame, AFX_IDW_STATUS_BAR));
    frame->MoveWindow(50, 50, 400, 300);
    frame->RecalcLayout();
    CRect client, paneRect, barRect;
    frame->GetClientRect(&client);
    GetWindowRect(pane, &paneRect);
    status.GetWindowRect(&barRect);
    // Window rectangles come in screen coordinates and must be converted before they can be
    // compared with the client rectangle.
    frame->ScreenToClient(&paneRect);
    frame->ScreenToClient(&barRect);
    EXPECT_EQ(paneRect.Width(), client.Width());
    EXPECT_EQ(paneRect.top, 0);
    EXPECT_EQ(paneRect.bottom, barRect.top);
    EXPECT_EQ(barRect.bottom, client.bottom);
    frame->SetMessageText("Ready");
    CString said;
    status.GetWindowText(said);
    EXPECT_EQ(said, "Ready");
    frame->SetTitle("Recorder - a.wav");
    frame->OnUpdateFrameTitle(TRUE);
    frame->GetWindowText(said);
    EXPECT_EQ(said, "Recorder - a.wav");
    dict::ui::test::Screenshot(frame->m_hWnd, "frame_form_view");
    // This object lives on the stack, so its window is ended here, ahead of the frame's. After the
    // next call the frame pointer is no longer valid.
    status.DestroyWindow();
    frame->DestroyWindow();
}

TEST(FrameWnd, CommandsGoToTheActiveViewFirstAndMenuItemsAskTheRoute) {
    dict::test::TestRoot root;
    g_log.clear();
    CTestFrame* frame = MakeFrame();
    frame->InitialUpdateFrame(nullptr, TRUE);
    // Both classes handle ID_PLAY, and the view stops it before the frame's handler runs. The view
    // has no handler for ID_FILE_NEW, so that one falls through to the frame.
    frame->SendMessage(WM_COMMAND, ID_PLAY, 0);
    frame->SendMessage(WM_COMMAND, ID_FILE_NEW, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"view play", "frame new"}));

    // accelerators of the frame work while the focus is in the form
    g_log.clear();
    // The edit field is a grandchild of the frame: the pane is looked up first, then the control
    // inside it.
    HWND level = GetDlgItem(GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST), IDC_LEVEL);
    SetFocus(level);
    Pump(20);
    dict::ui::test::PressKey(level, VK_F5);
    dict::ui::test::WaitFor([] { return !g_log.empty(); });
    EXPECT_EQ(g_log, std::vector<std::string>{"view play"});

    // before a popup opens: handled items enabled, others greyed, update handlers run
    CMenu* menu = frame->GetMenu();
    CMenu* file = menu->GetSubMenu(0);
    CMenu* view = menu->GetSubMenu(1);
    // The low word of lParam is the popup's position, 0 here and 1 for the second menu; a zero
    // high word says it is not the window menu, which OnInitMenuPopup would skip.
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file->m_hMenu), 0);
    EXPECT_FALSE(file->GetMenuState(ID_FILE_NEW, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(file->GetMenuState(ID_APP_EXIT, MF_BYCOMMAND) & MF_GRAYED) << "no handler anywhere";
    // The flag is tried both ways, with the message sent again each time, since the check mark is
    // refreshed only when the popup is about to open.
    frame->m_onTop = FALSE;
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view->m_hMenu), 1);
    EXPECT_FALSE(view->GetMenuState(ID_VIEW_TOP, MF_BYCOMMAND) & MF_CHECKED);
    frame->m_onTop = TRUE;
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view->m_hMenu), 1);
    EXPECT_TRUE(view->GetMenuState(ID_VIEW_TOP, MF_BYCOMMAND) & MF_CHECKED);
    frame->DestroyWindow();
}

TEST(FrameWnd, CloseDestroysFrameThenViewAndEndsTheLoopOfTheMainWindow) {
    dict::test::TestRoot root;
    CWinApp app("frametest");
    g_log.clear();
    CTestFrame* frame = MakeFrame();
    frame->InitialUpdateFrame(nullptr, TRUE);
    // Makes this the main window, which is the condition for OnNcDestroy to clear the pointer and
    // post the quit message.
    app.m_pMainWnd = frame;
    // Kept apart because the frame object no longer exists once WM_CLOSE has been handled.
    HWND h = frame->m_hWnd;
    frame->SendMessage(WM_CLOSE);
    EXPECT_FALSE(IsWindow(h));
    // WM_DESTROY reaches the parent first, then the child windows go and the view deletes itself,
    // and only then does the frame get WM_NCDESTROY and delete itself.
    EXPECT_EQ(g_log, (std::vector<std::string>{"frame destroy", "view destroy", "~view", "frame ncdestroy", "~frame"}));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    MSG m;
    // Taking the message out also keeps it from ending a message loop in a later test.
    EXPECT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the main window's end quits";
}

TEST(FrameWnd, AFrameWithoutResourcesOrViewStillWorks) {
    dict::test::TestRoot root;
    g_log.clear();
    auto* frame = new CTestFrame;
    // No resources exist under 999, so menu and accelerators are left out without failing the
    // call.
    EXPECT_TRUE(frame->LoadFrame(999, WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(frame->GetMenu(), nullptr);
    EXPECT_EQ(frame->m_hAccelTable, nullptr);
    EXPECT_EQ(frame->GetActiveView(), nullptr);
    frame->InitialUpdateFrame(nullptr, FALSE);
    EXPECT_FALSE(frame->IsWindowVisible());
    frame->SetMessageText("nobody listens");  // no status bar: nothing happens
    auto* noView = new CTestFrame;
    CCreateContext bad;
    // A context without a view class is valid and leaves the client area empty.
    bad.m_pNewViewClass = nullptr;
    EXPECT_TRUE(noView->Create(nullptr, "plain", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr, nullptr, 0, &bad));
    // The missing menu is noticed before any window is made, so the object keeps its first window,
    // which DestroyWindow ends below.
    EXPECT_FALSE(noView->Create(nullptr, "bad menu", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr,
                                MAKEINTRESOURCE(998)))
        << "a menu that does not exist fails the creation";
    noView->DestroyWindow();
    frame->DestroyWindow();
}
