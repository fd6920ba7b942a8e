#pragma once
// A private temporary folder for a benchmark's files (under TMPDIR, else /var/tmp), which also
// serves as the platform root (DICTSUITE_ROOT). Empty when it cannot be made.

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

inline std::string MakeBenchDir(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/" + name + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data()))
        return std::string();
    ::setenv("DICTSUITE_ROOT", buf.data(), 1);
    return buf.data();
}
