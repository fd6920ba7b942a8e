/*
 * Converts a tree of packs into bytes and back, and puts both conversions on top of a C file.
 * Writer and Reader mirror each other: Pack handles the two header integers and calls Node for
 * each node, and Node calls Pack with depth + 1 for nested packs, so both recursions stop at the
 * same limit. A negative result from an inner call is handed up unchanged. The methods of Reader
 * share one position, and bytes are taken only after Rest has been compared with the need.
 * Serialize moves whole buffers, so parsing itself never touches the file.
 */
#include "BushStream.h"
#include "BushCipher.h"

#include <cstring>
#include <sys/types.h>

namespace {
// The cast to unsigned makes the shifts work on the plain bit pattern, so -5 goes out as FF FF FF
// FB.
void PutBE32(std::vector<BYTE>& out, LONG v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.push_back(static_cast<BYTE>(u >> 24));
    out.push_back(static_cast<BYTE>(u >> 16));
    out.push_back(static_cast<BYTE>(u >> 8));
    out.push_back(static_cast<BYTE>(u));
}

// The text ends at its first NUL, since its length comes from strlen, and s must not be null. An
// empty string still takes one byte.
void PutCStr(std::vector<BYTE>& out, const char* s) {
    const size_t n = std::strlen(s);
    out.insert(out.end(), s, s + n);
    out.push_back(0);
}

// Appends while it walks the tree and takes nothing back on failure, so it must be given a vector
// that can be thrown away. The key is kept as a bare pointer and has to outlive the object.
class Writer {
public:
    Writer(std::vector<BYTE>& out, const char* key, int keyLen) : m_out(out), m_key(key), m_keyLen(keyLen) {}

    long Pack(const BushPack& pack, int depth) {
        if (depth > BUSH_MAX_DEPTH)
            return -1;
        PutBE32(m_out, pack.Count());
        PutBE32(m_out, pack.GetEncryption());
        for (const BushNode& node : pack)
            if (long r = Node(node, pack.GetEncryption(), depth); r < 0)
                return r;
        return 0;
    }

private:
    long Node(const BushNode& node, LONG encryption, int depth) {
        const LONG type = node.Type();
        // Tested before the node's first byte is written; the switch below relies on it and has no
        // default.
        if (type != BUSH_PACK && type != BUSH_INT && type != BUSH_STR && type != BUSH_BIN &&
            type != BUSH_BIN_ENC)
            return -2;
        PutBE32(m_out, type);
        // Must equal the number of values the switch emits, because the reader takes exactly that
        // many before it expects the next node.
        PutBE32(m_out, node.Count());
        PutCStr(m_out, node.Name());
        switch (type) {
        case BUSH_PACK:
            for (LONG i = 0; i < node.Count(); ++i)
                if (long r = Pack(*node.Pack(i), depth + 1); r < 0)
                    return r;
            break;
        case BUSH_INT:
            for (LONG v : node.Ints())
                PutBE32(m_out, v);
            break;
        case BUSH_STR:
            for (const std::string& s : node.Strs())
                PutCStr(m_out, s.c_str());
            break;
        case BUSH_BIN:
            for (const BushBin& b : node.Bins()) {
                PutBE32(m_out, b.Length());
                m_out.insert(m_out.end(), b.bytes.begin(), b.bytes.end());
            }
            break;
        case BUSH_BIN_ENC:
            for (const BushBin& b : node.Bins()) {
                std::vector<BYTE> enc;
                // Enciphering comes before the length is written because it can change the size:
                // under flag 1 an empty value becomes a block of 8 bytes, and n is then 8 while
                // b.Length() is 0.
                int n = BushEncryptValue(b.Data(), b.Length(), enc, m_key, m_keyLen, encryption);
                if (n < 0)
                    return -1;
                PutBE32(m_out, n);
                m_out.insert(m_out.end(), enc.begin(), enc.end());
            }
            break;
        }
        return 0;
    }

    std::vector<BYTE>& m_out;
    const char* m_key;
    int m_keyLen;
};

class Reader {
public:
    // Null data counts as length 0, so the first size check fails before the pointer is used.
    Reader(const BYTE* data, size_t len, const char* key, int keyLen)
        : m_data(data), m_len(data ? len : 0), m_key(key), m_keyLen(keyLen) {}

