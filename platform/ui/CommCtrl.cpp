// The common controls as window classes over Qt widgets. Each control window is a plain
// child window of the layer whose procedure below creates the Qt widget that fills it and
// keeps the control's state; the parent hears of events through WM_NOTIFY, WM_COMMAND and
// WM_HSCROLL / WM_VSCROLL as the platform's controls tell them.

#include "CommCtrl.h"

#include "UiCore.h"

#include <QPointer>
#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace dict::ui {
namespace {

// ---- shared plumbing ----

struct Control {
    HWND hwnd = nullptr;
    QPointer<QWidget> inner;
    virtual ~Control() = default;
    // handled: the message was the control's; the result is returned.
    virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
    virtual void Resized(int cx, int cy) {
        if (inner)
            inner->setGeometry(0, 0, cx, cy);
    }
};

std::map<HWND, std::unique_ptr<Control>>& Controls() {
    static std::map<HWND, std::unique_ptr<Control>> m;
    return m;
}

template <typename T> T* StateOf(HWND hwnd) {
    auto it = Controls().find(hwnd);
    return it == Controls().end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

HWND ParentOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w && !w->destroying ? w->parent : nullptr;
}

UINT IdOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->id : 0;
}

DWORD StyleOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->style : 0;
}

// Sends a WM_NOTIFY to the control's parent; its answer.
LRESULT Notify(HWND hwnd, NMHDR& hdr, UINT code) {
    HWND parent = ParentOf(hwnd);
    if (!parent)
        return 0;
    hdr.hwndFrom = hwnd;
    hdr.idFrom = IdOf(hwnd);
    hdr.code = code;
    CallbackScope scope;
    return ::SendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

void SendScroll(HWND hwnd, bool vertical, int code, int pos) {
    HWND parent = ParentOf(hwnd);
    if (!parent)
        return;
    CallbackScope scope;
    ::SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                  reinterpret_cast<LPARAM>(hwnd));
}

// Copies text into a caller's buffer of size chars (always terminated); the length copied.
int CopyOut(const std::string& s, LPSTR buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

QWidget* HostOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->client.data() : nullptr;
}

// ---- image lists ----

struct ImageList {
    int cx = 16, cy = 16;
    UINT flags = 0;
    std::vector<QPixmap> images;
};
std::map<std::uintptr_t, std::unique_ptr<ImageList>> g_imageLists;
std::uintptr_t g_nextImageList = 0x71000;

ImageList* ListOf(HIMAGELIST h) {
    auto it = g_imageLists.find(reinterpret_cast<std::uintptr_t>(h));
    return it == g_imageLists.end() ? nullptr : it->second.get();
}

int AddStrip(ImageList& l, QPixmap strip, const QBitmap* mask) {
    if (strip.isNull() || l.cx <= 0)
        return -1;
    if (mask && !mask->isNull())
        strip.setMask(*mask);
    int first = static_cast<int>(l.images.size());
    int n = std::max(1, strip.width() / l.cx);
    for (int i = 0; i < n; ++i)
        l.images.push_back(strip.copy(i * l.cx, 0, l.cx, std::min(l.cy, strip.height())));
    return first;
}

// ---- list view ----

struct LvItem {
    std::vector<std::string> texts;  // per column
    std::vector<bool> callback;      // LPSTR_TEXTCALLBACK per column
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;  // the bits other than selection and focus
};

struct LvColumn {
    std::string text;
    int fmt = LVCFMT_LEFT;
};

struct ListView;

class LvModel : public QAbstractTableModel {
public:
    explicit LvModel(ListView* lv) : m_lv(lv) {}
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
    using QItemSelectionModel::select;
    void select(const QItemSelection& sel, QItemSelectionModel::SelectionFlags cmd) override;
    void SetRows(const std::set<int>& rows);
    std::set<int> Rows() const {
        std::set<int> r;
        for (const QModelIndex& i : selectedRows())
            r.insert(i.row());
        return r;
    }
    bool quiet = false;  // during resets: no notifications

private:
    ListView* m_lv;
};

class LvView : public QTableView {
public:
    using QTableView::QTableView;
};

struct ListView : Control {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    int ownerCount = 0;
    DWORD exStyle = 0;
    HIMAGELIST lists[3] = {nullptr, nullptr, nullptr};
    int selectionMark = -1;
    LvModel* model = nullptr;
    LvSelection* selection = nullptr;
    LvView* view = nullptr;
    // the view's event filters point back here: they go with this object, as the view itself
    // may outlive it until Qt deletes it
    QPointer<QObject> filters[2];

    ~ListView() override {
        for (QPointer<QObject>& f : filters)
            delete f.data();
    }

