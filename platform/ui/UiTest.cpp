#include "UiTest.h"

#include "UiCore.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <chrono>
#include <cstdlib>

namespace dict::ui::test {
namespace {
QWidget* TargetOf(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return nullptr;
    QWidget* q = w->widget;
    if (QWidget* f = QApplication::focusWidget(); f && (f == q || q->isAncestorOf(f)))
        return f;
    if (q->focusProxy())
        return q->focusProxy();
    return q;
}
} // namespace

void Click(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return;
    QWidget* q = w->client;
    QPointF at(q->width() / 2.0, q->height() / 2.0);
    QPointF global = q->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    CallbackScope scope;
    QApplication::sendEvent(q, &press);
    QApplication::sendEvent(q, &release);
}

void TypeText(HWND hwnd, const std::string& text) {
    QString t = QString::fromUtf8(text.c_str());
    for (QChar c : t) {
        QWidget* target = TargetOf(hwnd);
        if (!target)
            return;
        Qt::Key key = c.isLetter() ? static_cast<Qt::Key>(Qt::Key_A + (c.toUpper().unicode() - 'A'))
                      : c.isDigit() ? static_cast<Qt::Key>(Qt::Key_0 + (c.unicode() - '0'))
                                    : Qt::Key_unknown;
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
        Pump(5);
    }
}

void PressKey(HWND hwnd, UINT vk, bool shift) {
    QWidget* target = TargetOf(hwnd);
    if (!target)
        return;
    Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    Qt::Key key = QtKeyOf(vk);
    if (vk == VK_TAB && shift)
        key = Qt::Key_Backtab;
    QString text = vk == VK_RETURN ? "\r" : vk == VK_ESCAPE ? QString(QChar(27)) : vk == VK_SPACE ? " " : QString();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

void Pump(int ms, const std::function<bool()>& done) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::milliseconds(ms);
    while (clock::now() < end) {
        if (done && done())
            return;
        MSG m;
        while (::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            if (!PreTranslateInLoop(m, nullptr)) {
                ::TranslateMessage(&m);
                ::DispatchMessage(&m);
            }
            if (done && done())
                return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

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

void DragMouse(HWND hwnd, POINT from, POINT to, const std::function<void()>& whileHeld) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return;
    QPointer<QWidget> q = w->client.data();
    auto send = [&](QEvent::Type type, POINT p, Qt::MouseButton button, Qt::MouseButtons held) {
        if (!q)
            return;
        QPointF at(p.x, p.y);
        QCursor::setPos(q->mapToGlobal(at).toPoint());
        QMouseEvent e(type, at, q->mapToGlobal(at), button, held, Qt::NoModifier);
        CallbackScope scope;
        QApplication::sendEvent(q, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
    send(QEvent::MouseMove, mid, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    if (whileHeld)
        whileHeld();
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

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
    w->widget->showMinimized();
}

void WhenModal(std::function<void()> fn) {
    EnsureApp();
    QTimer::singleShot(50, qApp, [fn = std::move(fn)] {
        CallbackScope scope;
        fn();
    });
}
} // namespace dict::ui::test