    size_t Pos() const { return m_pos; }

    long Pack(BushPack& pack, int depth) {
        if (depth > BUSH_MAX_DEPTH || Rest() < 8)
            return -1;
        // For a pack with the single int node A=7 the stream has 22 bytes: 18 are left after the
        // count, less 4 for the flag gives 14, and 14 / 9 = 1 admits one node. Dividing the rest,
        // instead of multiplying the count, cannot overflow.
        const LONG count = BE32();
        // every node takes at least 9 bytes: type, count and the NUL of its name
        if (count < 0 || (Rest() - 4) / 9 < static_cast<size_t>(count))
            return -1;
        // Set before the nodes are read, since each bin_enc value is deciphered according to the
        // flag of the pack that directly holds it.
        pack.SetEncryption(BE32());
        for (LONG i = 0; i < count; ++i) {
            std::unique_ptr<BushNode> node;
            if (long r = Node(node, pack.GetEncryption(), depth); r < 0)
                return r;
            // Reached only for a node read in full, so a failure leaves complete nodes in the
            // outer pack and no half-filled one.
            pack.AddNode(std::move(node));
        }
        return 0;
    }

private:
    // Cannot wrap around, as m_pos is only moved forward over bytes already found to be there.
    size_t Rest() const { return m_len - m_pos; }

