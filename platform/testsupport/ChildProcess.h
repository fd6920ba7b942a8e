#pragma once
// The programs a test starts: run to their end, or watched until they are gone.

#include "WinTypes.h"

#include <string>
#include <vector>

namespace dict::test {
// Runs a program to its end (waiting at most 30 s): its exit code, 999 when it did not start or
// did not end.
DWORD RunProgram(const std::string& program, const std::vector<std::string>& args);
// A process has ended when it is gone or only a zombie is left of it.
bool Ended(DWORD pid);
// Waits at most ms milliseconds for Ended.
bool WaitEnded(DWORD pid, int ms = 10000);
// The process id a program writes into a file, waited for at most ms milliseconds; 0 when none
// came.
DWORD WaitPidFile(const std::string& path, int ms = 10000);
} // namespace dict::test
