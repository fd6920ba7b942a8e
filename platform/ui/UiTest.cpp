/*
 * Plays the user for the tests and looks at what the windows show. Each helper turns an HWND into
 * its Qt widget through Find and does nothing, or returns an empty or false result, when there is
 * none. Mouse events are sent straight to the widget and are handled before the helper returns,
 * whereas key events are posted and need Pump or WaitFor to take effect. The layout checks return
 * one sentence for each problem, so an empty list means none was found. The timer helpers run a
 * callback later, which lets a test act while a modal loop holds its own code up.
 */
#include "UiTest.h"

#include "Gdi.h"
#include "UiCore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cctype>
#include <cstdio>

namespace dict::ui::test {
namespace {
// Chooses the widget that a typed key would reach: the focus widget if it lies in this window,
// else the window's focus proxy, else its outer widget. A focus in some other window is ignored.
QWidget* TargetOf(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return nullptr;
    QWidget* q = w->widget;
    if (QWidget* f = FocusWidget(); f && (f == q || q->isAncestorOf(f)))
        return f;
    if (q->focusProxy())
        return q->focusProxy();
    return q;
}
} // namespace

// Clicks the middle of the client area; 80 by 24 pixels gives the point (40, 12).
void Click(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return;
    QWidget* q = w->client;
    QPointF at(q->width() / 2.0, q->height() / 2.0);
    QPointF global = q->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The press may make the program destroy this window. The scope puts off freeing widgets, so q
    // still exists for the release.
    CallbackScope scope;
    QApplication::sendEvent(q, &press);
    QApplication::sendEvent(q, &release);
}

void TypeText(HWND hwnd, const std::string& text) {
    QString t = QString::fromUtf8(text.c_str());
    for (QChar c : t) {
        // Looked up again for every character, because handling one key may move the focus or
        // close the window.
        QWidget* target = TargetOf(hwnd);
        if (!target)
            return;
        // Works out the key from its distance to 'A' or '0': 'c' becomes 'C', which is 2 after
        // 'A', so Key_C. Upper and lower case give the same key with no Shift; the difference
        // travels in the event's text.
        Qt::Key key = c.isLetter() ? static_cast<Qt::Key>(Qt::Key_A + (c.toUpper().unicode() - 'A'))
                      : c.isDigit() ? static_cast<Qt::Key>(Qt::Key_0 + (c.unicode() - '0'))
                                    : Qt::Key_unknown;
        // postEvent takes ownership of the event, so it must come from new and must not be deleted
        // here.
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
        // Lets the program handle this character before the target for the next one is chosen.
        Pump(5);
    }
}

// Queues a press and a release and returns at once; the caller has to pump messages before looking
// for an effect.
void PressKey(HWND hwnd, UINT vk, bool shift) {
    QWidget* target = TargetOf(hwnd);
    if (!target)
        return;
    Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    Qt::Key key = QtKeyOf(vk);
    // Qt reports Shift+Tab as a key of its own, not as Key_Tab with a modifier.
    if (vk == VK_TAB && shift)
        key = Qt::Key_Backtab;
    // The characters a keyboard would deliver with these keys; other keys carry no text.
    QString text = vk == VK_RETURN ? "\r" : vk == VK_ESCAPE ? QString(QChar(27)) : vk == VK_SPACE ? " " : QString();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

void PressCtrlKey(HWND hwnd, UINT vk, bool shift) {
    QWidget* target = TargetOf(hwnd);
    if (!target)
        return;
    // Shift appears as a modifier here, without press and release events of its own, while Control
    // gets both.
    const Qt::KeyboardModifiers mods = Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier);
    // The order copies a real chord: Control down, key down, key up, Control up. Code that follows
    // the state of Control from key events then sees it held around the key.
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, QtKeyOf(vk), mods));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, QtKeyOf(vk), mods));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier));
}