    // Makes no check of its own: the caller must have seen at least 4 bytes in Rest. The bytes are
    // widened to unsigned first, because a byte of 80 or more shifted by 24 would not fit a signed
    // int.
    LONG BE32() {
        const BYTE* p = m_data + m_pos;
        m_pos += 4;
        return static_cast<LONG>((static_cast<std::uint32_t>(p[0]) << 24) |
                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                 (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
    }

    // a string up to and with its NUL, which must lie inside the data
    bool CStr(std::string& s) {
        const void* nul = Rest() ? std::memchr(m_data + m_pos, 0, Rest()) : nullptr;
        if (!nul)
            return false;
        const size_t n = static_cast<size_t>(static_cast<const BYTE*>(nul) - (m_data + m_pos));
        s.assign(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n + 1;
        return true;
    }

    // Lower bound for one value of a type, used to reject an absurd count before memory is
    // reserved for it. An unknown type gives 0, which skips the division and lets the node reach
    // the -2 of the default case.
    static size_t MinValueSize(LONG type) {
        switch (type) {
        case BUSH_PACK:
            return 8;
        case BUSH_INT:
        case BUSH_BIN:
        case BUSH_BIN_ENC:
            return 4;
        case BUSH_STR:
            return 1;
        default:
            return 0;
        }
    }

    long Node(std::unique_ptr<BushNode>& out, LONG encryption, int depth) {
        if (Rest() < 8)
            return -1;
        const LONG type = BE32();
        const LONG count = BE32();
        if (count < 0)
            return -1;
        // the name's NUL and the smallest possible values must still fit
        const size_t minSize = MinValueSize(type);
        // The test for at least one byte comes first, or Rest() - 1 would wrap. An int node with
        // count 3, a 2-byte name and one 4-byte value has 6 bytes left: 5 / 4 = 1 is less than 3,
        // so it is refused.
        if (Rest() < 1 || (minSize && (Rest() - 1) / minSize < static_cast<size_t>(count)))
            return -1;
        std::string name;
        if (!CStr(name))
            return -1;
        auto node = std::make_unique<BushNode>();
        node->SetName(name.c_str());
        switch (type) {
        case BUSH_PACK: {
            node->AddPack(nullptr); // a pack node, even with no packs
            for (LONG i = 0; i < count; ++i) {
                auto pack = std::make_unique<BushPack>();
                // The node takes ownership before the nested pack is filled, so the bare pointer
                // is kept to read into it. If that read fails, the local node is destroyed
                // together with its packs.
                BushPack* p = pack.get();
                node->AddPack(std::move(pack));
                if (long r = Pack(*p, depth + 1); r < 0)
                    return r;
            }
            break;
        }
        case BUSH_INT: {
            std::vector<LONG> v;
            v.reserve(static_cast<size_t>(count));
            for (LONG i = 0; i < count; ++i) {
                // The count check was only a lower bound that left out the length of the name, so
                // every value is checked again.
                if (Rest() < 4)
                    return -1;
                v.push_back(BE32());
            }
            node->SetInts(std::move(v));
            break;
        }
        case BUSH_STR: {
            std::vector<std::string> v;
            v.reserve(static_cast<size_t>(count));
            for (LONG i = 0; i < count; ++i) {
                std::string s;
                if (!CStr(s))
                    return -1;
                v.push_back(std::move(s));
            }
            node->SetStrs(std::move(v));
            break;
        }
        case BUSH_BIN:
        case BUSH_BIN_ENC: {
            std::vector<BushBin> v;
            v.reserve(static_cast<size_t>(count));
            for (LONG i = 0; i < count; ++i) {
                if (Rest() < 4)
                    return -1;
                const LONG n = BE32();
                BushBin b;
                if (n > 0) {
                    if (Rest() < static_cast<size_t>(n))
                        return -1;
                    const BYTE* p = m_data + m_pos;
                    m_pos += static_cast<size_t>(n);
                    if (type == BUSH_BIN) {
                        b.bytes.assign(p, p + n);
                    } else if (BushDecryptValue(p, n, b.bytes, m_key, m_keyLen, encryption) < 0) {
                        return -1;
                    }
                } else if (type == BUSH_BIN_ENC && encryption != 0 && encryption != 1) {
                    return -1;
                }
                v.push_back(std::move(b));
            }
            node->SetBins(type, std::move(v));
            break;
        }
        default:
            return -2;
        }
        out = std::move(node);
        return 0;
    }

    const BYTE* m_data;
    size_t m_len;
    size_t m_pos = 0;
    const char* m_key;
    int m_keyLen;
};
} // namespace

long BushStreamWritePack(const BushPack& pack, std::vector<BYTE>& out, const char* cipherKey, int keyLen) {
    // Collects the stream apart from out, so that a tree refused halfway leaves out untouched. The
    // outermost pack has depth 1 and counts towards the limit.
    std::vector<BYTE> buf;
    Writer w(buf, cipherKey, keyLen);
    if (long r = w.Pack(pack, 1); r < 0)
        return r;
    out.insert(out.end(), buf.begin(), buf.end());
    return static_cast<long>(buf.size());
}

long BushStreamReadPack(BushPack& pack, const BYTE* data, size_t len, const char* cipherKey, int keyLen) {
    Reader r(data, len, cipherKey, keyLen);
    if (long res = r.Pack(pack, 1); res < 0)
        return res;
    return static_cast<long>(r.Pos());
}

long BushPack::Serialize(int direction, FILE* file, const char* cipherKey, int keyLen) {
    if (!file)
        return -1;
    if (direction) {
        // The whole stream is built before the first fwrite, so a tree that cannot be written adds
        // nothing to the file.
        std::vector<BYTE> buf;
        long n = BushStreamWritePack(*this, buf, cipherKey, keyLen);
        if (n < 0)
            return n;
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), file) != buf.size())
            return -1;
        return n;
    }
    const off_t start = ftello(file);
    std::vector<BYTE> buf;
    // Measures the rest of the file by going to its end and back to start; anything before start,
    // such as a caller's header, is left out of the buffer.
    if (start >= 0 && fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        if (end < start || fseeko(file, start, SEEK_SET) != 0)
            return -1;
        buf.resize(static_cast<size_t>(end - start));
        if (!buf.empty() && std::fread(buf.data(), 1, buf.size(), file) != buf.size())
            return -1;
    } else {
        // not seekable: the rest is whatever can still be read
        BYTE chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            buf.insert(buf.end(), chunk, chunk + got);
        if (std::ferror(file))
            return -1;
    }
    long n = BushStreamReadPack(*this, buf.data(), buf.size(), cipherKey, keyLen);
    // leave the file right behind the pack
    if (n >= 0 && start >= 0 && fseeko(file, start + n, SEEK_SET) != 0)
        return -1;
    return n;
}
