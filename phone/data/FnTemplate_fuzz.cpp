// Feeds the template engine administrator templates and caller values of any shape; a name that
// leaves the Root folder, or any crash, is a finding.
#include "FnTemplate.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
bool LeavesRoot(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return true;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const int mode = data[0] % 3;
    // The rest: template, number, user name, user id and file name, separated by NUL bytes.
    std::vector<std::string> parts(5);
    size_t k = 0;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && k + 1 < parts.size())
            ++k;
        else
            parts[k].push_back(static_cast<char>(data[i]));
    }
    const char* number = parts[1].empty() ? nullptr : parts[1].c_str();
    TemplPrompts prompts{};
    prompts[0].Answer = parts[1].c_str();
    TemplPromptFlags used{};
    int kind = 0, maxD = 0, minD = 0;
    CString result;
    const BOOL ok = ParseTempl(parts[0].c_str(), mode, number, parts[2].c_str(), parts[3].c_str(), &prompts,
                               &used, &kind, &maxD, &minD, parts[4].c_str(), result);
    if (ok && mode != TEMPL_MATCH && LeavesRoot(result.GetString()))
        std::abort();

    CString text;
    if (GenFileNameTempl(parts[0].c_str(), TEMPL_EXPAND, number, parts[2].c_str(), parts[3].c_str(), &prompts,
                         "/root", text)) {
        const std::string s = text.GetString();
        if (s.compare(0, 6, "/root/") != 0 || LeavesRoot(s.substr(6)))
            std::abort();
    }
    CString message;
    CheckTempl(parts[0].c_str(), message);
    CheckFileNameTempl(parts[0].c_str(), number, parts[2].c_str(), parts[3].c_str(), parts[4].c_str());
    return 0;
}