    bool OwnerData() const { return (StyleOf(hwnd) & LVS_OWNERDATA) != 0; }
    int Count() const { return OwnerData() ? ownerCount : static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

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
        bool ask = OwnerData();
        if (!ask) {
            const LvItem& it = items[static_cast<size_t>(row)];
            if (static_cast<size_t>(col) < it.callback.size() && it.callback[static_cast<size_t>(col)])
                ask = true;
            else
                return static_cast<size_t>(col) < it.texts.size() ? it.texts[static_cast<size_t>(col)] : std::string();
        }
        char buffer[512] = {0};
        NMLVDISPINFO di{};
        di.item.mask = LVIF_TEXT;
        di.item.iItem = row;
        di.item.iSubItem = col;
        di.item.pszText = buffer;
        di.item.cchTextMax = sizeof buffer;
        di.item.lParam = OwnerData() ? 0 : items[static_cast<size_t>(row)].param;
        Notify(hwnd, di.hdr, LVN_GETDISPINFO);
        if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACK)
            return {};
        if (di.item.pszText == buffer) {
            buffer[sizeof buffer - 1] = 0;
            return buffer;
        }
        return std::string(di.item.pszText);  // the parent pointed at its own text
    }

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

    void ChangedNotify(int row, UINT oldState, UINT newState) {
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.lParam = OwnerData() || !Valid(row) ? 0 : items[static_cast<size_t>(row)].param;
        Notify(hwnd, nm.hdr, LVN_ITEMCHANGED);
    }
    bool ChangingAllowed(int row, UINT oldState, UINT newState) {
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.lParam = OwnerData() || !Valid(row) ? 0 : items[static_cast<size_t>(row)].param;
        return Notify(hwnd, nm.hdr, LVN_ITEMCHANGING) == 0;
    }

    void Create() {
        QWidget* host = HostOf(hwnd);
        view = new LvView(host);
        model = new LvModel(this);
        model->setParent(view);
        view->setModel(model);
        selection = new LvSelection(model, this);
        view->setSelectionModel(selection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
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
        view->setTabKeyNavigation(false);
        view->setContextMenuPolicy(Qt::PreventContextMenu);
        inner = view;
        host->setFocusProxy(view);
        QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, view, [this](int section) {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            nm.iSubItem = section;
            Notify(hwnd, nm.hdr, LVN_COLUMNCLICK);
        });
        filters[0] = new ClickFilter(view, this);
        filters[1] = new ClickFilter(view, this);
        view->viewport()->installEventFilter(filters[0]);
        view->installEventFilter(filters[1]);
        view->show();
    }

    class ClickFilter : public QObject {
    public:
        ClickFilter(QObject* parent, ListView* lv) : QObject(parent), m_lv(lv) {}
        bool eventFilter(QObject* obj, QEvent* e) override {
            if (e->type() == QEvent::KeyPress && obj == m_lv->view) {
                NMLVKEYDOWN kd{};
                kd.wVKey = static_cast<WORD>(VirtualKeyOf(static_cast<QKeyEvent*>(e)));
                Notify(m_lv->hwnd, kd.hdr, LVN_KEYDOWN);
                if (kd.wVKey == VK_RETURN) {
                    NMHDR h{};
                    Notify(m_lv->hwnd, h, NM_RETURN);
                }
                return false;
            }
            if (obj != m_lv->view->viewport())
                return false;
            UINT code = 0;
            auto* me = static_cast<QMouseEvent*>(e);
            if (e->type() == QEvent::MouseButtonRelease)
                code = me->button() == Qt::RightButton ? NM_RCLICK : me->button() == Qt::LeftButton ? NM_CLICK : 0;
            else if (e->type() == QEvent::MouseButtonDblClick)
                code = me->button() == Qt::RightButton ? NM_RDBLCLK : me->button() == Qt::LeftButton ? NM_DBLCLK : 0;
            if (!code)
                return false;
            if (me->button() == Qt::RightButton && e->type() == QEvent::MouseButtonRelease) {
                // a right click selects the item under it first, as the platform's list does
                QModelIndex at = m_lv->view->indexAt(me->position().toPoint());
                if (at.isValid() && !m_lv->selection->isRowSelected(at.row(), QModelIndex()))
                    m_lv->selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            }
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

    void ApplyExStyle() {
        if (!view)
            return;
        view->setShowGrid((exStyle & LVS_EX_GRIDLINES) != 0);
    }

    int InsertColumn(int at, const LVCOLUMN& c) {
        if (at < 0)
            return -1;
        at = std::min(at, static_cast<int>(columns.size()));
        LvColumn col;
        if ((c.mask & LVCF_TEXT) && c.pszText && c.pszText != LPSTR_TEXTCALLBACK)
            col.text = c.pszText;
        if (c.mask & LVCF_FMT)
            col.fmt = c.fmt & 3;
        bool first = columns.empty();
        if (!first)
            model->beginInsertColumns(QModelIndex(), at, at);
        columns.insert(columns.begin() + at, col);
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
        if (c.mask & LVCF_WIDTH)
            view->setColumnWidth(at, std::max(0, c.cx));
        return at;
    }

    int InsertItem(const LVITEM& li) {
        if (OwnerData())
            return -1;
        int at = std::clamp(li.iItem, 0, Count());
        LvItem it;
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

    bool DeleteItem(int row) {
        if (!Valid(row) || OwnerData())
            return false;
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.lParam = items[static_cast<size_t>(row)].param;
        Notify(hwnd, nm.hdr, LVN_DELETEITEM);
        if (!Valid(row))
            return false;
        selection->quiet = true;
        model->beginRemoveRows(QModelIndex(), row, row);
        items.erase(items.begin() + row);
        model->endRemoveRows();
        selection->quiet = false;
        if (selectionMark == row)
            selectionMark = -1;
        else if (selectionMark > row)
            --selectionMark;
        return true;
    }

    bool DeleteAll() {
        if (!OwnerData()) {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            bool each = Notify(hwnd, nm.hdr, LVN_DELETEALLITEMS) == 0;  // TRUE: no LVN_DELETEITEM each
            if (each) {
                for (int i = 0; i < Count(); ++i) {
                    NMLISTVIEW d{};
                    d.iItem = i;
                    d.lParam = items[static_cast<size_t>(i)].param;
                    Notify(hwnd, d.hdr, LVN_DELETEITEM);
                }
            }
        }
        selection->quiet = true;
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
        if (row != -1 && !Valid(row))
            return false;
        int lo = row == -1 ? 0 : row, hi = row == -1 ? Count() - 1 : row;
        UINT other = mask & ~static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED);
        if (other && !OwnerData())
            for (int r = lo; r <= hi; ++r)
                items[static_cast<size_t>(r)].state =
                    (items[static_cast<size_t>(r)].state & ~other) | (state & other);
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
            std::set<int> rows = selection->Rows();
            for (int r = lo; r <= hi; ++r) {
                if (state & LVIS_SELECTED)
                    rows.insert(r);
                else
                    rows.erase(r);
            }
            if (StyleOf(hwnd) & LVS_SINGLESEL) {
                if ((state & LVIS_SELECTED) && row >= 0)
                    rows = {row};
                else if (rows.size() > 1)
                    rows = {*rows.begin()};
            }
            selection->SetRows(rows);
        }
        if (other)
            emit model->dataChanged(model->index(lo, 0), model->index(hi, std::max(0, model->columnCount({}) - 1)));
        return true;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
};

int LvModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_lv->Count(); }
int LvModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(m_lv->columns.size()));
}
QVariant LvModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return Q(m_lv->Text(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole && static_cast<size_t>(index.column()) < m_lv->columns.size()) {
        int fmt = m_lv->columns[static_cast<size_t>(index.column())].fmt;
        return QVariant::fromValue(
            (fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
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
    if (o != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= m_lv->columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return Q(m_lv->columns[static_cast<size_t>(section)].text);
    return {};
}

void LvSelection::SetRows(const std::set<int>& rows) {
    QItemSelection sel;
    int last = std::max(0, model()->columnCount() - 1);
    for (int r : rows)
        sel.select(model()->index(r, 0), model()->index(r, last));
    select(sel, QItemSelectionModel::ClearAndSelect);
}

void LvSelection::select(const QItemSelection& sel, QItemSelectionModel::SelectionFlags cmd) {
    if (quiet || !m_lv->hwnd) {
        QItemSelectionModel::select(sel, cmd);
        return;
    }
    std::set<int> before = Rows();
    std::set<int> after = (cmd & QItemSelectionModel::Clear) ? std::set<int>() : before;
    std::set<int> touched;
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
    QItemSelectionModel::select(apply, QItemSelectionModel::ClearAndSelect);
    // deselections first, as the platform's list reports them
    std::stable_sort(changed.begin(), changed.end(), [&](int a, int b) { return !final.count(a) && final.count(b); });
    for (int r : changed) {
        UINT now = m_lv->State(r);
        UINT old = final.count(r) ? (now & ~static_cast<UINT>(LVIS_SELECTED)) : (now | LVIS_SELECTED);
        m_lv->ChangedNotify(r, old, now);
    }
}

LRESULT ListView::Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (msg) {
    case LVM_GETITEMCOUNT: return Count();
    case LVM_SETITEMCOUNT:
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
        return col >= 0 && col < model->columnCount({}) ? view->columnWidth(col) : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        int col = static_cast<int>(wParam);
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
                view->resizeColumnToContents(col);
                view->setColumnWidth(col, std::max(view->columnWidth(col), view->viewport()->width() - used));
            } else {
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
    case LVM_DELETEITEM: return DeleteItem(static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS: return DeleteAll() ? TRUE : FALSE;
    case LVM_SETITEM:
    case LVM_SETITEMTEXT: {
        auto* li = reinterpret_cast<const LVITEM*>(lParam);
        if (!li)
            return FALSE;
        int row = msg == LVM_SETITEMTEXT ? static_cast<int>(wParam) : li->iItem;
        UINT mask = msg == LVM_SETITEMTEXT ? LVIF_TEXT : li->mask;
        if (!Valid(row) || li->iSubItem < 0 || OwnerData())
            return msg == LVM_SETITEM && OwnerData() && (mask & LVIF_STATE) ? SetState(row, li->state, li->stateMask)
                                                                              : FALSE;
        size_t col = static_cast<size_t>(li->iSubItem);
        if (col >= std::max<size_t>(1, columns.size()))
            return FALSE;
        LvItem& it = items[static_cast<size_t>(row)];
        if (it.texts.size() <= col) {
            it.texts.resize(col + 1);
            it.callback.resize(col + 1);
        }
        if (mask & LVIF_TEXT) {
            it.callback[col] = li->pszText == LPSTR_TEXTCALLBACK;
            it.texts[col] = li->pszText && li->pszText != LPSTR_TEXTCALLBACK ? li->pszText : "";
        }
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
        if (li->mask & LVIF_IMAGE)
            li->iImage = OwnerData() ? Image(li->iItem) : items[static_cast<size_t>(li->iItem)].image;
        if (li->mask & LVIF_PARAM)
            li->lParam = OwnerData() ? 0 : items[static_cast<size_t>(li->iItem)].param;
        if (li->mask & LVIF_STATE)
            li->state = State(li->iItem) & li->stateMask;
        return TRUE;
    }
    case LVM_GETITEMTEXT: {
        auto* li = reinterpret_cast<LVITEM*>(lParam);
        int row = static_cast<int>(wParam);
        if (!li)
            return 0;
        if (!Valid(row)) {
            CopyOut("", li->pszText, li->cchTextMax);
            return 0;
        }
        return CopyOut(Text(row, li->iSubItem), li->pszText, li->cchTextMax);
    }
    case LVM_SETITEMSTATE: {
        auto* li = reinterpret_cast<const LVITEM*>(lParam);
        return li ? SetState(static_cast<int>(static_cast<INT_PTR>(wParam)), li->state, li->stateMask) : FALSE;
    }
    case LVM_GETITEMSTATE: {
        int row = static_cast<int>(wParam);
        return Valid(row) ? static_cast<LRESULT>(State(row) & static_cast<UINT>(lParam)) : 0;
    }
    case LVM_GETSELECTEDCOUNT: return static_cast<LRESULT>(selection->Rows().size());
    case LVM_GETNEXTITEM: {
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        UINT flags = static_cast<UINT>(LOWORD(lParam));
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
    case LVM_GETSELECTIONMARK: return selectionMark;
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
        std::set<LPARAM> selected;
        for (int r : selection->Rows())
            selected.insert(items[static_cast<size_t>(r)].param);
        LPARAM sortData = static_cast<LPARAM>(wParam);
        std::vector<LvItem> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const LvItem& a, const LvItem& b) { return cmp(a.param, b.param, sortData) < 0; });
        selection->quiet = true;
        model->beginResetModel();
        items = std::move(sorted);
        model->endResetModel();
        std::set<int> rows;
        for (int r = 0; r < Count(); ++r)
            if (selected.count(items[static_cast<size_t>(r)].param))
                rows.insert(r);
        selection->SetRows(rows);
        selection->quiet = false;
        return TRUE;
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: {
        int lo = static_cast<int>(wParam), hi = msg == LVM_UPDATE ? lo : static_cast<int>(lParam);
        if (Count() > 0) {
            lo = std::clamp(lo, 0, Count() - 1);
            hi = std::clamp(hi, lo, Count() - 1);
            emit model->dataChanged(model->index(lo, 0), model->index(hi, model->columnCount({}) - 1));
        }
        return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = exStyle;
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
        exStyle = (exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        ApplyExStyle();
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(exStyle);
    case LVM_SETIMAGELIST: {
        if (wParam > 2)
            return 0;
        HIMAGELIST old = lists[wParam];
        lists[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        if (ImageList* l = ListOf(lists[LVSIL_SMALL]))
            view->setIconSize(QSize(l->cx, l->cy));
        if (Count() > 0)
            emit model->dataChanged(model->index(0, 0), model->index(Count() - 1, 0));
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wParam <= 2 ? reinterpret_cast<LRESULT>(lists[wParam]) : 0;
    case LVM_GETTOPINDEX: {
        int r = view->rowAt(0);
        return r < 0 ? 0 : r;
    }
    case LVM_GETCOUNTPERPAGE: {
        int rowH = std::max(1, view->verticalHeader()->defaultSectionSize());
        return std::max(0, view->viewport()->height() / rowH);
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int row = static_cast<int>(wParam);
        if (!r || !Valid(row))
            return FALSE;
        int code = r->left;
        QRect first = view->visualRect(model->index(row, 0));
        QRect all = first;
        for (int c = 1; c < model->columnCount({}); ++c)
            all = all.united(view->visualRect(model->index(row, c)));
        QRect q = code == LVIR_BOUNDS ? all : first;
        QPoint off = view->viewport()->mapTo(view, QPoint(0, 0));
        q.translate(off);
        *r = ToRect(q);
        return TRUE;
    }
    default: handled = false; return 0;
    }
}

// ---- trackbar ----

struct Trackbar;

class TrackSlider : public QSlider {
public:
    TrackSlider(Qt::Orientation o, QWidget* parent, Trackbar* tb) : QSlider(o, parent), m_tb(tb) {}

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override {
        // Page Down moves toward the maximum in both orientations, as on the platform
        if (e->key() == Qt::Key_PageDown || e->key() == Qt::Key_PageUp) {
            triggerAction(e->key() == Qt::Key_PageDown ? SliderPageStepAdd : SliderPageStepSub);
            e->accept();
            return;
        }
        QSlider::keyPressEvent(e);
    }

private:
    Trackbar* m_tb;
};

struct Trackbar : Control {
    TrackSlider* slider = nullptr;
    int selStart = 0, selEnd = 0;
    int ticFreq = 1;
    bool vertical = false;
    bool setting = false;  // a change made by a message: no notification

    void Create() {
        DWORD style = StyleOf(hwnd);
        vertical = (style & TBS_VERT) != 0;
        QWidget* host = HostOf(hwnd);
        slider = new TrackSlider(vertical ? Qt::Vertical : Qt::Horizontal, host, this);
        slider->setRange(0, 100);
        slider->setSingleStep(1);
        slider->setPageStep(20);
        slider->setTracking(true);
        if (vertical) {
            // the minimum at the top, and Up moves toward it, as on the platform
            slider->setInvertedAppearance(true);
            slider->setInvertedControls(true);
        }
        ApplyTicks();
        inner = slider;
        host->setFocusProxy(slider);
        QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [this](int action) { Action(action); });
        QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [this] {
            SendScroll(hwnd, vertical, TB_THUMBPOSITION, slider->value());
            SendScroll(hwnd, vertical, TB_ENDTRACK, slider->value());
        });
        slider->show();
    }

    void ApplyTicks() {
        DWORD style = StyleOf(hwnd);
        if (style & TBS_NOTICKS)
            slider->setTickPosition(QSlider::NoTicks);
        else if (style & TBS_BOTH)
            slider->setTickPosition(QSlider::TicksBothSides);
        else if (style & TBS_TOP)
            slider->setTickPosition(QSlider::TicksAbove);
        else
            slider->setTickPosition(QSlider::TicksBelow);
        int range = std::max(1, slider->maximum() - slider->minimum());
        slider->setTickInterval((style & TBS_AUTOTICKS) ? std::max(1, ticFreq) : range);
    }

    void Action(int action) {
        if (setting)
            return;
        int code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = TB_THUMBTRACK; break;
        default: return;
        }
        // the parent reads the new position while it handles the notification
        slider->setValue(slider->sliderPosition());
        SendScroll(hwnd, vertical, code, slider->value());
        if (code != TB_THUMBTRACK)
            SendScroll(hwnd, vertical, TB_ENDTRACK, slider->value());
    }

    void SetRange(int lo, int hi) {
        setting = true;
        slider->setRange(lo, std::max(lo, hi));
        setting = false;
        ApplyTicks();
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case TBM_GETPOS: return slider->value();
        case TBM_SETPOS:
            setting = true;
            slider->setValue(static_cast<int>(lParam));
            setting = false;
            return 0;
        case TBM_GETRANGEMIN: return slider->minimum();
        case TBM_GETRANGEMAX: return slider->maximum();
        case TBM_SETRANGE:
            SetRange(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return 0;
        case TBM_SETRANGEMIN: SetRange(static_cast<int>(lParam), slider->maximum()); return 0;
        case TBM_SETRANGEMAX: SetRange(slider->minimum(), static_cast<int>(lParam)); return 0;
        case TBM_SETLINESIZE: {
            int old = slider->singleStep();
            slider->setSingleStep(static_cast<int>(lParam));
            return old;
        }
        case TBM_GETLINESIZE: return slider->singleStep();
        case TBM_SETPAGESIZE: {
            int old = slider->pageStep();
            slider->setPageStep(static_cast<int>(lParam));
            return old;
        }
        case TBM_GETPAGESIZE: return slider->pageStep();
        case TBM_SETTICFREQ:
            ticFreq = static_cast<int>(wParam);
            ApplyTicks();
            return 0;
        case TBM_SETTIC: return lParam >= slider->minimum() && lParam <= slider->maximum() ? TRUE : FALSE;
        case TBM_CLEARTICS: return 0;
        case TBM_SETSEL:
            selStart = static_cast<short>(LOWORD(lParam));
            selEnd = static_cast<short>(HIWORD(lParam));
            if (wParam)
                slider->update();
            return 0;
        case TBM_SETSELSTART:
            selStart = static_cast<int>(lParam);
            if (wParam)
                slider->update();
            return 0;
        case TBM_SETSELEND:
            selEnd = static_cast<int>(lParam);
            if (wParam)
                slider->update();
            return 0;
        case TBM_GETSELSTART: return selStart;
        case TBM_GETSELEND: return selEnd;
        case TBM_CLEARSEL:
            selStart = selEnd = 0;
            if (wParam)
                slider->update();
            return 0;
        default: handled = false; return 0;
        }
    }
};

void TrackSlider::paintEvent(QPaintEvent* e) {
    QSlider::paintEvent(e);
    if (!m_tb || !m_tb->hwnd || !(StyleOf(m_tb->hwnd) & TBS_ENABLESELRANGE))
        return;
    int lo = std::clamp(m_tb->selStart, minimum(), maximum());
    int hi = std::clamp(m_tb->selEnd, minimum(), maximum());
    if (hi <= lo)
        return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    QPainter p(this);
    QColor c = palette().color(QPalette::Highlight);
    if (orientation() == Qt::Horizontal) {
        int span = groove.width() - handle.width();
        int x0 = groove.x() + handle.width() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span, opt.upsideDown);
        int x1 = groove.x() + handle.width() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span, opt.upsideDown);
        p.fillRect(QRect(QPoint(std::min(x0, x1), groove.center().y() - 2), QPoint(std::max(x0, x1), groove.center().y() + 2)), c);
    } else {
        int span = groove.height() - handle.height();
        int y0 = groove.y() + handle.height() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span, opt.upsideDown);
        int y1 = groove.y() + handle.height() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span, opt.upsideDown);
        p.fillRect(QRect(QPoint(groove.center().x() - 2, std::min(y0, y1)), QPoint(groove.center().x() + 2, std::max(y0, y1))), c);
    }
}

