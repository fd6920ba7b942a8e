#include "Dialog.h"
#include "DataExchange.h"
#include "Remote.h"
#include "Resource.h"
#include "UiTest.h"
#include "WinUser.h"
#include "UiCore.h"
#include "WindowHooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QMessageBox>

#include "MsgBoxHook.h"
#include "PostHook.h"
#include "RunAlone.h"
#include "TestRoot.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using dict::ui::test::Pump;
using dict::ui::test::WaitFor;

namespace {
std::vector<UINT> g_seen;
std::vector<WPARAM> g_seenW;

LRESULT RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 1 || m == WM_USER + 2 || m == WM_TIMER || m == WM_USER + 3) {
        g_seen.push_back(m);
        g_seenW.push_back(w);
        return static_cast<LRESULT>(w * 2);
    }
    return DefWindowProc(h, m, w, l);
}

HWND MakeWindow(const char* cls, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = cls;
    RegisterClass(&wc);
    return CreateWindowEx(0, cls, "Test window", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr, nullptr,
                          nullptr);
}

// A second process of the same user with one window of the class: it writes 'R' to the pipe once
// the window is up and serves it until it quits. Its window procedure writes to g_peerPipe.
int g_peerPipe = -1;

pid_t StartPeer(const char* cls, WNDPROC proc, int& readEnd) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_peerPipe = fds[1];
        HWND h = MakeWindow(cls, proc);
        char ready = 'R';
        (void)!write(g_peerPipe, &ready, 1);
        MSG m;
        alarm(20);
        while (h && GetMessage(&m, nullptr, 0, 0))
            DispatchMessage(&m);
        _exit(0);
    }
    close(fds[1]);
    readEnd = fds[0];
    return child;
}

// The peer's window once the peer has said it is up ('R'); null when it has not, or the window
// is not found by its class.
HWND PeerWindow(int readEnd, const char* cls) {
    char ready = 0;
    if (read(readEnd, &ready, 1) != 1 || ready != 'R')
        return nullptr;
    return FindWindow(cls, nullptr);
}

// For a peer's window procedure: tells the test the character; the message's answer is 0.
LRESULT TellTest(char c) {
    (void)!write(g_peerPipe, &c, 1);
    return 0;
}

// A peer's window procedure for the messages it does not handle itself: WM_CLOSE ends the peer.
LRESULT PeerDefault(HWND hw, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hw, m, w, l);
}

// Closes the peer's window and waits for its process to end: its exit status.
int ClosePeer(HWND peer, pid_t child, int readEnd) {
    PostMessage(peer, WM_CLOSE, 0, 0);
    int status = 0;
    waitpid(child, &status, 0);
    close(readEnd);
    return status;
}

} // namespace

TEST(Messages, PostedKeepOrderSentRunAtOnceTimersComeLast) {
    dict::test::TestRoot root;
    g_seen.clear();
    HWND h = MakeWindow("OrderWnd", &RecordProc);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(SetTimer(h, 7, 10, nullptr), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Pump(20);  // the timer fires into the queue
    g_seen.clear();
    g_seenW.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessage(h, WM_USER + 1, 1, 0);
    PostMessage(h, WM_USER + 2, 2, 0);
    EXPECT_EQ(SendMessage(h, WM_USER + 3, 21, 0), 42);  // sent: handled at once
    ASSERT_EQ(g_seen.size(), 1u);
    KillTimer(h, 7);
    SetTimer(h, 8, 10, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    dict::ui::test::WaitFor([] { return g_seen.size() >= 4; });
    ASSERT_GE(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[1], static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(g_seen[2], static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(g_seen[3], static_cast<UINT>(WM_TIMER));  // low priority: after the posted ones
    EXPECT_EQ(g_seenW[3], 8u);
    KillTimer(h, 8);
    g_seen.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Pump(30);
    EXPECT_TRUE(g_seen.empty()) << "a killed timer fires no more";
    DestroyWindow(h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, SendFromAnotherThreadRunsOnTheGuiThreadAndWaits) {
    dict::test::TestRoot root;
    static std::atomic<DWORD> handledOn{0};
    HWND h = MakeWindow("CrossWnd", [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 9) {
            handledOn = GetCurrentThreadId();
            return static_cast<LRESULT>(w + 1);
        }
        return DefWindowProc(hw, m, w, l);
    });
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        result = SendMessage(h, WM_USER + 9, 41, 0);
        done = true;
        dict::PostToWindow(h, WM_USER + 10, 0, 0);  // the hook lower layers use
    });
    WaitFor([&] { return done.load(); });
    t.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handledOn.load(), GetCurrentThreadId());
    MSG m;
    Pump(50);
    EXPECT_FALSE(PeekMessage(&m, h, WM_USER + 10, WM_USER + 10, PM_REMOVE)) << "already dispatched by Pump";
    DestroyWindow(h);
}

TEST(Messages, ThreadMessagesAndQuitEndAWorkersLoop) {
    dict::test::TestRoot root;
    std::atomic<DWORD> worker{0};
    std::vector<WPARAM> got;
    int exitCode = -1;
    std::thread t([&] {
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        worker = GetCurrentThreadId();
        while (GetMessage(&m, nullptr, 0, 0))
            got.push_back(m.wParam);
        exitCode = static_cast<int>(m.wParam);
    });
    while (!worker)
        std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessage(worker, WM_USER, 1, 0));
    EXPECT_TRUE(PostThreadMessage(worker, WM_USER, 2, 0));
    EXPECT_TRUE(PostThreadMessage(worker, WM_QUIT, 5, 0));
    t.join();
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
    EXPECT_EQ(exitCode, 5);
    EXPECT_FALSE(PostThreadMessage(0x7ffffff0, WM_USER, 0, 0));
}

