/*
 * Fills the version record from the release text that uname reports.
 */
#include "OsVersion.h"

#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>

namespace {
// Reads the next decimal number of the release text ("6.1.0-18-amd64"), skipping one separator.
DWORD NextNumber(const char*& p) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 10);
    if (end == p)
        return 0;
    p = end;
    if (*p == '.')
        ++p;
    return static_cast<DWORD>(v);
}
} // namespace

BOOL GetVersionEx(OSVERSIONINFO* info) {
    // A larger size is accepted too.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    struct utsname u {};
    const char* p = uname(&u) == 0 ? u.release : "";
    // The order of these three calls matters, since each moves p past the number it read:
    // "6.1.0-18-amd64" gives 6, 1 and 0.
    info->dwMajorVersion = NextNumber(p);
    info->dwMinorVersion = NextNumber(p);
    info->dwBuildNumber = NextNumber(p);
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}
