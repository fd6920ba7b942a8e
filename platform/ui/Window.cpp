// The window table, window classes, message queues, timers and the Qt widgets behind
// generic windows.

#include "Clipboard.h"
#include "Remote.h"
#include "UiCore.h"
#include "Gdi.h"

#include "MsgBoxHook.h"
#include "PostHook.h"
#include "QtEnvironment.h"
#include "Thread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMoveEvent>
#include <QPointer>
#include <QWindow>
#include <QDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <set>
#include <future>
#include <unistd.h>
#include <sys/syscall.h>

namespace dict::ui {
namespace {

// Milliseconds on a clock that setting the system time does not move, cut to 32 bits. The value
// wraps to 0 after about 49.7 days, so compare two times by their unsigned difference and not by
// size.
DWORD NowMs() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One synchronous call waiting in a thread's queue. Sender and receiver share it through a
// shared_ptr, so a sender that gives up after its timeout can leave while the receiver still runs
// the call and stores the reply.
struct SentItem {
    MSG msg{};
    // runs in place of the message when set (work another process asked of this thread)
    std::function<LRESULT()> job;
    // Set once, by ProcessSentMessages, after the message or the job has run. DeliverToThread
    // blocks on the matching future.
    std::promise<LRESULT> reply;
};

// A timer is known by its pair of hwnd and id. No WM_TIMER is ever queued for it: TakeMessage
// makes one up from the fired flag when nothing else is waiting.
struct TimerRec {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    QTimer* timer = nullptr;
    // A flag, not a count: a timer that runs out three times before the program looks yields one
    // WM_TIMER.
    bool fired = false;
    // The order in which timers ran out. TakeMessage serves the lowest number first, so a fast
    // timer cannot starve a slow one.
    DWORD seq = 0;
};

// The lock guards all the fields. A thread other than the GUI thread sleeps on cv. The GUI thread
// never does, because it must go on handling Qt events, and is woken through Wake instead.
struct ThreadQueue {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentItem>> sent;
    // WM_QUIT is kept as a flag beside the queue, so it comes out only after the posted messages
    // that pass the filter.
    bool quit = false;
    int quitCode = 0;
};

// Guards the windows, the top-level order, the classes, the queue map, the attached objects and
// the handle counter. It is not recursive: a function that holds it must not call Find, QueueOf or
// TopLevelWindows, which take it themselves.
std::mutex g_tableLock;
std::map<HWND, std::shared_ptr<Window>> g_windows;
std::vector<HWND> g_topOrder;  // top-level windows in creation order
std::map<std::string, WindowClass> g_classes;  // by upper-case name
std::map<DWORD, std::shared_ptr<ThreadQueue>> g_queues;
std::atomic<DWORD> g_guiThread{0};
std::uint64_t g_nextHandle = 0x100;
std::map<CWnd*, int> g_dummy;
std::map<HWND, CWnd*> g_attached;

// GUI thread only
std::vector<std::unique_ptr<TimerRec>> g_timers;
// Source of TimerRec::seq, raised each time a timer's flag goes from clear to set.
DWORD g_timerSeq = 0;
// Widgets of destroyed windows, waiting for FreeGraveyard. They cannot be deleted inside
// DestroyWindow, since one of their own event handlers may have led to it. A QPointer turns null
// when Qt deletes the widget first, with its parent.
std::vector<QPointer<QWidget>> g_graveyard;
// The number of CallbackScope objects alive. While it is above zero, window code may be running on
// behalf of a widget, and no widget from the graveyard may be deleted.
int g_callbackDepth = 0;
std::vector<int> g_getMessageLevels;  // Qt loop level at each of our GetMessage waits
// A key event that has become a message. The event is a clone, because Qt's own event is gone once
// the filter has returned. The target may be deleted before the message is handled, hence the
// QPointer.
struct KeyRec {
    std::unique_ptr<QKeyEvent> event;
    QPointer<QObject> target;
};
// Looked up by the number a key message carries in lPrivate. The map is sorted by that number, so
// its first entry is the oldest until the counter wraps.
std::map<DWORD, KeyRec> g_keyEvents;
// Starts at 1 because an lPrivate of 0 marks a message that has no key event behind it.
DWORD g_nextKey = 1;
DWORD g_lastMessageTime = 0;
int g_inSend = 0;
// Set while RedeliverKey hands an event to its widget. KeyFilter then lets the event through and
// does not queue it a second time.
bool g_redeliveringKey = false;
DWORD g_dispatchKey = 0;  // the key message being dispatched
QObject* g_waker = nullptr;
// True while a wake event is on its way to g_waker, so that a burst of messages posts a single Qt
// event.
std::atomic<bool> g_wakePending{false};
// Runs once: the next CreateWindowEx on this thread takes it out and clears it before calling it.
thread_local std::function<void(HWND)> t_creationHook;

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Finds a thread's queue, making it when create is set. Lookup and insertion happen under one
// lock, so two threads that ask at once get the same queue. The result stays usable after the lock
// is released.
std::shared_ptr<ThreadQueue> QueueOf(DWORD key, bool create) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = g_queues.find(key);
    if (it != g_queues.end())
        return it->second;
    if (!create)
        return nullptr;
    auto q = std::make_shared<ThreadQueue>();
    g_queues[key] = q;
    return q;
}

void ProcessSentMessages();
void DispatchPostedNow();
}
void WaitForWork();
namespace {

// Wakes the GUI thread's Qt loop when a message arrives from another thread, and serves
// sent messages (and, inside a Qt-run nested loop, posted ones too).
class Waker : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // Cleared before the work, not after it. A message that arrives during the work then posts
        // a new wake event; cleared afterwards, a message queued just after the last check would
        // wait with nothing to wake the thread.
        g_wakePending.store(false);
        ProcessSentMessages();
        // Decides who takes the posted messages. If GetMessage waits at loop level 1 and this
        // event also runs at level 1, they are left for that GetMessage. At level 2 a nested Qt
        // loop, such as a dialog's exec, has control, and nobody else would dispatch them. The
        // same holds when no wait of ours is on the stack.
        int level = QThread::currentThread()->loopLevel();
        if (g_getMessageLevels.empty() || level > g_getMessageLevels.back())
            DispatchPostedNow();
        return true;
    }
};

// Only the GUI thread needs a Qt event to wake it; for other threads the caller signals the
// queue's condition variable. The exchange returns the old value, so only the first caller since
// the last wake posts an event.
void Wake(DWORD key) {
    if (key == g_guiThread.load()) {
        if (g_waker && !g_wakePending.exchange(true))
            QCoreApplication::postEvent(g_waker, new QEvent(QEvent::User));
    }
}

// Key events meant for our windows go through the message queue, so that message loops
// can pre-translate them (dialog navigation, accelerators).
std::set<UINT> g_keysDown; // as the key events told (GetKeyState off the X desktop)
// the modifiers of the last key message taken from the queue: off the X desktop GetKeyState
// answers for SHIFT, CTRL and ALT as of the message being handled
int g_keyMessageMods = 0;

