// The tree view control over a QTreeWidget. The control keeps the selected item itself; every
// change of it, by the user or by a message, first asks the parent (TVN_SELCHANGING, TRUE
// vetoes) and then tells it (TVN_SELCHANGED). The Qt selection only mirrors that item.

#include "TreeView.h"

#include "CommCtrlImpl.h"
#include "UiCore.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace dict::ui {
namespace {

// Serves the Win32 tree view messages with a QTreeWidget. The CTreeCtrl methods pack their
// arguments into TVM_ messages, TreeProc finds the TreeState of the window, and that state reads
// or changes the Qt items. Handles are counter values which TreeState::items maps to Qt items,
// while the item data that Qt has no place for sits in the data roles declared here. Picks made by
// mouse or keyboard come from the other side, through TreeSelection, and meet the messages in
// TreeState::Select. WM_CREATE has to build the state before the other messages have an effect,
// and WM_NCDESTROY drops it.
constexpr int kHandleRole = Qt::UserRole + 1;
constexpr int kParamRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr int kSelImageRole = Qt::UserRole + 4;
constexpr int kStateRole = Qt::UserRole + 5;

struct TreeState;

// The Qt tree, knowing whether the user's mouse or keyboard is changing it.
class TreeWidget : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Holds a TVC_ value only while Run is executing an event handler; outside of that it is
    // TVC_UNKNOWN. TreeState::UserAction reads it to fill the action field of the notifications.
    UINT source = TVC_UNKNOWN;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        Run(TVC_BYMOUSE, [&] { QTreeWidget::mousePressEvent(e); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Run(TVC_BYMOUSE, [&] { QTreeWidget::mouseReleaseEvent(e); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        Run(TVC_BYKEYBOARD, [&] { QTreeWidget::keyPressEvent(e); });
    }

private:
    // Marks the source for the duration of f. The old value is put back rather than TVC_UNKNOWN,
    // so an event handled inside another one leaves the outer one's mark intact.
    template <typename F> void Run(UINT how, F&& f) {
        UINT old = source;
        source = how;
        f();
        source = old;
    }
};

// Stands between the Qt view and its selection. Unless quiet is set, a pick is not stored here but
// handed to TreeState::Select, which asks the parent and then sets the Qt selection itself through
// Mirror. A vetoed pick therefore never gets selected in Qt.
class TreeSelection : public QItemSelectionModel {
public:
    TreeSelection(QAbstractItemModel* m, TreeState* t) : QItemSelectionModel(m), m_tree(t) {}
    using QItemSelectionModel::select;
    void select(const QItemSelection& sel, QItemSelectionModel::SelectionFlags cmd) override;
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags cmd) override;
    // While true, calls go straight to the Qt base class. The control sets it around its own
    // changes of the tree; without it, Mirror would come back into TreeState::Select and
    // insertions or deletions could start a selection change.
    bool quiet = false;

private:
    TreeState* m_tree;
};

// The state of one tree window, kept in Trees() from WM_CREATE to WM_NCDESTROY.
struct TreeState {
    HWND hwnd = nullptr;
    // A QPointer because the widget belongs to its Qt parent and may be deleted with it; the
    // pointer then turns null, which is why the methods test it.
    QPointer<QTreeWidget> tree;
    TreeSelection* selection = nullptr;
    // Holds the live items of all levels, not just the top one. The Qt tree owns the items, so an
    // entry must be erased when its item is deleted, or ItemOf would return a dangling pointer.
    std::map<HTREEITEM, QTreeWidgetItem*> items;
    // The item that counts as selected, whatever Qt shows; null means none.
    HTREEITEM selected = nullptr;
    HIMAGELIST images = nullptr;
    std::uintptr_t next = 0x10; // handle values; 0 is no item
    // True while the parent is being asked with TVN_SELCHANGING, so that a nested Select for
    // another item is refused.
    bool inChange = false;

    // Gives null for a null, unknown or deleted handle. A handle is only ever looked up, never
    // dereferenced, so a stale one simply fails here.
    QTreeWidgetItem* ItemOf(HTREEITEM h) const {
        auto it = items.find(h);
        return it == items.end() ? nullptr : it->second;
    }
    static HTREEITEM HandleOf(const QTreeWidgetItem* i) {
        return i ? reinterpret_cast<HTREEITEM>(
                       static_cast<std::uintptr_t>(i->data(0, kHandleRole).toULongLong()))
                 : nullptr;
    }
    LRESULT Notify(NMHDR& hdr, UINT code) { return commctrl::Notify(hwnd, hdr, code); }
    // Describes an item for a notification. For a null or unknown handle only hItem and mask are
    // set and the rest stays zero. The selected bit comes from the selection at the time of the
    // call: before the change itemOld carries TVIS_SELECTED, after it itemNew does.
    void Fill(TVITEM& tv, HTREEITEM h) const {
        tv = TVITEM{};
        tv.hItem = h;
        tv.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        if (QTreeWidgetItem* i = ItemOf(h)) {
            tv.lParam = static_cast<LPARAM>(i->data(0, kParamRole).toLongLong());
            tv.state = State(h);
            tv.stateMask = 0xFFFF;
        }
    }
    UINT State(HTREEITEM h) const {
        QTreeWidgetItem* i = ItemOf(h);
        if (!i)
            return 0;
        // Selection and expansion are not taken from the stored state but worked out on each call,
        // from selected and from the Qt item, so they cannot go stale. The remaining bits, such as
        // TVIS_BOLD, come from the stored value.
        UINT s = i->data(0, kStateRole).toUInt() & ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDED);
        if (h == selected)
            s |= TVIS_SELECTED;
        if (i->isExpanded())
            s |= TVIS_EXPANDED;
        return s;
    }
    // Brings the Qt selection in line with selected, without notifying anybody. With no selected
    // item, clear() also drops Qt's current index, so that no row keeps the focus mark.
    void Mirror() {
        if (!tree || !selection)
            return;
        selection->quiet = true;
        QTreeWidgetItem* i = ItemOf(selected);
        if (i)
            tree->setCurrentItem(i);
        else
            selection->clear();
        selection->quiet = false;
    }
    // Changes the selection to h (null: none) after asking the parent; false when vetoed.
    bool Select(HTREEITEM h, UINT action) {
        if (h && !ItemOf(h))
            return false;
        // Selecting the selected item again succeeds without notifications. Mirror still runs,
        // because Qt may have moved its current index in the meantime.
        if (h == selected) {
            Mirror();
            return true;
        }
        if (inChange)
            return false; // a handler's own change during a change is not taken
        inChange = true;
        NMTREEVIEW nm{};
        nm.action = action;
        Fill(nm.itemOld, selected);
        Fill(nm.itemNew, h);
        bool vetoed = Notify(nm.hdr, TVN_SELCHANGING) != 0;
        // Besides vetoing, the handler may have deleted the item that was to be selected, hence
        // the second lookup of h. Mirror then takes Qt back to the old item.
        if (vetoed || !::IsWindow(hwnd) || (h && !ItemOf(h))) {
            inChange = false;
            if (::IsWindow(hwnd))
                Mirror();
            return false;
        }
        HTREEITEM old = selected;
        selected = h;
        Mirror();
        NMTREEVIEW done{};
        done.action = action;
        Fill(done.itemOld, old);
        Fill(done.itemNew, h);
        // Cleared before the parent is told, so a TVN_SELCHANGED handler may select another item;
        // that call runs through the full sequence of its own.
        inChange = false;
        Notify(done.hdr, TVN_SELCHANGED);
        return true;
    }
    // Prefers the mark left by the TreeWidget event handlers. If a pick arrives outside of them, a
    // pressed mouse button decides, and without one it counts as a keyboard action.
    UINT UserAction() const {
        if (auto* w = dynamic_cast<TreeWidget*>(tree.data()); w && w->source != TVC_UNKNOWN)
            return w->source;
        return QApplication::mouseButtons() != Qt::NoButton ? TVC_BYMOUSE : TVC_BYKEYBOARD;
    }
    // Takes an item and its whole subtree out of the bookkeeping, children before their parent and
    // the last child first. The Qt items are left alone; the caller deletes them afterwards.
    void Forget(QTreeWidgetItem* i, bool notify) {
        for (int c = i->childCount() - 1; c >= 0; --c)
            Forget(i->child(c), notify);
        HTREEITEM h = HandleOf(i);
        // Sent while the handle is still in items, so that the handler can query the item, for
        // instance to release what its lParam refers to.
        if (notify) {
            NMTREEVIEW nm{};
            Fill(nm.itemOld, h);
            Notify(nm.hdr, TVN_DELETEITEM);
        }
        // Drops the selection without a notification. TVM_DELETEITEM therefore saves the old
        // handle before calling Forget and sends TVN_SELCHANGED itself.
        if (h == selected)
            selected = nullptr;
        items.erase(h);
    }
    // An empty icon results when there is no image list or the index is negative or past the end
    // of the list. With 3 images, index 2 is the last that gives a picture.
    QIcon IconOf(int index) const {
        if (!images || index < 0)
            return QIcon();
        std::vector<QPixmap> l = ImageListImages(images);
        return static_cast<size_t>(index) < l.size() ? QIcon(l[static_cast<size_t>(index)]) : QIcon();
    }
    void ApplyImage(QTreeWidgetItem* i) { i->setIcon(0, IconOf(i->data(0, kImageRole).toInt())); }
    // Adds one item and returns its handle, or null if the tree is gone or the parent handle is
    // unknown. A null parent and TVI_ROOT both mean the top level.
    HTREEITEM Insert(const TVINSERTSTRUCT& ins) {
        if (!tree)
            return nullptr;
        QTreeWidgetItem* parent = nullptr;
        if (ins.hParent && ins.hParent != TVI_ROOT) {
            parent = ItemOf(ins.hParent);
            if (!parent)
                return nullptr;
        }
        auto* item = new QTreeWidgetItem();
        // The counter only goes up, so the handle of a deleted item is not given to a later one in
        // this tree.
        HTREEITEM h = reinterpret_cast<HTREEITEM>(next++);
        item->setData(0, kHandleRole, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(h)));
        const TVITEM& tv = ins.item;
        // LPSTR_TEXTCALLBACK is a marker value, not a pointer to characters, and must not be read.
        // Such an item starts with an empty text.
        if ((tv.mask & TVIF_TEXT) && tv.pszText && tv.pszText != LPSTR_TEXTCALLBACK)
            item->setText(0, Q(tv.pszText));
        item->setData(0, kParamRole, QVariant::fromValue<qlonglong>((tv.mask & TVIF_PARAM) ? tv.lParam : 0));
        // Without TVIF_IMAGE the item gets index 0, so it shows the first picture as soon as there
        // is an image list.
        item->setData(0, kImageRole, (tv.mask & TVIF_IMAGE) ? tv.iImage : 0);
        item->setData(0, kSelImageRole, (tv.mask & TVIF_SELECTEDIMAGE) ? tv.iSelectedImage : 0);
        UINT state = (tv.mask & TVIF_STATE) ? (tv.state & tv.stateMask) : 0;
        // The two bits that State() works out are kept out of the stored value here. TVIS_EXPANDED
        // is applied further down, once the item is in the tree; TVIS_SELECTED has no effect on
        // insertion.
        item->setData(0, kStateRole, state & ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDED));
        QFont f = item->font(0);
        f.setBold((state & TVIS_BOLD) != 0);
        item->setFont(0, f);
        ApplyImage(item);
        // the place among its siblings
        int count = parent ? parent->childCount() : tree->topLevelItemCount();
        auto childAt = [&](int k) { return parent ? parent->child(k) : tree->topLevelItem(k); };
        // The end is the default. It also applies when hInsertAfter is null or names an item that
        // is not a child of this parent, since the search below then finds no match.
        int at = count;
        if (ins.hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (ins.hInsertAfter == TVI_SORT) {
            // Expects the siblings to be in order already and stops at the first greater text, so
            // an equal text goes after the existing ones. With "ash", "elm", "oak" present, a new
            // "elm" passes indexes 0 and 1 and lands at 2.
            at = 0;
            while (at < count && QString::localeAwareCompare(childAt(at)->text(0), item->text(0)) <= 0)
                ++at;
        } else if (ins.hInsertAfter && ins.hInsertAfter != TVI_LAST) {
            QTreeWidgetItem* after = ItemOf(ins.hInsertAfter);
            for (int k = 0; k < count; ++k)
                if (childAt(k) == after)
                    at = k + 1;
        }
        selection->quiet = true;
        if (parent)
            parent->insertChild(at, item);
        else
            tree->insertTopLevelItem(at, item);
        selection->quiet = false;
        items[h] = item;
        // Expansion belongs to the view, so it can be set only after the item has been inserted.
        // The parent is not asked about it.
        if (state & TVIS_EXPANDED)
            item->setExpanded(true);
        return h;
    }
    // Answers TVM_GETNEXTITEM in two stages. The root, caret and first visible queries ignore h
    // and work with a null handle; the others start from h and give null when it is unknown or has
    // no such neighbour.
    HTREEITEM Next(HTREEITEM h, UINT code) const {
        if (!tree)
            return nullptr;
        QTreeWidgetItem* i = ItemOf(h);
        switch (code) {
        case TVGN_ROOT:
            return tree->topLevelItemCount() ? HandleOf(tree->topLevelItem(0)) : nullptr;
        case TVGN_CARET:
            return selected;
        case TVGN_FIRSTVISIBLE: {
            QTreeWidgetItem* top = tree->itemAt(0, 0);
            // Nothing may lie at the top left point of the viewport; the first top-level item then
            // stands in, and an empty tree gives null.
            if (!top && tree->topLevelItemCount())
                top = tree->topLevelItem(0);
            return HandleOf(top);
        }
        default:
            break;
        }
        if (!i)
            return nullptr;
        switch (code) {
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            QTreeWidgetItem* p = i->parent();
            // Top-level items have no parent item, so their position and count come from the tree
            // widget instead.
            int idx = p ? p->indexOfChild(i) : tree->indexOfTopLevelItem(i);
            int n = p ? p->childCount() : tree->topLevelItemCount();
            int k = code == TVGN_NEXT ? idx + 1 : idx - 1;
            if (k < 0 || k >= n)
                return nullptr;
            return HandleOf(p ? p->child(k) : tree->topLevelItem(k));
        }
        case TVGN_PARENT:
            return HandleOf(i->parent());
        case TVGN_CHILD:
            return i->childCount() ? HandleOf(i->child(0)) : nullptr;
        case TVGN_NEXTVISIBLE:
            return HandleOf(tree->itemBelow(i));
        case TVGN_PREVIOUSVISIBLE:
            return HandleOf(tree->itemAbove(i));
        default:
            return nullptr;
        }
    }
    // Expands or collapses an item, asking the parent first and telling it afterwards. Returns
    // false for an unknown item or a veto, and true without notifications when the item is already
    // in the wanted state.
    bool Expand(HTREEITEM h, UINT code) {
        QTreeWidgetItem* i = ItemOf(h);
        if (!i)
            return false;
        // The low two bits of code choose the action and further flag bits are ignored. TVE_TOGGLE
        // on an expanded item gives expand == false, so it collapses.
        bool expand = (code & 3) == TVE_EXPAND || ((code & 3) == TVE_TOGGLE && !i->isExpanded());
        if (i->isExpanded() == expand)
            return true;
        NMTREEVIEW nm{};
        nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
        Fill(nm.itemNew, h);
        if (Notify(nm.hdr, TVN_ITEMEXPANDING) != 0)
            return false; // the parent forbids it
        // The handler may have deleted the item, which would leave i dangling, so the handle is
        // looked up once more.
        if (!ItemOf(h))
            return false;
        i->setExpanded(expand);
        i->setData(0, kStateRole, i->data(0, kStateRole).toUInt() | TVIS_EXPANDEDONCE);
        NMTREEVIEW done{};
        done.action = nm.action;
        Fill(done.itemNew, h);
        Notify(done.hdr, TVN_ITEMEXPANDED);
        return true;
    }
};

