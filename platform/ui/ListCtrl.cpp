// The list view control over a QTableView: items and sub-items, columns, selection (asked of the
// parent before it changes, told after), on-demand text and owner data.

#include "CommCtrlImpl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTableView>

#include <algorithm>
#include <cstring>
#include <set>

namespace dict::ui::commctrl {
namespace {

// One row of a list that stores its own data; with LVS_OWNERDATA there are no such rows and the
// parent is asked instead. texts and callback run in step, one entry per column, and are resized
// together.
struct LvItem {
    std::vector<std::string> texts; // per column
    std::vector<bool> callback;     // LPSTR_TEXTCALLBACK per column
    int image = 0;
    LPARAM param = 0;
    // Selection and focus live in Qt's selection model; State puts the two parts together.
    UINT state = 0; // the bits other than selection and focus
};

struct LvColumn {
    std::string text;
    int fmt = LVCFMT_LEFT;
};

struct ListView;

// Shows the control's rows to Qt without a copy: each method reads ListView at the moment it is
// asked. ListView changes its own vectors and wraps the change in the matching begin and end
// calls, which is why these are made public. A change in row or column count outside them would
// leave the view's indexes out of step.
class LvModel : public QAbstractTableModel {
public:
    explicit LvModel(ListView* lv) : m_lv(lv) {}
    // The control is gone while the view waits for Qt to delete it: from now on the model is
    // empty and reads nothing of the control.
    void Detach() {
        // m_lv is cleared between the two calls because the row count drops to zero with it, and
        // the view must be told to forget its indexes.
        beginResetModel();
        m_lv = nullptr;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveColumns;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveColumns;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;

private:
    ListView* m_lv;
};

// Selection changes ask the parent first (LVN_ITEMCHANGING, a TRUE answer keeps the item as
// it is) and tell it after (LVN_ITEMCHANGED), whether the user or the program changes them.
class LvSelection : public QItemSelectionModel {
public:
    LvSelection(QAbstractItemModel* m, ListView* lv) : QItemSelectionModel(m), m_lv(lv) {}
    // Without a control, select falls back to Qt's own behaviour and sends nothing.
    void Detach() { m_lv = nullptr; }
    using QItemSelectionModel::select;
    void select(const QItemSelection& sel, QItemSelectionModel::SelectionFlags cmd) override;
    void SetRows(const std::set<int>& rows);
    // selectedRows counts a row only when all its columns are selected, which is why this control
    // selects rows from column 0 to the last. The set returns them in ascending order.
    std::set<int> Rows() const {
        std::set<int> r;
        for (const QModelIndex& i : selectedRows())
            r.insert(i.row());
        return r;
    }
    bool quiet = false; // during resets: no notifications

private:
    ListView* m_lv;
};

class LvView : public QTableView {
public:
    using QTableView::QTableView;
};

// The control itself. Messages come in through Handle and change the items, the columns or the
// selection, while Qt reads the same data back through LvModel. Selections made by the user and by
// the program meet in LvSelection::select, where the parent is asked.
struct ListView : Control {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    // The row count from LVM_SETITEMCOUNT, used with LVS_OWNERDATA, where items stays empty.
    int ownerCount = 0;
    DWORD exStyle = 0;
    // Indexed by the LVSIL_ kind. Only handles are kept: once an image list is destroyed, ListOf
    // returns null for it and the rows are drawn without icons.
    HIMAGELIST lists[3] = {nullptr, nullptr, nullptr};
    int selectionMark = -1;
    LvModel* model = nullptr;
    LvSelection* selection = nullptr;
    LvView* view = nullptr;
    // the view's event filters point back here: they go with this object, as the view itself
    // may outlive it until Qt deletes it
    QPointer<QObject> filters[2];

    // A QPointer turns null when Qt has already deleted its object, so this works whether the view
    // or the control goes first. The filters are deleted because they would go on using m_lv; the
    // model and the selection are only cut loose, since the view still needs them.
    ~ListView() override {
        for (QPointer<QObject>& f : filters)
            delete f.data();
        if (selectionAlive)
            selectionAlive->Detach();
        if (modelAlive)
            modelAlive->Detach();
    }
    // the model and the selection belong to the view, which may outlive this object
    QPointer<LvModel> modelAlive;
    QPointer<LvSelection> selectionAlive;

    bool OwnerData() const { return (StyleOf(hwnd) & LVS_OWNERDATA) != 0; }
    int Count() const { return OwnerData() ? ownerCount : static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // The focus is Qt's current index. It names a cell, so only its row is compared.
    UINT SelState(int row) const {
        UINT s = 0;
        if (selection && selection->isRowSelected(row, QModelIndex()))
            s |= LVIS_SELECTED;
        if (selection && selection->currentIndex().isValid() && selection->currentIndex().row() == row)
            s |= LVIS_FOCUSED;
        return s;
    }
    UINT State(int row) const {
        UINT s = SelState(row);
        if (!OwnerData() && Valid(row))
            s |= items[static_cast<size_t>(row)].state;
        return s;
    }

    // The text of a cell: stored, or asked of the parent (LVN_GETDISPINFO).
    std::string Text(int row, int col) const {
        if (!Valid(row) || col < 0)
            return {};
        // With owner data each text is asked for; a stored row asks only for cells marked as
        // callback. A column beyond the stored texts reads as empty.
        bool ask = OwnerData();
        if (!ask) {
            const LvItem& it = items[static_cast<size_t>(row)];
            if (static_cast<size_t>(col) < it.callback.size() && it.callback[static_cast<size_t>(col)])
                ask = true;
            else
                return static_cast<size_t>(col) < it.texts.size() ? it.texts[static_cast<size_t>(col)]
                                                                  : std::string();
        }
        char buffer[512] = {0};
        NMLVDISPINFO di{};
        di.item.mask = LVIF_TEXT;
        di.item.iItem = row;
        di.item.iSubItem = col;
        // The parent may fill this buffer, up to 511 characters and the terminator, or point
        // pszText at a text of its own, which must stay valid until it is copied below. If it does
        // neither, the zeroed buffer reads as an empty text.
        di.item.pszText = buffer;
        di.item.cchTextMax = sizeof buffer;
        di.item.lParam = OwnerData() ? 0 : items[static_cast<size_t>(row)].param;
        Notify(hwnd, di.hdr, LVN_GETDISPINFO);
        if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACK)
            return {};
        if (di.item.pszText == buffer) {
            // Ends the text even if the parent filled all 512 bytes.
            buffer[sizeof buffer - 1] = 0;
            return buffer;
        }
        return std::string(di.item.pszText); // the parent pointed at its own text
    }

