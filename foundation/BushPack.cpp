/*
 * Keeps a list of owned nodes together with a cursor that lookup, walking and removal share.
 * FindNode leaves the cursor on its hit, and RemoveNode and AddNode rely on that to remove the
 * node just found. Lookups move the cursor although they are const, so one made in the middle of a
 * walk changes where NextNode goes on. Names compare by the mode kept at the root of the tree,
 * which Root finds by climbing m_owner and m_parent.
 */
#include "BushPack.h"

#include <cstring>
#include <strings.h>

BushPack::BushPack() : m_cursor(m_nodes.end()) {}

BushPack::BushPack(const BushPack& src)
    : m_cursor(m_nodes.end()), m_encryption(src.m_encryption), m_compare(src.m_compare) {
    for (const auto& n : src.m_nodes)
        AddNode(std::make_unique<BushNode>(*n));
}

BushPack& BushPack::operator=(const BushPack& src) {
    if (this == &src)
        return *this;
    BushPack copy(src); // the source may live inside this pack
    Clear();
    m_encryption = copy.m_encryption;
    m_compare = copy.m_compare;
    while (!copy.m_nodes.empty()) {
        copy.m_cursor = copy.m_nodes.begin();
        // RemoveCurrent clears the node's parent link, without which AddNode would refuse the
        // node.
        AddNode(copy.RemoveCurrent(FALSE));
    }
    return *this;
}

BushPack::~BushPack() {
    Clear();
}

void BushPack::Clear() {
    for (auto& n : m_nodes)
        n->m_parent = nullptr;
    m_nodes.clear();
    m_cursor = m_nodes.end();
}

int BushPack::AddNode(BushNode* node) {
    if (!node)
        return 0;
    if (node->m_parent)
        return -ERROR_INVALID_PARAMETER;
    // The node must not hold this pack somewhere below it: that would make the tree own itself.
    for (const BushPack* p = this; p && p->m_owner;) {
        if (p->m_owner == node)
            return -ERROR_INVALID_PARAMETER;
        // Null when the owner is a free node, which ends the climb at the root.
        p = p->m_owner->m_parent;
    }
    // A node already stored under this name is destroyed, so pointers to it become invalid; the
    // new one goes to the end of the list, not into the old place.
    if (node->HasName() && FindNode(node->Name()))
        RemoveCurrent(TRUE);
    node->m_parent = this;
    m_nodes.emplace_back(node);
    m_cursor = std::prev(m_nodes.end());
    return Count();
}

int BushPack::AddNode(std::unique_ptr<BushNode> node) {
    BushNode* raw = node.release();
    int r = AddNode(raw);
    // A refused node belongs to another pack or to a tree around this pack: it is left alone.
    return r;
}

BushNode* BushPack::FindNode(const char* name) const {
    if (!name || !*name)
        return nullptr;
    const bool exact = GetCompareMode() == BUSH_COMPARE_EXACT;
    for (auto it = const_cast<List&>(m_nodes).begin(); it != m_nodes.end(); ++it) {
        const BushNode& n = **it;
        if (!n.HasName())
            continue;
        if (exact ? std::strcmp(n.Name(), name) == 0 : strcasecmp(n.Name(), name) == 0) {
            m_cursor = it;
            return it->get();
        }
    }
    // A search without a hit leaves the cursor where it was.
    return nullptr;
}

std::unique_ptr<BushNode> BushPack::Unlink(List::iterator it, BOOL destroy) {
    std::unique_ptr<BushNode> node = std::move(*it);
    node->m_parent = nullptr;
    // The cursor moves to the entry after the removed one, so a loop that removes at the cursor
    // must not call NextNode as well, or it skips a node.
    m_cursor = m_nodes.erase(it);
    if (destroy)
        node.reset();
    return node;
}

std::unique_ptr<BushNode> BushPack::RemoveNode(const char* name, BOOL destroy) {
    if (!FindNode(name))
        return nullptr;
    return RemoveCurrent(destroy);
}

std::unique_ptr<BushNode> BushPack::RemoveNodeOf(const BushNode* node, BOOL destroy) {
    if (!node)
        return nullptr;
    // The match is by name and not by address, so an unnamed node finds nothing.
    return RemoveNode(node->Name(), destroy);
}

std::unique_ptr<BushNode> BushPack::RemoveCurrent(BOOL destroy) {
    if (m_cursor == m_nodes.end())
        return nullptr;
    return Unlink(m_cursor, destroy);
}

BushNode* BushPack::FindPath(const char* path, BOOL deepest) const {
    if (!path)
        return nullptr;
    const char* sep = std::strchr(path, '\\');
    if (!sep)
        return FindNode(path);
    std::string first(path, static_cast<size_t>(sep - path));
    BushNode* node = FindNode(first.c_str());
    if (!node)
        return nullptr;
    BushPack* sub = node->Type() == BUSH_PACK ? node->Pack(0) : nullptr;
    // For a path of three names whose last is missing, the second node comes back when deepest is
    // set and null otherwise; a missing first name gives null either way.
    BushNode* deeper = sub ? sub->FindPath(sep + 1, deepest) : nullptr;
    if (deeper)
        return deeper;
    return deepest ? node : nullptr;
}

BushNode* BushPack::FirstNode() const {
    m_cursor = const_cast<List&>(m_nodes).begin();
    return CurrentNode();
}

BushNode* BushPack::NextNode() const {
    // At the end the cursor stays there, so further calls keep giving null.
    if (m_cursor != m_nodes.end())
        ++m_cursor;
    return CurrentNode();
}

BushNode* BushPack::CurrentNode() const {
    return m_cursor == m_nodes.end() ? nullptr : m_cursor->get();
}

// The root of the tree is a pack without owner or a node without parent; its compare field
// decides how names compare everywhere in the tree.
BushPack* BushPack::Root(BushNode** rootNode) const {
    // Either a pack is returned or rootNode is set, not both, and callers pick the compare field
    // by that. A pack inside a free node gives null and that node.
    const BushPack* p = this;
    *rootNode = nullptr;
    while (p->m_owner) {
        BushNode* n = p->m_owner;
        if (!n->m_parent) {
            *rootNode = n;
            return nullptr;
        }
        p = n->m_parent;
    }
    return const_cast<BushPack*>(p);
}

void BushPack::SetCompareMode(LONG mode) {
    BushNode* rootNode;
    if (BushPack* root = Root(&rootNode))
        root->m_compare = mode;
    else
        rootNode->m_compare = mode;
}

LONG BushPack::GetCompareMode() const {
    BushNode* rootNode;
    if (const BushPack* root = Root(&rootNode))
        return root->m_compare;
    return rootNode->m_compare;
}

LONG BushPack::Validate() const {
    // Each node validates its nested pack in turn, so this goes down the tree depth first and
    // stops at the first error.
    for (const auto& n : m_nodes)
        if (LONG r = n->Validate())
            return r;
    return 0;
}
