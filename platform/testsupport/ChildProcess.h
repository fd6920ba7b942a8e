#pragma once
// The programs a test starts: run to their end, or watched until they are gone.

#include "WinTypes.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dict::test {
// Runs a program to its end (waiting at most 30 s): its exit code, 999 when it did not start or
// did not end.
DWORD RunProgram(const std::string& program, const std::vector<std::string>& args);
// A program in the folder of the running test program (name may lead into a neighbouring folder).
std::string ProgramBeside(const std::string& name);
// A process has ended when it is gone or only a zombie is left of it.
bool Ended(DWORD pid);
// Waits at most ms milliseconds for Ended.
bool WaitEnded(DWORD pid, int ms = 10000);
// The process id a program writes into a file, waited for at most ms milliseconds; 0 when none
// came.
DWORD WaitPidFile(const std::string& path, int ms = 10000);
// A child process with its output in a file; ended (TERM, then KILL) when the object goes.
class Child {
public:
    Child(std::vector<std::string> args, const std::string& log) {
        m_pid = ::fork();
        if (m_pid < 0)
            m_forkError = errno;
        if (m_pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            // the reason goes into the log: the exit code alone does not tell it
            const std::string why = "cannot start " + args[0] + ": " + std::strerror(errno) + "\n";
            if (::write(2, why.data(), why.size()) < 0) {
                // nothing else to tell it by
            }
            ::_exit(127);
        }
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid() const { return m_pid; }
    // False once the process has ended; how it ended is then in Ending().
    bool Alive() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        m_ended = status;
        m_pid = -1;
        return false;
    }
    // How the process ended, in words ("" while it runs or when it was stopped by us).
    std::string Ending() const {
        if (m_forkError != 0)
            return std::string("not started: ") + std::strerror(m_forkError);
        if (m_ended < 0)
            return std::string();
        if (WIFSIGNALED(m_ended))
            return "ended by signal " + std::to_string(WTERMSIG(m_ended));
        return "exited with code " + std::to_string(WEXITSTATUS(m_ended));
    }
    bool Signal(int sig) { return m_pid > 0 && ::kill(m_pid, sig) == 0; }
    // Waits for the process to end by itself; its wait status.
    bool WaitEnd(double seconds, int* status) {
        for (const auto start = std::chrono::steady_clock::now();
             m_pid > 0 && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
             std::this_thread::sleep_for(std::chrono::milliseconds(50)))
            if (::waitpid(m_pid, status, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
        return false;
    }
    void Stop() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 60 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_ended = -1;
    int m_forkError = 0;
};
} // namespace dict::test
