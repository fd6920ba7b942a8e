#pragma once
// For tests on a real X desktop: a private Xvfb server on a display number of its own
// (parallel tests each start one), and the keyboard and pointer of that server driven through
// the XTest extension, as a person would. Header only: a test program that includes it links
// xcb and xcb-xtest.
//
// Construct the server before the first window is made: it points DISPLAY at itself and Qt at
// its xcb platform.

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dict::ui::test {

class XTestServer {
public:
    XTestServer() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        for (int attempt = 0; attempt < 10 && m_display.empty(); ++attempt)
            Start(300 + static_cast<int>((::getpid() * 7 + attempt * 7919) % 30000));
        if (m_display.empty())
            return;
        ::setenv("DISPLAY", m_display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_conn = xcb_connect(m_display.c_str(), nullptr);
        if (m_conn && xcb_connection_has_error(m_conn)) {
            xcb_disconnect(m_conn);
            m_conn = nullptr;
        }
    }
    ~XTestServer() {
        if (m_conn)
            xcb_disconnect(m_conn);
        Stop();
    }
    XTestServer(const XTestServer&) = delete;
    XTestServer& operator=(const XTestServer&) = delete;

    // The one server of this test process, started on first use and stopped at its end: the
    // program's connection to its X server lasts as long as the process.
    static XTestServer& Shared() {
        static XTestServer server;
        return server;
    }

    bool Ok() const { return !m_display.empty() && m_conn; }
    // Why a test on this server cannot run in this process, empty when it can: the program's
    // windows are on another platform already, or the server did not start.
    std::string Unusable() const {
        if (QCoreApplication::instance() && QGuiApplication::platformName() != QLatin1String("xcb"))
            return "the program already runs on another platform";
        return Ok() ? std::string() : "no Xvfb";
    }
    const std::string& Display() const { return m_display; }

    // Presses (down) or releases a key given by its keysym.
    bool Key(xcb_keysym_t sym, bool down) {
        xcb_keycode_t code = KeycodeOf(sym);
        if (!code)
            return false;
        return Fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, 0, 0);
    }
    // Moves the pointer to a screen position.
    bool MovePointer(int x, int y) {
        return Fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    }
    // Presses or releases a pointer button (1 left, 3 right).
    bool Button(int button, bool down) {
        return Fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), 0, 0);
    }
    // Where the server has the pointer.
    bool PointerAt(int& x, int& y) {
        if (!m_conn)
            return false;
        auto* r = xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, Root()), nullptr);
        if (!r)
            return false;
        x = r->root_x;
        y = r->root_y;
        free(r);
        return true;
    }

private:
    xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root; }
    bool Fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
        if (!m_conn)
            return false;
        xcb_generic_error_t* e = xcb_request_check(
            m_conn, xcb_test_fake_input_checked(m_conn, type, detail, XCB_CURRENT_TIME,
                                                type == XCB_MOTION_NOTIFY ? Root() : XCB_NONE, x, y, 0));
        if (e) {
            free(e);
            return false;
        }
        return true;
    }
    xcb_keycode_t KeycodeOf(xcb_keysym_t sym) {
        if (!m_conn)
            return 0;
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr);
        if (!map)
            return 0;
        xcb_keycode_t found = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * map->keysyms_per_keycode] == sym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        free(map);
        return found;
    }
    // Starts the server on :n; it reports the number on the pipe once it accepts clients.
    void Start(int n) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::string display = ":" + std::to_string(n);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the test
            std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0]; // kept open while the server runs: it writes to it more than once
        std::string said;
        char ch = 0;
        while (m_pid > 0 && said.size() < 16 && ::read(m_fd, &ch, 1) == 1 && ch != '\n')
            said += ch;
        if (ch == '\n' && std::atoi(said.c_str()) == n)
            m_display = display;
        else
            Stop(); // the number was taken, or the server failed
    }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_pid = -1;
        m_fd = -1;
    }
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_display;
    xcb_connection_t* m_conn = nullptr;
};

} // namespace dict::ui::test
