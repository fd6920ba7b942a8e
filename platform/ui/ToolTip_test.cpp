// Tool tips: a tip control with rectangle, window and text-request tools driven by relayed
// mouse messages; a window's own tips through EnableToolTips and its hit test, with the
// TTN_NEEDTEXT request answered by the window; and a toolbar whose buttons' tips are asked
// of its frame.

#include "ToolTip.h"

#include "ControlBar.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinApp.h"

#include "TestRoot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resource.h"

using dict::ui::test::Pump;
using dict::ui::test::WaitFor;

namespace {
// One text request copied by value, so a test can inspect it after the relayed event has returned.
// The flags are those the window received, including what its hit test added.
struct Request {
    UINT code;
    UINT_PTR idFrom;
    UINT flags;
};

// A window that answers its tools' text requests: "tool <id>", or no tip while m_answer is off.
class CTipHost : public CWnd {
public:
    std::vector<Request> m_requests;
    // When FALSE, OnTipText still records the request but leaves it unanswered.
    BOOL m_answer = TRUE;
    // Lets the hit test force tips even when no program window is active. The tests rely on this,
    // since a test run may have no active window.
    BOOL m_alwaysTip = TRUE;
    BOOL CreateHost() {
        return CreateEx(0, AfxRegisterWndClass(0), "Tips", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 320, 200,
                        nullptr, nullptr);
    }
    // A push button of the host at (x, 10), 80 x 24.
    HWND AddButton(const char* text, int x, int id) {
        // For a child window the menu argument carries the control id. It is widened through
        // INT_PTR to pointer size first, and GetDlgCtrlID gives it back in OnTipText.
        return ::CreateWindowEx(0, "BUTTON", text, WS_CHILD | WS_VISIBLE, x, 10, 80, 24, m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    // Takes the base result and adds the flag only on a real hit. Callers may pass a null ti when
    // they want just the hit value.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override {
        INT_PTR hit = CWnd::OnToolHitTest(point, ti);
        if (hit != -1 && ti && m_alwaysTip)
            ti->uFlags |= TTF_ALWAYSTIP;
        return hit;
    }

protected:
    BOOL OnTipText(UINT, NMHDR* hdr, LRESULT* result) {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(hdr);
        // Recorded before m_answer is looked at, so declined requests are counted too.
        m_requests.push_back({hdr->code, hdr->idFrom, info->uFlags});
        if (!m_answer)
            return FALSE;
        UINT_PTR id = hdr->idFrom;
        // For a window tool idFrom holds a handle, so it is turned into the control id. The button
        // created with id 1010 therefore yields "tool 1010", while a rectangle tool's id 3 yields
        // "tool 3".
        if (info->uFlags & TTF_IDISHWND)
            id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(hdr->idFrom)));
        std::string text = "tool " + std::to_string(id);
        // At most 79 characters are copied into the 80-byte buffer. The text is "tool " plus at
        // most 20 digits, so strncpy pads with zeros and the result is terminated.
        std::strncpy(info->szText, text.c_str(), sizeof info->szText - 1);
        // The pointer must lead into the request itself, because the local string is gone once the
        // handler returns.
        info->lpszText = info->szText;
        *result = 0;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTipHost, CWnd)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXT, 0, 0xFFFF, &CTipHost::OnTipText)
END_MESSAGE_MAP()

MSG MouseMsg(HWND hwnd, UINT message, int x, int y) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    // The position goes in as client coordinates of hwnd, x in the low word and y in the high
    // word. For example, (20, 150) becomes 150 * 65536 + 20 = 9830420.
    m.lParam = MAKELPARAM(x, y);
    return m;
}

// Sends a synthetic move with no button held, at a position in the widget's own coordinates.
// sendEvent delivers it before returning, so a test can check the tip right after the call. q must
// not be null.
void MoveMouseOver(QWidget* q, QPoint at) {
    QPointF global = q->mapToGlobal(QPointF(at));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(q, &move);
}

// Gives null when the handle is not known to the layer; MoveMouseOver does not check for that.
QWidget* WidgetOf(HWND hwnd) {
    auto w = dict::ui::Find(hwnd);
    return w ? w->client.data() : nullptr;
}
} // namespace