// Serves both the layer's message queue and Qt's events until the time is up or done() answers
// true. An empty done means the full time is used.
void Pump(int ms, const std::function<bool()>& done) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::milliseconds(ms);
    // at least one round, however late the process runs on a busy machine: what is queued
    // already is handled before the time is up
    do {
        if (done && done())
            return;
        MSG m;
        while (::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessage has already removed the quit message, so it is posted again; otherwise
            // the loop outside this one would not learn of it.
            if (m.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            // Same order as in a real loop: whatever the pre-translation takes, such as a dialog
            // key, is not dispatched as well.
            if (!PreTranslateInLoop(m, nullptr)) {
                ::TranslateMessage(&m);
                ::DispatchMessage(&m);
            }
            // Asked after each message, so pumping stops at the one that fulfils the condition and
            // leaves later ones queued.
            if (done && done())
                return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (clock::now() < end);
}

// The answer comes from asking once more after pumping, so a condition that was met and then lost
// counts as failure. done must not be empty here, unlike in Pump, and should have no side effects,
// as it is called repeatedly.
bool WaitFor(const std::function<bool()>& done, int ms) {
    Pump(ms, done);
    return done();
}

// Draws the widget into an image and returns the file's path, or an empty string when the window
// is unknown. Without the environment variable, the name "treeview_pages" ends up in
// ./screenshots/treeview_pages.png.
std::string Screenshot(HWND hwnd, const std::string& name) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return std::string();
    const char* dir = std::getenv("DICT_TEST_BINARY_DIR");
    QString folder = QString::fromUtf8(dir ? dir : ".") + "/screenshots";
    QDir().mkpath(folder);
    QString path = folder + "/" + QString::fromUtf8(name.c_str()) + ".png";
    QPixmap p = w->widget->grab();
    p.save(path, "PNG");
    return path.toStdString();
}

namespace {
// Names a window in a problem report by class, control id and text, for example: Button 1 "OK".
// Long texts are cut at 79 characters, so the line fits the 200-byte buffer.
std::string Describe(HWND hwnd) {
    char cls[64] = {};
    ::GetClassName(hwnd, cls, sizeof cls);
    char text[80] = {};
    ::GetWindowText(hwnd, text, sizeof text);
    char out[200];
    std::snprintf(out, sizeof out, "%s %d \"%s\"", cls, ::GetDlgCtrlID(hwnd), text);
    return out;
}

// Group boxes and frames are drawn around other controls: they may hold them.
bool HoldsOthers(HWND hwnd) {
    char cls[64] = {};
    ::GetClassName(hwnd, cls, sizeof cls);
    LONG style = ::GetWindowLong(hwnd, GWL_STYLE);
    std::string c(cls);
    // Window class names ignore case, so "Button" and "BUTTON" have to compare equal.
    for (char& ch : c)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The low four bits hold the button's type as a number, so they are compared as a whole and
    // not tested bit by bit.
    if (c == "button" && (style & 0x0F) == BS_GROUPBOX)
        return true;
    if (c == "static") {
        // Static controls keep their type in the low five bits, hence the wider mask.
        LONG kind = style & 0x1F;
        return kind == SS_ETCHEDFRAME || kind == SS_ETCHEDHORZ || kind == SS_ETCHEDVERT || kind == 0x07 ||
               kind == 0x08 || kind == 0x09;
    }
    return false;
}

// Checks the direct children against the parent's client area and against each other, then does
// the same inside each child. Rectangles are compared between siblings, so a child lying on its
// own parent is no overlap.
void CheckChildren(HWND parent, std::vector<std::string>& problems) {
    std::vector<std::pair<HWND, RECT>> shown;
    RECT client{};
    ::GetClientRect(parent, &client);
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        // Skips everything below a hidden child as well.
        if (!::IsWindowVisible(c))
            continue;
        RECT r{};
        ::GetWindowRect(c, &r);
        // Window rectangles come in screen coordinates; both corners are brought into the parent's
        // client coordinates, where the client area starts at (0, 0).
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ::ScreenToClient(parent, &tl);
        ::ScreenToClient(parent, &br);
        RECT local{tl.x, tl.y, br.x, br.y};
        // A control without width or height shows nothing, so it cannot stick out.
        if (local.right > local.left && local.bottom > local.top &&
            (local.left < client.left || local.top < client.top || local.right > client.right ||
             local.bottom > client.bottom))
            problems.push_back(Describe(c) + " reaches outside " + Describe(parent));
        // Group boxes and frames stay out of the overlap comparison, but their bounds and their
        // own children are still checked.
        if (!HoldsOthers(c))
            shown.emplace_back(c, local);
        CheckChildren(c, problems);
    }
    // Starting j after i compares each pair once and no control with itself.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const RECT& a = shown[i].second;
            const RECT& b = shown[j].second;
            // Strict comparisons, so controls that merely touch pass: one ending at x = 50 and the
            // next starting at 50 share no pixel.
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                problems.push_back(Describe(shown[i].first) + " overlaps " + Describe(shown[j].first));
        }
}
} // namespace

