#pragma once
// Inside the common controls: what every control's file shares. Each control window is a
// plain child window of the layer whose procedure (ControlWndProc) creates the control's
// state and the Qt widget that fills it; the parent hears of events through Notify
// (WM_NOTIFY) and SendScroll (WM_HSCROLL / WM_VSCROLL). Not for use outside platform/ui.

#include "CommCtrl.h"

#include "UiCore.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dict::ui {
// The images of an image list (for the controls that draw them).
std::vector<QPixmap> ImageListImages(HIMAGELIST list);
} // namespace dict::ui

namespace dict::ui::commctrl {

// The state of one control window.
struct Control {
    HWND hwnd = nullptr;
    QPointer<QWidget> inner;
    virtual ~Control() = default;
    // handled: the message was the control's; the result is returned.
    virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
    virtual void Resized(int cx, int cy) {
        if (inner)
            inner->setGeometry(0, 0, cx, cy);
    }
};

// Every live control's state by its window.
std::map<HWND, std::unique_ptr<Control>>& Controls();

template <typename T> T* StateOf(HWND hwnd) {
    auto it = Controls().find(hwnd);
    return it == Controls().end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

// The window's parent; none while the window is being destroyed.
HWND ParentOf(HWND hwnd);
UINT IdOf(HWND hwnd);
DWORD StyleOf(HWND hwnd);
// The Qt widget the control's widget goes into.
QWidget* HostOf(HWND hwnd);

// Sends a WM_NOTIFY to the control's parent; its answer.
LRESULT Notify(HWND hwnd, NMHDR& hdr, UINT code);
// Sends the control's parent a WM_VSCROLL or WM_HSCROLL with the code and position.
void SendScroll(HWND hwnd, bool vertical, int code, int pos);
// Copies text into a caller's buffer of size chars (always terminated); the length copied.
int CopyOut(const std::string& s, LPSTR buffer, int size);

// An image list: images of one size.
struct ImageList {
    int cx = 16, cy = 16;
    UINT flags = 0;
    std::vector<QPixmap> images;
};
ImageList* ListOf(HIMAGELIST h);

// The window procedure of a control class whose state is T.
template <typename T> LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        auto c = std::make_unique<T>();
        c->hwnd = hwnd;
        T* raw = c.get();
        Controls()[hwnd] = std::move(c);
        raw->Create();
        RECT r{};
        ::GetClientRect(hwnd, &r);
        raw->Resized(r.right - r.left, r.bottom - r.top);
        return 0;
    }
    case WM_NCDESTROY: {
        auto it = Controls().find(hwnd);
        if (it != Controls().end()) {
            it->second->hwnd = nullptr;
            Controls().erase(it);
        }
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_SIZE:
        if (T* c = StateOf<T>(hwnd))
            c->Resized(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ENABLE:
        if (T* c = StateOf<T>(hwnd); c && c->inner)
            c->inner->setEnabled(wParam != 0);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    default:
        break;
    }
    if (T* c = StateOf<T>(hwnd)) {
        bool handled = false;
        LRESULT r = c->Handle(msg, wParam, lParam, handled);
        if (handled)
            return r;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Registers a global control class.
void RegisterOne(const char* name, WNDPROC proc);

// The control classes, one in each control's file.
void RegisterListViewClass();
void RegisterTrackbarClass();
void RegisterProgressClass();
void RegisterUpDownClass();
void RegisterHotKeyClass();
void RegisterStatusBarClass();

// Creates the window of a wrapper's control.
BOOL CreateControl(CWnd* self, const char* cls, DWORD style, const RECT& rect, CWnd* parent, UINT id);

} // namespace dict::ui::commctrl
