/*
 * Runs the trace file against real files: appending across two openings, positioned writes,
 * refusal of a second writer, a failing device and two threads at once. Expected positions count
 * bytes in the file, where each LF takes two. Tests that inspect theLastError clear it first,
 * because it is shared by all of them.
 */
#include "DebugProt.h"

#include "ErrorRecord.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using dict::test::TestRoot;

// Binary mode keeps the CR characters that the tests look for.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DebugProt, TwoRunsAppendAndLinesEndInCrLf) {
    TestRoot root;
    std::string p = root.File("Debug1_general.txt");
    {
        CDebugProt t(p.c_str());
        ASSERT_NE(t.GetStream(), nullptr);
        // Six characters are passed, but the LF becomes CR LF, which makes 7.
        EXPECT_EQ(t.WriteProt("first\n", FALSE), 7);
    }
    {
        CDebugProt t(p.c_str());
        // Continues behind the 7 bytes of the first run: 7 + 6 + 2 = 15.
        EXPECT_EQ(t.WriteProt("second\n", FALSE), 15);
        std::fprintf(t.GetStream(), "report %d\n", 1); // a report formatted into the stream
    }
    EXPECT_EQ(ReadText(p), "first\r\nsecond\r\nreport 1\r\n");
}

TEST(DebugProt, TimePrefixOnlyWhenAppending) {
    TestRoot root;
    std::string p = root.File("t.txt");
    CDebugProt t(p.c_str());
    LONGLONG end = t.WriteProt("abc", TRUE);
    // The time prefix is 24 characters long with its space, followed by the 3 of the text.
    EXPECT_EQ(end, 24 + 3);
    std::string text = ReadText(p);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}\.\d{2}\.\d{2}_\d{2}:\d{2}:\d{2}\.\d{3} abc)")))
        << text;
    // A positioned write has no prefix, even with the flag, and overwrites in place.
    EXPECT_EQ(t.WriteProt("XY", TRUE, 24), 26);
    EXPECT_EQ(ReadText(p).substr(24), "XYc");
    // The positioned write ended at 26, yet the file has 27 bytes; going to the end first gives 28
    // and keeps the c.
    EXPECT_EQ(t.WriteProt("!", FALSE), 28); // appending again goes to the end
    EXPECT_EQ(ReadText(p).size(), 28u);
}

TEST(DebugProt, ASecondOpenerIsRefusedAlsoInAnotherProcess) {
    TestRoot root;
    std::string p = root.File("shared.txt");
    CDebugProt first(p.c_str());
    ASSERT_NE(first.GetStream(), nullptr);

    theLastError.Clear();
    CDebugProt second(p.c_str());
    EXPECT_EQ(second.GetStream(), nullptr);
    EXPECT_EQ(second.WriteProt("x", TRUE), 0);
    EXPECT_EQ(theLastError.GetPoint(), CString("CDebugProt::CDebugProt_1"));
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CFileException e(CFileException::sharingViolation, ERROR_SHARING_VIOLATION, p.c_str());
    EXPECT_EQ(theLastError.GetText(), GetFileExcText(&e));
    EXPECT_EQ(theLastError.GetDetails(), FileExcDetails(&e) + HexDumpTextSz(p.c_str()));

    // The first object still holds the file open in the parent, so the child's attempt is a true
    // second opening from another process.
    pid_t pid = fork();
    if (pid == 0) {
        theLastError.Clear();
        CDebugProt other(p.c_str());
        bool refused = other.GetStream() == nullptr && theLastError.GetCode() == ERROR_SHARING_VIOLATION;
        // The result travels in the exit status, since a failed expectation in the child would not
        // be counted by the parent. Using _exit keeps the child from running the exit handlers it
        // inherited.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Others may still read it.
    CFile reader;
    EXPECT_TRUE(reader.Open(p.c_str(), CFile::modeRead | CFile::shareDenyNone));
}

TEST(DebugProt, AWriteErrorClosesTheTraceForGood) {
    theLastError.Clear();
    // This Linux device opens normally but reports a full disk on writing, so the failure comes in
    // WriteProt and not in the constructor.
    CDebugProt t("/dev/full");
    ASSERT_NE(t.GetStream(), nullptr);
    EXPECT_EQ(t.WriteProt("line\n", TRUE), 0);
    EXPECT_EQ(t.GetStream(), nullptr);
    EXPECT_EQ(t.WriteProt("more\n", FALSE), 0);
    EXPECT_FALSE(theLastError.IsSet()); // writing never records an error
}

TEST(DebugProt, LinesFromSeveralThreadsDoNotInterleave) {
    TestRoot root;
    std::string p = root.File("mt.txt");
    {
        CDebugProt t(p.c_str());
        auto writer = [&t](char c) {
            std::string line(60, c);
            line += "\n";
            for (int i = 0; i < 200; ++i) {
                // True for i = 0, 50, 100 and 150, so each thread writes 4 reports and 196 single
                // lines.
                if (i % 50 == 0) {
                    // a report written through the stream under the file's lock
                    std::lock_guard<std::recursive_mutex> g(t.Lock());
                    for (int k = 0; k < 3; ++k)
                        std::fputs(line.c_str(), t.GetStream());
                } else {
                    t.WriteProt(line.c_str(), TRUE);
                }
            }
        };
        std::thread a(writer, 'a'), b(writer, 'b');
        // Both threads must end before the block does, as they use t by reference and the file is
        // read once it is closed.
        a.join();
        b.join();
    }
    std::istringstream in(ReadText(p));
    std::string line;
    int count = 0;
    // The prefix is optional because report lines go straight to the stream. The CR is part of the
    // pattern, as getline removes only the LF.
    std::regex ok(R"((\d{4}\.\d{2}\.\d{2}_\d{2}:\d{2}:\d{2}\.\d{3} )?(a{60}|b{60})\r)");
    while (std::getline(in, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, ok)) << line;
    }
    // Comes to 2 * (196 + 12) = 416 lines; a lost line would pass the pattern check but not this
    // one.
    EXPECT_EQ(count, 2 * (196 + 4 * 3));
}
} // namespace
