/*
 * Turns one profile into the bytes of an export file and back. An export is built as a pack, then
 * written as a header followed by the pack's stream. Reading goes the other way: the header must
 * pass before the stream reader sees a byte, and the caller's pack is filled only after the whole
 * input has been accepted. The version is looked up in the pack afterwards.
 */
#include "ProfileFile.h"

#include "BushNode.h"
#include "BushStream.h"

#include <cstring>

namespace dict::options {

CString ProfileMagic(const CString& prodName) {
    return prodName + "-profile";
}

namespace {
// Drops the protected values of a pack and of every pack below it.
void StripProtected(BushPack& pack) {
    // The nodes are collected first and removed after the loop, because removing one while
    // iterating would disturb the iteration.
    std::vector<const BushNode*> drop;
    for (BushNode& node : pack) {
        if (node.Type() == BUSH_BIN_ENC)
            drop.push_back(&node);
        else if (node.Type() == BUSH_PACK && node.Pack())
            StripProtected(*node.Pack());
    }
    for (const BushNode* node : drop)
        pack.RemoveNodeOf(node, TRUE);
}
} // namespace

BushPack MakeProfileExport(const BushNode& profile, int major, int minor) {
    BushPack root;
    root.SetEncryption(0);
    // The profile comes in as const, so the stripping works on a copy, and does so before the copy
    // is handed over to the root.
    auto copy = std::make_unique<BushNode>(profile);
    if (copy->Type() == BUSH_PACK && copy->Pack())
        StripProtected(*copy->Pack());
    root.AddNode(std::move(copy));
    BushPack version;
    version.SetEncryption(0);
    version.AddNode(std::make_unique<BushNode>("MajorVer", static_cast<LONG>(major)));
    version.AddNode(std::make_unique<BushNode>("MinorVer", static_cast<LONG>(minor)));
    root.AddNode(std::make_unique<BushNode>("OptionVersion", version));
    return root;
}

long WriteProfileFile(const CString& magic, const BushPack& root, std::vector<BYTE>& out) {
    // The length counts the NUL: "Recorder-profile" has 16 characters and gives 17, stored as 00
    // 00 00 11 in hex.
    const size_t l = static_cast<size_t>(magic.GetLength()) + 1;
    std::vector<BYTE> bytes(4 + l);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<BYTE>(l >> (24 - 8 * i));
    std::memcpy(bytes.data() + 4, magic.GetString(), l);
    // The stream is appended behind the header in a local buffer, so `out` keeps its old content
    // when the writer refuses.
    const long written = BushStreamWritePack(root, bytes, "", 0);
    if (written < 0)
        return written;
    out = std::move(bytes);
    return static_cast<long>(out.size());
}

ProfileReadResult ReadProfileFile(const BYTE* data, size_t len, const CString& magic, BushPack& root,
                                  long& streamResult) {
    root.Clear();
    streamResult = 0;
    if (!data || len < 4 || len > kMaxProfileFile)
        return ProfileReadResult::BadHeader;
    const size_t l = (size_t{data[0]} << 24) | (size_t{data[1]} << 16) | (size_t{data[2]} << 8) | data[3];
    // `len - 4` cannot wrap, since shorter input was refused above. With L = 17 a file of 21 bytes
    // still passes and leaves 0 bytes for the stream.
    if (l == 0 || l >= 100 || l >= len || len - 4 < l)
        return ProfileReadResult::BadHeader;
    const char* text = reinterpret_cast<const char*>(data + 4);
    // The last byte is tested first, so that strlen is sure to stop inside the text. Its result
    // then refuses an earlier NUL.
    if (text[l - 1] != '\0' || std::strlen(text) != l - 1 || magic != text)
        return ProfileReadResult::BadHeader;
    BushPack read;
    const size_t rest = len - 4 - l;
    const long got = BushStreamReadPack(read, data + 4 + l, rest, nullptr, 0);
    if (got < 0) {
        streamResult = got;
        return ProfileReadResult::BadStream;
    }
    // bytes after the pack mean a damaged or foreign file
    if (static_cast<size_t>(got) != rest)
        return ProfileReadResult::BadHeader;
    root = std::move(read);
    return ProfileReadResult::Ok;
}

int ProfileFileVersion(const BushPack& root) {
    auto value = [&](const char* name) {
        const BushNode* n = root.FindPath((CString("OptionVersion\\") + name).GetString(), FALSE);
        return n && n->Type() == BUSH_INT && !n->Ints().empty() ? static_cast<int>(n->Ints()[0]) : 0;
    };
    // Versions 2 and 41 give 241.
    return value("MajorVer") * 100 + value("MinorVer");
}
} // namespace dict::options
