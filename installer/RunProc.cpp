/*
 * Starts a command line as a minimized process, waits for its end and keeps the exit code. The
 * order is RunProc, then IsFinish, then IsFailed and GetExitCode. One object holds one process
 * handle at a time.
 */
#include "RunProc.h"

#include "ErrorRecord.h"
#include "Handle.h"
#include "Process.h"
#include "Waitable.h"
#include "WinUser.h"

#include <string>

// Backslashes count as escapes only in front of a quote, so only those runs are doubled. The name
// a"b becomes "a\"b", and a path ending in one backslash gets a second one, so that the closing
// quote still ends the argument.
CString CRunProc::QuoteArg(const char* arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char* p = arg ? arg : ""; *p; ++p) {
        if (*p == '\\') {
            ++backslashes;
        } else {
            if (*p == '"')
                out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += *p;
    }
    out.append(backslashes, '\\');
    out += '"';
    return CString(out.c_str());
}

CRunProc::CRunProc() : m_hProcess(nullptr), m_exitCode(0), m_failed(FALSE) {}

CRunProc::~CRunProc() {
    CloseProc();
}

// This gives up the handle only; a process that is still running goes on.
void CRunProc::CloseProc() {
    if (m_hProcess && m_hProcess != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hProcess);
    m_hProcess = nullptr;
}

BOOL CRunProc::RunProc(const char* commandLine) {
    CloseProc();
    m_failed = FALSE;
    // CreateProcess may write into the command line, so it gets a copy that can be changed.
    std::string line = commandLine ? commandLine : "";
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_MINIMIZE;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                         nullptr, &si, &pi)) {
        const DWORD code = ::GetLastError();
        theLastError.Set("CRunProc::RunProc_1", code, GetWinErrText(code), HexDumpTextSz(commandLine), 0);
        return FALSE;
    }
    ::CloseHandle(pi.hThread);
    m_hProcess = pi.hProcess;
    return TRUE;
}

// FALSE means only that the time ran out; the handle is then kept and the caller can wait again.
// TRUE covers a failed wait too, so IsFailed has to be asked before the exit code is used. After
// TRUE the handle is gone, and another call without a new RunProc reports a failure.
BOOL CRunProc::IsFinish(DWORD timeout) {
    // an earlier failure of the caller stays in the record: only this wait's own failure is added
    m_failed = FALSE;
    if (!m_hProcess || m_hProcess == INVALID_HANDLE_VALUE) {
        theLastError.Set("CRunProc::IsFinish_1", ERROR_INVALID_HANDLE, GetWinErrText(ERROR_INVALID_HANDLE),
                         "", 0);
        m_failed = TRUE;
        return TRUE;
    }
    const DWORD r = ::WaitForSingleObject(m_hProcess, timeout);
    if (r == WAIT_TIMEOUT)
        return FALSE;
    if (r != WAIT_OBJECT_0) {
        const DWORD code = ::GetLastError();
        theLastError.Set("CRunProc::IsFinish_1", code, GetWinErrText(code), "", 0);
        m_failed = TRUE;
        CloseProc();
        return TRUE;
    }
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(m_hProcess, &exitCode)) {
        const DWORD code = ::GetLastError();
        theLastError.Set("CRunProc::IsFinish_2", code, GetWinErrText(code), "", 0);
        m_failed = TRUE;
    } else {
        m_exitCode = exitCode;
    }
    CloseProc();
    return TRUE;
}
