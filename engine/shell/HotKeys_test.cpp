// Global hot keys: loading and saving the table, the allowed codes and modifiers, and the
// system-wide registration on a real X desktop (a private Xvfb), including the hand-over to
// another running copy.

#include "HotKeys.h"

#include "BushNode.h"
#include "HotKey.h"
#include "RunAlone.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "XTestServer.h"

#include <QCoreApplication>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#ifdef DICT_HAVE_XTEST
#include <xcb/xtest.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using dict::ui::test::Pump;
using dict::ui::test::WaitFor;

namespace {
std::vector<HotKeyDef> Defaults(BOOL playerOnly = FALSE, const char* edition = "CORV") {
    return MakeDefHotKeys(playerOnly, edition);
}

CHotKeys Make(const std::vector<HotKeyDef>& defs) {
    return CHotKeys("HKValue", defs.data(), static_cast<int>(defs.size()));
}

void Store(BushPack& pack, std::vector<LONG> values) {
    pack.AddNode(std::make_unique<BushNode>("HKValue", values.data(), static_cast<int>(values.size())));
}

// A private X server for one test (parallel tests each start one), stopped at the end.
using XServer = dict::ui::test::XTestServer;

constexpr const char* kMainClass = "DictHotKeyTestMain";
std::vector<std::pair<WPARAM, LPARAM>> g_hotkeys;
int g_handOvers = 0;

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_HOTKEY) {
        g_hotkeys.emplace_back(w, l);
        return 0;
    }
    if (m == WM_HKREGISTER) {
        ++g_handOvers;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

HWND MakeMain() {
    WNDCLASS wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = kMainClass;
    RegisterClass(&wc);
    return CreateWindowEx(0, kMainClass, "main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                          nullptr, nullptr);
}

#ifdef DICT_HAVE_XTEST
// Presses and releases a key with modifiers on the X server, as a keyboard would.
bool PressOnX(std::initializer_list<xcb_keysym_t> mods, xcb_keysym_t key) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    auto code = [&](xcb_keysym_t sym) -> xcb_keycode_t {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count; ++k)
            if (syms[k * map->keysyms_per_keycode] == sym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + k);
        return 0;
    };
    std::vector<xcb_keycode_t> down;
    for (xcb_keysym_t m : mods)
        down.push_back(code(m));
    down.push_back(code(key));
    free(map);
    bool ok = std::find(down.begin(), down.end(), 0) == down.end();
    if (ok) {
        for (xcb_keycode_t k : down)
            xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, root, 0, 0, 0);
        for (auto it = down.rbegin(); it != down.rend(); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip
    }
    xcb_disconnect(c);
    return ok;
}
#endif

int RegisteredCount(const CHotKeys& keys) {
    int n = 0;
    for (int i = 0; i < keys.GetCount(); ++i)
        n += keys.IsRegistered(i) ? 1 : 0;
    return n;
}
} // namespace

TEST(HotKeys, TheDefaultListFollowsTheEdition) {
    dict::test::TestRoot root;
    auto all = Defaults();
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all[0].wCmd, 1);
    EXPECT_EQ(all[1].wCmd, 3);
    EXPECT_EQ(all[5].wDefCode, 0x0C24);
    EXPECT_EQ(Defaults(TRUE).size(), 13u);
    EXPECT_EQ(Defaults(FALSE, "ALKOR").size(), 12u);
    EXPECT_EQ(Defaults(TRUE, "GUNT").size(), 11u);
    CHotKeys keys = Make(all);
    EXPECT_EQ(keys.GetText(0), "Minimize / restore");
    EXPECT_EQ(keys.GetCmdText(14), "Autopause parameters");
    EXPECT_EQ(keys.GetCode(0), 0) << "no code before loading";
}