TEST(ToolTip, ControlShowsRectangleStringAndRequestedTextsOnRelayedMoves) {
    dict::test::TestRoot root;
    CTipHost host;
    ASSERT_TRUE(host.CreateHost());
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&host, TTS_ALWAYSTIP));
    // With zero delays the tip appears within RelayEvent, so the checks below need no waiting.
    tips.SetDelayTime(TTDT_INITIAL, 0);
    tips.SetDelayTime(TTDT_RESHOW, 0);
    // The three areas sit side by side and end at y = 100, which leaves (20, 150) outside all of
    // them for the no-tool check.
    CRect left(0, 0, 100, 100), middle(100, 0, 200, 100), right(200, 0, 300, 100);
    ASSERT_TRUE(tips.AddTool(&host, "Left side", &left, 1));
    ASSERT_TRUE(tips.AddTool(&host, ID_INDICATOR_CAPS, &middle, 2));
    ASSERT_TRUE(tips.AddTool(&host, LPSTR_TEXTCALLBACK, &right, 3));
    EXPECT_EQ(tips.GetToolCount(), 3);
    EXPECT_FALSE(tips.AddTool(nullptr, "none"));
    CString text;
    tips.GetText(text, &host, 2);
    EXPECT_EQ(text, "CAP") << "a string id is loaded";

    MSG m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 20, 20);
    tips.RelayEvent(&m);
    EXPECT_TRUE(tips.IsTipShown());
    EXPECT_EQ(tips.GetShownText(), "Left side");
    dict::ui::test::Screenshot(tips.m_hWnd, "tooltip_tip");
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 150, 20);
    tips.RelayEvent(&m);
    EXPECT_EQ(tips.GetShownText(), "CAP");

    // the third tool asks its window
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 250, 20);
    tips.RelayEvent(&m);
    // Exactly one request: the first two tools have their own text, so showing them asked the host
    // nothing.
    ASSERT_EQ(host.m_requests.size(), 1u);
    EXPECT_EQ(host.m_requests[0].code, TTN_NEEDTEXT);
    EXPECT_EQ(host.m_requests[0].idFrom, 3u);
    EXPECT_EQ(tips.GetShownText(), "tool 3");

    // a press takes the tip away; outside every tool there is none
    m = MouseMsg(host.m_hWnd, WM_LBUTTONDOWN, 250, 20);
    tips.RelayEvent(&m);
    EXPECT_FALSE(tips.IsTipShown());
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 20, 150);
    tips.RelayEvent(&m);
    EXPECT_FALSE(tips.IsTipShown());

    // a window that declines the request shows no tip
    host.m_answer = FALSE;
    // The mouse comes from outside the tools, so this enters the third tool afresh and the host is
    // asked again.
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 260, 30);
    tips.RelayEvent(&m);
    EXPECT_FALSE(tips.IsTipShown());
    host.m_answer = TRUE;

    // new text, an inactive control, a removed tool
    tips.UpdateTipText("Left, new", &host, 1);
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 10, 10);
    tips.RelayEvent(&m);
    EXPECT_EQ(tips.GetShownText(), "Left, new");
    // Deactivating takes down the tip that is showing now, and the next move checks that no new
    // one appears.
    tips.Activate(FALSE);
    EXPECT_FALSE(tips.IsTipShown());
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 150, 10);
    tips.RelayEvent(&m);
    EXPECT_FALSE(tips.IsTipShown());
    tips.Activate(TRUE);
    // The control is active again before the tool is removed, so the missing tip at (160, 10) can
    // only come from the deletion.
    tips.DelTool(&host, 2);
    EXPECT_EQ(tips.GetToolCount(), 2);
    m = MouseMsg(host.m_hWnd, WM_MOUSEMOVE, 160, 10);
    tips.RelayEvent(&m);
    EXPECT_FALSE(tips.IsTipShown());
    tips.DestroyWindow();
    host.DestroyWindow();
}

TEST(ToolTip, DelayedTipAndAWindowToolOfItsParent) {
    dict::test::TestRoot root;
    CTipHost host;
    ASSERT_TRUE(host.CreateHost());
    HWND button = host.AddButton("Go", 10, 1010);
    ASSERT_NE(button, nullptr);
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&host, TTS_ALWAYSTIP));
    tips.SetDelayTime(TTDT_INITIAL, 30);
    // With no rectangle and id 0 the tool is the button itself. The control then stores the
    // button's handle as the id and its parent as the window to notify, which the checks below
    // confirm.
    ASSERT_TRUE(tips.AddTool(CWnd::FromHandle(button), "Start playing"));
    TOOLINFO ti{};
    ASSERT_TRUE(tips.GetToolInfo(ti, CWnd::FromHandle(button)));
    EXPECT_TRUE(ti.uFlags & TTF_IDISHWND);
    EXPECT_EQ(ti.hwnd, host.m_hWnd);

    // The message names the button, not the host, so (5, 5) is relative to the button's corner.
    MSG m = MouseMsg(button, WM_MOUSEMOVE, 5, 5);
    tips.RelayEvent(&m);
    // The test processes no events between the move and this check, so the 30 ms delay cannot run
    // out in WaitFor first.
    EXPECT_FALSE(tips.IsTipShown()) << "not before the delay";
    WaitFor([&] { return tips.IsTipShown() != FALSE; });
    EXPECT_EQ(tips.GetShownText(), "Start playing");
    tips.DestroyWindow();
    host.DestroyWindow();
}