// ---- progress bar ----

struct Progress : Control {
    QProgressBar* bar = nullptr;
    int lo = 0, hi = 100, pos = 0, step = 10;

    void Create() {
        QWidget* host = HostOf(hwnd);
        bar = new QProgressBar(host);
        bar->setTextVisible(false);
        if (StyleOf(hwnd) & PBS_VERTICAL)
            bar->setOrientation(Qt::Vertical);
        inner = bar;
        Show();
        bar->show();
    }
    void Show() {
        bar->setRange(lo, std::max(lo, hi));
        bar->setValue(std::clamp(pos, lo, std::max(lo, hi)));
    }
    int SetPos(int p) {
        int old = pos;
        pos = std::clamp(p, std::min(lo, hi), std::max(lo, hi));
        Show();
        return old;
    }
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            LRESULT old = MAKELRESULT(static_cast<WORD>(lo), static_cast<WORD>(hi));
            if (msg == PBM_SETRANGE) {
                lo = static_cast<short>(LOWORD(lParam));
                hi = static_cast<short>(HIWORD(lParam));
            } else {
                lo = static_cast<int>(wParam);
                hi = static_cast<int>(lParam);
            }
            pos = std::clamp(pos, std::min(lo, hi), std::max(lo, hi));
            Show();
            return old;
        }
        case PBM_GETRANGE: {
            if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) {
                r->iLow = lo;
                r->iHigh = hi;
            }
            return wParam ? lo : hi;
        }
        case PBM_SETPOS: return SetPos(static_cast<int>(wParam));
        case PBM_DELTAPOS: return SetPos(pos + static_cast<int>(wParam));
        case PBM_GETPOS: return pos;
        case PBM_SETSTEP: {
            int old = step;
            step = static_cast<int>(wParam);
            return old;
        }
        case PBM_STEPIT: {
            int old = pos;
            int next = pos + step;
            if (next > std::max(lo, hi))
                next = lo + (next - std::max(lo, hi));  // starts over from the beginning
            SetPos(next);
            return old;
        }
        default: handled = false; return 0;
        }
    }
};

