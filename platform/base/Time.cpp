/*
 * Converts between FILETIME counts, calendar fields, local time and Unix time, and writes dates
 * and times as text in the current locale. Calendar work goes through a day number counted from
 * 1970, shifted by kDays1601To1970 to match the FILETIME start. Text takes another path: a
 * strftime format from the locale is expanded, split into items, stripped of unwanted parts,
 * joined again and handed to strftime by FormatInto. The results depend on the C library's TZ and
 * LC_TIME settings, which this code reads but does not change. Refused input sets the last error
 * and returns FALSE or 0.
 */
#include "Time.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <vector>

namespace {
constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kTicksPerSecond = 10000000;
constexpr ULONGLONG kMsPerDay = 86400000;
// 369 years of 365 days plus 89 leap days: 134685 + 89 = 134774, or 11644473600 seconds.
constexpr LONGLONG kDays1601To1970 = 134774;
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Days since 1970-01-01 of a proleptic Gregorian date.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, so the leap day falls last and the
    // month lengths before it follow one pattern.
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of a year that starts on 1 March. The term (153 * month + 2) / 5 gives the days before a
    // month counted from March: 0, 31, 61 and so on. For m above 2 the unsigned sum wraps back to
    // m - 3.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 on this scale: era 4 gives 584388 and doe is 135080,
    // so the result is 0.
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections remove the leap days before dividing by 365. On the last day of an era,
    // 146096 becomes 145999 and gives year 399; dividing it uncorrected would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<LONGLONG>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool IsValid(const SYSTEMTIME& st) {
    // The month range is tested before DaysInMonth uses it as a table index. 30827 is the last
    // year that lies wholly within kMaxFileTime.
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

// The UTC offset (seconds) that applies at the given UTC instant.
long OffsetAt(ULONGLONG ticks) {
    const std::time_t t =
        static_cast<std::time_t>(static_cast<LONGLONG>(ticks / kTicksPerSecond) - 11644473600LL);
    struct tm tm {};
    // A time the C library cannot convert is treated as UTC.
    if (!localtime_r(&t, &tm))
        return 0;
    return tm.tm_gmtoff;
}

// Leaves out untouched and returns false when the shift would go below zero, or when a positive
// shift passes kMaxFileTime.
bool AddOffset(ULONGLONG ticks, long offsetSeconds, ULONGLONG& out) {
    const LONGLONG delta = static_cast<LONGLONG>(offsetSeconds) * static_cast<LONGLONG>(kTicksPerSecond);
    if (delta < 0 && ticks < static_cast<ULONGLONG>(-delta))
        return false;
    // A negative delta wraps when cast, and the unsigned addition then subtracts it.
    const ULONGLONG r = ticks + static_cast<ULONGLONG>(delta);
    if (delta > 0 && (r < ticks || r > kMaxFileTime))
        return false;
    out = r;
    return true;
}

// ---- format strings ----

struct Item {
    bool conv;        // a conversion (%...) or literal text
    std::string text; // the whole item as written
    // For a conversion this equals the last character of text, so code that changes one must
    // change both.
    char letter = 0; // the conversion character
};

// Neighbouring literal characters are gathered into one item, so two literals do not stand side by
// side, and joining the items gives the input back. Flags, width and an E or O modifier stay with
// their conversion: %-d is one item with letter d.
std::vector<Item> Tokenize(const std::string& f) {
    std::vector<Item> items;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] == '%' && i + 1 < f.size()) {
            size_t j = i + 1;
            while (j < f.size() && std::strchr("_-0^#", f[j]))
                ++j;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9')
                ++j;
            if (j < f.size() && (f[j] == 'E' || f[j] == 'O'))
                ++j;
            // A conversion cut off by the end of the string falls through, and its % is kept as
            // literal text.
            if (j < f.size()) {
                items.push_back({true, f.substr(i, j - i + 1), f[j]});
                i = j + 1;
                continue;
            }
        }
        if (items.empty() || items.back().conv)
            items.push_back({false, std::string(1, f[i]), 0});
        else
            items.back().text += f[i];
        ++i;
    }
    return items;
}

std::string Join(const std::vector<Item>& items) {
    std::string s;
    for (const auto& it : items)
        s += it.text;
    return s;
}

bool IsCLocale() {
    const char* name = std::setlocale(LC_TIME, nullptr);
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}

std::string Langinfo(nl_item item) {
    const char* s = nl_langinfo(item);
    // The library may reuse its buffer on a later call, so the text is copied at once.
    return s ? s : "";
}