TEST(ToolTip, EnableToolTipsAsksTheWindowsHitTestAndTextRequest) {
    dict::test::TestRoot root;
    CTipHost host;
    ASSERT_TRUE(host.CreateHost());
    HWND play = host.AddButton("Play", 10, 1010);
    HWND stop = host.AddButton("Stop", 100, 1011);
    ASSERT_TRUE(play && stop);
    ASSERT_TRUE(host.EnableToolTips(TRUE));
    HWND tipWnd = dict::ui::ToolTipWindowOf(host.m_hWnd);
    ASSERT_NE(tipWnd, nullptr);
    ::SendMessage(tipWnd, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
    ::SendMessage(tipWnd, TTM_SETDELAYTIME, TTDT_RESHOW, 0);
    // The unchecked cast holds only if the layer's tip window is wrapped by a CToolTipCtrl. The
    // pointer is not used after EnableToolTips(FALSE), which destroys that window.
    auto* tips = static_cast<CToolTipCtrl*>(CWnd::FromHandle(tipWnd));

    // the base hit test names the control under the mouse as a window tool
    TOOLINFO ti{};
    ti.cbSize = sizeof ti;
    // Play covers x 10 to 90 and y 10 to 34, so (20, 20) hits it. The return value is the control
    // id, while ti.uId carries the window handle.
    EXPECT_EQ(host.OnToolHitTest(CPoint(20, 20), &ti), 1010);
    EXPECT_EQ(ti.uId, reinterpret_cast<UINT_PTR>(play));
    EXPECT_TRUE(ti.uFlags & TTF_IDISHWND);
    EXPECT_EQ(ti.lpszText, LPSTR_TEXTCALLBACK);
    EXPECT_EQ(host.OnToolHitTest(CPoint(250, 150), nullptr), -1);

    // The move goes to the button's widget, yet it is the host whose hit test and text handler get
    // called.
    MoveMouseOver(WidgetOf(play), QPoint(5, 5));
    ASSERT_TRUE(tips->IsTipShown());
    EXPECT_EQ(tips->GetShownText(), "tool 1010");
    ASSERT_FALSE(host.m_requests.empty());
    EXPECT_EQ(host.m_requests.back().idFrom, reinterpret_cast<UINT_PTR>(play));
    // The flag added in OnToolHitTest travels with the tool into the text request.
    EXPECT_TRUE(host.m_requests.back().flags & TTF_ALWAYSTIP);
    size_t asked = host.m_requests.size();
    MoveMouseOver(WidgetOf(play), QPoint(8, 6));
    EXPECT_EQ(host.m_requests.size(), asked) << "the same tool is not asked again";
    MoveMouseOver(WidgetOf(stop), QPoint(5, 5));
    EXPECT_EQ(tips->GetShownText(), "tool 1011");
    MoveMouseOver(WidgetOf(host.m_hWnd), QPoint(250, 150));
    EXPECT_FALSE(tips->IsTipShown());

    // without the always flag a tip shows only while the program is active
    host.m_alwaysTip = FALSE;
    // The previous move left the buttons, so Play counts as a new tool and the hit test's changed
    // flags take effect.
    MoveMouseOver(WidgetOf(play), QPoint(5, 5));
    // Whether a window is active depends on where the test runs, so the tip is compared with that
    // state instead of a fixed value.
    EXPECT_EQ(tips->IsTipShown() != FALSE, QApplication::activeWindow() != nullptr);

    ASSERT_TRUE(host.EnableToolTips(FALSE));
    EXPECT_EQ(dict::ui::ToolTipWindowOf(host.m_hWnd), nullptr);
    EXPECT_FALSE(::IsWindow(tipWnd));
    host.DestroyWindow();
}

namespace {
class CTipFrame : public CFrameWnd {
public:
    CToolBar m_bar;
    std::vector<UINT_PTR> m_asked;

protected:
    // Returning -1 makes the window's creation fail. The base class runs first, and the toolbar's
    // buttons are loaded only once the bar itself exists.
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        if (!m_bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
            !m_bar.LoadToolBar(IDR_TOOLBAR))
            return -1;
        return 0;
    }
    // Answers by pointer alone: string literals outlive the request, so szText is not needed. The
    // const_cast is there only because lpszText is not const; the text must not be written to.
    BOOL OnTipText(UINT, NMHDR* hdr, LRESULT*) {
        m_asked.push_back(hdr->idFrom);
        auto* info = reinterpret_cast<NMTTDISPINFO*>(hdr);
        info->lpszText = const_cast<LPSTR>(hdr->idFrom == ID_PLAY ? "Play (F5)" : "Other");
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTipFrame, CFrameWnd)
ON_WM_CREATE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXT, 0, 0xFFFF, &CTipFrame::OnTipText)
END_MESSAGE_MAP()

// A toolbar that forces its tips, as a program's own bar may.
class CForcedTipBar : public CToolBar {
public:
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override {
        INT_PTR hit = CToolBar::OnToolHitTest(point, ti);
        if (hit != -1 && ti)
            ti->uFlags |= TTF_ALWAYSTIP;
        return hit;
    }
};
} // namespace

