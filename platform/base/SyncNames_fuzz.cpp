// Object names come from outside (user ids, device names): whatever the text, the file of a
// named object is one plain file name inside the objects folder.
#include "Root.h"
#include "SyncNamed.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/dict-fuzz-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        ::setenv("DICTSUITE_ROOT", d ? d : "/tmp", 1);
        return dict::RuntimeDir() + "/objects/";
    }();
    if (size > 4096)
        return 0;
    std::string name(reinterpret_cast<const char*>(data), size);
    std::string path = dict::NamedObjectPath(name);
    std::string leaf = path.substr(dir.size());
    if (path.compare(0, dir.size(), dir) != 0 || leaf.find('/') != std::string::npos ||
        leaf.find("..") != std::string::npos || leaf.empty() || leaf.size() > 200 ||
        leaf.find('\0') != std::string::npos)
        std::abort();
    return 0;
}
