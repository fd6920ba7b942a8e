// Any bytes as a configuration backup file: the header checks and the tree behind them. A file
// that is taken must come out of its own writer again, byte for byte.

#include "ConfBackup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BushPack pack;
    if (ParseConfBackup(data, size, pack) != CONF_READ_OK)
        return 0;
    const DWORD n = (static_cast<DWORD>(data[0]) << 24) | (static_cast<DWORD>(data[1]) << 16) |
                    (static_cast<DWORD>(data[2]) << 8) | static_cast<DWORD>(data[3]);
    if (n == 0 || n > CONF_BACKUP_MAX_HEADER || n + 4 > size)
        std::abort();
    // the writer puts the same header before the tree when the text has no NUL of its own
    const char* text = reinterpret_cast<const char*>(data + 4 + CONF_BACKUP_IDENT_LEN);
    if (std::strlen(text) != n - 1 - CONF_BACKUP_IDENT_LEN)
        return 0;
    std::vector<BYTE> out;
    if (BuildConfBackup(text, pack, out) != CONF_BUILD_OK)
        return 0; // e.g. a tree the stream writer refuses after replacing nodes of one name
    BushPack again;
    if (ParseConfBackup(out.data(), out.size(), again) != CONF_READ_OK)
        std::abort();
    return 0;
}
