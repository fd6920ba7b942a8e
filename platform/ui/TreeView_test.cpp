// The tree view: items with their data in order under the root and under each other, the
// selection that the parent may refuse (TVN_SELCHANGING) and hears of (TVN_SELCHANGED) whether
// a message, the mouse or the keyboard changes it, expanding, deleting, and the control made
// from a dialog template.

#include "TreeView.h"

#include "Dialog.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinApp.h"

#include "TestRoot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

namespace {
// A flat copy of one notification, so a test can examine it after the handler has returned and the
// NMTREEVIEW itself may be gone.
struct Change {
    UINT code;
    UINT action;
    HTREEITEM oldItem, newItem;
    LPARAM oldParam, newParam;
};

// The parent of the tree: records the notifications, refuses changes while m_veto is set.
class CTreeHost : public CWnd {
public:
    CTreeCtrl m_tree;
    std::vector<Change> m_changes;
    // Holds the items' data and not their handles, since a handle means nothing once its item is
    // deleted.
    std::vector<LPARAM> m_deleted;
    BOOL m_veto = FALSE;
    BOOL m_vetoExpand = FALSE;
    // The host window has to exist first, because the tree is created as its child. The result is
    // TRUE when both were made.
    BOOL CreateHost() {
        if (!CreateEx(0, AfxRegisterWndClass(0), "Tree", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 260,
                      nullptr, nullptr))
            return FALSE;
        // IDC_TREE must match the id in the message map below, or the notifications would not
        // reach the handlers.
        return m_tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS |
                                 TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                             CRect(5, 5, 200, 220), this, IDC_TREE);
    }

protected:
    void Record(NMHDR* hdr) {
        // Valid because NMHDR is the first member of NMTREEVIEW.
        auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
        m_changes.push_back({hdr->code, nm->action, nm->itemOld.hItem, nm->itemNew.hItem, nm->itemOld.lParam,
                             nm->itemNew.lParam});
    }
    void OnChanging(NMHDR* hdr, LRESULT* result) {
        // Recorded before the answer is given, so a refused change is on the list as well.
        Record(hdr);
        *result = m_veto;
    }
    void OnChanged(NMHDR* hdr, LRESULT* result) {
        Record(hdr);
        *result = 0;
    }
    // Leaves m_changes alone, which lets the selection tests count its entries exactly.
    void OnExpanding(NMHDR*, LRESULT* result) { *result = m_vetoExpand; }
    void OnDelete(NMHDR* hdr, LRESULT*) {
        // The deleted item travels in itemOld; there is no new one.
        m_deleted.push_back(reinterpret_cast<NMTREEVIEW*>(hdr)->itemOld.lParam);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTreeHost, CWnd)
ON_NOTIFY(TVN_SELCHANGING, IDC_TREE, &CTreeHost::OnChanging)
ON_NOTIFY(TVN_SELCHANGED, IDC_TREE, &CTreeHost::OnChanged)
ON_NOTIFY(TVN_ITEMEXPANDING, IDC_TREE, &CTreeHost::OnExpanding)
ON_NOTIFY(TVN_DELETEITEM, IDC_TREE, &CTreeHost::OnDelete)
END_MESSAGE_MAP()

QTreeWidget* QtTree(HWND hwnd) {
    // The QTreeWidget sits somewhere below the window's client widget, and findChild searches all
    // levels. An unknown handle gives null.
    auto w = dict::ui::Find(hwnd);
    return w && w->client ? w->client->findChild<QTreeWidget*>() : nullptr;
}

// Presses and releases the left button on an item, as the user does.
void ClickItem(CTreeCtrl& tree, HTREEITEM item) {
    // Takes the item's text rectangle, aims 4 pixels inside its left edge at half height, and
    // sends the events there. A rectangle from top 20 to bottom 38 is hit at y = 29. A failed
    // ASSERT leaves this helper but not the calling test, which goes on to its own checks.
    CRect r;
    ASSERT_TRUE(tree.GetItemRect(item, &r, TRUE));
    QTreeWidget* q = QtTree(tree.m_hWnd);
    ASSERT_NE(q, nullptr);
    QWidget* vp = q->viewport();
    // The rectangle is relative to the whole control, while an item view takes its mouse events on
    // the viewport, so the point has to be mapped.
    QPointF at = QPointF(vp->mapFrom(q, QPoint(r.left + 4, (r.top + r.bottom) / 2)));
    QPointF global = vp->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The last but one argument is what is still held after the event: the left button for the
    // press, nothing for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QApplication::sendEvent(vp, &release);
}

HTREEITEM Add(CTreeCtrl& tree, const char* text, LPARAM data, HTREEITEM parent = TVI_ROOT,
              HTREEITEM after = TVI_LAST) {
    // The mask names text and data, so the zeros passed for images and state do not count.
    return tree.InsertItem(TVIF_TEXT | TVIF_PARAM, text, 0, 0, 0, 0, data, parent, after);
}

// Each test's own root and a host window with its tree; the dialog test makes its own windows
// beside them.
class TreeView : public testing::Test {
protected:
    // A constructor or member initialiser cannot stop a test with ASSERT, so the result kept in up
    // is checked here, before the test body runs.
    void SetUp() override { ASSERT_TRUE(up); }
    // Runs before the members are destroyed, so the window is gone while host and its tree object
    // still exist.
    ~TreeView() override { host.DestroyWindow(); }