// The pointer over a window: the window chooses the cursor (WM_SETCURSOR), as often as the
// pointer moves.
void AskForCursor(QObject* obj, QEvent* e) {
    // a move travels up the parents: asked once, for the widget under the pointer
    static QEvent* last = nullptr;
    static QPointer<QWidget> lastWidget;
    if (!obj->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(obj);
    // The event's address alone proves nothing, as a later event can be built at the same place.
    // Only when the widget is also an ancestor of the last one asked is this the same event on its
    // way up.
    if (e == last && lastWidget && lastWidget != widget && widget->isAncestorOf(lastWidget))
        return;
    last = e;
    lastWidget = widget;
    HWND h = HwndOfWidget(widget);
    if (!h)
        return;
    // The handler may destroy windows. The scope keeps their widgets alive until the Qt code that
    // called this filter has returned.
    CallbackScope scope;
    ::SendMessage(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// A mouse button pressed in a window is pre-translated first, as the message loop does with
// every input message: once per click, for the innermost window it lands in (an event that
// climbs to the parents of its first widget is not asked about again).
bool PreTranslateButton(QObject* obj, QMouseEvent* e) {
    static QEvent* last = nullptr;
    static QPointer<QWidget> lastWidget;
    if (!obj->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(obj);
    if (e == last && lastWidget && lastWidget != widget && widget->isAncestorOf(lastWidget))
        return false;
    last = e;
    lastWidget = widget;
    HWND h = HwndOfWidget(widget);
    if (!h)
        return false;
    const bool dbl = e->type() == QEvent::MouseButtonDblClick;
    MSG m{};
    m.hwnd = h;
    // Any button other than the right and the middle one counts as the left.
    m.message = e->button() == Qt::RightButton    ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                : e->button() == Qt::MiddleButton ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN)
                                                  : (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
    const QPoint at = e->position().toPoint();
    // The mask keeps a negative coordinate within its 16-bit half: x = -1 is stored as 0xffff and
    // does not spill into y.
    m.lParam = MAKELPARAM(at.x() & 0xffff, at.y() & 0xffff);
    m.time = NowMs();
    CallbackScope scope;
    // True makes KeyFilter swallow the event, so the widget's own mouse handler does not see this
    // click.
    return PreTranslateMouse(m);
}

// Installed on the application, so it sees an event before the widget does. Cursor and mouse
// button questions are answered on the spot. A key event for one of our windows is swallowed,
// queued as a message, and reaches its widget later through RedeliverKey, if the window's handler
// lets it.
class KeyFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter) {
            AskForCursor(obj, e);
            return false;
        }
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            return PreTranslateButton(obj, static_cast<QMouseEvent*>(e));
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        // A redelivered event was already counted when it first came, perhaps long before, so it
        // must not change the set of held keys again. This runs before the widget test, so keys
        // that go to other objects are counted too.
        if (!g_redeliveringKey) {
            const UINT vk = VirtualKeyOf(static_cast<QKeyEvent*>(e));
            if (e->type() == QEvent::KeyPress)
                g_keysDown.insert(vk);
            else if (!static_cast<QKeyEvent*>(e)->isAutoRepeat())
                g_keysDown.erase(vk);
        }
        if (g_redeliveringKey || !obj->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(obj);
        HWND h = HwndOfWidget(w);
        if (!h)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        MSG m{};
        m.hwnd = h;
        // With Alt held, the key becomes the system variant of the message, as on Windows.
        bool alt = ke->modifiers() & Qt::AltModifier;
        m.message = e->type() == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        m.wParam = VirtualKeyOf(ke);
        m.lParam = 1;
        m.time = NowMs();
        DWORD key = g_nextKey++;
        // After 0xffffffff the counter wraps to 0, which is skipped because it means that there is
        // no key event.
        if (g_nextKey == 0)
            g_nextKey = 1;
        g_keyEvents[key] = KeyRec{std::unique_ptr<QKeyEvent>(ke->clone()), QPointer<QObject>(obj)};
        m.lPrivate = key;
        // Bounds the memory when messages are not dispatched. With a 257th record the lowest
        // number goes; its message still arrives, but KeyEventOf and RedeliverKey find nothing for
        // it.
        while (g_keyEvents.size() > 256)
            g_keyEvents.erase(g_keyEvents.begin());
        auto q = QueueOf(ThreadKey(), true);
        {
            std::lock_guard<std::mutex> g(q->lock);
            q->posted.push_back(m);
        }
        // Needed when Qt and not GetMessage runs the current loop: without the wake event nobody
        // would look into the queue after this filter returns.
        Wake(ThreadKey());
        return true;
    }
};

// A window filter also accepts messages for the window's children at any depth. A range of 0 to 0
// accepts every message; otherwise both ends are included.
bool InFilter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd && !IsChild(hwnd, m.hwnd))
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

void FreeGraveyard() {
    // Leaves the widgets for a later call when a handler is still running. WaitForWork tries again
    // after each round of Qt events.
    if (g_callbackDepth != 0)
        return;
    // The list is moved out first, so that a destructor that leads to another DestroyWindow can
    // add to g_graveyard without disturbing the loop. For a widget that Qt has already deleted,
    // data() is null and the delete does nothing.
    auto graves = std::move(g_graveyard);
    g_graveyard.clear();
    for (auto& w : graves)
        delete w.data();
}

// Takes the next message: sent ones are handled on the way; posted first, then WM_QUIT,
// then fired timers.
bool TakeMessage(LPMSG out, HWND hwnd, UINT lo, UINT hi, bool remove) {
    // Calls from other threads come first, and before the queue's lock is taken, since their
    // handlers may post to this same queue.
    ProcessSentMessages();
    auto q = QueueOf(ThreadKey(), true);
    {
        std::lock_guard<std::mutex> g(q->lock);
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            // InFilter may call IsChild, which takes g_tableLock while the queue's lock is held.
            // The order is therefore queue first, table second; code that holds g_tableLock must
            // not lock a queue.
            if (InFilter(*it, hwnd, lo, hi)) {
                *out = *it;
                if (remove) {
                    q->posted.erase(it);
                    // Taking a key message fixes the modifiers that KeyMessageModifiers reports
                    // while it is handled, even if the user has let go of Shift since. A mere look
                    // at the message changes nothing.
                    if (out->message >= WM_KEYDOWN && out->message <= WM_SYSKEYUP && out->lPrivate)
                        if (QKeyEvent* e = KeyEventOf(out->lPrivate))
                            g_keyMessageMods = static_cast<int>(e->modifiers());
                }
                return true;
            }
        }
        // Reached only when no posted message matches. A lower bound of 0 lets WM_QUIT through
        // whatever the upper bound is.
        if (q->quit && (lo == 0 || (WM_QUIT >= lo && WM_QUIT <= hi))) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q->quitCode);
            // A look without removal leaves the flag set, so the next call reports WM_QUIT again.
            if (remove)
                q->quit = false;
            return true;
        }
    }
    // The queue's lock has been released here. The timers need none, since only the GUI thread
    // touches them.
    if (IsGuiThread()) {
        // Of the timers that ran out and pass the filter, the one with the lowest seq wins. With
        // seq 7 and 5 waiting, 5 is served now and 7 by the next call.
        TimerRec* best = nullptr;
        for (auto& t : g_timers)
            if (t->fired && (!best || t->seq < best->seq)) {
                MSG m{};
                m.hwnd = t->hwnd;
                m.message = WM_TIMER;
                if (InFilter(m, hwnd, lo, hi))
                    best = t.get();
            }
        if (best) {
            *out = MSG{};
            out->hwnd = best->hwnd;
            out->message = WM_TIMER;
            out->wParam = best->id;
            // The callback travels in lParam, where DispatchMessage looks for it. When it is null,
            // the message goes to the window.
            out->lParam = reinterpret_cast<LPARAM>(best->proc);
            out->time = NowMs();
            if (remove)
                best->fired = false;
            return true;
        }
    }
    return false;
}

void ProcessSentMessages() {
    // No queue is made here: if the thread has none, nothing can have been sent to it.
    auto q = QueueOf(ThreadKey(), false);
    if (!q)
        return;
    for (;;) {
        std::shared_ptr<SentItem> item;
        {
            // The lock covers only the removal from the queue. The handler runs without it,
            // because it may send or post to this thread again, which locks the same queue.
            std::lock_guard<std::mutex> g(q->lock);
            if (q->sent.empty())
                return;
            item = q->sent.front();
            q->sent.pop_front();
        }
        // Makes InSendMessage answer TRUE while the handler runs. It is a counter because a
        // handler can serve further sent messages before it returns.
        ++g_inSend;
        LRESULT r =
            item->job ? item->job()
                      : ::SendMessage(item->msg.hwnd, item->msg.message, item->msg.wParam, item->msg.lParam);
        --g_inSend;
        // Releases the waiting sender. If that sender has already timed out, the value goes into a
        // reply that nobody reads.
        item->reply.set_value(r);
    }
}

void DispatchPostedNow() {
    MSG m;
    while (TakeMessage(&m, nullptr, 0, 0, true)) {
        // TakeMessage has just cleared the quit flag. It is set again so that the program's own
        // outer message loop still sees WM_QUIT, and the loop stops here, as it would otherwise
        // take the same flag for ever.
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

// The process id fills the upper 32 bits and a counter the lower 32, so two running processes do
// not hand out the same handle. For process id 0x1234 the first handle is 0x0000123400000100. Call
// it with g_tableLock held, which protects the counter.
HWND NewHandle() {
    std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>((pid << 32) | (g_nextHandle++ & 0xffffffffu)));
}


} // namespace

// ---------------------------------------------------------------------------------------------

DWORD ThreadKey() { return ::GetCurrentThreadId(); }

bool KeyDownFromEvents(UINT vk) {
    return g_keysDown.count(vk) != 0;
}

int KeyMessageModifiers() {
    return g_keyMessageMods;
}

bool IsGuiThread() { return g_guiThread.load() == ThreadKey(); }

namespace {
// The top-level windows the program activated (showed, or gave the focus) whose activation the
// desktop has not told yet, oldest first. On Windows an activation is done when the call returns;
// here the desktop tells each by an event of its own, later (much later on a busy machine), so
// until then the last one counts as active to the program: a SetFocus is seen by the next
// GetFocus, as it is on Windows.
std::deque<QPointer<QWidget>> g_activating;

// The window the program activated last, while the desktop has not told it; else null.
QWidget* Activating() {
    // Drops the newest entries that were deleted or hidden meanwhile, until a visible window is at
    // the end. Dead entries further down do no harm, as they are dropped once they get there.
    while (!g_activating.empty() && (!g_activating.back() || !g_activating.back()->isVisible()))
        g_activating.pop_back();
    return g_activating.empty() ? nullptr : g_activating.back().data();
}

void ActivationAsked(QWidget* top) {
    if (!top || !top->isVisible())
        return;
    QWidget* now = Activating();
    // Nothing to note when the window is already the last one asked for. The same goes when
    // nothing is pending and Qt already counts it as active: no event would follow to take the
    // entry out again.
    if (now == top || (!now && QApplication::activeWindow() == top))
        return;
    if (g_activating.size() >= 16) // activations the desktop never told (it refused them)
        g_activating.pop_front();
    g_activating.emplace_back(top);
}

// The desktop activated a window: one the program asked for (and those asked before it, whose
// turn is over), or one of its own choice (the user's click), after which its word holds.
void ActivationTold(QWindow* now) {
    // Null means that no window of the program has the focus now. That settles no request, so the
    // pending ones stay.
    if (!now)
        return;
    // With A, B and C pending, word of B removes A and B and leaves C as the active window for the
    // program. Word of some other window D is the user's choice and clears the whole list.
    auto mine = std::find_if(g_activating.begin(), g_activating.end(),
                             [now](const QPointer<QWidget>& a) { return a && a->windowHandle() == now; });
    g_activating.erase(g_activating.begin(), mine == g_activating.end() ? mine : mine + 1);
}

// The program became active or inactive: every top-level window of the GUI thread is told.
void WatchActivation() {
    // Gives null for an application object without a GUI, which has no such signals.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // g_waker is the context object of both connections, so it must exist before this function is
    // called.
    QObject::connect(app, &QGuiApplication::focusWindowChanged, g_waker, ActivationTold);
    QObject::connect(app, &QGuiApplication::applicationStateChanged, g_waker, [](Qt::ApplicationState st) {
        // Starts at -1 so that the first report is passed on whichever state it tells. The hidden
        // and suspended states count as inactive like the plain one, so a change among them sends
        // nothing.
        static int last = -1;
        const int active = st == Qt::ApplicationActive ? 1 : 0;
        if (active == last)
            return;
        last = active;
        // Loops over a copy of the list and looks up each handle afresh, because a handler may
        // create or destroy windows.
        for (HWND h : TopLevelWindows())
            if (auto w = Find(h); w && !w->destroying && w->threadKey == ThreadKey()) {
                CallbackScope scope;
                ::SendMessage(h, WM_ACTIVATEAPP, static_cast<WPARAM>(active), 0);
            }
    });
}
} // namespace

// Must run before anything that needs Qt or the GUI thread. If the host program already made an
// application object, that one is used; otherwise one is created here. In both cases the calling
// thread becomes the GUI thread, unless another one was noted earlier.
void EnsureApp() {
    if (QCoreApplication::instance()) {
        if (!g_guiThread.load())
            g_guiThread.store(ThreadKey());
        // Done once, on the GUI thread: the waker receives its events in the thread that creates
        // it.
        if (!g_waker && IsGuiThread()) {
            g_waker = new Waker;
            qApp->installEventFilter(new KeyFilter);
            WatchActivation();
        }
        return;
    }
    // Static because QApplication keeps a reference to argc and the argv pointer for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "dictsuite";
    static char* argv[] = {name, nullptr};
    // Without a display Qt would abort the process when it starts. The offscreen platform lets it
    // run all the same. This has to be set before QApplication is constructed, which reads it.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrepareQtEnvironment();
    new QApplication(argc, argv);
    // The program ends through WM_QUIT. Without this line, closing the last visible window would
    // make Qt quit by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    g_guiThread.store(ThreadKey());
    g_waker = new Waker;
    qApp->installEventFilter(new KeyFilter);
    WatchActivation();
    InstallBaseHooks();
    StartRemote();
}

