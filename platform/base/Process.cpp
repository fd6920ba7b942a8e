/*
 * Starts child processes with posix_spawn and represents them as objects in the handle table that
 * can be waited for, queried and killed. StartProcess and CreateProcess both go through Spawn and
 * wrap the new pid in a ProcessObject; CreateProcess can also hand out a ProcessThread that shares
 * it. Waits, exit code queries and the destructor learn of the child's end through Reap, which
 * stores the status under the object's lock because the system gives it out only once.
 */
#include "Process.h"

#include "FileApi.h"
#include "Waitable.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace dict {
namespace {
// The lock guards exited, exitCode, terminated and terminateCode. Until the child is reaped its
// pid stays reserved, so the pid may be signalled only while exited is false.
class ProcessObject : public Waitable {
public:
    explicit ProcessObject(pid_t p) : pid(p) {
#ifdef SYS_pidfd_open
        // A pidfd turns readable when the process ends. If the call fails, pidfd is -1 and Wait
        // falls back to short sleeps.
        pidfd = static_cast<int>(::syscall(SYS_pidfd_open, p, 0));
#endif
    }
    ~ProcessObject() override {
        if (!Reap()) {
            // Nobody waits any more: reap it when it ends, so that it leaves no zombie.
            pid_t p = pid;
            // The thread captures a copy of the pid and not this, since the object is gone while
            // the thread still waits.
            std::thread([p] { ::waitpid(p, nullptr, 0); }).detach();
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }

    // Collects the exit status when the process has ended; true once it has.
    bool Reap() {
        std::lock_guard<std::mutex> g(lock);
        // A second waitpid after the status was collected could fail or meet a new child with the
        // same pid.
        if (exited)
            return true;
        int st = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &st, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid) {
            exited = true;
            // A normal exit keeps its own code even after TerminateProcess. Death by signal gives
            // the code passed to TerminateProcess, or else 128 plus the signal number: SIGKILL, 9,
            // gives 137.
            if (WIFEXITED(st))
                exitCode = static_cast<DWORD>(WEXITSTATUS(st));
            else if (WIFSIGNALED(st))
                exitCode = terminated ? terminateCode : static_cast<DWORD>(128 + WTERMSIG(st));
            return true;
        }
        // Counted as ended, or a wait without limit would never return.
        if (r < 0 && errno == ECHILD) {
            exited = true; // reaped elsewhere: the status is lost
            exitCode = terminated ? terminateCode : 0;
            return true;
        }
        return false;
    }

    // Nothing is taken here: an ended process stays signalled for all its waiters.
    bool TryAcquire(DWORD, bool& abandoned) override {
        abandoned = false;
        return Reap();
    }
    bool NeedsPolling() const override {
        return true;
    }

    DWORD Wait(DWORD ms) override {
        if (Reap())
            return WAIT_OBJECT_0;
        if (ms == 0)
            return WAIT_TIMEOUT;
        struct timespec start {};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            // -1 stands for no limit.
            long long left = -1;
            if (ms != INFINITE) {
                struct timespec now {};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                // Measured from the start on each round, so early wake-ups do not stretch the
                // wait. From 5.9 s to 6.1 s it is 1000 - 800 = 200 ms; of a 1000 ms wait, 800 are
                // left.
                long long spent =
                    (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
                left = static_cast<long long>(ms) - spent;
                if (left <= 0)
                    return Reap() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
            }
            // With a pidfd the wait ends as soon as the child does. Without one, sleeps of at most
            // 5 ms alternate with Reap.
            if (pidfd >= 0) {
                struct pollfd pfd {
                    pidfd, POLLIN, 0
                };
                // poll takes an int, so a longer wait is cut into slices: 3000000000 ms first
                // waits INT_MAX ms, then the loop works out the rest.
                int slice = left < 0 || left > INT_MAX ? (left < 0 ? -1 : INT_MAX) : static_cast<int>(left);
                ::poll(&pfd, 1, slice);
            } else {
                ::usleep(static_cast<useconds_t>(left < 0 || left > 5 ? 5000 : left * 1000));
            }
            if (Reap())
                return WAIT_OBJECT_0;
        }
    }

