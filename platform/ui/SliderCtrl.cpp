// The trackbar control over a QSlider: range, position, tick marks and selection; the parent
// hears of the user's moves through WM_HSCROLL / WM_VSCROLL.

#include "CommCtrlImpl.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace dict::ui::commctrl {
namespace {

// Wraps a QSlider so that it answers the platform's TBM_ messages and reports the user's moves as
// scroll codes. Messages arrive in Handle, which reads or changes the slider; the CSliderCtrl
// methods near the end are thin senders of those messages. The other way, a key or drag makes Qt
// emit actionTriggered, and Action turns it into a code for the parent. The setting flag separates
// the two paths, so changes made by message are not echoed. The selection is kept beside the
// slider, and TrackSlider paints it over the groove.
struct Trackbar;

// Overrides two things in QSlider: Page Up and Page Down, whose direction Qt ties to
// invertedControls, and painting, since QSlider has no selection range of its own.
class TrackSlider : public QSlider {
public:
    TrackSlider(Qt::Orientation o, QWidget* parent, Trackbar* tb) : QSlider(o, parent), m_tb(tb) {}

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override {
        // Page Down moves toward the maximum in both orientations, as on the platform
        if (e->key() == Qt::Key_PageDown || e->key() == Qt::Key_PageUp) {
            // triggerAction emits actionTriggered, so these keys reach the parent through
            // Trackbar::Action like the others. With a page of 20, Page Down at 51 gives 71.
            triggerAction(e->key() == Qt::Key_PageDown ? SliderPageStepAdd : SliderPageStepSub);
            e->accept();
            return;
        }
        QSlider::keyPressEvent(e);
    }

private:
    Trackbar* m_tb;
};

// The state behind one trackbar window. The slider is null until Create has run, and both Handle
// and Action rely on it being there.
struct Trackbar : Control {
    TrackSlider* slider = nullptr;
    // Stored as given, even outside the range; paintEvent clamps them. An end at or below the
    // start means no selection.
    int selStart = 0, selEnd = 0;
    int ticFreq = 1;
    bool vertical = false;
    bool setting = false; // a change made by a message: no notification

