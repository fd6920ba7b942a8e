/*
 * Checks the time conversions and the locale texts against worked dates, limits and error codes.
 * Dates are built with St and sent through a conversion, often there and back, or through the Date
 * and Clock helpers to compare the text. TZ and LC_TIME belong to the whole process, so a test
 * whose result depends on one of them sets it first and leaves it set for the tests after it. The
 * rules for deriving formats are tested on dict's two string functions directly, which needs no
 * particular locale installed.
 */
#include "Time.h"

#include "SystemTimes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return dict::test::SystemTime(y, mo, d, h, mi, s, ms);
}

// setenv alone is not enough: localtime_r need not reread TZ, so tzset makes the change take
// effect.
void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

std::string Date(DWORD flags, const SYSTEMTIME& st) {
    char buf[256];
    const int n = GetDateFormat(LOCALE_USER_DEFAULT, flags, &st, nullptr, buf, sizeof buf);
    // The returned length counts the terminator, so 03/15/2004 gives 11.
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)) + 1);
    return n ? buf : "";
}

std::string Clock(DWORD flags, const SYSTEMTIME& st) {
    char buf[256];
    const int n = GetTimeFormat(LOCALE_USER_DEFAULT, flags, &st, nullptr, buf, sizeof buf);
    return n ? buf : "";
}
} // namespace

TEST(Time, SystemTimeRoundTripsWithDayOfWeek) {
    struct Case {
        SYSTEMTIME st;
        WORD dayOfWeek;
    } cases[] = {
        {St(1601, 1, 1), 1},                   // the start of the count, a Monday
        {St(1970, 1, 1), 4},                   // Thursday
        {St(1900, 2, 28, 23, 59, 59, 999), 3}, // 1900 is no leap year
        {St(2000, 2, 29, 12), 2},              // 2000 is one
        {St(2004, 2, 29, 8, 30), 0},
        {St(2100, 3, 1), 1},
        {St(30827, 12, 31, 23, 59, 59, 999), 5},
    };
    for (const auto& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        // Compared with the table, since SystemTimeToFileTime ignores the weekday it is given and
        // the way back works it out from the day count.
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;
    }
    const SYSTEMTIME epoch = St(1970, 1, 1);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    // 134774 days of 864000000000 intervals each make 116444736000000000.
    EXPECT_EQ(dict::FileTimeToU64(ft), dict::kFileTimeUnixEpoch);
}

TEST(Time, SystemTimeToFileTimeRejectsInvalidDates) {
    // Each entry puts one field just outside its range for that date and leaves the rest valid.
    const SYSTEMTIME bad[] = {
        St(1600, 12, 31),   St(30828, 1, 1),       St(2004, 0, 1),           St(2004, 13, 1),
        St(2004, 1, 0),     St(1900, 2, 29),       St(2000, 2, 30),          St(2004, 4, 31),
        St(2004, 1, 1, 24), St(2004, 1, 1, 0, 60), St(2004, 1, 1, 0, 0, 60), St(2004, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : bad) {
        FILETIME ft{1, 1};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Time, FileTimeToSystemTimeRange) {
    const FILETIME last = dict::U64ToFileTime(0x7FFFFFFFFFFFFFFFULL);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&last, &st));
    // The year is one beyond what SystemTimeToFileTime takes, so this time can be read but not
    // converted back.
    EXPECT_EQ(st.wYear, 30828);
    EXPECT_EQ(st.wMonth, 9);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wHour, 2);
    EXPECT_EQ(st.wMinute, 48);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wMilliseconds, 477);

    const FILETIME beyond = dict::U64ToFileTime(0x8000000000000000ULL);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &st));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Time, LocalTimeUsesTheOffsetOfTheDateConverted) {
    // In a POSIX zone string the sign is reversed, so -1 means one hour ahead of UTC. Summer time
    // runs from the last Sunday of March to the last Sunday of October, ending at 3:00 local time.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        SYSTEMTIME utc;
        int localHour;
    } cases[] = {{St(2004, 1, 15, 12), 13}, {St(2004, 7, 1, 12), 14}, {St(2004, 12, 31, 23, 30), 0}};
    for (const auto& c : cases) {
        FILETIME utc, local, back;
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc));
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
        EXPECT_EQ(st.wHour, c.localHour);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(dict::FileTimeToU64(back), dict::FileTimeToU64(utc));
    }
    // the new year begins an hour early in local time
    FILETIME utc, local;
    const SYSTEMTIME eve = St(2004, 12, 31, 23, 30);
    SystemTimeToFileTime(&eve, &utc);
    FileTimeToLocalFileTime(&utc, &local);
    SYSTEMTIME st;
    FileTimeToSystemTime(&local, &st);
    // 23:30 plus one hour is 00:30 on 1 January 2005.
    EXPECT_EQ(st.wYear, 2005);

    // UTC itself: no shift
    UseZone("UTC0");
    FileTimeToLocalFileTime(&utc, &local);
    EXPECT_EQ(dict::FileTimeToU64(local), dict::FileTimeToU64(utc));
}

