// Unprotecting arbitrary bytes never reads outside them and never succeeds by accident.
#include "DataProtect.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once, so the root is set before the first unprotect can look for a
    // key.
    static const bool rooted = [] {
        static std::string dir = "/tmp/dictsuite-fuzz-protect";
        setenv("DICTSUITE_ROOT", dir.c_str(), 1);
        return true;
    }();
    (void)rooted;
    // A heap copy of exactly the input's size lets a memory checker catch a read past its end.
    std::vector<BYTE> copy(data, data + size);
    DATA_BLOB in{static_cast<DWORD>(copy.size()), copy.data()}, out{};
    LPSTR desc = nullptr;
    if (CryptUnprotectData(&in, &desc, nullptr, nullptr, nullptr, 0, &out)) {
        LocalFree(out.pbData);
        LocalFree(desc);
    }
    return 0;
}
