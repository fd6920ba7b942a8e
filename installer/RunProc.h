#pragma once
// Starts another program by its command line and waits for its end: the wizards run the engine
// with "/RegServer" and "/UnregServer" through it.

#include "CString.h"
#include "WinTypes.h"

class CRunProc {
public:
    // One argument of a command line, quoted so that the command line's rules give it back whole:
    // in double quotes, a quote as \", the backslashes before a quote and at the end doubled.
    static CString QuoteArg(const char* arg);

    CRunProc();
    ~CRunProc();
    CRunProc(const CRunProc&) = delete;
    CRunProc& operator=(const CRunProc&) = delete;

    // Starts the program the command line names (quoted when needed, then its arguments). FALSE
    // with theLastError at "CRunProc::RunProc_1" when it cannot be started.
    BOOL RunProc(const char* commandLine);
    // TRUE when the process has ended, or when waiting for it failed (then theLastError holds the
    // failure and IsFailed() is TRUE); FALSE while it still runs after the time-out (milliseconds
    // or INFINITE), the handle then stays held for another wait.
    BOOL IsFinish(DWORD timeout);
    // Closes a held process handle (the process goes on running).
    void CloseProc();

    DWORD GetExitCode() const { return m_exitCode; }
    // TRUE when the last IsFinish could not wait for the process or read its exit code.
    BOOL IsFailed() const { return m_failed; }

private:
    HANDLE m_hProcess;
    DWORD m_exitCode;
    BOOL m_failed;
};
