// Control bars in a frame: a toolbar loaded from its resource whose buttons send commands and
// follow the frame's command-state handlers, a status bar with indicator panes and the
// frame's message text, the layout of docked, moved, hidden and floating bars around the
// view, and the bar state saved to and read back from the registry.

#include "ControlBar.h"

#include "FormView.h"
#include "Registry.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinApp.h"

#include "TestRoot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

using dict::ui::test::Pump;

namespace {
// Names of the frame's command handlers in the order they ran. The log is shared by the whole test
// program, so a test that compares it must clear it first, or entries of an earlier test would
// count.
std::vector<std::string> g_log;

// The view adds nothing to CView but dynamic creation, which MakeFrame needs: it hands the frame a
// runtime class and not a finished object.
class CBarView : public CView {
    DECLARE_DYNCREATE(CBarView)
};
IMPLEMENT_DYNCREATE(CBarView, CView)

class CBarFrame : public CFrameWnd {
public:
    CToolBar m_toolBar;
    CStatusBar m_statusBar;
    // The update handlers below read these two flags when the bars are updated. Changing a flag
    // alone alters nothing on a bar; UpdateControlBars or an idle pass of the message loop has to
    // follow.
    BOOL m_onTop = TRUE;
    BOOL m_numOn = TRUE;

protected:
    // Builds the bars once the base class has set up the frame. An answer of -1 makes the creation
    // of the window fail, which MakeFrame sees as a false result of Create.
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        // The toolbar needs its window before LoadToolBar can put buttons in it. 103 is its
        // control id: GetControlBar finds the bar by it, and the stored bar state names the bar by
        // it as BarID.
        if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT,
                                WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC,
                                CRect(0, 0, 0, 0), 103) ||
            !m_toolBar.LoadToolBar(IDR_TOOLBAR))
            return -1;
        // The tests compare with these numbers: buttons of 23 by 22 and a bar height of 25, which
        // is 3 more than a button.
        m_toolBar.SetSizes(CSize(23, 22), CSize(16, 15));
        m_toolBar.SetHeight(25);
        // The title shows once the bar floats: the small window around it takes this text.
        m_toolBar.SetWindowText("Main");
        // Pane 0 is the separator; it stretches and shows the frame's message text. The indicators
        // follow as panes 1 and 2.
        static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM};
        if (!m_statusBar.Create(this) || !m_statusBar.SetIndicators(indicators, 3))
            return -1;
        // Frame and bar must both allow docking before the bar can be docked, so DockControlBar
        // comes last. With no side named the bar goes to the top, which the layout test checks.
        EnableDocking(CBRS_ALIGN_ANY);
        m_toolBar.EnableDocking(CBRS_ALIGN_ANY);
        DockControlBar(&m_toolBar);
        return 0;
    }
    void OnPlay() { g_log.push_back("play"); }
    void OnTop() { g_log.push_back("top"); }
    void OnUpdateTop(CCmdUI* ui) { ui->SetCheck(m_onTop); }
    void OnUpdateNum(CCmdUI* ui) { ui->Enable(m_numOn); }
    // Runs inside the message loop, on the WM_APP that a test posts. The timer that ends the loop
    // is started here and not before it, so the loop can go idle between this message and the
    // tick.
    afx_msg LRESULT OnStart(WPARAM, LPARAM) {
        SetTimer(7, 1);
        return 0;
    }
    // A timer repeats until it is killed. The hidden frame's test runs the loop twice on one
    // frame, and a tick left over from the first run could end the second too early.
    afx_msg void OnTimer(UINT_PTR) {
        KillTimer(7);
        ::PostQuitMessage(0);
    }
    DECLARE_MESSAGE_MAP()
};
// ID_STOP and ID_FILE_NEW have no entry here, and the tests build on that: a button whose command
// has no handler is greyed. ID_PLAY has no update handler, but its command handler is enough to
// enable its button.
BEGIN_MESSAGE_MAP(CBarFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_COMMAND(ID_PLAY, &CBarFrame::OnPlay)
ON_COMMAND(ID_VIEW_TOP, &CBarFrame::OnTop)
ON_UPDATE_COMMAND_UI(ID_VIEW_TOP, &CBarFrame::OnUpdateTop)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_NUM, &CBarFrame::OnUpdateNum)
ON_MESSAGE(WM_APP, &CBarFrame::OnStart)
END_MESSAGE_MAP()