TEST(Time, SystemClockAgreesWithTheCLibrary) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const std::time_t now = std::time(nullptr);
    EXPECT_LE(std::llabs(static_cast<long long>(dict::TimeTFromFileTime(ft) - now)), 2);
    UseZone("UTC0");
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    // Under UTC0 both calls read the same clock unshifted; the finer fields are left out because
    // they can move on between the calls.
    EXPECT_EQ(utc.wYear, local.wYear);
    EXPECT_EQ(utc.wDayOfWeek, local.wDayOfWeek);
}

TEST(Time, CompareFileTime) {
    // a has the larger low half and b the larger high half, so comparing low halves first would
    // give the wrong order.
    const FILETIME a = dict::U64ToFileTime(5), b = dict::U64ToFileTime(0x100000000ULL);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(Time, UnixConversions) {
    EXPECT_EQ(dict::FileTimeToU64(dict::FileTimeFromTimeT(0)), dict::kFileTimeUnixEpoch);
    EXPECT_EQ(dict::TimeTFromFileTime(dict::FileTimeFromTimeT(1700000000)), 1700000000);
    struct timespec ts {};
    ts.tv_sec = 1000;
    ts.tv_nsec = 123456789;
    const FILETIME ft = dict::FileTimeFromTimespec(ts);
    // 123456789 ns / 100 leaves 1234567 intervals; the last 89 ns are lost.
    EXPECT_EQ(dict::FileTimeToU64(ft), dict::kFileTimeUnixEpoch + 1000 * 10000000ULL + 1234567);
    const struct timespec back = dict::TimespecFromFileTime(ft);
    EXPECT_EQ(back.tv_sec, 1000);
    EXPECT_EQ(back.tv_nsec, 123456700); // 100-ns resolution
    // before 1601 there is no file time
    EXPECT_EQ(dict::FileTimeToU64(dict::FileTimeFromTimeT(-11644473601LL)), 0u);
}

TEST(Time, DateAndTimeTextsInTheCLocale) {
    std::setlocale(LC_TIME, "C");
    const SYSTEMTIME st = St(2004, 3, 15, 9, 5, 7);
    EXPECT_EQ(Date(DATE_SHORTDATE, st), "03/15/2004");
    EXPECT_EQ(Date(DATE_LONGDATE, st), "Monday, March 15, 2004");
    EXPECT_EQ(Clock(0, st), "09:05:07");
    EXPECT_EQ(Clock(TIME_NOSECONDS, st), "09:05");
    EXPECT_EQ(Clock(TIME_NOMINUTESORSECONDS, st), "09");
}

TEST(Time, DateFormatBufferAndErrors) {
    std::setlocale(LC_TIME, "C");
    const SYSTEMTIME st = St(2004, 3, 15);
    // A null buffer is allowed with size 0: ten characters and the terminator.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, nullptr, 0), 11);
    char buf[11];
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 11), 11);
    EXPECT_STREQ(buf, "03/15/2004");
    SetLastError(0);
    // One byte short, which fails instead of cutting the text.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 10), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    const SYSTEMTIME bad = St(2004, 2, 30);
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &bad, nullptr, buf, 11), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, &st, nullptr, buf, 11), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // no date: today
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buf, 11), 9);
}

TEST(Time, FormatsDerivedFromTheLocale) {
    struct Case {
        const char* format;
        DWORD flags;
        const char* expected;
    } times[] = {
        {"%I:%M:%S %p", 0, "%I:%M:%S %p"},
        {"%I:%M:%S %p", TIME_NOSECONDS, "%I:%M %p"},
        {"%I:%M:%S %p", TIME_NOTIMEMARKER, "%I:%M:%S"},
        {"%I:%M:%S %p", TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, "%H:%M:%S"},
        {"%p %l.%M.%S", TIME_NOTIMEMARKER | TIME_NOSECONDS, "%l.%M"},
        {"%H:%M:%S", TIME_NOMINUTESORSECONDS, "%H"},
    };
    // %p %l.%M.%S has the marker in front: with no text before it, the space behind it goes.
    for (const auto& c : times)
        EXPECT_EQ(dict::TimeFormatOf(c.format, c.flags), c.expected) << c.format << " " << c.flags;
    EXPECT_EQ(dict::LongDateFormatOf("%a %d %b %Y %I:%M:%S %p %Z"), "%A %d %B %Y");
    // %T goes in one piece, as its letter is on the list of time conversions.
    EXPECT_EQ(dict::LongDateFormatOf("%a %d %b %Y %T %Z"), "%A %d %B %Y");
    // The comma and space before %H go with it, while the - flag of %-d stays.
    EXPECT_EQ(dict::LongDateFormatOf("%A, %-d. %B %Y, %H:%M"), "%A, %-d. %B %Y");
    // No date part is left, so the fixed long format is returned.
    EXPECT_EQ(dict::LongDateFormatOf("%H:%M"), "%A, %B %d, %Y");
}