// The length is passed on, so a zero byte inside the string does not cut it short. The overload
// below takes a C string and treats null as empty.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString Q(const char* s) { return QString::fromUtf8(s ? s : ""); }
std::string U(const QString& s) { return s.toStdString(); }
// A RECT's right and bottom lie just outside the rectangle, while QRect::right() is the last
// column inside. For a QRect at (10, 20) of 100 by 50, right() is 109 but the RECT gets 110 and
// 70.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Callable from any thread; null for an unknown or destroyed window. The shared_ptr keeps the
// record alive after DestroyWindow has run, so code that calls a handler must look the handle up
// again, or test the destroying flag, before it relies on the window.
std::shared_ptr<Window> Find(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : it->second;
}

// Climbs from the widget to the nearest one that carries a handle, so an inner part of a control,
// such as its edit field, gives the control's window. A handle that is no longer in the table
// gives null and the climb ends there.
HWND HwndOfWidget(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        QVariant v = w->property("dict_hwnd");
        if (v.isValid()) {
            HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v.toULongLong()));
            return Find(h) ? h : nullptr;
        }
    }
    return nullptr;
}

// Returns a copy, so callers can loop over it while handlers add or destroy windows. Each handle
// should go through Find before use, as its window may be gone by then.
std::vector<HWND> TopLevelWindows() {
    std::lock_guard<std::mutex> g(g_tableLock);
    return g_topOrder;
}

CWnd* AttachedWnd(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = g_attached.find(hwnd);
    return it == g_attached.end() ? nullptr : it->second;
}

void AttachWnd(HWND hwnd, CWnd* wnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    if (wnd)
        g_attached[hwnd] = wnd;
    else
        g_attached.erase(hwnd);
}

void SetCreationHook(std::function<void(HWND)> hook) { t_creationHook = std::move(hook); }

// The name and class pointers are the caller's own and are not copied, so the structure is good
// only while the creating call runs.
CREATESTRUCT MakeCreateStruct(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                              int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                              LPVOID param) {
    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    return cs;
}

// The event still belongs to g_keyEvents. The pointer becomes invalid when the key is redelivered,
// when its dispatch ends, or when newer keys push the record out, so do not keep it.
QKeyEvent* KeyEventOf(DWORD key) {
    auto it = g_keyEvents.find(key);
    return it == g_keyEvents.end() ? nullptr : it->second.event.get();
}

CallbackScope::CallbackScope() { ++g_callbackDepth; }
CallbackScope::~CallbackScope() { --g_callbackDepth; }

// Letters, digits and F1 to F12 are contiguous in both numberings, so they are converted by
// offset: Qt::Key_C is two after Key_A and gives 'A' + 2, which is 'C'.
UINT VirtualKeyOf(const QKeyEvent* e) {
    int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<UINT>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<UINT>('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return static_cast<UINT>(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own, while Windows knows one Tab key and leaves Shift
    // to the modifiers.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return static_cast<UINT>(k & 0xff);
    }
}

// The way back from VirtualKeyOf, where that is unique: VK_TAB gives Key_Tab and VK_RETURN gives
// Key_Return. Codes that are not listed, among them Shift, Ctrl and Alt, give Key_unknown.
Qt::Key QtKeyOf(UINT vk) {
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<Qt::Key>(Qt::Key_A + (vk - 'A'));
    if (vk >= '0' && vk <= '9')
        return static_cast<Qt::Key>(Qt::Key_0 + (vk - '0'));
    if (vk >= VK_F1 && vk <= VK_F12)
        return static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1));
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
    }
}

// Delivers a key message's original event to its widget (the default handling of a key).
void RedeliverKey(const MSG& m) {
    // There is no record when the key was already delivered or was pushed out by newer ones.
    auto it = g_keyEvents.find(m.lPrivate);
    if (it == g_keyEvents.end())
        return;
    QPointer<QObject> target = it->second.target;
    if (!target)
        return;
    // The copy is made and the record erased before delivery, so the same key reaches its widget
    // at most once, even if the widget's handler runs a message loop of its own.
    std::unique_ptr<QKeyEvent> copy(it->second.event->clone());
    g_keyEvents.erase(m.lPrivate);
    // The old value is put back and not simply false, since a redelivery can happen inside
    // another.
    bool old = g_redeliveringKey;
    g_redeliveringKey = true;
    CallbackScope scope;
    QCoreApplication::sendEvent(target, copy.get());
    g_redeliveringKey = old;
}

namespace {
int g_modalLoops = 0; // modal loops running on the GUI thread, one inside the other
} // namespace

int ModalLoopDepth() {
    return g_modalLoops;
}