CBarFrame* MakeFrame() {
    // No test deletes the frame: as MFC frames do, it deletes itself when its window is destroyed.
    // The pointer must not be used after DestroyWindow.
    auto* frame = new CBarFrame;
    CCreateContext ctx;
    // The frame makes a view of this class while its own window is created, so the child
    // AFX_IDW_PANE_FIRST is there when a test looks for it.
    ctx.m_pNewViewClass = RUNTIME_CLASS(CBarView);
    EXPECT_TRUE(frame->Create(nullptr, "Bars", WS_OVERLAPPEDWINDOW, CRect(40, 40, 520, 340), nullptr, nullptr,
                              0, &ctx));
    frame->InitialUpdateFrame(nullptr, TRUE);
    return frame;
}

// Where a child lies in its parent's client area.
CRect ChildRect(HWND child) {
    CRect r;
    ::GetWindowRect(child, &r);
    // A docked bar is a direct child of the frame, so its rectangle can be compared with those of
    // the view and the status bar. Once it floats its parent is the small window, and the result
    // is relative to that.
    HWND parent = ::GetParent(child);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(parent, &a);
    ::ScreenToClient(parent, &b);
    return CRect(a.x, a.y, b.x, b.y);
}

// Looks through the Qt buttons inside the bar for the one whose dictCommand property holds the id.
// A missing property reads as 0, so a search for 0 could hit a button without one. The result is
// null when nothing matches.
QToolButton* ButtonOf(CToolBar& bar, UINT id) {
    auto w = dict::ui::Find(bar.m_hWnd);
    if (!w || !w->client)
        return nullptr;
    for (QToolButton* b : w->client->findChildren<QToolButton*>())
        if (b->property("dictCommand").toUInt() == id)
            return b;
    return nullptr;
}

// Both events go straight to the widget and are handled before the call returns, so a test can
// check the effect at once. A disabled widget drops them. The pointer must not be null.
void ClickWidget(QWidget* q) {
    QPointF at(q->width() / 2.0, q->height() / 2.0);
    QPointF global = q->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The left button causes the event, but at release no button is held any more, hence NoButton
    // as the state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(q, &press);
    QApplication::sendEvent(q, &release);
}
} // namespace