TEST(Messages, RegisteredMessagesAreSharedAndFindWindowMatchesClassAndTitle) {
    dict::test::TestRoot root;
    UINT a = RegisterWindowMessage("Dict_Show_Yourself");
    UINT b = RegisterWindowMessage("dict_show_yourself");
    UINT c = RegisterWindowMessage("Another");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, b) << "names are compared without case";
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    HWND h = MakeWindow("FindMe", &DefWindowProc);
    SetWindowText(h, "Title A");
    EXPECT_EQ(FindWindow("findme", nullptr), h);
    EXPECT_EQ(FindWindow("FindMe", "Title A"), h);
    EXPECT_EQ(FindWindow("FindMe", "Title B"), nullptr);
    EXPECT_EQ(FindWindow(nullptr, "Title A"), h);
    int count = 0;
    EnumWindows([](HWND, LPARAM p) -> BOOL { ++*reinterpret_cast<int*>(p); return TRUE; }, reinterpret_cast<LPARAM>(&count));
    EXPECT_GE(count, 1);
    DestroyWindow(h);
}

// A second process of the same user: its window is found by class and answers WM_COPYDATA
// and a registered broadcast.
TEST(Messages, CopyDataAndBroadcastReachAnotherProcess) {
    // the child makes its own windows: a process whose windows are up cannot lend them to it
    if (dict::test::RunAlone(QCoreApplication::instance() != nullptr))
        return;
    dict::test::TestRoot root;
    static UINT shown = RegisterWindowMessage("Dict_Peer_Show");
    int readEnd = -1;
    pid_t child = StartPeer(
        "DictPeerMain",
        [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_COPYDATA) {
                auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
                std::string s(static_cast<const char*>(cds->lpData), cds->cbData);
                return s == std::string("file.wav", 9) && cds->dwData == 1 ? 77 : 1;
            }
            if (m == shown)
                return TellTest('S');
            return PeerDefault(hw, m, w, l);
        },
        readEnd);
    ASSERT_GE(child, 0);
    HWND peer = PeerWindow(readEnd, "DictPeerMain");
    ASSERT_NE(peer, nullptr);
    char c = 0;
    EXPECT_TRUE(IsWindow(peer));
    DWORD pid = 0;
    GetWindowThreadProcessId(peer, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(child));
    // its rectangle, as a second copy of a program reads the first one's to cascade
    RECT r{};
    ASSERT_TRUE(GetWindowRect(peer, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    const char text[] = "file.wav";
    COPYDATASTRUCT cds{1, sizeof text, const_cast<char*>(text)};
    EXPECT_EQ(SendMessage(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 77);
    EXPECT_FALSE(PostMessage(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds))) << "carries a pointer";
    PostMessage(HWND_BROADCAST, RegisterWindowMessage("Dict_Peer_Show"), 0, 0);
    ASSERT_EQ(read(readEnd, &c, 1), 1);
    EXPECT_EQ(c, 'S');
    const int status = ClosePeer(peer, child, readEnd);
    EXPECT_TRUE(WIFEXITED(status));
}

// Messages posted to another process's window arrive in the order they were posted, and a post
// that makes the window end its process at once is still reported as delivered.
TEST(Messages, PostsToAnotherProcessKeepOrderAndAreAnsweredBeforeTheyAreHandled) {
    if (dict::test::RunAlone(QCoreApplication::instance() != nullptr))
        return;
    dict::test::TestRoot root;
    int readEnd = -1;
    pid_t child = StartPeer(
        "DictPeerOrder",
        [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER + 1)
                return TellTest(static_cast<char>(w));
            if (m == WM_USER + 2)
                _exit(0); // at once, with no reply of its own
            return DefWindowProc(hw, m, w, l);
        },
        readEnd);
    ASSERT_GE(child, 0);
    HWND peer = PeerWindow(readEnd, "DictPeerOrder");
    ASSERT_NE(peer, nullptr);
    char c = 0;
    constexpr int kPosts = 64;
    for (int i = 0; i < kPosts; ++i)
        EXPECT_TRUE(PostMessage(peer, WM_USER + 1, static_cast<WPARAM>('0' + i), 0)) << i;
    std::string got;
    while (got.size() < kPosts && read(readEnd, &c, 1) == 1)
        got += c;
    std::string posted;
    for (int i = 0; i < kPosts; ++i)
        posted += static_cast<char>('0' + i);
    EXPECT_EQ(got, posted);
    EXPECT_TRUE(PostMessage(peer, WM_USER + 2, 0, 0));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(readEnd);
}

