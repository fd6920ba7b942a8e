/*
 * Runs real programs (sh, sleep, printf) through CreateProcess and StartProcess and checks what
 * comes back: process ids, exit codes, waits, redirected output, the current folder and the errors
 * of programs that cannot start. What a child writes goes to files in a TestRoot folder, which are
 * read after the wait for the child. The rules for splitting a command line are checked directly
 * on SplitCommandLine, without starting anything.
 */
#include "FileApi.h"
#include "Handle.h"
#include "Process.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using dict::test::TestRoot;

// A file that cannot be opened reads as an empty text, so missing output shows up as a failed
// comparison.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Process, ExitCodeWaitAndTimeout) {
    // CreateProcess takes a writable command line, so the text lives in a std::string and not in a
    // literal. The quotes make "exit 7" one argument for -c.
    std::string cmd = "sh -c \"exit 7\"";
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // A zero timeout only looks at the state: the thread handle must already be signalled here.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    DWORD pid = 0;
    HANDLE h = dict::StartProcess("sleep", {"30"}, nullptr, &pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetProcessId(h), pid);
    // The child sleeps for 30 seconds, so 50 ms must run out while it is still alive.
    EXPECT_EQ(WaitForSingleObject(h, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    ASSERT_TRUE(TerminateProcess(h, 42));
    // Wait for the end before asking for the code. The 42 given above is expected, not the 137
    // (128 + 9) of an ordinary death by SIGKILL.
    EXPECT_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateProcess(h, 1)); // already ended
    CloseHandle(h);
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(Process, ArgumentsReachTheProgramUntouched) {
    TestRoot root;
    std::string out = root.File("out.txt");
    HANDLE file = CreateFile(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // No shell runs in between: ";", "$" and quotes inside arguments stay as they are.
    std::string cmd = "printf \"[%s]\" \"a b\" \"$HOME;rm x\" say\\\"hi";
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, root.Path().c_str(),
                              &si, &pi));
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(file);
    // printf repeats its format for each further argument, so every argument shows up in its own
    // brackets.
    EXPECT_EQ(ReadText(out), "[a b][$HOME;rm x][say\"hi]");

    // The folder given is the child's current folder.
    HANDLE h = dict::StartProcess("sh", {"-c", "pwd > here.txt"}, root.Path().c_str());
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
    std::string here = ReadText(root.File("here.txt"));
    ASSERT_FALSE(here.empty());
    // Drops the newline that pwd writes. The folders are then compared as files, since the same
    // folder can be spelled in different ways.
    here.pop_back();
    EXPECT_TRUE(dict::SameFile(here.c_str(), root.Path().c_str()));
}

TEST(Process, ProgramsThatCannotRun) {
    TestRoot root;
    std::string cmd = root.File("missing") + " x";
    PROCESS_INFORMATION pi{};
    STARTUPINFO si{};
    EXPECT_FALSE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(dict::StartProcess("no-such-program-here", {}), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    std::string text = root.File("text.txt");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is started. It is created without execute permission.
    std::ofstream(text) << "not a program\n";
    EXPECT_EQ(dict::StartProcess(text, {}), nullptr); // not executable
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(INVALID_HANDLE_VALUE, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Process, CommandLineSplitting) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    // A doubled quote inside quotes gives one quote and the quoting goes on. An empty pair of
    // quotes still makes an argument, while an empty line makes none.
    const Case cases[] = {
        {"prog a  b", {"prog", "a", "b"}},
        {"  \"c:/my dir/prog\" -x", {"c:/my dir/prog", "-x"}},
        {"p \"a \"\" b\"", {"p", "a \" b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},    // 3 backslashes + quote: one backslash, a quote
        {"p \"a\\\\\" b", {"p", "a\\", "b"}}, // 2 backslashes + quote: one backslash, end of quote
        {"p a\\b\\", {"p", "a\\b\\"}},        // backslashes not before a quote stay
        {"p \"\"", {"p", ""}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dict::SplitCommandLine(c.line), c.args) << c.line;
}
} // namespace
