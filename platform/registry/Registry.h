#pragma once
// The registry: keys and values in the Win32 shape, stored in SQLite databases.
//
// HKEY_CURRENT_USER is "<data>/registry/user.db", HKEY_LOCAL_MACHINE "<data>/registry/machine.db"
// (<data> is dict::DataDir()). HKEY_CLASSES_ROOT is the merge of HKLM\Software\Classes and
// HKCU\Software\Classes: reads see the user's keys and values first; writes go to the user's branch,
// except to a key that exists only in the machine's branch, which is written there; new keys are
// created in the user's branch. HKEY_USERS has no subkeys here.
//
// Key names are case-insensitive and case-preserving; "\" separates levels. Every call is one
// transaction of its hive (several processes may write the same hive at once; a killed process never
// leaves half a change behind). Subkeys and values are enumerated by name, case-insensitively.
//
// Results are Win32 codes: 0, ERROR_FILE_NOT_FOUND (2), ERROR_ACCESS_DENIED (5, also deleting a key that
// has subkeys, or writing through a handle opened without the right), ERROR_INVALID_HANDLE (6),
// ERROR_INVALID_PARAMETER (87), ERROR_BAD_PATHNAME (161, an empty level in a path), ERROR_MORE_DATA (234),
// ERROR_NO_MORE_ITEMS (259), ERROR_KEY_DELETED (1018, a handle to a key deleted meanwhile),
// ERROR_REGISTRY_IO_FAILED (1016) or ERROR_REGISTRY_CORRUPT (1015) for a hive that cannot be used.
//
// Sizes are in bytes for data and in characters (bytes of UTF-8) for names, as the platform has them:
// a REG_SZ value's size counts its terminator when the writer gave it one; a query with a null data
// buffer gives the size; a buffer too small gives ERROR_MORE_DATA with the needed size.

#include "WinTypes.h"

#include <memory>
#include <string>

using REGSAM = DWORD;
using LSTATUS = LONG;
using PHKEY = HKEY*;
using PFILETIME = FILETIME*;

// The predefined roots (their handle values are the platform's).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

// Standard access rights (shared with other object kinds, hence the guards).
#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000L
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000L
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_WRITE
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_EXECUTE
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#endif
#ifndef STANDARD_RIGHTS_ALL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000L
#endif

// Registry access rights.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019L  // STANDARD_RIGHTS_READ | QUERY_VALUE | ENUMERATE_SUB_KEYS | NOTIFY
#define KEY_WRITE 0x00020006L // STANDARD_RIGHTS_WRITE | SET_VALUE | CREATE_SUB_KEY
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003FL

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Options of RegCreateKeyEx (a volatile key is kept like any other here).
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L

// Dispositions reported by RegCreateKeyEx.
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Opens an existing key; lpSubKey null or empty opens a new handle to hKey itself. ulOptions must be 0
// or REG_OPTION_OPEN_LINK.
LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Opens a key, creating it and every missing level (creating needs KEY_CREATE_SUB_KEY on hKey).
// lpClass, lpSecurityAttributes and lpdwDisposition may be null.
LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                    LPDWORD lpdwDisposition);
// Closes a handle; closing a predefined root does nothing and succeeds.
LONG RegCloseKey(HKEY hKey);
// Reads a value (name null or empty: the default value). Needs KEY_QUERY_VALUE.
LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData);
// Writes a value of any type with exactly cbData bytes. Needs KEY_SET_VALUE.
LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
// Counts and longest lengths of a key's subkeys and values (name lengths without the terminator).
// Every out argument may be null. Needs KEY_QUERY_VALUE.
LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     PFILETIME lpftLastWriteTime);
// The subkey at an index (by name, case-insensitively); *lpcchName is the buffer's size in characters
// with the terminator on entry, the name's length without it on return. Needs KEY_ENUMERATE_SUB_KEYS.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// The value at an index (by name, case-insensitively), with its type and data. Needs KEY_QUERY_VALUE.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Deletes a key that has no subkeys (one with subkeys gives ERROR_ACCESS_DENIED), with its values.
// lpSubKey empty deletes hKey's own key. A predefined root cannot be deleted.
LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey);
// Deletes a value. Needs KEY_SET_VALUE.
LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName);
// Deletes a key with all its subkeys and values; lpSubKey null or empty empties hKey's own key
// (its subkeys and values; needs KEY_SET_VALUE) and keeps the key.
LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey);
// Makes the hive's committed changes durable on disk.
LONG RegFlushKey(HKEY hKey);

namespace dict {
// Groups registry writes into one transaction of a hive: while it lives, every call of this process on
// keys of that hive is part of it (other threads of the process wait for the hive meanwhile); Commit
// makes them visible to others at once, and the destructor rolls back what was not committed. They
// nest: an inner one is a save point of the outer one. A transaction on HKEY_CLASSES_ROOT spans both
// hives behind it. Any HKEY of the hive may name it.
class RegTransaction {
public:
    explicit RegTransaction(HKEY hive);
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;

    // ERROR_SUCCESS when the transaction began (a bad handle or an unusable hive gives its code; every
    // call on the object is then a no-op that returns that code).
    LONG Status() const;
    // Commits; afterwards the object is finished. Returns the code of the commit.
    LONG Commit();
    // Rolls back now; afterwards the object is finished.
    LONG Rollback();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The database file behind a predefined root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE), for tests and
// diagnostics; empty for any other handle.
std::string RegHivePath(HKEY root);
} // namespace dict
