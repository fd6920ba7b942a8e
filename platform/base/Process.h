#pragma once
// Processes: starting a program with its arguments (no shell in between), waiting for it
// through its handle, its exit code, ending it, and the current process id.
//
// A process handle is a waitable kernel object, signalled when the process has ended.

#include "WinTypes.h"

#include <string>
#include <vector>

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259L
#endif
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004L
#endif
#define DETACHED_PROCESS 0x00000008L
#define CREATE_NEW_CONSOLE 0x00000010L
#define NORMAL_PRIORITY_CLASS 0x00000020L
#define CREATE_NO_WINDOW 0x08000000L
#define CREATE_DEFAULT_ERROR_MODE 0x04000000L
#define STARTF_USESHOWWINDOW 0x00000001L
#define STARTF_USESTDHANDLES 0x00000100L

struct STARTUPINFO {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFO = STARTUPINFO*;
using STARTUPINFOA = STARTUPINFO;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. The command line is split into arguments by the platform's rules (blanks
// separate, double quotes group, backslashes escape a quote); the program is applicationName
// or, when that is null, the first argument, looked up on PATH when it has no "/". The
// environment is a block of "name=value" texts each ended by a zero, the block by a second
// zero (null: the caller's). With STARTF_USESTDHANDLES the given file handles become the
// child's standard input, output and error. CREATE_SUSPENDED is not offered (ERROR_NOT_SUPPORTED).
// A program that cannot be run gives FALSE with ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED or
// ERROR_BAD_EXE_FORMAT. Both handles of the result must be closed; the thread handle is
// signalled together with the process.
BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the process runs; then its exit status (the code given to
// TerminateProcess, or 128 + the signal number for a process ended by a signal).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process at once (SIGKILL); its exit code is then exitCode.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetCurrentProcessId();
// The process id of a process handle (0 for an invalid handle).
DWORD GetProcessId(HANDLE process);

namespace dict {
// Starts program (a path, or a name looked up on PATH) with the arguments (without the program
// itself as the first one) in folder cwd (null: the current one). Returns the process handle,
// or null with the last error set; pid receives the process id when given.
HANDLE StartProcess(const std::string& program, const std::vector<std::string>& args,
                    const char* cwd = nullptr, DWORD* pid = nullptr);
// Splits a command line into arguments by the platform's rules.
std::vector<std::string> SplitCommandLine(const char* commandLine);
} // namespace dict