// ---- up-down ----

struct UpDown : Control {
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    int lower = 100, upper = 0;  // the platform's default range runs from 100 down to 0
    int pos = 0;
    HWND buddy = nullptr;

    bool Horizontal() const { return (StyleOf(hwnd) & UDS_HORZ) != 0; }

    void Create() {
        QWidget* host = HostOf(hwnd);
        auto* box = new QWidget(host);
        auto* layout = Horizontal() ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(box));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        up = new QToolButton(box);
        down = new QToolButton(box);
        up->setArrowType(Horizontal() ? Qt::RightArrow : Qt::UpArrow);
        down->setArrowType(Horizontal() ? Qt::LeftArrow : Qt::DownArrow);
        for (QToolButton* b : {up, down}) {
            b->setAutoRepeat(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            b->setFocusPolicy(Qt::NoFocus);
        }
        if (Horizontal()) {
            layout->addWidget(down);
            layout->addWidget(up);
        } else {
            layout->addWidget(up);
            layout->addWidget(down);
        }
        // each step tells the new position; the end of the press (or of the auto-repeat) ends it
        for (QToolButton* b : {up, down})
            QObject::connect(b, &QToolButton::clicked, box, [this, b] {
                Step(b == up);
                if (hwnd && !b->isDown())
                    EndScroll();
            });
        inner = box;
        box->show();
        if (StyleOf(hwnd) & UDS_AUTOBUDDY)
            SetBuddy(::GetWindow(hwnd, GW_HWNDPREV));
    }

