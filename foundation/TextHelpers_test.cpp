/*
 * Pins down the stateless text, number, time, bit and stream helpers by comparing their results
 * with literal expected values. Most tests hold a table of cases and run it through one loop, so a
 * new edge case is usually one more row. Three small builders make the inputs that are awkward to
 * write in place: a dump as a string, a file time and an OS version record. The folder and stream
 * tests work below a TestRoot, while the resource test adds to the string table and the file time
 * test sets the process's locale and time zone.
 */
#include "TextHelpers.h"

#include "Keyboard.h"
#include "ShellFolders.h"
#include "StringTable.h"
#include "SystemTimes.h"
#include "TestRoot.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Calls HexDump twice, as a caller must: once without a buffer for the size, then again to write.
// The size is the text's length + 2, so returning through c_str() cuts the string at the
// terminator and drops the spare bytes. Empty input gives size 0 and so an empty string.
std::string Dump(int groups, const std::string& bytes) {
    const UINT size = HexDump(groups, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, 0);
    std::string out(size, '\0');
    HexDump(groups, bytes.data(), static_cast<UINT>(bytes.size()), out.data(), size);
    return out.c_str();
}

// Builds a file time from calendar fields without any time zone shift. extraTicks adds units of
// 100 ns, which a SYSTEMTIME cannot express because it ends at milliseconds.
FILETIME Ft(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, ULONGLONG extraTicks = 0) {
    const SYSTEMTIME st = dict::test::SystemTime(y, mo, d, h, mi, s, ms);
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return dict::U64ToFileTime(dict::FileTimeToU64(ft) + extraTicks);
}

// The service pack text is cut to fit its fixed array and is terminated here; a test that needs an
// unterminated array has to overwrite it afterwards.
OSVERSIONINFO Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* sp) {
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    std::snprintf(v.szCSDVersion, sizeof v.szCSDVersion, "%s", sp);
    return v;
}
} // namespace

TEST(HexDump, LineLayout) {
    // Three groups take 27 columns, each being 8 digits and a blank. "48656C6C 6F" fills 11 of
    // them, so 16 blanks keep the character column in line with that of a full line.
    EXPECT_EQ(Dump(3, "Hello"), "0000: 48656C6C 6F" + std::string(16, ' ') + "Hello\r\n");
    // 12 bytes: one full line
    EXPECT_EQ(Dump(3, "abcdefghijkl"), "0000: 61626364 65666768 696A6B6C abcdefghijkl\r\n");
    // 13 bytes: the second line holds one byte, then 25 blanks before its character
    EXPECT_EQ(Dump(3, "abcdefghijklm"),
              "0000: 61626364 65666768 696A6B6C abcdefghijkl\r\n000C: 6D" + std::string(25, ' ') + "m\r\n");
    // bytes outside 0x20-0x7E show as "."
    EXPECT_EQ(Dump(1, std::string("\x00\x1F\x7F\xFF", 4)), "0000: 001F7FFF ....\r\n");
    EXPECT_EQ(HexDump(3, "x", 0, nullptr, 0), 0u);
}

TEST(HexDump, SizeAndTruncation) {
    const std::string text = "0000: 41424344 ABCD\r\n";
    const UINT needed = HexDump(1, "ABCD", 4, nullptr, 0);
    EXPECT_EQ(needed, text.size() + 2);
    // The text has 21 characters and the reported size is 23. A buffer of 22 therefore still holds
    // the whole text and its terminator, and the return value stays 23.
    std::vector<char> small(needed - 1, 'x');
    EXPECT_EQ(HexDump(1, "ABCD", 4, small.data(), static_cast<UINT>(small.size())), needed);
    EXPECT_EQ(std::string(small.data()), text.substr(0, needed - 2));
    // Five bytes leave room for four characters and the terminator; the return value is still the
    // full size, which is how a caller notices the cut.
    char tiny[5];
    EXPECT_EQ(HexDump(1, "ABCD", 4, tiny, sizeof tiny), needed);
    EXPECT_STREQ(tiny, "0000");
}

