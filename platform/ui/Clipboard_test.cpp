/*
 * Checks that data put on the clipboard comes back byte for byte and that promised formats are
 * asked for at the right moment. Small window procedures play the clipboard's owner and write each
 * message they care about into a global log, which the tests compare with the expected order. The
 * logs and the g_renders switch outlive a single test, so a test that uses them resets them first.
 * Each test creates its TestRoot and then calls EnsureApp before it touches the clipboard or makes
 * a window.
 */
#include "Clipboard.h"

#include "UiCore.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Copies bytes into a movable global block, the kind SetClipboardData takes. With terminate the
// block is one byte longer for the closing zero that CF_TEXT needs; without it "marks" gives
// exactly 5 bytes.
HGLOBAL Block(const std::string& bytes, bool terminate) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + (terminate ? 1 : 0));
    auto* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, bytes.data(), bytes.size());
    if (terminate)
        p[bytes.size()] = 0;
    GlobalUnlock(h);
    return h;
}

// Needs the clipboard open. It takes the whole block by GlobalSize rather than up to a zero, so
// binary data and a text's terminator both show in the result. The handle stays the clipboard's,
// so it is unlocked but not freed.
std::string Read(UINT format) {
    HANDLE h = GetClipboardData(format);
    if (!h)
        return "<none>";
    auto* p = static_cast<const char*>(GlobalLock(h));
    std::string s(p, GlobalSize(h));
    GlobalUnlock(h);
    return s;
}

// A window that renders promised formats on request, and notes what it was asked.
std::vector<std::string> g_log;
// When false, OwnerProc still logs the request but supplies no data, which plays an owner that
// fails to keep its promise.
bool g_renders = true;
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_RENDERFORMAT) {
        g_log.push_back("render " + std::to_string(wParam));
        if (g_renders)
            SetClipboardData(static_cast<UINT>(wParam),
                             Block("RIFF-rendered-" + std::to_string(wParam), false));
        return 0;
    }
    if (msg == WM_DESTROYCLIPBOARD) {
        g_log.push_back("destroy");
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The class is registered by the initializer of a static, so once per run however many tests call
// this; a second RegisterClass under the same name would fail. The caller destroys the window.
HWND MakeOwner() {
    static bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "ClipOwnerTest";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowEx(0, "ClipOwnerTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}
} // namespace

TEST(Clipboard, TextWaveAndRegisteredFormatsRoundTrip) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    UINT mine = RegisterClipboardFormat("Dict Marks");
    ASSERT_GE(mine, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("dict marks"), mine);
    char name[32];
    EXPECT_GT(GetClipboardFormatName(mine, name, sizeof name), 0);
    EXPECT_EQ(GetClipboardFormatName(CF_WAVE, name, sizeof name), 0);
    // The name becomes part of a MIME type, where a slash or a semicolon is a separator, so such
    // names and the empty one get id 0.
    for (const char* bad : {"", "a/b", "x;y"})
        EXPECT_EQ(RegisterClipboardFormat(bad), 0u) << bad;

    // The length is given because a plain C string would end at the first zero, after "RIFF": 4
    // letters, 4 zeros and the 8 characters of "WAVEfmt " make 16.
    std::string wave("RIFF\0\0\0\0WAVEfmt ", 16); // binary bytes with zeros survive
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)); // one opener at a time
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_TRUE(SetClipboardData(CF_TEXT, Block("héllo", true)));
    EXPECT_TRUE(SetClipboardData(CF_WAVE, Block(wave, false)));
    EXPECT_TRUE(SetClipboardData(mine, Block("marks", false)));
    EXPECT_FALSE(SetClipboardData(0xC7FF, Block("x", false))); // never registered
    ASSERT_TRUE(CloseClipboard());
    // Refused because the clipboard is closed; the read of CF_TEXT below still finds the earlier
    // text, so the failed call replaced nothing.
    EXPECT_FALSE(SetClipboardData(CF_TEXT, Block("closed", true)));

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_WAVE));
    EXPECT_TRUE(IsClipboardFormatAvailable(mine));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), std::string("héllo") + '\0');
    EXPECT_EQ(Read(CF_WAVE), wave);
    EXPECT_EQ(Read(mine), "marks");
    EXPECT_EQ(Read(CF_BITMAP), "<none>");
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_WAVE));
    CloseClipboard();
}