TEST(ControlBar, ToolBarFromResourceSendsCommandsAndFollowsTheFramesCommandState) {
    dict::test::TestRoot root;
    g_log.clear();
    CBarFrame* frame = MakeFrame();
    CToolBar& bar = frame->m_toolBar;
    ASSERT_EQ(bar.GetCount(), 5);
    EXPECT_EQ(bar.GetItemID(0), static_cast<UINT>(ID_FILE_NEW));
    EXPECT_EQ(bar.GetItemID(1), static_cast<UINT>(ID_SEPARATOR));
    EXPECT_EQ(bar.CommandToIndex(ID_VIEW_TOP), 4);
    EXPECT_EQ(bar.CommandToIndex(ID_APP_EXIT), -1);
    UINT id = 0, style = 0;
    int image = -1;
    // One separator lies before index 3, so the image number is 3 - 1 = 2.
    bar.GetButtonInfo(3, id, style, image);
    EXPECT_EQ(id, static_cast<UINT>(ID_STOP));
    EXPECT_EQ(image, 2) << "separators take no image";
    EXPECT_EQ(frame->GetControlBar(103), &bar);
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE).cy, 25) << "SetHeight gives the bar's height";
    CRect item;
    bar.GetItemRect(2, &item);
    EXPECT_EQ(item.Width(), 23);
    EXPECT_EQ(item.Height(), 22);
    // a separator made wide, as a place for a control, moves the buttons after it
    CRect sep;
    // For a separator the last argument is its width and not an image number.
    bar.SetButtonInfo(1, ID_SEPARATOR, TBBS_SEPARATOR, 60);
    bar.GetItemRect(1, &sep);
    EXPECT_EQ(sep.Width(), 60);
    CRect moved;
    bar.GetItemRect(2, &moved);
    EXPECT_EQ(moved.left, sep.right);
    bar.SetButtonInfo(1, ID_SEPARATOR, TBBS_SEPARATOR, 0);

    // the frame's handlers decide: no handler greys the button, an update handler checks it
    frame->UpdateControlBars();
    CToolBarCtrl& ctrl = bar.GetToolBarCtrl();
    EXPECT_TRUE(ctrl.IsButtonEnabled(ID_PLAY));
    EXPECT_FALSE(ctrl.IsButtonEnabled(ID_STOP));
    EXPECT_FALSE(ctrl.IsButtonEnabled(ID_FILE_NEW));
    EXPECT_TRUE(ctrl.IsButtonChecked(ID_VIEW_TOP));
    // The greyed state can be read from the bar's own button style as well as from the control.
    EXPECT_TRUE(bar.GetButtonStyle(3) & TBBS_DISABLED);
    frame->m_onTop = FALSE;
    frame->UpdateControlBars();
    EXPECT_FALSE(ctrl.IsButtonChecked(ID_VIEW_TOP));

    QToolButton* play = ButtonOf(bar, ID_PLAY);
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->icon().isNull()) << "the button shows its image from the bitmap";
    ClickWidget(play);
    QToolButton* stop = ButtonOf(bar, ID_STOP);
    ASSERT_NE(stop, nullptr);
    ClickWidget(stop); // disabled: nothing
    ClickWidget(ButtonOf(bar, ID_VIEW_TOP));
    // The comparison covers the whole log: each enabled button sent its command once, in click
    // order, and the greyed one added nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"play", "top"}));

    dict::ui::test::Screenshot(frame->m_hWnd, "controlbar_toolbar_statusbar");
    frame->DestroyWindow();
}

TEST(ControlBar, TheIdleLoopUpdatesTheBars) {
    dict::test::TestRoot root;
    CWinApp app("BarIdle");
    CBarFrame* frame = MakeFrame();
    app.m_pMainWnd = frame;
    frame->m_onTop = TRUE;
    // The flag is TRUE already, yet the button is not checked: making the frame does not run the
    // update handlers. Without this the check after the loop would prove nothing.
    EXPECT_FALSE(frame->m_toolBar.GetToolBarCtrl().IsButtonChecked(ID_VIEW_TOP));
    frame->PostMessage(WM_APP);
    AfxRunMessageLoop(&app); // ends on the frame's timer, after the queue has run dry once
    EXPECT_TRUE(frame->m_toolBar.GetToolBarCtrl().IsButtonChecked(ID_VIEW_TOP));
    EXPECT_FALSE(frame->m_toolBar.GetToolBarCtrl().IsButtonEnabled(ID_STOP));
    // The frame is gone after DestroyWindow, so the application must let go of it first.
    app.m_pMainWnd = nullptr;
    frame->DestroyWindow();
}

// A hidden frame (an engine's frame that nobody sees) keeps its bars as they are at idle time; the
// first idle pass after it is shown brings them up to date.
TEST(ControlBar, TheIdleLoopLeavesTheBarsOfAHiddenFrameUntilItIsShown) {
    dict::test::TestRoot root;
    CWinApp app("BarIdle");
    CBarFrame* frame = MakeFrame();
    app.m_pMainWnd = frame;
    // Hidden before the message is posted, so the whole first run of the loop, its idle pass
    // included, meets an invisible frame.
    frame->ShowWindow(SW_HIDE);
    frame->m_onTop = TRUE;
    frame->PostMessage(WM_APP);
    AfxRunMessageLoop(&app);
    EXPECT_FALSE(frame->m_toolBar.GetToolBarCtrl().IsButtonChecked(ID_VIEW_TOP));
    frame->ShowWindow(SW_SHOW);
    // The first run killed its timer, so a second WM_APP is needed to start another and end this
    // run.
    frame->PostMessage(WM_APP);
    AfxRunMessageLoop(&app);
    EXPECT_TRUE(frame->m_toolBar.GetToolBarCtrl().IsButtonChecked(ID_VIEW_TOP));
    app.m_pMainWnd = nullptr;
    frame->DestroyWindow();
}

