/*
 * Before a widget paints, its window's colours are asked for with a WM_CTLCOLOR... message and the
 * answer is turned into a QPalette. InstallCtlColor attaches an event filter; on a Paint event the
 * filter hands the widget to ApplyColors, which finds the window by its handle, lends the
 * answering window a temporary device context and reads back what was set on it. Palette and
 * auto-fill are written only when they differ, so an unchanged answer costs no further repaint.
 */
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

QColor ToQ(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A device context for one WM_CTLCOLOR... exchange.
class ScopedDc {
public:
    ScopedDc() : m_h(NewStateDc()) {}
    ~ScopedDc() { ::DeleteDC(m_h); }
    ScopedDc(const ScopedDc&) = delete;
    ScopedDc& operator=(const ScopedDc&) = delete;
    HDC Handle() const { return m_h; }
    // DcColorsSet tells which colours the handler really set; the others stay CLR_INVALID instead
    // of showing up as the context's defaults.
    DcState State() const {
        DcState s;
        bool text = false, bk = false;
        DcColorsSet(m_h, text, bk);
        if (text)
            s.text = ::GetTextColor(m_h);
        if (bk)
            s.bk = ::GetBkColor(m_h);
        s.mode = ::GetBkMode(m_h);
        return s;
    }

private:
    HDC m_h;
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
        // Push and owner-drawn buttons ask as buttons; check boxes, radio buttons and group boxes
        // ask as statics.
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
    // The handler can destroy the control while it answers, and then widget must not be touched.
    if (!IsWindow(hwnd))
        return;
    DcState st = dc.State();
    COLORREF brush = CLR_INVALID;
    if (r)
        BrushColor(reinterpret_cast<HBRUSH>(r), brush);
    // the palette the widget has without us, with what the answer changes
    QPalette pal = QApplication::palette(widget);
    // Starting from the parent's palette, not the widget's own, keeps colours of an earlier answer
    // from surviving.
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
    // A brush wins over the background colour, which counts only with a non-zero answer and OPAQUE
    // mode.
    if (brush != CLR_INVALID) {
        pal.setColor(bgRole, ToQ(brush));
        fill = true;
    } else if (r && st.bk != CLR_INVALID && st.mode == OPAQUE) {
        pal.setColor(bgRole, ToQ(st.bk));
        fill = true;
    }
    if (r && st.text != CLR_INVALID) {
        // The Disabled group is left alone, so a disabled control keeps its usual text colour.
        pal.setColor(QPalette::Active, fgRole, ToQ(st.text));
        pal.setColor(QPalette::Inactive, fgRole, ToQ(st.text));
    }
    // Qt sets WA_SetPalette once a palette was assigned. A widget coloured before therefore goes
    // on and gets the plain palette back.
    if (!r && !widget->testAttribute(Qt::WA_SetPalette))
        return;  // never coloured, nothing to undo
    // Assigning a palette schedules a repaint, which would lead back here without end if it were
    // done each time.
    if (widget->palette() != pal)
        widget->setPalette(pal);
    if (!isEdit && widget->autoFillBackground() != fill)
        widget->setAutoFillBackground(fill);
}

class CtlColorFilter : public QObject {
public:
    CtlColorFilter(QObject* parent, HWND hwnd) : QObject(parent), m_hwnd(hwnd) {}
    bool eventFilter(QObject* obj, QEvent* e) override {
        // m_busy stops a nested paint of the same widget, caused by the handler or the palette
        // change, from asking again.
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
    // The filter is the target's child object, so Qt deletes it together with the widget.
    target->installEventFilter(new CtlColorFilter(target, hwnd));
}

} // namespace dict::ui
