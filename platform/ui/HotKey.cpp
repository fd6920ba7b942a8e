/*
 * Grabs key combinations on the X root window over a connection of its own, turns their presses
 * into WM_HOTKEY messages, and answers pointer and key state questions over the same connection.
 * RegisterHotKey translates the virtual key to a key sym and then to key codes, grabs these and
 * records them in g_regs. A thread reads the presses, looks them up in g_regs and posts the
 * message, so g_lock guards that list between it and the callers. The connection is opened on
 * first use; where that fails, registrations end in ERROR_NOT_SUPPORTED and the query functions
 * return false.
 */
#include "HotKey.h"

#include "Keyboard.h"

#include "UiCore.h"

#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dict::ui {
namespace {
// One live registration. modifiers is stored already cut down to the four MOD_ bits and vk to its
// low byte, which lets InjectHotKey compare them directly. The key codes are kept so that
// UnregisterHotKey releases exactly what was grabbed, even if the keyboard map has changed since.
struct HotKeyReg {
    HWND hwnd;
    int id;
    UINT modifiers; // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
    UINT vk;
    std::vector<xcb_keycode_t> keycodes; // grabbed on the X desktop
};

// Held while g_regs is read or changed, by callers and by the event thread, but not across X
// requests or PostMessage.
std::mutex g_lock;
std::vector<HotKeyReg> g_regs;

// Drops flags such as MOD_NOREPEAT, which would otherwise make two registrations of one
// combination look different.
constexpr UINT kModMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

// Letters map to the lower-case syms, as these stand in the unshifted column of the keyboard map:
// 'C' (0x43) gives XK_a + 2, which is XK_c. The arithmetic works because X numbers these syms
// consecutively, so 0x74 gives XK_F1 + 4, XK_F5. A result of 0 means no mapping, and both callers
// fail on it.
xcb_keysym_t KeysymOf(UINT vk) {
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87) // F1 ... F24
        return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) // the number pad's digits
        return XK_KP_0 + (vk - 0x60);
    switch (vk) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x13:
        return XK_Pause;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x21:
        return XK_Prior;
    case 0x22:
        return XK_Next;
    case 0x23:
        return XK_End;
    case 0x24:
        return XK_Home;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2C:
        return XK_Print;
    case 0x2D:
        return XK_Insert;
    case 0x2E:
        return XK_Delete;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case 0x6E:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    default:
        return 0;
    }
}

// X has no mask bits named Alt or Win; this takes the usual layout, Alt on Mod1 and the Windows
// key on Mod4. OnPress compares the result with the event's state, so both must be limited to the
// same four bits.
uint16_t XMods(UINT m) {
    uint16_t x = 0;
    if (m & MOD_SHIFT)
        x |= XCB_MOD_MASK_SHIFT;
    if (m & MOD_CONTROL)
        x |= XCB_MOD_MASK_CONTROL;
    if (m & MOD_ALT)
        x |= XCB_MOD_MASK_1;
    if (m & MOD_WIN)
        x |= XCB_MOD_MASK_4;
    return x;
}