TEST(HotKeys, LoadingTakesStoredCodesAndDefaultsForTheRest) {
    dict::test::TestRoot root;
    CHotKeys keys = Make(Defaults());
    EXPECT_EQ(keys.Load(nullptr), 0);

    BushPack empty;
    EXPECT_EQ(keys.Load(&empty), 14);
    for (int i = 0; i < keys.GetCount(); ++i)
        EXPECT_EQ(keys.GetCode(i), keys.GetDefCode(i));

    BushPack pack;
    Store(pack, {(5 << 16) | 0, (2 << 16) | 0x0641, (77 << 16) | 0x0642});
    keys.Load(&pack);
    EXPECT_EQ(keys.GetCmdCode(5), 0) << "a stored 0 is no key";
    EXPECT_EQ(keys.GetCmdCode(2), 0x0641);
    EXPECT_EQ(keys.GetCmdCode(4), 0x0654);
    EXPECT_EQ(keys.FindCmd(77), -1);

    BushPack out;
    keys.Save(&out);
    const BushNode* node = out.FindNode("HKValue");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Ints().size(), 14u);
    EXPECT_EQ(node->Ints()[0], (1 << 16) | 0x0679);
    EXPECT_EQ(node->Ints()[4], (5 << 16) | 0) << "command 5 is saved with code 0";
    keys.SetCode(0, 0x0670);
    keys.Save(&out); // replaces the earlier option
    EXPECT_EQ(out.FindNode("HKValue")->Ints()[0], (1 << 16) | 0x0670);

    // a command the edition lacks is ignored
    CHotKeys alkor = Make(Defaults(FALSE, "ALKOR"));
    BushPack p13;
    Store(p13, {(13 << 16) | 0x0641});
    alkor.Load(&p13);
    EXPECT_EQ(alkor.FindCmd(13), -1);
    EXPECT_EQ(alkor.GetCmdCode(13), 0);

    // indexes out of range change nothing and read nothing
    int n = keys.GetCount();
    keys.SetCode(n, 0x0641);
    keys.SetCode(-1, 0x0641);
    EXPECT_EQ(keys.GetCode(n), 0);
    EXPECT_EQ(keys.GetDefCode(n), 0);
    EXPECT_EQ(keys.GetText(n), "");
    EXPECT_FALSE(keys.IsRegistered(n));
    EXPECT_FALSE(keys.IsCmdRegistered(99));
}

TEST(HotKeys, AllowedCodesAndModifiers) {
    struct {
        WORD code;
        BOOL allowed;
    } codes[] = {{0x0243, FALSE}, {0x0643, TRUE},  {0x0241, FALSE}, {0x025A, FALSE},
                 {0x092D, FALSE}, {0x0A2D, FALSE}, {0x082D, TRUE},  {0x0000, TRUE}};
    for (auto& c : codes)
        EXPECT_EQ(IsHotKeyAllowed(c.code), c.allowed) << std::hex << c.code;
    EXPECT_EQ(ConvHotKeyMods(6), static_cast<UINT>(MOD_CONTROL | MOD_ALT));
    EXPECT_EQ(ConvHotKeyMods(0x0C), static_cast<UINT>(MOD_ALT));
    EXPECT_EQ(ConvHotKeyMods(1), static_cast<UINT>(MOD_SHIFT));
    EXPECT_EQ(ConvHotKeyMods(0x12), static_cast<UINT>(0x10 | MOD_CONTROL));
}