// Takes the place of Qt's own selecting. Once hwnd has been cleared by WM_NCDESTROY there is
// nobody left to ask, and the call goes to the base class.
void TreeSelection::select(const QItemSelection& sel, QItemSelectionModel::SelectionFlags cmd) {
    if (quiet || !m_tree->hwnd) {
        QItemSelectionModel::select(sel, cmd);
        return;
    }
    // a tree has one selected item: the one the user picks
    QModelIndex target;
    // ClearAndSelect contains the Select bit and passes this test; a plain Clear or Deselect does
    // not and is dropped below.
    if (!sel.indexes().isEmpty() && (cmd & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)))
        target = sel.indexes().front();
    if (!target.isValid())
        return; // the user cannot clear the selection
    QTreeWidgetItem* item = m_tree->tree ? m_tree->tree->itemFromIndex(target) : nullptr;
    m_tree->Select(TreeState::HandleOf(item), m_tree->UserAction());
}

// Covers moves of the current item, such as those by the arrow keys. The base class is not called
// on this path: Select notifies the parent and Mirror then calls setCurrentItem, which returns
// here with quiet set. NoUpdate is let through because it moves the current index without
// selecting; on a mouse press Qt follows it with a call of select().
void TreeSelection::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags cmd) {
    if (quiet || !m_tree->hwnd || cmd == QItemSelectionModel::NoUpdate || !index.isValid()) {
        QItemSelectionModel::setCurrentIndex(index, cmd);
        return;
    }
    QTreeWidgetItem* item = m_tree->tree ? m_tree->tree->itemFromIndex(index) : nullptr;
    m_tree->Select(TreeState::HandleOf(item), m_tree->UserAction());
}