    int Lo() const { return std::min(lower, upper); }
    int Hi() const { return std::max(lower, upper); }

    void ShowInBuddy() {
        if (!buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT))
            return;
        ::SetWindowText(buddy, std::to_string(pos).c_str());
    }

    // Reads the buddy's number; false when its text is not one.
    bool ReadBuddy() {
        if (!buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT))
            return true;
        char text[64] = {0};
        ::GetWindowText(buddy, text, sizeof text);
        std::string s;
        for (const char* p = text; *p; ++p)
            if (*p != ',' && *p != '.' && *p != ' ')
                s += *p;
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end)
            return false;
        pos = static_cast<int>(std::clamp<long>(v, Lo(), Hi()));
        return true;
    }

    void Step(bool towardUpper) {
        ReadBuddy();
        int delta = (towardUpper == (upper >= lower)) ? 1 : -1;
        NMUPDOWN nm{};
        nm.iPos = pos;
        nm.iDelta = towardUpper ? (upper >= lower ? 1 : -1) : (upper >= lower ? -1 : 1);
        if (Notify(hwnd, nm.hdr, UDN_DELTAPOS))
            return;  // the parent refused the change
        delta = nm.iDelta;
        int next = pos + delta;
        if (next < Lo() || next > Hi()) {
            if (StyleOf(hwnd) & UDS_WRAP)
                next = next < Lo() ? Hi() : Lo();
            else
                next = std::clamp(next, Lo(), Hi());
        }
        pos = next;
        ShowInBuddy();
        SendScroll(hwnd, !Horizontal(), SB_THUMBPOSITION, pos);
    }
    void EndScroll() { SendScroll(hwnd, !Horizontal(), SB_ENDSCROLL, pos); }

    HWND SetBuddy(HWND b) {
        HWND old = buddy;
        buddy = b && ::IsWindow(b) ? b : nullptr;
        DWORD style = StyleOf(hwnd);
        if (buddy && (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) {
            // sits against the buddy's side, taking its width from the buddy
            RECT br{}, own{};
            ::GetWindowRect(buddy, &br);
            ::GetWindowRect(hwnd, &own);
            HWND parent = ParentOf(hwnd);
            POINT tl{br.left, br.top};
            ::ScreenToClient(parent, &tl);
            int bw = br.right - br.left, bh = br.bottom - br.top, w = own.right - own.left;
            if (style & UDS_ALIGNRIGHT) {
                ::MoveWindow(buddy, tl.x, tl.y, std::max(0, bw - w), bh, TRUE);
                ::MoveWindow(hwnd, tl.x + std::max(0, bw - w), tl.y, w, bh, TRUE);
            } else {
                ::MoveWindow(hwnd, tl.x, tl.y, w, bh, TRUE);
                ::MoveWindow(buddy, tl.x + w, tl.y, std::max(0, bw - w), bh, TRUE);
            }
        }
        ShowInBuddy();
        return old;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case UDM_SETRANGE:
            upper = static_cast<short>(LOWORD(lParam));
            lower = static_cast<short>(HIWORD(lParam));
            pos = std::clamp(pos, Lo(), Hi());
            return 0;
        case UDM_GETRANGE: return MAKELRESULT(static_cast<WORD>(upper), static_cast<WORD>(lower));
        case UDM_SETRANGE32:
            lower = static_cast<int>(wParam);
            upper = static_cast<int>(lParam);
            pos = std::clamp(pos, Lo(), Hi());
            return 0;
        case UDM_GETRANGE32:
            if (auto* l = reinterpret_cast<int*>(wParam))
                *l = lower;
            if (auto* u = reinterpret_cast<int*>(lParam))
                *u = upper;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = pos;
            int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
            pos = std::clamp(v, Lo(), Hi());
            ShowInBuddy();
            return old;
        }
        case UDM_GETPOS: {
            bool ok = ReadBuddy();
            return MAKELRESULT(static_cast<WORD>(pos), ok ? 0 : 1);
        }
        case UDM_GETPOS32: {
            bool ok = ReadBuddy();
            if (auto* e = reinterpret_cast<BOOL*>(lParam))
                *e = ok ? FALSE : TRUE;
            return pos;
        }
        case UDM_SETBUDDY: return reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(wParam)));
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy);
        default: handled = false; return 0;
        }
    }
};

