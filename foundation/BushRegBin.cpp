/*
 * Stores a pack tree in the registry and reads it back: a pack becomes a key, and other nodes
 * become values of the key of their pack. Saving runs from the public methods, inside a
 * transaction, through SavePack and SaveNode, which call each other once per nesting level.
 * Loading mirrors this with LoadPack and LoadNode, and it merges into what the pack already holds.
 * Lists of integers and binary blocks have no matching registry type, so BushRegBinBuild packs
 * them into a binary image that BushRegBinParse takes apart. A depth count travels along both
 * recursions and stops them at BUSH_MAX_DEPTH.
 */
#include "BushRegBin.h"
#include "BushCipher.h"
#include "BushStream.h"
#include "Registry.h"

#include <cstring>
#include <string>

namespace {

// Calls enumerate(index, name, length) for the indexes 0, 1, ... until it reports no more items,
// doubling the name buffer where it is too small; after each name found, take runs, and its error
// ends the walk.
template <class Enumerate, class Take>
LONG EachName(std::vector<char>& name, Enumerate enumerate, Take take) {
    // The index moves on only once a name has arrived, so a retry with a larger buffer asks for
    // the same item. The buffer must not start empty, since doubling 0 gives 0 and the loop would
    // not end. take gets no argument: it reads the name from the same vector.
    for (DWORD i = 0;;) {
        DWORD len = static_cast<DWORD>(name.size());
        LONG rc = enumerate(i, name.data(), &len);
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc == ERROR_MORE_DATA) {
            name.resize(name.size() * 2);
            continue;
        }
        if (rc != ERROR_SUCCESS)
            return rc;
        ++i;
        rc = take();
        if (rc != ERROR_SUCCESS)
            return rc;
    }
}
constexpr REGSAM kWriteAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE; // 0x2001F
// Size of the image's fixed part: 4 bytes magic, 1 byte node type, 1 byte encryption, 4 bytes
// count.
constexpr size_t kHeader = 10;

