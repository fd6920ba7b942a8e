/*
 * Seals a byte block under the current user's key file and opens it again. CryptProtectData and
 * CryptUnprotectData both get the key through UserKey, which reads the file or makes it on first
 * use. Fingerprint marks a block with the key it belongs to, and BoxKey derives the key that seals
 * it. Protecting must fill the whole header before BoxKey hashes it; unprotecting checks the
 * header, then the fingerprint, then the seal, so that a foreign key is told apart from damage.
 */
#include "DataProtect.h"

#include "Root.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Layout of a protected block:
//   0  4  magic "DPB1"
//   4  1  version (1)
//   5  3  zero
//   8  8  fingerprint of the user's key
//  16 24  nonce
//  40  .. secretbox of: description length (4, little-endian), description, data
// The box is sealed with a key derived from the user's key, the 16 header bytes and the entropy, so a
// changed header or other entropy fails like a changed body.

namespace dict::crypt {
namespace {

constexpr BYTE kMagic[4] = {'D', 'P', 'B', '1'};
constexpr BYTE kVersion = 1;
constexpr size_t kHeader = 16;
// 16 + 24 = 40: the sealed box starts here, and both directions index from it.
constexpr size_t kPrefix = kHeader + crypto_secretbox_NONCEBYTES;
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
static_assert(kKeyBytes == 32);

using Key = std::array<unsigned char, kKeyBytes>;

// A key that is wiped when it goes.
struct KeyHolder {
    Key k{};
    // sodium_memzero is not optimised away, as a plain memset on a dying object may be, and the
    // destructor covers every return path.
    ~KeyHolder() { sodium_memzero(k.data(), k.size()); }
};

bool InitSodium() {
    // sodium_init gives 0 the first time, 1 when already done and -1 on failure; the static runs
    // it once and keeps the answer.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string KeyPath() {
    return dict::ConfigDir() + "/protect.key";
}

// Reads the key file, refusing one that others could read or that is not the user's own.
DWORD ReadKey(const std::string& path, Key& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file gives ERROR_FILE_NOT_FOUND, because UserKey answers that code by making
    // a key. A symbolic link, refused by O_NOFOLLOW, must not lead there.
    if (fd < 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    struct stat st {};
    DWORD rc = ERROR_SUCCESS;
    // Asked of the open descriptor, so the answers hold for the very file that is read. The mask
    // covers all group and other bits: 0640 & 077 = 040 is refused, 0600 gives 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        rc = ERROR_ACCESS_DENIED;
    else if (st.st_size != static_cast<off_t>(kKeyBytes))
        rc = ERROR_INVALID_DATA;
    else if (::read(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
        rc = ERROR_READ_FAULT;
    ::close(fd);
    return rc;
}

// Makes a new key file; when another process made one meanwhile, that one is the key.
DWORD CreateKey(const std::string& path, Key& key) {
    // The key is written and synced under a temporary name first, so that path never names a
    // half-written key.
    std::string tmp = path + ".new." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return ERROR_ACCESS_DENIED;
    Key fresh;
    randombytes_buf(fresh.data(), fresh.size());
    bool ok =
        ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A plain Key has no wiping destructor, so this copy is cleared before either outcome returns.
    sodium_memzero(fresh.data(), fresh.size());
    if (!ok) {
        ::unlink(tmp.c_str());
        return ERROR_WRITE_FAULT;
    }
    // link never replaces an existing file: the first key made wins
    int linked = ::link(tmp.c_str(), path.c_str());
    // Saved at once, since the unlink below may change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0 && err != EEXIST)
        return ERROR_ACCESS_DENIED;
    // Read back from path rather than taken from memory: if another process won, its key is
    // returned, after the same checks.
    return ReadKey(path, key);
}

DWORD UserKey(Key& key) {
    std::string path;
    try {
        path = KeyPath();
    } catch (...) {
        return ERROR_PATH_NOT_FOUND;
    }
    DWORD rc = ReadKey(path, key);
    // An existing file that is refused or has the wrong size is reported, not replaced; a new key
    // would make the old blocks unreadable.
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = CreateKey(path, key);
    return rc;
}

// A keyed hash of a fixed label: it identifies the key without putting any of it in the block.
void Fingerprint(const Key& key, BYTE out[8]) {
    static const unsigned char kLabel[] = "dictsuite protect key id";
    crypto_generichash(out, 8, kLabel, sizeof kLabel - 1, key.data(), key.size());
}

// The header must be complete, fingerprint included. Its fixed length keeps the boundary to the
// entropy unambiguous. Null and zero-length entropy give the same key.
void BoxKey(const Key& key, const BYTE* header, const DATA_BLOB* entropy, Key& out) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, key.data(), key.size(), out.size());
    crypto_generichash_update(&st, header, kHeader);
    if (entropy && entropy->pbData && entropy->cbData)
        crypto_generichash_update(&st, entropy->pbData, entropy->cbData);
    crypto_generichash_final(&st, out.data(), out.size());
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// An empty result still gets one byte, so null can only mean that memory ran out.
BYTE* Alloc(size_t n) {
    return static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, n ? n : 1));
}
} // namespace
} // namespace dict::crypt

using namespace dict::crypt;

BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                      PVOID pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut) {
    if (!pDataIn || !pDataOut || pvReserved || pPromptStruct || (pDataIn->cbData && !pDataIn->pbData))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & CRYPTPROTECT_LOCAL_MACHINE)
        return Fail(ERROR_NOT_SUPPORTED);
    if (!InitSodium())
        return Fail(ERROR_ENCRYPTION_FAILED);
    KeyHolder user;
    DWORD rc = UserKey(user.k);
    if (rc != ERROR_SUCCESS)
        return Fail(rc);

    size_t descLen = szDataDescr ? std::strlen(szDataDescr) : 0;
    // Description "pw" and data "secret" give 4 + 2 + 6 = 12 bytes, and a block of 40 + 16 + 12 =
    // 68.
    size_t plainLen = 4 + descLen + pDataIn->cbData;
    size_t total = kPrefix + crypto_secretbox_MACBYTES + plainLen;
    // cbData has 32 bits, so a larger total could not be reported. The limit also keeps descLen
    // within its four bytes.
    if (total > 0xFFFFFFFFu)
        return Fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> plain(plainLen);
    for (int i = 0; i < 4; ++i)
        plain[i] = static_cast<BYTE>(descLen >> (8 * i));
    if (descLen)
        std::memcpy(plain.data() + 4, szDataDescr, descLen);
    if (pDataIn->cbData)
        std::memcpy(plain.data() + 4 + descLen, pDataIn->pbData, pDataIn->cbData);

    BYTE* out = Alloc(total);
    if (!out) {
        sodium_memzero(plain.data(), plain.size());
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Bytes 5 to 7 stay zero, which CryptUnprotectData insists on.
    std::memset(out, 0, kHeader);
    std::memcpy(out, kMagic, 4);
    out[4] = kVersion;
    Fingerprint(user.k, out + 8);
    randombytes_buf(out + kHeader, crypto_secretbox_NONCEBYTES);
    KeyHolder box;
    // Has to follow the header writes above, as the other side derives the key from the finished
    // header.
    BoxKey(user.k, out, pOptionalEntropy, box.k);
    crypto_secretbox_easy(out + kPrefix, plain.data(), plain.size(), out + kHeader, box.k.data());
    sodium_memzero(plain.data(), plain.size());
    // pDataOut is written only on success; a failed call leaves it as it was.
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(total);
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                        PVOID pvReserved, PVOID pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut) {
    // Cleared before the first check, so the pointer is null after any failure.
    if (ppszDataDescr)
        *ppszDataDescr = nullptr;
    if (!pDataIn || !pDataOut || pvReserved || pPromptStruct || (pDataIn->cbData && !pDataIn->pbData))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & CRYPTPROTECT_LOCAL_MACHINE)
        return Fail(ERROR_NOT_SUPPORTED);
    const BYTE* in = pDataIn->pbData;
    // The size test comes first and stops the byte tests on short input: at least 40 + 16 + 4 = 60
    // bytes are needed.
    size_t n = pDataIn->cbData;
    // the header first: size, magic, version, reserved bytes
    if (n < kPrefix + crypto_secretbox_MACBYTES + 4 || std::memcmp(in, kMagic, 4) != 0 || in[4] != kVersion ||
        in[5] || in[6] || in[7])
        return Fail(ERROR_INVALID_DATA);
    if (!InitSodium())
        return Fail(ERROR_DECRYPTION_FAILED);
    KeyHolder user;
    DWORD rc = UserKey(user.k);
    if (rc != ERROR_SUCCESS)
        return Fail(rc);
    BYTE fp[8];
    Fingerprint(user.k, fp);
    if (std::memcmp(fp, in + 8, 8) != 0)
        return Fail(ERROR_DECRYPTION_FAILED); // sealed under another key
    KeyHolder box;
    BoxKey(user.k, in, pOptionalEntropy, box.k);
    // At least 4 thanks to the size test, so neither the length bytes nor plainLen - 4 can go
    // wrong.
    size_t plainLen = n - kPrefix - crypto_secretbox_MACBYTES;
    std::vector<BYTE> plain(plainLen);
    if (crypto_secretbox_open_easy(plain.data(), in + kPrefix, n - kPrefix, in + kHeader, box.k.data()) != 0)
        return Fail(ERROR_INVALID_DATA); // damaged, or other entropy
    size_t descLen = 0;
    for (int i = 0; i < 4; ++i)
        descLen |= static_cast<size_t>(plain[i]) << (8 * i);
    // Compared by subtraction, so that a huge stored length cannot overflow a sum.
    if (descLen > plainLen - 4) {
        sodium_memzero(plain.data(), plain.size());
        return Fail(ERROR_INVALID_DATA);
    }
    size_t dataLen = plainLen - 4 - descLen;
    BYTE* out = Alloc(dataLen);
    char* desc = nullptr;
    if (out && ppszDataDescr) {
        // The block stores the description without its terminator, hence the extra byte.
        desc = static_cast<char*>(LocalAlloc(LMEM_FIXED, descLen + 1));
        if (desc) {
            std::memcpy(desc, plain.data() + 4, descLen);
            desc[descLen] = 0;
        }
    }
    // Both results or neither: nothing is handed out when one allocation fails.
    if (!out || (ppszDataDescr && !desc)) {
        LocalFree(out);
        LocalFree(desc);
        sodium_memzero(plain.data(), plain.size());
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (dataLen)
        std::memcpy(out, plain.data() + 4 + descLen, dataLen);
    sodium_memzero(plain.data(), plain.size());
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(dataLen);
    if (ppszDataDescr)
        *ppszDataDescr = desc;
    return TRUE;
}
