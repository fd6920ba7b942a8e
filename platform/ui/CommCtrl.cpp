// The common controls as window classes over Qt widgets: the plumbing every control shares
// (CommCtrlImpl.h) and the registration of the classes. Each control lives in a file of its
// own: ListCtrl, SliderCtrl (trackbar), ProgressCtrl, SpinButtonCtrl (up-down), HotKeyCtrl,
// StatusBarCtrl, ImageList, TreeView, ToolTip and the toolbar in ControlBar; the parent hears
// of events through WM_NOTIFY, WM_COMMAND and WM_HSCROLL / WM_VSCROLL as the platform's
// controls tell them.

#include "CommCtrlImpl.h"

#include <algorithm>
#include <cstring>

namespace dict::ui::commctrl {

std::map<HWND, std::unique_ptr<Control>>& Controls() {
    static std::map<HWND, std::unique_ptr<Control>> m;
    return m;
}

HWND ParentOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w && !w->destroying ? w->parent : nullptr;
}

UINT IdOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->id : 0;
}

DWORD StyleOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->style : 0;
}

LRESULT Notify(HWND hwnd, NMHDR& hdr, UINT code) {
    HWND parent = ParentOf(hwnd);
    if (!parent)
        return 0;
    hdr.hwndFrom = hwnd;
    hdr.idFrom = IdOf(hwnd);
    hdr.code = code;
    CallbackScope scope;
    return ::SendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

void SendScroll(HWND hwnd, bool vertical, int code, int pos) {
    HWND parent = ParentOf(hwnd);
    if (!parent)
        return;
    CallbackScope scope;
    ::SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                  reinterpret_cast<LPARAM>(hwnd));
}

int CopyOut(const std::string& s, LPSTR buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

QWidget* HostOf(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->client.data() : nullptr;
}

void RegisterOne(const char* name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    ::RegisterClass(&wc);
}

BOOL CreateControl(CWnd* self, const char* cls, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RegisterCommonControlClasses();
    return self->CreateEx(0, cls, "", style, rect, parent, id);
}
} // namespace dict::ui::commctrl

namespace dict::ui {
void RegisterCommonControlClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    commctrl::RegisterListViewClass();
    commctrl::RegisterTrackbarClass();
    commctrl::RegisterProgressClass();
    commctrl::RegisterUpDownClass();
    commctrl::RegisterHotKeyClass();
    commctrl::RegisterStatusBarClass();
    void RegisterToolBarClass();
    void RegisterToolTipClass();
    void RegisterTreeViewClass();
    RegisterToolBarClass();
    RegisterToolTipClass();
    RegisterTreeViewClass();
}
} // namespace dict::ui

void InitCommonControls() {
    dict::ui::RegisterCommonControlClasses();
}
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc)
        return FALSE;
    dict::ui::RegisterCommonControlClasses();
    return TRUE;
}
