/*
 * Composes a shell script for the deletes left at the end of an uninstall and starts it. AddFile
 * and AddFolder append quoted lines, ComposeText puts them behind the wait, CreateBatFile writes
 * the result to a new temporary file and Run hands that to the shell. Files go before folders, and
 * folders in the order queued, so an inner folder must be queued before its parent. Run does
 * nothing unless CreateBatFile has left a path.
 */
#include "DeleteBat.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "Handle.h"
#include "Process.h"
#include "UnPackApp.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How long the script waits for the uninstaller to end and for each file to go: 600 tries of
// a tenth of a second.
constexpr int kTries = 600;
} // namespace

BOOL CDeleteBat::s_waitForUninstaller = TRUE;

CString CDeleteBat::Quote(const char* path) {
    CString out = "'";
    for (const char* p = path ? path : ""; *p; ++p) {
        // A quote closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'.
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += "'";
    return out;
}

void CDeleteBat::AddFile(const char* path) {
    ++m_nLabel;
    CString line;
    // The sleep runs only when rm fails, and the count ends the loop for a file that never goes.
    // The -- keeps a path that starts with a dash from being read as an option.
    line.Format("n=0\nwhile [ -e %s ] && [ \"$n\" -lt %d ]; do rm -f -- %s || sleep 0.1; n=$((n+1)); done\n",
                Quote(path).GetString(), kTries, Quote(path).GetString());
    m_strFileLines += line;
}

void CDeleteBat::AddFolder(const char* path) {
    CString line;
    // rmdir refuses a folder that still holds something, so a user's files there stay.
    line.Format("rmdir -- %s 2>/dev/null\n", Quote(path).GetString());
    m_strFolderLines += line;
}

CString CDeleteBat::ComposeText(const CString& batPath, DWORD waitPid) const {
    CString folder = SplitPath(batPath).driveDir;
    // The length test keeps a lone "/" from becoming an empty path.
    if (folder.GetLength() > 1 && folder.Right(1) == "/")
        folder = folder.Left(folder.GetLength() - 1);
    CString wait;
    // kill -0 sends no signal; it only tests whether the process can still be signalled.
    if (waitPid)
        wait.Format(
            "n=0\nwhile kill -0 %u 2>/dev/null && [ \"$n\" -lt %d ]; do sleep 0.1; n=$((n+1)); done\n",
            static_cast<unsigned>(waitPid), kTries);
    CString text;
    // A failed cd ends the script before any delete, and the script's own file goes last.
    text.Format("#!/bin/sh\n# Finishes an uninstall once the uninstaller has ended.\ncd %s || exit "
                "1\n%s%s%srm -f -- %s\n",
                Quote(folder).GetString(), wait.GetString(), m_strFileLines.GetString(),
                m_strFolderLines.GetString(), Quote(batPath).GetString());
    return text;
}

void CDeleteBat::CreateBatFile() {
    m_strBatPath.Empty();
    if (IsEmpty())
        return;
    CString temp = GetTempFolder();
    if (!IsDirExist(temp))
        return;
    if (temp.GetLength() > 1 && temp.Right(1) == "/")
        temp = temp.Left(temp.GetLength() - 1);
    char name[MAX_PATH] = {};
    if (!::GetTempFileName(temp, "Un", 0, name))
        return;
    CString path = name;
    ::DeleteFile(path);
    // A dot counts only behind the last slash, so one in a folder's name is not taken for an
    // extension.
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    if (dot > slash)
        path = path.Left(dot);
    path += ".sh";
    const CString text = ComposeText(path, s_waitForUninstaller ? ::GetCurrentProcessId() : 0);
    // a new file of this account only: a file planted under the name is not written through
    ::unlink(path);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    auto fail = [&](const char* tag, const CString& details) {
        // Each caller sets the code with SetLastError just before, as this reads it back for the
        // record.
        const DWORD code = ::GetLastError();
        theLastError.Set(tag, code, GetWinErrText(code), details, 0);
        if (CUnPackApp* app = GetUnPackApp())
            app->ShowError();
        m_strBatPath.Empty();
    };
    if (fd < 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        fail("CDeleteBat::CreateBatFile_1", HexDumpTextSz(path));
        return;
    }
    const ssize_t n = ::write(fd, text.GetString(), static_cast<size_t>(text.GetLength()));
    // A short write is a failure too, since half a script must not be run.
    if (n != text.GetLength()) {
        ::close(fd);
        ::unlink(path);
        ::SetLastError(ERROR_WRITE_FAULT);
        fail("CDeleteBat::CreateBatFile_2", HexDumpTextSz(text));
        return;
    }
    // close can report a late write error, so the path is kept only after it succeeds.
    if (::close(fd) != 0) {
        ::unlink(path);
        ::SetLastError(ERROR_WRITE_FAULT);
        fail("CDeleteBat::CreateBatFile_3", "");
        return;
    }
    m_strBatPath = path;
}

void CDeleteBat::Run() {
    if (m_strBatPath.IsEmpty())
        return;
    if (HANDLE h = dict::StartProcess("/bin/sh", {std::string(m_strBatPath.GetString())}))
        ::CloseHandle(h);
}