// A promised format is rendered by its owner once, when first read; the rest on request.
TEST(Clipboard, DelayedRenderingAsksTheOwner) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    g_log.clear();
    g_renders = true;
    HWND owner = MakeOwner();
    UINT mine = RegisterClipboardFormat("DictDelayed");
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    // A promise returns the null handle it was given, so null here is no sign of failure.
    EXPECT_EQ(SetClipboardData(CF_WAVE, nullptr), nullptr);
    EXPECT_EQ(SetClipboardData(mine, nullptr), nullptr);
    CloseClipboard();
    EXPECT_EQ(GetClipboardOwner(), owner);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_WAVE));
    EXPECT_TRUE(g_log.empty()); // asking whether it is there renders nothing

    ASSERT_TRUE(OpenClipboard(nullptr));
    // 12 is the value of CF_WAVE. The first read makes the owner render, the second gets the
    // stored data, so the log holds a single entry.
    EXPECT_EQ(Read(CF_WAVE), "RIFF-rendered-12");
    EXPECT_EQ(Read(CF_WAVE), "RIFF-rendered-12");
    CloseClipboard();
    EXPECT_EQ(g_log, (std::vector<std::string>{"render 12"}));

    // CF_WAVE is rendered already, so just the registered format is asked for and the log grows
    // from 1 entry to 2.
    dict::ui::RenderAllClipboardFormats();
    EXPECT_EQ(g_log.size(), 2u);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(mine), "RIFF-rendered-" + std::to_string(mine));
    // another opener empties it: the old owner is told
    EXPECT_TRUE(EmptyClipboard());
    CloseClipboard();
    EXPECT_EQ(g_log.back(), "destroy");
    DestroyWindow(owner);
}

TEST(Clipboard, UnrenderedOrOrphanedPromisesGiveNothing) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    g_log.clear();
    g_renders = false;
    HWND owner = MakeOwner();
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_WAVE, nullptr);
    // This second promise is left unread while the owner lives, so that it can be tried once the
    // window is gone.
    SetClipboardData(CF_TEXT, nullptr);
    CloseClipboard();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_WAVE), "<none>"); // the owner did not render it
    CloseClipboard();
    DestroyWindow(owner);
    // Counted after the window is destroyed, so that whatever the owner logged on its way out does
    // not matter, just a request made by the read that follows.
    size_t asked = g_log.size();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), "<none>"); // the owner is gone: nobody is asked
    CloseClipboard();
    EXPECT_EQ(g_log.size(), asked);
}

namespace {
// An owner that renders only CF_WAVE when told it is going, and notes the order of messages.
std::vector<std::string> g_going;
LRESULT GoingOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_RENDERALLFORMATS) {
        g_going.push_back("render all");
        // The owner must still be registered as such while it handles this message, or it could
        // not fulfil its promises.
        EXPECT_EQ(GetClipboardOwner(), hwnd);
        // Opens without EmptyClipboard, which would throw away what the clipboard already holds
        // along with the promises.
        if (OpenClipboard(hwnd)) {
            SetClipboardData(CF_WAVE, Block("RIFF-last-words", false));
            CloseClipboard();
        }
        return 0;
    }
    // Neither expected log contains this entry, so a request for a single format during the
    // window's end makes the test fail.
    if (msg == WM_RENDERFORMAT) {
        g_going.push_back("render one");
        return 0;
    }
    if (msg == WM_DESTROY)
        g_going.push_back("destroy");
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
} // namespace

TEST(Clipboard, AnOwnerThatGoesRendersWhatItPromisedFirst) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    WNDCLASS wc{};
    wc.lpfnWndProc = GoingOwnerProc;
    wc.lpszClassName = "ClipGoingOwner";
    ASSERT_NE(RegisterClass(&wc), 0);
    UINT marks = RegisterClipboardFormat("Going Marks");
    struct Case {
        bool promise;
        std::vector<std::string> log;
    } cases[] = {
        {true, {"render all", "destroy"}},
        {false, {"destroy"}},  // everything rendered already: nothing to ask
    };
    // Each pass uses a fresh window of the one class. The first promises two formats and renders
    // one on leaving; the second sets its data at once, so it has nothing left to render.
    for (const Case& c : cases) {
        g_going.clear();
        HWND owner = CreateWindowEx(0, "ClipGoingOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(OpenClipboard(owner));
        ASSERT_TRUE(EmptyClipboard());
        if (c.promise) {
            SetClipboardData(CF_WAVE, nullptr);
            SetClipboardData(marks, nullptr);
        } else {
            SetClipboardData(CF_WAVE, Block("RIFF-now", false));
        }
        CloseClipboard();
        DestroyWindow(owner);
        EXPECT_EQ(g_going, c.log);
        // Ownership ends with the window but the data does not: the reads below still find the
        // wave.
        EXPECT_EQ(GetClipboardOwner(), nullptr);
        ASSERT_TRUE(OpenClipboard(nullptr)) << "the clipboard is not left open";
        EXPECT_EQ(Read(CF_WAVE), c.promise ? "RIFF-last-words" : "RIFF-now");
        EXPECT_FALSE(IsClipboardFormatAvailable(marks)) << "a promise nobody can keep is dropped";
        CloseClipboard();
    }
}