// Caps Lock and Num Lock must not hide a key: each grab is made with every combination of them.
const uint16_t kLockCombos[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The keys grabbed on the X desktop: one connection of our own, whose events a thread reads.
class XGrabber {
public:
    // Opens the connection on the first call only. A failure is remembered too: g stays null and
    // later calls return null without another attempt. EnsureApp comes first because the platform
    // name needs the application.
    static XGrabber* Get() {
        static std::once_flag once;
        static std::unique_ptr<XGrabber> g;
        std::call_once(once, [] {
            EnsureApp();
            if (QGuiApplication::platformName() != QLatin1String("xcb"))
                return;
            auto x = std::unique_ptr<XGrabber>(new XGrabber);
            if (x->Open())
                g = std::move(x);
        });
        return g.get();
    }
    // The order matters. The stop flag is set before the byte is written, so the thread, woken
    // from its endless poll, sees it and ends; the connection and the pipe are released after the
    // join, as the thread uses both. This also cleans up after an Open that failed half way, hence
    // the test on each member.
    ~XGrabber() {
        m_stop = true;
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], "x", 1);
        if (m_thread.joinable())
            m_thread.join();
        if (m_conn)
            xcb_disconnect(m_conn);
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

    // The key codes that give the key sym (any column of the keyboard map).
    std::vector<xcb_keycode_t> KeycodesOf(xcb_keysym_t sym) {
        std::vector<xcb_keycode_t> out;
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        // Both ends are included, so codes 8 to 255 make 248.
        int count = setup->max_keycode - setup->min_keycode + 1;
        auto cookie = xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<uint8_t>(count));
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(m_conn, cookie, nullptr);
        if (!reply)
            return out;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        int per = reply->keysyms_per_keycode;
        int total = xcb_get_keyboard_mapping_keysyms_length(reply);
        // The reply is a flat table with per syms for each code: for code min + k the unshifted
        // sym is at k * per and the shifted one right after it. These two are compared, and the
        // break lists a code once even if both match.
        for (int k = 0; k < count && (k + 1) * per <= total; ++k)
            for (int j = 0; j < per && j < 2; ++j)
                if (syms[k * per + j] == sym) {
                    out.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + k));
                    break;
                }
        free(reply);
        return out;
    }

    // Grabs every code with every lock combination; all or none.
    bool Grab(const std::vector<xcb_keycode_t>& codes, uint16_t mods) {
        // What has been grabbed so far, to be undone when a later grab is refused.
        std::vector<std::pair<xcb_keycode_t, uint16_t>> done;
        for (xcb_keycode_t code : codes)
            for (uint16_t lock : kLockCombos) {
                // The checked form waits for the server's verdict, since a combination held by
                // another client shows up only as an error.
                auto c = xcb_grab_key_checked(m_conn, 1, m_root, mods | lock, code, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* e = xcb_request_check(m_conn, c)) {
                    free(e);
                    for (auto& d : done)
                        xcb_ungrab_key(m_conn, d.first, m_root, d.second);
                    xcb_flush(m_conn);
                    return false;
                }
                done.emplace_back(code, mods | lock);
            }
        return true;
    }

    // Must get the same codes and modifiers as Grab, or some lock variants stay held; one code
    // means four requests. The flush sends them now, as nothing here waits for a reply.
    void Ungrab(const std::vector<xcb_keycode_t>& codes, uint16_t mods) {
        for (xcb_keycode_t code : codes)
            for (uint16_t lock : kLockCombos)
                xcb_ungrab_key(m_conn, code, m_root, mods | lock);
        xcb_flush(m_conn);
    }

    // The pointer's place on the screen and the state mask of its buttons and the modifiers.
    bool QueryPointer(int& x, int& y, uint16_t& mask) {
        auto* r = xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr);
        // Without a reply the outputs stay untouched.
        if (!r)
            return false;
        x = r->root_x;
        y = r->root_y;
        mask = r->mask;
        free(r);
        return true;
    }

    // Puts the pointer at a screen position.
    bool WarpPointer(int x, int y) {
        xcb_void_cookie_t c = xcb_warp_pointer_checked(m_conn, XCB_NONE, m_root, 0, 0, 0, 0,
                                                       static_cast<int16_t>(x), static_cast<int16_t>(y));
        // waits until the server has done it: who asks next sees the new place
        xcb_generic_error_t* e = xcb_request_check(m_conn, c);
        const bool ok = e == nullptr;
        free(e);
        return ok;
    }

    // Whether any key that gives the key sym is down.
    bool KeyDown(xcb_keysym_t sym, bool& down) {
        std::vector<xcb_keycode_t> codes = KeycodesOf(sym);
        auto* r = xcb_query_keymap_reply(m_conn, xcb_query_keymap(m_conn), nullptr);
        if (!r)
            return false;
        // The reply holds one bit per key code: code 38 is bit 6 of byte 4. A sym that no key
        // gives leaves down false but still counts as an answer.
        down = false;
        for (xcb_keycode_t k : codes)
            if (r->keys[k / 8] & (1u << (k % 8)))
                down = true;
        free(r);
        return true;
    }

