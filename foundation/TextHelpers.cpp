/*
 * Turns numbers, times, hot keys, memory and system data into text, and holds small helpers for
 * rounding, bit search, block order, folders and big-endian input. The functions share no changing
 * state and need no order of calls. Several build on one another: HexDumpText20 sizes its buffer
 * with HexDump, SecToText cuts the text of MsToText, GetOSText names the kind found by GetOSKind,
 * and CompareFileTimeTrunc truncates both sides first.
 */
#include "TextHelpers.h"

#include "Keyboard.h"
#include "ShellFolders.h"
#include "Time.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
const char kHex[] = "0123456789ABCDEF";
}

// The buffer must hold 9 characters, and the result points into it. 0x1A3 is written as "000001A3"
// and returned from index 5; for 0 the last digit stays, giving "0".
char* HexText8(DWORD value, char* buffer) {
    for (int i = 7; i >= 0; --i) {
        buffer[i] = kHex[value & 0xF];
        value >>= 4;
    }
    buffer[8] = '\0';
    char* p = buffer;
    while (p < buffer + 7 && *p == '0')
        ++p;
    return p;
}

// Returns the text length plus 2 even when nothing or only a part was stored, so a call with a
// null dest measures the size.
UINT HexDump(int groups, const void* data, UINT length, char* dest, UINT destSize) {
    if (length == 0 || !data || groups < 1)
        return 0;
    const auto* bytes = static_cast<const BYTE*>(data);
    const UINT perLine = 4u * static_cast<UINT>(groups);
    std::string text;
    text.reserve((13u * groups + 8u) * (length / perLine + 1) + 1);
    for (UINT start = 0; start < length; start += perLine) {
        const UINT count = std::min(perLine, length - start);
        // Four digits show the low 16 bits, so the offset starts again at 0000 after 64 KB.
        const UINT offset = start & 0xFFFF;
        text += kHex[(offset >> 12) & 0xF];
        text += kHex[(offset >> 8) & 0xF];
        text += kHex[(offset >> 4) & 0xF];
        text += kHex[offset & 0xF];
        text += ':';
        for (UINT i = 0; i < count; ++i) {
            if (i % 4 == 0)
                text += ' ';
            text += kHex[bytes[start + i] >> 4];
            text += kHex[bytes[start + i] & 0xF];
        }
        text += ' ';
        if (count < perLine) {
            // Blanks keep the text column aligned on a short last line. With 5 groups and 6 bytes,
            // the 14 missing bytes take 28 blanks and the 3 unused groups 3 more.
            const UINT missingGroups = static_cast<UINT>(groups) - (count + 3) / 4;
            text.append((perLine - count) * 2 + missingGroups, ' ');
        }
        for (UINT i = 0; i < count; ++i) {
            const BYTE b = bytes[start + i];
            text += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
        }
        text += "\r\n";
    }
    const UINT needed = static_cast<UINT>(text.size()) + 2;
    if (dest && destSize != 0) {
        if (destSize < needed) {
            // destSize <= text length + 1: the copy stays within the text and its terminator
            std::memcpy(dest, text.c_str(), destSize);
            dest[destSize - 1] = '\0';
        } else {
            std::memcpy(dest, text.c_str(), text.size() + 1);
        }
    }
    return needed;
}

CString HexDumpText20(const void* data, UINT length) {
    if (length == 0 || !data)
        return CString();
    const UINT size = HexDump(5, data, length, nullptr, 0);
    std::string text(size, '\0');
    HexDump(5, data, length, text.data(), size);
    // Unprintable bytes appear as dots, so the dump holds no zero byte and the first one marks its
    // end.
    text.resize(std::strlen(text.c_str()));
    return CString(std::move(text));
}

CString HexDumpText20Sz(const char* text) {
    if (!text)
        return CString();
    return HexDumpText20(text, static_cast<UINT>(std::strlen(text)));
}

// The template is filled from the right, "0" taking a decimal digit and "6" a digit below 6; the
// buffer needs 15 characters. 75250 gives "0000:01:15.250", returned from index 6 as "1:15.250".
char* MsToText(DWORD ms, char* buffer, int latestStart) {
    static const char kTemplate[] = "0000:60:60.000";
    DWORD value = ms;
    int start = 9;
    for (int pos = 14; pos >= 0; --pos) {
        const char t = kTemplate[pos];
        if (t == '0') {
            buffer[pos] = static_cast<char>('0' + value % 10);
            value /= 10;
        } else if (t == '6') {
            buffer[pos] = static_cast<char>('0' + value % 6);
            value /= 6;
        } else {
            buffer[pos] = t;
        }
        if (pos <= 9 && buffer[pos] >= '1' && buffer[pos] <= '9')
            start = pos;
    }
    // A small latestStart keeps leading zeros: 5000 ms gives "05.000" with 8, but "5.000" with 9
    // or more.
    latestStart = std::clamp(latestStart, 0, 14);
    return buffer + (latestStart < start ? latestStart : start);
}

