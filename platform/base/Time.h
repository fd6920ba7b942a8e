#pragma once
// System time, file times and their calendar form, and the locale's date and time texts.
//
// A FILETIME counts 100-nanosecond intervals since 1 January 1601 UTC. Local time is
// the C library's time zone (TZ), with the offset that applies at the time converted
// (so a summer date shows summer time even when converted in winter).
//
// Date and time texts come from the C library's LC_TIME locale (the program calls
// setlocale(LC_TIME, "") at start-up): the short date is nl_langinfo(D_FMT), the long
// date the date part of D_T_FMT with full day and month names, the time T_FMT. In the
// "C", "C.UTF-8" or "POSIX" locale they are "%m/%d/%Y", "%A, %B %d, %Y" and "%H:%M:%S".

#include "WinTypes.h"

#include <ctime>
#include <string>

using LCID = DWORD;

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NOUSEROVERRIDE 0x80000000u

// GetDateFormat flags
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
// GetTimeFormat flags
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

void GetSystemTimeAsFileTime(FILETIME* ft);
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
// FALSE with ERROR_INVALID_PARAMETER for a time beyond 0x7FFFFFFFFFFFFFFF.
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
// FALSE with ERROR_INVALID_PARAMETER for a date outside 1601-30827 or an invalid field
// (month, day of that month, hour, minute, second, millisecond); wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// The date (null: today, local) in the locale's short or long form. format must be null (the
// locale's own formats only). Returns the text length including the terminator; with size 0 the
// size needed; 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_INVALID_PARAMETER for
// an invalid date, ERROR_INVALID_FLAGS for both DATE_SHORTDATE and DATE_LONGDATE.
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR buffer, int size);
// The time (null: now, local) in the locale's form, with the TIME_ flags; as GetDateFormat.
int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size);

namespace dict {
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;

inline ULONGLONG FileTimeToU64(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(ULONGLONG v) {
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}
// Seconds since 1970 (UTC) to FILETIME; times before 1601 give zero.
FILETIME FileTimeFromTimeT(std::time_t t);
// FILETIME to seconds since 1970 (rounded down).
std::time_t TimeTFromFileTime(const FILETIME& ft);
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);

// The strftime formats behind GetDateFormat/GetTimeFormat: the long date made of the locale's
// date-and-time format (time parts dropped, day and month names in full), and the locale's time
// format with the TIME_ flags applied (the separator before a dropped part goes with it).
std::string LongDateFormatOf(const std::string& dateTimeFormat);
std::string TimeFormatOf(const std::string& timeFormat, DWORD flags);
} // namespace dict
