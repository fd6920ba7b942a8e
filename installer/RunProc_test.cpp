// The process runner: a program that cannot start, waits with and without a time-out, the exit
// code, and an earlier error that a wait leaves in place.

#include "RunProc.h"

#include "ErrorRecord.h"
#include "TestRoot.h"

#include "Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(RunProc, MissingProgramIsRecordedWithItsCommandLine) {
    dict::test::TestRoot root;
    CRunProc runner;
    const char* line = "\"/no/such/program\" /RegServer";
    EXPECT_FALSE(runner.RunProc(line));
    EXPECT_EQ(theLastError.GetPoint(), "CRunProc::RunProc_1");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(theLastError.GetText(), GetWinErrText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(theLastError.GetDetails(), HexDumpTextSz(line));
}

TEST(RunProc, ATimeOutKeepsTheProcessForAnotherWaitThatGivesTheExitCode) {
    dict::test::TestRoot root;
    theLastError.Clear();
    theLastError.Set("Caller_1", 5, "the caller's own failure", "", 0);
    CRunProc runner;
    ASSERT_TRUE(runner.RunProc("/bin/sh -c \"sleep 0.3; exit 7\""));
    EXPECT_FALSE(runner.IsFinish(0));
    EXPECT_TRUE(runner.IsFinish(INFINITE));
    EXPECT_FALSE(runner.IsFailed());
    EXPECT_EQ(runner.GetExitCode(), 7u);
    // the wait does not wipe what the caller had recorded
    EXPECT_EQ(theLastError.GetPoint(), "Caller_1");
    // once it has ended there is nothing to wait for: that is a failure, not an end
    EXPECT_TRUE(runner.IsFinish(0));
    EXPECT_TRUE(runner.IsFailed());
    EXPECT_EQ(theLastError.GetPoint(), "CRunProc::IsFinish_1");
}

// Any argument comes back whole from the command line a quoted one makes, also through a real
// program: quotes, backslashes before a quote and at the end, spaces, "$" and "'".
TEST(RunProc, AQuotedArgumentComesBackWhole) {
    dict::test::TestRoot root;
    const std::vector<std::string> args = {"/opt/Quorvan/Ringmoor/corvane",
                                           "/srv/My \"quoted\" folder/corvane",
                                           "/srv/a\\\"b",
                                           "/srv/ends in \\",
                                           "/srv/two\\\\",
                                           "/srv/$HOME 'x' \t tab",
                                           ""};
    for (const std::string& a : args) {
        const CString line = CRunProc::QuoteArg(a.c_str()) + " " + CRunProc::QuoteArg("/RegServer");
        EXPECT_EQ(dict::SplitCommandLine(line), (std::vector<std::string>{a, "/RegServer"})) << line;
    }
    const std::string out = root.File("argument");
    const std::string odd = "/srv/My \"quoted\" \\\" folder\\";
    CRunProc runner;
    ASSERT_TRUE(runner.RunProc("/bin/sh -c " + CRunProc::QuoteArg("printf %s \"$1\" > \"$2\"") + " sh " +
                               CRunProc::QuoteArg(odd.c_str()) + " " + CRunProc::QuoteArg(out.c_str())));
    ASSERT_TRUE(runner.IsFinish(20000));
    EXPECT_EQ(runner.GetExitCode(), 0u);
    char text[256] = {};
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(text, n), odd);
}