TEST(HexDump, OffsetWrapsAfter64K) {
    // With 4 bytes a line the last line starts at offset 0x10000. The offset column has four hex
    // digits, so it shows 0000 again.
    const std::string data(65536 + 4, 'z');
    const std::string dump = Dump(1, data);
    const std::string lastLine = "0000: 7A7A7A7A zzzz\r\n";
    EXPECT_EQ(dump.substr(dump.size() - lastLine.size()), lastLine);
    EXPECT_EQ(dump.substr(0, 6), "0000: ");
}

TEST(HexDump, TwentyBytesALine) {
    const std::string bytes(21, 'A');
    const CString dump = HexDumpText20(bytes.data(), 21);
    const std::string first =
        "0000: 41414141 41414141 41414141 41414141 41414141 " + std::string(20, 'A') + "\r\n";
    // Offset 0x14 is 20, the second line's first byte. After its two digits come 38 blanks for the
    // missing digits, 4 for the gaps between the five groups and 1 before the characters.
    const std::string second = "0014: 41" + std::string(1 + 38 + 4, ' ') + "A\r\n";
    EXPECT_EQ(dump.str(), first + second);
    EXPECT_EQ(HexDumpText20Sz("").str(), "");
    EXPECT_EQ(HexDumpText20Sz("Hi").str(), "0000: 4869" + std::string(1 + 36 + 4, ' ') + "Hi\r\n");
}

TEST(TextHelpers, HexText8) {
    char buf[9];
    struct Case {
        DWORD v;
        const char* significant;
    } cases[] = {{0, "0"}, {0x1A, "1A"}, {0xFFFFFFFF, "FFFFFFFF"}, {0x00012300, "12300"}};
    for (const auto& c : cases) {
        // The result points into buf, past the leading zeros, while buf keeps all eight digits:
        // 0x1A leaves "0000001A" in buf and returns the address of the "1".
        EXPECT_STREQ(HexText8(c.v, buf), c.significant);
        EXPECT_EQ(std::strlen(buf), 8u);
    }
}

TEST(TextHelpers, MsToText) {
    // A latest start of 14 is the terminator's position in the template, so it never forces an
    // earlier start. Position 5 is the tens of minutes, which turns "1:01.500" into "01:01.500".
    // The largest DWORD, 4294967295 ms, is 1193 hours, 2 minutes and 47.295 seconds, so the four
    // hour digits are enough.
    struct Case {
        DWORD ms;
        int latest;
        const char* text;
    } cases[] = {
        {0, 14, "0.000"},
        {59999, 14, "59.999"},
        {60000, 14, "1:00.000"},
        {61500, 14, "1:01.500"},
        {61500, 5, "01:01.500"},
        {3600000, 14, "1:00:00.000"},
        {36000000, 14, "10:00:00.000"},
        {0, 0, "0000:00:00.000"},
        {999, 9, "0.999"},
        {0xFFFFFFFFu, 14, "1193:02:47.295"},
    };
    for (const auto& c : cases) {
        // 14 characters of the template and the terminator.
        char buf[15];
        EXPECT_STREQ(MsToText(c.ms, buf, c.latest), c.text) << c.ms;
    }
}