    dict::test::TestRoot root;
    CTreeHost host;
    // Members are initialised in the order they are declared: root, then host, then this call that
    // creates the windows. Moving it above host would use an object not yet built.
    bool up = host.CreateHost() != FALSE;
    CTreeCtrl& tree = host.m_tree;
};

// Asks the Qt widget for its selection, independent of what GetSelectedItem says, and turns it
// back into a handle by comparing texts. The search covers top-level items and returns the first
// match, so the tests using it need distinct texts at that level.
HTREEITEM QtSelected(CTreeCtrl& tree) {
    QTreeWidget* q = QtTree(tree.m_hWnd);
    if (!q || q->selectedItems().isEmpty())
        return nullptr;
    QString text = q->selectedItems().front()->text(0);
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        if (tree.GetItemText(h) == text.toStdString().c_str())
            return h;
    return nullptr;
}
} // namespace

TEST_F(TreeView, ItemsKeepTheirOrderTextAndData) {
    // Created out of order on purpose: Beta, then Alpha in front of it, Delta at the end, and
    // Gamma straight after Beta. The result has to read Alpha, Beta, Gamma, Delta.
    HTREEITEM b = Add(tree, "Beta", 20);
    HTREEITEM a = Add(tree, "Alpha", 10, TVI_ROOT, TVI_FIRST);
    HTREEITEM d = Add(tree, "Delta", 40);
    HTREEITEM c = Add(tree, "Gamma", 30, TVI_ROOT, b);
    HTREEITEM child = Add(tree, "Beta.1", 21, b);
    // "zz" goes in before "mm", so plain appending would leave "zz" first and fail the check
    // below.
    HTREEITEM s1 = Add(tree, "zz", 1, child, TVI_SORT);
    HTREEITEM s2 = Add(tree, "mm", 2, child, TVI_SORT);
    ASSERT_TRUE(a && b && c && d && child && s1 && s2);
    EXPECT_EQ(Add(tree, "orphan", 0, reinterpret_cast<HTREEITEM>(0x999999)), nullptr) << "no such parent";
    // Four top-level items, Beta.1 and its two children; the orphan adds nothing.
    EXPECT_EQ(tree.GetCount(), 7u);

    std::vector<std::string> top;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        top.push_back(tree.GetItemText(h).GetString());
    EXPECT_EQ(top, (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(tree.GetPrevSiblingItem(c), b);
    EXPECT_EQ(tree.GetChildItem(b), child);
    EXPECT_EQ(tree.GetParentItem(child), b);
    EXPECT_EQ(tree.GetParentItem(b), nullptr);
    EXPECT_EQ(tree.GetChildItem(child), s2) << "sorted insertion";
    EXPECT_TRUE(tree.ItemHasChildren(b));
    EXPECT_FALSE(tree.ItemHasChildren(a));

    EXPECT_EQ(tree.GetItemData(c), 30u);
    EXPECT_TRUE(tree.SetItemData(c, 33));
    EXPECT_EQ(tree.GetItemData(c), 33u);
    EXPECT_TRUE(tree.SetItemText(c, "Gamma!"));
    EXPECT_EQ(tree.GetItemText(c), "Gamma!");
    // An unknown handle is answered with 0 and not followed as a pointer.
    EXPECT_EQ(tree.GetItemData(reinterpret_cast<HTREEITEM>(0x999999)), 0u);
    EXPECT_FALSE(tree.SetItemText(nullptr, "x"));

    // deleting an item takes its children with it, and each is reported
    EXPECT_TRUE(tree.DeleteItem(b));
    // Beta takes Beta.1, "zz" and "mm" with it: 7 - 4 = 3.
    EXPECT_EQ(tree.GetCount(), 3u);
    // Sorted first, so the test does not depend on whether parents or children are reported first.
    std::sort(host.m_deleted.begin(), host.m_deleted.end());
    EXPECT_EQ(host.m_deleted, (std::vector<LPARAM>{1, 2, 20, 21}));
    // The handle is stale now, so the control has to recognise it without touching the item that
    // was behind it.
    EXPECT_FALSE(tree.DeleteItem(b)) << "gone";
    EXPECT_EQ(tree.GetNextSiblingItem(a), c);
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST_F(TreeView, SelectionChangesAskTheParentWhoMayRefuse) {
    HTREEITEM p0 = Add(tree, "General", 100);
    HTREEITEM p1 = Add(tree, "Lines", 101);
    HTREEITEM p2 = Add(tree, "Mail", 102);

    // by message
    ASSERT_TRUE(tree.SelectItem(p0));
    EXPECT_EQ(tree.GetSelectedItem(), p0);
    // One accepted change makes two notifications: the question, then the news.
    ASSERT_EQ(host.m_changes.size(), 2u);
    EXPECT_EQ(host.m_changes[0].code, TVN_SELCHANGING);
    EXPECT_EQ(host.m_changes[0].oldItem, nullptr);
    EXPECT_EQ(host.m_changes[0].newItem, p0);
    EXPECT_EQ(host.m_changes[1].code, TVN_SELCHANGED);
    EXPECT_EQ(host.m_changes[1].newParam, 100);
    // A change made by the program has neither mouse nor keyboard as its cause.
    EXPECT_EQ(host.m_changes[1].action, static_cast<UINT>(TVC_UNKNOWN));
    EXPECT_TRUE(tree.GetItemState(p0, TVIS_SELECTED) & TVIS_SELECTED);
    host.m_changes.clear();
    EXPECT_TRUE(tree.SelectItem(p0)) << "the same item: no change, nothing asked";
    EXPECT_TRUE(host.m_changes.empty());

    // refused: the old item stays, in the control and on the screen
    host.m_veto = TRUE;
    EXPECT_FALSE(tree.SelectItem(p1));
    EXPECT_EQ(tree.GetSelectedItem(), p0);
    // A refusal ends the exchange after the question, so no TVN_SELCHANGED follows.
    ASSERT_EQ(host.m_changes.size(), 1u);
    EXPECT_EQ(host.m_changes[0].code, TVN_SELCHANGING);
    EXPECT_EQ(host.m_changes[0].oldParam, 100);
    EXPECT_EQ(host.m_changes[0].newParam, 101);
    host.m_changes.clear();
    ClickItem(tree, p2);
    EXPECT_EQ(tree.GetSelectedItem(), p0);
    // Qt moves its own selection when an item is pressed, so the widget has to be checked
    // separately from the control's answer.
    EXPECT_EQ(QtSelected(tree), p0) << "a refused click leaves the old item shown selected";
    ASSERT_EQ(host.m_changes.size(), 1u);
    EXPECT_EQ(host.m_changes[0].action, static_cast<UINT>(TVC_BYMOUSE));

    // allowed: mouse and keyboard
    host.m_veto = FALSE;
    host.m_changes.clear();
    ClickItem(tree, p2);
    EXPECT_EQ(tree.GetSelectedItem(), p2);
    EXPECT_EQ(QtSelected(tree), p2);
    ASSERT_EQ(host.m_changes.size(), 2u);
    EXPECT_EQ(host.m_changes[1].code, TVN_SELCHANGED);
    EXPECT_EQ(host.m_changes[1].oldItem, p0);
    EXPECT_EQ(host.m_changes[1].action, static_cast<UINT>(TVC_BYMOUSE));
    host.m_changes.clear();
    // From Mail, one step up leads to Lines.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // keys go through the message queue, as typed keys do
    QApplication::sendEvent(QtTree(tree.m_hWnd), &up);
    // The outcome is not read here; if the wait runs out, the next line reports the mismatch with
    // both values.
    dict::ui::test::WaitFor([&] { return tree.GetSelectedItem() == p1; });
    EXPECT_EQ(tree.GetSelectedItem(), p1);
    // Must be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(host.m_changes.empty());
    EXPECT_EQ(host.m_changes.back().action, static_cast<UINT>(TVC_BYKEYBOARD));

    // deleting the selected item leaves none selected, and says so
    host.m_changes.clear();
    EXPECT_TRUE(tree.DeleteItem(p1));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    // One entry, not two: the parent is told of the loss but not asked first.
    ASSERT_EQ(host.m_changes.size(), 1u);
    EXPECT_EQ(host.m_changes[0].code, TVN_SELCHANGED);
    EXPECT_EQ(host.m_changes[0].newItem, nullptr);
}

TEST_F(TreeView, ExpandingAsksTheParentToo) {
    HTREEITEM top = Add(tree, "Lines", 1);
    HTREEITEM line = Add(tree, "Line 1", 2, top);
    EXPECT_FALSE(tree.GetItemState(top, TVIS_EXPANDED));
    host.m_vetoExpand = TRUE;
    // A refusal shows both in the return value and in the state, which stays collapsed.
    EXPECT_FALSE(tree.Expand(top, TVE_EXPAND));
    EXPECT_FALSE(tree.GetItemState(top, TVIS_EXPANDED));
    host.m_vetoExpand = FALSE;
    EXPECT_TRUE(tree.Expand(top, TVE_EXPAND));
    EXPECT_TRUE(tree.GetItemState(top, TVIS_EXPANDED));
    // The item is open at this point, so the toggle closes it. That also sets the stage for
    // EnsureVisible, which needs a hidden child.
    EXPECT_TRUE(tree.Expand(top, TVE_TOGGLE));
    EXPECT_FALSE(tree.GetItemState(top, TVIS_EXPANDED));
    EXPECT_TRUE(tree.EnsureVisible(line)) << "opens its parents";
    EXPECT_TRUE(tree.GetItemState(top, TVIS_EXPANDED));
    EXPECT_TRUE(tree.Expand(line, TVE_COLLAPSE)) << "a leaf is already collapsed";
    EXPECT_FALSE(tree.Expand(reinterpret_cast<HTREEITEM>(0x999999), TVE_EXPAND));
}

TEST_F(TreeView, DialogTemplatesNameTheTreeClass) {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TREE));
    // The template creates this control, not CTreeCtrl::Create, so the class name is read back
    // below to confirm what kind of window it is.
    auto* pages = static_cast<CTreeCtrl*>(dlg.GetDlgItem(IDC_TREE));
    ASSERT_NE(pages, nullptr);
    char cls[64] = {};
    ::GetClassName(pages->m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, WC_TREEVIEW);
    // The ids 161 to 165 become the data 0 to 4, which is why the second item answers 1 further
    // down.
    for (int id = 161; id <= 165; ++id) {
        std::string title = "Page " + std::to_string(id);
        pages->InsertItem(TVIF_TEXT | TVIF_PARAM, title.c_str(), 0, 0, 0, 0, id - 161, TVI_ROOT, TVI_LAST);
    }
    HTREEITEM second = pages->GetNextSiblingItem(pages->GetRootItem());
    EXPECT_TRUE(pages->SelectItem(second));
    EXPECT_EQ(pages->GetItemData(pages->GetSelectedItem()), 1u);
    // Shown after the checks, for the picture; inserting and selecting worked while the dialog had
    // not been shown by this test.
    dlg.ShowWindow(SW_SHOW);
    dict::ui::test::Screenshot(dlg.m_hWnd, "treeview_pages");
    dlg.DestroyWindow();
}