TEST(ControlBar, StatusBarPanesIndicatorsAndMessageText) {
    dict::test::TestRoot root;
    CBarFrame* frame = MakeFrame();
    CStatusBar& sb = frame->m_statusBar;
    ASSERT_EQ(sb.GetCount(), 3);
    EXPECT_EQ(sb.GetPaneText(1), "CAP");
    EXPECT_EQ(sb.GetPaneText(2), "NUM");
    EXPECT_EQ(sb.CommandToIndex(ID_INDICATOR_NUM), 2);
    EXPECT_EQ(sb.GetItemID(1), static_cast<UINT>(ID_INDICATOR_CAPS));
    EXPECT_TRUE(sb.GetPaneStyle(0) & SBPS_STRETCH) << "the separator pane takes the spare room";

    frame->SetMessageText("Playing");
    // The bar and the control inside it are asked in turn, since each can give the text of a pane.
    EXPECT_EQ(sb.GetPaneText(0), "Playing");
    EXPECT_EQ(sb.GetStatusBarCtrl().GetText(0), "Playing");
    EXPECT_TRUE(sb.SetPaneText(1, "caps"));
    EXPECT_EQ(sb.GetStatusBarCtrl().GetText(1), "caps");
    // The panes are numbered 0 to 2, so 3 is one past the end and is refused.
    EXPECT_FALSE(sb.SetPaneText(3, "none"));

    // the first pane stretches over what the fixed panes leave
    CRect client, p0, p1, p2;
    sb.GetClientRect(&client);
    sb.SetPaneInfo(1, ID_INDICATOR_CAPS, SBPS_NORMAL, 60);
    sb.GetItemRect(0, &p0);
    sb.GetItemRect(1, &p1);
    sb.GetItemRect(2, &p2);
    EXPECT_EQ(p0.left, 0);
    EXPECT_EQ(p1.left, p0.right);
    EXPECT_GE(p1.Width(), 60);
    EXPECT_EQ(p2.right, client.right);
    EXPECT_GT(p0.Width(), client.Width() / 2);

    // an indicator whose update handler disables it shows no text, and keeps it for later
    frame->m_numOn = FALSE;
    frame->UpdateControlBars();
    // The control shows an empty text while the bar still holds NUM; from there it comes back when
    // the handler enables the pane again.
    EXPECT_EQ(sb.GetStatusBarCtrl().GetText(2), "");
    EXPECT_EQ(sb.GetPaneText(2), "NUM");
    frame->m_numOn = TRUE;
    frame->UpdateControlBars();
    EXPECT_EQ(sb.GetStatusBarCtrl().GetText(2), "NUM");
    frame->DestroyWindow();
}