    // A stored index is returned at once; owner data and I_IMAGECALLBACK ask the parent. The
    // request starts out as -1, so one that is not answered means no image.
    int Image(int row) const {
        if (!Valid(row))
            return -1;
        if (!OwnerData() && items[static_cast<size_t>(row)].image != I_IMAGECALLBACK)
            return items[static_cast<size_t>(row)].image;
        NMLVDISPINFO di{};
        di.item.mask = LVIF_IMAGE;
        di.item.iItem = row;
        di.item.iImage = -1;
        Notify(hwnd, di.hdr, LVN_GETDISPINFO);
        return di.item.iImage;
    }

    // Reports a change that has already happened. lParam is the item's own value, or 0 with owner
    // data, where no value is stored.
    void ChangedNotify(int row, UINT oldState, UINT newState) {
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.lParam = OwnerData() || !Valid(row) ? 0 : items[static_cast<size_t>(row)].param;
        Notify(hwnd, nm.hdr, LVN_ITEMCHANGED);
    }
    // Sent before the change, with the state as it is and as it would be. A non-zero answer
    // refuses it.
    bool ChangingAllowed(int row, UINT oldState, UINT newState) {
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.lParam = OwnerData() || !Valid(row) ? 0 : items[static_cast<size_t>(row)].param;
        return Notify(hwnd, nm.hdr, LVN_ITEMCHANGING) == 0;
    }

    // Builds the view and ties the model and the selection to it. setModel gives the view a plain
    // selection model, so ours has to be set after it; in the other order the parent would not be
    // asked about selections.
    void Create() {
        QWidget* host = HostOf(hwnd);
        view = new LvView(host);
        model = new LvModel(this);
        model->setParent(view);
        view->setModel(model);
        selection = new LvSelection(model, this);
        view->setSelectionModel(selection);
        modelAlive = model;
        selectionAlive = selection;
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The selection mode and the header follow the style as it is at creation, whereas
        // SetState and InsertItem read the style anew on each call.
        DWORD style = StyleOf(hwnd);
        view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                       : QAbstractItemView::ExtendedSelection);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
        view->horizontalHeader()->setHighlightSections(false);
        view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        view->horizontalHeader()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
        if (style & LVS_NOCOLUMNHEADER)
            view->horizontalHeader()->hide();
        view->setShowGrid(false);
        view->setWordWrap(false);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tab then moves on to the next control instead of the next cell.
        view->setTabKeyNavigation(false);
        // Right button events then reach the view as ordinary presses and releases, which the
        // filter needs for NM_RCLICK.
        view->setContextMenuPolicy(Qt::PreventContextMenu);
        inner = view;
        host->setFocusProxy(view);
        QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, view, [this](int section) {
            NMLISTVIEW nm{};
            // A header click belongs to no row.
            nm.iItem = -1;
            nm.iSubItem = section;
            Notify(hwnd, nm.hdr, LVN_COLUMNCLICK);
        });
        // Keys arrive at the view but mouse events at its viewport, so both are watched.
        filters[0] = new ClickFilter(view, this);
        filters[1] = new ClickFilter(view, this);
        view->viewport()->installEventFilter(filters[0]);
        view->installEventFilter(filters[1]);
        view->show();
    }

    // Turns Qt's key and mouse events into list notifications. It returns false throughout, so the
    // view still acts on each event afterwards; the parent thus hears of an arrow key before the
    // selection has moved.
    class ClickFilter : public QObject {
    public:
        ClickFilter(QObject* parent, ListView* lv) : QObject(parent), m_lv(lv) {}
        bool eventFilter(QObject* obj, QEvent* e) override {
            if (e->type() == QEvent::KeyPress && obj == m_lv->view) {
                NMLVKEYDOWN kd{};
                kd.wVKey = static_cast<WORD>(VirtualKeyOf(static_cast<QKeyEvent*>(e)));
                Notify(m_lv->hwnd, kd.hdr, LVN_KEYDOWN);
                // Enter is reported twice, first as a key and then as NM_RETURN.
                if (kd.wVKey == VK_RETURN) {
                    NMHDR h{};
                    Notify(m_lv->hwnd, h, NM_RETURN);
                }
                return false;
            }
            if (obj != m_lv->view->viewport())
                return false;
            UINT code = 0;
            // The pointer is used only after the event's type has shown that it is a mouse event.
            auto* me = static_cast<QMouseEvent*>(e);
            if (e->type() == QEvent::MouseButtonRelease)
                code = me->button() == Qt::RightButton  ? NM_RCLICK
                       : me->button() == Qt::LeftButton ? NM_CLICK
                                                        : 0;
            else if (e->type() == QEvent::MouseButtonDblClick)
                code = me->button() == Qt::RightButton  ? NM_RDBLCLK
                       : me->button() == Qt::LeftButton ? NM_DBLCLK
                                                        : 0;
            // Other events and other buttons leave code at 0 and pass unreported.
            if (!code)
                return false;
            if (me->button() == Qt::RightButton && e->type() == QEvent::MouseButtonRelease) {
                // a right click selects the item under it first, as the platform's list does
                QModelIndex at = m_lv->view->indexAt(me->position().toPoint());
                // A row that is already selected is left alone, so a right click on one of several
                // selected rows keeps them all.
                if (at.isValid() && !m_lv->selection->isRowSelected(at.row(), QModelIndex()))
                    m_lv->selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            }
            // A click beside the rows is reported too, with iItem -1.
            QPoint p = me->position().toPoint();
            QModelIndex at = m_lv->view->indexAt(p);
            NMITEMACTIVATE nm{};
            nm.iItem = at.isValid() ? at.row() : -1;
            nm.iSubItem = at.isValid() ? at.column() : 0;
            nm.ptAction = POINT{p.x(), p.y()};
            Notify(m_lv->hwnd, nm.hdr, code);
            return false;
        }

