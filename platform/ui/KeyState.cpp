// The state of the keyboard's keys and the mouse's buttons (GetKeyState, GetAsyncKeyState) and
// the place of the cursor (SetCursorPos). On the X desktop the server is asked, so that a key
// held down before the program started (SHIFT at start) is seen; elsewhere (the offscreen
// platform) the key and mouse events this process received tell it.

#include "Keyboard.h"
#include "UiCore.h"

#include <QCursor>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {
bool ButtonDown(UINT vk) {
    int x = 0, y = 0;
    uint16_t mask = 0;
    if (dict::ui::XPointerState(x, y, mask)) {
        switch (vk) {
        case VK_LBUTTON:
            return (mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
        case VK_MBUTTON:
            return (mask & XCB_KEY_BUT_MASK_BUTTON_2) != 0;
        default:
            return (mask & XCB_KEY_BUT_MASK_BUTTON_3) != 0;
        }
    }
    const Qt::MouseButtons b = QGuiApplication::mouseButtons();
    switch (vk) {
    case VK_LBUTTON:
        return (b & Qt::LeftButton) != 0;
    case VK_MBUTTON:
        return (b & Qt::MiddleButton) != 0;
    default:
        return (b & Qt::RightButton) != 0;
    }
}

// SHIFT, CTRL and ALT without a side: the X server's modifier mask, or Qt's.
bool ModifierDown(UINT vk) {
    int x = 0, y = 0;
    uint16_t mask = 0;
    if (dict::ui::XPointerState(x, y, mask)) {
        switch (vk) {
        case VK_SHIFT:
            return (mask & XCB_MOD_MASK_SHIFT) != 0;
        case VK_CONTROL:
            return (mask & XCB_MOD_MASK_CONTROL) != 0;
        default:
            return (mask & XCB_MOD_MASK_1) != 0;
        }
    }
    const Qt::KeyboardModifiers m =
        QGuiApplication::queryKeyboardModifiers() | Qt::KeyboardModifiers(dict::ui::KeyMessageModifiers());
    switch (vk) {
    case VK_SHIFT:
        return (m & Qt::ShiftModifier) != 0;
    case VK_CONTROL:
        return (m & Qt::ControlModifier) != 0;
    default:
        return (m & Qt::AltModifier) != 0;
    }
}

bool IsDown(int vk) {
    if (vk <= 0 || vk > 0xFF)
        return false;
    dict::ui::EnsureApp();
    const UINT k = static_cast<UINT>(vk);
    switch (k) {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
        return ButtonDown(k);
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
        return ModifierDown(k);
    default:
        break;
    }
    bool down = false;
    if (dict::ui::XKeyDown(k, down))
        return down;
    return dict::ui::KeyDownFromEvents(k);
}

// The toggled state of the lock keys (bit 0 of GetKeyState).
bool IsToggled(int vk) {
    int x = 0, y = 0;
    uint16_t mask = 0;
    if (!dict::ui::XPointerState(x, y, mask))
        return false;
    if (vk == VK_CAPITAL)
        return (mask & XCB_MOD_MASK_LOCK) != 0;
    if (vk == VK_NUMLOCK)
        return (mask & XCB_MOD_MASK_2) != 0;
    return false;
}
} // namespace

SHORT GetAsyncKeyState(int vk) {
    return IsDown(vk) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int vk) {
    SHORT s = IsDown(vk) ? static_cast<SHORT>(0x8000) : 0;
    if (IsToggled(vk))
        s = static_cast<SHORT>(s | 1);
    return s;
}

BOOL SetCursorPos(int x, int y) {
    dict::ui::EnsureApp();
    if (!dict::ui::XWarpPointer(x, y))
        QCursor::setPos(x, y);
    return TRUE;
}