TEST(ControlBar, LayoutOfDockedHiddenAndFloatingBars) {
    dict::test::TestRoot root;
    CBarFrame* frame = MakeFrame();
    HWND tb = frame->m_toolBar.m_hWnd, sb = frame->m_statusBar.m_hWnd;
    HWND pane = ::GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST);
    ASSERT_NE(pane, nullptr);
    CRect client;
    frame->GetClientRect(&client);

    // Toolbar, view and status bar fill the height without gaps: the bar takes 0 to 25, the view
    // starts at 25 and ends where the status bar begins.
    CRect t = ChildRect(tb), s = ChildRect(sb), v = ChildRect(pane);
    EXPECT_EQ(frame->m_toolBar.GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_TOP));
    EXPECT_EQ(t.top, 0);
    EXPECT_EQ(t.Width(), client.Width());
    EXPECT_EQ(t.Height(), 25);
    EXPECT_EQ(s.bottom, client.bottom);
    EXPECT_EQ(v.top, t.bottom);
    EXPECT_EQ(v.bottom, s.top);

    // docked on the left the bar stands upright beside the view
    frame->DockControlBar(&frame->m_toolBar, AFX_IDW_DOCKBAR_LEFT);
    t = ChildRect(tb);
    v = ChildRect(pane);
    EXPECT_EQ(t.left, 0);
    EXPECT_GT(t.Height(), t.Width());
    EXPECT_EQ(v.left, t.right);
    EXPECT_EQ(v.top, 0);
    EXPECT_TRUE(frame->m_toolBar.GetBarStyle() & CBRS_ALIGN_LEFT);

    // hidden bars give their room to the view
    frame->ShowControlBar(&frame->m_toolBar, FALSE, FALSE);
    frame->ShowControlBar(&frame->m_statusBar, FALSE, FALSE);
    EXPECT_FALSE(frame->m_toolBar.IsVisible());
    EXPECT_EQ(ChildRect(pane), client);
    frame->ShowControlBar(&frame->m_statusBar, TRUE, FALSE);
    EXPECT_TRUE(frame->m_statusBar.IsVisible());

    // floating: a small window of its own, owned by the frame, with the bar's title
    frame->ShowControlBar(&frame->m_toolBar, TRUE, FALSE);
    // The bar was hidden above and is shown first. The point is in screen coordinates and becomes
    // the top left corner of the small window.
    frame->FloatControlBar(&frame->m_toolBar, CPoint(300, 200));
    EXPECT_TRUE(frame->m_toolBar.IsFloating());
    HWND mini = ::GetParent(tb);
    ASSERT_NE(mini, frame->m_hWnd);
    EXPECT_EQ(::GetWindow(mini, GW_OWNER), frame->m_hWnd);
    char title[32] = {};
    ::GetWindowText(mini, title, sizeof title);
    EXPECT_STREQ(title, "Main");
    CRect m;
    ::GetWindowRect(mini, &m);
    EXPECT_EQ(m.left, 300);
    EXPECT_EQ(m.top, 200);
    EXPECT_EQ(ChildRect(pane).top, 0) << "a floating bar takes no room in the frame";
    dict::ui::test::Screenshot(mini, "controlbar_floating_toolbar");

    // closing the small window hides the bar; docking brings it home
    ::SendMessage(mini, WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame->m_toolBar.IsVisible());
    frame->ShowControlBar(&frame->m_toolBar, TRUE, FALSE);
    frame->DockControlBar(&frame->m_toolBar, AFX_IDW_DOCKBAR_BOTTOM);
    EXPECT_EQ(::GetParent(tb), frame->m_hWnd);
    EXPECT_FALSE(::IsWindow(mini));
    t = ChildRect(tb);
    s = ChildRect(sb);
    EXPECT_EQ(s.bottom, client.bottom) << "the status bar stays outermost";
    // Two bars share the bottom: the status bar keeps the edge and the toolbar lies directly above
    // it.
    EXPECT_EQ(t.bottom, s.top);
    frame->DestroyWindow();
}