std::map<HWND, std::unique_ptr<TreeState>>& Trees() {
    static std::map<HWND, std::unique_ptr<TreeState>> m;
    return m;
}

TreeState* TreeOf(HWND hwnd) {
    auto it = Trees().find(hwnd);
    return it == Trees().end() ? nullptr : it->second.get();
}

// Carries the window style bits over to the widget. It runs once, at the end of WM_CREATE, so
// later style changes have no effect on the tree.
void ApplyStyles(TreeState& t) {
    if (!t.tree)
        return;
    DWORD style = static_cast<DWORD>(::GetWindowLong(t.hwnd, GWL_STYLE));
    t.tree->setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    t.tree->setAllColumnsShowFocus((style & TVS_FULLROWSELECT) != 0);
}

// The window procedure of the tree view class. Creation and destruction come first because they
// make and free the state that the remaining messages work on.
LRESULT TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto t = std::make_unique<TreeState>();
        t->hwnd = hwnd;
        auto w = Find(hwnd);
        if (w && w->client) {
            t->tree = new TreeWidget(w->client);
            t->tree->setHeaderHidden(true);
            t->tree->setColumnCount(1);
            t->tree->setSelectionMode(QAbstractItemView::SingleSelection);
            t->tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
            t->selection = new TreeSelection(t->tree->model(), t.get());
            // setSelectionModel does not delete the model it replaces, so the default one is
            // fetched beforehand and deleted here.
            QItemSelectionModel* old = t->tree->selectionModel();
            t->tree->setSelectionModel(t->selection);
            delete old;
            RECT r{};
            ::GetClientRect(hwnd, &r);
            t->tree->setGeometry(0, 0, r.right, r.bottom);
            t->tree->show();
            // The state stays at this address when the unique_ptr moves into Trees(), so the click
            // handlers can keep the raw pointer until WM_NCDESTROY disconnects them.
            TreeState* raw = t.get();
            QObject::connect(
                t->tree.data(), &QTreeWidget::itemExpanded, t->tree.data(), [](QTreeWidgetItem* i) {
                    // Also records expansions that do not pass through TreeState::Expand, such as
                    // a click on the branch arrow.
                    i->setData(0, kStateRole, i->data(0, kStateRole).toUInt() | TVIS_EXPANDEDONCE);
                });
            QObject::connect(t->tree.data(), &QTreeWidget::itemClicked, t->tree.data(),
                             [raw](QTreeWidgetItem*, int) {
                                 NMHDR hdr{};
                                 raw->Notify(hdr, NM_CLICK);
                             });
            QObject::connect(t->tree.data(), &QTreeWidget::itemDoubleClicked, t->tree.data(),
                             [raw](QTreeWidgetItem*, int) {
                                 NMHDR hdr{};
                                 raw->Notify(hdr, NM_DBLCLK);
                             });
        }
        Trees()[hwnd] = std::move(t);
        if (TreeState* s = TreeOf(hwnd))
            ApplyStyles(*s);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        if (TreeState* t = TreeOf(hwnd)) {
            // From here on TreeSelection no longer forwards changes to the control.
            t->hwnd = nullptr;
            // The click handlers hold a raw pointer to the state, which the erase below frees; the
            // connections have to go first.
            if (t->tree)
                t->tree->disconnect();
        }
        Trees().erase(hwnd);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    TreeState* t = TreeOf(hwnd);
    // Also the way out for messages that arrive before WM_CREATE, and for a window that was
    // created without a client widget and so has no tree.
    if (!t || !t->tree)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SIZE:
        t->tree->setGeometry(0, 0, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ENABLE:
        t->tree->setEnabled(wParam != 0);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
        t->tree->setFocus();
        return 0;
    case WM_GETDLGCODE:
        // Keeps arrow keys and characters in the control instead of letting a dialog use them for
        // its own navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case TVM_INSERTITEM: {
        auto* ins = reinterpret_cast<const TVINSERTSTRUCT*>(lParam);
        return ins ? reinterpret_cast<LRESULT>(t->Insert(*ins)) : 0;
    }
    case TVM_DELETEITEM: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        // A null handle empties the whole tree, just as TVI_ROOT does.
        if (!h || h == TVI_ROOT) {
            // all items
            bool hadSelection = t->selected != nullptr;
            // Saved now because Forget clears selected on its way through the items.
            HTREEITEM old = t->selected;
            for (int k = t->tree->topLevelItemCount() - 1; k >= 0; --k)
                t->Forget(t->tree->topLevelItem(k), true);
            t->selection->quiet = true;
            t->tree->clear();
            t->selection->quiet = false;
            t->items.clear();
            t->selected = nullptr;
            if (hadSelection && ::IsWindow(hwnd)) {
                NMTREEVIEW nm{};
                // The old item no longer exists at this point, so only its handle is reported. A
                // deletion cannot be vetoed: TVN_SELCHANGED comes without a preceding
                // TVN_SELCHANGING.
                nm.itemOld.hItem = old;
                t->Notify(nm.hdr, TVN_SELCHANGED);
            }
            return TRUE;
        }
        QTreeWidgetItem* i = t->ItemOf(h);
        if (!i)
            return FALSE;
        // The selection is lost if it is the deleted item or lies anywhere below it. With C
        // selected inside B inside A, deleting A walks C, B, A and finds a match. This must come
        // before Forget, which removes the handles the walk needs.
        bool wasSelected = false;
        for (HTREEITEM s = t->selected; s; s = t->Next(s, TVGN_PARENT))
            if (s == h)
                wasSelected = true;
        HTREEITEM old = t->selected;
        t->Forget(i, true);
        if (!::IsWindow(hwnd))
            return TRUE;
        // Deleting a row makes Qt move its current index by itself; quiet keeps that from being
        // taken for a pick by the user.
        t->selection->quiet = true;
        delete i;
        t->selection->quiet = false;
        if (wasSelected) {
            t->selected = nullptr;
            NMTREEVIEW nm{};
            nm.itemOld.hItem = old;
            t->Notify(nm.hdr, TVN_SELCHANGED);
        }
        return TRUE;
    }
    case TVM_EXPAND:
        return t->Expand(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)) ? TRUE : FALSE;
    case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return FALSE;
        // The RECT is both input and output: its first bytes carry the item handle, which has to
        // be read before the result overwrites them.
        HTREEITEM h = *reinterpret_cast<HTREEITEM*>(lParam);
        QTreeWidgetItem* i = t->ItemOf(h);
        if (!i)
            return FALSE;
        QRect q = t->tree->visualItemRect(i);
        // Items inside a collapsed parent have no rectangle on screen.
        if (!q.isValid())
            return FALSE;
        QPoint o = t->tree->viewport()->mapTo(t->tree, q.topLeft());
        q.moveTopLeft(o);
        // A zero wParam asks for the whole line, so the rectangle is widened to the full width of
        // the control. Qt's right and bottom edges are inclusive and those of RECT are not: a
        // control 200 wide gives right 199 here and 200 in the result.
        if (!wParam) {
            q.setLeft(0);
            q.setRight(t->tree->width() - 1);
        }
        *r = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
        return TRUE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(t->items.size());
    case TVM_GETINDENT:
        return t->tree->indentation();
    case TVM_SETINDENT:
        t->tree->setIndentation(static_cast<int>(wParam));
        return 0;
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_NORMAL ? t->images : nullptr);
    case TVM_SETIMAGELIST: {
        // Only the normal list is handled; other kinds return 0 and change nothing.
        if (wParam != TVSIL_NORMAL)
            return 0;
        HIMAGELIST old = t->images;
        t->images = reinterpret_cast<HIMAGELIST>(lParam);
        // Items store just an index, so their icons have to be made anew from the new list. The
        // old list is returned, not destroyed.
        for (auto& [h, i] : t->items)
            t->ApplyImage(i);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(
            t->Next(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
    case TVM_SELECTITEM:
        if (wParam == TVGN_CARET)
            return t->Select(reinterpret_cast<HTREEITEM>(lParam), TVC_UNKNOWN) ? TRUE : FALSE;
        if (wParam == TVGN_FIRSTVISIBLE) {
            if (QTreeWidgetItem* i = t->ItemOf(reinterpret_cast<HTREEITEM>(lParam))) {
                t->tree->scrollToItem(i, QAbstractItemView::PositionAtTop);
                return TRUE;
            }
            return FALSE;
        }
        return wParam == TVGN_DROPHILITE ? TRUE : FALSE;
    case TVM_GETITEM: {
        auto* tv = reinterpret_cast<TVITEM*>(lParam);
        if (!tv)
            return FALSE;
        QTreeWidgetItem* i = t->ItemOf(tv->hItem);
        if (!i)
            return FALSE;
        if ((tv->mask & TVIF_TEXT) && tv->pszText && tv->cchTextMax > 0) {
            std::string s = U(i->text(0));
            // Leaves room for the terminator and cuts longer text: a cchTextMax of 8 copies at
            // most 7 bytes.
            size_t n = std::min(s.size(), static_cast<size_t>(tv->cchTextMax - 1));
            std::memcpy(tv->pszText, s.data(), n);
            tv->pszText[n] = 0;
        }
        if (tv->mask & TVIF_PARAM)
            tv->lParam = static_cast<LPARAM>(i->data(0, kParamRole).toLongLong());
        if (tv->mask & TVIF_IMAGE)
            tv->iImage = i->data(0, kImageRole).toInt();
        if (tv->mask & TVIF_SELECTEDIMAGE)
            tv->iSelectedImage = i->data(0, kSelImageRole).toInt();
        if (tv->mask & TVIF_STATE)
            tv->state = t->State(tv->hItem) & (tv->stateMask ? tv->stateMask : 0xFFFFu);
        if (tv->mask & TVIF_CHILDREN)
            tv->cChildren = i->childCount() ? 1 : 0;
        return TRUE;
    }
    // Changes just the fields named in mask. TRUE means that the item exists, even if the parent
    // vetoed a selection asked for through the state bits.
    case TVM_SETITEM: {
        auto* tv = reinterpret_cast<const TVITEM*>(lParam);
        if (!tv)
            return FALSE;
        QTreeWidgetItem* i = t->ItemOf(tv->hItem);
        if (!i)
            return FALSE;
        if ((tv->mask & TVIF_TEXT) && tv->pszText && tv->pszText != LPSTR_TEXTCALLBACK)
            i->setText(0, Q(tv->pszText));
        if (tv->mask & TVIF_PARAM)
            i->setData(0, kParamRole, QVariant::fromValue<qlonglong>(tv->lParam));
        if (tv->mask & TVIF_IMAGE) {
            i->setData(0, kImageRole, tv->iImage);
            t->ApplyImage(i);
        }
        if (tv->mask & TVIF_SELECTEDIMAGE)
            i->setData(0, kSelImageRole, tv->iSelectedImage);
        if (tv->mask & TVIF_STATE) {
            // Bits outside stateMask survive. With TVIS_BOLD stored and TVIS_CUT as both mask and
            // state, keep is TVIS_BOLD, set is TVIS_CUT, and the item ends up with both.
            UINT keep = i->data(0, kStateRole).toUInt() & ~tv->stateMask;
            UINT set = tv->state & tv->stateMask;
            i->setData(0, kStateRole, (keep | set) & ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDED));
            QFont f = i->font(0);
            f.setBold(((keep | set) & TVIS_BOLD) != 0);
            i->setFont(0, f);
            // Goes straight to Qt, so unlike TVM_EXPAND it does not ask the parent.
            if (tv->stateMask & TVIS_EXPANDED)
                i->setExpanded((tv->state & TVIS_EXPANDED) != 0);
            // Only setting the bit has an effect. Clearing TVIS_SELECTED does not deselect the
            // item; TVM_SELECTITEM with a null handle does.
            if ((tv->stateMask & TVIS_SELECTED) && (tv->state & TVIS_SELECTED))
                t->Select(tv->hItem, TVC_UNKNOWN);
        }
        return TRUE;
    }
    case TVM_GETVISIBLECOUNT: {
        int h = t->tree->sizeHintForRow(0);
        // The row height is not positive when there is no row to measure, which would break the
        // division. Only whole rows count: a height of 100 with rows of 18 gives 5.
        return h > 0 ? t->tree->viewport()->height() / h : 0;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        // The message uses coordinates of the control while itemAt expects those of the viewport.
        // TVM_GETITEMRECT converts in the opposite direction.
        QPoint p = t->tree->viewport()->mapFrom(t->tree, QPoint(info->pt.x, info->pt.y));
        QTreeWidgetItem* i = t->tree->itemAt(p);
        info->hItem = TreeState::HandleOf(i);
        // A hit is reported as the label in each case, without telling the icon or the rest of the
        // line apart.
        info->flags = i ? TVHT_ONITEMLABEL : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_SORTCHILDREN: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        if (!h || h == TVI_ROOT) {
            t->tree->sortItems(0, Qt::AscendingOrder);
            return TRUE;
        }
        QTreeWidgetItem* i = t->ItemOf(h);
        if (!i)
            return FALSE;
        i->sortChildren(0, Qt::AscendingOrder);
        return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
        QTreeWidgetItem* i = t->ItemOf(reinterpret_cast<HTREEITEM>(lParam));
        if (!i)
            return FALSE;
        // Goes up from the nearest ancestor and uses Expand, so the parent is notified for each
        // one opened. If it forbids one, that ancestor stays closed and the message still returns
        // TRUE.
        for (QTreeWidgetItem* p = i->parent(); p; p = p->parent())
            if (!p->isExpanded())
                t->Expand(TreeState::HandleOf(p), TVE_EXPAND);
        t->tree->scrollToItem(i);
        return TRUE;
    }
    default:
        break;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}
} // namespace

