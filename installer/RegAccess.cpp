#include "RegAccess.h"

#include "ErrorRecord.h"
#include "MyRegKey.h"
#include "Registry.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {
// Read for the other accounts, write for the owner alone, on the hive and its journal files.
BOOL ApplyHiveAccess(const char* keyPath, DWORD mask, const char* prefix) {
    const std::string tag = prefix;
    CMyRegKey key;
    RegResult r = key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ);
    if (r.error != ERROR_SUCCESS) {
        theLastError.Set((tag + "_7").c_str(), static_cast<DWORD>(r.error),
                         GetWinErrText(static_cast<DWORD>(r.error)), HexDumpTextSz(keyPath), 0);
        return FALSE;
    }
    // read access only: what a user may write here could redirect what setup removes
    const mode_t mode = (mask & KEY_READ) == KEY_READ ? 0644 : 0600;
    const std::string hive = dict::RegHivePath(HKEY_LOCAL_MACHINE);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = hive + suffix;
        if (::chmod(file.c_str(), mode) != 0 && !(errno == ENOENT && *suffix)) {
            const DWORD code = errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
            theLastError.Set((tag + "_12").c_str(), code, GetWinErrText(code), HexDumpTextSz(file.c_str()),
                             0);
            theLastError.AddDetails(HexDumpTextSz(keyPath));
            return FALSE;
        }
    }
    return TRUE;
}
} // namespace

BOOL SetRegKeyAccess_NT40(const char* keyPath, DWORD mask) {
    return ApplyHiveAccess(keyPath, mask, "SetRegKeyAccess_NT40");
}

BOOL SetRegKeyAccess_WIN2000(const char* keyPath, DWORD mask) {
    return ApplyHiveAccess(keyPath, mask, "SetRegKeyAccess_WIN2000");
}
