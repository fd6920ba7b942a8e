/*
 * Converts byte values to and from a framed, DES-enciphered form. Both entry points hand their
 * arguments to CheckOrKeep first, which empties out and settles bad arguments and mode 0; only
 * mode 1 goes on to the cipher. Encrypting builds the whole frame in a scratch buffer and
 * enciphers it block by block; decrypting reverses this and uses the length prefix to drop the
 * padding.
 */
#include "BushCipher.h"
#include "DesCipher.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {
CDesCipher MakeCipher(const char* key, int keyLen) {
    BYTE block[8] = {};
    if (key && keyLen > 0)
        std::memcpy(block, key, static_cast<size_t>(std::min(keyLen, 8)));
    return CDesCipher(block);
}

// What both directions check first, and mode 0, which keeps the value as it is: the result where
// that decides it, nothing where the value goes through the cipher.
std::optional<int> CheckOrKeep(const BYTE* data, int len, std::vector<BYTE>& out, LONG mode) {
    out.clear();
    // The mode is tested before the length, so a bad mode gives -2 even when the length is
    // negative too.
    if (mode != 0 && mode != 1)
        return -2;
    if (len < 0 || (len > 0 && !data))
        return -1;
    if (mode == 0) {
        out.assign(data, data + len);
        return len;
    }
    return std::nullopt;
}
} // namespace

int BushEncryptValue(const BYTE* data, int len, std::vector<BYTE>& out, const char* key, int keyLen,
                     LONG mode) {
    if (std::optional<int> done = CheckOrKeep(data, len, out, mode))
        return *done;
    const size_t n = static_cast<size_t>(len);
    // Rounds prefix plus data up to whole blocks: 4 bytes give 15 / 8 * 8 = 8, 5 bytes give 16.
    const size_t framed = (4 + n + 7) / 8 * 8;
    // The size is returned as an int, and this is the largest multiple of 8 that fits one.
    if (framed > 0x7FFFFFF8u)
        return -1;
    std::vector<BYTE> plain(framed, 0);
    plain[0] = static_cast<BYTE>(n >> 24);
    plain[1] = static_cast<BYTE>(n >> 16);
    plain[2] = static_cast<BYTE>(n >> 8);
    plain[3] = static_cast<BYTE>(n);
    if (n)
        std::memcpy(plain.data() + 4, data, n);
    const CDesCipher des = MakeCipher(key, keyLen);
    out.resize(framed);
    for (size_t off = 0; off < framed; off += 8)
        des.EncryptBlock(plain.data() + off, out.data() + off);
    return static_cast<int>(framed);
}

int BushDecryptValue(const BYTE* data, int len, std::vector<BYTE>& out, const char* key, int keyLen,
                     LONG mode) {
    if (std::optional<int> done = CheckOrKeep(data, len, out, mode))
        return *done;
    if (len == 0 || len % 8 != 0)
        return -1;
    const size_t total = static_cast<size_t>(len);
    std::vector<BYTE> plain(total);
    const CDesCipher des = MakeCipher(key, keyLen);
    for (size_t off = 0; off < total; off += 8)
        des.DecryptBlock(data + off, plain.data() + off);
    const LONG prefix = static_cast<LONG>((static_cast<std::uint32_t>(plain[0]) << 24) |
                                          (static_cast<std::uint32_t>(plain[1]) << 16) |
                                          (static_cast<std::uint32_t>(plain[2]) << 8) | plain[3]);
    // An empty block keeps its zero length; a prefix that does not fit gives all bytes after it.
    size_t n = total - 4;
    // In a 16-byte block a prefix of 0 to 12 is taken as the length; 13 or a negative one leaves n
    // at 12.
    if (prefix >= 0 && static_cast<size_t>(prefix) <= total - 4)
        n = static_cast<size_t>(prefix);
    out.assign(plain.begin() + 4, plain.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}