TEST(TextHelpers, SecToText) {
    // Exact ties go down: 1.25 gives "1.2" while 1.26 gives "1.3". Rounding has to carry into the
    // larger units, so 59.9996 becomes "1:00.000" and not "60.000".
    struct Case {
        double s;
        int decimals;
        const char* text;
    } cases[] = {
        {0.0004, 3, "0.000"}, {0.0005, 3, "0.000"}, {0.0006, 3, "0.001"},
        {1.26, 1, "1.3"},     {1.25, 1, "1.2"},     {59.9996, 3, "1:00.000"},
        {75, 0, "1:15"},      {0, 0, "0"},          {3.14159, 2, "3.14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecToText(c.s, c.decimals, 14).str(), c.text) << c.s << " " << c.decimals;
    EXPECT_EQ(SecToText(5, 0, 5).str(), "00:05");
}

TEST(TextHelpers, Numbers) {
    // The value is rounded to two decimals before trailing zeros go, so 1.004 ends as "1" and
    // 1.006 as "1.01".
    struct Case {
        double x;
        const char* text;
    } cases[] = {{0, "0"},   {0.1, "0.1"},   {12.3, "12.3"}, {12.34, "12.34"}, {1.5, "1.5"},
                 {2.0, "2"}, {0.25, "0.25"}, {1.004, "1"},   {1.006, "1.01"}};
    for (const auto& c : cases)
        EXPECT_EQ(NumToText(c.x).str(), c.text) << c.x;

    // 999 and 1000 sit on either side of the first blank; the last row is the largest ULONGLONG,
    // with 20 digits in seven groups.
    struct Grouped {
        ULONGLONG n;
        const char* text;
    } grouped[] = {{0, "0"},
                   {999, "999"},
                   {1000, "1 000"},
                   {1234567, "1 234 567"},
                   {18446744073709551615ull, "18 446 744 073 709 551 615"}};
    for (const auto& g : grouped)
        EXPECT_EQ(NumToTextGrouped(g.n).str(), g.text);
}

TEST(TextHelpers, HotKeyToText) {
    // 0x07 sets all three modifier bits. The names come out as Ctrl, Shift, Alt, which is not the
    // order of the bits, where Shift is the lowest.
    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {
        {(0x07u << 8) | VK_F5, "Ctrl+Shift+Alt+F5"},
        {(HOTKEYF_CONTROL << 8) | VK_DELETE, "Ctrl+Del"},
        {(HOTKEYF_SHIFT << 8) | VK_NEXT, "Shift+PgDown"},
        {(HOTKEYF_ALT << 8) | 'R', "Alt+R"},
        {VK_PRIOR, "PgUp"},
        {(HOTKEYF_CONTROL << 8) | VK_HOME, "Ctrl+Home"},
        {VK_LEFT, "Left"},
        {VK_NUMPAD1, "Num 1"},
        {VK_SPACE, "Space"},
        {VK_ESCAPE, "Esc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotKeyToText(c.code).str(), c.text) << std::hex << c.code;
}

TEST(TextHelpers, OsKindAndText) {
    // Only the low 16 bits of the build number are shown: 0x040A07CE gives 0x07CE = 1998, and
    // 70000 gives 70000 - 65536 = 4464. A version outside the known kinds has kind 0 and lists its
    // raw fields instead of a name. The service pack text keeps its blanks, as " A " shows.
    struct Case {
        OSVERSIONINFO v;
        int kind;
        const char* text;
    } cases[] = {
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, ""), 1, "Windows 95, 950, []"},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A07CE, " A "), 2, "Windows 98, 1998, [ A ]"},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, ""), 3, "Windows ME, 3000, []"},
        {Version(VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6"), 4,
         "Windows NT40, 1381, [Service Pack 6]"},
        {Version(VER_PLATFORM_WIN32_NT, 5, 0, 2195, ""), 5, "Windows 2000, 2195, []"},
        {Version(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2"), 6,
         "Windows XP, 2600, [Service Pack 2]"},
        {Version(VER_PLATFORM_WIN32_NT, 6, 1, 70000, ""), 0, "ma=6 mi=1 bu=4464 pl=2 v=[]"},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 20, 1, ""), 0, "ma=4 mi=20 bu=1 pl=1 v=[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetOSKind(&c.v), c.kind) << c.text;
        EXPECT_EQ(GetOSText(&c.v).str(), c.text);
    }
    EXPECT_EQ(GetOSKind(nullptr), 0);
    EXPECT_EQ(GetOSText(nullptr).str(), "");
    OSVERSIONINFO full = Version(VER_PLATFORM_WIN32_NT, 5, 1, 1, "");
    // With the array full, the text must end at the array's size of 128 and not at a terminator;
    // the expected length counts all 128 characters.
    std::memset(full.szCSDVersion, 'x', sizeof full.szCSDVersion); // no terminator
    EXPECT_EQ(GetOSText(&full).GetLength(), static_cast<int>(std::strlen("Windows XP, 1, []") + 128));
}