    private:
        ListView* m_lv;
    };

    // Grid lines are the one extended style that changes the view here; the other bits are stored
    // and returned.
    void ApplyExStyle() {
        if (!view)
            return;
        view->setShowGrid((exStyle & LVS_EX_GRIDLINES) != 0);
    }

    // Returns the index really used: position 9 in a list of two columns becomes 2, and a negative
    // one gives -1.
    int InsertColumn(int at, const LVCOLUMN& c) {
        if (at < 0)
            return -1;
        at = std::min(at, static_cast<int>(columns.size()));
        LvColumn col;
        if ((c.mask & LVCF_TEXT) && c.pszText && c.pszText != LPSTR_TEXTCALLBACK)
            col.text = c.pszText;
        // The low two bits hold the alignment (left, right or centre); the other format flags are
        // dropped.
        if (c.mask & LVCF_FMT)
            col.fmt = c.fmt & 3;
        // The model reports one column even when there are none, so the first real one does not
        // change its count. Announcing an insertion would make the view count two; a header update
        // is enough.
        bool first = columns.empty();
        if (!first)
            model->beginInsertColumns(QModelIndex(), at, at);
        columns.insert(columns.begin() + at, col);
        // Stored texts move with their columns: in a row with three texts, a column inserted at 1
        // gets an empty text and the old texts 1 and 2 move to 2 and 3.
        for (auto& it : items) {
            if (static_cast<size_t>(at) <= it.texts.size())
                it.texts.insert(it.texts.begin() + at, std::string());
            if (static_cast<size_t>(at) <= it.callback.size())
                it.callback.insert(it.callback.begin() + at, false);
        }
        if (!first)
            model->endInsertColumns();
        else
            emit model->headerDataChanged(Qt::Horizontal, 0, 0);
        // Done last, because the view has no section at the new index before the insertion is
        // complete.
        if (c.mask & LVCF_WIDTH)
            view->setColumnWidth(at, std::max(0, c.cx));
        return at;
    }

    // Inserts a row and returns its index, or -1 with owner data, which has no stored rows. The
    // wanted index is clamped, so a large one appends. The order is fixed: the row goes in, then
    // it is selected if asked, then LVN_INSERTITEM is sent, so the parent can already read the
    // item in its handler.
    int InsertItem(const LVITEM& li) {
        if (OwnerData())
            return -1;
        int at = std::clamp(li.iItem, 0, Count());
        LvItem it;
        // At least one text even without columns, since texts[0] is used below and by later sorted
        // insertions.
        it.texts.resize(std::max<size_t>(1, columns.size()));
        it.callback.resize(it.texts.size());
        if (li.mask & LVIF_TEXT) {
            if (li.pszText == LPSTR_TEXTCALLBACK)
                it.callback[0] = true;
            else if (li.pszText)
                it.texts[0] = li.pszText;
        }
        if (li.mask & LVIF_IMAGE)
            it.image = li.iImage;
        if (li.mask & LVIF_PARAM)
            it.param = li.lParam;
        DWORD style = StyleOf(hwnd);
        if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            bool asc = (style & LVS_SORTASCENDING) != 0;
            QString t = Q(it.texts[0]);
            at = 0;
            // Walks to the first row that sorts behind the new text and inserts before it, so
            // equal texts stay in the order they came. Ascending, with apple and Banana present, a
            // new banana compares equal to row 1 and lands at 2. The requested index plays no part
            // then.
            while (at < Count()) {
                int c = QString::compare(Q(items[static_cast<size_t>(at)].texts[0]), t, Qt::CaseInsensitive);
                if (asc ? c > 0 : c < 0)
                    break;
                ++at;
            }
        }
        model->beginInsertRows(QModelIndex(), at, at);
        items.insert(items.begin() + at, std::move(it));
        model->endInsertRows();
        if ((li.mask & LVIF_STATE) && (li.stateMask & li.state & (LVIS_SELECTED | LVIS_FOCUSED)))
            SetState(at, li.state, li.stateMask);
        NMLISTVIEW nm{};
        nm.iItem = at;
        Notify(hwnd, nm.hdr, LVN_INSERTITEM);
        return at;
    }

    // LVN_DELETEITEM goes out while the row still exists, so the parent can release what its param
    // refers to. The handler may itself change the list, hence the second test of the row before
    // anything is erased.
    bool DeleteItem(int row) {
        if (!Valid(row) || OwnerData())
            return false;
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.lParam = items[static_cast<size_t>(row)].param;
        Notify(hwnd, nm.hdr, LVN_DELETEITEM);
        if (!Valid(row))
            return false;
        // Qt may move the current row and the selection during the removal; quiet keeps this from
        // being asked or reported as a change.
        selection->quiet = true;
        model->beginRemoveRows(QModelIndex(), row, row);
        items.erase(items.begin() + row);
        model->endRemoveRows();
        selection->quiet = false;
        // The mark follows its item: with the mark at 5, deleting row 2 moves it to 4 and deleting
        // row 5 clears it.
        if (selectionMark == row)
            selectionMark = -1;
        else if (selectionMark > row)
            --selectionMark;
        return true;
    }