TEST(ToolTip, ToolBarButtonsAskTheirFrameForTheTipText) {
    dict::test::TestRoot root;
    // Created with new and not deleted here because, by the class library's convention, a frame
    // deletes itself when its window is destroyed.
    auto* frame = new CTipFrame;
    ASSERT_TRUE(frame->Create(nullptr, "Tips", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 40, 400, 240)));
    CForcedTipBar forced;
    // The explicit id 107 keeps this bar apart from the frame's own m_bar, which is created with
    // the default id.
    ASSERT_TRUE(forced.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS,
                                CRect(0, 0, 0, 0), 107));
    ASSERT_TRUE(forced.LoadToolBar(IDR_TOOLBAR));
    // Lays out the bars before item rectangles are read and the mouse is moved over a button.
    frame->RecalcLayout();
    HWND tipWnd = dict::ui::ToolTipWindowOf(forced.m_hWnd);
    ASSERT_NE(tipWnd, nullptr) << "a bar with CBRS_TOOLTIPS has tips";
    ::SendMessage(tipWnd, TTM_SETDELAYTIME, TTDT_INITIAL, 0);

    CRect r;
    forced.GetItemRect(forced.CommandToIndex(ID_PLAY), &r);
    TOOLINFO ti{};
    ti.cbSize = sizeof ti;
    EXPECT_EQ(forced.OnToolHitTest(r.CenterPoint(), &ti), ID_PLAY);
    // Unlike a control in a host window, a toolbar button is reported with the bar as hwnd and its
    // command id as uId, without TTF_IDISHWND.
    EXPECT_EQ(ti.hwnd, forced.m_hWnd);
    EXPECT_EQ(ti.uId, static_cast<UINT_PTR>(ID_PLAY));
    EXPECT_FALSE(ti.uFlags & TTF_IDISHWND);
    CRect sep;
    // Relies on the second item of IDR_TOOLBAR being a separator; changing that resource's order
    // breaks this check.
    forced.GetItemRect(1, &sep);
    EXPECT_EQ(forced.OnToolHitTest(sep.CenterPoint(), nullptr), -1) << "separators have no tip";

    QToolButton* play = nullptr;
    // Buttons are matched by the command stored in their dynamic property. A button without that
    // property reads as 0 and does not match.
    for (QToolButton* b : WidgetOf(forced.m_hWnd)->findChildren<QToolButton*>())
        if (b->property("dictCommand").toInt() == ID_PLAY)
            play = b;
    ASSERT_NE(play, nullptr);
    MoveMouseOver(play, QPoint(4, 4));
    auto* tips = static_cast<CToolTipCtrl*>(CWnd::FromHandle(tipWnd));
    ASSERT_TRUE(tips->IsTipShown());
    EXPECT_EQ(tips->GetShownText(), "Play (F5)");
    // One request, carrying the command id, reached the frame although the tool belongs to the
    // bar.
    EXPECT_EQ(frame->m_asked, (std::vector<UINT_PTR>{ID_PLAY}));
    dict::ui::test::Screenshot(frame->m_hWnd, "tooltip_toolbar_frame");
    // The bar is a local object and a child of the frame, so its window is taken down before the
    // frame's.
    forced.DestroyWindow();
    frame->DestroyWindow();
}