TEST(Messages, RemoteRequestsAreDecodedOnlyWhenWellFormed) {
    dict::ui::RemoteRequest r;
    r.op = dict::ui::RemoteRequest::Send;
    r.hwnd = 0x1234500000010ull;
    r.msg = WM_COPYDATA;
    r.copyData = true;
    r.dwData = 3;
    r.data = {1, 2, 3};
    auto bytes = dict::ui::EncodeRequest(r);
    dict::ui::RemoteRequest back;
    ASSERT_TRUE(dict::ui::DecodeRequest(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.hwnd, r.hwnd);
    EXPECT_EQ(back.data, r.data);
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(dict::ui::DecodeRequest(bytes.data(), n, back)) << "truncated at " << n;
    bytes.push_back(0);
    EXPECT_FALSE(dict::ui::DecodeRequest(bytes.data(), bytes.size(), back)) << "trailing bytes";
    std::vector<std::uint8_t> huge = {dict::ui::RemoteRequest::Find, 1, 0xff, 0xff, 0xff, 0x7f};
    EXPECT_FALSE(dict::ui::DecodeRequest(huge.data(), huge.size(), back)) << "a length beyond the data";
}

TEST(MessageBoxes, HookAnswersAndLowerLayersReachIt) {
    dict::test::TestRoot root;
    std::string seen;
    dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char* caption, UINT type) {
        seen = std::string(caption) + "|" + text + "|" + std::to_string(type);
        return IDNO;
    });
    EXPECT_EQ(MessageBox(nullptr, "Save changes?", "Recorder", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seen, "Recorder|Save changes?|36");
    dict::ui::EnsureApp();
    EXPECT_EQ(dict::ShowMessageBox(nullptr, "From below", "Lower", MB_OK), IDNO);
    EXPECT_EQ(seen, "Lower|From below|0");
    dict::ui::SetMessageBoxHook(nullptr);
}

TEST(MessageBoxes, ARealBoxRunsModalAndAnswersTheButtonPressed) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    setenv("DICT_OFFSCREEN_MESSAGE_BOXES", "1", 1); // shown although offscreen, for the grab
    dict::ui::test::WhenModal([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                QString dir = QString::fromStdString(dict::test::BinaryDir()) + "/screenshots";
                QDir().mkpath(dir);
                box->grab().save(dir + "/messagebox.png");
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "&Retry")
                        b->click();
            }
    });
    EXPECT_EQ(MessageBox(nullptr, "The device is busy.", "Recorder", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDRETRY);
    unsetenv("DICT_OFFSCREEN_MESSAGE_BOXES");
}

// Without a display nobody can answer: the box is written to the standard error stream and
// takes the answer of its default button.
TEST(MessageBoxes, OffscreenABoxGoesToTheErrorStreamWithItsDefaultAnswer) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    struct Case {
        UINT type;
        int answer;
        const char* button;
    } cases[] = {
        {MB_OK | MB_ICONSTOP, IDOK, "[OK]"},       {MB_YESNO | MB_ICONQUESTION, IDYES, "[&Yes]"},
        {MB_YESNO | MB_DEFBUTTON2, IDNO, "[&No]"}, {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, "[Cancel]"},
        {MB_RETRYCANCEL, IDRETRY, "[&Retry]"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBox(nullptr, "The device is busy.", "Recorder", c.type), c.answer) << c.button;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("Recorder: The device is busy. ") + c.button + "\n");
    }
}