    // With owner data no notifications are sent and only the count is dropped.
    bool DeleteAll() {
        if (!OwnerData()) {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            bool each = Notify(hwnd, nm.hdr, LVN_DELETEALLITEMS) == 0; // TRUE: no LVN_DELETEITEM each
            if (each) {
                // These are all sent before the first row goes, so each index is that of the full
                // list and each param can still be read.
                for (int i = 0; i < Count(); ++i) {
                    NMLISTVIEW d{};
                    d.iItem = i;
                    d.lParam = items[static_cast<size_t>(i)].param;
                    Notify(hwnd, d.hdr, LVN_DELETEITEM);
                }
            }
        }
        selection->quiet = true;
        // Count uses items or ownerCount depending on the style, so both are cleared between the
        // two calls, where the row count is allowed to change.
        model->beginResetModel();
        items.clear();
        ownerCount = 0;
        model->endResetModel();
        selection->quiet = false;
        selectionMark = -1;
        return true;
    }

    // Sets the selection and focus bits of one item (row -1: of all), through the veto.
    bool SetState(int row, UINT state, UINT mask) {
        // A true result means that the row exists, not that its bits changed, as the parent may
        // have refused.
        if (row != -1 && !Valid(row))
            return false;
        int lo = row == -1 ? 0 : row, hi = row == -1 ? Count() - 1 : row;
        // Bits such as the state image are written straight into the items, and only those in
        // mask: stored 0x1000 with mask 0xF000 and state 0x2000 gives 0x2000. An owner data list
        // has no place to keep them.
        UINT other = mask & ~static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED);
        if (other && !OwnerData())
            for (int r = lo; r <= hi; ++r)
                items[static_cast<size_t>(r)].state =
                    (items[static_cast<size_t>(r)].state & ~other) | (state & other);
        // NoUpdate moves the current index and leaves the selection as it is. Only one row can
        // have the focus, so setting it for all rows does nothing, and clearing it acts only when
        // the request covers the focused row.
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED) {
                if (row >= 0)
                    selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
            } else if (selection->currentIndex().isValid() &&
                       (row == -1 || selection->currentIndex().row() == row)) {
                selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
        }
        if (mask & LVIS_SELECTED) {
            // Works out the complete set of rows wanted and hands it over once; select then asks
            // only about the rows that differ. With 1 and 4 selected, selecting 2 gives {1, 2, 4}
            // and one question, about row 2.
            std::set<int> rows = selection->Rows();
            for (int r = lo; r <= hi; ++r) {
                if (state & LVIS_SELECTED)
                    rows.insert(r);
                else
                    rows.erase(r);
            }
            // Holds a single-selection list to one wanted row: selecting row 3 replaces the set by
            // {3}, and a request for all rows comes down to row 0.
            if (StyleOf(hwnd) & LVS_SINGLESEL) {
                if ((state & LVIS_SELECTED) && row >= 0)
                    rows = {row};
                else if (rows.size() > 1)
                    rows = {*rows.begin()};
            }
            selection->SetRows(rows);
        }
        if (other)
            emit model->dataChanged(model->index(lo, 0),
                                    model->index(hi, std::max(0, model->columnCount({}) - 1)));
        return true;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
};

