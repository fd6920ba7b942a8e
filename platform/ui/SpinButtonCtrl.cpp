// The up-down control: two arrow buttons, a range and position, and a buddy window that shows it.

#include "CommCtrlImpl.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cstring>

namespace dict::ui::commctrl {
namespace {

// Steps an integer position through a range with two arrow buttons and can mirror it as text in a
// buddy window. A click runs Step, which takes up what was typed in the buddy, asks the parent
// through UDN_DELTAPOS, stores the new position, rewrites the buddy and sends a scroll message.
// With UDS_SETBUDDYINT the buddy's text counts as the position, so it is read before the position
// is used for a step or a query. The CSpinButtonCtrl methods at the end reach all this by UDM_
// messages.
struct UpDown : Control {
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    int lower = 100, upper = 0; // the platform's default range runs from 100 down to 0
    int pos = 0;
    // Null when there is no buddy. The handle is checked with IsWindow when it is set.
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
            // Holding a button down repeats its clicked signal, and so repeats Step.
            b->setAutoRepeat(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // A click on an arrow leaves the keyboard focus where it was, for instance in the
            // buddy being edited.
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
                // During auto-repeat Qt emits clicked while the button still counts as down, so
                // the end code goes out only with the click that follows the release. The parent's
                // handlers run inside Step, so hwnd is tested again first.
                if (hwnd && !b->isDown())
                    EndScroll();
            });
        inner = box;
        box->show();
        // Takes the window just before this one in the z-order, so the buddy has to exist before
        // the up-down control is created.
        if (StyleOf(hwnd) & UDS_AUTOBUDDY)
            SetBuddy(::GetWindow(hwnd, GW_HWNDPREV));
    }

    // The range may run backwards, so limits are compared through Lo and Hi: lower 100 and upper 0
    // give 0 and 100.
    int Lo() const { return std::min(lower, upper); }
    int Hi() const { return std::max(lower, upper); }

    void ShowInBuddy() {
        if (!buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT))
            return;
        ::SetWindowText(buddy, std::to_string(pos).c_str());
    }

    // Reads the buddy's number; false when its text is not one.
    bool ReadBuddy() {
        // With no buddy text to consult, the stored position stands and counts as good.
        if (!buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT))
            return true;
        char text[64] = {0};
        ::GetWindowText(buddy, text, sizeof text);
        std::string s;
        // Drops grouping characters, so "1,234" is read as 1234.
        for (const char* p = text; *p; ++p)
            if (*p != ',' && *p != '.' && *p != ' ')
                s += *p;
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        // The whole text must be a number. The test for empty is needed because strtol also stops
        // at the terminator there. On failure pos keeps its last value.
        if (s.empty() || *end)
            return false;
        // Typed numbers are held to the range: "25" with 0 to 10 gives 10.
        pos = static_cast<int>(std::clamp<long>(v, Lo(), Hi()));
        return true;
    }

    void Step(bool towardUpper) {
        ReadBuddy();
        int delta = (towardUpper == (upper >= lower)) ? 1 : -1;
        NMUPDOWN nm{};
        nm.iPos = pos;
        // The sign follows the direction of the range. With lower 100 and upper 0 the up arrow
        // gives -1, so 40 becomes 39.
        nm.iDelta = towardUpper ? (upper >= lower ? 1 : -1) : (upper >= lower ? -1 : 1);
        if (Notify(hwnd, nm.hdr, UDN_DELTAPOS))
            return; // the parent refused the change
        // Read back after the notification, so a step that the parent changed in the structure is
        // the one applied.
        delta = nm.iDelta;
        int next = pos + delta;
        if (next < Lo() || next > Hi()) {
            // In a range of 0 to 10, a step up from 10 gives 0 with UDS_WRAP and stays at 10
            // without it.
            if (StyleOf(hwnd) & UDS_WRAP)
                next = next < Lo() ? Hi() : Lo();
            else
                next = std::clamp(next, Lo(), Hi());
        }
        pos = next;
        // The buddy is rewritten before the scroll message, so a parent that reads its text in the
        // handler finds the new number.
        ShowInBuddy();
        SendScroll(hwnd, !Horizontal(), SB_THUMBPOSITION, pos);
    }
    void EndScroll() { SendScroll(hwnd, !Horizontal(), SB_ENDSCROLL, pos); }

    // Returns the previous buddy. A handle that is not a window is stored as null, which detaches
    // the buddy.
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
            // GetWindowRect gives screen coordinates, while MoveWindow on a child expects those of
            // the parent's client area.
            POINT tl{br.left, br.top};
            ::ScreenToClient(parent, &tl);
            int bw = br.right - br.left, bh = br.bottom - br.top, w = own.right - own.left;
            // The pair keeps the buddy's old outline. For a buddy 100 wide at x 10 and a control
            // 16 wide, right alignment leaves the buddy 84 wide and puts the control at 94; left
            // alignment puts the control at 10 and the buddy at 26.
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
            // The upper bound is in the low word here and the lower bound in the high word.
            upper = static_cast<short>(LOWORD(lParam));
            lower = static_cast<short>(HIWORD(lParam));
            pos = std::clamp(pos, Lo(), Hi());
            return 0;
        case UDM_GETRANGE:
            return MAKELRESULT(static_cast<WORD>(upper), static_cast<WORD>(lower));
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
            // UDM_SETPOS carries a signed 16-bit position in the low word; the 32-bit message uses
            // all of lParam.
            int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
            pos = std::clamp(v, Lo(), Hi());
            ShowInBuddy();
            return old;
        }
        case UDM_GETPOS: {
            bool ok = ReadBuddy();
            // The high word is the error flag: with "abc" in the buddy it is 1, and the low word
            // holds the last good position.
            return MAKELRESULT(static_cast<WORD>(pos), ok ? 0 : 1);
        }
        case UDM_GETPOS32: {
            bool ok = ReadBuddy();
            if (auto* e = reinterpret_cast<BOOL*>(lParam))
                *e = ok ? FALSE : TRUE;
            return pos;
        }
        case UDM_SETBUDDY:
            return reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(wParam)));
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(buddy);
        default:
            handled = false;
            return 0;
        }
    }
};
} // namespace

void RegisterUpDownClass() {
    RegisterOne(UPDOWN_CLASS, &ControlWndProc<UpDown>);
}
} // namespace dict::ui::commctrl

using namespace dict::ui;
using namespace dict::ui::commctrl;

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, UPDOWN_CLASS, style, rect, parent, id);
}
void CSpinButtonCtrl::SetRange(short lower, short upper) {
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(upper), static_cast<WORD>(lower)));
}
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}
// The handler writes straight into the caller's variables, and the 32-bit message keeps bounds
// that a 16-bit word would cut.
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
// Passes only 16 bits of the position; SetPos32 carries a full int.
int CSpinButtonCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(pos), 0)));
}
// Returns the packed result, so callers take the position with LOWORD and the error flag with
// HIWORD.
int CSpinButtonCtrl::GetPos() const {
    return static_cast<int>(SendMessage(UDM_GETPOS));
}
int CSpinButtonCtrl::SetPos32(int pos) {
    return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos));
}
// A null error pointer is allowed; the handler then skips the flag.
int CSpinButtonCtrl::GetPos32(BOOL* error) const {
    return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}
CWnd* CSpinButtonCtrl::GetBuddy() const {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)));
}
