/*
 * Turns CSIDL_ ids into Linux folder paths and hands them out as plain strings or as shell item
 * lists. SpecialFolderPath is the centre: it finds the home folder, then lets UserDir, XdgDir or
 * MachineDir choose between environment, user-dirs.dirs and built-in defaults. The SHGet functions
 * wrap its result and take an empty string as an unknown id. Environment and file are read again
 * on each call, so nothing is cached. Item lists come from g_allocator, the one shared object, and
 * the caller frees them through the allocator that SHGetMalloc returns.
 */
#include "ShellFolders.h"

#include "Root.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace {
// Only an absolute path counts; an unset, empty or relative value comes back as an empty string,
// which callers treat as not set.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

// The name becomes one path component below the sandbox's home folder. The password database is
// asked first; USER is taken only if it has no slash and is neither "." nor "..", since those
// would lead to another folder.
std::string UserName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when there is no entry, so found must be tested as well. The name
    // points into buffer and is copied into the returned string before buffer goes away.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
        found->pw_name[0])
        return found->pw_name;
    const char* user = std::getenv("USER");
    if (user && *user && !std::strchr(user, '/') && std::strcmp(user, "..") != 0 &&
        std::strcmp(user, ".") != 0)
        return user;
    return "user";
}

bool Sandboxed() {
    const char* root = std::getenv("DICTSUITE_ROOT");
    return root && *root;
}

// Outside the sandbox HOME wins over the password database, and /tmp is the last resort.
std::string Home() {
    if (Sandboxed())
        return dict::DataDir() + "/home/" + UserName();
    std::string h = Env("HOME");
    if (!h.empty())
        return h;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string XdgDir(const char* variable, const std::string& home, const char* fallback) {
    if (!Sandboxed()) {
        std::string v = Env(variable);
        if (!v.empty())
            return v;
    }
    return home + fallback;
}

std::string MachineDir(const char* real, const char* sandboxName) {
    if (Sandboxed())
        return dict::DataDir() + "/system/" + sandboxName;
    return real;
}

// XDG_<name>_DIR from user-dirs.dirs, else home + fallback.
std::string UserDir(const std::string& home, const char* name, const char* fallback) {
    const std::string configHome = XdgDir("XDG_CONFIG_HOME", home, "/.config");
    std::ifstream in(configHome + "/user-dirs.dirs", std::ios::binary);
    if (in) {
        std::string text;
        // Anything past the limit is ignored; a value cut off there lacks its closing quote and is
        // skipped by the parser.
        constexpr std::size_t kMaxSize = 64 * 1024; // a real file is a few hundred bytes
        text.resize(kMaxSize);
        in.read(text.data(), static_cast<std::streamsize>(kMaxSize));
        // A file shorter than the limit makes read() set the fail state, yet gcount() still tells
        // how many bytes arrived, so the text is cut to that size.
        text.resize(static_cast<std::size_t>(in.gcount()));
        const auto dirs = dict::ParseUserDirs(text, home);
        const auto it = dirs.find(name);
        if (it != dirs.end())
            return it->second;
    }
    return home + fallback;
}

// The one instance is static, so reference counts are constant and Release destroys nothing.
class ShellAllocator final : public IMalloc {
public:
    // malloc(0) may return null, which a caller would take for lack of memory, so at least one
    // byte is requested.
    void* Alloc(SIZE_T bytes) override { return std::malloc(bytes ? bytes : 1); }
    void Free(void* memory) override { std::free(memory); }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

ShellAllocator g_allocator;
} // namespace

namespace dict {
// A later line for the same name replaces an earlier one.
std::map<std::string, std::string> ParseUserDirs(const std::string& text, const std::string& home) {
    std::map<std::string, std::string> dirs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const size_t eq = line.find('=', start);
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(start, eq - start);
        // "XDG__DIR" has 8 characters and would leave an empty name; the size test also keeps
        // key.size() - 4 from wrapping.
        if (key.size() <= 8 || key.compare(0, 4, "XDG_") != 0 || key.compare(key.size() - 4, 4, "_DIR") != 0)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() < 2 || value.front() != '"')
            continue;
        const size_t close = value.find('"', 1);
        if (close == std::string::npos)
            continue;
        // close is at least 1, so an empty pair of quotes gives an empty value, which the tests
        // below skip.
        value = value.substr(1, close - 1);
        std::string path;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            path = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            path = value;
        else
            continue;
        // no way out of the home folder through ".." items
        if (path.find("/../") != std::string::npos ||
            (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
            continue;
        // "/home/u/Music/" loses its last slash, but "/" alone stays as it is.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // Drops the 4 characters at each end: XDG_MUSIC_DIR has 13, so 5 remain, "MUSIC".
        dirs[key.substr(4, key.size() - 8)] = path;
    }
    return dirs;
}

std::string SpecialFolderPath(int csidl) {
    const std::string home = Home();
    // Flag bits are removed first: 0x8026 becomes 0x0026, CSIDL_PROGRAM_FILES.
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_PERSONAL:
        return UserDir(home, "DOCUMENTS", "/Documents");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return UserDir(home, "DESKTOP", "/Desktop");
    case CSIDL_APPDATA:
        return XdgDir("XDG_CONFIG_HOME", home, "/.config");
    case CSIDL_LOCAL_APPDATA:
        return XdgDir("XDG_DATA_HOME", home, "/.local/share");
    case CSIDL_PROGRAMS:
    case CSIDL_COMMON_PROGRAMS:
        return XdgDir("XDG_DATA_HOME", home, "/.local/share") + "/applications";
    case CSIDL_STARTUP:
        return XdgDir("XDG_CONFIG_HOME", home, "/.config") + "/autostart";
    case CSIDL_COMMON_APPDATA:
        return MachineDir("/var/lib", "var-lib");
    case CSIDL_WINDOWS:
        return MachineDir("/etc", "etc");
    case CSIDL_SYSTEM:
        return MachineDir("/usr/lib", "usr-lib");
    case CSIDL_PROGRAM_FILES:
        return MachineDir("/opt", "opt");
    default:
        return std::string();
    }
}
} // namespace dict

