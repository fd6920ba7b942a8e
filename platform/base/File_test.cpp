/*
 * Exercises CFile and CStdioFile against real files and checks results both through the classes
 * and by reading the raw bytes back. The CFile tests go from open modes to error reporting, share
 * modes between handles and processes, and the static rename and remove calls. The CStdioFile
 * tests cover line-end translation, positions and write failures. Each test that needs files
 * creates its own TestRoot and builds paths from it, so the order of the tests does not matter.
 */
#include "File.h"
#include "FileApi.h"
#include "Handle.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using dict::test::TestRoot;

// Binary mode keeps CR LF visible to the comparisons. A file that cannot be opened reads as an
// empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// The blocks build on each other through the same file: six bytes are written, two are appended,
// the file is cut to three and finally emptied. Each block closes its CFile before the contents
// are read from outside.
TEST(CFile, ModesCreateTruncateAndReadWrite) {
    TestRoot root;
    std::string p = root.File("f.bin");
    {
        CFile f(p.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write("abcdef", 6);
        EXPECT_EQ(f.GetPosition(), 6u);
        EXPECT_EQ(f.GetLength(), 6u);
        EXPECT_EQ(f.GetFileName(), CString("f.bin"));
    }
    {
        // modeNoTruncate keeps the contents
        CFile f(p.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        // The seek returns the new position, which shows that the six old bytes survived
        // modeCreate.
        EXPECT_EQ(f.SeekToEnd(), 6u);
        f.Write("gh", 2);
        f.SeekToBegin();
        char buf[16] = {};
        EXPECT_EQ(f.Read(buf, sizeof buf), 8u);
        EXPECT_EQ(std::string(buf, 8), "abcdefgh");
        // Reading at the end of the file returns 0 and does not throw.
        EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
        f.SetLength(3);
        EXPECT_EQ(f.GetLength(), 3u);
    }
    EXPECT_EQ(ReadText(p), "abc");
    {
        CFile f(p.c_str(), CFile::modeCreate | CFile::modeWrite); // truncates
    }
    EXPECT_EQ(ReadText(p), "");
}

TEST(CFile, FailuresGiveCausesCodesAndMessages) {
    TestRoot root;
    // message is only a fragment of the expected text, because the path stands before it in some
    // messages and after it in others.
    struct Case {
        std::string path;
        UINT flags;
        int cause;
        LONG code;
        const char* message;
    };
    // A folder serves as the third case: it exists, but opening it as a file has to give access
    // denied and not a missing file.
    std::string dir = root.File("d");
    ASSERT_TRUE(CreateDirectory(dir.c_str(), nullptr));
    const Case cases[] = {
        {root.File("none"), CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND,
         " was not found."},
        {root.File("no/x"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_PATH_NOT_FOUND, " is not valid."},
        {dir, CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED, "Access to "},
    };
    // Each round uses a new CFile and exception, so no cause or code can carry over from the case
    // before.
    for (const auto& c : cases) {
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &e)) << c.path;
        EXPECT_EQ(e.m_cause, c.cause) << c.path;
        EXPECT_EQ(e.m_lOsError, c.code) << c.path;
        EXPECT_EQ(e.m_strFileName, CString(c.path.c_str()));
        char msg[516];
        ASSERT_TRUE(e.GetErrorMessage(msg, sizeof msg));
        std::string m = msg;
        EXPECT_NE(m.find(c.path), std::string::npos) << m;
        EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
    // The constructor throws the exception by pointer.
    try {
        CFile f(root.File("none").c_str(), CFile::modeRead);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        // The exception was thrown as a pointer, so the handler has to dispose of it with Delete.
        e->Delete();
    }
    // A message that does not fit is cut and terminated.
    CFileException e(CFileException::sharingViolation, ERROR_SHARING_VIOLATION, "/x/name.wav");
    // Ten characters hold the nine of "A sharing" and the terminator.
    char small[10];
    ASSERT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small), std::string("A sharing"));
    char full[200];
    e.GetErrorMessage(full, sizeof full);
    EXPECT_STREQ(full, "A sharing violation occurred while accessing /x/name.wav.");
}

