/*
 * Remembers per window what was last sent to it and skips the window call when the new value is
 * the same. Each setter gets the window's record from Entry, compares, makes the call and only
 * then stores the value. Changes made to a control without going through the map are not noticed,
 * so a later setter may skip a call because of the old record. SetButton and Enable share the
 * enabled field, SetButton and SetImage the image field.
 */
#include "CtrlStateMap.h"

CCtrlStateMap::CCtrlStateMap() {
    m_entries.reserve(static_cast<size_t>(m_capacity));
}

const CCtrlState* CCtrlStateMap::Find(HWND window) const {
    for (const auto& e : m_entries)
        if (e->window == window)
            return e.get();
    return nullptr;
}

CCtrlState& CCtrlStateMap::Entry(HWND window) {
    for (auto& e : m_entries)
        if (e->window == window)
            return *e;
    // m_capacity is the map's own count, raised in steps of 10: the 11th window takes it from 10
    // to 20.
    if (static_cast<int>(m_entries.size()) >= m_capacity) {
        m_capacity += 10;
        m_entries.reserve(static_cast<size_t>(m_capacity));
    }
    auto e = std::make_unique<CCtrlState>();
    e->window = window;
    // Records are held by pointer, so references to them survive a reallocation of the vector.
    m_entries.push_back(std::move(e));
    return *m_entries.back();
}

HANDLE CCtrlStateMap::SetButton(CWnd* control, BOOL enabled, HANDLE imageOn, HANDLE imageOff) {
    if (!control)
        return nullptr;
    HWND w = control->GetSafeHwnd();
    CCtrlState& e = Entry(w);
    if (!::IsWindow(w))
        return nullptr;
    // Reduced to 0 or 1, so that any non-zero BOOL compares equal and none matches the unknown -1.
    const int on = enabled ? 1 : 0;
    HANDLE image = on ? imageOn : imageOff;
    // A change of either value sends both the image and the enabled state.
    if (e.enabled == on && e.image == reinterpret_cast<INT_PTR>(image))
        return nullptr;
    HANDLE previous = reinterpret_cast<HANDLE>(
        ::SendMessage(w, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image)));
    ::EnableWindow(w, on);
    e.enabled = on;
    e.image = reinterpret_cast<INT_PTR>(image);
    return previous;
}

void CCtrlStateMap::Enable(CWnd* control, BOOL enabled) {
    if (!control)
        return;
    HWND w = control->GetSafeHwnd();
    CCtrlState& e = Entry(w);
    const int on = enabled ? 1 : 0;
    if (!::IsWindow(w) || e.enabled == on)
        return;
    ::EnableWindow(w, on);
    e.enabled = on;
}

void CCtrlStateMap::SetImage(CWnd* control, HANDLE image) {
    if (!control)
        return;
    HWND w = control->GetSafeHwnd();
    CCtrlState& e = Entry(w);
    if (!::IsWindow(w) || e.image == reinterpret_cast<INT_PTR>(image))
        return;
    ::SendMessage(w, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    e.image = reinterpret_cast<INT_PTR>(image);
}

void CCtrlStateMap::SetText(CWnd* control, const char* text) {
    if (!control || !text)
        return;
    HWND w = control->GetSafeHwnd();
    CCtrlState& e = Entry(w);
    if (!::IsWindow(w))
        return;
    // An unset text differs from an empty one, so the first SetText is sent even for "".
    if (e.text && *e.text == text)
        return;
    ::SetWindowText(w, text);
    e.text = CString(text);
}

void CCtrlStateMap::Show(CWnd* control, int show) {
    if (!control)
        return;
    HWND w = control->GetSafeHwnd();
    CCtrlState& e = Entry(w);
    // Compares show commands, not visibility: two different commands that both show the window are
    // both sent.
    if (!::IsWindow(w) || e.show == show)
        return;
    ::ShowWindow(w, show);
    e.show = show;
}

void CCtrlStateMap::ForgetImages() {
    for (auto& e : m_entries)
        e->image = -1;
}