    void Create() {
        DWORD style = StyleOf(hwnd);
        vertical = (style & TBS_VERT) != 0;
        QWidget* host = HostOf(hwnd);
        slider = new TrackSlider(vertical ? Qt::Vertical : Qt::Horizontal, host, this);
        slider->setRange(0, 100);
        slider->setSingleStep(1);
        slider->setPageStep(20);
        // With tracking on, Qt raises SliderMove at each step of a drag, which is where
        // TB_THUMBTRACK comes from.
        slider->setTracking(true);
        if (vertical) {
            // the minimum at the top, and Up moves toward it, as on the platform
            slider->setInvertedAppearance(true);
            // Makes Qt map the Up key to a single step down in value: Up at 10 gives 9 and
            // TB_LINEUP.
            slider->setInvertedControls(true);
        }
        ApplyTicks();
        inner = slider;
        // Focus given to the host window passes to the slider, so key presses arrive there.
        host->setFocusProxy(slider);
        QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                         [this](int action) { Action(action); });
        // A drag ends here and not in Action: the final position goes out first, then the end
        // code. The slider is also the context object, so both connections end when it is
        // destroyed.
        QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [this] {
            SendScroll(hwnd, vertical, TB_THUMBPOSITION, slider->value());
            SendScroll(hwnd, vertical, TB_ENDTRACK, slider->value());
        });
        slider->show();
    }

    // Reads the style afresh on each call and takes the first match, so TBS_NOTICKS wins over
    // TBS_BOTH, and that over TBS_TOP. On a vertical slider Qt treats above and below as left and
    // right.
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
        // Without TBS_AUTOTICKS the interval is the whole range, which leaves marks only at the
        // two ends. For 0 to 200 with a frequency of 10, the interval is 10 with the style and 200
        // without it. It is kept at 1 or more because Qt takes 0 as a request to choose an
        // interval itself.
        slider->setTickInterval((style & TBS_AUTOTICKS) ? std::max(1, ticFreq) : range);
    }

    // Translates a Qt slider action into a TB_ code. Qt emits the signal after moving
    // sliderPosition but before copying it to value, so the value is brought up to date before the
    // parent is told. A key or page step is complete at once and sends TB_ENDTRACK straight after
    // its code: Right at 50 sends TB_LINEDOWN with 51, then TB_ENDTRACK with 51.
    void Action(int action) {
        if (setting)
            return;
        int code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = TB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = TB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = TB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = TB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = TB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = TB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = TB_THUMBTRACK;
            break;
        default:
            return;
        }
        // the parent reads the new position while it handles the notification
        slider->setValue(slider->sliderPosition());
        SendScroll(hwnd, vertical, code, slider->value());
        if (code != TB_THUMBTRACK)
            SendScroll(hwnd, vertical, TB_ENDTRACK, slider->value());
    }

    // A maximum below the minimum is raised to it, so 150 and 100 give 150 to 150. Qt also pulls
    // the current value into the new range, which is why the flag is held. The ticks come last
    // because their interval may depend on the new range.
    void SetRange(int lo, int hi) {
        setting = true;
        slider->setRange(lo, std::max(lo, hi));
        setting = false;
        ApplyTicks();
    }

    // Assumes the message is handled; the default branch alone takes that back.
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case TBM_GETPOS:
            return slider->value();
        case TBM_SETPOS:
            setting = true;
            // Qt clamps the value to the range: 250 in a range of 0 to 200 becomes 200.
            slider->setValue(static_cast<int>(lParam));
            setting = false;
            return 0;
        case TBM_GETRANGEMIN:
            return slider->minimum();
        case TBM_GETRANGEMAX:
            return slider->maximum();
        case TBM_SETRANGE:
            // The minimum is in the low word and the maximum in the high word. The casts to short
            // keep the sign, so 0xFFFB is read as -5.
            SetRange(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return 0;
        case TBM_SETRANGEMIN:
            // The other bound is read back from the slider, so a minimum above the current maximum
            // lifts the maximum with it.
            SetRange(static_cast<int>(lParam), slider->maximum());
            return 0;
        case TBM_SETRANGEMAX:
            SetRange(slider->minimum(), static_cast<int>(lParam));
            return 0;
        case TBM_SETLINESIZE: {
            int old = slider->singleStep();
            slider->setSingleStep(static_cast<int>(lParam));
            return old;
        }
        case TBM_GETLINESIZE:
            return slider->singleStep();
        case TBM_SETPAGESIZE: {
            int old = slider->pageStep();
            slider->setPageStep(static_cast<int>(lParam));
            return old;
        }
        case TBM_GETPAGESIZE:
            return slider->pageStep();
        case TBM_SETTICFREQ:
            ticFreq = static_cast<int>(wParam);
            ApplyTicks();
            return 0;
        case TBM_SETTIC:
            return lParam >= slider->minimum() && lParam <= slider->maximum() ? TRUE : FALSE;
        case TBM_CLEARTICS:
            return 0;
        case TBM_SETSEL:
            selStart = static_cast<short>(LOWORD(lParam));
            selEnd = static_cast<short>(HIWORD(lParam));
            // In the selection messages wParam asks for a repaint. Without it the new values are
            // stored and appear when the slider is next painted.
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
        case TBM_GETSELSTART:
            return selStart;
        case TBM_GETSELEND:
            return selEnd;
        case TBM_CLEARSEL:
            selStart = selEnd = 0;
            if (wParam)
                slider->update();
            return 0;
        default:
            handled = false;
            return 0;
        }
    }
};