// Rows of a table have no children, so a valid parent has none, and neither has a detached model.
int LvModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_lv ? 0 : m_lv->Count();
}
// While attached this is at least one, so a list without columns still shows the first text of
// each row. InsertColumn and LVM_DELETECOLUMN count on it when they change between none and one.
int LvModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_lv ? 0 : std::max<int>(1, static_cast<int>(m_lv->columns.size()));
}
// The view calls this whenever it paints or measures a cell, so a text or image on demand may be
// asked of the parent again and again. Icons appear in column 0 only and come from the small list;
// an unknown list, a negative index or one past the end gives none.
QVariant LvModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_lv)
        return {};
    if (role == Qt::DisplayRole)
        return Q(m_lv->Text(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole && static_cast<size_t>(index.column()) < m_lv->columns.size()) {
        int fmt = m_lv->columns[static_cast<size_t>(index.column())].fmt;
        return QVariant::fromValue((fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                    : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                           : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        HIMAGELIST h = m_lv->lists[LVSIL_SMALL];
        ImageList* l = ListOf(h);
        if (!l)
            return {};
        int image = m_lv->Image(index.row());
        if (image >= 0 && static_cast<size_t>(image) < l->images.size())
            return l->images[static_cast<size_t>(image)];
    }
    return {};
}
QVariant LvModel::headerData(int section, Qt::Orientation o, int role) const {
    if (!m_lv || o != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= m_lv->columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return Q(m_lv->columns[static_cast<size_t>(section)].text);
    return {};
}

// Makes the selection exactly these rows, each over its full width so that Rows finds them again.
// It goes through select, so the parent is asked unless quiet is set.
void LvSelection::SetRows(const std::set<int>& rows) {
    QItemSelection sel;
    int last = std::max(0, model()->columnCount() - 1);
    for (int r : rows)
        sel.select(model()->index(r, 0), model()->index(r, last));
    select(sel, QItemSelectionModel::ClearAndSelect);
}

// Works on sets of rows: before is the present selection, after is what cmd asks for and final is
// what the parent allowed. With row 1 selected and row 3 chosen in its place, before is {1} and
// after {3}; if the parent refuses only the change of row 3, final is empty, because row 1 was
// still let go.
void LvSelection::select(const QItemSelection& sel, QItemSelectionModel::SelectionFlags cmd) {
    // During resets, or once the control or its window is gone, Qt's own behaviour applies and
    // nobody is asked.
    if (quiet || !m_lv || !m_lv->hwnd) {
        QItemSelectionModel::select(sel, cmd);
        return;
    }
    std::set<int> before = Rows();
    // Clear comes first and the action on the touched rows second, as ClearAndSelect means both.
    std::set<int> after = (cmd & QItemSelectionModel::Clear) ? std::set<int>() : before;
    std::set<int> touched;
    // The selection lists single cells; the set reduces them to rows, so a row with five columns
    // is asked about once.
    for (const QModelIndex& i : sel.indexes())
        touched.insert(i.row());
    for (int r : touched) {
        if (cmd & QItemSelectionModel::Select)
            after.insert(r);
        else if (cmd & QItemSelectionModel::Deselect)
            after.erase(r);
        else if (cmd & QItemSelectionModel::Toggle) {
            if (before.count(r))
                after.erase(r);
            else
                after.insert(r);
        }
    }
    // ask about each change; a veto keeps that item's state
    std::set<int> final = before;
    std::vector<int> changed;
    std::set<int> all = before;
    all.insert(after.begin(), after.end());
    // Rows that stay as they are cause no message. The others are asked about in ascending order.
    for (int r : all) {
        bool was = before.count(r) != 0, will = after.count(r) != 0;
        if (was == will)
            continue;
        UINT old = m_lv->State(r);
        UINT now = will ? (old | LVIS_SELECTED) : (old & ~static_cast<UINT>(LVIS_SELECTED));
        if (!m_lv->ChangingAllowed(r, old, now))
            continue;
        if (will)
            final.insert(r);
        else
            final.erase(r);
        changed.push_back(r);
    }
    QItemSelection apply;
    int last = std::max(0, model()->columnCount() - 1);
    for (int r : final)
        apply.select(model()->index(r, 0), model()->index(r, last));
    std::vector<UINT> oldStates;
    for (int r : changed)
        oldStates.push_back(m_lv->State(r));
    // Replaces the whole selection in one step through the base class; calling the override again
    // would ask the parent a second time. When the notifications below go out, the list already
    // shows the final selection.
    QItemSelectionModel::select(apply, QItemSelectionModel::ClearAndSelect);
    // deselections first, as the platform's list reports them
    std::stable_sort(changed.begin(), changed.end(),
                     [&](int a, int b) { return !final.count(a) && final.count(b); });
    // The selection is already the new one, so the old state is found by turning the selected bit
    // back. The two values reported differ in that bit alone.
    for (int r : changed) {
        UINT now = m_lv->State(r);
        UINT old = final.count(r) ? (now & ~static_cast<UINT>(LVIS_SELECTED)) : (now | LVIS_SELECTED);
        m_lv->ChangedNotify(r, old, now);
    }
}

// Answers the LVM_ messages that the CListCtrl methods send. Row and column numbers are tested or
// clamped before they index the vectors, since they come from the application. A message not
// listed sets handled to false and is left to the caller.
LRESULT ListView::Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (msg) {
    case LVM_GETITEMCOUNT:
        return Count();
    case LVM_SETITEMCOUNT:
        // Only an owner data list has a count that can be set; others ignore the message and still
        // answer TRUE. The reset makes Qt drop the selection, which quiet keeps silent.
        if (OwnerData()) {
            selection->quiet = true;
            model->beginResetModel();
            ownerCount = std::max(0, static_cast<int>(wParam));
            model->endResetModel();
            selection->quiet = false;
        }
        return TRUE;
    case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(lParam);
        return c ? InsertColumn(static_cast<int>(wParam), *c) : -1;
    }
    case LVM_DELETECOLUMN: {
        int col = static_cast<int>(wParam);
        if (col < 0 || static_cast<size_t>(col) >= columns.size())
            return FALSE;
        // The counterpart of InsertColumn: without its last column the model still reports one, so
        // no removal may be announced.
        bool lastOne = columns.size() == 1;
        if (!lastOne)
            model->beginRemoveColumns(QModelIndex(), col, col);
        columns.erase(columns.begin() + col);
        for (auto& it : items) {
            if (static_cast<size_t>(col) < it.texts.size())
                it.texts.erase(it.texts.begin() + col);
            if (static_cast<size_t>(col) < it.callback.size())
                it.callback.erase(it.callback.begin() + col);
        }
        if (!lastOne)
            model->endRemoveColumns();
        return TRUE;
    }
    case LVM_GETCOLUMN: {
        auto* c = reinterpret_cast<LVCOLUMN*>(lParam);
        int col = static_cast<int>(wParam);
        if (!c || col < 0 || static_cast<size_t>(col) >= columns.size())
            return FALSE;
        // Only the fields named in the caller's mask are filled in; the rest of the structure is
        // left alone.
        if (c->mask & LVCF_TEXT)
            CopyOut(columns[static_cast<size_t>(col)].text, c->pszText, c->cchTextMax);
        if (c->mask & LVCF_FMT)
            c->fmt = columns[static_cast<size_t>(col)].fmt;
        if (c->mask & LVCF_WIDTH)
            c->cx = view->columnWidth(col);
        if (c->mask & LVCF_SUBITEM)
            c->iSubItem = col;
        return TRUE;
    }
    case LVM_SETCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(lParam);
        int col = static_cast<int>(wParam);
        if (!c || col < 0 || static_cast<size_t>(col) >= columns.size())
            return FALSE;
        if ((c->mask & LVCF_TEXT) && c->pszText && c->pszText != LPSTR_TEXTCALLBACK)
            columns[static_cast<size_t>(col)].text = c->pszText;
        if (c->mask & LVCF_FMT)
            columns[static_cast<size_t>(col)].fmt = c->fmt & 3;
        if (c->mask & LVCF_WIDTH)
            view->setColumnWidth(col, std::max(0, c->cx));
        emit model->headerDataChanged(Qt::Horizontal, col, col);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        int col = static_cast<int>(wParam);
        // Tests against the model's count, so column 0 has a width even in a list without columns.
        return col >= 0 && col < model->columnCount({}) ? view->columnWidth(col) : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        int col = static_cast<int>(wParam);
        // The width is a signed value in the low word: LVSCW_AUTOSIZE (-1) arrives as 0xFFFF and
        // must become -1 again before it is compared.
        int cx = static_cast<int>(static_cast<short>(LOWORD(lParam)));
        if (col < 0 || col >= model->columnCount({}))
            return FALSE;
        if (cx == LVSCW_AUTOSIZE) {
            view->resizeColumnToContents(col);
        } else if (cx == LVSCW_AUTOSIZE_USEHEADER) {
            if (col == model->columnCount({}) - 1) {
                // the last column fills what the others leave
                int used = 0;
                for (int i = 0; i < col; ++i)
                    used += view->columnWidth(i);
                // In a viewport of 600 pixels, with the others 100 and 150 wide, it gets 350, or
                // more if its content needs more.
                view->resizeColumnToContents(col);
                view->setColumnWidth(col, std::max(view->columnWidth(col), view->viewport()->width() - used));
            } else {
                // Any other column gets the wider of its content and its header.
                view->resizeColumnToContents(col);
                int header = view->horizontalHeader()->sectionSizeHint(col);
                view->setColumnWidth(col, std::max(view->columnWidth(col), header));
            }
        } else {
            view->setColumnWidth(col, std::max(0, cx));
        }
        return TRUE;
    }
    case LVM_INSERTITEM: {
        auto* li = reinterpret_cast<const LVITEM*>(lParam);
        return li ? InsertItem(*li) : -1;
    }
    case LVM_DELETEITEM:
        return DeleteItem(static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
        return DeleteAll() ? TRUE : FALSE;
    case LVM_SETITEM:
    case LVM_SETITEMTEXT: {
        auto* li = reinterpret_cast<const LVITEM*>(lParam);
        if (!li)
            return FALSE;
        // LVM_SETITEMTEXT names the row in wParam and sets only the text, whatever mask the
        // structure has; LVM_SETITEM takes both from the structure.
        int row = msg == LVM_SETITEMTEXT ? static_cast<int>(wParam) : li->iItem;
        UINT mask = msg == LVM_SETITEMTEXT ? LVIF_TEXT : li->mask;
        // An owner data list stores nothing, so the state is the one thing LVM_SETITEM can change
        // in it.
        if (!Valid(row) || li->iSubItem < 0 || OwnerData())
            return msg == LVM_SETITEM && OwnerData() && (mask & LVIF_STATE)
                       ? SetState(row, li->state, li->stateMask)
                       : FALSE;
        size_t col = static_cast<size_t>(li->iSubItem);
        if (col >= std::max<size_t>(1, columns.size()))
            return FALSE;
        LvItem& it = items[static_cast<size_t>(row)];
        // Both vectors grow together, so that col is a valid index in each.
        if (it.texts.size() <= col) {
            it.texts.resize(col + 1);
            it.callback.resize(col + 1);
        }
        if (mask & LVIF_TEXT) {
            // A real text ends an earlier callback, and a callback empties the stored text. A null
            // text also stores an empty one.
            it.callback[col] = li->pszText == LPSTR_TEXTCALLBACK;
            it.texts[col] = li->pszText && li->pszText != LPSTR_TEXTCALLBACK ? li->pszText : "";
        }
        // The image and the param belong to the row, so they are taken only through column 0 and
        // ignored for a sub-item.
        if ((mask & LVIF_IMAGE) && col == 0)
            it.image = li->iImage;
        if ((mask & LVIF_PARAM) && col == 0)
            it.param = li->lParam;
        QModelIndex at = model->index(row, static_cast<int>(col));
        emit model->dataChanged(at, at);
        if (mask & LVIF_STATE)
            SetState(row, li->state, li->stateMask);
        return TRUE;
    }
    case LVM_GETITEM: {
        auto* li = reinterpret_cast<LVITEM*>(lParam);
        if (!li || !Valid(li->iItem))
            return FALSE;
        if (li->mask & LVIF_TEXT)
            CopyOut(Text(li->iItem, li->iSubItem), li->pszText, li->cchTextMax);
        // A stored image is returned as it is, so I_IMAGECALLBACK comes back as such; with owner
        // data the parent is asked.
        if (li->mask & LVIF_IMAGE)
            li->iImage = OwnerData() ? Image(li->iItem) : items[static_cast<size_t>(li->iItem)].image;
        if (li->mask & LVIF_PARAM)
            li->lParam = OwnerData() ? 0 : items[static_cast<size_t>(li->iItem)].param;
        // The caller sees only the bits it named in stateMask.
        if (li->mask & LVIF_STATE)
            li->state = State(li->iItem) & li->stateMask;
        return TRUE;
    }
    case LVM_GETITEMTEXT: {
        auto* li = reinterpret_cast<LVITEM*>(lParam);
        int row = static_cast<int>(wParam);
        if (!li)
            return 0;
        // An invalid row is answered with an empty text, so that the caller does not take an old
        // content of its buffer for the answer.
        if (!Valid(row)) {
            CopyOut("", li->pszText, li->cchTextMax);
            return 0;
        }
        return CopyOut(Text(row, li->iSubItem), li->pszText, li->cchTextMax);
    }
    case LVM_SETITEMSTATE: {
        auto* li = reinterpret_cast<const LVITEM*>(lParam);
        // A wParam of -1 stands for all rows, which SetState understands.
        return li ? SetState(static_cast<int>(static_cast<INT_PTR>(wParam)), li->state, li->stateMask)
                  : FALSE;
    }
    case LVM_GETITEMSTATE: {
        int row = static_cast<int>(wParam);
        return Valid(row) ? static_cast<LRESULT>(State(row) & static_cast<UINT>(lParam)) : 0;
    }
    case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(selection->Rows().size());
    case LVM_GETNEXTITEM: {
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        UINT flags = static_cast<UINT>(LOWORD(lParam));
        // The search begins after the given row, so -1 starts at row 0 and passing in the last
        // result continues from there. If both flags are given, the row must be selected and
        // focused; with neither it is simply the next row.
        for (int r = std::max(-1, start) + 1; r < Count(); ++r) {
            UINT s = State(r);
            if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED))
                continue;
            if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED))
                continue;
            return r;
        }
        return -1;
    }
    case LVM_GETSELECTIONMARK:
        return selectionMark;
    case LVM_SETSELECTIONMARK: {
        int old = selectionMark;
        selectionMark = static_cast<int>(lParam);
        return old;
    }
    case LVM_ENSUREVISIBLE:
        if (!Valid(static_cast<int>(wParam)))
            return FALSE;
        view->scrollTo(model->index(static_cast<int>(wParam), 0));
        return TRUE;
    case LVM_FINDITEM: {
        auto* fi = reinterpret_cast<const LVFINDINFO*>(lParam);
        if (!fi)
            return -1;
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        // Begins after the given row, like LVM_GETNEXTITEM. LVFI_PARAM goes before a text search
        // and finds nothing with owner data, where no params are stored. Texts are compared in
        // column 0 without regard to case, and those on demand are asked of the parent.
        for (int r = std::max(-1, start) + 1; r < Count(); ++r) {
            if (fi->flags & LVFI_PARAM) {
                if (!OwnerData() && items[static_cast<size_t>(r)].param == fi->lParam)
                    return r;
            } else if ((fi->flags & (LVFI_STRING | LVFI_PARTIAL)) && fi->psz) {
                QString t = Q(Text(r, 0)), want = Q(fi->psz);
                if ((fi->flags & LVFI_PARTIAL) ? t.startsWith(want, Qt::CaseInsensitive)
                                               : t.compare(want, Qt::CaseInsensitive) == 0)
                    return r;
            }
        }
        return -1;
    }
    case LVM_SORTITEMS: {
        auto cmp = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!cmp || OwnerData())
            return FALSE;
        // The reset below drops the selection, so it is remembered by param and looked up again in
        // the new order. This relies on params that tell the items apart.
        std::set<LPARAM> selected;
        for (int r : selection->Rows())
            selected.insert(items[static_cast<size_t>(r)].param);
        LPARAM sortData = static_cast<LPARAM>(wParam);
        // A copy is sorted, so items stays whole while the application's compare function runs. It
        // is given the params of two items, not their indexes, and items it calls equal keep their
        // order.
        std::vector<LvItem> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const LvItem& a, const LvItem& b) {
            return cmp(a.param, b.param, sortData) < 0;
        });
        selection->quiet = true;
        model->beginResetModel();
        items = std::move(sorted);
        model->endResetModel();
        std::set<int> rows;
        for (int r = 0; r < Count(); ++r)
            if (selected.count(items[static_cast<size_t>(r)].param))
                rows.insert(r);
        // Restored while still quiet: for the parent the same items are selected as before.
        selection->SetRows(rows);
        selection->quiet = false;
        return TRUE;
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: {
        int lo = static_cast<int>(wParam), hi = msg == LVM_UPDATE ? lo : static_cast<int>(lParam);
        // The range is clamped to the rows present: with five rows, a request for 3 to 99 repaints
        // 3 and 4. An empty list has nothing to clamp to and is skipped.
        if (Count() > 0) {
            lo = std::clamp(lo, 0, Count() - 1);
            hi = std::clamp(hi, lo, Count() - 1);
            emit model->dataChanged(model->index(lo, 0), model->index(hi, model->columnCount({}) - 1));
        }
        return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = exStyle;
        // A mask of 0 means all bits, so lParam replaces the whole style. Otherwise only the
        // masked bits change: stored 0x20 with mask and value 0x01 gives 0x21.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
        exStyle = (exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        ApplyExStyle();
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(exStyle);
    case LVM_SETIMAGELIST: {
        if (wParam > 2)
            return 0;
        HIMAGELIST old = lists[wParam];
        lists[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        // Whichever kind was set, the icon size follows the small list, as it is the one the model
        // draws from. Column 0 alone shows icons, so only it is repainted.
        if (ImageList* l = ListOf(lists[LVSIL_SMALL]))
            view->setIconSize(QSize(l->cx, l->cy));
        if (Count() > 0)
            emit model->dataChanged(model->index(0, 0), model->index(Count() - 1, 0));
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return wParam <= 2 ? reinterpret_cast<LRESULT>(lists[wParam]) : 0;
    case LVM_GETTOPINDEX: {
        // An empty list has no row at the top and gives -1, which is answered as 0.
        int r = view->rowAt(0);
        return r < 0 ? 0 : r;
    }
    case LVM_GETCOUNTPERPAGE: {
        // Counts whole rows only: 210 pixels at 20 a row give 10.
        int rowH = std::max(1, view->verticalHeader()->defaultSectionSize());
        return std::max(0, view->viewport()->height() / rowH);
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int row = static_cast<int>(wParam);
        if (!r || !Valid(row))
            return FALSE;
        // The caller passes the LVIR_ code in left, so it has to be read before the result
        // overwrites the rectangle.
        int code = r->left;
        QRect first = view->visualRect(model->index(row, 0));
        QRect all = first;
        for (int c = 1; c < model->columnCount({}); ++c)
            all = all.united(view->visualRect(model->index(row, c)));
        // LVIR_BOUNDS covers the row over all columns; any other code gets the cell in column 0.
        QRect q = code == LVIR_BOUNDS ? all : first;
        // The rectangles count from the viewport, which starts below a visible header; the shift
        // makes them relative to the view.
        QPoint off = view->viewport()->mapTo(view, QPoint(0, 0));
        q.translate(off);
        *r = ToRect(q);
        return TRUE;
    }
    default:
        handled = false;
        return 0;
    }
}
} // namespace

void RegisterListViewClass() {
    RegisterOne(WC_LISTVIEW, &ControlWndProc<ListView>);
}
} // namespace dict::ui::commctrl

