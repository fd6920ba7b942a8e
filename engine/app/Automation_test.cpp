// corvane started through the component layer: the registration run, one engine process per
// object with no window shown, and the end of the process with the last release.

#include "MurCore.h"
#include "RegServer.h"

#include "ChildProcess.h"
#include "engine/shell/testsupport/MurCoreServerTest.h"
#include "Handle.h"
#include "Process.h"
#include "Registry.h"
#include "TestRoot.h"
#include "Remote.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using dict::test::ProgramBeside;
using dict::test::RunProgram;

using dict::test::Ended;
// the engine program takes longer to end than the test server
bool WaitEnded(DWORD pid, int ms = 15000) {
    return dict::test::WaitEnded(pid, ms);
}

// The top-level windows of a class in the user's other processes.
int WindowsOfClass(const char* cls) {
    return static_cast<int>(dict::ui::RemoteWindowsOfClass(cls).size());
}

class CorvaneAutomation : public dict::test::MurCoreServerTest {
protected:
    CorvaneAutomation() : MurCoreServerTest(ProgramBeside("corvane")) {}
};

TEST_F(CorvaneAutomation, RegistrationPointsAtTheProgramAndUnregistrationRemovesIt) {
    CString clsid(dict::com::GuidText(CLSID_MurCore).c_str());
    CString key = "CLSID\\" + clsid + "\\LocalServer32";
    HKEY h = nullptr;
    ASSERT_EQ(::RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h), ERROR_SUCCESS);
    char value[4096] = {};
    DWORD type = 0, size = sizeof value - 1;
    ASSERT_EQ(::RegQueryValueEx(h, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    ::RegCloseKey(h);
    EXPECT_EQ(std::string(value), "\"" + ProgramBeside("corvane") + "\"");

    // both switches together register; either alone ends at once without a window
    EXPECT_EQ(RunProgram(ProgramBeside("corvane"), {"/UnregServer", "/RegServer"}), 0u);
    EXPECT_TRUE(dict::test::ClassesKeyExists(key));
    EXPECT_EQ(RunProgram(ProgramBeside("corvane"), {"-UnregServer"}), 0u);
    EXPECT_FALSE(dict::test::ClassesKeyExists(key));
    EXPECT_FALSE(dict::test::ClassesKeyExists("CLSID\\" + clsid));
}

TEST_F(CorvaneAutomation, EachObjectHasItsOwnHiddenEngineThatEndsWithTheLastRelease) {
    IMurCore* a = Create();
    IMurCore* b = Create();
    ASSERT_TRUE(a && b);
    const DWORD pa = dict::com::ServerProcessId(a), pb = dict::com::ServerProcessId(b);
    EXPECT_NE(pa, pb);
    EXPECT_FALSE(Ended(pa));

    // the engines keep their frames hidden under the automation window class; no main window
    // of the interactive program exists
    EXPECT_EQ(WindowsOfClass("Quorvan_BentuServ_Class"), 2);
    EXPECT_EQ(WindowsOfClass("Quorvan_Bentu_Class"), 0);

    // the engine answers: a call with a bad argument leaves its text, the tray property is the
    // main frame's state
    EXPECT_EQ(a->SetPauseMode(4), E_INVALIDARG);
    BSTR err = nullptr;
    ASSERT_EQ(a->GetErrInfo(&err), S_OK);
    EXPECT_EQ(dict::com::FromBstr(err), "E_INVALIDARG");
    SysFreeString(err);
    VARIANT_BOOL tray = VARIANT_TRUE;
    EXPECT_EQ(a->get_TrayIcon(&tray), S_OK);
    EXPECT_EQ(tray, VARIANT_FALSE);
    EXPECT_EQ(a->put_TrayIcon(VARIANT_TRUE), S_OK);
    EXPECT_EQ(a->get_TrayIcon(&tray), S_OK);
    EXPECT_EQ(tray, VARIANT_TRUE);
    EXPECT_EQ(a->put_TrayIcon(VARIANT_FALSE), S_OK);
    EXPECT_EQ(a->get_TrayIcon(&tray), S_OK);
    EXPECT_EQ(tray, VARIANT_FALSE);

    // a failure of the real view reaches the client as the error text; no box waits for a user
    BSTR missing = dict::com::ToBstr(root.File("missing.wav"));
    EXPECT_NE(b->OpenFile(missing, VARIANT_FALSE), S_OK);
    SysFreeString(missing);
    ASSERT_EQ(b->GetErrInfo(&err), S_OK);
    EXPECT_NE(dict::com::FromBstr(err), "");
    SysFreeString(err);
    EXPECT_EQ(b->SetPauseMode(3), S_OK); // the engine still answers

    // a second reference keeps the engine; the last release ends it, the other engine stays
    a->AddRef();
    a->Release();
    EXPECT_FALSE(Ended(pa));
    a->Release();
    EXPECT_TRUE(WaitEnded(pa));
    EXPECT_FALSE(Ended(pb));
    b->Release();
    EXPECT_TRUE(WaitEnded(pb));
}

// An engine is no part of its client's terminal (Ctrl+C there is the client's); told to stop
// (SIGTERM) it closes as File -> Exit does and ends the way a program ends, not killed.
TEST_F(CorvaneAutomation, AStopRequestEndsTheEngineAndCtrlCInTheClientsTerminalDoesNot) {
    IMurCore* a = Create();
    ASSERT_TRUE(a);
    const DWORD pid = dict::com::ServerProcessId(a);
    EXPECT_NE(::getpgid(static_cast<pid_t>(pid)), ::getpgid(0)) << "a process group of its own";
    const std::string socket = root.Path() + "/run/ui/" + std::to_string(pid) + ".sock";
    ASSERT_EQ(::access(socket.c_str(), F_OK), 0) << socket;
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    EXPECT_TRUE(WaitEnded(pid));
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "an orderly end takes its window socket away";
    EXPECT_NE(a->SetPauseMode(3), S_OK) << "the engine is gone";
    a->Release();
}

TEST_F(CorvaneAutomation, AnEngineWhoseClientDiesEndsToo) {
    HANDLE client = dict::StartProcess(ProgramBeside("../shell/corvane_automation_test_server"),
                                       {"--client", root.File("pid.txt")});
    ASSERT_TRUE(client);
    DWORD pid = dict::test::WaitPidFile(root.File("pid.txt"));
    ASSERT_NE(pid, 0u);
    EXPECT_FALSE(Ended(pid));
    ::TerminateProcess(client, 9);
    ::WaitForSingleObject(client, 10000);
    ::CloseHandle(client);
    EXPECT_TRUE(WaitEnded(pid));
}

} // namespace
