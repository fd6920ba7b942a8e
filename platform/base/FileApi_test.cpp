/*
 * Runs the Win32-style file calls and the dict helpers on a POSIX system and checks their results,
 * mostly together with the code GetLastError leaves. Tests that touch the disk build their paths
 * from a local TestRoot, prepare files with plain streams or with the layer itself, and then make
 * the call under test through Open or directly. Share modes are tried with two handles in this
 * process and, through Holder, with a forked child that reports its own result over a pipe.
 * GetLastError must be read straight after the call it belongs to, since a later call may
 * overwrite it.
 */
#include "FileApi.h"
#include "Handle.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using dict::test::TestRoot;

// Goes through a stream, not the layer, so no share mode is asked for and no HANDLE exists. The
// temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller's next line. Existing contents are replaced.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
// A missing file and an empty one both come back as an empty string, so a test that must tell them
// apart uses Exists.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Asks stat directly, so the answer does not depend on GetFileAttributes, which is itself under
// test. stat follows symbolic links.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Nothing runs after CreateFile here, so the caller can still read its GetLastError. The caller
// owns the returned handle and has to close it unless it is INVALID_HANDLE_VALUE.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
            DWORD flags = 0) {
    return CreateFile(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// A second process that holds the file open with the given access and share mode until told
// to let go. Its open's result comes back as the Win32 code (0 = open).
class Holder {
public:
    // The pipe "up" carries the child's result to the parent, "down" carries the order to let go.
    // The constructor blocks until the result arrives, so once it returns the child's open has
    // been granted or refused and the test needs no sleeps.
    Holder(const std::string& path, DWORD access, DWORD share, DWORD flags = 0) {
        int up[2], down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        m_pid = ::fork();
        // The child stays inside this branch and leaves by _exit, so it neither goes on with the
        // test nor runs destructors that belong to the parent's copy of the stack, such as
        // TestRoot's.
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            HANDLE h = Open(path, access, share, OPEN_EXISTING, flags);
            // The code is taken before the pipe calls, and 0 is sent for success because an open
            // can succeed and still leave a nonzero last error.
            DWORD code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            (void)!::write(up[1], &code, sizeof code);
            // Keeps the handle open until Release sends its byte. A refused child waits here too,
            // but holds nothing. Its own copy of the write end is closed above, as otherwise it
            // could never see end of file on this pipe.
            char c;
            (void)!::read(down[0], &c, 1);
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        // The parent has closed its copy of the child's write end by now. If the child dies before
        // reporting, the read below therefore returns 0 and the check fails, where an open copy
        // would make it wait forever.
        m_up = up[0];
        m_down = down[1];
        EXPECT_EQ(::read(m_up, &m_code, sizeof m_code), static_cast<ssize_t>(sizeof m_code));
    }
    // Lets the child go at the end of the scope, also when a failed ASSERT leaves the test early.
    ~Holder() { Release(); }
    DWORD Code() const { return m_code; }
    // Waits for the child to exit, so its handle is closed before this returns and the next open
    // in the parent cannot race with it. A second call, such as the destructor's after an explicit
    // Release, does nothing because m_pid is then -1.
    void Release() {
        if (m_pid <= 0)
            return;
        (void)!::write(m_down, "x", 1);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_up);
        ::close(m_down);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_up = -1, m_down = -1;
    // Differs from 0 and from the codes the tests expect, so a child that never reported cannot
    // pass for one that opened the file.
    DWORD m_code = 0xFFFFFFFF;
};

const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

// The table holds only calls that must fail, so file and dir are still intact when the read-only
// part begins.
TEST(FileApi, ErrorCodesOfMissingExistingAndReadOnlyPaths) {
    TestRoot root;
    std::string file = root.File("a.txt"), dir = root.File("d");
    WriteText(file, "x");
    ASSERT_TRUE(CreateDirectory(dir.c_str(), nullptr));
    // Makes the folder non-empty for the RemoveDirectory case.
    WriteText(dir + "/inner", "y");

    struct Case {
        const char* what;
        BOOL ok;
        DWORD code;
    };
    auto attr = [](const std::string& p) { return GetFileAttributes(p.c_str()) != INVALID_FILE_ATTRIBUTES; };
    // Closes the handle only on success, so after a failure the last error is still the one from
    // CreateFile.
    auto open = [](const std::string& p, DWORD access, DWORD disp) {
        HANDLE h = Open(p, access, SR | SW, disp);
        if (h == INVALID_HANDLE_VALUE)
            return FALSE;
        CloseHandle(h);
        return TRUE;
    };
    // "none" would lie directly in the root, which exists, so it gives ERROR_FILE_NOT_FOUND.
    // "no/x" lacks its folder, so the same calls give ERROR_PATH_NOT_FOUND.
    std::vector<std::pair<Case, std::function<BOOL()>>> cases = {
        {{"attributes of a missing file", FALSE, ERROR_FILE_NOT_FOUND},
         [&] { return attr(root.File("none")); }},
        {{"attributes in a missing folder", FALSE, ERROR_PATH_NOT_FOUND},
         [&] { return attr(root.File("no/x")); }},
        {{"open of a missing file", FALSE, ERROR_FILE_NOT_FOUND},
         [&] { return open(root.File("none"), R, OPEN_EXISTING); }},
        {{"create in a missing folder", FALSE, ERROR_PATH_NOT_FOUND},
         [&] { return open(root.File("no/x"), W, CREATE_ALWAYS); }},
        {{"create-new of an existing file", FALSE, ERROR_FILE_EXISTS},
         [&] { return open(file, W, CREATE_NEW); }},
        {{"open of a folder", FALSE, ERROR_ACCESS_DENIED}, [&] { return open(dir, R, OPEN_EXISTING); }},
        {{"folder that exists", FALSE, ERROR_ALREADY_EXISTS},
         [&] { return CreateDirectory(dir.c_str(), nullptr); }},
        {{"folder in a missing folder", FALSE, ERROR_PATH_NOT_FOUND},
         [&] { return CreateDirectory(root.File("no/x").c_str(), nullptr); }},
        {{"remove a full folder", FALSE, ERROR_DIR_NOT_EMPTY}, [&] { return RemoveDirectory(dir.c_str()); }},
        {{"remove a file as folder", FALSE, ERROR_DIRECTORY}, [&] { return RemoveDirectory(file.c_str()); }},
        {{"delete a folder", FALSE, ERROR_ACCESS_DENIED}, [&] { return DeleteFile(dir.c_str()); }},
        {{"delete a missing file", FALSE, ERROR_FILE_NOT_FOUND},
         [&] { return DeleteFile(root.File("none").c_str()); }},
        {{"long name of a missing file", FALSE, ERROR_FILE_NOT_FOUND},
         [&] {
             char buf[MAX_PATH];
             // Returns a length, with 0 for failure, so it is turned into a BOOL for the table.
             return GetLongPathName(root.File("none").c_str(), buf, MAX_PATH) != 0 ? TRUE : FALSE;
         }},
    };
    for (auto& [c, fn] : cases) {
        // Neighbouring cases can expect the same code, as the last two do. Without the reset, a
        // call that sets no error would pass on the code of the case before it.
        SetLastError(0);
        EXPECT_EQ(fn(), c.ok) << c.what;
        EXPECT_EQ(GetLastError(), c.code) << c.what;
    }

    // Read-only: no owner write permission, and it holds even for a privileged user.
    ASSERT_TRUE(SetFileAttributes(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributes(file.c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Open(file, W, SR), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFile(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The attribute bars writing and deleting, not reading.
    HANDLE h = Open(file, R, SR);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The attribute has to go first, or the DeleteFile at the end would be refused like the one
    // above.
    ASSERT_TRUE(SetFileAttributes(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(dir.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFile(file.c_str()));
}

// When OPEN_ALWAYS or CREATE_ALWAYS succeeds, only the last error tells a new file from an old
// one: 0 or ERROR_ALREADY_EXISTS. The opens share nothing, so each handle must be closed before
// the next one.
TEST(FileApi, CreateDispositionsReportWhetherTheFileExisted) {
    TestRoot root;
    std::string f = root.File("f");
    HANDLE h = Open(f, W, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // There is no SetLastError(0) before the open, so if an earlier test left a code behind,
    // CreateFile itself has to clear it.
    EXPECT_EQ(GetLastError(), 0u);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    CloseHandle(h);
    h = Open(f, W, 0, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u); // OPEN_ALWAYS keeps the contents
    CloseHandle(h);
    h = Open(f, W, 0, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    // CREATE_ALWAYS has just emptied the file. It needs contents again, or a size of 0 would say
    // nothing about TRUNCATE_EXISTING.
    WriteText(f, "abc");
    h = Open(f, W, 0, TRUNCATE_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    EXPECT_EQ(Open(root.File("none"), W, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Two opens can coexist only if each one's access is covered by the other's share mode. In the
// third row the first handle lets others read, but it writes itself while the second shares only
// reading, so the second open is refused.
TEST(FileApi, ShareModesInOneProcess) {
    TestRoot root;
    std::string f = root.File("s");
    WriteText(f, "data");
    struct Case {
        DWORD access1, share1, access2, share2;
        bool ok;
    };
    const Case cases[] = {
        {R, SR, R, SR, true},           // two readers that share reading
        {R, SR, W, SR | SW, false},     // the first denies writing
        {W, SR | SW, R, SR, false},     // the second denies writing, the first writes
        {R, SR | SW, W, SR | SW, true}, // both share everything they do
        {R, 0, R, SR | SW | SD, false}, // exclusive
        {RW, SR | SW, R, SR | SW, true},
        {0, 0, R, SR | SW, true},   // no access: nothing to deny but itself
        {R, SR | SW, R, SW, false}, // the second denies reading, the first reads
    };
    for (const auto& c : cases) {
        HANDLE a = Open(f, c.access1, c.share1);
        // Both handles of the previous row are closed by now, so the first open of a row has no
        // rival and must succeed.
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = Open(f, c.access2, c.share2);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.ok)
            << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (b != INVALID_HANDLE_VALUE)
            CloseHandle(b);
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        CloseHandle(a);
    }
    // A denied open truncates nothing.
    HANDLE a = Open(f, R, SR);
    // The sharing check has to come before CREATE_ALWAYS cuts the file. In the other order the
    // open would still fail, but ReadText below would find an empty file.
    EXPECT_EQ(Open(f, W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(a);
    EXPECT_EQ(ReadText(f), "data");
}

TEST(FileApi, ShareModesBetweenProcessesBothWays) {
    TestRoot root;
    std::string f = root.File("p");
    WriteText(f, "data");
    {
        // The other process denies writing: our writer and a delete fail, a reader is let in.
        Holder other(f, R, SR);
        // The checks below mean something only while the child really holds the file, hence
        // ASSERT.
        ASSERT_EQ(other.Code(), 0u);
        EXPECT_EQ(Open(f, W, SR | SW), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Deleting and moving need the other open to share delete. SR alone does not, so both are
        // refused although this process has no handle of its own.
        EXPECT_FALSE(DeleteFile(f.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(MoveFile(f.c_str(), root.File("moved").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        HANDLE r = Open(f, R, SR | SW);
        EXPECT_NE(r, INVALID_HANDLE_VALUE);
        CloseHandle(r);
        other.Release();
        HANDLE w = Open(f, W, SR | SW);
        EXPECT_NE(w, INVALID_HANDLE_VALUE);
        CloseHandle(w);
    }
    {
        // We write; the other process asks to deny writing and is refused.
        HANDLE w = Open(f, W, SR | SW);
        ASSERT_NE(w, INVALID_HANDLE_VALUE);
        // The child was forked while w was open and lives to the end of the block. Closing w here
        // must free the file all the same, or the next Holder would be refused.
        Holder other(f, R, SR);
        EXPECT_EQ(other.Code(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        CloseHandle(w);
        Holder again(f, R, SR);
        EXPECT_EQ(again.Code(), 0u);
    }
    {
        // An open that shares delete lets the file go.
        Holder other(f, R, SR | SW | SD);
        ASSERT_EQ(other.Code(), 0u);
        EXPECT_TRUE(DeleteFile(f.c_str()));
    }
}

TEST(FileApi, DeleteOnCloseRemovesTheFileAfterTheLastHandle) {
    TestRoot root;
    std::string f = root.File("work.wav");
    HANDLE a = Open(f, RW, SR | SW | SD, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // Others must share delete, in this process and in another.
    EXPECT_EQ(Open(f, R, SR | SW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    {
        // The inner scope ends this child before the handles below are opened and closed.
        Holder other(f, R, SR | SW);
        EXPECT_EQ(other.Code(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    HANDLE b = Open(f, R, SR | SW | SD);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Each handle has its own position: a moves to 3 by writing, while b still reads from 0 and
    // gets all three bytes.
    ASSERT_TRUE(WriteFile(a, "abc", 3, &n, nullptr));
    CloseHandle(a);
    EXPECT_TRUE(Exists(f)); // b still has it
    char buf[4] = {};
    ASSERT_TRUE(ReadFile(b, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abc");
    // b was opened without the flag, yet closing it removes the file, since the request made
    // through a waits for the last handle.
    CloseHandle(b);
    EXPECT_FALSE(Exists(f));

    // A file that was renamed while open goes under its new name; one that was replaced
    // by another file meanwhile is left alone.
    HANDLE c = Open(f, RW, SR | SW | SD, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(MoveFile(f.c_str(), root.File("renamed").c_str()));
    // Creates a different file at the old path. A removal that went by the remembered name would
    // delete this one and leave "renamed" behind.
    WriteText(f, "other");
    CloseHandle(c);
    EXPECT_FALSE(Exists(root.File("renamed")));
    EXPECT_EQ(ReadText(f), "other");
}

TEST(FileApi, PointerSizeAndEndOfFile) {
    TestRoot root;
    HANDLE h = Open(root.File("big"), RW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The offset is split into two 32-bit halves: 1 * 2^32 + 16 = 4294967312. The call returns the
    // low half and writes the high half back through the pointer.
    LONG high = 1; // 4 GiB + 16
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // Makes the current position the file's length, so the file grows past 4 GiB without a write.
    ASSERT_TRUE(SetEndOfFile(h));
    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 16u);
    EXPECT_EQ(sizeHigh, 1u);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, (1LL << 32) + 16);
    // A 32-bit seek whose result does not fit fails; seeking before the start fails.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    // INVALID_SET_FILE_POINTER is also a possible low half of a valid position, so only a nonzero
    // last error proves the failure.
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER to{}, pos{};
    to.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
    // sizeHigh was 1 from the earlier call, so 0 shows that the high half is written even when it
    // is zero.
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    // A closed handle must be reported, not used. Another open between the close and this read
    // could be given the same value and make h valid again.
    EXPECT_FALSE(ReadFile(h, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FileApi, FileTimesRoundTripAndShowInListings) {
    TestRoot root;
    std::string f = root.File("t");
    HANDLE h = Open(f, W, 0, CREATE_NEW);
    FILETIME set{};
    // The added 1234500 units are 0.12345 seconds, so a time cut to whole seconds would not
    // survive the round trip.
    ULONGLONG v = 132000000000000000ULL + 1234500; // a date in 2019, 100-ns resolution
    set.dwLowDateTime = static_cast<DWORD>(v);
    set.dwHighDateTime = static_cast<DWORD>(v >> 32);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &set));
    FILETIME got{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
    CloseHandle(h);
    EXPECT_EQ(got.dwLowDateTime, set.dwLowDateTime);
    EXPECT_EQ(got.dwHighDateTime, set.dwHighDateTime);
    WIN32_FIND_DATA d{};
    HANDLE fh = FindFirstFile(f.c_str(), &d);
    ASSERT_NE(fh, INVALID_HANDLE_VALUE);
    FindClose(fh);
    EXPECT_EQ(d.ftLastWriteTime.dwLowDateTime, set.dwLowDateTime);
    // 1970-01-01 is 11644473600 seconds after 1601-01-01.
    FILETIME epoch = dict::FileTimeFromUnix(0, 0);
    EXPECT_EQ((static_cast<ULONGLONG>(epoch.dwHighDateTime) << 32) | epoch.dwLowDateTime,
              116444736000000000ULL);
}

// The pattern must cover the whole name and case is ignored. An ending of ".*" also accepts a name
// with no dot, a trailing dot accepts only a name without extension, and "?" stands for exactly
// one character. In "a*b*c" the stars can take "X" and "YbZ", but "aXbYbZ" fails for want of a
// final c.
TEST(FileApi, WildcardsMatchLikeThePlatform) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "note.wav", true},          {"*.*", "note", true},       {"*.*", "note.wav", true},
        {"*.wav", "note.wav", true},      {"*.wav", "NOTE.WAV", true}, {"*.wav", "note.wave", false},
        {"*.wav", "note.wav.bak", false}, {"note.*", "note", true},    {"note.*", "note.mp3", true},
        {"note.", "note", true},          {"note.", "note.x", false},  {"n?te.wav", "note.wav", true},
        {"n?te.wav", "nte.wav", false},   {"?", "ab", false},          {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},       {"*.log", ".log", true},     {"ring*.gid", "ringmoor.gid", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dict::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(FileApi, FindListsMatchesInOrderWithTheirData) {
    TestRoot root;
    std::string dir = root.File("list");
    ASSERT_TRUE(CreateDirectory(dir.c_str(), nullptr));
    WriteText(dir + "/b.wav", "12345");
    WriteText(dir + "/A.WAV", "1");
    WriteText(dir + "/c.txt", "");
    ASSERT_TRUE(CreateDirectory((dir + "/sub").c_str(), nullptr));

    // FindFirstFile already delivers the first match in d, hence the do-while: a plain while would
    // lose it. The last error is read before FindClose, which might change it, and shows that the
    // listing ended instead of breaking off.
    auto list = [](const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATA d{};
        HANDLE h = FindFirstFile(pattern.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(d.cFileName);
        while (FindNextFile(h, &d));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        FindClose(h);
        return names;
    };
    // b.wav was written first, so this order comes from the listing and not from creation. The
    // lower-case pattern finds A.WAV as well, unlike the exact name at the end of the test.
    EXPECT_EQ(list(dir + "/*.wav"), (std::vector<std::string>{"A.WAV", "b.wav"}));
    EXPECT_EQ(list(dir + "/*.*"), (std::vector<std::string>{".", "..", "A.WAV", "b.wav", "c.txt", "sub"}));

    WIN32_FIND_DATA d{};
    HANDLE h = FindFirstFile((dir + "/b.wav").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(d.cFileName, "b.wav");
    EXPECT_EQ(d.nFileSizeLow, 5u);
    EXPECT_EQ(d.nFileSizeHigh, 0u);
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    FindClose(h);
    h = FindFirstFile((dir + "/su?").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);

    // An existing folder without a match and a missing folder are told apart by their codes.
    EXPECT_EQ(FindFirstFile((dir + "/*.mp3").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFile((dir + "/none/*.*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // An exact name is matched exactly.
    EXPECT_EQ(FindFirstFile((dir + "/B.wav").c_str(), &d), INVALID_HANDLE_VALUE);
}

TEST(FileApi, CopyAndMove) {
    TestRoot root;
    std::string a = root.File("a"), b = root.File("b"), c = root.File("c");
    WriteText(a, "alpha");
    WriteText(b, "beta");
    HANDLE h = Open(a, W, SR | SW);
    // A time far in the past, so a copy that keeps the source's time cannot be mistaken for one
    // stamped when it was made.
    FILETIME old = dict::FileTimeFromUnix(1000000000, 0);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);

    // TRUE forbids overwriting, and the target must keep its contents.
    EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadText(b), "beta");
    ASSERT_TRUE(CopyFile(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(ReadText(b), "alpha");
    WIN32_FIND_DATA d{};
    FindClose(FindFirstFile(b.c_str(), &d));
    EXPECT_EQ(d.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
    EXPECT_EQ(d.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
    // Copying a file onto itself must not destroy it.
    EXPECT_FALSE(CopyFile(a.c_str(), a.c_str(), FALSE));
    // Opening the target with truncation before reading the source would leave this empty.
    EXPECT_EQ(ReadText(a), "alpha");
    EXPECT_FALSE(CopyFile(root.File("none").c_str(), c.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    WriteText(c, "gamma");
    // A plain move never replaces, and it reports ERROR_ALREADY_EXISTS where CopyFile above
    // reports ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFile(c.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadText(c), "gamma");
    ASSERT_TRUE(MoveFileEx(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadText(b), "gamma");
    EXPECT_FALSE(Exists(c));
    // A target held open without shared delete is not replaced; a read-only one neither.
    WriteText(c, "delta");
    h = Open(b, R, SR | SW);
    EXPECT_FALSE(MoveFileEx(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    // The handle is closed first, so the next refusal can come only from the attribute:
    // ERROR_ACCESS_DENIED, not ERROR_SHARING_VIOLATION.
    ASSERT_TRUE(SetFileAttributes(b.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(MoveFileEx(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadText(b), "gamma");
    // Folders move too.
    std::string d1 = root.File("d1"), d2 = root.File("d2");
    ASSERT_TRUE(CreateDirectory(d1.c_str(), nullptr));
    ASSERT_TRUE(MoveFile(d1.c_str(), d2.c_str()));
    EXPECT_EQ(GetFileAttributes(d2.c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileApi, PathsOfTheLayer) {
    TestRoot root;
    char buf[MAX_PATH];
    DWORD n = GetTempPath(MAX_PATH, buf);
    // On success the length leaves out the terminating null. The size asked for with a short
    // buffer includes it, hence n + 1 below.
    EXPECT_EQ(std::string(buf, n), root.Path() + "/tmp/");
    EXPECT_EQ(GetFileAttributes(buf), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetTempPath(3, buf), n + 1); // too small: the size needed

    // With 0 the call picks the number itself and creates the file to claim the name. Only three
    // characters of the prefix are used, so "dictation" becomes "dic".
    UINT u = GetTempFileName(root.Path().c_str(), "dictation", 0, buf);
    ASSERT_NE(u, 0u);
    std::string name = buf;
    EXPECT_EQ(name.rfind(root.Path() + "/dic", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(Exists(name));
    // A given number is used as it is, in upper-case hex (0x1F becomes "1F"), and no file is
    // created.
    EXPECT_EQ(GetTempFileName(root.Path().c_str(), "ab", 0x1F, buf), 0x1Fu);
    EXPECT_EQ(std::string(buf), root.Path() + "/ab1F.tmp");
    EXPECT_FALSE(Exists(buf));

    // Passes name, since buf now holds the ab1F.tmp path, which does not exist.
    ASSERT_NE(GetLongPathName(name.c_str(), buf, MAX_PATH), 0u);
    EXPECT_EQ(std::string(buf), name);

    n = GetModuleFileName(nullptr, buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    // Compared as files because /proc/self/exe is a link and its text differs from the program's
    // path.
    EXPECT_TRUE(dict::SameFile(buf, "/proc/self/exe"));
    // A buffer of 4 receives 3 characters and the null, and the return value equals the buffer
    // size, so the last error is what shows the cut.
    EXPECT_EQ(GetModuleFileName(nullptr, buf, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::strlen(buf), 3u);

    // The current directory belongs to the whole process, so it is saved here and put back before
    // other tests run.
    char old[MAX_PATH];
    ASSERT_GT(GetCurrentDirectory(MAX_PATH, old), 0u);
    ASSERT_TRUE(SetCurrentDirectory(root.Path().c_str()));
    n = GetCurrentDirectory(MAX_PATH, buf);
    EXPECT_TRUE(dict::SameFile(buf, root.Path().c_str()));
    EXPECT_TRUE(SetCurrentDirectory(old));

    ULARGE_INTEGER freeBytes{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceEx(root.Path().c_str(), &freeBytes, &total, nullptr));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(freeBytes.QuadPart, total.QuadPart);
    // The argument names a folder, so a missing one gives ERROR_PATH_NOT_FOUND even though its
    // parent exists.
    EXPECT_FALSE(GetDiskFreeSpaceEx(root.File("none").c_str(), &freeBytes, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Neither names nor contents decide: a hard link, a symbolic link and a path with "/./" all lead
// to one file, while two files that both hold "x" differ. A missing file is not even the same as
// itself, so equal strings are no shortcut.
TEST(FileApi, SameFileAsksTheFileSystem) {
    TestRoot root;
    std::string a = root.File("a"), link = root.File("L"), sym = root.File("s"), other = root.File("o");
    WriteText(a, "x");
    WriteText(other, "x");
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), sym.c_str()), 0);
    EXPECT_TRUE(dict::SameFile(a.c_str(), link.c_str()));
    EXPECT_TRUE(dict::SameFile(a.c_str(), sym.c_str()));
    EXPECT_TRUE(dict::SameFile(a.c_str(), (root.Path() + "/./a").c_str()));
    EXPECT_FALSE(dict::SameFile(a.c_str(), other.c_str()));
    EXPECT_FALSE(dict::SameFile(a.c_str(), root.File("A").c_str()));
    EXPECT_FALSE(dict::SameFile(root.File("none").c_str(), root.File("none").c_str()));
}

// The table alone cannot give all the codes tested above: ENOENT maps to ERROR_FILE_NOT_FOUND even
// when a folder is missing, and EEXIST to ERROR_FILE_EXISTS, while CreateDirectory and MoveFile
// must report ERROR_ALREADY_EXISTS.
TEST(FileApi, ErrnoMapping) {
    EXPECT_EQ(dict::ErrnoToWin32(ENOENT), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(dict::ErrnoToWin32(EACCES), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dict::ErrnoToWin32(ENOSPC), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(dict::ErrnoToWin32(EEXIST), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(dict::ErrnoToWin32(ENOTEMPTY), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}
} // namespace