CString SecToText(double seconds, int decimals, int latestStart) {
    // Just under half a unit of the last digit shown, so that cutting the text rounds it. With 0
    // decimals, 1.501 s becomes 2000.999 ms and "2", while the exact half 1.5 s gives "1".
    static const double kAddend[] = {499.999, 49.9999, 4.99999, 0.499999};
    decimals = std::clamp(decimals, 0, 3);
    double ms = seconds * 1000.0 + kAddend[decimals];
    // Negated so that NaN becomes 0 too. The cap below keeps the cast to DWORD in range.
    if (!(ms >= 0))
        ms = 0;
    if (ms > 4294967295.0)
        ms = 4294967295.0;
    char buffer[15];
    std::string text = MsToText(static_cast<DWORD>(ms), buffer, latestStart);
    const size_t point = text.find('.');
    if (point != std::string::npos)
        text.resize(decimals == 0 ? point : point + 1 + static_cast<size_t>(decimals));
    return CString(std::move(text));
}

CString NumToText(double x) {
    // The hundredths only choose the number of decimals. Adding 0.49 makes 1.996 count as 200, so
    // it prints as "2" and not as "2.00".
    const long long n = static_cast<long long>(x * 100 + 0.49);
    const long long h = n % 100;
    const char* format = h % 10 != 0 ? "%.2f" : (h / 10 != 0 ? "%.1f" : "%.0f");
    return FormatStr(format, x);
}

CString NumToTextGrouped(ULONGLONG n) {
    std::string digits;
    int count = 0;
    // Digits come lowest first and are reversed at the end: 1234567 gives "1 234 567". The loop
    // runs at least once, so 0 gives "0".
    do {
        if (count > 0 && count % 3 == 0)
            digits += ' ';
        digits += static_cast<char>('0' + n % 10);
        n /= 10;
        ++count;
    } while (n != 0);
    std::reverse(digits.begin(), digits.end());
    return CString(std::move(digits));
}

namespace {
// The name HotKeyToText gives a key.
std::string HotKeyKeyName(UINT vk) {
    // These keys share their scan codes with the keypad and would otherwise be named after it.
    switch (vk) {
    case VK_DELETE:
        return "Del";
    case VK_INSERT:
        return "Ins";
    case VK_NEXT:
        return "PgDown";
    case VK_PRIOR:
        return "PgUp";
    default:
        break;
    }
    if (const char* cursor = dict::CursorKeyName(vk))
        return cursor;
    char name[64] = {0};
    const UINT scan = MapVirtualKey(vk, MAPVK_VK_TO_VSC) & 0xFF;
    // The scan code goes in bits 16 to 23. The extended-key bit 24 stays clear, hence the names
    // given by hand above. Without a name the zeroed buffer yields an empty text.
    GetKeyNameText(static_cast<LONG>(scan << 16), name, sizeof name);
    return name;
}
} // namespace

// The low byte is the virtual key and the next one the modifiers: 0x022E means modifiers 0x02 and
// key 0x2E, "Del". Higher bits are ignored.
CString HotKeyToText(DWORD hotKey) {
    return CString(dict::HotKeyCombinationName((hotKey >> 8) & 0xFF, "+", HotKeyKeyName(hotKey & 0xFF)));
}

// The result is an index into kNames of GetOSText, so the two must change together. 0 covers every
// other system, such as NT 5.2.
int GetOSKind(const OSVERSIONINFO* info) {
    if (!info)
        return 0;
    if (info->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && info->dwMajorVersion == 4) {
        switch (info->dwMinorVersion) {
        case 0:
            return 1;
        case 10:
            return 2;
        case 90:
            return 3;
        default:
            return 0;
        }
    }
    if (info->dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (info->dwMajorVersion == 4)
            return 4;
        if (info->dwMajorVersion == 5 && info->dwMinorVersion == 0)
            return 5;
        if (info->dwMajorVersion == 5 && info->dwMinorVersion == 1)
            return 6;
    }
    return 0;
}