// Defined below Trackbar because it reads that type's members, for which the forward declaration
// is not enough. The base class paints first, so the selection bar lies on top.
void TrackSlider::paintEvent(QPaintEvent* e) {
    QSlider::paintEvent(e);
    if (!m_tb || !m_tb->hwnd || !(StyleOf(m_tb->hwnd) & TBS_ENABLESELRANGE))
        return;
    // Clamping only for the drawing leaves the stored selection intact if the range is later
    // widened.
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
        // The handle's centre travels the groove less one handle width, starting half a handle in.
        // With a groove at 0 that is 200 wide, a handle of 20 and a range of 0 to 100, value 30
        // falls at 10 + 54 = 64.
        int span = groove.width() - handle.width();
        int x0 = groove.x() + handle.width() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span, opt.upsideDown);
        int x1 = groove.x() + handle.width() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span, opt.upsideDown);
        // When the slider is drawn upside down, as in a right-to-left layout, x0 lies right of x1,
        // so the two are put in order. A QRect made from two points includes both, which makes the
        // bar five pixels thick.
        p.fillRect(QRect(QPoint(std::min(x0, x1), groove.center().y() - 2),
                         QPoint(std::max(x0, x1), groove.center().y() + 2)),
                   c);
    } else {
        int span = groove.height() - handle.height();
        int y0 = groove.y() + handle.height() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span, opt.upsideDown);
        int y1 = groove.y() + handle.height() / 2 +
                 QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span, opt.upsideDown);
        p.fillRect(QRect(QPoint(groove.center().x() - 2, std::min(y0, y1)),
                         QPoint(groove.center().x() + 2, std::max(y0, y1))),
                   c);
    }
}
} // namespace

// Ties the class name to Trackbar; CSliderCtrl::Create asks for a window of that same name.
void RegisterTrackbarClass() {
    RegisterOne(TRACKBAR_CLASS, &ControlWndProc<Trackbar>);
}
} // namespace dict::ui::commctrl

using namespace dict::ui;
using namespace dict::ui::commctrl;

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, TRACKBAR_CLASS, style, rect, parent, id);
}
int CSliderCtrl::GetPos() const {
    return static_cast<int>(SendMessage(TBM_GETPOS));
}
void CSliderCtrl::SetPos(int pos) {
    SendMessage(TBM_SETPOS, TRUE, pos);
}
// Sends the minimum first, then the maximum. Going from 0 to 100 to a range of 150 to 200 passes
// through 150 to 150, and the second message then opens it to 200.
void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maximum);
}
void CSliderCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = GetRangeMin();
    maximum = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(SendMessage(TBM_GETRANGEMIN));
}
int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(SendMessage(TBM_GETRANGEMAX));
}
void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) {
    SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(redraw), minimum);
}
void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) {
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maximum);
}
int CSliderCtrl::SetLineSize(int size) {
    return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size));
}
int CSliderCtrl::GetLineSize() const {
    return static_cast<int>(SendMessage(TBM_GETLINESIZE));
}
int CSliderCtrl::SetPageSize(int size) {
    return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size));
}
int CSliderCtrl::GetPageSize() const {
    return static_cast<int>(SendMessage(TBM_GETPAGESIZE));
}
// The frequency travels in wParam, where the handler reads it, and shows only under TBS_AUTOTICKS.
void CSliderCtrl::SetTicFreq(int freq) {
    SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq));
}
BOOL CSliderCtrl::SetTic(int pos) {
    return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, pos));
}
void CSliderCtrl::ClearTics(BOOL redraw) {
    SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(redraw));
}
// Only the second message asks for a repaint, so both ends are stored before the bar is drawn
// again.
void CSliderCtrl::SetSelection(int first, int last) {
    SendMessage(TBM_SETSELSTART, FALSE, first);
    SendMessage(TBM_SETSELEND, TRUE, last);
}
void CSliderCtrl::GetSelection(int& first, int& last) const {
    first = static_cast<int>(SendMessage(TBM_GETSELSTART));
    last = static_cast<int>(SendMessage(TBM_GETSELEND));
}
void CSliderCtrl::ClearSel(BOOL redraw) {
    SendMessage(TBM_CLEARSEL, static_cast<WPARAM>(redraw));
}