// Registers the window class on the first call and does nothing on later ones, so
// CTreeCtrl::Create can call it each time.
void RegisterTreeViewClass() {
    static bool done = false;
    if (done)
        return;
    done = true;
    commctrl::RegisterOne(WC_TREEVIEW, &TreeProc);
}
} // namespace dict::ui

using namespace dict::ui;

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RegisterTreeViewClass();
    return CreateEx(0, WC_TREEVIEW, "", style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(LPTVINSERTSTRUCT insert) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(insert)));
}

// The mask names only the text, so the zeros passed for the other fields are not read as values.
HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, HTREEITEM parent, HTREEITEM after) {
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0,
                      parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCTSTR text, int image, int selectedImage, UINT state,
                                UINT stateMask, LPARAM param, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCT ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = mask;
    // The cast only satisfies the field type; TreeState::Insert reads the text and does not write
    // to it.
    ins.item.pszText = const_cast<LPSTR>(text);
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    ins.item.state = state;
    ins.item.stateMask = stateMask;
    ins.item.lParam = param;
    return InsertItem(&ins);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
    // The message treats a null handle as the whole tree, so without this test deleting "no item"
    // would empty the control.
    if (!item)
        return FALSE;
    return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CTreeCtrl::DeleteAllItems() {
    return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
}
UINT CTreeCtrl::GetCount() const {
    return static_cast<UINT>(SendMessage(TVM_GETCOUNT));
}

// Returns at most 1023 bytes, since one byte of the buffer goes to the terminator; longer text is
// cut. An unknown item gives an empty string.
CString CTreeCtrl::GetItemText(HTREEITEM item) const {
    std::string buf(1024, '\0');
    TVITEM tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf.data();
    tv.cchTextMax = static_cast<int>(buf.size());
    if (!SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)))
        return CString();
    return CString(buf.c_str());
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCTSTR text) {
    TVITEM tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    // TVM_SETITEM skips a null text, so null is turned into an empty string to really clear the
    // label.
    tv.pszText = const_cast<LPSTR>(text ? text : "");
    return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

// An unknown item gives 0, which cannot be told from a stored value of 0.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEM tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    if (!SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)))
        return 0;
    return static_cast<DWORD_PTR>(tv.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEM tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    tv.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

BOOL CTreeCtrl::GetItem(TVITEM* item) const {
    return static_cast<BOOL>(SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CTreeCtrl::SetItem(TVITEM* item) {
    return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(item)));
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
    TVITEM tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.stateMask = mask;
    if (!SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)))
        return 0;
    // Masked again because the message reads a stateMask of 0 as all bits; a mask of 0 thus
    // returns 0 here.
    return tv.state & mask;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEM tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.state = state;
    tv.stateMask = mask;
    return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

// On failure both output arguments keep their previous values.
BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    TVITEM tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item;
    if (!SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)))
        return FALSE;
    image = tv.iImage;
    selectedImage = tv.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    TVITEM tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item;
    tv.iImage = image;
    tv.iSelectedImage = selectedImage;
    return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

