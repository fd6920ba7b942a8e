/*
 * Holds the typed values of one tree node and maintains its links to packs. m_type tells which
 * value vector is in use, and a change of kind clears them all first, so old values do not linger
 * under the new type. A pack points to its node through m_owner and a node to its pack through
 * m_parent; the compare mode is found by climbing these links in turn to the root. Copies go
 * through Assign, which duplicates nested packs in depth.
 */
#include "BushNode.h"
#include "BushPack.h"

BushNode::BushNode() = default;

BushNode::BushNode(const char* name, const BushPack& pack) : m_name(name ? name : "") {
    AddPack(std::make_unique<BushPack>(pack));
}

// The braces make a vector with one element; parentheses would make a vector of that many zeros.
BushNode::BushNode(const char* name, LONG value)
    : m_type(BUSH_INT), m_name(name ? name : ""), m_ints{value} {}

BushNode::BushNode(const char* name, const LONG* values, int count)
    : m_type(BUSH_INT), m_name(name ? name : "") {
    if (values && count > 0)
        m_ints.assign(values, values + count);
}

BushNode::BushNode(const char* name, const char* str)
    : m_type(BUSH_STR), m_name(name ? name : ""), m_strs{std::string(str ? str : "")} {}

// A negative length or null bytes still give one block, an empty one, so Count() is 1.
BushNode::BushNode(const char* name, const void* bytes, int len, int enc)
    : m_type(enc ? BUSH_BIN_ENC : BUSH_BIN), m_name(name ? name : "") {
    m_bins.emplace_back(bytes, len > 0 ? static_cast<size_t>(len) : 0);
}

BushNode::BushNode(const BushNode& src) {
    Assign(src);
}

BushNode::BushNode(const char* name, const BushNode& src) {
    Assign(src);
    // Assign copies the source's name too, so the new name has to be set after it.
    SetName(name);
}

BushNode& BushNode::operator=(const BushNode& src) {
    if (this != &src)
        Assign(src);
    return *this;
}

BushNode::~BushNode() = default;

void BushNode::FreeValues() {
    m_packs.clear();
    m_ints.clear();
    m_strs.clear();
    m_bins.clear();
}

void BushNode::Assign(const BushNode& src) {
    if (this == &src)
        return;
    // Copy first: the source may live inside this node's own tree.
    std::vector<std::unique_ptr<BushPack>> packs;
    for (const auto& p : src.m_packs)
        packs.push_back(p ? std::make_unique<BushPack>(*p) : nullptr);
    std::vector<LONG> ints = src.m_ints;
    std::vector<std::string> strs = src.m_strs;
    std::vector<BushBin> bins = src.m_bins;
    std::string name = src.m_name;
    LONG type = src.m_type;
    LONG compare = src.m_compare;

    // From here on src may be gone, since clearing m_packs destroys the nodes nested below; only
    // the local copies may be read.
    FreeValues();
    m_type = type;
    m_compare = compare;
    m_name = std::move(name);
    m_packs = std::move(packs);
    // BushPack's copy constructor does not set the owner, and without this link the climb to the
    // root would stop at the nested pack.
    for (auto& p : m_packs)
        if (p)
            p->m_owner = this;
    m_ints = std::move(ints);
    m_strs = std::move(strs);
    m_bins = std::move(bins);
    // A node that sits in a pack stays there: its parent link is the pack's entry, not a value.
}

LONG BushNode::Count() const {
    switch (m_type) {
    case BUSH_PACK:
        return static_cast<LONG>(m_packs.size());
    case BUSH_INT:
        return static_cast<LONG>(m_ints.size());
    case BUSH_STR:
        return static_cast<LONG>(m_strs.size());
    case BUSH_BIN:
    case BUSH_BIN_ENC:
        return static_cast<LONG>(m_bins.size());
    default:
        return 0;
    }
}

BushPack* BushNode::Pack(int i) const {
    if (m_type != BUSH_PACK || i < 0 || static_cast<size_t>(i) >= m_packs.size())
        return nullptr;
    return m_packs[static_cast<size_t>(i)].get();
}

void BushNode::MakeEmpty() {
    FreeValues();
    m_type = BUSH_EMPTY;
}

// Taking the vector by value lets a caller pass this node's own Ints(): the copy is made before
// FreeValues clears them.
void BushNode::SetInts(std::vector<LONG> values) {
    FreeValues();
    m_type = BUSH_INT;
    m_ints = std::move(values);
}

void BushNode::SetStrs(std::vector<std::string> values) {
    FreeValues();
    m_type = BUSH_STR;
    m_strs = std::move(values);
}

void BushNode::SetBins(LONG type, std::vector<BushBin> values) {
    FreeValues();
    m_type = type == BUSH_BIN_ENC ? BUSH_BIN_ENC : BUSH_BIN;
    m_bins = std::move(values);
}

void BushNode::AddPack(std::unique_ptr<BushPack> pack) {
    if (m_type != BUSH_PACK) {
        FreeValues();
        m_type = BUSH_PACK;
    }
    // A null pack adds no value, but the node has become a pack node by now.
    if (!pack)
        return;
    pack->m_owner = this;
    m_packs.push_back(std::move(pack));
}

void BushNode::SetCompareMode(LONG mode) {
    // Only the root's field is written, which changes the mode for the whole tree and not just for
    // this node.
    const BushNode* n = this;
    while (n->m_parent) {
        BushPack* p = n->m_parent;
        if (!p->m_owner) {
            p->m_compare = mode;
            return;
        }
        n = p->m_owner;
    }
    const_cast<BushNode*>(n)->m_compare = mode;
}

LONG BushNode::GetCompareMode() const {
    const BushNode* n = this;
    while (n->m_parent) {
        const BushPack* p = n->m_parent;
        if (!p->m_owner)
            return p->m_compare;
        n = p->m_owner;
    }
    return n->m_compare;
}

LONG BushNode::Validate() const {
    if (m_name.empty())
        return ERROR_INVALID_DATA;
    if (m_type == BUSH_PACK) {
        // AddPack does not limit the number of packs, so the limit of one is checked here; a pack
        // node without a pack passes.
        if (m_packs.size() > 1)
            return ERROR_INVALID_DATA;
        if (m_packs.size() == 1 && m_packs[0])
            return m_packs[0]->Validate();
    }
    return 0;
}
