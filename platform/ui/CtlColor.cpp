#include "CtlColor.h"

#include "UiCore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>

#include <map>
#include <mutex>

namespace dict::ui {
namespace {
struct DcState {
    COLORREF text = CLR_INVALID;  // CLR_INVALID: not set
    COLORREF bk = CLR_INVALID;
    int mode = OPAQUE;
};

std::mutex g_lock;
std::map<std::uintptr_t, COLORREF> g_brushes;      // CreateSolidBrush
std::map<std::uintptr_t, DcState> g_dcs;           // device contexts of WM_CTLCOLOR...
std::uintptr_t g_nextBrush = 0x50000;
std::uintptr_t g_nextDc = 0x60000;
constexpr std::uintptr_t kSysBrushBase = 0x4F000;  // system brushes: base + colour index
constexpr int kSysColors = 31;

QColor ToQ(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQ(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

DcState* Dc(HDC dc) {
    auto it = g_dcs.find(reinterpret_cast<std::uintptr_t>(dc));
    return it == g_dcs.end() ? nullptr : &it->second;
}

// A device context for one WM_CTLCOLOR... exchange.
class ScopedDc {
public:
    ScopedDc() {
        std::lock_guard<std::mutex> g(g_lock);
        m_h = g_nextDc++;
        g_dcs[m_h] = DcState{};
    }
    ~ScopedDc() {
        std::lock_guard<std::mutex> g(g_lock);
        g_dcs.erase(m_h);
    }
    ScopedDc(const ScopedDc&) = delete;
    ScopedDc& operator=(const ScopedDc&) = delete;
    HDC Handle() const { return reinterpret_cast<HDC>(m_h); }
    DcState State() const {
        std::lock_guard<std::mutex> g(g_lock);
        return g_dcs.at(m_h);
    }

private:
    std::uintptr_t m_h;
};

// Which message a window asks its colours with, and whom it asks.
UINT CtlColorMessage(const Window& w, HWND& ask) {
    ask = w.parent;
    switch (w.kind) {
    case WidgetKind::Dialog: ask = w.hwnd; return WM_CTLCOLORDLG;
    case WidgetKind::Static: return WM_CTLCOLORSTATIC;
    case WidgetKind::Edit:
        // read-only and disabled edits are drawn as statics
        return (w.style & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    case WidgetKind::ListBox: return WM_CTLCOLORLISTBOX;
    case WidgetKind::Button: {
        DWORD t = w.style & BS_TYPEMASK;
        return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_OWNERDRAW ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
    }
    default: return 0;
    }
}

void ApplyColors(HWND hwnd, QWidget* widget) {
    auto w = Find(hwnd);
    if (!w || !widget)
        return;
    HWND ask = nullptr;
    UINT msg = CtlColorMessage(*w, ask);
    if (!msg || !ask)
        return;
    ScopedDc dc;
    LRESULT r;
    {
        CallbackScope scope;
        r = ::SendMessage(ask, msg, reinterpret_cast<WPARAM>(dc.Handle()), reinterpret_cast<LPARAM>(hwnd));
    }
    if (!IsWindow(hwnd))
        return;
    DcState st = dc.State();
    COLORREF brush = CLR_INVALID;
    if (r)
        BrushColor(reinterpret_cast<HBRUSH>(r), brush);
    // the palette the widget has without us, with what the answer changes
    QPalette pal = QApplication::palette(widget);
    if (widget->parentWidget() && w->kind != WidgetKind::Dialog)
        pal = widget->parentWidget()->palette();
    const bool isEdit = qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                        w->kind == WidgetKind::ListBox;
    const QPalette::ColorRole bgRole = isEdit ? QPalette::Base : QPalette::Window;
    const QPalette::ColorRole fgRole = isEdit ? QPalette::Text
                                       : qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QGroupBox*>(widget)
                                           ? QPalette::ButtonText
                                           : QPalette::WindowText;
    bool fill = false;
    if (brush != CLR_INVALID) {
        pal.setColor(bgRole, ToQ(brush));
        fill = true;
    } else if (r && st.bk != CLR_INVALID && st.mode == OPAQUE) {
        pal.setColor(bgRole, ToQ(st.bk));
        fill = true;
    }
    if (r && st.text != CLR_INVALID) {
        pal.setColor(QPalette::Active, fgRole, ToQ(st.text));
        pal.setColor(QPalette::Inactive, fgRole, ToQ(st.text));
    }
    if (!r && !widget->testAttribute(Qt::WA_SetPalette))
        return;  // never coloured, nothing to undo
    if (widget->palette() != pal)
        widget->setPalette(pal);
    if (!isEdit && widget->autoFillBackground() != fill)
        widget->setAutoFillBackground(fill);
}

class CtlColorFilter : public QObject {
public:
    CtlColorFilter(QObject* parent, HWND hwnd) : QObject(parent), m_hwnd(hwnd) {}
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Paint && obj->isWidgetType() && !m_busy) {
            m_busy = true;
            ApplyColors(m_hwnd, static_cast<QWidget*>(obj));
            m_busy = false;
        }
        return false;
    }

private:
    HWND m_hwnd;
    bool m_busy = false;
};
} // namespace

void InstallCtlColor(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return;
    QWidget* target = w->widget;
    // an edit's text area is its viewport
    if (auto* m = qobject_cast<QPlainTextEdit*>(target))
        m->viewport()->installEventFilter(new CtlColorFilter(m, hwnd));
    target->installEventFilter(new CtlColorFilter(target, hwnd));
}

bool BrushColor(HBRUSH brush, COLORREF& color) {
    auto h = reinterpret_cast<std::uintptr_t>(brush);
    if (h >= kSysBrushBase && h < kSysBrushBase + kSysColors) {
        color = ::GetSysColor(static_cast<int>(h - kSysBrushBase));
        return true;
    }
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_brushes.find(h);
    if (it == g_brushes.end())
        return false;
    color = it->second;
    return true;
}
} // namespace dict::ui

using namespace dict::ui;

COLORREF GetSysColor(int index) {
    EnsureApp();
    QPalette p = QApplication::palette();
    switch (index) {
    case COLOR_WINDOW: return FromQ(p.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return FromQ(p.color(QPalette::Text));
    case COLOR_HIGHLIGHT: return FromQ(p.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT: return FromQ(p.color(QPalette::HighlightedText));
    case COLOR_BTNFACE: return FromQ(p.color(QPalette::Button));
    case COLOR_BTNSHADOW: return FromQ(p.color(QPalette::Mid));
    case COLOR_GRAYTEXT: return FromQ(p.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT: return FromQ(p.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT: return FromQ(p.color(QPalette::Light));
    case COLOR_3DDKSHADOW: return FromQ(p.color(QPalette::Shadow));
    case COLOR_3DLIGHT: return FromQ(p.color(QPalette::Midlight));
    case COLOR_INFOTEXT: return FromQ(p.color(QPalette::ToolTipText));
    case COLOR_INFOBK: return FromQ(p.color(QPalette::ToolTipBase));
    case COLOR_WINDOWFRAME: return FromQ(p.color(QPalette::Shadow));
    case COLOR_BACKGROUND: return FromQ(p.color(QPalette::Window));
    case COLOR_SCROLLBAR: return FromQ(p.color(QPalette::Button));
    default: return FromQ(p.color(QPalette::Window));
    }
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColors)
        return nullptr;
    return reinterpret_cast<HBRUSH>(kSysBrushBase + static_cast<std::uintptr_t>(index));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    std::lock_guard<std::mutex> g(g_lock);
    std::uintptr_t h = g_nextBrush++;
    g_brushes[h] = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(h);
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_brushes.erase(reinterpret_cast<std::uintptr_t>(object)) ? TRUE : FALSE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    std::lock_guard<std::mutex> g(g_lock);
    DcState* s = Dc(dc);
    if (!s)
        return CLR_INVALID;
    COLORREF old = s->text == CLR_INVALID ? RGB(0, 0, 0) : s->text;
    s->text = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC dc) {
    std::lock_guard<std::mutex> g(g_lock);
    DcState* s = Dc(dc);
    return !s ? CLR_INVALID : s->text == CLR_INVALID ? RGB(0, 0, 0) : s->text;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    std::lock_guard<std::mutex> g(g_lock);
    DcState* s = Dc(dc);
    if (!s)
        return CLR_INVALID;
    COLORREF old = s->bk == CLR_INVALID ? RGB(255, 255, 255) : s->bk;
    s->bk = color & 0xFFFFFF;
    return old;
}

COLORREF GetBkColor(HDC dc) {
    std::lock_guard<std::mutex> g(g_lock);
    DcState* s = Dc(dc);
    return !s ? CLR_INVALID : s->bk == CLR_INVALID ? RGB(255, 255, 255) : s->bk;
}

int SetBkMode(HDC dc, int mode) {
    std::lock_guard<std::mutex> g(g_lock);
    DcState* s = Dc(dc);
    if (!s || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = s->mode;
    s->mode = mode;
    return old;
}

int GetBkMode(HDC dc) {
    std::lock_guard<std::mutex> g(g_lock);
    DcState* s = Dc(dc);
    return s ? s->mode : 0;
}
