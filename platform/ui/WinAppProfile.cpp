// The application's profile settings in the current user's registry branch.

#include "WinApp.h"

#include "Registry.h"

#include <vector>

namespace {
// An open key that closes itself.
struct Key {
    // Stays null until an open or create call fills it through &k.h; the destructor closes nothing
    // while it is null.
    HKEY h = nullptr;
    Key() = default;
    // A copy would hold the same handle, and the two destructors would close it twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (h)
            ::RegCloseKey(h);
    }
};

// An empty name would leave the path ending in a backslash, with no section named.
bool ValidName(LPCTSTR s) {
    return s && *s;
}
} // namespace

// The text is copied and the raw pointer aimed into the copy, so both must be set together. The
// profile name takes the application name here if none was set before.
void CWinApp::SetRegistryKey(LPCTSTR company) {
    m_registryKey = company ? company : "";
    m_pszRegistryKey = m_registryKey.c_str();
    if (!m_pszProfileName) {
        m_profileName = m_pszAppName ? m_pszAppName : "";
        m_pszProfileName = m_profileName.c_str();
    }
}

void CWinApp::SetProfileName(LPCTSTR name) {
    m_profileName = name ? name : "";
    m_pszProfileName = m_profileName.c_str();
}

// Key "Co" with profile "App" gives Software\Co\App; a null or empty key drops that level and
// gives Software\App.
CString CWinApp::GetAppRegistryPath() const {
    CString profile = m_pszProfileName ? m_pszProfileName : (m_pszAppName ? m_pszAppName : "");
    CString path = "Software\\";
    if (m_pszRegistryKey && *m_pszRegistryKey)
        path += CString(m_pszRegistryKey) + "\\";
    return path + profile;
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
    if (!ValidName(section) || !entry)
        return static_cast<UINT>(defaultValue);
    Key k;
    CString path = GetAppRegistryPath() + "\\" + section;
    if (::RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &k.h) != 0)
        return static_cast<UINT>(defaultValue);
    // size goes in as the room available and comes back as the bytes stored, so a value of another
    // type or length yields the default.
    DWORD type = 0, value = 0, size = sizeof value;
    if (::RegQueryValueEx(k.h, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != 0 ||
        type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
    if (!ValidName(section) || !entry)
        return FALSE;
    Key k;
    CString path = GetAppRegistryPath() + "\\" + section;
    if (::RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k.h, nullptr) != 0)
        return FALSE;
    DWORD v = static_cast<DWORD>(value);
    return ::RegSetValueEx(k.h, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == 0;
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    CString fallback = defaultValue ? defaultValue : "";
    if (!ValidName(section) || !entry)
        return fallback;
    Key k;
    CString path = GetAppRegistryPath() + "\\" + section;
    if (::RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &k.h) != 0)
        return fallback;
    DWORD type = 0, size = 0;
    // The first query passes no buffer: it asks for type and length alone.
    if (::RegQueryValueEx(k.h, entry, nullptr, &type, nullptr, &size) != 0 || type != REG_SZ)
        return fallback;
    // One byte more than stored, since the data may lack its terminator: "abc" stored as 3 bytes
    // gets 4, and buf[3] ends it.
    std::vector<char> buf(size + 1, 0);
    DWORD got = size;
    if (::RegQueryValueEx(k.h, entry, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &got) != 0)
        return fallback;
    buf[std::min<size_t>(got, size)] = 0;
    return CString(buf.data());
}

// A null entry deletes the whole section and a null value deletes the one entry; otherwise the
// text is stored. Deleting what does not exist counts as success.
BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    if (!ValidName(section))
        return FALSE;
    CString appPath = GetAppRegistryPath();
    if (!entry) {
        Key app;
        if (::RegOpenKeyEx(HKEY_CURRENT_USER, appPath, 0, KEY_ALL_ACCESS, &app.h) != 0)
            return TRUE;
        LONG r = ::RegDeleteTree(app.h, section);
        return r == 0 || r == ERROR_FILE_NOT_FOUND;
    }
    Key k;
    CString path = appPath + "\\" + section;
    if (!value) {
        if (::RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &k.h) != 0)
            return TRUE;
        LONG r = ::RegDeleteValue(k.h, entry);
        return r == 0 || r == ERROR_FILE_NOT_FOUND;
    }
    if (::RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k.h, nullptr) != 0)
        return FALSE;
    CString v = value;
    // The length includes the terminator: "ab" is stored as 3 bytes.
    return ::RegSetValueEx(k.h, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.GetString()),
                           static_cast<DWORD>(v.GetLength() + 1)) == 0;
}
