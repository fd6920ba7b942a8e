/*
 * Reads and writes the version, sharing and installation values kept in the registry for a
 * product. Wrappers taking a product key append a subkey and choose the root, HKEY_LOCAL_MACHINE
 * for what was installed and HKEY_CURRENT_USER for the user's options, then call a routine taking
 * root and path. The readers reset their outputs before touching the registry, so a failed call
 * leaves none of the caller's old values behind. Failures pass through one helper that fills
 * theLastError with a tag whose number tells which step failed.
 */
#include "InstalledProduct.h"

#include "ErrorRecord.h"
#include "MyRegKey.h"
#include "Time.h"

#include <cstring>

namespace {
// These suffixes start with a backslash because Join adds no separator; the product key is
// expected without a trailing one.
const char kProductVersion[] = "\\ProductVersion";
const char kOptionVersion[] = "\\OptionVersion";
// Ends in a backslash because the program file name is appended directly.
const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The details of a routine that names a root: the key path's dump, then the root's 4-byte value.
CString RootDetails(HKEY root, const char* keyPath) {
    // Predefined roots are sign-extended to pointer width in 64-bit builds. The cast keeps the low
    // 32 bits, so HKEY_LOCAL_MACHINE is dumped as 0x80000002 whatever the pointer size.
    DWORD rootValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(root));
    return HexDumpTextSz(keyPath ? keyPath : "") + HexDumpText(&rootValue, sizeof rootValue);
}

// The code comes from the failed call's result, not from GetLastError. The constant FALSE lets a
// step record its error and leave in one return statement.
BOOL Fail(const char* tag, LONG code, const CString& details) {
    theLastError.Set(tag, static_cast<DWORD>(code), GetWinErrText(static_cast<DWORD>(code)), details, 0);
    return FALSE;
}

// Callers pass the result on as a temporary, which lives until the called routine has returned. A
// null product key counts as empty.
CString Join(const char* productKey, const char* sub) {
    return CString(productKey ? productKey : "") + sub;
}

// One REG_DWORD value read into an int; the steps' tags are given.
BOOL ReadOne(HKEY root, const char* keyPath, const char* name, int& value, const char* openTag,
             const char* readTag, const CString& details) {
    CMyRegKey key;
    RegResult r = key.Open(root, keyPath, KEY_QUERY_VALUE);
    if (r.error != ERROR_SUCCESS)
        return Fail(openTag, r.error, details);
    // Read into a local first, so value keeps the caller's preset when the query fails.
    DWORD v = 0;
    r = key.QueryDWORD(name, v);
    if (r.error != ERROR_SUCCESS)
        return Fail(readTag, r.error, details);
    // The bits are kept, so a stored 0xFFFFFFFF comes back as -1, the same as the preset. The
    // return value, not -1, tells whether the read worked.
    value = static_cast<int>(v);
    return TRUE;
}

// Counterpart of ReadOne. The int is stored as a DWORD with the same bits, so -1 would be written
// as 0xFFFFFFFF and read back as -1.
BOOL WriteOne(HKEY root, const char* keyPath, const char* name, int value, const char* openTag,
              const char* writeTag) {
    CMyRegKey key;
    RegResult r = key.Open(root, keyPath, KEY_WRITE);
    if (r.error != ERROR_SUCCESS)
        return Fail(openTag, r.error, RootDetails(root, keyPath));
    r = key.SetDWORD(name, static_cast<DWORD>(value));
    if (r.error != ERROR_SUCCESS)
        return Fail(writeTag, r.error, RootDetails(root, keyPath));
    return TRUE;
}
} // namespace