private:
    XGrabber() = default;
    bool Open() {
        int screen = 0;
        m_conn = xcb_connect(nullptr, &screen);
        if (!m_conn || xcb_connection_has_error(m_conn))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        // Moves on to the default screen that xcb_connect reported, as each screen has its own
        // root window.
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return false;
        m_root = it.data->root;
        // The pipe exists to end the thread, whose poll has no timeout and would otherwise sleep
        // until the next X event.
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        // Started last, when the connection, the root window and the pipe are all set.
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    // Events that xcb has already read into its queue do not make the socket readable, so the
    // queue is emptied before each poll. An interrupted poll just goes round again; a broken
    // connection ends the thread.
    void Run() {
        pollfd p[2] = {{xcb_get_file_descriptor(m_conn), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        while (!m_stop) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
                if ((e->response_type & 0x7F) == XCB_KEY_PRESS)
                    OnPress(*reinterpret_cast<xcb_key_press_event_t*>(e));
                free(e);
            }
            if (xcb_connection_has_error(m_conn))
                return;
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                return;
        }
    }

    // Lock and button bits are dropped from the state, so Ctrl+K with Caps Lock on still matches a
    // registration for Ctrl+K. The target is copied out under the lock and the message is posted
    // after its release. For Ctrl+K, lParam is 0x004B0002.
    void OnPress(const xcb_key_press_event_t& e) {
        uint16_t mods =
            e.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        HWND target = nullptr;
        int id = 0;
        UINT m = 0, vk = 0;
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (const HotKeyReg& r : g_regs)
                if (XMods(r.modifiers) == mods)
                    for (xcb_keycode_t k : r.keycodes)
                        if (k == e.detail) {
                            target = r.hwnd;
                            id = r.id;
                            m = r.modifiers & kModMask;
                            vk = r.vk;
                        }
        }
        if (target)
            PostMessage(target, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(m, vk));
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace

bool XPointerState(int& x, int& y, uint16_t& mask) {
    XGrabber* g = XGrabber::Get();
    return g && g->QueryPointer(x, y, mask);
}

bool XWarpPointer(int x, int y) {
    XGrabber* g = XGrabber::Get();
    return g && g->WarpPointer(x, y);
}

// Modifiers with a side have syms of their own; other keys go through KeysymOf. A false result
// means that there is no answer, not that the key is up, and down is then not set.
bool XKeyDown(UINT vk, bool& down) {
    XGrabber* g = XGrabber::Get();
    if (!g)
        return false;
    xcb_keysym_t sym = 0;
    switch (vk) {
    case VK_LSHIFT:
        sym = XK_Shift_L;
        break;
    case VK_RSHIFT:
        sym = XK_Shift_R;
        break;
    case VK_LCONTROL:
        sym = XK_Control_L;
        break;
    case VK_RCONTROL:
        sym = XK_Control_R;
        break;
    case VK_LMENU:
        sym = XK_Alt_L;
        break;
    case VK_RMENU:
        sym = XK_Alt_R;
        break;
    default:
        sym = KeysymOf(vk);
        break;
    }
    return sym && g->KeyDown(sym, down);
}
} // namespace dict::ui

using namespace dict::ui;

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    UINT mods = modifiers & kModMask;
    vk &= 0xFF;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // A combination held by this process has to be found here: the X server refuses only grabs
        // that another client holds, and all of ours share one connection.
        for (const HotKeyReg& r : g_regs)
            if ((r.modifiers & kModMask) == mods && r.vk == vk) {
                SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
                return FALSE;
            }
    }
    XGrabber* x = XGrabber::Get();
    xcb_keysym_t sym = KeysymOf(vk);
    if (!x || !sym) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<xcb_keycode_t> codes = x->KeycodesOf(sym);
    // The sym is known, but no key of the present keyboard gives it.
    if (codes.empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!x->Grab(codes, XMods(mods))) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED); // another program holds it
        return FALSE;
    }
    std::lock_guard<std::mutex> g(g_lock);
    g_regs.push_back({hwnd, id, mods, vk, std::move(codes)});
    return TRUE;
}

// The registration leaves the list under the lock and the grab is released afterwards, so a late
// press finds no window to post to.
BOOL UnregisterHotKey(HWND hwnd, int id) {
    HotKeyReg gone{};
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = std::find_if(g_regs.begin(), g_regs.end(),
                               [&](const HotKeyReg& r) { return r.hwnd == hwnd && r.id == id; });
        if (it == g_regs.end()) {
            SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
            return FALSE;
        }
        gone = std::move(*it);
        g_regs.erase(it);
    }
    if (XGrabber* x = XGrabber::Get())
        x->Ungrab(gone.keycodes, XMods(gone.modifiers));
    return TRUE;
}

namespace dict::ui::test {
// Goes past X: it searches g_regs by virtual key instead of key code and posts the same message as
// OnPress.
bool InjectHotKey(UINT modifiers, UINT vk) {
    HWND target = nullptr;
    int id = 0;
    UINT mods = modifiers & kModMask;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const HotKeyReg& r : g_regs)
            if (r.modifiers == mods && r.vk == (vk & 0xFF)) {
                target = r.hwnd;
                id = r.id;
            }
    }
    return target && PostMessage(target, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(mods, vk & 0xFF));
}
} // namespace dict::ui::test