TEST(TextHelpers, FileTimeToText) {
    std::setlocale(LC_TIME, "C");
    // Central European Time is one hour ahead of UTC, and summer time starts on the last Sunday of
    // March, so 15 March still has the one-hour offset. tzset makes the C library take up the new
    // zone.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const FILETIME t = Ft(2004, 3, 15, 23, 30, 5); // 00:30:05 on the 16th in local time
    // The time is late in the evening in UTC, so local and UTC output differ in the date too.
    // Flags 0 and FTT_LONGDATE | FTT_UTC name neither part and therefore show both.
    struct Case {
        DWORD flags;
        const char* text;
    } cases[] = {
        {0, "03/16/2004 00:30:05"},
        {FTT_DATE | FTT_UTC, "03/15/2004"},
        {FTT_DATE, "03/16/2004"},
        {FTT_TIME | FTT_UTC, "23:30:05"},
        {FTT_LONGDATE | FTT_DATE | FTT_UTC, "Monday, March 15, 2004"},
        {FTT_LONGDATE | FTT_UTC, "Monday, March 15, 2004 23:30:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTimeToText(t, c.flags).str(), c.text) << c.flags;
    EXPECT_EQ(FileTimeToText(FILETIME{0, 0}, 0).str(), "");
}

TEST(TextHelpers, TruncFileTime) {
    // The 1234 extra ticks are 123.4 microseconds, there so that level 1 has something to cut off
    // and differs from level 0.
    const FILETIME t = Ft(2004, 3, 15, 10, 20, 30, 456, 1234);
    // The index is the truncation level. The last two entries are equal because levels 7 and 8
    // both go back to 1 January.
    const FILETIME expected[] = {
        t,
        Ft(2004, 3, 15, 10, 20, 30, 456),
        Ft(2004, 3, 15, 10, 20, 30),
        Ft(2004, 3, 15, 10, 20),
        Ft(2004, 3, 15, 10),
        Ft(2004, 3, 15),
        Ft(2004, 3, 1),
        Ft(2004, 1, 1),
        Ft(2004, 1, 1),
    };
    for (int level = 0; level <= 8; ++level) {
        FILETIME out{};
        TruncFileTime(&out, &t, level);
        EXPECT_EQ(dict::FileTimeToU64(out), dict::FileTimeToU64(expected[level])) << level;
    }
    // Starts out non-zero so that the test can see a null source setting the result to zero.
    FILETIME out{1, 1};
    TruncFileTime(&out, nullptr, 0);
    EXPECT_EQ(dict::FileTimeToU64(out), 0u);

    // b and c are one second apart but in different minutes. Comparison goes by the truncated
    // values and not by the distance, so they differ at level 3 and are equal at level 4, while a
    // and b share a minute.
    const FILETIME a = Ft(2004, 3, 15, 10, 20, 30), b = Ft(2004, 3, 15, 10, 20, 59),
                   c = Ft(2004, 3, 15, 10, 21);
    EXPECT_EQ(CompareFileTimeTrunc(a, b, 0), -1);
    EXPECT_EQ(CompareFileTimeTrunc(a, b, 3), 0);
    EXPECT_EQ(CompareFileTimeTrunc(c, b, 3), 1);
    EXPECT_EQ(CompareFileTimeTrunc(c, b, 4), 0);
}

TEST(TextHelpers, Rounding) {
    // 0xFFFFFFF0 is 16 above a multiple of 32 and the next multiple would be 2^32, so rounding up
    // gives the multiple below. In the last row the multiple 0xFFFFFFFF itself still fits and is
    // taken.
    struct Case {
        DWORD value, m, up, down, nearest;
    } cases[] = {
        {15, 10, 20, 10, 10}, // a tie goes down
        {16, 10, 20, 10, 20},
        {14, 10, 20, 10, 10},
        {20, 10, 20, 20, 20},
        {7, 10, 10, 0, 10},
        {0, 10, 0, 0, 0},
        {7, 0, 7, 7, 7},
        {7, 1, 7, 7, 7},
        // no multiple of 32 above fits in 32 bits: the largest one that does
        {0xFFFFFFF0u, 32, 0xFFFFFFE0u, 0xFFFFFFE0u, 0xFFFFFFE0u},
        {0xFFFFFFE0u, 32, 0xFFFFFFE0u, 0xFFFFFFE0u, 0xFFFFFFE0u},
        {0xFFFFFFFFu, 2, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu},
        {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundUpVal(c.value, c.m), c.up) << c.value << "/" << c.m;
        EXPECT_EQ(RoundDownVal(c.value, c.m), c.down) << c.value << "/" << c.m;
        EXPECT_EQ(RoundNearestVal(c.value, c.m), c.nearest) << c.value << "/" << c.m;
        // The in-place forms must agree with the value forms; v is loaded again before each call
        // because the call overwrites it.
        DWORD v = c.value;
        RoundUp(v, c.m);
        EXPECT_EQ(v, c.up);
        v = c.value;
        RoundDown(v, c.m);
        EXPECT_EQ(v, c.down);
        v = c.value;
        RoundNearest(v, c.m);
        EXPECT_EQ(v, c.nearest);
    }
}

TEST(TextHelpers, Bits) {
    // Bit 31 is never reported: 0x80000000 gives -1 although a bit is set, and bit 30 is the
    // highest that can be found.
    struct Case {
        DWORD mask;
        int start, bit;
    } cases[] = {{0x80000000u, 0, -1},  {0x80, 0, 7},          {0x81, 1, 7}, {0x81, 0, 0},
                 {0x40000000u, 30, 30}, {0xFFFFFFFFu, 31, -1}, {0, 0, -1},   {0x10, 5, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindNextBit(c.mask, c.start), c.bit) << std::hex << c.mask << " " << c.start;

    // Bits 0, 2, 4, 7 and 31 are set. Taking from 1 upwards yields 2, 4 and 7, then -1, and leaves
    // bits 0 and 31.
    DWORD mask = 0x80000095u;
    EXPECT_EQ(TakeNextBit(mask, 1), 2);
    EXPECT_EQ(mask, 0x80000091u); // bits below the start and bit 31 stay
    EXPECT_EQ(TakeNextBit(mask, 1), 4);
    EXPECT_EQ(TakeNextBit(mask, 1), 7);
    EXPECT_EQ(TakeNextBit(mask, 1), -1);
    EXPECT_EQ(mask, 0x80000001u);
}

TEST(TextHelpers, ReverseBlocks) {
    // Blocks are counted from the end of the source, so a short block lies at its start and is
    // copied last: "abcdefg" by 3 gives "efg", "bcd", "a" and returns 1. A block longer than the
    // data copies everything as one block.
    struct Case {
        std::string src;
        UINT block;
        std::string dst;
        UINT last;
    } cases[] = {
        {"abcdefg", 3, "efgbcda", 1},
        {"abcdef", 2, "efcdab", 2},
        {"abc", 1, "cba", 1},
        {"abc", 8, "abc", 3},
        {"", 4, "", 0},
    };
    for (const auto& c : cases) {
        std::string out(c.src.size(), '?');
        EXPECT_EQ(ReverseBlocks(c.src.data(), out.data(), static_cast<UINT>(c.src.size()), c.block), c.last);
        EXPECT_EQ(out, c.dst);
    }
    // The old content shows that block size 0 writes nothing.
    char out[4] = "xyz";
    EXPECT_EQ(ReverseBlocks("abc", out, 3, 0), 0u);
    EXPECT_STREQ(out, "xyz");
}

TEST(TextHelpers, GetFirstLine) {
    // Leading empty lines are skipped, and a lone LF does not end a line, so "a\nb" comes back
    // whole.
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {{"\r\n\r\nabc", "abc"}, {"abc\r\ndef", "abc"}, {"\r\n", ""},    {"", ""},
                 {"plain", "plain"},     {"\r\nx\r\n", "x"},    {"a\nb", "a\nb"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetFirstLine(c.text).str(), c.line) << c.text;
}

TEST(TextHelpers, FormatRes) {
    // Static storage keeps the entries valid after the test ends.
    static const dict::StringEntry entries[] = {{61001, "%d files in %s"}, {61002, "100%%"}};
    dict::StringTable::Add(entries, 2);
    EXPECT_EQ(FormatRes(61001, 3, CString("Docs")).str(), "3 files in Docs");
    // The format is processed even without arguments, so "%%" becomes one "%".
    EXPECT_EQ(FormatRes(61002).str(), "100%");
    EXPECT_EQ(FormatRes(61003, 1).str(), "");
}

TEST(TextHelpers, GetSpecialFolder) {
    dict::test::TestRoot root;
    // The old value proves that the path is replaced on success and, in the second half, emptied
    // on failure.
    CString path = "old";
    auto result = GetSpecialFolder(CSIDL_PERSONAL, path);
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(result.second.str(), "");
    EXPECT_EQ(path.Left(static_cast<int>(root.Path().size())).str(), root.Path());
    EXPECT_EQ(path.Right(10).str(), "/Documents");

    path = "old";
    result = GetSpecialFolder(0x00FE, path);
    EXPECT_EQ(result.first, E_INVALIDARG);
    EXPECT_EQ(result.second.str(), "SHGetSpecialFolderLocation");
    EXPECT_TRUE(path.IsEmpty());
}

TEST(TextHelpers, ReadBE32) {
    dict::test::TestRoot root;
    const std::string name = root.File("be.bin");
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before CFile opens it. The first four bytes make one full value; the two left over
    // cause the short read.
    std::ofstream(name, std::ios::binary) << std::string("\x12\x34\x56\x78\xAB\xCD", 6);
    CFile file(name.c_str(), CFile::modeRead);
    EXPECT_EQ(ReadBE32(file), 0x12345678u);
    try {
        ReadBE32(file);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::endOfFile);
        EXPECT_EQ(e->m_lOsError, -1);
        EXPECT_EQ(e->m_strFileName.str(), name);
        // The exception is caught by pointer, so the handler has to release it, after its last use
        // of e.
        e->Delete();
    }
}

namespace {
// Has a run-time class name of its own, which the message must show in place of that of CObject.
class CBlockStoreProbe : public CObject {
public:
    DICT_DECLARE_RUNTIME_CLASS(CBlockStoreProbe)
};
} // namespace

TEST(TextHelpers, ThrowInternalError) {
    CBlockStoreProbe probe;
    try {
        ThrowInternalError(&probe, "Put_1");
        FAIL() << "no exception";
    } catch (CMyException* e) {
        EXPECT_STREQ(e->GetRuntimeClassName(), "CMyException");
        char buf[64];
        // Starts at 7 so that the test can see the call set it to 0.
        UINT help = 7;
        EXPECT_TRUE(e->GetErrorMessage(buf, sizeof buf, &help));
        EXPECT_STREQ(buf, "Internal error: CBlockStoreProbe::Put_1");
        EXPECT_EQ(help, 0u);
        // Room for eight characters and the terminator; a cut message still counts as success.
        char small[9];
        EXPECT_TRUE(e->GetErrorMessage(small, sizeof small, nullptr));
        EXPECT_STREQ(small, "Internal");
        EXPECT_TRUE(e->m_bAutoDelete);
        e->Delete();
    }
}