BOOL GetProductVer(HKEY root, const char* keyPath, int& major, int& minor) {
    major = 0;
    minor = 0;
    const CString details = RootDetails(root, keyPath);
    CMyRegKey key;
    RegResult r = key.Open(root, keyPath, KEY_QUERY_VALUE);
    if (r.error != ERROR_SUCCESS)
        return Fail("GetProductVer_1", r.error, details);
    DWORD v = 0;
    r = key.QueryDWORD("MajorVer", v);
    if (r.error != ERROR_SUCCESS)
        return Fail("GetProductVer_2", r.error, details);
    // Handed out before MinorVer is read: with MajorVer 3 and no MinorVer the caller gets FALSE,
    // major 3 and minor 0.
    major = static_cast<int>(v);
    r = key.QueryDWORD("MinorVer", v);
    if (r.error != ERROR_SUCCESS)
        return Fail("GetProductVer_3", r.error, details);
    minor = static_cast<int>(v);
    return TRUE;
}

BOOL ReadProductVersion(const char* productKey, int& major, int& minor) {
    return GetProductVer(HKEY_LOCAL_MACHINE, Join(productKey, kProductVersion), major, minor);
}

BOOL ReadOptionVersion(const char* productKey, int& major, int& minor) {
    return GetProductVer(HKEY_CURRENT_USER, Join(productKey, kOptionVersion), major, minor);
}

BOOL GetComReg(HKEY root, const char* keyPath, int& value) {
    // Must be set here, since ReadOne leaves value untouched on failure.
    value = -1;
    return ReadOne(root, keyPath, "CommonReg", value, "GetComReg_1", "GetComReg_2",
                   RootDetails(root, keyPath));
}

BOOL ReadComRegInstalled(const char* productKey, int& value) {
    return GetComReg(HKEY_LOCAL_MACHINE, Join(productKey, kProductVersion), value);
}

BOOL ReadComRegOption(const char* productKey, int& value) {
    return GetComReg(HKEY_CURRENT_USER, Join(productKey, kOptionVersion), value);
}

BOOL GetComSet(HKEY root, const char* keyPath, int& value) {
    value = -1;
    return ReadOne(root, keyPath, "CommonSet", value, "GetComSet_1", "GetComSet_2",
                   RootDetails(root, keyPath));
}

BOOL ReadProductComSet(const char* productKey, int& value) {
    return GetComSet(HKEY_LOCAL_MACHINE, Join(productKey, kProductVersion), value);
}

BOOL ReadOptionComSet(const char* productKey, int& value) {
    return GetComSet(HKEY_CURRENT_USER, Join(productKey, kOptionVersion), value);
}

// Skips the root-and-path layer because root and subkey are fixed; for the same reason the details
// hold the product key alone, without the root's 4 bytes.
BOOL GetComSetAccess(const char* productKey, int& value) {
    value = -1;
    return ReadOne(HKEY_LOCAL_MACHINE, Join(productKey, kProductVersion), "SetAccess", value,
                   "GetComSetAccess_1", "GetComSetAccess_2", HexDumpTextSz(productKey ? productKey : ""));
}

// The two values are written one after the other, so the tag SetProductVer_3 means that the new
// MajorVer is already stored.
BOOL SetProductVer(HKEY root, const char* keyPath, int major, int minor) {
    CMyRegKey key;
    RegResult r = key.Open(root, keyPath, KEY_WRITE);
    if (r.error != ERROR_SUCCESS)
        return Fail("SetProductVer_1", r.error, RootDetails(root, keyPath));
    r = key.SetDWORD("MajorVer", static_cast<DWORD>(major));
    if (r.error != ERROR_SUCCESS)
        return Fail("SetProductVer_2", r.error, RootDetails(root, keyPath));
    r = key.SetDWORD("MinorVer", static_cast<DWORD>(minor));
    if (r.error != ERROR_SUCCESS)
        return Fail("SetProductVer_3", r.error, RootDetails(root, keyPath));
    return TRUE;
}

BOOL WriteOptionVersion(const char* productKey, int major, int minor) {
    return SetProductVer(HKEY_CURRENT_USER, Join(productKey, kOptionVersion), major, minor);
}

