// What a caller types on the keypad, and the file-name template the administrator set, become
// file names and search patterns: whatever they hold, every name stays inside the root folder
// and the searches end.

#include "Sess.h"

#include "FileApi.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "User.h"
#include "UserPrm.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string& Root() {
    static const std::string root = [] {
        char tmpl[] = "/tmp/sessnames-fuzz-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        const std::string root = std::string(made ? made : "/tmp") + "/Root/";
        ::mkdir(root.c_str(), 0700); // the settings take only a root that exists
        return root;
    }();
    return root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // input: the template, a zero byte, then the typed keys
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t cut = in.find('\0');
    const std::string templ = cut == std::string::npos ? in : in.substr(0, cut);
    const std::string typed = cut == std::string::npos ? std::string() : in.substr(cut + 1, 40);

    static CRegOpt options;
    dict::phone::SetGlobalStores(&options, nullptr, nullptr);
    options.SetStr("FoldRoot", Root().c_str());
    CUser user;
    user.SetName("Fuzz");
    user.SetID("42");
    for (int rule : {FNRULE_FORMAT, FNRULE_TEMPLATE}) {
        CSess s(nullptr);
        s.m_FoldRoot = Root().c_str();
        s.m_FnRuleType = rule;
        s.m_FnRuleTempl = templ.c_str();
        if (rule == FNRULE_TEMPLATE && !s.InitPrompts())
            continue;
        s.LogIn(&user);
        CString path;
        s.GetOldFile(typed.c_str(), path);
        if (s.GenNewUserFile(typed.c_str(), path) && path.str().compare(0, Root().size(), Root()) != 0 &&
            path.str().compare(0, Root().size() - 1, Root().substr(0, Root().size() - 1)) != 0)
            std::abort(); // a name outside the root folder
        if (path.str().find("/../") != std::string::npos)
            std::abort();
        s.GetPrevFile(path);
    }
    return 0;
}
