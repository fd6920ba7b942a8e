/*
 * Wraps one registry key handle and turns each registry call into a RegResult with the code and a
 * text naming the call. Open must succeed before values are read or written; otherwise these
 * methods return ERROR_INVALID_FUNCTION without calling the registry. QueryStr and QueryDWORD both
 * read through QueryValue, then check the type and free its buffer. RegDeleteKeyTree uses the same
 * wrapper to walk a key and remove it from the bottom up.
 */
#include "MyRegKey.h"

#include <cstring>
#include <new>
#include <vector>

namespace {
RegResult Result(LONG error, const char* format, const char* subject) {
    RegResult r;
    r.error = error;
    r.call.Format(format, subject ? subject : "");
    return r;
}
} // namespace

CMyRegKey::CMyRegKey() : m_hKey(nullptr) {}

CMyRegKey::~CMyRegKey() {
    Close();
}

RegResult CMyRegKey::Open(HKEY parent, const char* subKey, REGSAM access) {
    Close();
    HKEY key = nullptr;
    // RegCreateKeyEx also opens a key that already exists, so this right serves both cases. The
    // handle is stored only on success, which leaves the object closed after a failure.
    if (access & KEY_CREATE_SUB_KEY) {
        LONG rc = RegCreateKeyEx(parent, subKey ? subKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                 nullptr, &key, nullptr);
        if (rc == ERROR_SUCCESS)
            m_hKey = key;
        return Result(rc, "RegCreateKeyEx(%s)", subKey);
    }
    LONG rc = RegOpenKeyEx(parent, subKey, 0, access, &key);
    if (rc == ERROR_SUCCESS)
        m_hKey = key;
    return Result(rc, "RegOpenKeyEx(%s)", subKey);
}

