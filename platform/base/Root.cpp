#include "Root.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace dict {
namespace {
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string Home() {
    std::string h = Env("HOME");
    return h.empty() ? std::string("/tmp") : h;
}

std::string Ensure(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec && !std::filesystem::is_directory(dir))
        throw std::runtime_error("cannot create the folder " + dir + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::string Root() { return Env("DICTSUITE_ROOT"); }

// The fallback runtime folder lies in a folder that every account may write to: another
// account may have made it first, to read or remove our sockets. Make it private, and use
// it only when it is a real folder of this account that nobody else may enter.
std::string PrivateRuntime(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the folder " + dir + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        throw std::runtime_error("cannot read the folder " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700)
        throw std::runtime_error(
            "the runtime folder " + dir +
            " is not a folder of this account with mode 0700; remove it and start again");
    return dir;
}
} // namespace

std::string DataDir() {
    std::string r = Root();
    if (!r.empty())
        return Ensure(r + "/data");
    std::string x = Env("XDG_DATA_HOME");
    return Ensure((x.empty() ? Home() + "/.local/share" : x) + "/dictsuite");
}

std::string RuntimeDir() {
    std::string r = Root();
    if (!r.empty())
        return Ensure(r + "/run");
    std::string x = Env("XDG_RUNTIME_DIR");
    if (!x.empty())
        return Ensure(x + "/dictsuite");
    std::string tmp = Env("TMPDIR");
    return PrivateRuntime((tmp.empty() ? std::string("/tmp") : tmp) + "/dictsuite-" +
                          std::to_string(::getuid()));
}

std::string ConfigDir() {
    std::string r = Root();
    if (!r.empty())
        return Ensure(r + "/config");
    std::string x = Env("XDG_CONFIG_HOME");
    return Ensure((x.empty() ? Home() + "/.config" : x) + "/dictsuite");
}

std::string SubDir(const std::string& base, const std::string& name) { return Ensure(base + "/" + name); }
} // namespace dict