BOOL SetComReg(HKEY root, const char* keyPath, int value) {
    return WriteOne(root, keyPath, "CommonReg", value, "SetComReg_1", "SetComReg_2");
}

BOOL WriteComRegOption(const char* productKey, int value) {
    return SetComReg(HKEY_CURRENT_USER, Join(productKey, kOptionVersion), value);
}

BOOL SetComSet(HKEY root, const char* keyPath, int value) {
    return WriteOne(root, keyPath, "CommonSet", value, "SetComSet_1", "SetComSet_2");
}

BOOL WriteOptionComSet(const char* productKey, int value) {
    return SetComSet(HKEY_CURRENT_USER, Join(productKey, kOptionVersion), value);
}

// Tries the product key first and App Paths second. FALSE means a real registry error; a TRUE
// result still needs a check for an empty folder.
BOOL GetPathInst(const char* productKey, CString& folder, const char* programFile) {
    folder.Empty();
    const CString details = HexDumpTextSz(productKey ? productKey : "");
    // Path of a key; a missing key or value is no failure.
    auto readPath = [&](const char* keyPath, const char* openTag) -> BOOL {
        CMyRegKey key;
        RegResult r = key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_QUERY_VALUE);
        if (r.error == ERROR_FILE_NOT_FOUND)
            return TRUE;
        if (r.error != ERROR_SUCCESS)
            return Fail(openTag, r.error, details);
        CString path;
        r = key.QueryStr("Path", path);
        if (r.error == ERROR_FILE_NOT_FOUND)
            return TRUE;
        // This tag is shared by both lookups, and the details name the product key even when the
        // App Paths entry was being read.
        if (r.error != ERROR_SUCCESS)
            return Fail("GetPathInst_2", r.error, details);
        // Reached only after a successful read, so a failed or missing lookup leaves folder empty.
        folder = path;
        return TRUE;
    };
    if (!readPath(productKey ? productKey : "", "GetPathInst_1"))
        return FALSE;
    // An empty Path value leads here just as a missing one does. A failed first lookup has already
    // returned, so App Paths never hides an error.
    if (folder.IsEmpty() && programFile && *programFile) {
        if (!readPath(CString(kAppPaths) + programFile, "GetPathInst_3"))
            return FALSE;
    }
    return TRUE;
}

BOOL GetDateInst(const char* productKey, FILETIME& time) {
    time.dwLowDateTime = 0;
    time.dwHighDateTime = 0;
    CMyRegKey key;
    RegResult r = key.Open(HKEY_LOCAL_MACHINE, productKey, KEY_QUERY_VALUE);
    if (r.error != ERROR_SUCCESS)
        return Fail("GetDateInst_1", r.error, HexDumpTextSz(productKey ? productKey : ""));
    DWORD type = 0, size = 0;
    BYTE* data = nullptr;
    r = key.QueryValue("InstDateLastVer", type, size, data);
    if (r.error != ERROR_SUCCESS)
        return Fail("GetDateInst_2", r.error, CString());
    SYSTEMTIME st{};
    // A SYSTEMTIME is 16 bytes. Shorter data is refused, while 20 bytes pass and the last 4 are
    // ignored. The type and size test must come before the copy, which reads 16 bytes.
    bool ok = type == REG_BINARY && size >= sizeof(SYSTEMTIME);
    if (ok) {
        std::memcpy(&st, data, sizeof st);
        FILETIME ft{};
        // a stored date that is no valid time is damaged data, not a date of 0
        ok = SystemTimeToFileTime(&st, &ft) != FALSE;
        if (ok)
            time = ft;
    }
    if (!ok) {
        // The dump reads data, so it has to be built before the buffer is freed. Type and size
        // come first to show which check the value failed.
        CString details =
            HexDumpText(&type, sizeof type) + HexDumpText(&size, sizeof size) + HexDumpText(data, size);
        delete[] data;
        return Fail("GetDateInst_3", ERROR_INVALID_DATA, details);
    }
    delete[] data;
    return TRUE;
}
