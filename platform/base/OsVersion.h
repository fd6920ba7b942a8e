#pragma once
// The operating system's version record. On Linux the platform is reported as NT and the
// version numbers are the kernel's release numbers (major.minor.patch as major/minor/build).

#include "WinTypes.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFO = OSVERSIONINFO*;
using OSVERSIONINFOA = OSVERSIONINFO;

// Fills the record; dwOSVersionInfoSize must be set to sizeof(OSVERSIONINFO) (else FALSE and
// ERROR_INSUFFICIENT_BUFFER). szCSDVersion is empty.
BOOL GetVersionEx(OSVERSIONINFO* info);
