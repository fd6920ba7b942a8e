#pragma once
// A client process of a test server: the server program started in its "--client <file>" mode,
// in which it activates one server of its own and writes that server's process id into the file.
// The client is ended when the object goes.

#include "platform/testsupport/ChildProcess.h"
#include "platform/base/Handle.h"
#include "platform/base/Process.h"

#include <string>

namespace dict::com::test {
struct ServerClient {
    ServerClient(const std::string& program, const std::string& pidFile)
        : process(dict::StartProcess(program, {"--client", pidFile}, nullptr, &client)),
          server(process ? dict::test::WaitPidFile(pidFile) : 0) {}
    ~ServerClient() {
        if (process) {
            ::TerminateProcess(process, 0);
            ::CloseHandle(process);
        }
    }
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    DWORD client = 0; // the client's process id
    HANDLE process;   // the client's process; null when it did not start
    DWORD server;     // the server's process id; 0 when none came
};
} // namespace dict::com::test
