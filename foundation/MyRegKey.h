#pragma once
// One open registry key with the few operations the programs need. Every operation returns the
// registry's code together with a text naming the call and its key or value, for the caller's
// error record; the wrapper itself records nothing and throws nothing.

#include "CString.h"
#include "Registry.h"
#include "WinTypes.h"

struct RegResult {
    LONG error = ERROR_SUCCESS; // a Win32 code, 0 on success
    CString call;               // e.g. "RegOpenKeyEx(Software\Quorvan)"
};

class CMyRegKey {
public:
    CMyRegKey();
    ~CMyRegKey();
    CMyRegKey(const CMyRegKey&) = delete;
    CMyRegKey& operator=(const CMyRegKey&) = delete;

    // Closes any open key, then opens parent\subKey; with KEY_CREATE_SUB_KEY among the rights the key
    // is created when missing. On failure the wrapper stays closed.
    RegResult Open(HKEY parent, const char* subKey, REGSAM access);
    void Close();
    HKEY GetKey() const { return m_hKey; }

    // Reads a value of any type into a new buffer (delete[] by the caller). type and size are always
    // written (0 until read); data must be null on entry and stays null on failure. An empty value
    // gives a 1-byte buffer and size 0.
    RegResult QueryValue(const char* name, DWORD& type, DWORD& size, BYTE*& data);
    // A REG_SZ value (up to its first NUL); any other type gives ERROR_INVALID_DATA. The out is
    // written only on success.
    RegResult QueryStr(const char* name, CString& value);
    // A REG_DWORD value of 4 bytes; any other type or size gives ERROR_INVALID_DATA.
    RegResult QueryDWORD(const char* name, DWORD& value);

    // REG_SZ with the text and its terminator.
    RegResult SetStr(const char* name, const char* text);
    RegResult SetDWORD(const char* name, DWORD value);
    RegResult SetBin(const char* name, const BYTE* data, DWORD size);

private:
    HKEY m_hKey;
};

// Deletes parent\path with all its subkeys, deepest first; a missing key is success.
RegResult RegDeleteKeyTree(HKEY parent, const char* path);