HRESULT SHGetMalloc(IMalloc** allocator) {
    if (!allocator)
        return E_INVALIDARG;
    *allocator = &g_allocator;
    return S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* list) {
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    const std::string path = dict::SpecialFolderPath(csidl);
    if (path.empty())
        return E_INVALIDARG;
    // For "/opt" the item takes 2 + 4 + 1 = 7 bytes and the allocation 9, the last two being the
    // end item of size 0.
    const size_t itemSize = sizeof(USHORT) + path.size() + 1;
    // The size must fit the 16-bit cb field.
    if (itemSize > 0xFFFF)
        return E_FAIL;
    auto* bytes = static_cast<BYTE*>(g_allocator.Alloc(itemSize + sizeof(USHORT)));
    if (!bytes)
        return E_OUTOFMEMORY;
    const USHORT cb = static_cast<USHORT>(itemSize);
    const USHORT end = 0;
    // Copied bytewise because the end item may start at an odd offset, as it does at 7 for "/opt".
    std::memcpy(bytes, &cb, sizeof cb);
    std::memcpy(bytes + sizeof cb, path.c_str(), path.size() + 1);
    std::memcpy(bytes + itemSize, &end, sizeof end);
    *list = reinterpret_cast<LPITEMIDLIST>(bytes);
    return S_OK;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPSTR path) {
    if (!path)
        return FALSE;
    path[0] = '\0';
    if (!list)
        return FALSE;
    USHORT cb;
    std::memcpy(&cb, list, sizeof cb);
    // The size field and a terminator alone make 3, so the shortest path, one character, needs a
    // cb of 4. The end item with cb 0 is turned away here too.
    if (cb <= sizeof cb + 1)
        return FALSE;
    const char* text = reinterpret_cast<const char*>(list) + sizeof cb;
    const size_t len = cb - sizeof cb - 1;
    // The terminator is tested first, which keeps strlen inside the item; a shorter strlen means a
    // zero byte within the text. len must stay below MAX_PATH to leave room for the terminator.
    if (text[len] != '\0' || std::strlen(text) != len || len >= MAX_PATH)
        return FALSE;
    std::memcpy(path, text, len + 1);
    return TRUE;
}

BOOL SHGetSpecialFolderPath(HWND, LPSTR path, int csidl, BOOL create) {
    if (!path)
        return FALSE;
    path[0] = '\0';
    const std::string folder = dict::SpecialFolderPath(csidl);
    if (folder.empty() || folder.size() >= MAX_PATH)
        return FALSE;
    if (create || (csidl & CSIDL_FLAG_CREATE)) {
        std::error_code ec;
        // The error code keeps this call from throwing; the directory test below decides, so a
        // folder that already exists succeeds and a plain file in its place fails.
        std::filesystem::create_directories(folder, ec);
        if (!std::filesystem::is_directory(folder))
            return FALSE;
    }
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return TRUE;
}