// ---- hot-key control ----

std::string KeyName(UINT vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return std::string(1, static_cast<char>(vk));
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return "F" + std::to_string(vk - VK_F1 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return "Num " + std::to_string(vk - 0x60);
    switch (vk) {
    case VK_BACK: return "Backspace";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_PAUSE: return "Pause";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "Page Up";
    case VK_NEXT: return "Page Down";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Insert";
    case VK_DELETE: return "Delete";
    case 0x6A: return "Num *";
    case 0x6B: return "Num +";
    case 0x6D: return "Num -";
    case 0x6E: return "Num Del";
    case 0x6F: return "Num /";
    default: break;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%u", vk);
    return buf;
}

struct HotKey;

class HotKeyEdit : public QLineEdit {
public:
    HotKeyEdit(QWidget* parent, HotKey* hk) : QLineEdit(parent), m_hk(hk) { setReadOnly(true); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent*) override {}

private:
    HotKey* m_hk;
};

struct HotKey : Control {
    HotKeyEdit* edit = nullptr;
    WORD vk = 0;
    WORD mods = 0;
    WORD invalid = 0, fallback = 0;

    void Create() {
        QWidget* host = HostOf(hwnd);
        edit = new HotKeyEdit(host, this);
        inner = edit;
        host->setFocusProxy(edit);
        Show();
        edit->show();
    }
    void Show() {
        if (edit)
            edit->setText(vk || mods ? Q(Name(vk, mods)) : QString("None"));
    }
    static std::string Name(WORD key, WORD m) {
        std::string s;
        if (m & HOTKEYF_CONTROL)
            s += "Ctrl + ";
        if (m & HOTKEYF_SHIFT)
            s += "Shift + ";
        if (m & HOTKEYF_ALT)
            s += "Alt + ";
        if (key)
            s += KeyName(key);
        return s;
    }
    // The rules: a combination of only the invalid modifiers gets the fallback ones.
    WORD Apply(WORD m) const {
        WORD plain = m & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT);
        WORD comb = plain == 0 ? HKCOMB_NONE
                    : plain == HOTKEYF_SHIFT   ? HKCOMB_S
                    : plain == HOTKEYF_CONTROL ? HKCOMB_C
                    : plain == HOTKEYF_ALT     ? HKCOMB_A
                                               : 0;
        return comb && (invalid & comb) ? static_cast<WORD>((m & HOTKEYF_EXT) | fallback) : m;
    }
    void KeyPressed(QKeyEvent* e) {
        WORD m = 0;
        if (e->modifiers() & Qt::ShiftModifier)
            m |= HOTKEYF_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            m |= HOTKEYF_CONTROL;
        if (e->modifiers() & Qt::AltModifier)
            m |= HOTKEYF_ALT;
        UINT key = VirtualKeyOf(e);
        bool modifierOnly = key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == 0;
        if (!m && (key == VK_BACK || key == VK_DELETE || key == VK_SPACE)) {
            vk = 0;
            mods = 0;
        } else if (!m && (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)) {
            return;  // dialog keys keep their meaning
        } else if (modifierOnly) {
            vk = 0;
            mods = m;
        } else {
            vk = static_cast<WORD>(key);
            mods = Apply(m);
        }
        Show();
        NotifyParent(hwnd, EN_CHANGE);
    }
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case HKM_SETHOTKEY:
            vk = LOBYTE(LOWORD(wParam));
            mods = HIBYTE(LOWORD(wParam));
            Show();
            return 0;
        case HKM_GETHOTKEY: return MAKEWORD(vk, mods);
        case HKM_SETRULES:
            invalid = static_cast<WORD>(wParam);
            fallback = static_cast<WORD>(LOWORD(lParam));
            return 0;
        default: handled = false; return 0;
        }
    }
};

void HotKeyEdit::keyPressEvent(QKeyEvent* e) {
    UINT key = VirtualKeyOf(e);
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) &&
        (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)) {
        e->ignore();  // the dialog's keys
        return;
    }
    if (m_hk)
        m_hk->KeyPressed(e);
}

// ---- status bar ----

struct StatusBar : Control {
    QWidget* box = nullptr;
    std::vector<int> edges{-1};
    std::vector<std::string> texts{std::string()};
    std::vector<QLabel*> labels;
    bool simple = false;
    std::string simpleText;

    void Create() {
        QWidget* host = HostOf(hwnd);
        box = new QWidget(host);
        box->setAutoFillBackground(true);
        inner = box;
        Layout();
        box->show();
    }
    int Height() const { return box ? box->fontMetrics().height() + 8 : 22; }
    void Layout() {
        if (!box)
            return;
        size_t n = simple ? 1 : edges.size();
        while (labels.size() < n) {
            auto* l = new QLabel(box);
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setTextFormat(Qt::PlainText);
            labels.push_back(l);
        }
        int left = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            QLabel* l = labels[i];
            if (i >= n) {
                l->hide();
                continue;
            }
            int right = simple || edges[i] < 0 ? box->width() : std::min(edges[i], box->width());
            l->setGeometry(left, 2, std::max(0, right - left - 2), std::max(0, box->height() - 2));
            l->setText(Q(simple ? simpleText : texts[i]));
            l->show();
            left = right;
        }
    }
    void Resized(int cx, int cy) override {
        if (box)
            box->setGeometry(0, 0, cx, cy);
        Layout();
    }
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case SB_SETPARTS: {
            int n = static_cast<int>(wParam);
            auto* e = reinterpret_cast<const int*>(lParam);
            if (n <= 0 || n > 256 || !e)
                return FALSE;
            edges.assign(e, e + n);
            texts.resize(static_cast<size_t>(n));
            Layout();
            return TRUE;
        }
        case SB_GETPARTS: {
            int n = static_cast<int>(wParam);
            if (auto* e = reinterpret_cast<int*>(lParam))
                for (int i = 0; i < n && static_cast<size_t>(i) < edges.size(); ++i)
                    e[i] = edges[static_cast<size_t>(i)];
            return static_cast<LRESULT>(edges.size());
        }
        case SB_SETTEXT: {
            int pane = static_cast<int>(wParam & 0xFF);
            std::string t = lParam ? reinterpret_cast<const char*>(lParam) : "";
            if (pane == 255) {
                simpleText = t;
            } else {
                if (static_cast<size_t>(pane) >= texts.size())
                    return FALSE;
                texts[static_cast<size_t>(pane)] = t;
            }
            Layout();
            return TRUE;
        }
        case SB_GETTEXT:
        case SB_GETTEXTLENGTH: {
            size_t pane = wParam & 0xFF;
            if (pane >= texts.size())
                return 0;
            const std::string& t = texts[pane];
            if (msg == SB_GETTEXT && lParam) {
                std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
            }
            return MAKELRESULT(static_cast<WORD>(t.size()), 0);
        }
        case SB_SIMPLE:
            simple = wParam != 0;
            Layout();
            return 0;
        case WM_SETTEXT:
            texts[0] = lParam ? reinterpret_cast<const char*>(lParam) : "";
            Layout();
            handled = false;  // the window keeps its text too
            return 0;
        default: handled = false; return 0;
        }
    }
};

