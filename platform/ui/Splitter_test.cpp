// A frame split into a list view over a second view: pane sizes from the rows' sizes, the
// bar dragged with the mouse, hidden rows, the active pane, the initial update of both views,
// and the list view's own notifications reaching it by reflection.

#include "Splitter.h"

#include "ListView.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinApp.h"

#include "TestRoot.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Both views' OnInitialUpdate append here, so the order of the entries is the order of the
// updates. A test that reads it clears it first.
std::vector<std::string> g_log;

class CMarkList : public CListView {
    DECLARE_DYNCREATE(CMarkList)
public:
    int m_changed = 0;
    // FALSE makes the handler claim the notification, so that it ends at the view. TRUE lets it go
    // on to the parent.
    BOOL m_passOn = FALSE;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        // The styles are added before the base call and before the window exists. Report mode
        // gives the list the columns filled below, and single selection makes a new selection
        // clear the old one.
        cs.style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL;
        return CListView::PreCreateWindow(cs);
    }
    void OnInitialUpdate() override {
        g_log.push_back("list update");
        CListCtrl& list = GetListCtrl();
        list.InsertColumn(0, "Note", LVCFMT_LEFT, 120);
        list.InsertColumn(1, "Position", LVCFMT_RIGHT, 80);
        for (int i = 0; i < 3; ++i) {
            std::string note = "Mark " + std::to_string(i + 1);
            int row = list.InsertItem(i, note.c_str());
            // The rows get "0:00", "0:03" and "0:06", and their item data are 100, 101 and 102.
            // The second test reads some of these back.
            list.SetItemText(row, 1, ("0:0" + std::to_string(i * 3)).c_str());
            list.SetItemData(row, static_cast<DWORD_PTR>(100 + i));
        }
    }

protected:
    BOOL OnItemChanged(NMHDR* hdr, LRESULT*) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
        // Losing the selection is a change of state too, but then uNewState lacks the bit. Only a
        // row that becomes selected is counted.
        if (nm->uNewState & LVIS_SELECTED)
            ++m_changed;
        return m_passOn ? FALSE : TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CMarkList, CListView)
BEGIN_MESSAGE_MAP(CMarkList, CListView)
ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, &CMarkList::OnItemChanged)
END_MESSAGE_MAP()

class CNoteView : public CView {
    DECLARE_DYNCREATE(CNoteView)
public:
    void OnInitialUpdate() override { g_log.push_back("note update"); }
};
IMPLEMENT_DYNCREATE(CNoteView, CView)

// The splitter's owner hears what the list does not keep for itself.
class CSplitHost : public CSplitterWnd {
public:
    // Counts each item change that gets past the list, whatever state changed, unlike
    // CMarkList::m_changed.
    int m_heard = 0;

protected:
    void OnListChanged(NMHDR*, LRESULT*) { ++m_heard; }
    DECLARE_MESSAGE_MAP()
};
// The id is that of pane (0, 0), AFX_IDW_PANE_FIRST + 16 x 0 + 0, so the map names the list's pane
// and not the note view's.
BEGIN_MESSAGE_MAP(CSplitHost, CSplitterWnd)
ON_NOTIFY(LVN_ITEMCHANGED, AFX_IDW_PANE_FIRST, &CSplitHost::OnListChanged)
END_MESSAGE_MAP()

class CSplitFrame : public CFrameWnd {
public:
    // A plain member of the frame. CSplitterWnd's PostNcDestroy does nothing, so the object
    // outlives its window and goes with the frame.
    CSplitHost m_split;
    int m_firstRow = 100;

protected:
    // The splitter has to exist before its views, which are its children, and the active pane is
    // set once both views are there. FALSE reports that the client area could not be built.
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
        if (!m_split.CreateStatic(this, 2, 1))
            return FALSE;
        // Row 0 asks for 100 pixels. Row 1 can ask for 0, since the last row gets what is left.
        if (!m_split.CreateView(0, 0, RUNTIME_CLASS(CMarkList), CSize(0, m_firstRow), context) ||
            !m_split.CreateView(1, 0, RUNTIME_CLASS(CNoteView), CSize(0, 0), context))
            return FALSE;
        m_split.SetActivePane(0, 0);
        return TRUE;
    }
};

// GetWindowRect answers in screen coordinates. Both corners are mapped into the parent's client
// area, so a test can compare them with row sizes.
CRect PaneRect(CWnd* pane) {
    CRect r;
    ::GetWindowRect(pane->m_hWnd, &r);
    HWND parent = ::GetParent(pane->m_hWnd);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(parent, &a);
    ::ScreenToClient(parent, &b);
    return CRect(a.x, a.y, b.x, b.y);
}

// Delivers the event directly, so its handlers have run on return. The buttons argument is the
// state after the event, hence NoButton for a release.
void Mouse(QWidget* q, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QPointF global = q->mapToGlobal(QPointF(at));
    QMouseEvent e(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(q, &e);
}

CSplitFrame* MakeFrame() {
    auto* frame = new CSplitFrame;
    CCreateContext ctx;
    // The context lives on this stack frame, which is long enough because OnCreateClient uses it
    // while Create runs.
    EXPECT_TRUE(frame->Create(nullptr, "Bookmarks", WS_OVERLAPPEDWINDOW, CRect(30, 30, 430, 430), nullptr,
                              nullptr, 0, &ctx));
    return frame;
}
} // namespace

