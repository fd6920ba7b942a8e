#include "Root.h"

#include <cerrno>
#include <cstdlib>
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
    return Ensure("/tmp/dictsuite-" + std::to_string(::getuid()));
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