TEST(ControlBar, AToolbarDraggedWithTheMouseFloatsAndDocks) {
    dict::test::TestRoot root;
    CBarFrame* frame = MakeFrame();
    CToolBar& bar = frame->m_toolBar;
    HWND tb = bar.m_hWnd;
    ASSERT_FALSE(bar.IsFloating());
    CRect before;
    ::GetWindowRect(tb, &before);
    CRect client;
    frame->GetClientRect(&client);
    const POINT grip{before.Width() - 10, 12}; // the bar beyond its last button

    // a click is no drag
    dict::ui::test::DragMouse(tb, grip, POINT{grip.x + 2, grip.y + 1});
    EXPECT_FALSE(bar.IsFloating());

    // let go in the middle of the frame: it floats there; while held, its outline shows there
    QRect outline;
    // The callback runs while the button is still held, when the outline can be seen. It only
    // stores the rectangle, which is compared after the drag. The points are relative to the bar,
    // so the offset is 200 to the left and 120 down.
    dict::ui::test::DragMouse(tb, grip, POINT{grip.x - 200, grip.y + 120}, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* band = qobject_cast<QRubberBand*>(top); band && band->isVisible())
                outline = band->geometry();
    });
    // The outline follows the mouse by the same offset and keeps the size of the docked bar.
    EXPECT_EQ(outline, QRect(before.left - 200, before.top + 120, before.Width(), before.Height()));
    ASSERT_TRUE(bar.IsFloating());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QRubberBand*>(top) && top->isVisible()) << "the outline goes when let go";
    HWND mini = ::GetParent(tb);
    CRect m;
    ::GetWindowRect(mini, &m);
    EXPECT_EQ(m.left, before.left - 200);
    EXPECT_EQ(m.top, before.top + 120);
    dict::ui::test::Screenshot(frame->m_hWnd, "controlbar_dragged_out_frame");
    dict::ui::test::Screenshot(mini, "controlbar_dragged_out_bar");

    // its small window moved by its caption and let go over the frame's left side: it docks there
    POINT left{client.left + 5, client.top + client.Height() / 2};
    ::ClientToScreen(frame->m_hWnd, &left);
    ::SetCursorPos(left.x, left.y);
    ::SendMessage(mini, WM_EXITSIZEMOVE, 0, 0);
    // The docking need not be done when the message returns, so the test waits; the next check
    // fails if it does not come.
    dict::ui::test::WaitFor([&] { return !bar.IsFloating(); });
    EXPECT_FALSE(bar.IsFloating());
    EXPECT_EQ(bar.GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_LEFT));
    EXPECT_EQ(::GetParent(tb), frame->m_hWnd);

    // dragged from the left side to the top edge: docked on top again
    CRect onLeft;
    ::GetWindowRect(tb, &onLeft);
    const POINT grip2{onLeft.Width() / 2, onLeft.Height() - 8};
    POINT top{client.left + client.Width() / 2, client.top + 3};
    ::ClientToScreen(frame->m_hWnd, &top);
    // The target is a screen point while DragMouse counts from the bar, so the bar's corner is
    // taken off. With the bar at 50, 100 and a target of 290, 103 the end point is 240, 3.
    dict::ui::test::DragMouse(tb, grip2, POINT{top.x - onLeft.left, top.y - onLeft.top});
    EXPECT_EQ(bar.GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_TOP));
    CRect t = ChildRect(tb);
    EXPECT_EQ(t.top, 0);
    EXPECT_EQ(t.Width(), client.Width());

    // a double click floats it, another docks it where it was
    dict::ui::test::DoubleClickAt(tb, grip);
    EXPECT_TRUE(bar.IsFloating());
    dict::ui::test::DoubleClickAt(tb, POINT{2, 2});
    EXPECT_FALSE(bar.IsFloating());
    // The bar returns to the top, its last docked side, though it was on the left before.
    EXPECT_EQ(bar.GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_TOP));
    frame->DestroyWindow();
}