// Replaces the composite conversions by their parts, so that parts can be dropped.
std::string Expand(const std::string& f, int depth = 0) {
    std::string out;
    for (const auto& it : Tokenize(f)) {
        // The depth limit ends the recursion if a locale's format refers to itself, as a T_FMT
        // holding %X would; the conversion is then left as it stands.
        if (!it.conv || depth > 2) {
            out += it.text;
            continue;
        }
        switch (it.letter) {
        case 'T':
            out += "%H:%M:%S";
            break;
        case 'R':
            out += "%H:%M";
            break;
        case 'D':
            out += "%m/%d/%y";
            break;
        case 'r':
            out += Expand(Langinfo(T_FMT_AMPM), depth + 1);
            break;
        case 'X':
            out += Expand(Langinfo(T_FMT), depth + 1);
            break;
        case 'x':
            out += Expand(Langinfo(D_FMT), depth + 1);
            break;
        default:
            out += it.text;
            break;
        }
    }
    return out;
}

bool IsSpace(const Item& it) {
    return !it.conv && it.text.find_first_not_of(" \t") == std::string::npos;
}

// Drops the conversions for which drop() holds, with the separator text in front of each
// (or behind it when it comes first).
template <typename Pred> void DropConversions(std::vector<Item>& items, Pred drop) {
    for (size_t i = 0; i < items.size();) {
        if (!items[i].conv || !drop(items[i].letter)) {
            ++i;
            continue;
        }
        // After the erase, i already points at the item that followed, so it is not advanced.
        // Dropping S from %I:%M:%S %p also takes the colon in front and leaves %I:%M %p.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        if (i > 0 && !items[i - 1].conv) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i - 1));
            --i;
        } else if (i < items.size() && !items[i].conv) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // two literals may now stand side by side: merge them
        if (i > 0 && i < items.size() && !items[i - 1].conv && !items[i].conv) {
            items[i - 1].text += items[i].text;
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

std::string ShortDateFormat() {
    // The C locale's own D_FMT has a two-digit year, so the four-digit form is given here.
    return IsCLocale() ? "%m/%d/%Y" : Expand(Langinfo(D_FMT));
}

std::string LongDateFormat() {
    return IsCLocale() ? "%A, %B %d, %Y" : dict::LongDateFormatOf(Expand(Langinfo(D_T_FMT)));
}

std::string TimeFormat(DWORD flags) {
    return dict::TimeFormatOf(IsCLocale() ? std::string("%H:%M:%S") : Expand(Langinfo(T_FMT)), flags);
}
} // namespace

namespace dict {
std::string LongDateFormatOf(const std::string& dateTimeFormat) {
    auto items = Tokenize(dateTimeFormat);
    // Composite letters are listed too, since the function can be called with a format that was
    // not expanded: %T then goes as a whole.
    DropConversions(items, [](char c) { return std::strchr("HIklMSpPzZsrRTX", c) != nullptr; });
    while (!items.empty() && IsSpace(items.back()))
        items.pop_back();
    while (!items.empty() && IsSpace(items.front()))
        items.erase(items.begin());
    // Stays false when no conversion is left, as for %H:%M, and the default long format is used
    // instead.
    bool any = false;
    for (auto& it : items) {
        if (!it.conv)
            continue;
        any = true;
        if (it.letter == 'a' || it.letter == 'b' || it.letter == 'h') {
            it.letter = it.letter == 'a' ? 'A' : 'B';
            it.text.back() = it.letter;
        }
    }
    return any ? Join(items) : "%A, %B %d, %Y";
}

std::string TimeFormatOf(const std::string& timeFormat, DWORD flags) {
    auto items = Tokenize(timeFormat);
    if (flags & TIME_FORCE24HOURFORMAT) {
        for (auto& it : items) {
            if (it.conv && (it.letter == 'I' || it.letter == 'l')) {
                it.letter = it.letter == 'I' ? 'H' : 'k';
                it.text.back() = it.letter;
            }
        }
    }
    if (flags & TIME_NOMINUTESORSECONDS)
        DropConversions(items, [](char c) { return c == 'M' || c == 'S'; });
    else if (flags & TIME_NOSECONDS)
        DropConversions(items, [](char c) { return c == 'S'; });
    if (flags & TIME_NOTIMEMARKER)
        DropConversions(items, [](char c) { return c == 'p' || c == 'P'; });
    return Join(items);
}
} // namespace dict

namespace {
struct tm ToTm(const SYSTEMTIME& st) {
    struct tm tm {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    const LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    // days % 7 lies between -6 and 6, negative for dates before 1970; adding 11 keeps the sum
    // positive and maps day 0 to 4. The wDayOfWeek of the input is not used.
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(st.wYear, 1, 1));
    tm.tm_isdst = -1;
    return tm;
}

int FormatInto(const std::string& format, const SYSTEMTIME* when, LPSTR buffer, int size) {
    SYSTEMTIME now;
    if (!when) {
        GetLocalTime(&now);
        when = &now;
    }
    if (!IsValid(*when) || size < 0 || (size > 0 && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const struct tm tm = ToTm(*when);
    std::vector<char> out(256 + format.size() * 64);
    const size_t n = std::strftime(out.data(), out.size(), format.c_str(), &tm);
    const int needed = static_cast<int>(n) + 1;
    if (size == 0)
        return needed;
    if (needed > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
    return needed;
}
} // namespace

void GetSystemTimeAsFileTime(FILETIME* ft) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    *ft = dict::FileTimeFromTimespec(ts);
}

void GetSystemTime(SYSTEMTIME* st) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToSystemTime(&ft, st);
}

void GetLocalTime(SYSTEMTIME* st) {
    FILETIME ft, local;
    GetSystemTimeAsFileTime(&ft);
    if (!FileTimeToLocalFileTime(&ft, &local))
        local = ft;
    FileTimeToSystemTime(&local, st);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG u = dict::FileTimeToU64(*utc);
    ULONGLONG l;
    if (!AddOffset(u, OffsetAt(u), l)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local = dict::U64ToFileTime(l);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    if (!local || !utc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG l = dict::FileTimeToU64(*local);
    // First guess with the offset at the local reading taken as UTC, then the offset at that guess.
    ULONGLONG guess;
    if (!AddOffset(l, -OffsetAt(l), guess))
        guess = l;
    ULONGLONG u;
    // The second offset corrects a guess made across a clock change. In central Europe 01:30 on 28
    // March 2004, read as UTC, already has summer time, giving 23:30 the day before; the offset
    // there is one hour, so the result is 00:30 UTC.
    if (!AddOffset(l, -OffsetAt(guess), u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *utc = dict::U64ToFileTime(u);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st || dict::FileTimeToU64(*ft) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG ms = dict::FileTimeToU64(*ft) / kTicksPerMs;
    const LONGLONG days = static_cast<LONGLONG>(ms / kMsPerDay);
    ULONGLONG rest = ms % kMsPerDay;
    LONGLONG y;
    unsigned m, d;
    CivilFromDays(days - kDays1601To1970, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wMilliseconds = static_cast<WORD>(rest % 1000);
    rest /= 1000;
    st->wSecond = static_cast<WORD>(rest % 60);
    rest /= 60;
    st->wMinute = static_cast<WORD>(rest % 60);
    st->wHour = static_cast<WORD>(rest / 60);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft || !IsValid(*st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // IsValid has ruled out years before 1601, so the sum is not negative and the cast holds.
    const ULONGLONG days =
        static_cast<ULONGLONG>(DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970);
    const ULONGLONG ms =
        ((days * 24 + st->wHour) * 60 + st->wMinute) * 60000 + st->wSecond * 1000ULL + st->wMilliseconds;
    *ft = dict::U64ToFileTime(ms * kTicksPerMs);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    const ULONGLONG x = dict::FileTimeToU64(*a), y = dict::FileTimeToU64(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int GetDateFormat(LCID, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR buffer, int size) {
    if (format) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    flags &= ~LOCALE_NOUSEROVERRIDE;
    if ((flags & DATE_SHORTDATE) && (flags & DATE_LONGDATE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    return FormatInto((flags & DATE_LONGDATE) ? LongDateFormat() : ShortDateFormat(), date, buffer, size);
}

int GetTimeFormat(LCID, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size) {
    if (format) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return FormatInto(TimeFormat(flags), time, buffer, size);
}

namespace dict {
FILETIME FileTimeFromTimeT(std::time_t t) {
    struct timespec ts {};
    ts.tv_sec = t;
    return FileTimeFromTimespec(ts);
}

std::time_t TimeTFromFileTime(const FILETIME& ft) {
    return static_cast<std::time_t>(static_cast<LONGLONG>(FileTimeToU64(ft) / kTicksPerSecond) -
                                    11644473600LL);
}

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
    const LONGLONG secs = static_cast<LONGLONG>(ts.tv_sec) + 11644473600LL;
    if (secs < 0)
        return FILETIME{0, 0};
    // The limit stops a full second short, so that adding the fraction below cannot pass
    // kMaxFileTime.
    if (static_cast<ULONGLONG>(secs) > kMaxFileTime / kTicksPerSecond - 1)
        return U64ToFileTime(kMaxFileTime);
    return U64ToFileTime(static_cast<ULONGLONG>(secs) * kTicksPerSecond +
                         static_cast<ULONGLONG>(ts.tv_nsec) / 100);
}

struct timespec TimespecFromFileTime(const FILETIME& ft) {
    const ULONGLONG v = FileTimeToU64(ft);
    struct timespec ts {};
    ts.tv_sec = static_cast<std::time_t>(static_cast<LONGLONG>(v / kTicksPerSecond) - 11644473600LL);
    // The seconds were rounded down, so the rest is not negative, even before 1970.
    ts.tv_nsec = static_cast<long>((v % kTicksPerSecond) * 100);
    return ts;
}
} // namespace dict
