#pragma once
// Small stateless helpers shared by every program: formatting, the hex dump of the
// error reports, durations, numbers, hot keys, the OS version, file times, rounding,
// bits, block reversal, special folders, a big-endian read and the internal-error exception.

#include "CString.h"
#include "File.h"
#include "MyException.h"
#include "Object.h"
#include "OsVersion.h"
#include "WinTypes.h"

#include <utility>

// FormatStr (the class library's string formatting) is in CString.h.

// Formats with the program's string resource `id` as the format; an id without a string gives "".
template <typename... Args> CString FormatRes(UINT id, const Args&... args) {
    CString format;
    if (!format.LoadString(id) || format.IsEmpty())
        return CString();
    return FormatStr(format.GetString(), args...);
}

// Writes the 8 upper-case hex digits of value and a terminator into buffer (9 characters);
// returns a pointer to the first significant digit (the last "0" for 0).
char* HexText8(DWORD value, char* buffer);

// Hex dump of `length` bytes with `groups` groups of 4 bytes a line:
// "OOOO: XXXXXXXX XXXXXXXX ... chars\r\n". Returns the size the text needs (its length + 2), 0 for
// length 0. When dest is given and destSize is not 0 the text is written, truncated and terminated
// at destSize - 1 when it does not fit.
UINT HexDump(int groups, const void* data, UINT length, char* dest, UINT destSize);
// Hex dump with 20 bytes a line; empty for length 0.
CString HexDumpText20(const void* data, UINT length);
CString HexDumpText20Sz(const char* text);

// Writes ms into the template "0000:60:60.000" in buffer (15 characters) and returns a pointer to
// the leftmost significant digit (never later than the units of seconds), or to buffer + latestStart
// when that is earlier: 61500 gives "1:01.500", with latestStart 5 "01:01.500".
char* MsToText(DWORD ms, char* buffer, int latestStart);
// Duration text of seconds (not negative) rounded to `decimals` (0-3) decimals; a tie goes down.
CString SecToText(double seconds, int decimals, int latestStart);
// x (0 or more) with 2, 1 or 0 decimals as needed: 1.5, 2, 0.25.
CString NumToText(double x);
// Decimal text with a blank between groups of three digits: "1 234 567".
CString NumToTextGrouped(ULONGLONG n);

// Hot-key code: bits 0-7 the virtual key, bits 8-15 HOTKEYF_ modifiers. Gives "Ctrl+Shift+F5".
CString HotKeyToText(DWORD hotKey);

// Version kinds: 0 other, 1 Windows 95, 2 Windows 98, 3 Windows Me, 4 NT 4.0, 5 2000, 6 XP.
int GetOSKind(const OSVERSIONINFO* info);
// Version text; empty for null.
CString GetOSText(const OSVERSIONINFO* info);

// FileTimeToText flags
constexpr DWORD FTT_LONGDATE = 0x01;
constexpr DWORD FTT_DATE = 0x02;
constexpr DWORD FTT_TIME = 0x04;
constexpr DWORD FTT_UTC = 0x08;
// Date and/or time text in the user's locale; empty for a zero time. Without FTT_DATE and
// FTT_TIME both are shown; without FTT_UTC the time is shown as local time.
CString FileTimeToText(const FILETIME& time, DWORD flags);

// Truncation levels: 0 none, 1 milliseconds, 2 seconds, 3 minutes, 4 hours, 5 days,
// 6 months (day 1), 7 and above years (1 January).
void TruncFileTime(FILETIME* dest, const FILETIME* src, int level);
// -1, 0 or 1, comparing both times truncated to the level.
int CompareFileTimeTrunc(const FILETIME& a, const FILETIME& b, int level);

// Rounding to a multiple m; m 0 or 1 leaves the value unchanged. RoundUp gives the largest
// multiple of m that fits in 32 bits when the next multiple does not.
void RoundUp(DWORD& value, DWORD m);
void RoundDown(DWORD& value, DWORD m);
void RoundNearest(DWORD& value, DWORD m); // a tie goes down
DWORD RoundUpVal(DWORD value, DWORD m);
DWORD RoundDownVal(DWORD value, DWORD m);
DWORD RoundNearestVal(DWORD value, DWORD m);

// Index of the lowest set bit at or above start among bits 0-30; -1 when none (or start >= 31).
int FindNextBit(DWORD mask, int start);
// As FindNextBit, and clears the bit found in mask.
int TakeNextBit(DWORD& mask, int start);

// Copies src into dst block by block in reverse block order (the bytes of each block keep their
// order); returns the size of the last block copied. A block size of 0 copies nothing and gives 0.
UINT ReverseBlocks(const void* src, void* dst, UINT length, UINT block);

// The first non-empty line of text (lines end with CR LF); the remaining text when it has no CR LF.
CString GetFirstLine(const CString& text);

// Fills path with the special folder `csidl` (CSIDL_); returns (0, "") on success, else the failing
// shell call's result and name; the path is emptied on failure.
std::pair<HRESULT, CString> GetSpecialFolder(int csidl, CString& path);

// Reads the next 4 bytes as a big-endian value; a short read throws CFileException* endOfFile with
// OS error -1 and the file's path.
DWORD ReadBE32(CFile& file);

// Throws a new CMyException "Internal error: <run-time class>::<text>".
[[noreturn]] void ThrowInternalError(const CObject* object, const char* text);
