// Stop requests: each signal reaches the handlers as its console event, on a thread of its own;
// one no handler takes ends the process by the signal. Each case runs in a child process, since
// the handlers are the process's.

#include "ConsoleCtrl.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> g_event{-1};
std::atomic<bool> g_otherThread{false};
pthread_t g_main;

BOOL Takes(DWORD type) {
    g_otherThread = !pthread_equal(pthread_self(), g_main);
    g_event = static_cast<int>(type);
    return TRUE;
}
BOOL Declines(DWORD) {
    return FALSE;
}

// Runs body in a child; its exit status.
template <typename F> int InChild(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        g_main = pthread_self();
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool WaitEvent(int want) {
    return dict::test::WaitUntil([&] { return g_event.load() == want; });
}
} // namespace

TEST(ConsoleCtrl, EachSignalComesAsItsEventOnAnotherThread) {
    const struct {
        int sig;
        int event;
    } cases[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_SHUTDOWN_EVENT}};
    for (const auto& c : cases) {
        const int status = InChild([&] {
            if (!SetConsoleCtrlHandler(&Declines, TRUE) || !SetConsoleCtrlHandler(&Takes, TRUE))
                return 1;
            ::kill(::getpid(), c.sig); // the handler added last takes it first
            if (!WaitEvent(c.event))
                return 2;
            return g_otherThread ? 0 : 3;
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.sig;
    }
}

TEST(ConsoleCtrl, AnEventNoHandlerTakesEndsTheProcessBySignal) {
    const int status = InChild([] {
        SetConsoleCtrlHandler(&Takes, TRUE);
        SetConsoleCtrlHandler(&Declines, TRUE);
        if (!SetConsoleCtrlHandler(&Takes, FALSE) || SetConsoleCtrlHandler(&Takes, FALSE))
            return 1; // removed once, then no longer there
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return 2;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ConsoleCtrl, CtrlCCanBeIgnored) {
    const int status = InChild([] {
        SetConsoleCtrlHandler(&Takes, TRUE);
        SetConsoleCtrlHandler(nullptr, TRUE);
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (g_event.load() != -1)
            return 1;
        ::kill(::getpid(), SIGTERM); // the others still come
        return WaitEvent(CTRL_SHUTDOWN_EVENT) ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
