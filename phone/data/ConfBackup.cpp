/*
 * Converts a settings tree to the bytes of a backup file and back, in memory only. The builder
 * writes the length, the header text and the tree stream; the parser checks the header completely
 * before it reads any of the tree.
 */
#include "ConfBackup.h"

#include "BushStream.h"

#include <cstring>
#include <string>

int BuildConfBackup(const char* sysInfo, const BushPack& pack, std::vector<BYTE>& out) {
    out.clear();
    const std::string header = std::string(CONF_BACKUP_IDENT) + (sysInfo ? sysInfo : "");
    // The NUL counts too, so after the 12-byte ident sysInfo has room for 487 characters: 12 + 487
    // + 1 = 500.
    const size_t n = header.size() + 1;
    if (n > CONF_BACKUP_MAX_HEADER)
        return CONF_BUILD_HEADER_TOO_LONG;
    std::vector<BYTE> bytes;
    bytes.reserve(4 + n);
    // Highest byte first: N = 300 is written as 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<BYTE>(n >> shift));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.push_back(0);
    if (BushStreamWritePack(pack, bytes, nullptr, 0) < 0)
        return CONF_BUILD_TREE;
    out.swap(bytes);
    return CONF_BUILD_OK;
}

int ParseConfBackup(const BYTE* data, size_t len, BushPack& pack) {
    if (!data || len < 4)
        return CONF_READ_CUT_SHORT;
    const DWORD n = (static_cast<DWORD>(data[0]) << 24) | (static_cast<DWORD>(data[1]) << 16) |
                    (static_cast<DWORD>(data[2]) << 8) | static_cast<DWORD>(data[3]);
    // N is read as the signed 32-bit number it is written as: 0, negative and too long all fail
    if (n == 0 || n > CONF_BACKUP_MAX_HEADER)
        return CONF_READ_HEADER_LENGTH;
    // len is at least 4 here, so the subtraction cannot wrap.
    if (len - 4 < n)
        return CONF_READ_CUT_SHORT;
    const BYTE* header = data + 4;
    if (header[n - 1] != 0)
        return CONF_READ_NOT_TERMINATED;
    // The length is tested first to keep memcmp inside the header; the smallest N that passes is
    // 13.
    if (n - 1 < CONF_BACKUP_IDENT_LEN || std::memcmp(header, CONF_BACKUP_IDENT, CONF_BACKUP_IDENT_LEN) != 0)
        return CONF_READ_WRONG_IDENT;
    const BYTE* tree = header + n;
    const size_t rest = len - 4 - n;
    const long used = BushStreamReadPack(pack, tree, rest, nullptr, 0);
    // The sign is tested before the cast, which would turn a negative result into a huge size.
    if (used < 0 || static_cast<size_t>(used) != rest)
        return CONF_READ_BAD_TREE;
    return CONF_READ_OK;
}
