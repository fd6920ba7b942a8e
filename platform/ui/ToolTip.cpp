// Tool tips: the tip window and its tools, the watcher behind CWnd::EnableToolTips and the
// base hit test of windows.

#include "ToolTip.h"

#include "UiCore.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dict::ui {
namespace {
// Declared ahead because the registration below needs its address, while its body needs the state
// types further down.
LRESULT TipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
} // namespace

// Registers the class on the first call and does nothing later, so whoever creates a tip window
// can call it beforehand.
void RegisterToolTipClass() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = &TipProc;
    wc.lpszClassName = TOOLTIPS_CLASS;
    ::RegisterClass(&wc);
}

namespace {
// The client rectangle of a child in its parent's client coordinates.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(parent, &a);
    ::ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
}
// The topmost visible child under a client point (the last created wins), or null.
HWND VisibleChildAt(HWND parent, POINT pt) {
    HWND found = nullptr;
    // The walk does not stop at the first hit, so a later sibling replaces an earlier one that
    // overlaps it.
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(c))
            continue;
        RECT r = ChildRect(parent, c);
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
            found = c;
    }
    return found;
}

// Left and top count as inside, right and bottom do not. Of two areas 0 to 10 and 10 to 20, x = 10
// belongs to the second alone.
bool InRect(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A resource id travels in a text pointer as a value up to 0xFFFF. Null is no id, and
// LPSTR_TEXTCALLBACK, with all bits set, is above the range.
bool IsStringId(LPCSTR text) {
    auto v = reinterpret_cast<std::uintptr_t>(text);
    return v != 0 && v <= 0xFFFF;
}

// ---- the tip window ----

struct Tool {
    UINT flags = 0;
    // The owner: it receives the tool's WM_NOTIFY messages and, together with id, identifies the
    // tool.
    HWND hwnd = nullptr;
    // With TTF_IDISHWND this holds the handle of the window that is the tool.
    UINT_PTR id = 0;
    // In the owner's client coordinates. ToolAt ignores it for a tool that is a window.
    RECT rect{};
    HINSTANCE hinst = nullptr;
    // The text is asked from the owner each time the tip is shown, and the stored text stays
    // empty.
    bool callback = false;
    std::string text;
    LPARAM lParam = 0;
};

// One tip window's tools and progress. Hover picks the current tool and starts showTimer, Show
// fills the label and starts popTimer, and Hide stops both. A tool can be current without its tip
// being shown: while the delay runs, or after the tip has timed out.
struct TipState {
    HWND hwnd = nullptr;
    std::vector<Tool> tools;
    bool active = true;
    // Milliseconds: the wait before a first tip, how long a tip stays, and the wait when the mouse
    // comes from a tool whose tip was showing.
    int initial = 500, autopop = 5000, reshow = 100;
    // Zero or less means no limit, and then the text is not wrapped.
    int maxWidth = -1;
    int current = -1; // the tool the mouse is on
    bool shown = false;
    std::string shownText;
    // The label is a child of the tip's widget. The QPointer becomes null if Qt deletes it with
    // that widget.
    QPointer<QLabel> label;
    std::unique_ptr<QTimer> showTimer, popTimer;

    // The same id may occur under different owners, so both have to match.
    int Find(HWND owner, UINT_PTR id) const {
        for (size_t i = 0; i < tools.size(); ++i)
            if (tools[i].hwnd == owner && tools[i].id == id)
                return static_cast<int>(i);
        return -1;
    }
    // Without the window's style or the tool's own flag, Show works only while the application has
    // an active window.
    bool AlwaysTip(const Tool& t) const {
        return (::GetWindowLong(hwnd, GWL_STYLE) & TTS_ALWAYSTIP) || (t.flags & TTF_ALWAYSTIP);
    }
    // The tool under a point of a window's client area, or -1.
    int ToolAt(HWND where, POINT pt) const {
        // The first match in the order of adding wins when tools overlap.
        for (size_t i = 0; i < tools.size(); ++i) {
            const Tool& t = tools[i];
            if (t.flags & TTF_IDISHWND) {
                HWND tw = reinterpret_cast<HWND>(t.id);
                // A window tool also covers its descendants, so the mouse over a child inside a
                // control still means the control.
                if (where == tw || (where && ::IsChild(tw, where)))
                    return static_cast<int>(i);
            } else if (t.hwnd == where && InRect(t.rect, pt)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // The tool's text now: its own, its string, or what its window answers to TTN_NEEDTEXT.
    std::string TextOf(const Tool& t) {
        if (!t.callback)
            return t.text;
        NMTTDISPINFO info{};
        info.hdr.hwndFrom = hwnd;
        info.hdr.idFrom = t.id;
        info.hdr.code = TTN_NEEDTEXT;
        info.uFlags = t.flags;
        info.lParam = t.lParam;
        // Points at the structure's own buffer to start with. The owner can write there, put in
        // another pointer, or put in a string id; the code below takes all three.
        info.lpszText = info.szText;
        HWND target = t.hwnd;
        if (!target || !::IsWindow(target))
            return std::string();
        {
            CallbackScope scope;
            ::SendMessage(target, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
        }
        // Ends the text even if the owner filled the whole buffer.
        info.szText[sizeof info.szText - 1] = 0;
        // An owner that hands back the callback marker has given no text, and the marker must not
        // be read as a pointer.
        if (!info.lpszText || info.lpszText == LPSTR_TEXTCALLBACK)
            return std::string();
        if (IsStringId(info.lpszText)) {
            CString s;
            s.LoadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(info.lpszText)));
            return s.GetString();
        }
        return info.lpszText;
    }
    void Notify(const Tool& t, UINT code) {
        if (!t.hwnd || !::IsWindow(t.hwnd))
            return;
        NMHDR hdr{hwnd, t.id, code};
        CallbackScope scope;
        ::SendMessage(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
    }
    void Show() {
        if (current < 0 || static_cast<size_t>(current) >= tools.size())
            return;
        // A copy, since asking for the text runs the owner's handler, which may add or delete
        // tools and move the vector's elements.
        Tool t = tools[static_cast<size_t>(current)];
        if (!active || !(AlwaysTip(t) || QApplication::activeWindow()))
            return;
        std::string text = TextOf(t);
        if (!::IsWindow(hwnd))
            return;
        // the request may have changed the tools
        if (current < 0 || static_cast<size_t>(current) >= tools.size())
            return;
        // No text means no tip. One that is already up, as on TTM_UPDATE, is taken down.
        if (text.empty()) {
            Hide();
            return;
        }
        auto w = dict::ui::Find(hwnd);
        if (!w || !w->client)
            return;
        // Made on the first showing and reused afterwards, so only text and size change later.
        if (!label) {
            label = new QLabel(w->client);
            label->setTextFormat(Qt::PlainText);
            label->setMargin(3);
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            label->setAutoFillBackground(true);
            label->setPalette(QToolTipPalette());
        }
        QString q = Q(text);
        // The label breaks lines at a bare newline, so pairs of carriage return and newline are
        // reduced to that.
        q.replace("\r\n", "\n");
        label->setWordWrap(maxWidth > 0);
        if (maxWidth > 0)
            label->setFixedWidth(std::max(20, maxWidth));
        else {
            // Undoes an earlier setFixedWidth, which set both minimum and maximum. Otherwise the
            // old width would remain after the limit is removed.
            label->setMinimumWidth(0);
            label->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        label->setText(q);
        label->adjustSize();
        QSize size = label->sizeHint();
        label->setGeometry(0, 0, size.width(), size.height());
        // below the mouse, or centred under the tool
        POINT at{};
        ::GetCursorPos(&at);
        // Keeps the tip clear of the pointer.
        at.y += 20;
        if (t.flags & TTF_CENTERTIP) {
            RECT r = t.rect;
            // A window's rectangle comes in screen coordinates already; an area's corners must
            // first be mapped from the owner's client area.
            if (t.flags & TTF_IDISHWND)
                ::GetWindowRect(reinterpret_cast<HWND>(t.id), &r);
            else {
                POINT a{r.left, r.top}, b{r.right, r.bottom};
                ::ClientToScreen(t.hwnd, &a);
                ::ClientToScreen(t.hwnd, &b);
                r = RECT{a.x, a.y, b.x, b.y};
            }
            // For a tool from x = 100 to 200 and a tip 60 wide, (100 + 200 - 60) / 2 = 120, so the
            // tip covers 120 to 180.
            at = POINT{(r.left + r.right - size.width()) / 2, r.bottom + 2};
        }
        ::MoveWindow(hwnd, at.x, at.y, size.width(), size.height(), TRUE);
        ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ::ShowWindow(hwnd, SW_SHOWNA);
        // Set before TTN_SHOW goes out, so an owner that asks during the notification finds the
        // tip shown.
        shown = true;
        shownText = text;
        Notify(t, TTN_SHOW);
        // With 0 the tip has no time limit. Showing again restarts the timer, so an update gives
        // the tip its full time anew.
        if (autopop > 0)
            popTimer->start(autopop);
    }
    void Hide() {
        // Stopped even when no tip is up, which cancels one still waiting for its delay.
        showTimer->stop();
        popTimer->stop();
        if (!shown)
            return;
        // Cleared before the notification, so a nested Hide returns early and TTN_POP is sent
        // once.
        shown = false;
        shownText.clear();
        ::ShowWindow(hwnd, SW_HIDE);
        // Goes to the tool in current, so callers hide first and change current afterwards.
        if (current >= 0 && static_cast<size_t>(current) < tools.size())
            Notify(tools[static_cast<size_t>(current)], TTN_POP);
    }
    // Black on pale yellow, whatever the application's palette says.
    static QPalette QToolTipPalette() {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, QColor(255, 255, 225));
        p.setColor(QPalette::WindowText, Qt::black);
        return p;
    }
    // The mouse is over the tool (or none): starts, keeps or ends the tip.
    void Hover(int tool) {
        // Moves within one tool leave its tip or its running delay alone. A tip that timed out or
        // was clicked away also stays away until the mouse has left the tool.
        if (tool == current)
            return;
        // Read before Hide clears it, as it decides the delay: by default 100 ms after a visible
        // tip and 500 ms otherwise.
        bool wasShown = shown;
        Hide();
        current = tool;
        if (tool < 0 || !active)
            return;
        int delay = wasShown ? reshow : initial;
        if (delay <= 0)
            Show();
        else
            showTimer->start(delay);
    }
    void Relay(const MSG& m) {
        switch (m.message) {
        case WM_MOUSEMOVE: {
            // The coordinates are signed 16-bit values: 0xFFFF is -1, a point just left of or
            // above the client area.
            POINT pt{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
            Hover(ToolAt(m.hwnd, pt));
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // The current tool is kept, so moving on within it after a click does not bring the
            // tip back.
            Hide();
            break;
        default:
            break;
        }
    }
};

// Owns the state of each tip window from WM_CREATE to WM_NCDESTROY.
std::map<HWND, std::unique_ptr<TipState>>& Tips() {
    static std::map<HWND, std::unique_ptr<TipState>> m;
    return m;
}

// Null for a window that is no tip or is already destroyed. Callers that run later look the state
// up by handle this way and do not keep a pointer.
TipState* TipOf(HWND hwnd) {
    auto it = Tips().find(hwnd);
    return it == Tips().end() ? nullptr : it->second.get();
}

// Leaves lpszText alone; the text is read with TTM_GETTEXT.
void FillInfo(const Tool& t, TOOLINFO* ti) {
    if (!ti)
        return;
    ti->uFlags = t.flags;
    ti->hwnd = t.hwnd;
    ti->uId = t.id;
    ti->rect = t.rect;
    ti->hinst = t.hinst;
    ti->lParam = t.lParam;
}

// The text is copied, or loaded from its string id, right here, so the caller's memory need not
// last beyond the call.
Tool ToolOf(const TOOLINFO* ti) {
    Tool t;
    t.flags = ti->uFlags;
    t.hwnd = ti->hwnd;
    t.id = ti->uId;
    t.rect = ti->rect;
    t.hinst = ti->hinst;
    // The older, shorter structure ends before lParam, so its size decides whether the field may
    // be read.
    t.lParam = ti->cbSize >= sizeof(TOOLINFO) ? ti->lParam : 0;
    // Tested before the plain text case, which would take the marker for an address and read from
    // it.
    if (ti->lpszText == LPSTR_TEXTCALLBACK) {
        t.callback = true;
    } else if (IsStringId(ti->lpszText)) {
        CString s;
        s.LoadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(ti->lpszText)));
        t.text = s.GetString();
    } else if (ti->lpszText) {
        t.text = ti->lpszText;
    }
    return t;
}

// Window procedure of the tip class. The state exists between WM_CREATE and WM_NCDESTROY; outside
// that time, and for messages other than the tool tip ones, the default procedure answers.
LRESULT TipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto s = std::make_unique<TipState>();
        s->hwnd = hwnd;
        s->showTimer = std::make_unique<QTimer>();
        s->showTimer->setSingleShot(true);
        s->popTimer = std::make_unique<QTimer>();
        s->popTimer->setSingleShot(true);
        // The timers capture the handle and look the state up when they fire.
        QObject::connect(s->showTimer.get(), &QTimer::timeout, [hwnd]() {
            if (TipState* t = TipOf(hwnd))
                t->Show();
        });
        QObject::connect(s->popTimer.get(), &QTimer::timeout, [hwnd]() {
            if (TipState* t = TipOf(hwnd))
                t->Hide();
        });
        if (auto w = dict::ui::Find(hwnd); w && w->widget) {
            w->widget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
            // Showing a tip must not take the activation from the window the user is working in.
            w->widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        }
        Tips()[hwnd] = std::move(s);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        // Deletes the timers along with the state, so neither can fire for a window that is gone.
        Tips().erase(hwnd);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    TipState* s = TipOf(hwnd);
    if (!s)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    if (msg < TTM_ACTIVATE || msg > TTM_POPUP)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    // the tool messages carry a TOOLINFO in lParam
    auto* ti = reinterpret_cast<TOOLINFO*>(lParam);
    // These messages use lParam for something else or not at all. TTM_SETDELAYTIME, for one, has a
    // number there that must not be followed as a pointer.
    const bool toolMessage = msg != TTM_ACTIVATE && msg != TTM_SETDELAYTIME && msg != TTM_RELAYEVENT &&
                             msg != TTM_GETTOOLCOUNT && msg != TTM_GETDELAYTIME &&
                             msg != TTM_SETMAXTIPWIDTH && msg != TTM_GETMAXTIPWIDTH && msg != TTM_POP &&
                             msg != TTM_POPUP && msg != TTM_UPDATE;
    // cbSize is read only once the message is known to carry a structure and the pointer is not
    // null. The older, shorter form is accepted.
    const bool validInfo = toolMessage && ti && ti->cbSize >= TTTOOLINFO_V1_SIZE;
    switch (msg) {
    case TTM_ACTIVATE:
        s->active = wParam != 0;
        if (!s->active)
            s->Hide();
        return 0;
    case TTM_ADDTOOL: {
        if (!validInfo)
            return FALSE;
        Tool t = ToolOf(ti);
        int at = s->Find(t.hwnd, t.id);
        // Adding a tool with a known owner and id replaces it in place, so there are no duplicates
        // and current keeps its meaning.
        if (at >= 0)
            s->tools[static_cast<size_t>(at)] = t;
        else
            s->tools.push_back(t);
        return TRUE;
    }
    case TTM_DELTOOL: {
        if (!validInfo)
            return 0;
        int at = s->Find(ti->hwnd, ti->uId);
        if (at >= 0) {
            if (at == s->current) {
                // Hidden while the tool is still in the list, so its owner gets TTN_POP.
                s->Hide();
                s->current = -1;
            } else if (at < s->current) {
                // Tools behind the removed one move down by one. With current 3 and tool 1
                // deleted, the same tool is now at 2.
                --s->current;
            }
            s->tools.erase(s->tools.begin() + at);
        }
        return 0;
    }
    case TTM_NEWTOOLRECT: {
        if (!validInfo)
            return 0;
        int at = s->Find(ti->hwnd, ti->uId);
        if (at >= 0)
            s->tools[static_cast<size_t>(at)].rect = ti->rect;
        return 0;
    }
    case TTM_GETTOOLINFO: {
        if (!validInfo)
            return FALSE;
        int at = s->Find(ti->hwnd, ti->uId);
        if (at < 0)
            return FALSE;
        FillInfo(s->tools[static_cast<size_t>(at)], ti);
        return TRUE;
    }
    case TTM_SETTOOLINFO: {
        if (!validInfo)
            return 0;
        int at = s->Find(ti->hwnd, ti->uId);
        // Replaces the whole tool, text included. A tip already on screen is not redrawn by this.
        if (at >= 0)
            s->tools[static_cast<size_t>(at)] = ToolOf(ti);
        return 0;
    }
    case TTM_UPDATETIPTEXT: {
        if (!validInfo)
            return 0;
        int at = s->Find(ti->hwnd, ti->uId);
        if (at < 0)
            return 0;
        Tool& t = s->tools[static_cast<size_t>(at)];
        Tool n = ToolOf(ti);
        // Only the source of the text changes; the tool's flags, rectangle and lParam stay.
        t.callback = n.callback;
        t.text = n.text;
        // A visible tip is shown again at once, so the new text and its size take effect.
        if (s->shown && at == s->current)
            s->Show();
        return 0;
    }
    case TTM_GETTEXT: {
        // the caller's lpszText is a buffer of 80 characters, as the platform has it
        if (!validInfo || !ti->lpszText)
            return 0;
        int at = s->Find(ti->hwnd, ti->uId);
        // Gives the stored text, which is empty for a callback tool; its owner is not asked here.
        std::string text = at >= 0 ? s->tools[static_cast<size_t>(at)].text : std::string();
        // Leaves room for the terminator: a text of 100 characters comes back as its first 79.
        size_t n = std::min<size_t>(text.size(), 79);
        std::memcpy(ti->lpszText, text.data(), n);
        ti->lpszText[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(s->tools.size());
    case TTM_GETCURRENTTOOL: {
        // A tool whose tip is still waiting or already gone does not count as current here.
        if (s->current < 0 || !s->shown)
            return FALSE;
        if (validInfo)
            FillInfo(s->tools[static_cast<size_t>(s->current)], ti);
        return TRUE;
    }
    case TTM_RELAYEVENT:
        if (auto* m = reinterpret_cast<const MSG*>(lParam))
            s->Relay(*m);
        return 0;
    case TTM_SETDELAYTIME: {
        // The low word is signed, and a negative time restores the default.
        int t = static_cast<short>(LOWORD(lParam));
        switch (wParam) {
        case TTDT_AUTOMATIC:
            // One value sets all three in fixed proportion: 300 gives 300 initial, 3000 autopop
            // and 60 reshow.
            s->initial = t < 0 ? 500 : t;
            s->autopop = t < 0 ? 5000 : t * 10;
            s->reshow = t < 0 ? 100 : t / 5;
            break;
        case TTDT_INITIAL:
            s->initial = t < 0 ? 500 : t;
            break;
        case TTDT_AUTOPOP:
            s->autopop = t < 0 ? 5000 : t;
            break;
        case TTDT_RESHOW:
            s->reshow = t < 0 ? 100 : t;
            break;
        default:
            break;
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        switch (wParam) {
        case TTDT_INITIAL:
            return s->initial;
        case TTDT_AUTOPOP:
            return s->autopop;
        case TTDT_RESHOW:
            return s->reshow;
        default:
            return s->initial;
        }
    case TTM_SETMAXTIPWIDTH: {
        int old = s->maxWidth;
        s->maxWidth = static_cast<int>(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return s->maxWidth;
    case TTM_POP:
        s->Hide();
        return 0;
    case TTM_POPUP: {
        if (s->current < 0) {
            // the tool under the mouse
            POINT pt{};
            ::GetCursorPos(&pt);
            // The loop ends with the first tool found. The cursor is mapped into each tool's
            // owner, since ToolAt expects that window's client coordinates.
            for (size_t i = 0; i < s->tools.size() && s->current < 0; ++i) {
                POINT c = pt;
                ::ScreenToClient(s->tools[i].hwnd, &c);
                s->current = s->ToolAt(s->tools[i].hwnd, c);
            }
        }
        // Shows without a delay, and does nothing if no tool was found.
        s->Show();
        return 0;
    }
    case TTM_UPDATE:
        // Fetches the text again, which matters for callback tools. A hidden tip stays hidden.
        if (s->shown)
            s->Show();
        return 0;
    default:
        break;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterTipClass() {
    RegisterToolTipClass();
}

// ---- a window's own tips (EnableToolTips) ----

struct Watched {
    HWND tip = nullptr;
    // What the hit test last reported. It is valid only while hasTool is set, and it is used just
    // to compare owner, id and rectangle, not for its text pointer.
    TOOLINFO last{};
    bool hasTool = false;
};

std::map<HWND, Watched>& WatchedWindows() {
    static std::map<HWND, Watched> m;
    return m;
}

HWND CreateTipWindow(HWND owner, DWORD style) {
    RegisterTipClass();
    // The popup is owned by the top-level window around the watched one, which may itself be a
    // child.
    HWND top = owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
    return ::CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 10,
                            10, top, nullptr, nullptr, nullptr);
}

// For a window tool the handle settles it. An area must also have the same rectangle, so an area
// that has moved counts as a new tool.
bool SameTool(const TOOLINFO& a, const TOOLINFO& b) {
    return a.hwnd == b.hwnd && a.uId == b.uId &&
           ((a.uFlags & TTF_IDISHWND) || (a.rect.left == b.rect.left && a.rect.top == b.rect.top &&
                                          a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom));
}

// Follows the mouse over watched windows: the window's hit test names the tool, which becomes
// the only tool of the window's tip control while the mouse stays on it.
class TipWatcher : public QObject {
public:
    // Returns false on each path, so the watched widgets still get their events.
    bool eventFilter(QObject* obj, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Leave:
        case QEvent::ChildAdded:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(obj);
        // The filter sees the events of the whole application, so it leaves early when nothing is
        // watched.
        if (!widget || WatchedWindows().empty())
            return false;
        HWND owner = WatchedOwnerOf(widget);
        if (!owner)
            return false;
        if (e->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                child->setMouseTracking(true);
            return false;
        }
        Watched& wt = WatchedWindows()[owner];
        TipState* tip = TipOf(wt.tip);
        if (!tip)
            return false;
        if (e->type() != QEvent::MouseMove) {
            // A press ends the tip. A Leave ends it only if the mouse is no longer over the
            // widget.
            if (e->type() == QEvent::MouseButtonPress || !widget->underMouse())
                tip->Hide();
            return false;
        }
        auto* me = static_cast<QMouseEvent*>(e);
        // The event may have gone to any descendant, so the point is taken globally and then
        // mapped into the watched window.
        QPoint g = me->globalPosition().toPoint();
        POINT pt{g.x(), g.y()};
        ::ScreenToClient(owner, &pt);
        // Finds the program's own object for the window, so that its override of OnToolHitTest is
        // the one that runs.
        CWnd* wnd = CWnd::FromHandlePermanent(owner);
        TOOLINFO ti{};
        // The base hit test fills the structure only if this size is set.
        ti.cbSize = sizeof ti;
        INT_PTR hit = -1;
        {
            CallbackScope scope;
            hit = wnd ? wnd->OnToolHitTest(CPoint(pt.x, pt.y), &ti)
                      : CWnd::FromHandle(owner)->OnToolHitTest(CPoint(pt.x, pt.y), &ti);
        }
        if (!::IsWindow(owner) || !TipOf(wt.tip))
            return false;
        if (hit == -1) {
            // Coming back to the same tool then counts as new, and its text is taken afresh.
            wt.hasTool = false;
            tip->Hover(-1);
            return false;
        }
        // A hit test may leave the owner out, but requests for text and notifications need a
        // window to go to.
        if (!ti.hwnd)
            ti.hwnd = owner;
        // a new tool: a text the hit test gave is copied (its memory stays the caller's)
        if (!(wt.hasTool && SameTool(wt.last, ti))) {
            // Ends the old tip while its tool is still in the list. As this hides it before
            // Hover(0) below, the next tool waits the initial delay and not the shorter reshow
            // one.
            tip->Hover(-1);
            Tool t = ToolOf(&ti);
            // The list holds just this tool, which is why the index below is 0.
            tip->tools.assign(1, t);
            wt.last = ti;
            wt.hasTool = true;
            tip->current = -1;
        }
        // Called on each move; while the tool stays the same it returns at once and the running
        // delay goes on.
        tip->Hover(0);
        return false;
    }

private:
    static HWND WatchedOwnerOf(QWidget* widget) {
        // Climbs from the widget's window through its parents, so the nearest watched window
        // answers.
        for (HWND h = HwndOfWidget(widget); h; h = ::GetParent(h))
            if (WatchedWindows().count(h))
                return h;
        return nullptr;
    }
};

// One filter serves all watched windows and stays installed. The application object must exist
// before it can be attached.
void EnsureWatcher() {
    static TipWatcher* watcher = nullptr;
    if (watcher)
        return;
    EnsureApp();
    watcher = new TipWatcher;
    qApp->installEventFilter(watcher);
}

// Covers the widgets that exist now; the filter's ChildAdded case takes care of later ones.
void Track(QWidget* w) {
    if (!w)
        return;
    w->setMouseTracking(true);
    for (QWidget* c : w->findChildren<QWidget*>())
        c->setMouseTracking(true);
}
} // namespace

CString CommandTipText(UINT id) {
    CString s;
    if (!id || !s.LoadString(id))
        return CString();
    // The tip is the part after the first newline: "Open a file\nOpen" gives "Open". A string
    // without a newline is used whole.
    int nl = s.Find('\n');
    return nl >= 0 ? s.Mid(nl + 1) : s;
}

HWND ToolTipWindowOf(HWND hwnd) {
    auto it = WatchedWindows().find(hwnd);
    return it == WatchedWindows().end() ? nullptr : it->second.tip;
}
} // namespace dict::ui

using namespace dict::ui;

// The base test takes the topmost visible child at the point as the tool and returns its control
// id, or -1 for none. Overrides can name areas of their own.
INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFO* ti) const {
    if (!m_hWnd)
        return -1;
    HWND child = VisibleChildAt(m_hWnd, point);
    if (!child)
        return -1;
    int id = ::GetDlgCtrlID(child);
    // -1 already means no tool to the caller, and a child with id 0 is treated as having none.
    if (id == 0 || id == -1)
        return -1;
    if (ti && ti->cbSize >= TTTOOLINFO_V1_SIZE) {
        ti->hwnd = m_hWnd;
        // The tool is keyed by the child's handle, as TTF_IDISHWND says, while the return value is
        // its control id.
        ti->uId = reinterpret_cast<UINT_PTR>(child);
        ti->uFlags |= TTF_IDISHWND;
        // The text is asked from this window with TTN_NEEDTEXT when the tip is due.
        ti->lpszText = LPSTR_TEXTCALLBACK;
        ti->rect = ChildRect(m_hWnd, child);
    }
    return id;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
    if (!m_hWnd)
        return;
    // The handles are collected first, since a handler may create, destroy or reorder children
    // during the walk. Each is checked again before its turn.
    std::vector<HWND> kids;
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        kids.push_back(c);
    for (HWND c : kids) {
        if (!::IsWindow(c))
            continue;
        ::SendMessage(c, message, wParam, lParam);
        // A child gets the message before its own children, and only if it survived handling it.
        if (deep && ::IsWindow(c))
            CWnd::FromHandle(c)->SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
}

// Enabling creates a hidden tip window for this window and has the shared watcher drive it;
// disabling destroys that tip. Asking for the state already in force succeeds and changes nothing.
// It needs an existing window.
BOOL CWnd::EnableToolTips(BOOL enable) {
    if (!m_hWnd)
        return FALSE;
    auto& watched = WatchedWindows();
    // forget windows that are gone
    for (auto it = watched.begin(); it != watched.end();)
        if (!::IsWindow(it->first)) {
            // The tip belongs to the top-level window, so it can outlive a watched child and is
            // destroyed here.
            if (::IsWindow(it->second.tip))
                ::DestroyWindow(it->second.tip);
            it = watched.erase(it);
        } else {
            ++it;
        }
    auto it = watched.find(m_hWnd);
    if (!enable) {
        if (it != watched.end()) {
            if (TipState* s = TipOf(it->second.tip))
                s->Hide();
            ::DestroyWindow(it->second.tip);
            watched.erase(it);
        }
        return TRUE;
    }
    if (it != watched.end())
        return TRUE;
    EnsureWatcher();
    HWND tip = CreateTipWindow(m_hWnd, 0);
    if (!tip)
        return FALSE;
    // The entry is made only once the tip exists, so a failed call leaves the window unwatched.
    watched[m_hWnd].tip = tip;
    auto w = dict::ui::Find(m_hWnd);
    if (w) {
        // Without mouse tracking the filter would see moves only while a button is held.
        Track(w->widget);
        Track(w->client);
    }
    return TRUE;
}

// ---- CToolTipCtrl ----

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    RegisterTipClass();
    // A child cannot own a popup, so the top-level window around the parent does.
    HWND top = parent && parent->m_hWnd ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 10, 10, top,
                  nullptr))
        return FALSE;
    return TRUE;
}

namespace {
// Builds the owner and id that identify a tool. Adding, changing and deleting all go through here,
// so the same window and id lead to the same tool.
TOOLINFO MakeInfo(CWnd* wnd, UINT_PTR toolId, LPCRECT rect) {
    TOOLINFO ti{};
    ti.cbSize = sizeof ti;
    HWND h = wnd ? wnd->m_hWnd : nullptr;
    if (toolId == 0 && !rect) {
        // the window itself is the tool, its parent owns it
        ti.uFlags = TTF_IDISHWND;
        // A window without a parent is its own owner.
        ti.hwnd = h && ::GetParent(h) ? ::GetParent(h) : h;
        ti.uId = reinterpret_cast<UINT_PTR>(h);
    } else {
        ti.hwnd = h;
        ti.uId = toolId;
        if (rect)
            ti.rect = *rect;
        else if (h)
            ::GetClientRect(h, &ti.rect);
    }
    return ti;
}
} // namespace

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, LPCRECT rect, UINT_PTR toolId) {
    if (!wnd || !wnd->m_hWnd)
        return FALSE;
    TOOLINFO ti = MakeInfo(wnd, toolId, rect);
    // The cast only fits the structure's type: the text is copied while the message is handled.
    // LPSTR_TEXTCALLBACK can be passed here too.
    ti.lpszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, LPCRECT rect, UINT_PTR toolId) {
    if (!wnd || !wnd->m_hWnd)
        return FALSE;
    TOOLINFO ti = MakeInfo(wnd, toolId, rect);
    // The id travels in the pointer, and the string is loaded when the tool is added.
    ti.lpszText = MAKEINTRESOURCE(textId);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

// Passes no rectangle, so id 0 means the window itself. An area tool needs an id other than 0 to
// be found by this and the other calls that take just a window and an id.
void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId) {
    TOOLINFO ti = MakeInfo(wnd, toolId, nullptr);
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

int CToolTipCtrl::GetToolCount() const {
    return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT));
}

BOOL CToolTipCtrl::GetToolInfo(TOOLINFO& ti, CWnd* wnd, UINT_PTR toolId) const {
    TOOLINFO q = MakeInfo(wnd, toolId, nullptr);
    // Whatever the caller had in ti is replaced by the key of the tool looked for, and the answer
    // is written over it.
    ti = q;
    return static_cast<BOOL>(SendMessage(TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::SetToolInfo(const TOOLINFO* ti) {
    SendMessage(TTM_SETTOOLINFO, 0, reinterpret_cast<LPARAM>(ti));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFO ti = MakeInfo(wnd, toolId, nullptr);
    ti.lpszText = const_cast<LPSTR>(text);
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFO ti = MakeInfo(wnd, toolId, nullptr);
    ti.lpszText = MAKEINTRESOURCE(textId);
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR toolId) const {
    // The size TTM_GETTEXT expects. It starts zeroed, so the result is empty if nothing is
    // written.
    char buf[80] = {};
    TOOLINFO ti = MakeInfo(wnd, toolId, nullptr);
    ti.lpszText = buf;
    SendMessage(TTM_GETTEXT, 0, reinterpret_cast<LPARAM>(&ti));
    text = buf;
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR toolId, LPCRECT rect) {
    if (!rect)
        return;
    TOOLINFO ti = MakeInfo(wnd, toolId, rect);
    SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::Activate(BOOL activate) {
    SendMessage(TTM_ACTIVATE, activate);
}
// Feeds a mouse message to the tip. Moves choose the tool and buttons end the tip; other messages
// are ignored.
void CToolTipCtrl::RelayEvent(LPMSG msg) {
    SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}
void CToolTipCtrl::SetDelayTime(UINT delay) {
    // The tip reads the low word as a signed number, so delays range from 0 to 32767 ms.
    SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay));
}
void CToolTipCtrl::SetDelayTime(DWORD kind, int time) {
    SendMessage(TTM_SETDELAYTIME, kind, MAKELONG(time, 0));
}
int CToolTipCtrl::GetDelayTime(DWORD kind) const {
    return static_cast<int>(SendMessage(TTM_GETDELAYTIME, kind));
}
int CToolTipCtrl::SetMaxTipWidth(int width) {
    return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width));
}
void CToolTipCtrl::Pop() {
    SendMessage(TTM_POP);
}
void CToolTipCtrl::Popup() {
    SendMessage(TTM_POPUP);
}
void CToolTipCtrl::Update() {
    SendMessage(TTM_UPDATE);
}
BOOL CToolTipCtrl::IsTipShown() const {
    // Reads the state directly and not by message; without a tip window there is no state and the
    // answer is FALSE.
    TipState* s = TipOf(m_hWnd);
    return s && s->shown ? TRUE : FALSE;
}
CString CToolTipCtrl::GetShownText() const {
    TipState* s = TipOf(m_hWnd);
    return s && s->shown ? CString(s->shownText.c_str()) : CString();
}