CString GetOSText(const OSVERSIONINFO* info) {
    if (!info)
        return CString();
    // the service-pack text need not be terminated in a record filled by someone else
    const CString servicePack(info->szCSDVersion,
                              static_cast<int>(strnlen(info->szCSDVersion, sizeof info->szCSDVersion)));
    // Windows 9x keeps version numbers in the upper half of this field, so just the lower 16 bits
    // are the build.
    const int build = static_cast<int>(info->dwBuildNumber & 0xFFFF);
    static const char* const kNames[] = {
        "", "Windows 95", "Windows 98", "Windows ME", "Windows NT40", "Windows 2000", "Windows XP"};
    const int kind = GetOSKind(info);
    if (kind == 0)
        return FormatStr("ma=%d mi=%d bu=%d pl=%d v=[%s]", static_cast<int>(info->dwMajorVersion),
                         static_cast<int>(info->dwMinorVersion), build, static_cast<int>(info->dwPlatformId),
                         servicePack);
    return FormatStr("%s, %d, [%s]", kNames[kind], build, servicePack);
}

CString FileTimeToText(const FILETIME& time, DWORD flags) {
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0)
        return CString();
    // Flags with neither bit, such as FTT_UTC alone, ask for both parts.
    if (!(flags & (FTT_DATE | FTT_TIME)))
        flags |= FTT_DATE | FTT_TIME;
    FILETIME shown = time;
    if (!(flags & FTT_UTC) && !FileTimeToLocalFileTime(&time, &shown))
        shown = time;
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&shown, &st))
        return CString();
    char date[256] = {0};
    char clock[256] = {0};
    if (flags & FTT_DATE) {
        if (!GetDateFormat(LOCALE_USER_DEFAULT, (flags & FTT_LONGDATE) ? DATE_LONGDATE : DATE_SHORTDATE, &st,
                           nullptr, date, 255))
            date[0] = '\0';
    }
    if (flags & FTT_TIME) {
        if (!GetTimeFormat(LOCALE_USER_DEFAULT, 0, &st, nullptr, clock, 255))
            clock[0] = '\0';
    }
    CString text(date);
    if (date[0] && clock[0])
        text += ' ';
    text += clock;
    return text;
}

// Levels 1 to 7 cut to the millisecond, second, minute, hour, day, month and year. Level 4 turns
// 14:37:52.318 into 14:00:00.000. The fields are cut as stored, without a time zone conversion.
void TruncFileTime(FILETIME* dest, const FILETIME* src, int level) {
    if (!dest)
        return;
    if (!src) {
        *dest = FILETIME{0, 0};
        return;
    }
    if (level <= 0) {
        *dest = *src;
        return;
    }
    const ULONGLONG ticks = dict::FileTimeToU64(*src);
    if (level == 1) {
        *dest = dict::U64ToFileTime(ticks - ticks % 10000);
        return;
    }
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(src, &st)) {
        *dest = *src;
        return;
    }
    st.wMilliseconds = 0;
    if (level >= 3)
        st.wSecond = 0;
    if (level >= 4)
        st.wMinute = 0;
    if (level >= 5)
        st.wHour = 0;
    // Days and months count from 1; a 0 would make SystemTimeToFileTime fail.
    if (level >= 6)
        st.wDay = 1;
    if (level >= 7)
        st.wMonth = 1;
    if (!SystemTimeToFileTime(&st, dest))
        *dest = *src;
}

// Compares cut times, not distances: at level 3, 10:15:01 equals 10:15:59, but 10:15:59 is earlier
// than 10:16:00.
int CompareFileTimeTrunc(const FILETIME& a, const FILETIME& b, int level) {
    FILETIME ta, tb;
    TruncFileTime(&ta, &a, level);
    TruncFileTime(&tb, &b, level);
    return static_cast<int>(CompareFileTime(&ta, &tb));
}

DWORD RoundUpVal(DWORD value, DWORD m) {
    if (m <= 1)
        return value;
    // 64 bits keep the sum from wrapping. 13 with m 8 gives 20 / 8 * 8 = 16. Near the top the
    // result can be below value: 0xFFFFFFFF with m 16 gives 0xFFFFFFF0.
    const ULONGLONG up = (static_cast<ULONGLONG>(value) + m - 1) / m * m;
    if (up > 0xFFFFFFFFull)
        return 0xFFFFFFFFu / m * m; // the largest multiple that fits
    return static_cast<DWORD>(up);
}

DWORD RoundDownVal(DWORD value, DWORD m) {
    if (m <= 1)
        return value;
    return value / m * m;
}

