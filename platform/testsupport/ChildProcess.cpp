/*
 * Runs programs through the platform layer's process handles and watches others through /proc and
 * the files they write. The two waits poll every 20 ms up to their limit.
 */
#include "ChildProcess.h"

#include "Handle.h"
#include "Process.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace dict::test {
DWORD RunProgram(const std::string& program, const std::vector<std::string>& args) {
    HANDLE h = dict::StartProcess(program, args);
    if (!h)
        return 999;
    ::WaitForSingleObject(h, 30000);
    DWORD code = 999;
    ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    return code;
}

std::string ProgramBeside(const std::string& name) {
    char buf[4096];
    // readlink writes no terminator, so the string takes its length from n.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/')) + "/" + name;
}

bool Ended(DWORD pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may hold spaces or ')' itself, so the search
    // starts from the end: in "42 (a) b) Z 1" the state is two places after the last ')'.
    auto p = line.rfind(')');
    return p != std::string::npos && p + 2 < line.size() && line[p + 2] == 'Z';
}

bool WaitEnded(DWORD pid, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (Ended(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

DWORD WaitPidFile(const std::string& path, int ms) {
    DWORD pid = 0;
    for (int i = 0; i < ms / 20 && !pid; ++i) {
        std::ifstream f(path);
        f >> pid;
        if (!pid)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
}
} // namespace dict::test