using namespace dict::ui;
using namespace dict::ui::commctrl;

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, WC_LISTVIEW, style, rect, parent, id);
}
// A width or subItem of -1 means not given: its mask bit stays clear, and the column keeps the
// view's default width. A null heading becomes an empty one.
int CListCtrl::InsertColumn(int col, LPCTSTR heading, int format, int width, int subItem) {
    LVCOLUMN c{};
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.pszText = const_cast<LPSTR>(heading ? heading : "");
    c.fmt = format;
    if (width != -1) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem != -1) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return InsertColumn(col, &c);
}
int CListCtrl::InsertColumn(int col, const LVCOLUMN* column) {
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(column)));
}
BOOL CListCtrl::DeleteColumn(int col) {
    return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col)));
}
int CListCtrl::GetColumnWidth(int col) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col)));
}
// MAKELPARAM keeps 16 bits of cx, so widths have the range of a signed short; the special values
// -1 and -2 survive this, because the handler restores the sign.
BOOL CListCtrl::SetColumnWidth(int col, int cx) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(cx, 0)));
}
int CListCtrl::InsertItem(int item, LPCTSTR text) {
    return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0);
}
int CListCtrl::InsertItem(int item, LPCTSTR text, int image) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}
int CListCtrl::InsertItem(const LVITEM* item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)));
}
// The two shorter forms with a text end here. The structure may live on the stack, because
// SendMessage returns only after the control has copied what it needs.
int CListCtrl::InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image,
                          LPARAM param) {
    LVITEM li{};
    li.mask = mask;
    li.iItem = item;
    li.pszText = const_cast<LPSTR>(text);
    li.state = state;
    li.stateMask = stateMask;
    li.iImage = image;
    li.lParam = param;
    return InsertItem(&li);
}
BOOL CListCtrl::DeleteItem(int item) {
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)));
}
BOOL CListCtrl::DeleteAllItems() {
    return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}