// ---- the procedures ----

template <typename T> LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        auto c = std::make_unique<T>();
        c->hwnd = hwnd;
        T* raw = c.get();
        Controls()[hwnd] = std::move(c);
        raw->Create();
        RECT r{};
        ::GetClientRect(hwnd, &r);
        raw->Resized(r.right - r.left, r.bottom - r.top);
        return 0;
    }
    case WM_NCDESTROY: {
        auto it = Controls().find(hwnd);
        if (it != Controls().end()) {
            it->second->hwnd = nullptr;
            Controls().erase(it);
        }
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_SIZE:
        if (T* c = StateOf<T>(hwnd))
            c->Resized(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ENABLE:
        if (T* c = StateOf<T>(hwnd); c && c->inner)
            c->inner->setEnabled(wParam != 0);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: break;
    }
    if (T* c = StateOf<T>(hwnd)) {
        bool handled = false;
        LRESULT r = c->Handle(msg, wParam, lParam, handled);
        if (handled)
            return r;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterOne(const char* name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    ::RegisterClass(&wc);
}
} // namespace

void RegisterCommonControlClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterOne(WC_LISTVIEW, &ControlWndProc<ListView>);
    RegisterOne(TRACKBAR_CLASS, &ControlWndProc<Trackbar>);
    RegisterOne(PROGRESS_CLASS, &ControlWndProc<Progress>);
    RegisterOne(UPDOWN_CLASS, &ControlWndProc<UpDown>);
    RegisterOne(HOTKEY_CLASS, &ControlWndProc<HotKey>);
    RegisterOne(STATUSCLASSNAME, &ControlWndProc<StatusBar>);
    // the controls of their own files
    void RegisterToolBarClass();
    void RegisterToolTipClass();
    void RegisterTreeViewClass();
    RegisterToolBarClass();
    RegisterToolTipClass();
    RegisterTreeViewClass();
}

std::vector<QPixmap> ImageListImages(HIMAGELIST list) {
    ImageList* l = ListOf(list);
    return l ? l->images : std::vector<QPixmap>();
}
} // namespace dict::ui

using namespace dict::ui;

void InitCommonControls() { RegisterCommonControlClasses(); }
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc)
        return FALSE;
    RegisterCommonControlClasses();
    return TRUE;
}

// ---- image lists ----

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0)
        return nullptr;
    auto l = std::make_unique<ImageList>();
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    std::uintptr_t h = g_nextImageList++;
    g_imageLists[h] = std::move(l);
    return reinterpret_cast<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return g_imageLists.erase(reinterpret_cast<std::uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    ImageList* l = ListOf(list);
    if (!l)
        return -1;
    QPixmap m = mask ? PixmapOf(mask) : QPixmap();
    QBitmap bits;
    if (!m.isNull())
        bits = QBitmap::fromImage(m.toImage().convertToFormat(QImage::Format_Mono), Qt::ThresholdDither);
    return AddStrip(*l, PixmapOf(image), m.isNull() ? nullptr : &bits);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, DWORD maskColor) {
    ImageList* l = ListOf(list);
    if (!l)
        return -1;
    QPixmap p = PixmapOf(image);
    if (p.isNull())
        return -1;
    QBitmap bits = p.createMaskFromColor(QColor(GetRValue(maskColor), GetGValue(maskColor), GetBValue(maskColor)),
                                         Qt::MaskInColor);
    return AddStrip(*l, p, &bits);
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    ImageList* l = ListOf(list);
    QPixmap p = PixmapOf(icon);
    if (!l || p.isNull())
        return -1;
    l->images.push_back(p.scaled(l->cx, l->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return static_cast<int>(l->images.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    ImageList* l = ListOf(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    ImageList* l = ListOf(list);
    if (!l)
        return FALSE;
    if (cx)
        *cx = l->cx;
    if (cy)
        *cy = l->cy;
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    ImageList* l = ListOf(list);
    if (!l)
        return FALSE;
    if (index == -1) {
        l->images.clear();
        return TRUE;
    }
    if (index < 0 || static_cast<size_t>(index) >= l->images.size())
        return FALSE;
    l->images.erase(l->images.begin() + index);
    return TRUE;
}

// ---- wrappers ----

namespace {
BOOL CreateControl(CWnd* self, const char* cls, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RegisterCommonControlClasses();
    return self->CreateEx(0, cls, "", style, rect, parent, id);
}
} // namespace

CImageList::~CImageList() { DeleteImageList(); }
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList ? TRUE : FALSE;
}
BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF maskColor) {
    HBITMAP b = ::LoadBitmap(nullptr, MAKEINTRESOURCE(bitmapId));
    QPixmap p = PixmapOf(b);
    if (p.isNull() || !Create(cx, p.height(), ILC_COLOR24 | ILC_MASK, 4, grow))
        return FALSE;
    return ImageList_AddMasked(m_hImageList, b, maskColor) >= 0 ? TRUE : FALSE;
}
BOOL CImageList::DeleteImageList() {
    if (!m_hImageList)
        return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}
int CImageList::Add(HBITMAP bitmap, COLORREF maskColor) { return ImageList_AddMasked(m_hImageList, bitmap, maskColor); }
int CImageList::Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
int CImageList::GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }

// list view
BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, WC_LISTVIEW, style, rect, parent, id);
}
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
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(column)));
}
BOOL CListCtrl::DeleteColumn(int col) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col))); }
int CListCtrl::GetColumnWidth(int col) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col)));
}
BOOL CListCtrl::SetColumnWidth(int col, int cx) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(cx, 0)));
}
int CListCtrl::InsertItem(int item, LPCTSTR text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }
int CListCtrl::InsertItem(int item, LPCTSTR text, int image) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}
int CListCtrl::InsertItem(const LVITEM* item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)));
}
int CListCtrl::InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image, LPARAM param) {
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
BOOL CListCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
BOOL CListCtrl::SetItemCount(int count) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOINVALIDATEALL));
}
BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
    LVITEM li{};
    li.iSubItem = subItem;
    li.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&li)));
}
CString CListCtrl::GetItemText(int item, int subItem) const {
    // grows the buffer until the text fits
    for (int size = 256; size <= (1 << 20); size *= 4) {
        std::vector<char> buf(static_cast<size_t>(size));
        int n = GetItemText(item, subItem, buf.data(), size);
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
    return static_cast<int>(SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&li)));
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
DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEM li{};
    li.mask = LVIF_PARAM;
    li.iItem = item;
    return GetItem(&li) ? static_cast<DWORD_PTR>(li.lParam) : 0;
}
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEM li{};
    li.state = state;
    li.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&li)));
}
UINT CListCtrl::GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}
int CListCtrl::GetNextItem(int item, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), MAKELPARAM(flags, 0)));
}
UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int i = GetNextItem(-1, LVNI_SELECTED);
    return reinterpret_cast<POSITION>(static_cast<std::intptr_t>(i + 1));
}
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    int i = static_cast<int>(reinterpret_cast<std::intptr_t>(pos)) - 1;
    int next = GetNextItem(i, LVNI_SELECTED);
    pos = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(next + 1));
    return i;
}
int CListCtrl::GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
int CListCtrl::SetSelectionMark(int item) { return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, item)); }
BOOL CListCtrl::EnsureVisible(int item, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
}
int CListCtrl::FindItem(LVFINDINFO* info, int start) const {
    return static_cast<int>(SendMessage(LVM_FINDITEM, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info)));
}
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}
BOOL CListCtrl::RedrawItems(int first, int last) {
    return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last));
}
BOOL CListCtrl::Update(int item) { return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(item))); }
DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(exStyle)));
}
DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
CImageList* CListCtrl::SetImageList(CImageList* list, int kind) {
    if (kind < 0 || kind > 2)
        return nullptr;
    CImageList* old = m_lists[kind];
    m_lists[kind] = list;
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return old;
}
int CListCtrl::GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
int CListCtrl::GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const {
    if (!rect)
        return FALSE;
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

// trackbar
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, TRACKBAR_CLASS, style, rect, parent, id);
}
int CSliderCtrl::GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
void CSliderCtrl::SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maximum);
}
void CSliderCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = GetRangeMin();
    maximum = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
