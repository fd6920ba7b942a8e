/*
 * Turns termination signals into ordinary function calls made outside signal context. The signal
 * handler writes the signal number as one byte to a pipe; a watcher thread reads it and starts a
 * thread that calls the registered handlers, newest first, until one returns nonzero. If none
 * does, the signal's default action is restored and the signal sent again. The handler list and
 * the Ctrl+C flag share one mutex, and the pipe and watcher are set up once.
 */
#include "ConsoleCtrl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

struct CtrlState {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> handlers;
    bool ignoreCtrlC = false;
    bool installed = false;
    int pipe[2] = {-1, -1};
};

CtrlState& State() {
    static CtrlState* s = new CtrlState; // lives as long as the process: the watcher may run at exit
    return *s;
}

// The pipe's write end, kept apart from CtrlState because a signal handler must not take the
// mutex; -1 until Install has made the pipe.
std::atomic<int> g_writeFd{-1};

void OnSignal(int sig) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    const unsigned char b = static_cast<unsigned char>(sig);
    if (fd < 0 || ::write(fd, &b, 1) != 1) {
        // no way to hand it over: end as the signal would
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    errno = saved;
}

DWORD EventOf(int sig) {
    switch (sig) {
    case SIGINT:
        return CTRL_C_EVENT;
    case SIGHUP:
        return CTRL_CLOSE_EVENT;
    default:
        return CTRL_SHUTDOWN_EVENT;
    }
}

void EndBySignal(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::kill(::getpid(), sig);
}

void Deliver(int sig) {
    std::vector<PHANDLER_ROUTINE> handlers;
    bool ignore = false;
    {
        CtrlState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        // Copied so that the handlers run without the lock; one that calls SetConsoleCtrlHandler
        // would otherwise deadlock.
        handlers = s.handlers;
        ignore = s.ignoreCtrlC;
    }
    if (sig == SIGINT && ignore)
        return;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if ((*it)(EventOf(sig)))
            return;
    EndBySignal(sig);
}

void Watch(int fd) {
    for (;;) {
        unsigned char b = 0;
        const ssize_t n = ::read(fd, &b, 1);
        if (n == 1) {
            // each event on a thread of its own, so that a handler that waits holds up no other
            std::thread([sig = static_cast<int>(b)] { Deliver(sig); }).detach();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// Caller holds the lock.
bool Install(CtrlState& s) {
    if (s.installed)
        return true;
    if (::pipe2(s.pipe, O_CLOEXEC) != 0)
        return false;
    // Must come before the sigaction calls: a signal that found -1 here would end the process.
    g_writeFd.store(s.pipe[1]);
    std::thread(Watch, s.pipe[0]).detach();
    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_handler = &OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
    s.installed = true;
    return true;
}
} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    CtrlState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (!handler) {
        s.ignoreCtrlC = add != FALSE;
        return Install(s) ? TRUE : FALSE;
    }
    if (add) {
        s.handlers.push_back(handler);
        return Install(s) ? TRUE : FALSE;
    }
    auto it = std::find(s.handlers.rbegin(), s.handlers.rend(), handler);
    if (it == s.handlers.rend()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // base() of a reverse iterator points one past its element, hence the next(). With handlers
    // {A, B, A}, removing A erases index 2, the one added last.
    s.handlers.erase(std::next(it).base());
    return TRUE;
}