TEST(ControlBar, BarStateRoundTripsThroughTheRegistry) {
    dict::test::TestRoot root;
    CWinApp app("Recorder");
    app.SetRegistryKey("Quill");
    {
        CBarFrame* frame = MakeFrame();
        // Both changes differ from what MakeFrame sets up, so a load that did nothing would show
        // below.
        frame->FloatControlBar(&frame->m_toolBar, CPoint(250, 180));
        frame->ShowControlBar(&frame->m_statusBar, FALSE, FALSE);
        frame->SaveBarState("Toolbars\\Tool");
        frame->DestroyWindow();
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quill\\Recorder\\Toolbars\\Tool-Summary", 0,
                           KEY_READ, &key),
              0);
    RegCloseKey(key);
    // The summary counts the toolbar and the status bar.
    EXPECT_EQ(app.GetProfileInt("Toolbars\\Tool-Summary", "Bars", 0), 2u);

    CBarFrame* again = MakeFrame();
    EXPECT_FALSE(again->m_toolBar.IsFloating());
    again->LoadBarState("Toolbars\\Tool");
    EXPECT_TRUE(again->m_toolBar.IsFloating());
    EXPECT_TRUE(again->m_toolBar.IsVisible());
    CRect m;
    ::GetWindowRect(::GetParent(again->m_toolBar.m_hWnd), &m);
    EXPECT_EQ(m.left, 250);
    EXPECT_EQ(m.top, 180);
    EXPECT_FALSE(again->m_statusBar.IsVisible());

    // docked again and saved: the next load docks it at the saved side
    again->DockControlBar(&again->m_toolBar, AFX_IDW_DOCKBAR_RIGHT);
    again->SaveBarState("Toolbars\\Tool");
    again->DestroyWindow();
    CBarFrame* third = MakeFrame();
    third->LoadBarState("Toolbars\\Tool");
    EXPECT_EQ(third->m_toolBar.GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_RIGHT));
    third->DestroyWindow();
}

TEST(ControlBar, DamagedBarStateIsReadSafely) {
    dict::test::TestRoot root;
    CWinApp app("Recorder");
    app.SetRegistryKey("Quill");
    // A count far above the four entries stored below, so the loader meets sections that do not
    // exist. Bar0 and Bar2 name the same toolbar; the test expects it to float, as Bar2 says.
    app.WriteProfileInt("Bad-Summary", "Bars", 1000000);
    app.WriteProfileInt("Bad-Bar0", "BarID", 103);
    app.WriteProfileInt("Bad-Bar0", "DockBarID", 12345); // no side
    app.WriteProfileInt("Bad-Bar1", "BarID", 9999);      // no such bar
    app.WriteProfileInt("Bad-Bar1", "Floating", 1);
    app.WriteProfileInt("Bad-Bar2", "BarID", 103);
    app.WriteProfileInt("Bad-Bar2", "Floating", 1);
    app.WriteProfileInt("Bad-Bar2", "XPos", -100000);
    // The largest signed 32-bit number: the bar's height added to it would no longer fit in an
    // int.
    app.WriteProfileInt("Bad-Bar2", "YPos", 0x7FFFFFFF);
    app.WriteProfileString("Bad-Bar3", "BarID", "text, not a number");
    CBarFrame* frame = MakeFrame();
    frame->LoadBarState("Bad");
    ASSERT_TRUE(frame->m_toolBar.IsFloating());
    CRect m;
    ::GetWindowRect(::GetParent(frame->m_toolBar.m_hWnd), &m);
    EXPECT_GE(m.left, 0) << "a floating place off the screen is brought back";
    EXPECT_LT(m.top, ::GetSystemMetrics(SM_CYSCREEN));
    frame->LoadBarState("Missing"); // nothing stored: nothing changes
    EXPECT_TRUE(frame->m_toolBar.IsFloating());
    frame->DestroyWindow();
}