namespace {
// A shown top-level window of a class of its own.
HWND MakeTopLevel(const char* className, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClass(&wc);
    return CreateWindowEx(0, className, className, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 120,
                          nullptr, nullptr, nullptr, nullptr);
}

std::vector<std::pair<UINT, WPARAM>> g_stateMsgs;
bool g_takeMinimize = true;
LRESULT StateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SYSCOMMAND || m == WM_SIZE)
        g_stateMsgs.emplace_back(m, w);
    if (m == WM_SYSCOMMAND && (w & 0xfff0) == SC_MINIMIZE && !g_takeMinimize)
        return 0; // the program refuses to be minimised
    if (m == WM_SYSCOMMAND && (w & 0xfff0) == SC_MINIMIZE) {
        ShowWindow(h, SW_HIDE); // as a program that goes to the notification area
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}
} // namespace

TEST(WindowStates, ADesktopMinimiseAsksTheProgramFirst) {
    HWND h = MakeTopLevel("DictStateTest", StateProc);
    ASSERT_TRUE(h);
    Pump(50);
    // the program goes elsewhere: it is asked with SC_MINIMIZE and hides the window
    g_stateMsgs.clear();
    dict::ui::test::MinimizeByDesktop(h);
    dict::ui::test::WaitFor([&] { return !g_stateMsgs.empty() && !IsWindowVisible(h); });
    ASSERT_FALSE(g_stateMsgs.empty());
    EXPECT_EQ(g_stateMsgs.front(), (std::pair<UINT, WPARAM>{WM_SYSCOMMAND, SC_MINIMIZE}));
    EXPECT_FALSE(IsWindowVisible(h));
    ShowWindow(h, SW_RESTORE);
    dict::ui::test::WaitFor([&] { return IsWindowVisible(h) && !IsIconic(h); });
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_FALSE(IsIconic(h));
    // a program that refuses: the window comes back
    g_takeMinimize = false;
    dict::ui::test::MinimizeByDesktop(h);
    dict::ui::test::WaitFor([&] { return !IsIconic(h); });
    EXPECT_FALSE(IsIconic(h));
    EXPECT_TRUE(IsWindowVisible(h));
    // the program's own minimise is no question, and WM_SIZE tells it
    g_stateMsgs.clear();
    ShowWindow(h, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(h));
    ASSERT_EQ(g_stateMsgs.size(), 1u);
    EXPECT_EQ(g_stateMsgs[0], (std::pair<UINT, WPARAM>{WM_SIZE, SIZE_MINIMIZED}));
    g_takeMinimize = true;
    DestroyWindow(h);
}

namespace {
std::vector<std::pair<UINT, WPARAM>> g_posMsgs;
LRESULT PosProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(l);
        pos->cx = std::min(pos->cx, 300); // no wider than 300
        g_posMsgs.emplace_back(m, 0);
        return 0;
    }
    if (m == WM_WINDOWPOSCHANGED || m == WM_ACTIVATEAPP)
        g_posMsgs.emplace_back(m, w);
    return DefWindowProc(h, m, w, l);
}
} // namespace

TEST(WindowStates, TheProgramsActivationIsToldAndAPositionChangeIsAskedFirst) {
    const bool wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    g_posMsgs.clear();
    HWND h = MakeTopLevel("DictPosTest", PosProc);
    ASSERT_TRUE(h);
    SetForegroundWindow(h);
    Pump(200);
    // the program became active: its windows heard of it once
    if (!wasActive && QGuiApplication::applicationState() == Qt::ApplicationActive) {
        EXPECT_EQ(
            std::count(g_posMsgs.begin(), g_posMsgs.end(), std::pair<UINT, WPARAM>{WM_ACTIVATEAPP, TRUE}), 1);
    }
    g_posMsgs.clear();
    MoveWindow(h, 40, 30, 500, 150, TRUE);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right - r.left, 300) << "the window's answer to WM_WINDOWPOSCHANGING holds";
    ASSERT_GE(g_posMsgs.size(), 2u);
    EXPECT_EQ(g_posMsgs.front().first, static_cast<UINT>(WM_WINDOWPOSCHANGING));
    EXPECT_EQ(g_posMsgs.back().first, static_cast<UINT>(WM_WINDOWPOSCHANGED));

    DestroyWindow(h);
}