int CListCtrl::GetItemCount() const {
    return static_cast<int>(SendMessage(LVM_GETITEMCOUNT));
}
// Takes effect only in a list with LVS_OWNERDATA.
BOOL CListCtrl::SetItemCount(int count) {
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOINVALIDATEALL));
}
// A null text empties the cell; LPSTR_TEXTCALLBACK makes the control ask the parent for it from
// then on.
BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
    LVITEM li{};
    li.iSubItem = subItem;
    li.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&li)));
}
CString CListCtrl::GetItemText(int item, int subItem) const {
    // grows the buffer until the text fits
    for (int size = 256; size <= (1 << 20); size *= 4) {
        std::vector<char> buf(static_cast<size_t>(size));
        int n = GetItemText(item, subItem, buf.data(), size);
        // A result that fills the buffer may have been cut off, so the next round has four times
        // the room: 256, 1024 and so on up to 1048576. A text of 255 characters therefore takes a
        // second round. A text on demand is asked of the parent in each round.
        if (n < size - 1)
            return CString(buf.data());
    }
    return CString();
}
int CListCtrl::GetItemText(int item, int subItem, LPTSTR buffer, int size) const {
    LVITEM li{};
    li.iSubItem = subItem;
    li.pszText = buffer;
    li.cchTextMax = size;
    return static_cast<int>(
        SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&li)));
}
BOOL CListCtrl::SetItem(const LVITEM* item) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::GetItem(LVITEM* item) const {
    return static_cast<BOOL>(SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
    LVITEM li{};
    li.mask = LVIF_PARAM;
    li.iItem = item;
    li.lParam = static_cast<LPARAM>(data);
    return SetItem(&li);
}
// A result of 0 can be a stored 0, an invalid row or an owner data list; the caller cannot tell
// them apart.
DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEM li{};
    li.mask = LVIF_PARAM;
    li.iItem = item;
    return GetItem(&li) ? static_cast<DWORD_PTR>(li.lParam) : 0;
}
// Item -1 applies the change to all rows.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEM li{};
    li.state = state;
    li.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&li)));
}
UINT CListCtrl::GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(
        SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}