TEST(ControlBar, ToolBarControlButtonsByMessage) {
    dict::test::TestRoot root;
    CBarFrame* frame = MakeFrame();
    // The control on its own, without CToolBar around it: the buttons come from a table and not
    // from a toolbar resource.
    CToolBarCtrl tb;
    ASSERT_TRUE(
        tb.Create(WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT, CRect(0, 0, 200, 30), frame->GetActiveView(), 1041));
    tb.SetBitmapSize(CSize(16, 15));
    tb.SetButtonSize(CSize(23, 22));
    // The answer is the index of the first image added, 0 in a list that was empty.
    EXPECT_EQ(tb.AddBitmap(4, IDR_TOOLBAR), 0);
    // Each row begins with image, command, state and style. The two neighbouring CHECKGROUP
    // buttons form one group, which starts with the second of them down.
    TBBUTTON buttons[] = {
        {0, ID_PLAY, TBSTATE_ENABLED, TBSTYLE_BUTTON, {0, 0}, 0, 0},
        {0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {0, 0}, 0, 0},
        {1, ID_STOP, TBSTATE_ENABLED, TBSTYLE_CHECK, {0, 0}, 0, 0},
        {2, ID_SPEED_UP, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {0, 0}, 0, 0},
        {3, ID_SPEED_UP + 1, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_CHECKGROUP, {0, 0}, 0, 0},
    };
    ASSERT_TRUE(tb.AddButtons(5, buttons));
    EXPECT_EQ(tb.GetButtonCount(), 5);
    // An empty table and a null one are both refused.
    EXPECT_FALSE(tb.AddButtons(0, buttons));
    EXPECT_FALSE(tb.AddButtons(2, nullptr));

    EXPECT_TRUE(tb.EnableButton(ID_PLAY, FALSE));
    EXPECT_FALSE(tb.IsButtonEnabled(ID_PLAY));
    EXPECT_FALSE(tb.EnableButton(4711)) << "no such button";
    EXPECT_EQ(tb.GetState(4711), -1);

    // a check button toggles on its click; a check group keeps one button down
    CFormView* none = nullptr;
    (void)none;
    auto w = dict::ui::Find(tb.m_hWnd);
    ASSERT_TRUE(w && w->client);
    QToolButton* stop = nullptr;
    QToolButton* speed = nullptr;
    for (QToolButton* b : w->client->findChildren<QToolButton*>()) {
        if (b->property("dictCommand").toInt() == ID_STOP)
            stop = b;
        if (b->property("dictCommand").toInt() == ID_SPEED_UP)
            speed = b;
    }
    ASSERT_TRUE(stop && speed);
    // The control changes the check state on the click by itself; no update handler takes part.
    ClickWidget(stop);
    EXPECT_TRUE(tb.IsButtonChecked(ID_STOP));
    ClickWidget(stop);
    EXPECT_FALSE(tb.IsButtonChecked(ID_STOP));
    ClickWidget(speed);
    EXPECT_TRUE(tb.IsButtonChecked(ID_SPEED_UP));
    EXPECT_FALSE(tb.IsButtonChecked(ID_SPEED_UP + 1));

    // hit test and rectangles: separators answer negative
    CRect r1, r2;
    ASSERT_TRUE(tb.GetItemRect(0, &r1));
    ASSERT_TRUE(tb.GetItemRect(2, &r2));
    // A separator whose row gives no width is 8 wide.
    EXPECT_EQ(r2.left, r1.right + 8);
    // The second point lies 2 into the 8 wide separator. The third is inside the control of 200 by
    // 30 but past the last button, as four buttons and the separator take 4 * 23 + 8 = 100.
    POINT inFirst{r1.left + 3, r1.top + 3}, inSep{r1.right + 2, r1.top + 3}, outside{190, 25};
    EXPECT_EQ(tb.HitTest(&inFirst), 0);
    EXPECT_LT(tb.HitTest(&inSep), 0);
    EXPECT_LT(tb.HitTest(&outside), 0);

    EXPECT_TRUE(tb.HideButton(ID_PLAY));
    ASSERT_TRUE(tb.GetItemRect(2, &r2));
    // With the first button hidden the separator starts at 0, so the next button starts at 8.
    EXPECT_EQ(r2.left, 8) << "a hidden button takes no room";
    EXPECT_TRUE(tb.DeleteButton(0));
    // The later items move up by one: the separator is now 0 and the stop button 1.
    EXPECT_EQ(tb.CommandToIndex(ID_STOP), 1u);
    EXPECT_FALSE(tb.DeleteButton(10));
    tb.DestroyWindow();
    frame->DestroyWindow();
}