    const pid_t pid;
    int pidfd = -1;
    std::mutex lock;
    bool exited = false;
    // Set by TerminateProcess before it sends the signal, so that Reap can report terminateCode.
    bool terminated = false;
    DWORD terminateCode = 0;
    DWORD exitCode = STILL_ACTIVE;
};

// The thread handle of a started process: signalled with it.
class ProcessThread : public Waitable {
public:
    explicit ProcessThread(std::shared_ptr<ProcessObject> p) : process(std::move(p)) {}
    bool TryAcquire(DWORD tid, bool& abandoned) override { return process->TryAcquire(tid, abandoned); }
    bool NeedsPolling() const override { return true; }
    DWORD Wait(DWORD ms) override { return process->Wait(ms); }
    // Shared ownership keeps the thread handle usable after the process handle is closed.
    std::shared_ptr<ProcessObject> process;
};

std::shared_ptr<ProcessObject> ProcessOf(HANDLE h) {
    auto p = FromHandleAs<ProcessObject>(h);
    // FromHandleAs also gives null for an open handle to another kind of object, a case in which
    // FromHandle sets no error.
    if (!p)
        ::SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

DWORD SpawnErrorToWin32(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    default:
        return ErrnoToWin32(err);
    }
}

// Owns the spawn actions and attributes, so each early return in Spawn frees them. The child
// starts with no signals blocked and with default SIGPIPE and SIGCHLD, as blocked and ignored
// signals would otherwise pass on to the new program.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        sigaddset(&def, SIGCHLD);
        posix_spawnattr_setsigdefault(&attr, &def);
        // Without these flags posix_spawn ignores both signal sets.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Starts the process; 0 or a Win32 code.
DWORD Spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::string>* env, const char* cwd, const int* stdFds, pid_t& pid) {
    if (program.empty())
        return ERROR_FILE_NOT_FOUND;
    SpawnSetup s;
    std::string path = program;
    // A relative path names a file in the caller's folder, not in the child's.
    if (path.find('/') != std::string::npos && path[0] != '/') {
        // The change of folder happens in the child before the program is opened. Called from
        // /data, "bin/tool" becomes "/data/bin/tool"; a name without a slash is left for the PATH
        // search.
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf))
            path = std::string(buf) + "/" + path;
    }
    if (cwd && *cwd && posix_spawn_file_actions_addchdir_np(&s.actions, cwd) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (stdFds) {
        for (int i = 0; i < 3; ++i) {
            // A negative entry leaves that stream as inherited.
            if (stdFds[i] >= 0)
                posix_spawn_file_actions_adddup2(&s.actions, stdFds[i], i);
        }
    }
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn call
    // returns.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    if (args.empty())
        args.push_back(const_cast<char*>(program.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (env) {
        for (const auto& e : *env)
            envp.push_back(const_cast<char*>(e.c_str()));
        // An empty list still gives a valid, empty environment; only a null env passes on the
        // caller's own.
        envp.push_back(nullptr);
    }
    char** envArg = env ? envp.data() : environ;
    int r = path.find('/') == std::string::npos
                ? posix_spawnp(&pid, path.c_str(), &s.actions, &s.attr, args.data(), envArg)
                : posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, args.data(), envArg);
    if (r != 0) {
        // ENOENT may come from the folder change and not from the program, so the folder is tested
        // to tell them apart.
        if (cwd && *cwd && r == ENOENT && ::access(cwd, F_OK) != 0)
            return ERROR_DIRECTORY;
        return SpawnErrorToWin32(r);
    }
    return 0;
}
} // namespace

