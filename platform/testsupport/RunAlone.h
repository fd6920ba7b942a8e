#pragma once
// For tests that need a process of their own (the window platform of a process is chosen once,
// by its first window): runs the current test again, alone, in a child process and counts the
// child's result as this test's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace dict::test {
// When needed, runs the current test in a child of its own and gives true (the caller then
// returns); false when the test should go on here.
inline bool RunAlone(bool needed) {
    if (!needed || std::getenv("DICT_TEST_ALONE"))
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DICT_TEST_ALONE", "1", 1);
        ::execl("/proc/self/exe", "alone", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test, run alone in a process of its own, failed (status " << status << ")";
    return true;
}
} // namespace dict::test