// Another process's window: its text is read and set as it is in this process, and a message
// whose parameter points into the sender's memory never reaches the window (it would read or
// write anywhere there).
TEST(Messages, AnotherProcessesWindowTextTravelsAndPointersDoNot) {
    if (dict::test::RunAlone(QCoreApplication::instance() != nullptr))
        return;
    dict::test::TestRoot root;
    int readEnd = -1;
    pid_t child = StartPeer(
        "DictPeerText",
        [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_GETMINMAXINFO || m == WM_NOTIFY)
                return TellTest('P'); // a pointer of another process came through
            if (m == WM_USER + 3)
                return TellTest('U');
            return PeerDefault(hw, m, w, l);
        },
        readEnd);
    ASSERT_GE(child, 0);
    HWND peer = PeerWindow(readEnd, "DictPeerText");
    ASSERT_NE(peer, nullptr);
    char c = 0;

    EXPECT_TRUE(SetWindowText(peer, "Dictation 7 - Recorder"));
    char text[64] = "untouched";
    EXPECT_EQ(GetWindowText(peer, text, sizeof text), 22);
    EXPECT_STREQ(text, "Dictation 7 - Recorder");
    EXPECT_EQ(GetWindowTextLength(peer), 22);
    char small[8];
    EXPECT_EQ(GetWindowText(peer, small, sizeof small), 7);
    EXPECT_STREQ(small, "Dictati");
    EXPECT_FALSE(PostMessage(peer, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x"))) << "a pointer, posted";

    MINMAXINFO info{};
    EXPECT_EQ(SendMessage(peer, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_FALSE(PostMessage(peer, WM_NOTIFY, 1, 0x1234));
    // the window still answers: its own messages come through, none of the others did
    EXPECT_EQ(SendMessage(peer, WM_USER + 3, 0, 0), 0);
    ASSERT_EQ(read(readEnd, &c, 1), 1);
    EXPECT_EQ(c, 'U');
    const int status = ClosePeer(peer, child, readEnd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The program's own activation holds at once, as on Windows, though the desktop tells it later
// (offscreen and on X by an event of its own): a SetFocus is what the next GetFocus answers, in
// a window just shown and in one that was not active, before and after the desktop has spoken.
TEST(Focus, TheProgramsSetFocusIsWhatGetFocusAnswersBeforeTheDesktopActivates) {
    HWND first = MakeTopLevel("DictFocusFirst", DefWindowProc);
    ASSERT_TRUE(first);
    HWND firstEdit = CreateWindowEx(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 20, first,
                                    reinterpret_cast<HMENU>(101), nullptr, nullptr);
    SetFocus(firstEdit);
    WaitFor([&] { return QApplication::focusWidget() && GetFocus() == firstEdit; });
    ASSERT_EQ(GetFocus(), firstEdit);

    // a second window, its control given the focus while hidden (as a dialog's first control)
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "DictFocusSecond";
    RegisterClass(&wc);
    HWND second = CreateWindowEx(0, "DictFocusSecond", "Second", WS_OVERLAPPEDWINDOW, 60, 60, 200, 120,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND secondEdit = CreateWindowEx(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 20, second,
                                     reinterpret_cast<HMENU>(102), nullptr, nullptr);
    SetFocus(secondEdit);
    EXPECT_EQ(GetFocus(), firstEdit) << "a hidden window takes no activation";
    ShowWindow(second, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), secondEdit);

    // back to the first window's control, and again before the desktop has told anything
    SetFocus(firstEdit);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), firstEdit);
    SetFocus(secondEdit);
    EXPECT_EQ(GetFocus(), secondEdit);
    // the desktop's activation comes, and agrees
    WaitFor([&] {
        return QApplication::focusWidget() &&
               dict::ui::HwndOfWidget(QApplication::focusWidget()) == secondEdit;
    });
    EXPECT_EQ(dict::ui::HwndOfWidget(QApplication::focusWidget()), secondEdit);
    EXPECT_EQ(GetFocus(), secondEdit);
    EXPECT_EQ(GetActiveWindow(), second);

    // a window that goes away leaves no focus behind in it
    SetFocus(firstEdit);
    DestroyWindow(first);
    EXPECT_NE(GetFocus(), firstEdit);
    EXPECT_NE(GetActiveWindow(), first);
    DestroyWindow(second);
}