TEST(Splitter, PanesFollowTheRowSizesAndTheDraggedBar) {
    dict::test::TestRoot root;
    g_log.clear();
    CSplitFrame* frame = MakeFrame();
    ASSERT_NE(frame->m_hWnd, nullptr);
    CSplitterWnd& split = frame->m_split;
    // CreateStatic's default id is AFX_IDW_PANE_FIRST. Pane (0, 0) has the same id, but under the
    // splitter and not under the frame.
    EXPECT_EQ(::GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST), split.m_hWnd)
        << "the splitter is the frame's pane";
    EXPECT_EQ(split.GetRowCount(), 2);
    EXPECT_EQ(split.GetColumnCount(), 1);
    auto* list = dynamic_cast<CMarkList*>(split.GetPane(0, 0));
    auto* note = dynamic_cast<CNoteView*>(split.GetPane(1, 0));
    ASSERT_TRUE(list && note);
    EXPECT_EQ(::GetDlgCtrlID(note->m_hWnd), split.IdFromRowCol(1, 0));
    EXPECT_EQ(split.GetPane(2, 0), nullptr);
    EXPECT_FALSE(split.CreateView(0, 0, RUNTIME_CLASS(CNoteView), CSize(0, 10), nullptr)) << "taken";

    frame->InitialUpdateFrame(nullptr, TRUE);
    EXPECT_EQ(g_log, (std::vector<std::string>{"list update", "note update"}));
    EXPECT_EQ(frame->GetActiveView(), list);
    int row = -1, col = -1;
    EXPECT_EQ(split.GetActivePane(&row, &col), list);
    EXPECT_EQ(row, 0);

    CRect client, r0, r1;
    split.GetClientRect(&client);
    r0 = PaneRect(list);
    r1 = PaneRect(note);
    EXPECT_EQ(r0.top, 0);
    EXPECT_EQ(r0.Height(), 100);
    EXPECT_EQ(r0.Width(), client.Width());
    // The second row starts below the bar, at 100 + 6 = 106.
    EXPECT_EQ(r1.top, 100 + split.m_cySplitterGap);
    EXPECT_EQ(r1.bottom, client.bottom) << "the last row takes the rest";
    int cur = 0, min = 0;
    split.GetRowInfo(1, cur, min);
    EXPECT_EQ(cur, r1.Height());

    // new sizes, a row hidden below its smallest size
    split.SetRowInfo(0, 60, 10);
    split.RecalcLayout();
    EXPECT_EQ(PaneRect(list).Height(), 60);
    // An ideal height of 5 is under the minimum of 10, so the row is hidden. The bar goes with it:
    // the note view then starts at 0 and not at 6.
    split.SetRowInfo(0, 5, 10);
    split.RecalcLayout();
    EXPECT_FALSE(list->IsWindowVisible());
    EXPECT_EQ(PaneRect(note).top, 0);
    split.SetRowInfo(0, 100, 10);
    split.RecalcLayout();
    EXPECT_TRUE(list->IsWindowVisible());

    // the user drags the bar down by 50 pixels
    auto w = dict::ui::Find(split.m_hWnd);
    ASSERT_TRUE(w && w->client);
    // The middle of the bar, y = 100 + 6 / 2 = 103.
    QPoint bar(client.Width() / 2, 100 + split.m_cySplitterGap / 2);
    Mouse(w->client, QEvent::MouseButtonPress, bar, Qt::LeftButton);
    Mouse(w->client, QEvent::MouseMove, bar + QPoint(0, 25), Qt::LeftButton);
    // Both moves are offsets from the point of the press, so the row grows by 50 in all and not by
    // 25 + 50.
    Mouse(w->client, QEvent::MouseMove, bar + QPoint(0, 50), Qt::LeftButton);
    Mouse(w->client, QEvent::MouseButtonRelease, bar + QPoint(0, 50), Qt::NoButton);
    dict::ui::test::Pump(50);
    split.GetRowInfo(0, cur, min);
    EXPECT_EQ(cur, 150);
    EXPECT_EQ(PaneRect(list).Height(), 150);
    EXPECT_EQ(PaneRect(note).top, 150 + split.m_cySplitterGap);

    // the frame grows: the first row keeps its height
    frame->MoveWindow(30, 30, 400, 500);
    // Layout works from ideal heights, so keeping 150 here shows that the drag changed the ideal
    // height and not just the current one.
    EXPECT_EQ(PaneRect(list).Height(), 150);
    EXPECT_EQ(PaneRect(note).bottom, PaneRect(&split).Height());
    dict::ui::test::Screenshot(frame->m_hWnd, "splitter_listview");
    frame->DestroyWindow();
}

TEST(Splitter, ListViewIsItsListAndHearsItsOwnNotifications) {
    dict::test::TestRoot root;
    CSplitFrame* frame = MakeFrame();
    frame->InitialUpdateFrame(nullptr, TRUE);
    auto* list = dynamic_cast<CMarkList*>(frame->m_split.GetPane(0, 0));
    ASSERT_NE(list, nullptr);
    CListCtrl& ctrl = list->GetListCtrl();
    // The view and its list control share one window; there is no separate child list.
    EXPECT_EQ(ctrl.m_hWnd, list->m_hWnd);
    char cls[64] = {};
    ::GetClassName(list->m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, WC_LISTVIEW);
    EXPECT_EQ(ctrl.GetItemCount(), 3);
    EXPECT_EQ(ctrl.GetItemText(1, 1), "0:03");
    EXPECT_EQ(ctrl.GetItemData(2), 102u);

    // the view keeps its own notification; told to pass it on, the splitter hears it too
    ctrl.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->m_changed, 1);
    EXPECT_EQ(frame->m_split.m_heard, 0);
    list->m_passOn = TRUE;
    ctrl.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->m_changed, 2);
    // Selecting row 2 also deselects row 1, and the host counts any item change, so the test asks
    // for at least one and not for an exact number.
    EXPECT_GT(frame->m_split.m_heard, 0);
    frame->DestroyWindow();
}