TEST(HotKeys, WithoutADesktopThatGrabsKeysNothingIsRegisteredAndTheProgramGoesOn) {
    dict::test::TestRoot root;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    HWND main = MakeMain();
    CHotKeys keys = Make(Defaults());
    BushPack empty;
    keys.Load(&empty);
    EXPECT_EQ(keys.Register(main), 14);
    EXPECT_EQ(RegisteredCount(keys), 0);
    EXPECT_EQ(RegisterHotKey(main, 1, MOD_ALT, 'P'), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    keys.Unregister();
    DestroyWindow(main);
}

TEST(HotKeysOnX, KeysAreGrabbedPressesArriveAndASecondRegistrationFails) {
    if (dict::test::RunAlone(QCoreApplication::instance() != nullptr))
        return; // windows of another platform are up in this process already
    dict::test::TestRoot root;
    XServer x;
    if (!x.Ok())
        GTEST_SKIP() << "no X server for the test";
    HWND main = MakeMain();
    CHotKeys keys = Make(Defaults());
    BushPack pack;
    Store(pack, {(5 << 16) | 0});
    keys.Load(&pack);
    keys.Register(main);
    EXPECT_EQ(RegisteredCount(keys), 13) << "every key but the one without a code";
    EXPECT_FALSE(keys.IsCmdRegistered(5));
    EXPECT_TRUE(keys.IsCmdRegistered(6)) << "Alt+Home, an extended key";

    g_hotkeys.clear();
#ifdef DICT_HAVE_XTEST
    // a person presses Ctrl+Alt+P on the desktop: the play command
    ASSERT_TRUE(PressOnX({XK_Control_L, XK_Alt_L}, XK_p));
    WaitFor([] { return !g_hotkeys.empty(); });
    ASSERT_EQ(g_hotkeys.size(), 1u);
    EXPECT_EQ(g_hotkeys[0].first, 2u);
    EXPECT_EQ(g_hotkeys[0].second, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'P'));
    // Alt+Page Up: go to right; a key without the modifiers is not ours
    ASSERT_TRUE(PressOnX({}, XK_Prior));
    ASSERT_TRUE(PressOnX({XK_Alt_L}, XK_Prior));
    WaitFor([] { return g_hotkeys.size() >= 2; });
    Pump(100);
    ASSERT_EQ(g_hotkeys.size(), 2u);
    EXPECT_EQ(g_hotkeys[1].first, 7u);
#else
    g_hotkeys.assign(2, {0, 0});
#endif
    // the test hook does the same without a desktop
    ASSERT_TRUE(dict::ui::test::InjectHotKey(MOD_CONTROL | MOD_ALT, 'T'));
    WaitFor([] { return g_hotkeys.size() >= 3; });
    ASSERT_EQ(g_hotkeys.size(), 3u);
    EXPECT_EQ(g_hotkeys[2].first, 4u);
    // unregistered keys arrive no more
    keys.Unregister();
    EXPECT_FALSE(keys.IsCmdRegistered(2));
    EXPECT_FALSE(dict::ui::test::InjectHotKey(MOD_CONTROL | MOD_ALT, 'P'));
#ifdef DICT_HAVE_XTEST
    ASSERT_TRUE(PressOnX({XK_Control_L, XK_Alt_L}, XK_p));
#endif
    Pump(200);
    EXPECT_EQ(g_hotkeys.size(), 3u);
    keys.Register(main);

    // registering again without unregistering fails, and the entries then count as not registered
    keys.Register(main);
    EXPECT_FALSE(keys.IsCmdRegistered(2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    DestroyWindow(main);
}

// The first copy holds the keys; the second cannot take them; when the first closes it hands
// them over and the second registers them.
TEST(HotKeysOnX, TheKeysMoveToTheCopyThatKeepsRunning) {
    if (dict::test::RunAlone(QCoreApplication::instance() != nullptr))
        return; // windows of another platform are up in this process already
    dict::test::TestRoot root;
    XServer x;
    if (!x.Ok())
        GTEST_SKIP() << "no X server for the test";
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // the other copy ends with the test, also when an assertion ends the test early: before
    // the test root is removed, so that it cannot make folders in it again
    struct EndChild {
        pid_t& pid;
        ~EndChild() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } endChild{child};
    if (child == 0) {
        alarm(30);
        close(up[0]);
        close(down[1]);
        HWND main = MakeMain();
        auto defs = Defaults();
        CHotKeys keys = Make(defs);
        BushPack empty;
        keys.Load(&empty);
        keys.Register(main);
        char c = RegisteredCount(keys) == 14 ? 'R' : 'F';
        (void)!write(up[1], &c, 1);
        (void)!read(down[0], &c, 1);
        HWND to = HandOverHotKeys(keys, main, kMainClass);
        c = to ? 'D' : 'N';
        (void)!write(up[1], &c, 1);
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    char c = 0;
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(c, 'R');

    HWND main = MakeMain();
    CHotKeys keys = Make(Defaults());
    BushPack empty;
    keys.Load(&empty);
    keys.Register(main);
    EXPECT_EQ(RegisteredCount(keys), 0) << "the other copy holds every key";

    g_handOvers = 0;
    c = 'Q';
    ASSERT_EQ(write(down[1], &c, 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'D');
    WaitFor([] { return g_handOvers > 0; });
    ASSERT_EQ(g_handOvers, 1);
    // what the main frame does on WM_HKREGISTER
    keys.Unregister();
    keys.Register(main);
    EXPECT_EQ(RegisteredCount(keys), 14);
    int status = 0;
    waitpid(child, &status, 0);
    child = 0;
    DestroyWindow(main);
}