// A handle that is no window gives an empty list too, so a test should make sure of the window
// separately.
std::vector<std::string> LayoutProblems(HWND hwnd) {
    std::vector<std::string> problems;
    if (::IsWindow(hwnd))
        CheckChildren(hwnd, problems);
    return problems;
}

// Compares the width each text needs with the width it has, in three passes: buttons, header
// sections, and labels that do not wrap.
std::vector<std::string> CutTexts(HWND hwnd) {
    std::vector<std::string> cut;
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return cut;
    for (QAbstractButton* b : w->widget->findChildren<QAbstractButton*>()) {
        // isVisibleTo asks whether the button would show if the window did, so a window not yet
        // shown can be checked as well.
        if (!b->isVisibleTo(w->widget) || b->text().isEmpty())
            continue;
        // the width only: the style's check mark wants a taller row than a line of text needs;
        // a push button's own least width (wider than many texts) is no cut text
        int need = b->sizeHint().width();
        if (qobject_cast<QPushButton*>(b)) {
            QString shown = b->text();
            // Drops an ampersand that no other follows: "&File" becomes "File", and "Save &&
            // Close" becomes "Save & Close", which is how the button draws them.
            shown.remove(QRegularExpression("&(?!&)"));
            need = 0;
            // A caption may have several lines, and the widest one decides.
            for (const QString& line : shown.split(QRegularExpression("\\r?\\n")))
                need = std::max(need, b->fontMetrics().horizontalAdvance(line));
            need += 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        }
        // One pixel of slack absorbs rounding: with a width of 60, a need of 61 passes and 62 is
        // reported.
        if (need > b->width() + 1)
            cut.push_back("\"" + b->text().toStdString() + "\" needs " + std::to_string(need) + " and has " +
                          std::to_string(b->width()));
    }
    for (QHeaderView* h : w->widget->findChildren<QHeaderView*>()) {
        if (!h->isVisibleTo(w->widget) || !h->model())
            continue;
        const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            const QString text = h->model()->headerData(i, h->orientation()).toString();
            const int need = h->fontMetrics().horizontalAdvance(text) + margins;
            // A hidden section has no room for its title and is left out.
            if (!text.isEmpty() && !h->isSectionHidden(i) && need > h->sectionSize(i) + 1)
                cut.push_back("column \"" + text.toStdString() + "\" needs " + std::to_string(need) +
                              " and has " + std::to_string(h->sectionSize(i)));
        }
    }
    for (QLabel* l : w->widget->findChildren<QLabel*>()) {
        // Wrapping labels are a matter of height and belong to CutWrappedTexts; labels with a
        // picture show no text.
        if (!l->isVisibleTo(w->widget) || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull())
            continue;
        // With no flags set, line breaks count, so the width is that of the longest line.
        const QSize need = l->fontMetrics().size(0, l->text());
        // contentsRect leaves out the label's frame and margins, where no text is drawn.
        if (need.width() > l->contentsRect().width() + 1)
            cut.push_back("\"" + l->text().toStdString() + "\" needs " + std::to_string(need.width()) +
                          " and has " + std::to_string(l->contentsRect().width()));
    }
    return cut;
}

// The counterpart of CutTexts for labels that wrap: their width is given, so the question is
// whether the height holds all the lines.
std::vector<std::string> CutWrappedTexts(HWND hwnd) {
    std::vector<std::string> cut;
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return cut;
    for (QLabel* l : w->widget->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(w->widget) || l->text().isEmpty() || !l->wordWrap() || !l->pixmap().isNull())
            continue;
        // the height its lines take at its width, as the label lays them out itself
        const int need = l->heightForWidth(l->width());
        if (need > l->height() + 1)
            cut.push_back("\"" + l->text().left(40).toStdString() + "...\" needs " + std::to_string(need) +
                          " high and has " + std::to_string(l->height()));
    }
    return cut;
}