// Runs messages until done() holds, then returns true; a WM_QUIT ends it early with false.
// modalWindow is only handed to PreTranslateInLoop. The caller must check its windows afterwards,
// as any of them may have been destroyed meanwhile.
bool RunModalLoop(const std::function<bool()>& done, HWND modalWindow) {
    // A destructor lowers the depth, so it is right again on both ways out.
    struct Depth {
        Depth() { ++g_modalLoops; }
        ~Depth() { --g_modalLoops; }
    } depth;
    // the condition is checked after every message and every batch of Qt events
    while (!done()) {
        MSG m;
        if (!TakeMessage(&m, nullptr, 0, 0, true)) {
            // Also handles Qt events and then goes back to done(), so a condition that changes
            // without any message is still noticed.
            WaitForWork();
            continue;
        }
        if (m.message == WM_QUIT) {
            // Hands the quit on to the loop outside this one, which has to end as well.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        g_lastMessageTime = m.time;
        if (!PreTranslateInLoop(m, modalWindow)) {
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
    }
    return true;
}

// ---- the widgets of generic windows ----

// ---- moves and sizes the desktop makes, and the program's minimise ----

LRESULT SendTo(HWND h, UINT msg, WPARAM w, LPARAM l) {
    CallbackScope scope;
    return ::SendMessage(h, msg, w, l);
}

// The edge (WMSZ_) a size step drags, from the old and the new rectangle.
WPARAM SizingEdge(const QRect& before, const QRect& now) {
    const bool l = now.left() != before.left(), t = now.top() != before.top();
    const bool r = now.right() != before.right(), b = now.bottom() != before.bottom();
    if (t)
        return l ? WMSZ_TOPLEFT : r ? WMSZ_TOPRIGHT : WMSZ_TOP;
    if (b)
        return l ? WMSZ_BOTTOMLEFT : r ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
    return l ? WMSZ_LEFT : WMSZ_RIGHT;
}

void EndSizeMove(HWND h) {
    auto w = Find(h);
    // The flags are cleared before the message goes out, so WM_EXITSIZEMOVE is sent once per loop,
    // even if the handler or the poll timer comes here again.
    if (!w || !w->inSizeMove)
        return;
    w->inSizeMove = false;
    w->ownSizeMove = false;
    SendTo(h, WM_EXITSIZEMOVE, 0, 0);
}

// One step of a move or size loop: the window asks WM_MOVING or WM_SIZING and may change the
// rectangle; returns the rectangle the window keeps.
QRect SizeMoveStep(HWND h, const QRect& before, const QRect& proposed) {
    RECT r = ToRect(proposed);
    // An unchanged size means a move. A drag of the left or top edge changes the position too, but
    // also the size, so it counts as sizing.
    const bool moving = proposed.size() == before.size();
    SendTo(h, moving ? WM_MOVING : WM_SIZING, moving ? 0 : SizingEdge(before, proposed),
           reinterpret_cast<LPARAM>(&r));
    // The handler may have rewritten r. If 80 columns were proposed and it set right to left +
    // 100, the window keeps 100. Edges that crossed give a size of 0, not a negative one.
    return QRect(r.left, r.top, std::max(0, static_cast<int>(r.right - r.left)),
                 std::max(0, static_cast<int>(r.bottom - r.top)));
}

// Tells a top-level window where it is now (WM_WINDOWPOSCHANGED, and WM_MOVE when it moved).
void TellPlaced(HWND h, const QRect& now, const QRect& before, UINT flags) {
    WINDOWPOS pos{h, nullptr, now.x(), now.y(), now.width(), now.height(), flags};
    SendTo(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // The first message may have destroyed the window, hence the check before WM_MOVE.
    if (now.topLeft() != before.topLeft() && IsWindow(h))
        SendTo(h, WM_MOVE, 0, MAKELPARAM(now.x() & 0xffff, now.y() & 0xffff));
}

// A top-level window's geometry changed. When the program did not ask for it, the desktop's
// window manager moved or sized it: while a mouse button is down that is the user's drag,
// told as a move or size loop (WM_ENTERSIZEMOVE, WM_MOVING or WM_SIZING, WM_EXITSIZEMOVE when
// the button comes up).
void TopLevelGeometryChanged(HWND h, QWidget* q, const QRect& before) {
    auto w = Find(h);
    // Only the outermost widget of a living top-level window counts; events from a frame's client
    // area or during destruction are dropped.
    if (!w || !w->topLevel || w->widget != q || w->destroying)
        return;
    const QRect now = q->geometry();
    // PlaceWindow and the size loops store the rectangle in placed before they set it. An event
    // that brings exactly that rectangle is the echo of such a call.
    if (now == w->placed)
        return; // the program's own change: told when it was made
    // A negative result has the top bit set, which means that the button is down. While
    // RunSizeMoveLoop drives the window, it asks the handler itself, so its steps are not asked
    // about again here.
    if (!w->ownSizeMove && ::GetAsyncKeyState(VK_LBUTTON) < 0) {
        if (!w->inSizeMove) {
            w->inSizeMove = true;
            SendTo(h, WM_ENTERSIZEMOVE, 0, 0);
            // the loop ends when the button comes up
            auto* poll = new QTimer(q);
            // No event tells us when the button comes up outside our window, so it is polled every
            // 20 ms. The timer is a child of q and goes with it.
            poll->setInterval(20);
            QObject::connect(poll, &QTimer::timeout, poll, [h, poll] {
                if (::GetAsyncKeyState(VK_LBUTTON) < 0 && IsWindow(h))
                    return;
                poll->stop();
                // Not deleted at once, as this code runs inside the timer's own signal.
                poll->deleteLater();
                EndSizeMove(h);
            });
            poll->start();
        }
        // The old size of a first resize event is invalid. The new rectangle then stands in for
        // the old one, and the step counts as a move.
        QRect keep = SizeMoveStep(h, before.isValid() ? before : now, now);
        if (auto again = Find(h); again && keep != now) {
            // Stored before setGeometry, so the event that call causes is known as our own and
            // starts no further step. The window is looked up again because the handler may have
            // destroyed it.
            again->placed = keep;
            q->setGeometry(keep);
        }
    }
    TellPlaced(h, q->geometry(), before, 0);
}

// A top-level window was minimised or came back. A minimise the program did not ask for (the
// desktop's minimise button) is the system command SC_MINIMIZE, as the program's own minimise
// decides it: a program that neither minimises nor hides the window refuses it. Then WM_SIZE
// tells the state.
void TopLevelStateChanged(HWND h, QWidget* q, Qt::WindowStates old) {
    auto w = Find(h);
    if (!w || !w->topLevel || w->widget != q || w->destroying)
        return;
    const bool minNow = q->isMinimized(), minBefore = (old & Qt::WindowMinimized) != 0;
    // Only going to or from the minimised state is of interest here; a plain maximise ends at this
    // line.
    if (minNow == minBefore)
        return;
    // ShowWindow sets stateFromProgram while it changes the state, so a minimise with the flag
    // clear came from the desktop.
    if (minNow && !w->stateFromProgram) {
        // asked once the platform has finished its own state change
        QPointer<QWidget> guard(q);
        QTimer::singleShot(0, q, [h, guard] {
            auto w = Find(h);
            if (!guard || !w || w->destroying || !guard->isMinimized())
                return;
            // ShowWindow sets this flag whatever its command. Clearing it first and reading it
            // after SC_MINIMIZE shows whether the program answered by showing, hiding or
            // minimising the window.
            w->showAnswered = false;
            SendTo(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            auto again = Find(h);
            if (!again || !guard)
                return;
            if (!again->showAnswered) {
                guard->showNormal(); // refused
                return;
            }
            // A program that hid the window instead of minimising it gets no WM_SIZE.
            if (guard->isMinimized() && guard->isVisible()) {
                QWidget* client = again->client ? again->client.data() : guard.data();
                SendTo(h, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(client->width(), client->height()));
            }
        });
        return;
    }
    QWidget* client = w->client ? w->client.data() : q;
    SendTo(h, WM_SIZE,
           minNow             ? SIZE_MINIMIZED
           : q->isMaximized() ? SIZE_MAXIMIZED
                              : SIZE_RESTORED,
           MAKELPARAM(client->width(), client->height()));
}

// The program's own move or size loop (the system commands SC_MOVE and SC_SIZE where no
// window manager runs one): the window follows the cursor while the left button is down.
void RunSizeMoveLoop(HWND h, bool moving, WPARAM edge) {
    auto w = Find(h);
    // Refuses a second loop while one is running; only top-level windows can be dragged this way.
    if (!w || !w->widget || !w->topLevel || w->inSizeMove)
        return;
    QWidget* q = w->widget;
    // On X11 the window manager is asked to run the drag. If it agrees, this returns at once and
    // the steps arrive through TopLevelGeometryChanged. If not, the loop below does the work.
    if (QWindow* win = q->windowHandle(); win && QGuiApplication::platformName() == QLatin1String("xcb")) {
        Qt::Edges edges;
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            edges |= Qt::LeftEdge;
        if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
            edges |= Qt::RightEdge;
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            edges |= Qt::TopEdge;
        if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
            edges |= Qt::BottomEdge;
        if (moving ? win->startSystemMove() : win->startSystemResize(edges))
            return; // the window manager runs the loop; its steps come as its moves
    }
    if (::GetAsyncKeyState(VK_LBUTTON) >= 0)
        return;
    // ownSizeMove keeps TopLevelGeometryChanged from taking the loop's own setGeometry calls for a
    // drag by the desktop.
    w->inSizeMove = w->ownSizeMove = true;
    SendTo(h, WM_ENTERSIZEMOVE, 0, 0);
    // Each step is computed from the rectangle and the cursor at the start, not from the step
    // before. If the handler held the window back, it catches up with the cursor later. With start
    // left 100 and grip 300, a cursor at 325 proposes left 125.
    const QRect start = q->geometry();
    const QPoint grip = QCursor::pos();
    QPoint seen = grip;
    QRect last = start;
    RunModalLoop([&] {
        auto cur = Find(h);
        if (!cur || !cur->widget || ::GetAsyncKeyState(VK_LBUTTON) >= 0)
            return true;
        const QPoint at = QCursor::pos();
        // Runs after every message, so a cursor that has not moved must not produce another
        // WM_MOVING or WM_SIZING.
        if (at == seen)
            return false;
        seen = at;
        const QPoint d = at - grip;
        QRect r = start;
        if (moving) {
            r.translate(d);
        } else {
            // A corner matches two of the four tests: WMSZ_BOTTOMLEFT moves the left and the
            // bottom edge while the other two stay.
            if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
                r.setLeft(start.left() + d.x());
            if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
                r.setRight(start.right() + d.x());
            if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
                r.setTop(start.top() + d.y());
            if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
                r.setBottom(start.bottom() + d.y());
        }
        QRect keep = SizeMoveStep(h, last, r);
        if (auto again = Find(h); again && again->widget) {
            again->placed = keep;
            CallbackScope scope;
            again->widget->setGeometry(keep);
            last = keep;
        }
        return false;
    });
    // Does nothing if the window was destroyed during the loop.
    EndSizeMove(h);
}

// A frame's outer widget: the menu bar on top, the client area below it. The bar counts
// when it is not hidden, also before the window is first shown (then nothing is visible yet).
void LayOutFrame(Window& w) {
    QWidget* outer = w.widget;
    int top = 0;
    if (auto* mb = outer->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
        mb && !mb->isHidden()) {
        // The bar may wrap into several rows in a narrow window, so the height for the current
        // width counts, but never less than its size hint. With 22 and 24 the bar gets 24, and a
        // window 300 high leaves 276 for the client.
        top = std::max(mb->heightForWidth(outer->width()), mb->sizeHint().height());
        mb->setGeometry(0, 0, outer->width(), top);
    }
    QRect want(0, top, outer->width(), std::max(0, outer->height() - top));
    // An unchanged geometry is not set again, which avoids needless layout work. w.client must not
    // be null here.
    if (w.client->geometry() != want)
        w.client->setGeometry(want);
}

// Turns the Qt events of a widget into window messages. A frame has two such widgets, the outer
// one and its client, with the same handle; the IsClient test makes sure that painting, mouse,
// focus and size messages are sent by the client alone.
template <typename Base> class Host : public Base {
public:
    using Base::Base;
    HWND Handle() const { return HwndOfWidget(this); }

protected:
    void Send(UINT msg, WPARAM w, LPARAM l) {
        // The handle is looked up on each call, since an earlier message may have destroyed the
        // window. Without a handle nothing is sent.
        HWND h = Handle();
        if (!h)
            return;
        CallbackScope scope;
        ::SendMessage(h, msg, w, l);
    }
    // Fractions are cut off and each coordinate is kept to 16 bits, so a receiver has to read the
    // halves as signed numbers.
    static LPARAM Pos(const QPointF& p) {
        return MAKELPARAM(static_cast<int>(p.x()) & 0xffff, static_cast<int>(p.y()) & 0xffff);
    }
    // Qt's buttons() holds the state after the event: on a press it includes the new button, on a
    // release it no longer does.
    static WPARAM Keys(const QMouseEvent* e) {
        WPARAM k = 0;
        if (e->buttons() & Qt::LeftButton)
            k |= MK_LBUTTON;
        if (e->buttons() & Qt::RightButton)
            k |= MK_RBUTTON;
        if (e->buttons() & Qt::MiddleButton)
            k |= MK_MBUTTON;
        if (e->modifiers() & Qt::ShiftModifier)
            k |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            k |= MK_CONTROL;
        return k;
    }
    bool IsClient() const {
        auto w = Find(Handle());
        return w && w->client == this;
    }
    void paintEvent(QPaintEvent* e) override {
        Base::paintEvent(e);
        if (!IsClient())
            return;
        // Makes this widget the one that CurrentPaintWidget returns while the two paint messages
        // are handled. The background is erased before WM_PAINT, or it would wipe out what the
        // handler drew.
        PaintScope ps(this);
        if (HWND h = Handle()) {
            HDC dc = ::GetDC(h);
            Send(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ::ReleaseDC(h, dc);
        }
        Send(WM_PAINT, 0, 0);
    }
    void resizeEvent(QResizeEvent* e) override {
        Base::resizeEvent(e);
        auto w = Find(Handle());
        if (!w)
            return;
        if (this->isWindow())
            TopLevelGeometryChanged(Handle(), this, QRect(this->pos(), e->oldSize()));
        // Looked up again, because the messages sent by TopLevelGeometryChanged may have destroyed
        // the window.
        w = Find(Handle());
        if (!w)
            return;
        // The outer widget of a frame only places its client. The client's own resize event then
        // sends WM_SIZE, with the client's size.
        if (w->widget == this && w->client && w->client != this) {
            LayOutFrame(*w);
            return;
        }
        if (IsClient())
            Send(WM_SIZE, this->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED,
                 MAKELPARAM(this->width(), this->height()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!IsClient())
            return Base::mousePressEvent(e);
        UINT m = e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                 : e->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                   : WM_LBUTTONDOWN;
        Send(m, Keys(e), Pos(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!IsClient())
            return Base::mouseReleaseEvent(e);
        UINT m = e->button() == Qt::RightButton ? WM_RBUTTONUP
                 : e->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                                   : WM_LBUTTONUP;
        Send(m, Keys(e), Pos(e->position()));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (!IsClient())
            return Base::mouseDoubleClickEvent(e);
        Send(e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, Keys(e), Pos(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!IsClient())
            return Base::mouseMoveEvent(e);
        Send(WM_MOUSEMOVE, Keys(e), Pos(e->position()));
    }
    void moveEvent(QMoveEvent* e) override {
        Base::moveEvent(e);
        if (this->isWindow())
            TopLevelGeometryChanged(Handle(), this, QRect(e->oldPos(), this->size()));
    }
    void changeEvent(QEvent* e) override {
        Base::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange && this->isWindow())
            TopLevelStateChanged(Handle(), this, static_cast<QWindowStateChangeEvent*>(e)->oldState());
        // a top-level window that gains or loses the activation is told (WM_ACTIVATE)
        if (e->type() == QEvent::ActivationChange && this->isWindow())
            Send(WM_ACTIVATE, this->isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, 0);
    }
    void showEvent(QShowEvent* e) override {
        Base::showEvent(e);
        // the menu bar's height is known for sure only now: the client goes below it at once
        if (auto w = Find(Handle()); w && w->widget == this && w->client && w->client != this)
            LayOutFrame(*w);
    }
    void closeEvent(QCloseEvent* e) override {
        // Refused in Qt's eyes, so Qt does not hide the window by itself. The WM_CLOSE handler
        // decides, and the default handling destroys the window.
        e->ignore();
        Send(WM_CLOSE, 0, 0);
    }
    void focusInEvent(QFocusEvent* e) override {
        Base::focusInEvent(e);
        if (IsClient())
            Send(WM_SETFOCUS, 0, 0);
    }
    void focusOutEvent(QFocusEvent* e) override {
        Base::focusOutEvent(e);
        if (IsClient())
            Send(WM_KILLFOCUS, 0, 0);
    }
    // Calls QWidget's version directly and so passes over QDialog's, which would act on Escape and
    // Enter by itself.
    void keyPressEvent(QKeyEvent* e) override { QWidget::keyPressEvent(e); }
};

class HostWidget : public Host<QWidget> {
public:
    using Host<QWidget>::Host;
};

class HostDialog : public Host<QDialog> {
public:
    using Host<QDialog>::Host;
    // Both are empty so that Qt cannot end a dialog on its own; that is left to the window's
    // message handling.
    void reject() override {}
    void accept() override {}
};

QWidget* g_paintWidget = nullptr;
// The previous widget is remembered and restored, since a paint handler can force another window
// to repaint at once, which nests a second scope in the first.
PaintScope::PaintScope(QWidget* w) : m_old(g_paintWidget) { g_paintWidget = w; }
PaintScope::~PaintScope() { g_paintWidget = m_old; }
QWidget* CurrentPaintWidget() { return g_paintWidget; }

void RegisterBuiltinClasses() {
    static bool done = false;
    if (done)
        return;
    // Set before the work, so that a RegisterClass call made during the registration, which comes
    // here first, returns at once and does not recurse.
    done = true;
    struct B {
        const char* name;
        WidgetKind kind;
    } builtins[] = {{"BUTTON", WidgetKind::Button},     {"EDIT", WidgetKind::Edit},
                    {"STATIC", WidgetKind::Static},     {"COMBOBOX", WidgetKind::ComboBox},
                    {"LISTBOX", WidgetKind::ListBox},   {"#32770", WidgetKind::Dialog}};
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        for (auto& b : builtins) {
            WindowClass c;
            c.name = b.name;
            c.kind = b.kind;
            c.wc.lpfnWndProc = b.kind == WidgetKind::Dialog ? &DefDlgProc : &ControlProc;
            // RegisterClass allows a class with this style to be replaced, so a program can
            // register its own version of a built-in name.
            c.wc.style = CS_GLOBALCLASS;
            g_classes[b.name] = c;
        }
    }
    RegisterCommonControlClasses();  // list view, trackbar ... (CommCtrl.cpp)
}

// Like Find, but leaves ERROR_INVALID_WINDOW_HANDLE for GetLastError. Used where the Windows
// function reports a bad handle that way.
std::shared_ptr<Window> FindChecked(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// New children go to the end, so the list is in order of linking. GetWindow and FindWindowEx walk
// it in that order. An unknown parent is ignored.
void LinkChild(HWND parent, HWND child) {
    if (auto p = Find(parent))
        p->children.push_back(child);
}

void UnlinkChild(HWND parent, HWND child) {
    if (auto p = Find(parent))
        std::erase(p->children, child);
}

int QueuedCountForTests() {
    auto q = QueueOf(ThreadKey(), true);
    std::lock_guard<std::mutex> g(q->lock);
    return static_cast<int>(q->posted.size());
}

void SetLastMessageTime(DWORD t) { g_lastMessageTime = t; }

void ServeSentMessages() { ProcessSentMessages(); }

// Whether a window has a message queue on its thread right now (for the remote side).
bool PostToQueue(DWORD key, const MSG& m) {
    // The queue is made if the thread has none yet, so a message posted early waits there until
    // the thread first asks for one.
    auto q = QueueOf(key, true);
    {
        std::lock_guard<std::mutex> g(q->lock);
        q->posted.push_back(m);
    }
    // Both are needed: the signal reaches a thread that sleeps in WaitForWork, and Wake reaches
    // the GUI thread, which waits in Qt.
    q->cv.notify_all();
    Wake(key);
    return true;
}

namespace {
// Queues the item and blocks until the other thread has answered. The key must name another
// thread: this one serves no messages while it waits, so an item to itself would never be run.
LRESULT DeliverToThread(DWORD key, const std::shared_ptr<SentItem>& item, DWORD timeout, bool* ok) {
    auto q = QueueOf(key, true);
    // Taken before the item is queued, since from then on the other thread works with the same
    // promise.
    auto fut = item->reply.get_future();
    {
        std::lock_guard<std::mutex> g(q->lock);
        q->sent.push_back(item);
    }
    q->cv.notify_all();
    Wake(key);
    if (timeout == INFINITE) {
        fut.wait();
    } else if (fut.wait_for(std::chrono::milliseconds(timeout)) != std::future_status::ready) {
        // Only the wait is given up. The item stays in the queue and is still run when the thread
        // gets to it, so whatever its message or job points to must live that long.
        if (ok)
            *ok = false;
        return 0;
    }
    if (ok)
        *ok = true;
    return fut.get();
}
} // namespace

LRESULT SendToThread(DWORD key, const MSG& m, DWORD timeout, bool* ok) {
    auto item = std::make_shared<SentItem>();
    item->msg = m;
    return DeliverToThread(key, item, timeout, ok);
}

LRESULT RunOnThread(DWORD key, std::function<LRESULT()> job, DWORD timeout, bool* ok) {
    auto item = std::make_shared<SentItem>();
    item->job = std::move(job);
    return DeliverToThread(key, item, timeout, ok);
}

// The GUI thread's wait inside GetMessage and WaitMessage: Qt events are handled meanwhile.
void WaitForWork() {
    if (IsGuiThread()) {
        // Tells Waker that a wait of ours stands at this loop level, so it leaves the posted
        // messages to that wait and does not dispatch them itself.
        g_getMessageLevels.push_back(QThread::currentThread()->loopLevel());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        g_getMessageLevels.pop_back();
        // With the Qt events done, this is the place where widgets of destroyed windows are
        // deleted, provided that no CallbackScope is open further up.
        FreeGraveyard();
        return;
    }
    auto q = QueueOf(ThreadKey(), true);
    std::unique_lock<std::mutex> g(q->lock);
    // Returns after 50 ms at the latest, even with nothing to do. The callers here that need a
    // message therefore call it in a loop.
    q->cv.wait_for(g, std::chrono::milliseconds(50),
                   [&] { return !q->posted.empty() || !q->sent.empty() || q->quit; });
}

} // namespace dict::ui

using namespace dict::ui;

// ============================================================================================
// messages

DWORD GetCurrentGuiThreadId() { return g_guiThread.load(); }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Ends in a direct call of the window procedure when the window belongs to this thread. For a
// window of another thread the call is queued there and this thread waits for the answer. A handle
// unknown here may be another process's and goes to the remote side; failing that, the last error
// is set and the result is 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows())
            SendMessage(h, msg, wParam, lParam);
        BroadcastRemote(msg, wParam, lParam, false);
        return 1;
    }
    auto w = Find(hwnd);
    if (!w) {
        if (IsRemoteHandle(hwnd))
            return SendRemote(hwnd, msg, wParam, lParam, INFINITE, nullptr);
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->threadKey != ThreadKey()) {
        MSG m{};
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        return SendToThread(w->threadKey, m, INFINITE, nullptr);
    }
    WNDPROC proc = w->proc;
    // w is held during the call, so the record outlives a handler that destroys its own window.
    return CallWindowProc(proc, hwnd, msg, wParam, lParam);
}

// Returns 1 or 0 for success, with the message's own result in *result. The flags argument is not
// used. For a window of the calling thread the procedure is called directly, so no timeout applies
// there.
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                           DWORD_PTR* result) {
    auto w = Find(hwnd);
    LRESULT r = 0;
    bool ok = true;
    if (!w) {
        if (!IsRemoteHandle(hwnd)) {
            ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        r = SendRemote(hwnd, msg, wParam, lParam, timeout, &ok);
    } else if (w->threadKey != ThreadKey()) {
        MSG m{};
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        r = SendToThread(w->threadKey, m, timeout, &ok);
    } else {
        r = SendMessage(hwnd, msg, wParam, lParam);
    }
    if (!ok) {
        ::SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result)
        *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows())
            PostMessage(h, msg, wParam, lParam);
        BroadcastRemote(msg, wParam, lParam, true);
        return TRUE;
    }
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowMs();
    // Without a window the message goes to the caller's own thread. Its loop has to recognise it,
    // since DispatchMessage drops a message that has no window, unless it is a timer with a
    // callback.
    if (!hwnd)
        return PostToQueue(ThreadKey(), m) ? TRUE : FALSE;
    auto w = Find(hwnd);
    if (!w) {
        if (IsRemoteHandle(hwnd))
            return PostRemote(hwnd, msg, wParam, lParam);
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostToQueue(w->threadKey, m) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A thread has a queue once it has asked for messages or something was queued for it. The GUI
    // thread is accepted even before that, and PostToQueue then makes its queue.
    if (!QueueOf(threadId, false) && threadId != g_guiThread.load()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MSG m{};
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowMs();
    return PostToQueue(threadId, m) ? TRUE : FALSE;
}

// Sets a flag and returns at once; the messages already posted are handled first. A second call
// before WM_QUIT is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
    auto q = QueueOf(ThreadKey(), true);
    {
        std::lock_guard<std::mutex> g(q->lock);
        q->quit = true;
        q->quitCode = exitCode;
    }
    Wake(ThreadKey());
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // Makes sure that the thread has a queue from now on, so PostThreadMessage accepts it even
    // while it only waits.
    QueueOf(ThreadKey(), true);
    for (;;) {
        if (TakeMessage(msg, hwnd, filterMin, filterMax, true)) {
            g_lastMessageTime = msg->time;
            // FALSE for WM_QUIT ends the usual while loop; the exit code is in wParam.
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForWork();
    }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    QueueOf(ThreadKey(), true);
    // Gives Qt one round without waiting, so a program that only peeks still gets its input and
    // painting, unless PM_NOYIELD asks for none.
    if (IsGuiThread() && !(remove & PM_NOYIELD)) {
        CallbackScope scope;  // no widget may go while a caller's handler may be on the stack
        g_getMessageLevels.push_back(QThread::currentThread()->loopLevel());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        g_getMessageLevels.pop_back();
    }
    // Unlike GetMessage this answers TRUE for WM_QUIT too, so the caller must test the message
    // itself.
    if (TakeMessage(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0)) {
        g_lastMessageTime = msg->time;
        return TRUE;
    }
    return FALSE;
}

BOOL WaitMessage() {
    WaitForWork();
    return TRUE;
}

BOOL InSendMessage() { return g_inSend > 0 ? TRUE : FALSE; }
DWORD GetMessageTime() { return g_lastMessageTime; }

// No character messages are made from key messages. The text of a key stays in its Qt event, which
// reaches the widget through RedeliverKey.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg)
        return 0;
    // A timer with a callback needs no window: the callback gets the timer's id from wParam and
    // the current time.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, NowMs());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    auto w = Find(msg->hwnd);
    if (!w)
        return 0;
    bool key = msg->lPrivate && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP ||
                                 msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSKEYUP);
    if (!key)
        return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // Saved and restored, because the handler can run a modal loop that dispatches other keys
    // before this one is finished.
    DWORD old = g_dispatchKey;
    g_dispatchKey = msg->lPrivate;
    LRESULT r = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    g_dispatchKey = old;
    // The record goes whether or not the key was redelivered. A handler that does not pass the key
    // on to DefWindowProc thereby keeps it from the widget.
    g_keyEvents.erase(msg->lPrivate);
    return r;
}

// Default handling: keys go on to the widget, WM_CLOSE destroys the window.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Set only while DispatchMessage handles a real key. A key message the program sends by
        // itself has no Qt event behind it and ends here without effect.
        if (g_dispatchKey) {
            MSG m{};
            m.hwnd = hwnd;
            m.lPrivate = g_dispatchKey;
            // Cleared first, so that a second default handling of the same message does not
            // deliver the key again.
            g_dispatchKey = 0;
            RedeliverKey(m);
        }
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETFONT: {
        auto w = Find(hwnd);
        QFont f;
        // The handle is stored only if it names a font that can be turned into a QFont; otherwise
        // the window keeps the one it has.
        if (!w || !QFontOfHandle(reinterpret_cast<HFONT>(wParam), f))
            return 0;
        w->font = reinterpret_cast<HFONT>(wParam);
        if (w->widget)
            w->widget->setFont(f);
        return 0;
    }
    case WM_GETFONT: {
        auto w = Find(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETTEXT: {
        auto w = Find(hwnd);
        if (!w)
            return FALSE;
        // Null text counts as empty. The text is kept in the record for all windows, but only a
        // top-level one shows it as its title.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (w->topLevel && w->widget)
            w->widget->setWindowTitle(Q(w->text));
        return TRUE;
    }
    case WM_GETTEXT: {
        auto w = Find(hwnd);
        if (!w || wParam == 0)
            return 0;
        auto* buf = reinterpret_cast<char*>(lParam);
        // wParam is the size of the buffer with its closing zero. For the text "window" and a size
        // of 5, min(6, 4) copies "wind", adds the zero and returns 4. Sizes are bytes, not
        // characters.
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        auto w = Find(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
        return 0;
    case WM_GETDLGCODE: return 0;
    case WM_SETCURSOR: {
        // the parent may choose first; else the class's cursor, or the wait cursor while one
        // is being shown
        auto w = Find(hwnd);
        // The parent passes the question on to its own parent in the same way, so the outermost
        // window decides first. TRUE from any of them means that the cursor is set.
        if (w && w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        // When a child's question has come up here, wParam names the child and not this window.
        // FALSE hands the choice back, so a parent's class cursor is not forced on its children.
        if (LOWORD(lParam) != HTCLIENT || reinterpret_cast<HWND>(wParam) != hwnd)
            return FALSE;
        if (WaitCursorCount() > 0) {
            ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
            return FALSE;
        }
        WNDCLASS wc{};
        HCURSOR cls = w && ::GetClassInfo(nullptr, w->className.c_str(), &wc) ? wc.hCursor : nullptr;
        ::SetCursor(cls == ::LoadCursor(nullptr, IDC_ARROW) ? nullptr : cls);
        return FALSE;
    }
    // The low four bits of the command are not part of it and are masked off. For SC_SIZE they
    // name the edge: 0xF008 is SC_SIZE with 8, WMSZ_BOTTOMRIGHT.
    case WM_SYSCOMMAND:
        if ((wParam & 0xfff0) == SC_CLOSE)
            SendMessage(hwnd, WM_CLOSE, 0, 0);
        else if ((wParam & 0xfff0) == SC_MINIMIZE)
            ShowWindow(hwnd, SW_MINIMIZE);
        else if ((wParam & 0xfff0) == SC_RESTORE)
            ShowWindow(hwnd, SW_RESTORE);
        else if ((wParam & 0xfff0) == SC_MAXIMIZE)
            ShowWindow(hwnd, SW_MAXIMIZE);
        else if ((wParam & 0xfff0) == SC_MOVE)
            RunSizeMoveLoop(hwnd, true, 0);
        else if ((wParam & 0xfff0) == SC_SIZE)
            RunSizeMoveLoop(hwnd, false, wParam & 0xf);
        return 0;
    default: return 0;
    }
}

UINT RegisterWindowMessage(LPCSTR name) {
    if (!name || !*name) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisteredMessageId(name);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    EnsureApp();
    if (!IsGuiThread()) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (hwnd && !FindChecked(hwnd))
        return 0;
    // A timer without a window gets a fresh number when the id is 0, the first being 0x7001. An id
    // given by the caller is kept.
    if (!hwnd) {
        static UINT_PTR next = 0x7000;
        if (id == 0 || std::none_of(g_timers.begin(), g_timers.end(),
                                    [&](auto& t) { return !t->hwnd && t->id == id; }))
            id = id ? id : ++next;
    }
    TimerRec* rec = nullptr;
    // Setting a timer that exists changes its interval and callback and starts it again; no second
    // one is made.
    for (auto& t : g_timers)
        if (t->hwnd == hwnd && t->id == id)
            rec = t.get();
    if (!rec) {
        g_timers.push_back(std::make_unique<TimerRec>());
        rec = g_timers.back().get();
        rec->hwnd = hwnd;
        rec->id = id;
        rec->timer = new QTimer;
        // The raw pointer stays good while the vector grows, since each record has its own
        // allocation. Whoever erases a record must stop its timer first, as KillTimer and
        // DestroyWindow do.
        QObject::connect(rec->timer, &QTimer::timeout, [rec] {
            if (!rec->fired) {
                rec->fired = true;
                rec->seq = ++g_timerSeq;
            }
        });
    }
    rec->proc = proc;
    // A timeout that has not been picked up yet is forgotten when the timer is set again.
    rec->fired = false;
    // Intervals below 10 ms are raised to 10.
    rec->timer->start(static_cast<int>(std::max<UINT>(elapse, 10)));
    // 0 would mean failure, so a window's timer with the id 0 reports 1. The record itself keeps
    // the id 0.
    return id == 0 ? 1 : id;
}

// A timeout that has not been picked up goes with the record, so no WM_TIMER arrives after this
// call unless the message had already been taken.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    if (!IsGuiThread())
        return FALSE;
    for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
        if ((*it)->hwnd == hwnd && (*it)->id == id) {
            (*it)->timer->stop();
            (*it)->timer->deleteLater();
            g_timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// ============================================================================================
// classes

WORD RegisterClass(const WNDCLASS* wc) {
    EnsureApp();
    RegisterBuiltinClasses();
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(g_tableLock);
    std::string key = Upper(wc->lpszClassName);
    // Names are compared in upper case. A name that is taken is refused, unless its class is a
    // global one such as the built-in controls, which is then replaced.
    if (g_classes.count(key) && !(g_classes[key].wc.style & CS_GLOBALCLASS)) {
        ::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass c;
    c.name = wc->lpszClassName;
    c.wc = *wc;
    // The caller's strings may be gone after this call, so their pointers are not kept.
    // GetClassInfo fills in the name that its own caller passed.
    c.wc.lpszClassName = nullptr;
    c.wc.lpszMenuName = nullptr;
    c.kind = WidgetKind::Generic;
    g_classes[key] = c;
    return static_cast<WORD>(0xC000 + g_classes.size());
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
    if (!className)
        return FALSE;
    // Windows that already exist go on working, because each has its own copy of the window
    // procedure.
    std::lock_guard<std::mutex> g(g_tableLock);
    return g_classes.erase(Upper(className)) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, LPWNDCLASS wc) {
    RegisterBuiltinClasses();
    if (!className)
        return FALSE;
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = g_classes.find(Upper(className));
    if (it == g_classes.end()) {
        ::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A null wc turns the call into a plain test of whether the class exists.
    if (wc) {
        *wc = it->second.wc;
        wc->lpszClassName = className;
    }
    return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size) {
    auto w = FindChecked(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    // One byte is kept for the closing zero: a size of 4 gives at most three bytes of the name.
    size_t n = std::min(w->className.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->className.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// ============================================================================================
// windows

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    // Has to come before the thread test below: on the very first call it makes the calling thread
    // the GUI thread.
    EnsureApp();
    RegisterBuiltinClasses();
    if (!parent)
        StartRemote(); // other processes look for top-level windows where the root is now
    if (!IsGuiThread()) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!className) {
        ::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    // A copy of the class is taken, so the lock is free again before widgets are made and messages
    // sent.
    WindowClass cls;
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        auto it = g_classes.find(Upper(className));
        if (it == g_classes.end()) {
            ::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        cls = it->second;
    }
    std::shared_ptr<Window> parentWin;
    bool child = (style & WS_CHILD) != 0;
    // The parent or owner must be a window of this process. A child without a parent is refused.
    if (parent) {
        parentWin = Find(parent);
        if (!parentWin) {
            ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (child) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->className = cls.name;
    w->kind = cls.kind;
    w->proc = cls.wc.lpfnWndProc;
    w->style = style;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    w->threadKey = ThreadKey();
    w->topLevel = !child;
    w->isDialog = cls.kind == WidgetKind::Dialog;
    // The same argument is the control's number for a child window and the menu for any other. The
    // parent argument likewise becomes the parent or merely the owner.
    if (child) {
        w->parent = parent;
        w->id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(menuOrId));
    } else {
        w->owner = parent;
        w->menu = menuOrId;
    }
    {
        // The window enters the table before its widget exists, so that events and messages during
        // creation already find it by its handle.
        std::lock_guard<std::mutex> g(g_tableLock);
        w->hwnd = NewHandle();
        g_windows[w->hwnd] = w;
        if (!child)
            g_topOrder.push_back(w->hwnd);
    }
    HWND hwnd = w->hwnd;
    if (child)
        LinkChild(parent, hwnd);

    // the widget
    QWidget* parentWidget = parentWin ? parentWin->client.data() : nullptr;
    QWidget* widget = nullptr;
    if (cls.kind == WidgetKind::Generic) {
        if (child) {
            widget = new HostWidget(parentWidget);
            w->widget = w->client = widget;
        } else {
            // A top-level window needs two widgets: the outer one also holds the menu bar, and the
            // client is what the program draws on. Both carry the handle, so HwndOfWidget works
            // from either.
            auto* outer = new HostWidget(nullptr);
            auto* client = new HostWidget(outer);
            client->setProperty("dict_hwnd", QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(hwnd)));
            widget = outer;
            w->widget = outer;
            w->client = client;
        }
    } else if (cls.kind == WidgetKind::Dialog) {
        // a top-level dialog is its own Qt window: disabling its owner must not disable it
        auto* dlg = new HostDialog(child ? parentWidget : nullptr);
        if (child)
            dlg->setWindowFlags(Qt::Widget);  // a child dialog (a form, a page) lives inside its parent
        else
            dlg->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowCloseButtonHint);
        widget = dlg;
        w->widget = w->client = widget;
    } else {
        widget = CreateControlWidget(*w, parentWidget);
        w->widget = w->client = widget;
    }
    widget->setProperty("dict_hwnd", QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(hwnd)));
    if (!child) {
        widget->setWindowTitle(Q(w->text));
        if (exStyle & WS_EX_TOPMOST)
            widget->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (exStyle & WS_EX_TOOLWINDOW)
            widget->setWindowFlag(Qt::Tool, true);
    }
    // The default for x also decides y; whatever the caller gave for y is ignored then.
    if (x == CW_USEDEFAULT)
        x = y = 40;
    // The default width is 480 and a negative one becomes 0. The height below follows the same
    // pattern with 360.
    if (width == CW_USEDEFAULT || width <= 0)
        width = width == CW_USEDEFAULT ? 480 : std::max(width, 0);
    if (height == CW_USEDEFAULT || height <= 0)
        height = height == CW_USEDEFAULT ? 360 : std::max(height, 0);
    if (cls.kind == WidgetKind::ComboBox && (style & 3) != CBS_SIMPLE)
        height = std::min(height, widget->sizeHint().height());  // the template's height includes the list
    widget->setGeometry(x, y, width, height);
    if (style & WS_DISABLED)
        widget->setEnabled(false);
    if (child && !(style & WS_VISIBLE))
        widget->hide();  // else Qt shows it with its parent
    if (!child && w->client != widget)
        w->client->setGeometry(0, 0, width, height);
    // Built after the client has its geometry.
    if (!child && w->menu)
        RebuildMenuBar(hwnd);

    if (t_creationHook) {
        // Moved out and cleared before the call, so a window that the hook itself creates does not
        // run it again. It runs before WM_CREATE, so the hook can prepare the window for that
        // message.
        auto hook = std::move(t_creationHook);
        t_creationHook = nullptr;
        hook(hwnd);
    }
    CREATESTRUCT cs = MakeCreateStruct(exStyle, className, windowName, style, x, y, width, height, parent,
                                       menuOrId, instance, param);
    // A dialog gets no WM_CREATE here and is not shown here, even with WS_VISIBLE.
    if (!w->isDialog) {
        if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
            DestroyWindow(hwnd);
            ::SetLastError(ERROR_CANNOT_MAKE);
            return nullptr;
        }
        // The WM_CREATE handler may have destroyed the window without returning -1.
        if (!IsWindow(hwnd))
            return nullptr;
        if (style & WS_VISIBLE) {
            // The bit is cleared because the window is not on screen yet; ShowWindow sets it
            // again.
            w->style &= ~WS_VISIBLE;
            ShowWindow(hwnd, SW_SHOW);
        }
    }
    return hwnd;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menuOrId, instance,
                          param);
}

// The order matters: the window hears WM_DESTROY while its children still exist, then children and
// owned windows go, then its timers, then WM_NCDESTROY as its last message. Only after that does
// the handle leave the tables, and the widget is deleted later still.
BOOL DestroyWindow(HWND hwnd) {
    auto w = FindChecked(hwnd);
    // A second call while the first is still running, for example from a WM_DESTROY handler, does
    // nothing and reports success.
    if (!w || w->destroying)
        return w ? TRUE : FALSE;
    if (w->threadKey != ThreadKey()) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    w->destroying = true;
    if (w->widget)
        w->widget->hide();
    ClipboardOwnerDestroying(hwnd);  // the clipboard asks for what it was promised
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // A copy, because each child takes itself out of w->children as it is destroyed.
    auto kids = w->children;
    for (HWND c : kids)
        DestroyWindow(c);
    // owned top-level windows go with their owner
    for (HWND t : TopLevelWindows())
        if (auto tw = Find(t); tw && tw->owner == hwnd)
            DestroyWindow(t);
    for (auto it = g_timers.begin(); it != g_timers.end();) {
        if ((*it)->hwnd == hwnd) {
            (*it)->timer->stop();
            (*it)->timer->deleteLater();
            it = g_timers.erase(it);
        } else {
            ++it;
        }
    }
    // Must come before the handle is erased below, since SendMessage finds the procedure through
    // the table.
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    if (w->parent)
        UnlinkChild(w->parent, hwnd);
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        g_windows.erase(hwnd);
        g_attached.erase(hwnd);
        std::erase(g_topOrder, hwnd);
    }
    if (w->widget) {
        // Late Qt events for the widget then no longer lead to the dead handle.
        w->widget->setProperty("dict_hwnd", QVariant());
        // The widget of a child whose parent still exists is only hidden and goes when the
        // parent's widget is deleted. All others are put into the graveyard.
        if (!w->parent || !Find(w->parent))
            g_graveyard.push_back(w->widget);
    }
    UnpublishWindow(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (Find(hwnd))
        return TRUE;
    return IsRemoteHandle(hwnd) && RemoteIsWindow(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return FALSE;
    return w->widget->isVisible() ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->widget && w->widget->isEnabled() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->widget && w->widget->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->widget && w->widget->isMaximized() ? TRUE : FALSE;
}

// True at any depth: with A holding B and B holding C, C is a child of A. A window is not its own
// child, and an owned window is not a child of its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
    for (auto w = Find(hwnd); w && w->parent; w = Find(w->parent))
        if (w->parent == parent)
            return TRUE;
    return FALSE;
}

// An owned top-level window stays in front of its owner on the desktop, as Win32 keeps owned
// windows above their owners: the desktop is told that it belongs to the owner's window (without
// it, Qt names a hidden window of its own, and a click on the owner raises the owner above it).
static void KeepAboveOwner(Window& w) {
    if (!w.topLevel || !w.owner)
        return;
    auto o = Find(GetAncestor(w.owner, GA_ROOT));
    if (!o || !o->widget || o->widget == w.widget)
        return;
    QWidget* owner = o->widget->window();
    // winId makes Qt create the native window. Before that windowHandle() is null and there is
    // nothing to link.
    owner->winId();
    w.widget->winId();
    QWindow* self = w.widget->windowHandle();
    if (self && owner->windowHandle() && self->transientParent() != owner->windowHandle())
        self->setTransientParent(owner->windowHandle());
}

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = FindChecked(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (cmd != SW_HIDE)
        KeepAboveOwner(*w);
    BOOL was = w->widget->isVisible() ? TRUE : FALSE;
    bool show = cmd != SW_HIDE;
    // Sent only when the visibility is going to change, and before it does.
    if (show != static_cast<bool>(was))
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    CallbackScope scope;
    // Tells the waiting check in TopLevelStateChanged that the program has dealt with the
    // minimise, be it by hiding the window.
    w->showAnswered = true;
    w->stateFromProgram = true;
    // The destructor resets the flag on leaving. It holds the record itself, so this is sound even
    // if the window is destroyed during the call.
    struct Done {
        std::shared_ptr<Window> w;
        ~Done() { w->stateFromProgram = false; }
    } done{w};
    switch (cmd) {
    case SW_HIDE: w->widget->hide(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: w->widget->showMinimized(); break;
    case SW_MAXIMIZE: w->widget->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: w->widget->showNormal(); break;
    default: w->widget->show(); break;
    }
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    // a window shown with the activation (a tool tip or pop-up never takes it)
    const bool activates = cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE ||
                           cmd == SW_MAXIMIZE || cmd == SW_SHOWDEFAULT;
    // Only a window that was not visible before is noted, and only a real window or dialog, so
    // tool windows and pop-ups do not count as active.
    if (w->topLevel && activates && !was && w->widget->isWindow() &&
        (w->widget->windowType() == Qt::Window || w->widget->windowType() == Qt::Dialog))
        ActivationAsked(w->widget);
    if (w->topLevel)
        PublishWindow(hwnd);
    return was;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = FindChecked(hwnd);
    if (!w || !w->widget)
        return FALSE;
    BOOL wasDisabled = w->widget->isEnabled() ? FALSE : TRUE;
    // Equal values mean a real change: enabling a disabled window or disabling an enabled one.
    // Otherwise WM_ENABLE is not sent.
    if (static_cast<bool>(enable) == static_cast<bool>(wasDisabled)) {
        w->widget->setEnabled(enable != FALSE);
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return FALSE;
    CallbackScope scope;
    // Paints before it returns, so WM_PAINT has been handled when the caller goes on.
    // InvalidateRect only marks the area, and Qt paints it later.
    w->client->repaint();
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    auto w = Find(hwnd);
    if (!w || !w->client)
        return FALSE;
    if (rect)
        w->client->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        w->client->update();
    return TRUE;
}

// The program moves or sizes a window. A top-level window is asked first (WM_WINDOWPOSCHANGING,
// which may change the place and size) and told afterwards (WM_WINDOWPOSCHANGED).
static void PlaceWindow(HWND hwnd, Window& w, int x, int y, int cx, int cy, UINT flags) {
    QWidget* q = w.widget;
    // A child is moved directly, without the two position messages.
    if (!w.topLevel) {
        if (!(flags & SWP_NOMOVE))
            q->move(x, y);
        if (!(flags & SWP_NOSIZE))
            q->resize(std::max(cx, 0), std::max(cy, 0));
        return;
    }
    WINDOWPOS pos{hwnd, nullptr, x, y, cx, cy, flags};
    // A part that is not to change is filled with the present values, so the handler sees a
    // complete rectangle and the result can be set as a whole.
    if (flags & SWP_NOMOVE) {
        pos.x = q->x();
        pos.y = q->y();
    }
    if (flags & SWP_NOSIZE) {
        pos.cx = q->width();
        pos.cy = q->height();
    }
    SendTo(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The handler may have destroyed the window.
    auto again = Find(hwnd);
    if (!again || !again->widget)
        return;
    const QRect before = q->geometry();
    QRect want(pos.x, pos.y, std::max(pos.cx, 0), std::max(pos.cy, 0));
    // Stored before setGeometry, so that TopLevelGeometryChanged recognises the resulting event as
    // the program's own and stays silent.
    again->placed = want;
    q->setGeometry(want);
    // told at once, also where the platform reports the change later or (hidden) not at all
    TellPlaced(hwnd, want, before, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    auto w = FindChecked(hwnd);
    if (!w || !w->widget)
        return FALSE;
    CallbackScope scope;
    PlaceWindow(hwnd, *w, x, y, width, height, SWP_NOZORDER);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    auto w = FindChecked(hwnd);
    if (!w || !w->widget)
        return FALSE;
    CallbackScope scope;
    QWidget* q = w->widget;
    // the window's size is its widget's (the desktop's frame is not ours to size)
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
        PlaceWindow(hwnd, *w, x, y, cx, cy, flags);
    if (!(flags & SWP_NOZORDER) && w->topLevel) {
        if (after == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
        if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
            // Qt hides a window when its flags change, so one that was visible has to be shown
            // again.
            bool vis = q->isVisible();
            q->setWindowFlag(Qt::WindowStaysOnTopHint, after == HWND_TOPMOST);
            if (vis)
                q->show();
        } else if (after == HWND_TOP) {
            q->raise();
        }
    }
    // Done last, so that the window appears at its new place and size.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

static QPoint ClientOrigin(const Window& w) {
    return w.client ? w.client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    // Asked first, since a window of another process is not in our table.
    if (rect && IsRemoteHandle(hwnd))
        return RemoteWindowRect(hwnd, rect) ? TRUE : FALSE;
    auto w = FindChecked(hwnd);
    if (!w || !w->widget || !rect)
        return FALSE;
    QWidget* q = w->widget;
    if (q->isWindow()) {
        *rect = ToRect(q->geometry());
    } else {
        // A child's geometry counts from its parent, while the caller expects screen coordinates.
        QPoint tl = q->mapToGlobal(QPoint(0, 0));
        *rect = RECT{tl.x(), tl.y(), tl.x() + q->width(), tl.y() + q->height()};
    }
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    auto w = FindChecked(hwnd);
    if (!w || !w->client || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->client->width(), w->client->height()};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    auto w = FindChecked(hwnd);
    if (!w || !pt)
        return FALSE;
    QPoint o = ClientOrigin(*w);
    pt->x -= o.x();
    pt->y -= o.y();
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    auto w = FindChecked(hwnd);
    if (!w || !pt)
        return FALSE;
    QPoint o = ClientOrigin(*w);
    pt->x += o.x();
    pt->y += o.y();
    return TRUE;
}

// A null or unknown window stands for the screen, with its origin at (0, 0). With client origins
// at (100, 50) and (30, 20) each point moves by (70, 30), so (5, 5) becomes (75, 35). The shift is
// also returned, x in the low word and y in the high word.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    QPoint a, b;
    if (auto w = Find(from))
        a = ClientOrigin(*w);
    if (auto w = Find(to))
        b = ClientOrigin(*w);
    int dx = a.x() - b.x(), dy = a.y() - b.y();
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // Leaves an empty string behind if the window does not answer.
    buffer[0] = 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    auto w = FindChecked(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case DWLP_MSGRESULT: return w->msgResult;
    case DWLP_USER: return w->dlgUser;
    default: ::SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    auto w = FindChecked(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = GetWindowLongPtr(hwnd, index);
    switch (index) {
    // Takes effect with the next message, as SendMessage reads the procedure afresh each time. The
    // old one is returned, and the new procedure can pass messages on to it through
    // CallWindowProc.
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_ID: w->id = static_cast<UINT>(value); break;
    case GWL_STYLE: ApplyStyle(hwnd, static_cast<DWORD>(value)); break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case DWLP_MSGRESULT: w->msgResult = value; break;
    case DWLP_USER: w->dlgUser = value; break;
    default: ::SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    return old;
}

LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

HWND GetParent(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    // For a window that is not a child this is its owner. Use GetAncestor with GA_PARENT to get
    // the true parent only.
    return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND parent) {
    auto w = FindChecked(child);
    auto p = Find(parent);
    if (!w || !w->widget)
        return nullptr;
    HWND old = w->parent;
    if (old)
        UnlinkChild(old, child);
    w->parent = parent;
    if (p) {
        LinkChild(parent, child);
        // Qt hides a widget when its parent changes, so its visibility is noted here and restored
        // afterwards.
        bool vis = w->widget->isVisible();
        w->widget->setParent(p->client);
        if (vis)
            w->widget->show();
    }
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER)
        return w->owner;
    // The siblings are the parent's children or, for a window without a parent, all top-level
    // windows. Both lists are in the order in which the windows were added, not in the stacking
    // order on screen.
    std::vector<HWND> sib;
    if (w->parent) {
        if (auto p = Find(w->parent))
            sib = p->children;
    } else {
        sib = TopLevelWindows();
    }
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front();
    case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back();
    case GW_HWNDNEXT: return it == sib.end() || it + 1 == sib.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == sib.end() || it == sib.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        auto t = TopLevelWindows();
        return t.empty() ? nullptr : t.front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow() { return nullptr; }

HWND GetAncestor(HWND hwnd, UINT flags) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    if (flags == GA_PARENT)
        return w->parent;
    while (w->parent)
        w = Find(w->parent);
    // From the root it goes on to the owner, and to that one's owner, as long as they still exist.
    // GA_ROOT stops at the root.
    if (flags == GA_ROOTOWNER)
        while (w->owner && Find(w->owner))
            w = Find(w->owner);
    return w->hwnd;
}

// The focus of a window of the program activates its top-level window first, as on Windows.
HWND SetFocus(HWND hwnd) {
    // Read first, because the lines below change the answer.
    HWND old = GetFocus();
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return old;
    CallbackScope scope;
    QWidget* target = w->widget;
    if (QWidget* top = target->window(); top->isVisible() && ActiveTopLevel() != top) {
        top->activateWindow();
        // Noted at once, so GetFocus right after this call already gives the new window, although
        // the desktop confirms the activation later.
        ActivationAsked(top);
    }
    // A compound widget lets an inner one take the focus in its place.
    if (target->focusProxy())
        target = target->focusProxy();
    target->setFocus(Qt::OtherFocusReason);
    return old;
}

QWidget* dict::ui::ActiveTopLevel() {
    // A window that the program activated but the desktop has not confirmed yet goes before the
    // one Qt holds to be active.
    QWidget* a = Activating();
    return a ? a : QApplication::activeWindow();
}

QWidget* dict::ui::FocusWidget() {
    if (QWidget* a = Activating())
        return a->focusWidget() ? a->focusWidget() : a;
    return QApplication::focusWidget();
}

HWND GetFocus() {
    QWidget* f = dict::ui::FocusWidget();
    return f ? HwndOfWidget(f) : nullptr;
}

HWND GetActiveWindow() {
    QWidget* a = ActiveTopLevel();
    return a ? HwndOfWidget(a) : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    if (auto w = Find(hwnd); w && w->widget) {
        w->widget->activateWindow();
        ActivationAsked(w->widget->window());
    }
    return old;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL SetForegroundWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return FALSE;
    w->widget->raise();
    w->widget->activateWindow();
    ActivationAsked(w->widget->window());
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return FALSE;
    w->widget->raise();
    return TRUE;
}

static HWND g_capture = nullptr;
// Returns the window that had the capture before. A null or unknown handle is stored as well, but
// grabs nothing.
HWND SetCapture(HWND hwnd) {
    HWND old = g_capture;
    g_capture = hwnd;
    if (auto w = Find(hwnd); w && w->client)
        w->client->grabMouse();
    return old;
}
BOOL ReleaseCapture() {
    if (auto w = Find(g_capture); w && w->client)
        w->client->releaseMouse();
    g_capture = nullptr;
    return TRUE;
}
HWND GetCapture() { return g_capture; }

// A null argument matches anything. The class name is compared without regard to case, so "edit"
// finds "EDIT", while the title must be identical.
static bool Matches(const Window& w, LPCSTR className, LPCSTR windowName) {
    if (className && Upper(className) != Upper(w.className))
        return false;
    if (windowName && w.text != windowName)
        return false;
    return true;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
    for (HWND h : TopLevelWindows())
        if (auto w = Find(h); w && !w->destroying && Matches(*w, className, windowName))
            return h;
    // Other processes are asked only when this one has no match.
    return FindRemoteWindow(className, windowName);
}

HWND FindWindowEx(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    if (!parent)
        return childAfter ? nullptr : FindWindow(className, windowName);
    auto p = Find(parent);
    if (!p)
        return nullptr;
    // The search begins after childAfter, or at the first child when that is null. If childAfter
    // is not among the children, nothing is found.
    bool passed = childAfter == nullptr;
    for (HWND c : p->children) {
        if (!passed) {
            passed = c == childAfter;
            continue;
        }
        if (auto w = Find(c); w && Matches(*w, className, windowName))
            return c;
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc)
        return FALSE;
    // A copy of the list is walked, and windows that the callback destroyed on the way are left
    // out. A callback that returns 0 ends the walk, but the result is TRUE all the same.
    for (HWND h : TopLevelWindows())
        if (Find(h) && !proc(h, lParam))
            return TRUE;
    for (HWND h : RemoteTopLevelWindows())
        if (!proc(h, lParam))
            return TRUE;
    return TRUE;
}

// Visits each child before its own children: with B holding C, and D beside B, the order is B, C,
// D. A false result means that the callback asked to stop, and it ends all levels of the
// recursion.
static bool EnumChildrenOf(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    auto p = Find(parent);
    if (!p)
        return true;
    auto kids = p->children;
    for (HWND c : kids) {
        if (!proc(c, lParam))
            return false;
        if (!EnumChildrenOf(c, proc, lParam))
            return false;
    }
    return true;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc)
        return FALSE;
    EnumChildrenOf(parent, proc, lParam);
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto w = Find(hwnd);
    if (!w) {
        // For a window of another process only the process id can be told; the thread id is 0.
        if (IsRemoteHandle(hwnd)) {
            if (processId)
                *processId = RemotePidOf(hwnd);
            return 0;
        }
        return 0;
    }
    if (processId)
        *processId = static_cast<DWORD>(::getpid());
    return w->threadKey;
}

BOOL FlashWindow(HWND hwnd, BOOL) {
    auto w = Find(hwnd);
    if (w && w->widget)
        QApplication::alert(w->widget);
    return FALSE;
}

int GetSystemMetrics(int index) {
    EnsureApp();
    QScreen* s = QGuiApplication::primaryScreen();
    switch (index) {
    // Without a screen a size of 1024 by 768 is assumed, so that layout code does not work with 0.
    case SM_CXSCREEN: return s ? s->geometry().width() : 1024;
    case SM_CYSCREEN: return s ? s->geometry().height() : 768;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXVSCROLL:
        return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
    default: return 0;
    }
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt)
        return FALSE;
    QPoint p = QCursor::pos();
    pt->x = p.x();
    pt->y = p.y();
    return TRUE;
}

BOOL MessageBeep(UINT) {
    QApplication::beep();
    return TRUE;
}
