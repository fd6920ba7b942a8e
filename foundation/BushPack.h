#pragma once
// A Bush pack: an ordered list of uniquely named nodes, the settings tree of the
// suite. It moves between memory, the registry (BushRegBin.h), files (BushStream.h)
// and readable text (BushReport.h).
//
// Names compare by the mode of the tree's root (the top pack, or the top node of a
// tree held by a free node): mode 1 byte by byte, any other mode without regard to
// case. Operations return results or Win32-style codes; nothing here records errors.

#include "BushNode.h"

#include <cstdio>
#include <iterator>
#include <list>
#include <memory>

// Deepest nesting of packs the stream and registry readers and writers accept (the top pack is
// level 1), so that a damaged or hostile file cannot exhaust the stack.
constexpr int BUSH_MAX_DEPTH = 100;

class BushPack {
    using List = std::list<std::unique_ptr<BushNode>>;

public:
    // Walks the nodes from first to last, giving each node.
    template <typename It, typename Node> class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = BushNode;
        using difference_type = std::ptrdiff_t;
        using pointer = Node*;
        using reference = Node&;
        Iter() = default;
        explicit Iter(It it) : m_it(it) {}
        Node& operator*() const { return **m_it; }
        Node* operator->() const { return m_it->get(); }
        Iter& operator++() {
            ++m_it;
            return *this;
        }
        Iter operator++(int) {
            Iter t = *this;
            ++m_it;
            return t;
        }
        Iter& operator--() {
            --m_it;
            return *this;
        }
        bool operator==(const Iter& o) const { return m_it == o.m_it; }

    private:
        It m_it{};
    };
    using iterator = Iter<List::iterator, BushNode>;
    using const_iterator = Iter<List::const_iterator, const BushNode>;

    // empty: no nodes, encryption 0, no owner, compare mode 1
    BushPack();
    // deep copy: the nodes in order, encryption and compare mode; no owner
    BushPack(const BushPack& src);
    // replaces the nodes and the encryption flag with copies of the source's; owner stays
    BushPack& operator=(const BushPack& src);
    ~BushPack();

    // Removes and destroys every node.
    void Clear();

    // Appends the node; a node of the same name already present is removed and destroyed first,
    // so the new node is always last. The pack takes ownership and the cursor moves to the new
    // entry. Result: the node count after the addition; 0 when the node is null; -87
    // (-ERROR_INVALID_PARAMETER) and nothing done when the node already belongs to a pack or
    // holds this pack inside its own tree (ownership then stays where it was).
    int AddNode(BushNode* node);
    // The same; a refused node is released, never destroyed (it belongs elsewhere).
    int AddNode(std::unique_ptr<BushNode> node);

    // The node of that name, or null; the cursor moves to it when found. An empty name finds
    // nothing.
    BushNode* FindNode(const char* name) const;

    // Removes the node of that name (nothing when none has it); its parent becomes null. With
    // destroy set the node is destroyed and null returned, else the caller gets it.
    std::unique_ptr<BushNode> RemoveNode(const char* name, BOOL destroy);
    std::unique_ptr<BushNode> RemoveNodeOf(const BushNode* node, BOOL destroy);
    // Removes the entry at the cursor as above; the cursor moves to the following entry.
    std::unique_ptr<BushNode> RemoveCurrent(BOOL destroy);

    // The node at the end of a path of names joined by "\\", or null. With deepest set a path
    // that breaks off gives the deepest node found along it (null only when the first name is
    // missing).
    BushNode* FindPath(const char* path, BOOL deepest) const;

    // Walking with removals: FirstNode and NextNode move the cursor; after RemoveCurrent,
    // CurrentNode is the node that followed the removed one.
    BushNode* FirstNode() const;
    BushNode* NextNode() const;
    BushNode* CurrentNode() const;

    iterator begin() { return iterator(m_nodes.begin()); }
    iterator end() { return iterator(m_nodes.end()); }
    const_iterator begin() const { return const_iterator(m_nodes.cbegin()); }
    const_iterator end() const { return const_iterator(m_nodes.cend()); }

    int Count() const { return static_cast<int>(m_nodes.size()); }
    LONG GetEncryption() const { return m_encryption; }
    void SetEncryption(LONG enc) { m_encryption = enc; }
    // the node whose value this pack is, null for a top pack
    BushNode* Owner() const { return m_owner; }

    // The mode of the root of the pack's tree.
    void SetCompareMode(LONG mode);
    LONG GetCompareMode() const;

    // 0 when every node passes BushNode::Validate, else the first failure's code (13).
    LONG Validate() const;

    // Registry image (BushRegBin.h): rebuilds root\subKey from the pack / adds the key's subkeys
    // and values to the pack. Results are Win32 codes.
    LONG SaveToRegistry(HKEY root, const char* subKey, const char* cipherKey = nullptr, int keyLen = 0) const;
    LONG LoadFromRegistry(HKEY root, const char* subKey, const char* cipherKey = nullptr, int keyLen = 0);

    // Stream (BushStream.h): direction 1 writes the pack at the file's position, 0 reads a pack
    // from the position to the end of the file into this pack. Result: bytes written or read, -1
    // (short or damaged data, failed I/O) or -2 (a node of an unknown type).
    long Serialize(int direction, FILE* file, const char* cipherKey = nullptr, int keyLen = 0);
    // Appends the text report (BushReport.h); 0, or -1 when the file cannot be positioned.
    int WriteReport(FILE* file) const;

private:
    friend class BushNode;
    BushPack* Root(BushNode** rootNode) const;
    std::unique_ptr<BushNode> Unlink(List::iterator it, BOOL destroy);

    List m_nodes;
    mutable List::iterator m_cursor;
    LONG m_encryption = 0;
    BushNode* m_owner = nullptr;
    LONG m_compare = BUSH_COMPARE_EXACT;
};
