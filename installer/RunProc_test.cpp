// The process runner: a program that cannot start, waits with and without a time-out, the exit
// code, and an earlier error that a wait leaves in place.

#include "RunProc.h"

#include "ErrorRecord.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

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
