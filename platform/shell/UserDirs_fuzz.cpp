/*
 * Feeds arbitrary bytes to ParseUserDirs as file text and traps when a returned path is empty or
 * not absolute.
 */
#include "ShellFolders.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto dirs = dict::ParseUserDirs(text, "/home/fuzz");
    for (const auto& [name, path] : dirs) {
        if (path.empty() || path[0] != '/')
            __builtin_trap();
    }
    return 0;
}
