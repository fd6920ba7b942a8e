#pragma once
// The last enabled state, image, text and show command given to each child control that a view
// drives on every refresh, so that a window call is made only when a value really changes.

#include "CString.h"
#include "Wnd.h"

#include <memory>
#include <optional>
#include <vector>

struct CCtrlState {
    HWND window = nullptr;
    int enabled = -1;   // -1: not yet known
    INT_PTR image = -1; // -1: not yet known
    std::optional<CString> text;
    int show = -1; // -1: not yet known
    RECT rect{0, 0, 0, 0};
};

class CCtrlStateMap {
public:
    CCtrlStateMap();
    CCtrlStateMap(const CCtrlStateMap&) = delete;
    CCtrlStateMap& operator=(const CCtrlStateMap&) = delete;

    // Every operation does nothing for a null control.
    // The image is the first when enabled, else the second; the previous image the button
    // reported, 0 when nothing was sent.
    HANDLE SetButton(CWnd* control, BOOL enabled, HANDLE imageOn, HANDLE imageOff);
    void Enable(CWnd* control, BOOL enabled);
    void SetImage(CWnd* control, HANDLE image);
    void SetText(CWnd* control, const char* text);
    void Show(CWnd* control, int show);
    // Every cached image becomes unknown (after the images were reloaded).
    void ForgetImages();

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    int GetCapacity() const { return m_capacity; }
    // The entry of a window, or null.
    const CCtrlState* Find(HWND window) const;

private:
    CCtrlState& Entry(HWND window);

    std::vector<std::unique_ptr<CCtrlState>> m_entries;
    int m_capacity = 10;
};