int CListCtrl::GetNextItem(int item, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), MAKELPARAM(flags, 0)));
}
UINT CListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT));
}
// A position is the row plus one, so row 0 gives 1 and null is left to mean that nothing is
// selected.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int i = GetNextItem(-1, LVNI_SELECTED);
    return reinterpret_cast<POSITION>(static_cast<std::intptr_t>(i + 1));
}
// Returns the row that pos stands for and moves pos to the next selected one. With rows 0 and 4
// selected, pos goes from 1 to 5 and then to null, which ends the caller's loop. The next row is
// looked up now, so the selection should not change between calls.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    int i = static_cast<int>(reinterpret_cast<std::intptr_t>(pos)) - 1;
    int next = GetNextItem(i, LVNI_SELECTED);
    pos = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(next + 1));
    return i;
}
int CListCtrl::GetSelectionMark() const {
    return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK));
}
int CListCtrl::SetSelectionMark(int item) {
    return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, item));
}
BOOL CListCtrl::EnsureVisible(int item, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
}
// The search starts after start, so -1 covers the whole list.
int CListCtrl::FindItem(LVFINDINFO* info, int start) const {
    return static_cast<int>(
        SendMessage(LVM_FINDITEM, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info)));
}
// data is handed to compare as its third argument, next to the params of the two items.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
    return static_cast<BOOL>(
        SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}
BOOL CListCtrl::RedrawItems(int first, int last) {
    return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last));
}
BOOL CListCtrl::Update(int item) {
    return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(item)));
}
// The 0 in wParam stands for a mask of all bits, so styles missing from exStyle are switched off.
// Returns the style held before.
DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(exStyle)));
}
DWORD CListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}
// The object is remembered here while the control gets only its handle. The CImageList must live
// as long as its images are shown, because its destructor destroys that handle. Returns the object
// set before, or null for an unknown kind.
CImageList* CListCtrl::SetImageList(CImageList* list, int kind) {
    if (kind < 0 || kind > 2)
        return nullptr;
    CImageList* old = m_lists[kind];
    m_lists[kind] = list;
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return old;
}
int CListCtrl::GetTopIndex() const {
    return static_cast<int>(SendMessage(LVM_GETTOPINDEX));
}
int CListCtrl::GetCountPerPage() const {
    return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE));
}
BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const {
    if (!rect)
        return FALSE;
    // LVM_GETITEMRECT takes the wanted part in left, the same field that receives the result.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}