// Several codes may share a cause: both "exists" codes give accessDenied and both disk-full codes
// give diskFull. The last row checks that a code without a mapping of its own falls back to
// genericException.
TEST(CFile, OsErrorsMapToCauses) {
    const std::pair<LONG, int> cases[] = {
        {0, CFileException::none},
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {ERROR_FILE_EXISTS, CFileException::accessDenied},
        {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
        {ERROR_HANDLE_EOF, CFileException::endOfFile},
        {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
        {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
        {ERROR_DIR_NOT_EMPTY, CFileException::removeCurrentDir},
        {ERROR_BAD_PATHNAME, CFileException::badPath},
        {12345, CFileException::genericException},
    };
    for (auto [code, cause] : cases)
        EXPECT_EQ(CFileException::OsErrorToException(code), cause) << code;
}

TEST(CFile, ShareModesHoldAgainstOtherOpensAndProcesses) {
    TestRoot root;
    std::string p = root.File("s.txt");
    WriteText(p, "x");
    // This open reads and denies writing, and it stays open through the refusals that follow.
    CFile first(p.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    CFile second;
    CFileException e;
    // The second open denies nothing itself; it fails only because it wants to write, which first
    // forbids. The read-only open further down succeeds on the same object, so a failed Open must
    // leave it reusable.
    EXPECT_FALSE(second.Open(p.c_str(), CFile::modeReadWrite | CFile::shareDenyNone, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(e.m_lOsError, ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(second.Open(p.c_str(), CFile::modeRead | CFile::shareDenyNone));
    second.Close();
    // The kernel functions see the class's share mode, and so does another process.
    EXPECT_EQ(CreateFile(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr),
              INVALID_HANDLE_VALUE);
    // The child inherits first's descriptor, but its own Open makes a new open file description,
    // which is what the share check has to refuse.
    pid_t pid = fork();
    if (pid == 0) {
        CFile f;
        CFileException ce;
        bool refused = !f.Open(p.c_str(), CFile::modeWrite | CFile::shareDenyNone, &ce) &&
                       ce.m_lOsError == ERROR_SHARING_VIOLATION;
        // The exit status carries the result, since an expectation failing in the child would not
        // reach the parent's test run. _exit also skips destructors, so the child's copy of first
        // is not closed there; unlocking through the shared description would take the lock from
        // the parent too.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // shareExclusive refuses even readers; closing lets them in.
    first.Close();
    CFile excl(p.c_str(), CFile::modeRead | CFile::shareExclusive);
    EXPECT_FALSE(second.Open(p.c_str(), CFile::modeRead | CFile::shareDenyNone));
    excl.Close();
    // The same request was refused two lines earlier, so only closing excl can have made the
    // difference.
    EXPECT_TRUE(second.Open(p.c_str(), CFile::modeRead | CFile::shareDenyNone));
}

TEST(CFile, RenameAndRemoveThrowOnFailure) {
    TestRoot root;
    std::string a = root.File("a"), b = root.File("b");
    WriteText(a, "1");
    // Rename reports failure by throwing, so merely getting past this call is part of the test.
    CFile::Rename(a.c_str(), b.c_str());
    EXPECT_EQ(ReadText(b), "1");
    try {
        // The old name is gone after the rename, which makes it the missing file for this case.
        CFile::Remove(a.c_str());
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e->m_lOsError, ERROR_FILE_NOT_FOUND);
        e->Delete();
    }
    CFile::Remove(b.c_str());
}

// One file is written in text mode, checked raw, read back in text mode, and then rewritten in
// binary mode to show the contrast.
TEST(CStdioFile, TextModeWritesAndReadsCrLf) {
    TestRoot root;
    std::string p = root.File("t.txt");
    {
        CStdioFile f(p.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        f.WriteString("one\ntwo\n");
        std::fputs("three\n", f.m_pStream); // writers formatting into the stream get CR LF too
        // The last line has no line end on purpose: ReadString further down still has to deliver
        // "four" before it returns false.
        f.Write("four", 4);
    }
    EXPECT_EQ(ReadText(p), "one\r\ntwo\r\nthree\r\nfour");
    {
        CStdioFile f(p.c_str(), CFile::modeRead); // text mode without a type flag
        CString line;
        std::vector<std::string> lines;
        while (f.ReadString(line))
            lines.push_back(line.GetString());
        EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
        f.SeekToBegin();
        char buf[64];
        // The count is taken after translation: the file has 21 bytes, but the three CR LF pairs
        // shrink to LF, leaving 18 characters.
        UINT n = f.Read(buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), "one\ntwo\nthree\nfour");
    }
    {
        // Binary mode passes bytes through; a lone CR stays.
        CStdioFile f(p.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        f.WriteString("a\nb\rc");
    }
    EXPECT_EQ(ReadText(p), "a\nb\rc");
    {
        CStdioFile f(p.c_str(), CFile::modeRead | CFile::typeText);
        char buf[16];
        // Text-mode reading changes only CR LF pairs, so the bare LF and the lone CR both come
        // back as they are.
        UINT n = f.Read(buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), "a\nb\rc");
    }
}

// Positions count bytes on disk, not characters passed in: "ab\n" is three characters but occupies
// four bytes.
TEST(CStdioFile, PositionsAreFileOffsets) {
    TestRoot root;
    std::string p = root.File("pos.txt");
    CStdioFile f(p.c_str(),
                 CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyWrite);
    f.WriteString("ab\n");
    EXPECT_EQ(f.GetPosition(), 4u); // CR LF on disk
    EXPECT_EQ(f.GetLength(), 4u);
    // Offset 1 is the "b", so the X replaces it and the length stays 4, giving "aX" and the line
    // end.
    f.Seek(1, CFile::begin);
    f.WriteString("X");
    EXPECT_EQ(f.SeekToEnd(), 4u);
    f.Close();
    EXPECT_EQ(ReadText(p), "aX\r\n");
}

// On Linux /dev/full accepts the open and fails writes with "no space left", so a full disk can be
// tested without filling one.
TEST(CStdioFile, WriteErrorsThrowDiskFull) {
    CStdioFile f;
    ASSERT_TRUE(f.Open("/dev/full", CFile::modeWrite | CFile::typeText));
    try {
        // The stream may buffer the line, so the error can come from the write or only from Flush;
        // both stand inside the try.
        f.WriteString("line\n");
        f.Flush();
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::diskFull);
        EXPECT_EQ(e->m_lOsError, ERROR_DISK_FULL);
        e->Delete();
    }
    // The stream is given up with Abort after the failed write, and the object must then count as
    // closed.
    f.Abort();
    EXPECT_EQ(f.m_pStream, nullptr);
    EXPECT_FALSE(f.IsOpen());
}
} // namespace
