/*
 * Compares GetVersionEx with the running kernel's own release text, so the expected numbers follow
 * the machine, and checks that a record declared too small is refused.
 */
#include "OsVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/utsname.h>

TEST(OsVersion, ReportsTheKernelReleaseAsNt) {
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionEx(&info));
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(info.szCSDVersion, "");
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(u.release, "%u.%u", &major, &minor), 2);
    EXPECT_EQ(info.dwMajorVersion, major);
    EXPECT_EQ(info.dwMinorVersion, minor);

    OSVERSIONINFO tooSmall{};
    // Less than the 128 bytes of szCSDVersion alone.
    tooSmall.dwOSVersionInfoSize = 8;
    EXPECT_FALSE(GetVersionEx(&tooSmall));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}