// Adds up the widths of the columns and reports each one whose right edge lies beyond the
// viewport. Widths of 100, 80 and 60 in a viewport of 200 end at 100, 180 and 240, so the third is
// reported.
std::vector<std::string> ColumnsOutOfView(HWND hwnd) {
    std::vector<std::string> hidden;
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return hidden;
    for (QAbstractItemView* v : w->widget->findChildren<QAbstractItemView*>()) {
        auto* table = qobject_cast<QTableView*>(v);
        // Views other than tables have no horizontal header to ask and are passed over below.
        QHeaderView* h = table ? table->horizontalHeader() : nullptr;
        if (!v->isVisibleTo(w->widget) || !h || !h->isVisibleTo(w->widget) || !h->model())
            continue;
        const int shown = v->viewport()->width();
        int right = 0;
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            right += h->sectionSize(i);
            if (right > shown)
                hidden.push_back(
                    "column \"" + h->model()->headerData(i, Qt::Horizontal).toString().toStdString() +
                    "\" ends at " + std::to_string(right) + ", the list shows " + std::to_string(shown));
        }
    }
    return hidden;
}

// True when all pixels have the colour of the first one. A file that cannot be read counts as
// blank too, so a screenshot that was not written fails the same check.
bool IsBlankImage(const std::string& path) {
    QImage img(QString::fromStdString(path));
    if (img.isNull())
        return true;
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

// Reads an image row by row, so the pixel (x, y) is at y * width + x. An unreadable file leaves
// the result as it was constructed.
Pixels PixelsOf(const std::string& path) {
    Pixels out;
    QImage img(QString::fromStdString(path));
    if (img.isNull())
        return out;
    out.width = img.width();
    out.height = img.height();
    out.colours.reserve(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // QRgb has red in the higher byte and COLORREF in the lowest, so the channels are put
            // together anew: red 255 with green 128 gives 0x000080FF. Alpha is dropped.
            const QRgb c = img.pixel(x, y);
            out.colours.push_back(static_cast<DWORD>(qRed(c)) | (static_cast<DWORD>(qGreen(c)) << 8) |
                                  (static_cast<DWORD>(qBlue(c)) << 16));
        }
    return out;
}

// Press, move to the midpoint, move to the end, then release. whileHeld runs before the release,
// for looking at what shows during the drag.
void DragMouse(HWND hwnd, POINT from, POINT to, const std::function<void()>& whileHeld) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return;
    // Each event has a scope of its own, so the widget may be freed between two of them. The
    // QPointer then turns null and the remaining events are skipped.
    QPointer<QWidget> q = w->client.data();
    auto send = [&](QEvent::Type type, POINT p, Qt::MouseButton button, Qt::MouseButtons held) {
        if (!q)
            return;
        QPointF at(p.x, p.y);
        // Moves the real pointer too, for code that asks where it is instead of reading the event.
        QCursor::setPos(q->mapToGlobal(at).toPoint());
        QMouseEvent e(type, at, q->mapToGlobal(at), button, held, Qt::NoModifier);
        CallbackScope scope;
        QApplication::sendEvent(q, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
    // A move is caused by no button, hence NoButton, but the left one is still listed as held;
    // without that it would be a hover and not a drag.
    send(QEvent::MouseMove, mid, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    if (whileHeld)
        whileHeld();
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Sends the double-click event alone, without the press and release that come before it when a
// user clicks twice.
void DoubleClickAt(HWND hwnd, POINT at) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return;
    QWidget* q = w->client;
    QPointF p(at.x, at.y);
    QMouseEvent e(QEvent::MouseButtonDblClick, p, q->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    CallbackScope scope;
    QApplication::sendEvent(q, &e);
}

namespace {
// A press and a release of the left button at a point of the widget.
void ClickWidget(QWidget* target, const QPointF& at) {
    // The release is left out if the press made the widget go away.
    QPointer<QWidget> q = target;
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    CallbackScope scope;
    QApplication::sendEvent(target, &press);
    if (q)
        QApplication::sendEvent(q, &release);
}
} // namespace

bool ClickItemsAt(HWND hwnd, POINT at) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return false;
    // The control's widget may be the item view itself or a container around it; both are tried
    // before giving up with false.
    auto* view = qobject_cast<QAbstractItemView*>(w->widget.data());
    if (!view)
        view = w->widget->findChild<QAbstractItemView*>();
    if (!view)
        return false;
    // the point is in the control's coordinates, as GetItemRect gives them: the header and the
    // frame lie above and beside the items' viewport
    ClickWidget(view->viewport(), QPointF(view->viewport()->mapFrom(view, QPoint(at.x, at.y))));
    return true;
}

// Up and right arrows both count as "up", so horizontal spin controls work as well. With up false,
// the first tool button with any other arrow type is clicked.
bool ClickSpinArrow(HWND spin, bool up) {
    auto w = Find(spin);
    if (!w || !w->widget)
        return false;
    for (QToolButton* b : w->widget->findChildren<QToolButton*>()) {
        const Qt::ArrowType a = b->arrowType();
        if ((a == Qt::UpArrow || a == Qt::RightArrow) == up) {
            ClickWidget(b, QPointF(b->width() / 2.0, b->height() / 2.0));
            return true;
        }
    }
    return false;
}

// A hover with no button held. It sends the event alone and leaves the real pointer in place,
// unlike DragMouse.
void MoveMouse(HWND hwnd, int x, int y) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return;
    QWidget* q = w->client;
    QPointF at(x, y);
    QMouseEvent move(QEvent::MouseMove, at, q->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    CallbackScope scope;
    QApplication::sendEvent(q, &move);
}

void MinimizeByDesktop(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return;
    CallbackScope scope;
    // Goes to the Qt widget directly and not through ShowWindow, so the window layer sees a state
    // change that the program did not ask for.
    w->widget->showMinimized();
}

namespace {
// Repeats the callback for as long as the object lives; destroying it destroys the timer, which
// ends the calls.
class TimerRepeater : public Repeater {
public:
    TimerRepeater(int ms, std::function<void()> fn) {
        m_timer.setInterval(ms);
        QObject::connect(&m_timer, &QTimer::timeout, [fn = std::move(fn)] {
            CallbackScope scope;
            fn();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<Repeater> Every(int ms, std::function<void()> fn) {
    // The Qt application must exist before a timer can run. The caller has to keep the returned
    // pointer, since dropping it stops the repetition at once.
    EnsureApp();
    return std::make_unique<TimerRepeater>(ms, std::move(fn));
}

void WhenModal(std::function<void()> fn) {
    // Waits for a modal loop deeper than the one running now, however long the program takes to
    // open its window under load; a program that opens none gets fn after a while all the same.
    EnsureApp();
    // The depth at the time of the call is the mark to exceed: called inside one modal loop, it
    // waits for a second.
    const int outer = ModalLoopDepth();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto* timer = new QTimer(qApp); // owned by the application, gone once fn has run
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, outer, giveUp, fn = std::move(fn)]() mutable {
        if (ModalLoopDepth() <= outer && std::chrono::steady_clock::now() < giveUp)
            return;
        // Stopped before fn runs, because fn may pump messages itself and the timer would then
        // fire again inside it.
        timer->stop();
        timer->deleteLater();
        // Moved to a local variable, so the callback outlives the timer and its connection if
        // these are deleted while it runs. This is why the lambda is mutable.
        auto run = std::move(fn);
        CallbackScope scope;
        if (run)
            run();
    });
    timer->start();
}

// Removes quit messages left in the queue, which would end the next loop as soon as it started.
// The filter from WM_QUIT to WM_QUIT leaves other messages alone.
void DropQuit() {
    MSG m;
    while (::PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void After(int ms, std::function<void()> fn) {
    EnsureApp();
    // Tied to qApp, so the call is dropped if the application object goes away first.
    QTimer::singleShot(ms, qApp, [fn = std::move(fn)] {
        CallbackScope scope;
        fn();
    });
}

// Reads the colour from the widget's palette as a COLORREF. The 0 for an unknown window is also
// the value of black.
DWORD TextColourOf(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return 0;
    const QColor c = w->widget->palette().color(QPalette::WindowText);
    return RGB(c.red(), c.green(), c.blue());
}

// windowHandle is null for a widget without a native window of its own, so such a child answers
// false even while it can be seen.
bool IsExposed(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->widget && w->widget->windowHandle() && w->widget->windowHandle()->isExposed();
}

// Gives the name of the Qt platform plugin, such as "xcb" or "offscreen"; empty before the
// application exists.
std::string PlatformName() {
    return QCoreApplication::instance() ? QGuiApplication::platformName().toStdString() : std::string();
}
} // namespace dict::ui::test