DWORD RoundNearestVal(DWORD value, DWORD m) {
    if (m <= 1)
        return value;
    const DWORD up = RoundUpVal(value, m);
    const DWORD down = RoundDownVal(value, m);
    if (up < value) // no multiple above fits: the one below is the nearest
        return down;
    // A tie goes down: with m 8, 12 gives 8 and 13 gives 16.
    return up - value < value - down ? up : down;
}

void RoundUp(DWORD& value, DWORD m) {
    value = RoundUpVal(value, m);
}
void RoundDown(DWORD& value, DWORD m) {
    value = RoundDownVal(value, m);
}
void RoundNearest(DWORD& value, DWORD m) {
    value = RoundNearestVal(value, m);
}

// Searches bits 0 to 30 upwards and never reports bit 31. Mask 0x29 from start 1 gives 3.
int FindNextBit(DWORD mask, int start) {
    if (start >= 31)
        return -1;
    if (start > 0)
        mask &= ~((1u << start) - 1);
    mask &= 0x7FFFFFFFu;
    // __builtin_ctz is undefined for 0, so an empty mask must leave here.
    if (mask == 0)
        return -1;
    return __builtin_ctz(mask);
}

// Repeated calls with the same start visit the set bits in rising order until -1, which leaves the
// mask unchanged.
int TakeNextBit(DWORD& mask, int start) {
    const int bit = FindNextBit(mask, start);
    if (bit >= 0)
        mask &= ~(1u << bit);
    return bit;
}

// Blocks are counted from the end of src, and bytes keep their order inside a block. "ABCDEFG"
// with block 3 gives "EFGBCDA" and returns 1, the size of the last block written. The buffers must
// not overlap, or blocks still to be read are overwritten.
UINT ReverseBlocks(const void* src, void* dst, UINT length, UINT block) {
    if (block == 0 || !src || !dst)
        return 0;
    const auto* in = static_cast<const BYTE*>(src);
    auto* out = static_cast<BYTE*>(dst);
    UINT pos = length;
    UINT last = 0;
    while (pos > 0) {
        const UINT n = std::min(block, pos);
        pos -= n;
        std::memmove(out, in + pos, n);
        out += n;
        last = n;
    }
    return last;
}

// Leading empty lines are skipped: "\r\n\r\nabc\r\ndef" gives "abc". A lone CR or LF ends no line,
// and text without CR LF comes back whole.
CString GetFirstLine(const CString& text) {
    std::string rest = text.str();
    for (;;) {
        const size_t crlf = rest.find("\r\n");
        if (crlf == std::string::npos)
            return CString(rest);
        if (crlf > 0)
            return CString(rest.substr(0, crlf));
        rest = rest.size() <= 2 ? std::string() : rest.substr(2);
    }
}

// The first part is 0 on success; otherwise the second names the call that failed and path stays
// empty. Callers must compare with 0, because the 1 for a failed SHGetPathFromIDList passes a
// FAILED test as success.
std::pair<HRESULT, CString> GetSpecialFolder(int csidl, CString& path) {
    path.Empty();
    IMalloc* allocator = nullptr;
    HRESULT hr = SHGetMalloc(&allocator);
    if (FAILED(hr) || !allocator)
        return {FAILED(hr) ? hr : E_FAIL, CString("SHGetMalloc")};
    std::pair<HRESULT, CString> result{0, CString()};
    LPITEMIDLIST list = nullptr;
    hr = SHGetSpecialFolderLocation(nullptr, csidl, &list);
    if (FAILED(hr)) {
        result = {hr, CString("SHGetSpecialFolderLocation")};
    } else {
        char buffer[MAX_PATH] = {0};
        if (SHGetPathFromIDList(list, buffer))
            path = buffer;
        else
            result = {1, CString("SHGetPathFromIDList")};
    }
    // The shell allocated the list, so its allocator frees it, and must do so before being
    // released.
    if (list)
        allocator->Free(list);
    allocator->Release();
    return result;
}

DWORD ReadBE32(CFile& file) {
    BYTE b[4];
    if (file.Read(b, sizeof b) != sizeof b)
        CFileException::Throw(CFileException::endOfFile, -1, file.GetFilePath());
    // The casts come before the shifts, since a byte would otherwise be promoted to int and 0x80
    // << 24 would reach its sign bit. Bytes 00 00 01 02 give 258.
    return (static_cast<DWORD>(b[0]) << 24) | (static_cast<DWORD>(b[1]) << 16) |
           (static_cast<DWORD>(b[2]) << 8) | b[3];
}