int CSliderCtrl::GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) { SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(redraw), minimum); }
void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) { SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maximum); }
int CSliderCtrl::SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
int CSliderCtrl::GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
int CSliderCtrl::SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
int CSliderCtrl::GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
void CSliderCtrl::SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq)); }
BOOL CSliderCtrl::SetTic(int pos) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, pos)); }
void CSliderCtrl::ClearTics(BOOL redraw) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(redraw)); }
void CSliderCtrl::SetSelection(int first, int last) {
    SendMessage(TBM_SETSELSTART, FALSE, first);
    SendMessage(TBM_SETSELEND, TRUE, last);
}
void CSliderCtrl::GetSelection(int& first, int& last) const {
    first = static_cast<int>(SendMessage(TBM_GETSELSTART));
    last = static_cast<int>(SendMessage(TBM_GETSELEND));
}
void CSliderCtrl::ClearSel(BOOL redraw) { SendMessage(TBM_CLEARSEL, static_cast<WPARAM>(redraw)); }

// progress
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, PROGRESS_CLASS, style, rect, parent, id);
}
void CProgressCtrl::SetRange(short lower, short upper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}
void CProgressCtrl::SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE r{};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
    lower = r.iLow;
    upper = r.iHigh;
}
int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
int CProgressCtrl::SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
int CProgressCtrl::OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
int CProgressCtrl::SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }

// up-down
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, UPDOWN_CLASS, style, rect, parent, id);
}
void CSpinButtonCtrl::SetRange(short lower, short upper) {
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(upper), static_cast<WORD>(lower)));
}
void CSpinButtonCtrl::SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
int CSpinButtonCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(pos), 0)));
}
int CSpinButtonCtrl::GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
int CSpinButtonCtrl::SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
int CSpinButtonCtrl::GetPos32(BOOL* error) const {
    return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}
CWnd* CSpinButtonCtrl::GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }

// hot key
BOOL CHotKeyCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, HOTKEY_CLASS, style, rect, parent, id);
}
void CHotKeyCtrl::SetHotKey(WORD virtualKey, WORD modifiers) {
    SendMessage(HKM_SETHOTKEY, MAKEWORD(static_cast<BYTE>(virtualKey), static_cast<BYTE>(modifiers)));
}
DWORD CHotKeyCtrl::GetHotKey() const { return static_cast<DWORD>(SendMessage(HKM_GETHOTKEY)); }
void CHotKeyCtrl::GetHotKey(WORD& virtualKey, WORD& modifiers) const {
    DWORD k = GetHotKey();
    virtualKey = LOBYTE(LOWORD(k));
    modifiers = HIBYTE(LOWORD(k));
}
void CHotKeyCtrl::SetRules(WORD invalid, WORD modifiers) {
    SendMessage(HKM_SETRULES, invalid, MAKELPARAM(modifiers, 0));
}
CString CHotKeyCtrl::GetHotKeyName(WORD virtualKey, WORD modifiers) {
    std::string s;
    if (modifiers & HOTKEYF_CONTROL)
        s += "Ctrl + ";
    if (modifiers & HOTKEYF_SHIFT)
        s += "Shift + ";
    if (modifiers & HOTKEYF_ALT)
        s += "Alt + ";
    if (virtualKey)
        s += KeyName(virtualKey);
    return CString(s.c_str());
}
CString CHotKeyCtrl::GetHotKeyName() const {
    WORD vk = 0, mods = 0;
    GetHotKey(vk, mods);
    return GetHotKeyName(vk, mods);
}

// status bar
BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, STATUSCLASSNAME, style, rect, parent, id);
}
BOOL CStatusBarCtrl::SetParts(int count, const int* rightEdges) {
    return static_cast<BOOL>(SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
}
int CStatusBarCtrl::GetParts(int count, int* rightEdges) const {
    return static_cast<int>(SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
}
BOOL CStatusBarCtrl::SetText(LPCTSTR text, int pane, int type) {
    return static_cast<BOOL>(SendMessage(SB_SETTEXT, static_cast<WPARAM>(pane | type), reinterpret_cast<LPARAM>(text)));
}
CString CStatusBarCtrl::GetText(int pane, int* type) const {
    LRESULT len = SendMessage(SB_GETTEXTLENGTH, static_cast<WPARAM>(pane));
    std::vector<char> buf(static_cast<size_t>(LOWORD(len)) + 1, 0);
    LRESULT r = SendMessage(SB_GETTEXT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(buf.data()));
    if (type)
        *type = HIWORD(r);
    return CString(buf.data());
}
void CStatusBarCtrl::SetSimple(BOOL simple) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(simple)); }
