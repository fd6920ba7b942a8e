#pragma once
// One named node of a Bush configuration tree: typed values (integers, strings,
// byte blocks, enciphered byte blocks) or one nested pack.
//
// A node is free (no parent) until a pack takes it with BushPack::AddNode; from
// then on the pack owns it. A node owns its values, and through a pack value the
// nested pack with all its nodes.

#include "WinTypes.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class BushPack;

// Node kinds; the numbers are stored unchanged in the registry image and the stream.
enum : LONG {
    BUSH_EMPTY = -1,  // freshly constructed, not yet filled
    BUSH_PACK = 0,    // a nested pack (a subkey in the registry)
    BUSH_INT = 1,     // 32-bit signed integers
    BUSH_STR = 2,     // zero-terminated byte strings
    BUSH_BIN = 3,     // byte blocks
    BUSH_BIN_ENC = 5, // byte blocks held plain in memory, stored enciphered when the pack says so
};

// Name compare modes: 1 byte by byte; anything else without regard to case.
enum : LONG {
    BUSH_COMPARE_NOCASE = 0,
    BUSH_COMPARE_EXACT = 1,
};

// One value of a byte-block node.
struct BushBin {
    std::vector<BYTE> bytes;

    BushBin() = default;
    BushBin(const void* data, size_t len)
        : bytes(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + (data ? len : 0)) {}
    explicit BushBin(std::vector<BYTE> b) : bytes(std::move(b)) {}
    LONG Length() const { return static_cast<LONG>(bytes.size()); }
    // null for an empty block
    const BYTE* Data() const { return bytes.empty() ? nullptr : bytes.data(); }
    bool operator==(const BushBin&) const = default;
};

class BushNode {
public:
    // empty node: type -1, no values, no name, no parent, compare mode 1
    BushNode();
    // pack node holding a deep copy of the pack
    BushNode(const char* name, const BushPack& pack);
    // int node with one value
    BushNode(const char* name, LONG value);
    // int node with a copy of count values (count 0: an int node without values)
    BushNode(const char* name, const LONG* values, int count);
    // str node with one string (a null string reads as an empty one)
    BushNode(const char* name, const char* str);
    // bin node (enc 0) or bin_enc node (enc 1) with one block holding a copy of the bytes.
    // bin_enc is a storage format only, not a protection (see BushCipher.h): secrets are
    // protected with CryptProtectData by their owner and kept in plain bin nodes.
    BushNode(const char* name, const void* bytes, int len, int enc);
    // deep copies, not in any pack
    BushNode(const BushNode& src);
    BushNode(const char* name, const BushNode& src);
    BushNode& operator=(const BushNode& src);
    ~BushNode();

    // Discards this node's name and values, then copies type, compare mode, name and values of
    // the source; the parent becomes null; nested packs are deep copies owned by this node.
    void Assign(const BushNode& src);

    LONG Type() const { return m_type; }
    // number of values of the node's kind
    LONG Count() const;
    // the name, "" when the node has none
    const char* Name() const { return m_name.c_str(); }
    bool HasName() const { return !m_name.empty(); }
    void SetName(const char* name) { m_name = name ? name : ""; }

    // the pack that holds the node, null while free
    BushPack* Parent() const { return m_parent; }

    // The mode of the root of the node's tree (the node itself while it is free).
    void SetCompareMode(LONG mode);
    LONG GetCompareMode() const;

    // 13 when the name is empty or a pack node holds more than one pack; a pack node's pack is
    // validated in turn; else 0.
    LONG Validate() const;

    // Values. The vector of the node's own kind holds them; the others stay empty.
    const std::vector<LONG>& Ints() const { return m_ints; }
    std::vector<LONG>& Ints() { return m_ints; }
    const std::vector<std::string>& Strs() const { return m_strs; }
    std::vector<std::string>& Strs() { return m_strs; }
    const std::vector<BushBin>& Bins() const { return m_bins; }
    std::vector<BushBin>& Bins() { return m_bins; }
    // pack value i of a pack node, null when there is none
    BushPack* Pack(int i = 0) const;

    // Refill the node with one kind of values (the name and the parent stay).
    void MakeEmpty();
    void SetInts(std::vector<LONG> values);
    void SetStrs(std::vector<std::string> values);
    // type BUSH_BIN or BUSH_BIN_ENC
    void SetBins(LONG type, std::vector<BushBin> values);
    // makes the node a pack node (when it is not one) and appends the pack, whose owner becomes
    // this node
    void AddPack(std::unique_ptr<BushPack> pack);

    // One value or subkey under an open registry key (see BushRegBin.h).
    LONG SaveToRegistry(HKEY key, const char* subPath, const char* cipherKey, int keyLen,
                        LONG encryption) const;
    LONG LoadFromRegistry(HKEY key, const char* subPath, const char* name, const char* cipherKey, int keyLen,
                          LONG* encryption);

private:
    friend class BushPack;
    void FreeValues();

    LONG m_type = BUSH_EMPTY;
    std::string m_name;
    std::vector<std::unique_ptr<BushPack>> m_packs;
    std::vector<LONG> m_ints;
    std::vector<std::string> m_strs;
    std::vector<BushBin> m_bins;
    BushPack* m_parent = nullptr;
    LONG m_compare = BUSH_COMPARE_EXACT;
};