// Splits at blanks outside quotes. Backslashes are special only before a quote: pairs become one
// backslash, and an odd one left over makes the quote literal. So \" gives a quote character, \\"
// gives one backslash and then opens or closes quoting, and C:\dir stays as it is.
std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> out;
    if (!commandLine)
        return out;
    const char* p = commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"'; // "" inside quotes is a literal quote
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        // Pushed even when empty, so a pair of quotes standing alone yields an empty argument.
        out.push_back(std::move(arg));
    }
    return out;
}

HANDLE StartProcess(const std::string& program, const std::vector<std::string>& args, const char* cwd,
                    DWORD* pid) {
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t p = 0;
    DWORD e = Spawn(program, argv, nullptr, cwd, nullptr, p);
    if (e) {
        ::SetLastError(e);
        return nullptr;
    }
    if (pid)
        *pid = static_cast<DWORD>(p);
    ::SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<ProcessObject>(p));
}
} // namespace dict

BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                   BOOL, DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                   LPSTARTUPINFO startupInfo, LPPROCESS_INFORMATION processInformation) {
    // Spawn lets the child run at once.
    if (creationFlags & CREATE_SUSPENDED) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<std::string> argv = dict::SplitCommandLine(commandLine);
    // The application name decides which file runs, while the command line still supplies argv[0].
    std::string program = applicationName ? std::string(applicationName)
                          : argv.empty()  ? std::string()
                                          : argv[0];
    if (argv.empty() && applicationName)
        argv.push_back(applicationName);
    if (program.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> env;
    if (environment) {
        // The block is a run of terminated strings closed by an empty one: A=1\0B=2\0\0 gives two
        // entries.
        for (const char* e = static_cast<const char*>(environment); *e; e += std::strlen(e) + 1)
            env.emplace_back(e);
    }
    int fds[3] = {-1, -1, -1};
    if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        fds[0] = dict::FileHandleDescriptor(startupInfo->hStdInput);
        fds[1] = dict::FileHandleDescriptor(startupInfo->hStdOutput);
        fds[2] = dict::FileHandleDescriptor(startupInfo->hStdError);
    }
    pid_t pid = 0;
    DWORD e = dict::Spawn(program, argv, environment ? &env : nullptr, currentDirectory, fds, pid);
    if (e) {
        ::SetLastError(e);
        return FALSE;
    }
    auto process = std::make_shared<dict::ProcessObject>(pid);
    // If the caller wants no handles, the last reference goes on return and the destructor sees to
    // reaping the child.
    if (processInformation) {
        processInformation->hThread = dict::NewHandle(std::make_shared<dict::ProcessThread>(process));
        processInformation->hProcess = dict::NewHandle(process);
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        processInformation->dwThreadId = static_cast<DWORD>(pid);
    }
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto p = dict::ProcessOf(process);
    if (!p)
        return FALSE;
    if (!exitCode) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reap takes the lock itself, so it must run before the guard below; the mutex is not
    // recursive.
    p->Reap();
    std::lock_guard<std::mutex> g(p->lock);
    *exitCode = p->exited ? p->exitCode : static_cast<DWORD>(STILL_ACTIVE);
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto p = dict::ProcessOf(process);
    if (!p)
        return FALSE;
    {
        // Held from the test to the kill, so that Reap cannot collect the child in between and
        // free its pid for another process. Success means the signal was sent; the end is seen
        // through a wait.
        std::lock_guard<std::mutex> g(p->lock);
        if (p->exited) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        p->terminated = true;
        p->terminateCode = exitCode;
        if (::kill(p->pid, SIGKILL) != 0) {
            ::SetLastError(dict::ErrnoToWin32(errno));
            return FALSE;
        }
    }
    return TRUE;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

// Still answers after the process has ended, since the object keeps its pid.
DWORD GetProcessId(HANDLE process) {
    auto p = dict::ProcessOf(process);
    return p ? static_cast<DWORD>(p->pid) : 0;
}