void CMyRegKey::Close() {
    if (m_hKey) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

RegResult CMyRegKey::QueryValue(const char* name, DWORD& type, DWORD& size, BYTE*& data) {
    type = 0;
    size = 0;
    // A non-null data pointer is refused because the new buffer would replace it and the old one
    // would be lost.
    if (!m_hKey || data)
        return Result(ERROR_INVALID_FUNCTION, "RegQueryValueEx(%s)", name);
    // Passing no buffer asks only for the type and the size in bytes.
    LONG rc = RegQueryValueEx(m_hKey, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return Result(rc, "RegQueryValueEx(%s)", name);
    // The value may grow between the two calls (another process writes it): ask again then.
    for (;;) {
        DWORD capacity = size ? size : 1;
        BYTE* buffer = new (std::nothrow) BYTE[capacity];
        if (!buffer)
            return Result(ERROR_NOT_ENOUGH_MEMORY, "RegQueryValueEx(%s)", name);
        // The size goes in as the buffer's capacity and comes back as the value's length. If 10
        // bytes were announced and the value has grown to 24, the call gives ERROR_MORE_DATA with
        // size 24, and the next round allocates that much.
        size = capacity;
        rc = RegQueryValueEx(m_hKey, name, nullptr, &type, buffer, &size);
        if (rc == ERROR_SUCCESS) {
            data = buffer;
            return Result(ERROR_SUCCESS, "RegQueryValueEx(%s)", name);
        }
        delete[] buffer;
        if (rc != ERROR_MORE_DATA)
            return Result(rc, "RegQueryValueEx(%s)", name);
    }
}

RegResult CMyRegKey::QueryStr(const char* name, CString& value) {
    DWORD type = 0, size = 0;
    BYTE* data = nullptr;
    RegResult r = QueryValue(name, type, size, data);
    if (r.error == ERROR_SUCCESS) {
        if (type == REG_SZ) {
            const char* text = reinterpret_cast<const char*>(data);
            size_t len = 0;
            // Registry text need not end in a NUL, so the scan is also bounded by the size. The
            // bytes "abc" and a NUL have size 4 and give length 3.
            while (len < size && text[len])
                ++len;
            value = CString(text, static_cast<int>(len));
        } else {
            r.error = ERROR_INVALID_DATA;
        }
    }
    // On a failed read data is still null, and delete[] accepts that.
    delete[] data;
    return r;
}

RegResult CMyRegKey::QueryDWORD(const char* name, DWORD& value) {
    DWORD type = 0, size = 0;
    BYTE* data = nullptr;
    RegResult r = QueryValue(name, type, size, data);
    if (r.error == ERROR_SUCCESS) {
        if (type == REG_DWORD && size == 4)
            std::memcpy(&value, data, 4);
        else
            r.error = ERROR_INVALID_DATA;
    }
    delete[] data;
    return r;
}

RegResult CMyRegKey::SetStr(const char* name, const char* text) {
    if (!m_hKey)
        return Result(ERROR_INVALID_FUNCTION, "RegSetValueEx(%s)", name);
    const char* t = text ? text : "";
    // The length includes the terminator: "abc" is written as 4 bytes, and a null text as a single
    // NUL.
    LONG rc = RegSetValueEx(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t),
                            static_cast<DWORD>(std::strlen(t) + 1));
    return Result(rc, "RegSetValueEx(%s)", name);
}

RegResult CMyRegKey::SetDWORD(const char* name, DWORD value) {
    if (!m_hKey)
        return Result(ERROR_INVALID_FUNCTION, "RegSetValueEx(%s)", name);
    LONG rc = RegSetValueEx(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    return Result(rc, "RegSetValueEx(%s)", name);
}

RegResult CMyRegKey::SetBin(const char* name, const BYTE* data, DWORD size) {
    if (!m_hKey)
        return Result(ERROR_INVALID_FUNCTION, "RegSetValueEx(%s)", name);
    LONG rc = RegSetValueEx(m_hKey, name, 0, REG_BINARY, data, size);
    return Result(rc, "RegSetValueEx(%s)", name);
}

// Calls itself for each subkey before deleting the key, since RegDeleteKey refuses a key that
// still has subkeys. The first error ends the walk, and what was deleted by then stays deleted.
RegResult RegDeleteKeyTree(HKEY parent, const char* path) {
    CString subPath = path ? path : "";
    {
        CMyRegKey key;
        RegResult r = key.Open(parent, subPath, KEY_READ);
        if (r.error == ERROR_FILE_NOT_FOUND) {
            r.error = ERROR_SUCCESS; // nothing to delete
            return r;
        }
        if (r.error != ERROR_SUCCESS)
            return r;
        DWORD count = 0, longest = 0;
        LONG rc = RegQueryInfoKey(key.GetKey(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            return Result(rc, "RegQueryInfoKey(%s)", subPath);
        // every name first, so that the deletions do not disturb the enumeration
        std::vector<CString> names;
        if (count > 0) {
            // The longest name is given in characters without the terminator. Two bytes for each
            // leave room for double-byte text, so a longest name of 5 gives 2 * 5 + 1 = 11 bytes.
            const DWORD bufferSize = 2 * longest + 1;
            std::vector<char> buffer(bufferSize);
            for (DWORD i = 0; i < count; ++i) {
                // Reset on each pass, because the call replaces the capacity with the length of
                // the name it returned.
                DWORD cch = bufferSize;
                rc = RegEnumKeyEx(key.GetKey(), i, buffer.data(), &cch, nullptr, nullptr, nullptr, nullptr);
                if (rc != ERROR_SUCCESS)
                    return Result(rc, "RegEnumKeyEx(%s)", subPath);
                names.emplace_back(buffer.data(), static_cast<int>(cch));
            }
        }
        for (const auto& name : names) {
            r = RegDeleteKeyTree(parent, subPath + "\\" + name);
            if (r.error != ERROR_SUCCESS)
                return r;
        }
        return Result(RegDeleteKey(parent, subPath), "RegDeleteKey(%s)", subPath);
    } // the opened key is closed after the delete
}
