// The progress bar control over a QProgressBar: range, position and steps.

#include "CommCtrlImpl.h"

#include <QProgressBar>

#include <algorithm>

namespace dict::ui::commctrl {
namespace {

// Holds the state behind one progress bar. The numbers here are the authority and the QProgressBar
// is only a view that Show refreshes, so code that changes lo, hi or pos must call Show
// afterwards.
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
        // Qt gets an upper end no lower than lo. With lo 50 and hi 10 the bar spans 50 to 50,
        // while pos may still hold 10 to 50.
        bar->setRange(lo, std::max(lo, hi));
        bar->setValue(std::clamp(pos, lo, std::max(lo, hi)));
    }
    // Clamps to the range whichever end is larger and returns the position before the change,
    // which PBM_SETPOS and PBM_DELTAPOS pass on.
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
            // The old range is packed before it is overwritten, low word lo and high word hi; ends
            // beyond 16 bits are cut.
            LRESULT old = MAKELRESULT(static_cast<WORD>(lo), static_cast<WORD>(hi));
            if (msg == PBM_SETRANGE) {
                // The cast to short restores the sign: -5 travels as 0xFFFB and comes back as -5.
                lo = static_cast<short>(LOWORD(lParam));
                hi = static_cast<short>(HIWORD(lParam));
            } else {
                lo = static_cast<int>(wParam);
                hi = static_cast<int>(lParam);
            }
            // A narrower range pulls the position in: 80 becomes 50 when the range shrinks to 0 to
            // 50.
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
        case PBM_SETPOS:
            return SetPos(static_cast<int>(wParam));
        case PBM_DELTAPOS:
            return SetPos(pos + static_cast<int>(wParam));
        case PBM_GETPOS:
            return pos;
        case PBM_SETSTEP: {
            int old = step;
            step = static_cast<int>(wParam);
            return old;
        }
        case PBM_STEPIT: {
            int old = pos;
            int next = pos + step;
            // With range 0 to 50, position 45 and step 10, next is 55, which is 5 past the end and
            // becomes 0 + 5 = 5. A negative step does not wrap; SetPos stops it at the low end.
            if (next > std::max(lo, hi))
                next = lo + (next - std::max(lo, hi)); // starts over from the beginning
            SetPos(next);
            return old;
        }
        default:
            // Tells the caller that this control did not process the message.
            handled = false;
            return 0;
        }
    }
};
} // namespace

void RegisterProgressClass() {
    RegisterOne(PROGRESS_CLASS, &ControlWndProc<Progress>);
}
} // namespace dict::ui::commctrl

using namespace dict::ui;
using namespace dict::ui::commctrl;

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, PROGRESS_CLASS, style, rect, parent, id);
}
void CProgressCtrl::SetRange(short lower, short upper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}
void CProgressCtrl::SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE r{};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
    lower = r.iLow;
    upper = r.iHigh;
}
int CProgressCtrl::GetPos() const {
    return static_cast<int>(SendMessage(PBM_GETPOS));
}
int CProgressCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
}
int CProgressCtrl::OffsetPos(int delta) {
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
}
int CProgressCtrl::SetStep(int step) {
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step)));
}
int CProgressCtrl::StepIt() {
    return static_cast<int>(SendMessage(PBM_STEPIT));
}