// A null item removes the selection. The result is FALSE for an unknown item or when the parent
// vetoes the change.
BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM CTreeCtrl::GetSelectedItem() const {
    return GetNextItem(nullptr, TVGN_CARET);
}
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM CTreeCtrl::GetRootItem() const {
    return GetNextItem(nullptr, TVGN_ROOT);
}
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    return GetNextItem(item, TVGN_CHILD);
}
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    return GetNextItem(item, TVGN_NEXT);
}
HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
    return GetNextItem(item, TVGN_PREVIOUS);
}
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
    return GetNextItem(item, TVGN_PARENT);
}
HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
    return GetNextItem(nullptr, TVGN_FIRSTVISIBLE);
}
HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM item) const {
    return GetNextItem(item, TVGN_NEXTVISIBLE);
}
// A null or unknown item counts as having no children.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    return GetChildItem(item) != nullptr;
}
BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}

// The item handle travels in the caller's own rectangle, so its former contents are lost even when
// the call fails. A nonzero textOnly asks for the item's own rectangle instead of the whole line.
BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
    if (!rect)
        return FALSE;
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

// Takes the point in coordinates of the control; flags may be null if the caller does not need
// them.
HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* flags) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    HTREEITEM h = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return h;
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}

// Sorts one level by passing the parent's handle; null or TVI_ROOT sorts from the top of the tree.
BOOL CTreeCtrl::SortChildren(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)));
}

// Remembers the list object per kind, so that the previous object and not just its handle can be
// returned. A kind outside 0 to 2 would index past m_lists and is refused. Null takes the list
// away, which empties the icons of the items for the normal kind.
CImageList* CTreeCtrl::SetImageList(CImageList* list, int kind) {
    if (kind < 0 || kind > 2)
        return nullptr;
    CImageList* old = m_lists[kind];
    m_lists[kind] = list;
    SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return old;
}

UINT CTreeCtrl::GetIndent() const {
    return static_cast<UINT>(SendMessage(TVM_GETINDENT));
}
void CTreeCtrl::SetIndent(UINT indent) {
    SendMessage(TVM_SETINDENT, indent);
}