// Owns one open key and closes it on every way out of a scope. It cannot be copied, because two
// holders would close the same handle twice.
class KeyHolder {
public:
    KeyHolder() = default;
    ~KeyHolder() { Close(); }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    // For the output argument of the registry calls. A key already held would be overwritten
    // without being closed, so use it on an empty holder.
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }
    void Close() {
        if (m_key)
            RegCloseKey(m_key);
        // The destructor runs after an explicit Close as well; the null keeps it from closing the
        // handle again.
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

// Most significant byte first, so 0x01020304 becomes 01 02 03 04. Image numbers use this order,
// unlike REG_DWORD data, which is little-endian.
void PutBE32(std::vector<BYTE>& out, std::uint32_t v) {
    out.push_back(static_cast<BYTE>(v >> 24));
    out.push_back(static_cast<BYTE>(v >> 16));
    out.push_back(static_cast<BYTE>(v >> 8));
    out.push_back(static_cast<BYTE>(v));
}

// The bytes are widened to unsigned before the shift, as a shift into the sign bit of an int must
// be avoided. A number with its top bit set comes out negative, which is why the parser tests
// counts and lengths for < 0.
LONG GetBE32(const BYTE* p) {
    return static_cast<LONG>((static_cast<std::uint32_t>(p[0]) << 24) |
                             (static_cast<std::uint32_t>(p[1]) << 16) |
                             (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
}

// Cuts the text at its first NUL: one inside an entry would otherwise split it in two when a
// REG_MULTI_SZ list is read back.
void PutCStr(std::vector<BYTE>& out, const std::string& s) {
    const size_t n = std::strlen(s.c_str());
    out.insert(out.end(), s.data(), s.data() + n);
    out.push_back(0);
}

// A key's default value has an empty name in the registry, but a node needs a name to be valid, so
// a reserved one stands in for it in the tree. Loading does the reverse mapping.
const char* ValueName(const BushNode& node) {
    return std::strcmp(node.Name(), BUSH_UNNAMED_VALUE) == 0 ? "" : node.Name();
}

// Without a parent path the name stands alone; a leading backslash would make a different key
// path.
std::string JoinPath(const char* subPath, const char* name) {
    if (!subPath || !*subPath)
        return name;
    return std::string(subPath) + "\\" + name;
}

// The whole value as one plain block.
void RawBlock(BushNode& node, const BYTE* data, size_t len) {
    std::vector<BushBin> v;
    v.emplace_back(data, len);
    node.SetBins(BUSH_BIN, std::move(v));
}

// Declared ahead because pack and node functions call each other; each nested pack adds 1 to
// depth.
LONG SavePack(const BushPack& pack, HKEY root, const char* subKey, const char* cipherKey, int keyLen,
              int depth);
LONG LoadPack(BushPack& pack, HKEY root, const char* subKey, const char* cipherKey, int keyLen, int depth);

// key is an open key and subPath an optional key below it. encryption applies to this node's own
// image only: a nested pack is saved with the flag it carries itself.
LONG SaveNode(const BushNode& node, HKEY key, const char* subPath, const char* cipherKey, int keyLen,
              LONG encryption, int depth) {
    if (!key)
        return ERROR_INVALID_PARAMETER;
    if (node.Validate())
        return ERROR_INVALID_DATA;
    if (node.Type() == BUSH_PACK) {
        const std::string path = JoinPath(subPath, node.Name());
        if (node.Count() == 0) {
            BushPack empty;
            return SavePack(empty, key, path.c_str(), cipherKey, keyLen, depth + 1);
        }
        return SavePack(*node.Pack(0), key, path.c_str(), cipherKey, keyLen, depth + 1);
    }

    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    switch (node.Type()) {
    case BUSH_INT:
        // REG_DWORD holds just one number, so two or more go into a binary image. A node without
        // any number is stored as a DWORD of 0.
        if (node.Count() >= 2) {
            type = REG_BINARY;
            if (LONG rc = BushRegBinBuild(node, encryption, data, cipherKey, keyLen))
                return rc;
        } else {
            type = REG_DWORD;
            const auto v = static_cast<std::uint32_t>(node.Count() ? node.Ints()[0] : 0);
            // Little-endian, as REG_DWORD expects: 0x12345678 is stored as 78 56 34 12.
            data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                    static_cast<BYTE>(v >> 24)};
        }
        break;
    case BUSH_STR:
        // Two or more strings form a list, each ended by a NUL and the list by one more: "a" and
        // "bc" give a 0 b c 0 0. One string is a plain REG_SZ, and no string gives a REG_SZ
        // without data.
        if (node.Count() >= 2) {
            type = REG_MULTI_SZ;
            for (const std::string& s : node.Strs())
                PutCStr(data, s);
            data.push_back(0);
        } else {
            type = REG_SZ;
            if (node.Count() == 1)
                PutCStr(data, node.Strs()[0]);
        }
        break;
    case BUSH_BIN:
    case BUSH_BIN_ENC:
        type = REG_BINARY;
        if (LONG rc = BushRegBinBuild(node, encryption, data, cipherKey, keyLen))
            return rc;
        break;
    default:
        break; // an empty node: REG_NONE without data
    }

    KeyHolder sub;
    HKEY target = key;
    // The subkey is created when it is absent. SavePack passes no path, so its values go straight
    // into the key it holds open. sub must outlive the write below, as target only borrows its
    // handle.
    if (subPath && *subPath) {
        LONG rc = RegCreateKeyEx(key, subPath, 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr,
                                 sub.Out(), nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
        target = sub.Get();
    }
    return RegSetValueEx(target, ValueName(node), 0, type, data.empty() ? nullptr : data.data(),
                         static_cast<DWORD>(data.size()));
}

LONG SavePack(const BushPack& pack, HKEY root, const char* subKey, const char* cipherKey, int keyLen,
              int depth) {
    // The top pack has depth 1, so 100 levels pass and the 101st is refused before its key is
    // created.
    if (depth > BUSH_MAX_DEPTH)
        return ERROR_INVALID_DATA;
    KeyHolder key;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyEx(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr,
                             key.Out(), &disposition);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The key mirrors the pack: whatever it held before goes.
    if (disposition == REG_OPENED_EXISTING_KEY) {
        // With a null subkey name the call empties the key but keeps the key itself, so the open
        // handle still serves the writes below.
        rc = RegDeleteTree(key.Get(), nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    for (const BushNode& node : pack) {
        // Each pack hands its own encryption flag to its nodes, so flags may differ between levels
        // of one tree.
        rc = SaveNode(node, key.Get(), nullptr, cipherKey, keyLen, pack.GetEncryption(), depth);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Reads a value's type and data, growing the buffer while the value grows under us.
LONG QueryValue(HKEY key, const char* name, DWORD* type, std::vector<BYTE>& data) {
    // The size is asked first and the data read second, and another process may enlarge the value
    // in between; ERROR_MORE_DATA then starts a new round. Eight rounds keep a constantly changing
    // value from holding the loop forever.
    for (int tries = 0; tries < 8; ++tries) {
        DWORD size = 0;
        LONG rc = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        data.resize(size);
        // Nothing to fetch: the first call has already delivered the type, and data is empty.
        if (size == 0)
            return ERROR_SUCCESS;
        rc = RegQueryValueEx(key, name, nullptr, type, data.data(), &size);
        if (rc == ERROR_SUCCESS) {
            // The value may also have shrunk since the size was asked; trimming drops the zero
            // bytes left over from the resize.
            data.resize(size);
            return rc;
        }
        if (rc != ERROR_MORE_DATA)
            return rc;
    }
    return ERROR_MORE_DATA;
}

// Fills the node from one value's registry type and data.
LONG FillFromValue(BushNode& node, DWORD type, const std::vector<BYTE>& data, const char* cipherKey,
                   int keyLen, LONG* encryption) {
    const BYTE* p = data.data();
    const size_t n = data.size();
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // The registry does not guarantee a terminator on string data. The text ends at the first
        // NUL or, without one, at the last byte.
        const void* nul = n ? std::memchr(p, 0, n) : nullptr;
        const size_t len = nul ? static_cast<size_t>(static_cast<const BYTE*>(nul) - p) : n;
        node.SetStrs({std::string(reinterpret_cast<const char*>(p), len)});
        return ERROR_SUCCESS;
    }
    case REG_DWORD: {
        std::uint32_t v = 0;
        // Data shorter than four bytes counts its missing high bytes as 0, so 78 56 reads as
        // 0x5678; bytes past the fourth are ignored.
        for (size_t i = 0; i < 4 && i < n; ++i)
            v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        node.SetInts({static_cast<LONG>(v)});
        return ERROR_SUCCESS;
    }
    case REG_MULTI_SZ: {
        // every entry ends with a NUL and the list with one more; entries are taken as they stand
        // (an empty entry inside the list included), so every list we write reads back whole
        size_t end = n;
        if (end && p[end - 1] == 0)
            --end; // the list's own terminator
        std::vector<std::string> strs;
        size_t start = 0;
        while (start < end) {
            const void* nul = std::memchr(p + start, 0, end - start);
            const size_t stop = nul ? static_cast<size_t>(static_cast<const BYTE*>(nul) - p) : end;
            strs.emplace_back(reinterpret_cast<const char*>(p + start), stop - start);
            // Steps over the NUL. A last entry without one has stop = end, so start passes end and
            // the loop finishes.
            start = stop + 1;
        }
        node.SetStrs(std::move(strs));
        return ERROR_SUCCESS;
    }
    case REG_BINARY:
        return BushRegBinParse(p, n, node, cipherKey, keyLen, encryption);
    default: {
        // A type with no node counterpart is kept as a block that names it: "type=", the type in
        // four little-endian bytes, "value=", then the data. An 8-byte REG_QWORD thus becomes 5 +
        // 4 + 6 + 8 = 23 bytes. Saving that node writes the block as REG_BINARY, not as the former
        // type.
        std::vector<BYTE> raw = {'t', 'y', 'p', 'e', '='};
        raw.push_back(static_cast<BYTE>(type));
        raw.push_back(static_cast<BYTE>(type >> 8));
        raw.push_back(static_cast<BYTE>(type >> 16));
        raw.push_back(static_cast<BYTE>(type >> 24));
        raw.insert(raw.end(), {'v', 'a', 'l', 'u', 'e', '='});
        raw.insert(raw.end(), data.begin(), data.end());
        std::vector<BushBin> v;
        v.emplace_back(std::move(raw));
        node.SetBins(BUSH_BIN, std::move(v));
        return ERROR_SUCCESS;
    }
    }
}

// Looks for a subkey of that name first and for a value second, so the subkey wins when both
// exist. The empty name can only mean the key's default value and skips the first step.
LONG LoadNode(BushNode& node, HKEY key, const char* subPath, const char* name, const char* cipherKey,
              int keyLen, LONG* encryption, int depth) {
    if (!key || !name)
        return ERROR_INVALID_PARAMETER;
    // A backslash separates keys in a path, so such a name would reach into a deeper key instead
    // of naming one item here.
    if (std::strchr(name, '\\'))
        return ERROR_FILE_NOT_FOUND;
    node.SetName(*name ? name : BUSH_UNNAMED_VALUE);
    if (*name) {
        const std::string path = JoinPath(subPath, name);
        KeyHolder probe;
        LONG rc = RegOpenKeyEx(key, path.c_str(), 0, KEY_READ, probe.Out());
        if (rc == ERROR_SUCCESS) {
            // The probe only answers whether the subkey exists; LoadPack opens it again by its
            // path.
            probe.Close();
            node.MakeEmpty();
            auto pack = std::make_unique<BushPack>();
            BushPack* p = pack.get();
            // The pack is attached before it is filled, so the compare mode that LoadPack sets
            // lands on the root of this node's tree. The node now owns the pack, and p merely
            // points to it.
            node.AddPack(std::move(pack));
            rc = LoadPack(*p, key, path.c_str(), cipherKey, keyLen, depth + 1);
            // A half-read subtree is dropped rather than handed out as if it were complete.
            if (rc != ERROR_SUCCESS)
                node.MakeEmpty();
            return rc;
        }
        // These two codes lead on to the value of that name; any other, such as a denied access,
        // ends the load.
        if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_INVALID_HANDLE)
            return rc;
    }
    KeyHolder sub;
    HKEY from = key;
    if (subPath && *subPath) {
        LONG rc = RegOpenKeyEx(key, subPath, 0, KEY_READ, sub.Out());
        if (rc != ERROR_SUCCESS)
            return rc;
        from = sub.Get();
    }
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    LONG rc = QueryValue(from, name, &type, data);
    if (rc == ERROR_SUCCESS)
        rc = FillFromValue(node, type, data, cipherKey, keyLen, encryption);
    if (subPath && *subPath)
        node.SetCompareMode(BUSH_COMPARE_NOCASE);
    return rc;
}

// Adds to the pack without clearing it, and AddNode replaces nodes of the same name. A failure
// part way leaves the nodes read so far in the pack.
LONG LoadPack(BushPack& pack, HKEY root, const char* subKey, const char* cipherKey, int keyLen, int depth) {
    if (depth > BUSH_MAX_DEPTH)
        return ERROR_INVALID_DATA;
    KeyHolder key;
    LONG rc = RegOpenKeyEx(root, subKey, 0, KEY_READ, key.Out());
    if (rc != ERROR_SUCCESS)
        return rc;
    // Registry names are case-insensitive: merging into the pack must be too.
    pack.SetCompareMode(BUSH_COMPARE_NOCASE);

    DWORD maxSub = 0, maxVal = 0;
    rc = RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, nullptr, &maxSub, nullptr, nullptr, &maxVal,
                         nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The reported lengths leave out the terminator, and a character may take two bytes: a longest
    // name of 200 gives 401 bytes, while one of 20 gives 41 and is raised to 256. A longer name
    // that appears meanwhile is met by the doubling in EachName.
    std::vector<char> name(std::max<size_t>(2 * static_cast<size_t>(std::max(maxSub, maxVal)) + 1, 256));

    rc = EachName(
        name,
        [&](DWORD i, char* text, DWORD* len) {
            return RegEnumKeyEx(key.Get(), i, text, len, nullptr, nullptr, nullptr, nullptr);
        },
        [&]() -> LONG {
            auto node = std::make_unique<BushNode>();
            LONG enc = 0;
            LONG r = LoadNode(*node, key.Get(), nullptr, name.data(), cipherKey, keyLen, &enc, depth);
            // A subkey that vanished after it was listed, or that this user may not read, is left
            // out and the walk goes on.
            if (r == ERROR_FILE_NOT_FOUND || r == ERROR_ACCESS_DENIED)
                return ERROR_SUCCESS;
            if (r != ERROR_SUCCESS)
                return r;
            pack.AddNode(std::move(node));
            return ERROR_SUCCESS;
        });
    if (rc != ERROR_SUCCESS)
        return rc;

    return EachName(
        name,
        [&](DWORD i, char* text, DWORD* len) {
            return RegEnumValue(key.Get(), i, text, len, nullptr, nullptr, nullptr, nullptr);
        },
        [&]() -> LONG {
            // Values are read by their own name, never probed as subkeys: a value named like a subkey
            // replaces the subkey's node.
            DWORD type = REG_NONE;
            std::vector<BYTE> data;
            LONG r = QueryValue(key.Get(), name.data(), &type, data);
            if (r != ERROR_SUCCESS)
                return r;
            auto node = std::make_unique<BushNode>();
            node->SetName(name[0] ? name.data() : BUSH_UNNAMED_VALUE);
            LONG enc = 0;
            r = FillFromValue(*node, type, data, cipherKey, keyLen, &enc);
            if (r != ERROR_SUCCESS)
                return r;
            // The flag is stored in each image, not in the key, so the pack learns it from its
            // encrypted values. A 0 is not passed on and so never clears a flag set earlier.
            if (node->Type() == BUSH_BIN_ENC && enc != 0)
                pack.SetEncryption(enc);
            pack.AddNode(std::move(node));
            return ERROR_SUCCESS;
        });
}
} // namespace

// Writes the 10-byte header and then the payload: integers of 4 bytes each, or blocks that each
// follow their own 4-byte length. Two integers take 10 + 8 = 18 bytes. out is filled only on
// success and is empty after a failure.
LONG BushRegBinBuild(const BushNode& node, LONG encryption, std::vector<BYTE>& out, const char* cipherKey,
                     int keyLen) {
    out.clear();
    std::vector<BYTE> img;
    PutBE32(img, BUSH_REGBIN_MAGIC);
    img.push_back(static_cast<BYTE>(node.Type()));
    switch (node.Type()) {
    case BUSH_INT:
        img.push_back(0);
        PutBE32(img, static_cast<std::uint32_t>(node.Count()));
        for (LONG v : node.Ints())
            PutBE32(img, static_cast<std::uint32_t>(v));
        break;
    case BUSH_BIN:
        // only 0 and 1 read back; the byte means nothing for plain blocks
        img.push_back(encryption == 1 ? 1 : 0);
        PutBE32(img, static_cast<std::uint32_t>(node.Count()));
        for (const BushBin& b : node.Bins()) {
            PutBE32(img, static_cast<std::uint32_t>(b.Length()));
            img.insert(img.end(), b.bytes.begin(), b.bytes.end());
        }
        break;
    case BUSH_BIN_ENC:
        // The parser accepts no flag above 1, so any other would produce an image that reads back
        // as a raw block.
        if (encryption != 0 && encryption != 1)
            return ERROR_INVALID_DATA;
        img.push_back(static_cast<BYTE>(encryption));
        PutBE32(img, static_cast<std::uint32_t>(node.Count()));
        for (const BushBin& b : node.Bins()) {
            std::vector<BYTE> enc;
            const int n = BushEncryptValue(b.Data(), b.Length(), enc, cipherKey, keyLen, encryption);
            if (n < 0)
                return ERROR_INVALID_DATA;
            // The length counts the bytes as encrypted, since the parser steps from block to block
            // by it.
            PutBE32(img, static_cast<std::uint32_t>(n));
            img.insert(img.end(), enc.begin(), enc.end());
        }
        break;
    default:
        return ERROR_INVALID_DATA;
    }
    out = std::move(img);
    return ERROR_SUCCESS;
}

// Data that does not parse is not an error: the whole of it, header included, becomes one plain
// block, so foreign REG_BINARY values survive a load. Only the right magic followed by an unknown
// type fails. The node gets its blocks after the last check, never a partial set.
LONG BushRegBinParse(const BYTE* data, size_t len, BushNode& node, const char* cipherKey, int keyLen,
                     LONG* encryption) {
    if (!data)
        len = 0;
    // The length test comes first so that the magic is read only when four bytes exist; the fifth
    // byte is the type used below.
    if (len < 4 || static_cast<std::uint32_t>(GetBE32(data)) != BUSH_REGBIN_MAGIC || len < 5) {
        RawBlock(node, data, len);
        return ERROR_SUCCESS;
    }
    const BYTE type = data[4];
    if (type == BUSH_INT) {
        if (len < kHeader) {
            RawBlock(node, data, len);
            return ERROR_SUCCESS;
        }
        const LONG count = GetBE32(data + 6);
        // The count must fit the payload exactly: 18 bytes allow 2 and nothing else. This also
        // bounds the vector below by the real size of the data.
        if (count < 0 || static_cast<size_t>(count) != (len - kHeader) / 4 || (len - kHeader) % 4 != 0) {
            RawBlock(node, data, len);
            return ERROR_SUCCESS;
        }
        std::vector<LONG> v(static_cast<size_t>(count));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = GetBE32(data + kHeader + 4 * i);
        node.SetInts(std::move(v));
        return ERROR_SUCCESS;
    }
    if (type == BUSH_BIN || type == BUSH_BIN_ENC) {
        if (len < kHeader) {
            RawBlock(node, data, len);
            return ERROR_SUCCESS;
        }
        const BYTE enc = data[5];
        const LONG count = GetBE32(data + 6);
        // every block takes at least its 4-byte length
        if (enc > 1 || count < 0 || static_cast<size_t>(count) > (len - kHeader) / 4) {
            RawBlock(node, data, len);
            return ERROR_SUCCESS;
        }
        std::vector<BushBin> v;
        v.reserve(static_cast<size_t>(count));
        size_t pos = kHeader;
        for (LONG i = 0; i < count; ++i) {
            // pos never passes len, so this unsigned subtraction cannot wrap around.
            if (len - pos < 4) {
                RawBlock(node, data, len);
                return ERROR_SUCCESS;
            }
            const LONG n = GetBE32(data + pos);
            pos += 4;
            // Compared with what is left instead of adding n to pos, which keeps the test free of
            // overflow.
            if (n < 0 || static_cast<size_t>(n) > len - pos) {
                RawBlock(node, data, len);
                return ERROR_SUCCESS;
            }
            BushBin b;
            // An empty block stays empty and is not given to the cipher.
            if (n > 0) {
                if (type == BUSH_BIN_ENC && enc == 1) {
                    // One block that fails to decrypt turns the whole image into a raw block;
                    // those decrypted before it are discarded with v.
                    if (BushDecryptValue(data + pos, n, b.bytes, cipherKey, keyLen, 1) < 0) {
                        RawBlock(node, data, len);
                        return ERROR_SUCCESS;
                    }
                } else {
                    b.bytes.assign(data + pos, data + pos + n);
                }
            }
            pos += static_cast<size_t>(n);
            v.push_back(std::move(b));
        }
        // Bytes left after the last block mean that the count or a length is wrong.
        if (pos != len) {
            RawBlock(node, data, len);
            return ERROR_SUCCESS;
        }
        node.SetBins(type, std::move(v));
        // Written for encrypted images only, so a caller should set its variable beforehand, as
        // LoadPack does with 0.
        if (type == BUSH_BIN_ENC && encryption)
            *encryption = enc;
        return ERROR_SUCCESS;
    }
    node.MakeEmpty();
    return ERROR_INVALID_DATA;
}

// Empties the key of its subkeys; the key itself and its values stay. The first failure ends the
// walk, with the subkeys before it already gone.
LONG BushDeleteRegKeyTree(HKEY key) {
    if (!key)
        return ERROR_INVALID_PARAMETER;
    DWORD maxSub = 0;
    LONG rc = RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, &maxSub, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // At least 1 byte even without subkeys, which the doubling in EachName relies on.
    std::vector<char> name(2 * static_cast<size_t>(maxSub) + 1);
    // always the first subkey: the one before it is gone
    return EachName(
        name,
        [&](DWORD, char* text, DWORD* len) {
            return RegEnumKeyEx(key, 0, text, len, nullptr, nullptr, nullptr, nullptr);
        },
        // the subkey with everything below it, in one step of the registry
        [&] { return RegDeleteTree(key, name.data()); });
}

LONG BushPack::SaveToRegistry(HKEY root, const char* subKey, const char* cipherKey, int keyLen) const {
    // The whole tree is checked before the registry is touched, so an invalid node deep down costs
    // no rebuild.
    if (Validate())
        return ERROR_INVALID_DATA;
    if (!root || !subKey)
        return ERROR_INVALID_PARAMETER;
    // All or nothing: a failure anywhere rolls the whole rebuild back, the old key stays.
    dict::RegTransaction tx(root);
    if (LONG rc = tx.Status())
        return rc;
    if (LONG rc = SavePack(*this, root, subKey, cipherKey, keyLen, 1))
        return rc;
    // The keys opened by SavePack are closed by now, and a failed commit is reported as a failed
    // save.
    return tx.Commit();
}

LONG BushPack::LoadFromRegistry(HKEY root, const char* subKey, const char* cipherKey, int keyLen) {
    if (!root || !subKey)
        return ERROR_INVALID_PARAMETER;
    // (the tree switches to case-insensitive names as soon as the key is open)
    return LoadPack(*this, root, subKey, cipherKey, keyLen, 1);
}

// Writes one node and leaves the other values under subPath alone. A pack node is different: its
// key, subPath\name, is emptied and rebuilt.
LONG BushNode::SaveToRegistry(HKEY key, const char* subPath, const char* cipherKey, int keyLen,
                              LONG encryption) const {
    if (!key)
        return ERROR_INVALID_PARAMETER;
    dict::RegTransaction tx(key);
    if (LONG rc = tx.Status())
        return rc;
    if (LONG rc = SaveNode(*this, key, subPath, cipherKey, keyLen, encryption, 1))
        return rc;
    return tx.Commit();
}

LONG BushNode::LoadFromRegistry(HKEY key, const char* subPath, const char* name, const char* cipherKey,
                                int keyLen, LONG* encryption) {
    // The caller's flag is 0 unless an encrypted image with flag 1 was read, and so also after a
    // failure or for a subkey.
    LONG enc = 0;
    LONG rc = LoadNode(*this, key, subPath, name, cipherKey, keyLen, &enc, 1);
    if (encryption)
        *encryption = enc;
    return rc;
}
