// The status bar control: parts with their right edges and texts, or one simple text.

#include "CommCtrlImpl.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace dict::ui::commctrl {
namespace {

// State and drawing of one status bar. The messages in Handle change the fields, then Layout
// brings the labels in line with them.
struct StatusBar : Control {
    QWidget* box = nullptr;
    // Right edges in pixels, where a negative one means the bar's right end. edges and texts keep
    // the same length, at least 1, so texts[0] is there for WM_SETTEXT.
    std::vector<int> edges{-1};
    std::vector<std::string> texts{std::string()};
    // Grows and does not shrink: labels beyond the current number of parts are hidden and used
    // again later. The box is their Qt parent and deletes them.
    std::vector<QLabel*> labels;
    bool simple = false;
    // Kept apart from texts, so the parts show their old texts again when simple mode ends.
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
            // Markup in a text is shown as typed and not interpreted.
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
            // Edges beyond the box are cut to its width. With a box of 300 and edges 100, 200, -1
            // the labels start at 0, 100 and 200, each 98 wide after the gap of 2.
            int right = simple || edges[i] < 0 ? box->width() : std::min(edges[i], box->width());
            // An edge left of the one before it would give a negative width; it becomes 0.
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
            // A refused call returns before anything is changed, so the old parts stay.
            if (n <= 0 || n > 256 || !e)
                return FALSE;
            edges.assign(e, e + n);
            // Parts that remain keep their texts, and added ones start empty.
            texts.resize(static_cast<size_t>(n));
            Layout();
            return TRUE;
        }
        case SB_GETPARTS: {
            int n = static_cast<int>(wParam);
            // Fills at most n entries but returns the full number of parts. With room for 2 of 3
            // parts it writes 2 and returns 3; a null array just asks for the number.
            if (auto* e = reinterpret_cast<int*>(lParam))
                for (int i = 0; i < n && static_cast<size_t>(i) < edges.size(); ++i)
                    e[i] = edges[static_cast<size_t>(i)];
            return static_cast<LRESULT>(edges.size());
        }
        case SB_SETTEXT: {
            // The part is in the low byte. The type bits that SetText puts above it are dropped
            // here.
            int pane = static_cast<int>(wParam & 0xFF);
            std::string t = lParam ? reinterpret_cast<const char*>(lParam) : "";
            // Part 255 stands for the simple text. It is stored in either mode and shows once
            // SB_SIMPLE turns simple mode on.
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
                // The message carries no buffer size: the caller must have room for the text and
                // its terminator, which is why GetText asks for the length first.
                std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
            }
            // The high word, where the type is returned, is 0 because types are not stored.
            return MAKELRESULT(static_cast<WORD>(t.size()), 0);
        }
        case SB_SIMPLE:
            simple = wParam != 0;
            Layout();
            return 0;
        case WM_SETTEXT:
            texts[0] = lParam ? reinterpret_cast<const char*>(lParam) : "";
            Layout();
            handled = false; // the window keeps its text too
            return 0;
        default:
            handled = false;
            return 0;
        }
    }
};
} // namespace

void RegisterStatusBarClass() {
    RegisterOne(STATUSCLASSNAME, &ControlWndProc<StatusBar>);
}
} // namespace dict::ui::commctrl

using namespace dict::ui;
using namespace dict::ui::commctrl;

BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, STATUSCLASSNAME, style, rect, parent, id);
}
BOOL CStatusBarCtrl::SetParts(int count, const int* rightEdges) {
    return static_cast<BOOL>(
        SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
}
int CStatusBarCtrl::GetParts(int count, int* rightEdges) const {
    return static_cast<int>(
        SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
}
// The type shares wParam with the part number, so its bits must lie above the low byte or they
// would name another part.
BOOL CStatusBarCtrl::SetText(LPCTSTR text, int pane, int type) {
    return static_cast<BOOL>(
        SendMessage(SB_SETTEXT, static_cast<WPARAM>(pane | type), reinterpret_cast<LPARAM>(text)));
}
CString CStatusBarCtrl::GetText(int pane, int* type) const {
    LRESULT len = SendMessage(SB_GETTEXTLENGTH, static_cast<WPARAM>(pane));
    std::vector<char> buf(static_cast<size_t>(LOWORD(len)) + 1, 0);
    LRESULT r = SendMessage(SB_GETTEXT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(buf.data()));
    if (type)
        *type = HIWORD(r);
    return CString(buf.data());
}
void CStatusBarCtrl::SetSimple(BOOL simple) {
    SendMessage(SB_SIMPLE, static_cast<WPARAM>(simple));
}
