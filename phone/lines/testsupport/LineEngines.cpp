/*
 * Chooses the engine program for the line tests and registers it by running it once with
 * /RegServer, where exit code zero counts as success. The environment is read on each call, so no
 * choice is kept between tests. The other helpers ask the system for its wave device names and
 * whether a process is over.
 */
#include "LineEngines.h"

#include "platform/testsupport/ChildProcess.h"
#include "platform/base/Handle.h"
#include "platform/mm/MmSystem.h"
#include "platform/base/Process.h"
#include "platform/testsupport/TestRoot.h"

#include <cstdlib>

namespace dict::test {

std::string TestEnginePath() {
    return BinaryDir() + "/engine/shell/corvane_automation_test_server";
}

std::string EnginePath(bool* real) {
    const char* choice = std::getenv("DICT_LINES_ENGINE");
    // Only the exact value "test" selects the test engine; unset, empty or "TEST" leaves the real
    // one.
    const bool isReal = !(choice && std::string(choice) == "test");
    if (real)
        *real = isReal;
    return isReal ? BinaryDir() + "/engine/app/corvane" : TestEnginePath();
}

bool RegisterServer(const std::string& program) {
    HANDLE h = dict::StartProcess(program, {"/RegServer"});
    if (!h)
        return false;
    ::WaitForSingleObject(h, 30000);
    // The nonzero start value makes a failed exit-code query count as a failed registration.
    DWORD code = 999;
    ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    return code == 0;
}

bool RegisterEngine(bool* real) {
    return RegisterServer(EnginePath(real));
}

bool RegisterTestEngine() {
    return RegisterServer(TestEnginePath());
}

void SystemWaveDeviceNames(std::vector<CString>& in, std::vector<CString>& out) {
    for (UINT i = 0; i < ::waveInGetNumDevs(); ++i) {
        WAVEINCAPS c{};
        // A device whose query fails is left out, so a place in the list need not equal the device
        // number.
        if (::waveInGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR)
            in.emplace_back(c.szPname);
    }
    for (UINT i = 0; i < ::waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPS c{};
        if (::waveOutGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR)
            out.emplace_back(c.szPname);
    }
}

bool ProcessEnded(DWORD pid) {
    return Ended(pid);
}

} // namespace dict::test
