#pragma once
// The engine programs the line tests start: the real engine of the build, or the test engine,
// which answers every request but plays and records nothing (only where a test says so, or for
// every test with DICT_LINES_ENGINE=test).

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <string>
#include <vector>

namespace dict::test {

std::string TestEnginePath();
// real tells whether it is the real engine.
std::string EnginePath(bool* real = nullptr);

// Registers an engine program's class in the test root's registry ("/RegServer").
bool RegisterServer(const std::string& program);
bool RegisterEngine(bool* real = nullptr);
// The test engine registered in place of the real one: for tests that need an engine that
// accepts what the real one refuses or fails on purpose.
bool RegisterTestEngine();

// The names of the system's wave input and output devices (the test engine lists none).
void SystemWaveDeviceNames(std::vector<CString>& in, std::vector<CString>& out);

// Whether a process has ended (gone or a zombie).
bool ProcessEnded(DWORD pid);

} // namespace dict::test
