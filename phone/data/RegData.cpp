/*
 * Holds the values of one registry key as a tree and answers typed reads from it. A value that is
 * missing, of another type or refused by its Check method is answered by the matching GetDef
 * method. ReadRegOpt fills the tree and remembers path and root, the Set methods change the tree
 * alone, and WriteRegOpt saves it to the same place. Password names take their own path through
 * ProtectText and ReadPasw. The lock is recursive because locked methods call each other, as
 * GetStr calls ReadPasw.
 */
#include "RegData.h"

#include "DataProtect.h"
#include "ErrorRecord.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace {
const char kRuler[] = "- - - - - - - - - - - - - - - - - - - - - - - -\r\n";

// The details of a store's failure: the key path's dump, then the root handle's four bytes.
CString KeyDetails(const CString& path, HKEY root) {
    // On a 64-bit build the upper half of the handle is dropped, so the dump has four bytes
    // everywhere.
    DWORD rootValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(root));
    return HexDumpTextStr(path) + HexDumpText(&rootValue, sizeof rootValue);
}

// The decimal number at the start of the text (longest valid prefix), 0.0 when there is none.
double LeadingDouble(const char* text) {
    if (!text)
        return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    // Taken off here because from_chars accepts no plus sign.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // digits and one decimal point only: no hex, no "inf"/"nan"
    const char* q = p;
    while (*q >= '0' && *q <= '9')
        ++q;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9')
            ++q;
    }
    // an exponent belongs to the number only when digits follow it
    if ((*q == 'e' || *q == 'E') && q > p) {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            q = e;
        }
    }
    double value = 0.0;
    auto res = std::from_chars(p, q, value, std::chars_format::general);
    // An empty range and a number out of range, such as 1e999, both end as 0.0 and not as
    // infinity.
    if (res.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

CString FixedText2(double value) {
    // The largest double has 309 digits before the point; with sign, point and two decimals that
    // is 313 characters, so 400 are enough. One byte is held back for the terminator.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc())
        return CString("0.00");
    *res.ptr = '\0';
    return CString(buf);
}

// Gives the node back only if it is a BUSH_BIN whose first block has bytes, so callers may use
// Bins()[0] without another test. Null input and other types, BUSH_BIN_ENC among them, give null.
const BushNode* FirstBlock(const BushNode* node) {
    if (!node || node->Type() != BUSH_BIN || node->Bins().empty() || node->Bins()[0].Length() <= 0)
        return nullptr;
    return node;
}
} // namespace

namespace dict::phone {
// Null counts as an empty text. The result is copied into block, so the buffer from
// CryptProtectData can be released at once; if that call fails, block keeps its old content.
BOOL ProtectText(const char* text, std::vector<BYTE>& block) {
    const size_t len = text ? std::strlen(text) : 0;
    std::vector<BYTE> plain(text, text + len);
    DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.empty() ? nullptr : plain.data()};
    DATA_BLOB out{0, nullptr};
    // With this flag the call fails where it would otherwise have to show a window.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
    block.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return !block.empty();
}

// On failure text keeps what it held, since it is assigned only after the block has been opened.
BOOL UnprotectText(const BYTE* block, size_t length, CString& text) {
    if (!block || length == 0)
        return FALSE;
    // DATA_BLOB wants a writable pointer, so the const input is copied.
    std::vector<BYTE> copy(block, block + length);
    DATA_BLOB in{static_cast<DWORD>(copy.size()), copy.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
    text = CString(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    // a text ends at its first NUL, as a registry string would
    const int nul = text.Find('\0');
    if (nul >= 0)
        text = text.Left(nul);
    if (out.pbData) {
        std::memset(out.pbData, 0, out.cbData);
        LocalFree(out.pbData);
    }
    return TRUE;
}
} // namespace dict::phone

CRegData::CRegData() : m_pack(std::make_unique<BushPack>()) {}

CRegData::~CRegData() = default;

// Path and root are kept even when the load fails, so a later WriteRegOpt goes to this key.
BOOL CRegData::ReadRegOpt(ErrorSlot& slot, const char* keyPath, HKEY root) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_path = keyPath ? keyPath : "";
    m_root = root;
    const LONG rc = m_pack->LoadFromRegistry(root, m_path);
    // A key that does not exist yet is no failure: the store counts as read, and names without a
    // node get their defaults.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        NewErrorRecord(slot, ErrPoint("CRegData::ReadRegOpt_", 1), static_cast<DWORD>(rc),
                       GetWinErrText(static_cast<DWORD>(rc)), KeyDetails(m_path, root), 0);
        return FALSE;
    }
    // Registry value names ignore case, so lookups have to do the same: "recvolume" finds
    // "RecVolume".
    m_pack->SetCompareMode(BUSH_COMPARE_NOCASE);
    return TRUE;
}

BOOL CRegData::WriteRegOpt(ErrorSlot& slot) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // the save runs in one transaction: on failure the key keeps its old values
    const LONG rc = m_root ? m_pack->SaveToRegistry(m_root, m_path) : ERROR_INVALID_PARAMETER;
    if (rc != ERROR_SUCCESS) {
        NewErrorRecord(slot, ErrPoint("CRegData::WriteRegOpt_", 1), static_cast<DWORD>(rc),
                       GetWinErrText(static_cast<DWORD>(rc)), KeyDetails(m_path, m_root), 0);
        return FALSE;
    }
    return TRUE;
}

// Only the first number of the node counts. CheckInt sees the stored value, and CorrectInt then
// adjusts an accepted one; a default is returned without passing through CorrectInt.
int CRegData::GetInt(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushNode* node = m_pack->FindNode(name);
    if (!node || node->Type() != BUSH_INT || node->Ints().empty())
        return GetDefInt(name);
    const int value = node->Ints()[0];
    if (!CheckInt(name, value))
        return GetDefInt(name);
    return CorrectInt(name, value);
}

BOOL CRegData::GetBool(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushNode* node = m_pack->FindNode(name);
    if (!node || node->Type() != BUSH_INT || node->Ints().empty())
        return GetDefBool(name);
    // Any number other than 0 becomes TRUE before the check, so CheckBool sees 0 or 1 only.
    const BOOL flag = node->Ints()[0] != 0 ? TRUE : FALSE;
    return CheckBool(name, flag) ? flag : GetDefBool(name);
}

CString CRegData::GetStr(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // ReadPasw has already put the default into text for PASW_NONE, so only the unreadable case
    // needs it here. A caller that must tell an unreadable password from a missing one has to use
    // ReadPasw itself.
    if (IsPasswordName(name)) {
        CString text;
        return ReadPasw(name, text) == PASW_UNREADABLE ? GetDefStr(name) : text;
    }
    const BushNode* node = m_pack->FindNode(name);
    if (!node || node->Type() != BUSH_STR || node->Strs().empty())
        return GetDefStr(name);
    CString text(node->Strs()[0]);
    return CheckStr(name, text) ? text : GetDefStr(name);
}

// The state tells where text came from: PASW_OK for a stored password, PASW_NONE for the default,
// when there is no node or CheckStr refused the value, and PASW_UNREADABLE, with text empty, for a
// node that cannot be opened.
PaswState CRegData::ReadPasw(const char* name, CString& text) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    text.Empty();
    BushNode* node = m_pack->FindNode(name);
    if (!node) {
        text = GetDefStr(name);
        return PASW_NONE;
    }
    if (node->Type() == BUSH_STR && !node->Strs().empty()) {
        // stored in clear by an earlier version: answered, and protected in the tree at once
        CString clear(node->Strs()[0]);
        if (!CheckStr(name, clear)) {
            text = GetDefStr(name);
            return PASW_NONE;
        }
        std::vector<BYTE> block;
        // Changes the tree only; the registry keeps the clear text until WriteRegOpt. If
        // protecting fails, the node stays as it was and the password is still answered.
        if (dict::phone::ProtectText(clear, block))
            m_pack->AddNode(
                std::make_unique<BushNode>(name, block.data(), static_cast<int>(block.size()), 0));
        text = clear;
        return PASW_OK;
    }
    // A string node without any string also ends up here, and FirstBlock turns it down, so it
    // counts as unreadable.
    const BushNode* bin = FirstBlock(node);
    CString plain;
    if (!bin || !dict::phone::UnprotectText(bin->Bins()[0].Data(), bin->Bins()[0].bytes.size(), plain))
        return PASW_UNREADABLE;
    if (!CheckStr(name, plain)) {
        text = GetDefStr(name);
        return PASW_NONE;
    }
    text = plain;
    return PASW_OK;
}

// Decimal numbers are stored as text. Text without a leading number reads as 0.0, which still goes
// to CheckDouble and becomes the default only if refused there.
double CRegData::GetDouble(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushNode* node = m_pack->FindNode(name);
    if (!node || node->Type() != BUSH_STR || node->Strs().empty())
        return GetDefDouble(name);
    const double value = LeadingDouble(node->Strs()[0].c_str());
    return CheckDouble(name, value) ? value : GetDefDouble(name);
}

// Returns the stored count even when the buffer holds fewer: with 12 numbers and a capacity of 8,
// eight are copied and 12 is returned, so a caller has to limit its loop to its own capacity. A
// null buffer just asks for the count.
int CRegData::GetArr(const char* name, int* buffer, int capacity) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushNode* node = m_pack->FindNode(name);
    // CheckArr judges the whole stored array, not only the part that fits the buffer. LONG has the
    // 32 bits of an int but can be a separate type, hence the cast.
    const bool valid = node && node->Type() == BUSH_INT && !node->Ints().empty() &&
                       CheckArr(name, reinterpret_cast<const int*>(node->Ints().data()),
                                static_cast<int>(node->Ints().size()));
    if (!valid)
        return GetDefArr(name, buffer, capacity);
    const int count = static_cast<int>(node->Ints().size());
    if (buffer) {
        const int n = capacity < count ? (capacity > 0 ? capacity : 0) : count;
        for (int i = 0; i < n; ++i)
            buffer[i] = node->Ints()[static_cast<size_t>(i)];
    }
    return count;
}

// Works like GetArr, with bytes: the full length is returned, while the copy stops at the
// capacity.
int CRegData::GetBin(const char* name, BYTE* buffer, int capacity) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushNode* node = FirstBlock(m_pack->FindNode(name));
    const bool valid = node && CheckBin(name, node->Bins()[0].Data(), node->Bins()[0].Length());
    if (!valid)
        return GetDefBin(name, buffer, capacity);
    const BushBin& block = node->Bins()[0];
    const int length = block.Length();
    if (buffer) {
        // A negative capacity becomes 0; as a size_t it would turn into a huge length for memcpy.
        const int n = capacity < length ? (capacity > 0 ? capacity : 0) : length;
        if (n > 0)
            std::memcpy(buffer, block.Data(), static_cast<size_t>(n));
    }
    return length;
}

// Tests the same conditions as GetBin, so TRUE means that GetBin would answer from the stored
// block and not from the default.
BOOL CRegData::HasBin(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushNode* node = FirstBlock(m_pack->FindNode(name));
    return node && CheckBin(name, node->Bins()[0].Data(), node->Bins()[0].Length()) ? TRUE : FALSE;
}

// Stores without calling CheckInt, as the other Set methods do without their checks; a value out
// of range is noticed when it is read back.
void CRegData::SetInt(const char* name, int value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_pack->AddNode(std::make_unique<BushNode>(name, static_cast<LONG>(value)));
}

void CRegData::SetBool(const char* name, BOOL flag) {
    // The flag is stored as given; GetBool reduces it to TRUE or FALSE on reading.
    SetInt(name, flag);
}

void CRegData::SetDouble(const char* name, double value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Two decimals are kept, so 3.14159 reads back as 3.14.
    m_pack->AddNode(std::make_unique<BushNode>(name, FixedText2(value).GetString()));
}

void CRegData::SetStr(const char* name, const char* text) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Password names never reach the plain AddNode below. If protecting fails, the old node goes
    // as well, so a read gives the default and not the previous password.
    if (IsPasswordName(name)) {
        std::vector<BYTE> block;
        if (dict::phone::ProtectText(text, block))
            m_pack->AddNode(
                std::make_unique<BushNode>(name, block.data(), static_cast<int>(block.size()), 0));
        else
            m_pack->RemoveNode(name, TRUE); // never kept in clear
        return;
    }
    m_pack->AddNode(std::make_unique<BushNode>(name, text ? text : ""));
}

void CRegData::SetArr(const char* name, const int* values, int count) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An empty array is not stored: removing the node makes the next GetArr answer the default.
    if (!values || count <= 0) {
        m_pack->RemoveNode(name, TRUE);
        return;
    }
    // The node takes LONG values, so the ints are converted in a copy.
    std::vector<LONG> v(values, values + count);
    m_pack->AddNode(std::make_unique<BushNode>(name, v.data(), count));
}

void CRegData::SetBin(const char* name, const BYTE* bytes, int length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // As in SetArr, nothing to store means that the default applies again.
    if (!bytes || length <= 0) {
        m_pack->RemoveNode(name, TRUE);
        return;
    }
    m_pack->AddNode(std::make_unique<BushNode>(name, bytes, length, 0));
}

// Lists one level and calls itself for each subkey, with a ruler before and after each level.
void CRegData::DumpPack(CString& out, const BushPack& pack, int depth) {
    out += kRuler;
    try {
        int index = 0;
        for (const BushNode& node : pack) {
            // Subkeys and nodes without a line use up a number too: a value, a subkey and a value
            // show as 0 and 2.
            const int i = index++;
            if (node.Type() == BUSH_PACK) {
                out.AppendFormat("\r\nKEY [%s]\r\n", node.Name());
                // GetText starts at depth 1. A subkey found at BUSH_MAX_DEPTH is listed by name
                // only, which bounds the recursion.
                if (node.Pack() && depth < BUSH_MAX_DEPTH)
                    DumpPack(out, *node.Pack(), depth + 1);
                continue;
            }
            // Has to stay ahead of the switch: a password is shown as empty brackets whatever its
            // type, so neither clear text nor the bytes of its block get into the listing.
            if (IsPasswordName(node.Name()) && node.Type() != BUSH_EMPTY) {
                out.AppendFormat("%d: %s=[]\r\n", i, node.Name());
                continue;
            }
            switch (node.Type()) {
            case BUSH_INT:
                if (node.Ints().empty())
                    out.AppendFormat("%d: %s=\r\n", i, node.Name());
                else
                    out.AppendFormat("%d: %s=%d\r\n", i, node.Name(), static_cast<int>(node.Ints()[0]));
                break;
            case BUSH_STR:
                out.AppendFormat("%d: %s=[%s]\r\n", i, node.Name(),
                                 node.Strs().empty() ? "" : node.Strs()[0].c_str());
                break;
            case BUSH_BIN:
            case BUSH_BIN_ENC: {
                out.AppendFormat("%d: %s=[", i, node.Name());
                // Only the first block is listed, the one GetBin reads.
                if (!node.Bins().empty())
                    for (BYTE b : node.Bins()[0].bytes)
                        out.AppendFormat("%02X ", static_cast<unsigned>(b));
                out += "]\r\n";
                break;
            }
            default:
                break;
            }
        }
    } catch (const std::exception&) {
        // the listing ends here; the closing ruler still follows
    }
    out += kRuler;
}

CString CRegData::GetText() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CString out;
    DumpPack(out, *m_pack, 1);
    return out;
}

// Works in two passes: the first goes into the subkeys and gathers the names of clear passwords,
// the second replaces them. Calling AddNode inside the first loop would change the pack while it
// is being walked.
BOOL CRegData::ProtectPack(BushPack& pack, int depth) {
    BOOL changed = FALSE;
    std::vector<CString> clear;
    for (BushNode& node : pack) {
        if (node.Type() == BUSH_PACK) {
            if (node.Pack() && depth < BUSH_MAX_DEPTH && ProtectPack(*node.Pack(), depth + 1))
                changed = TRUE;
        } else if (node.Type() == BUSH_STR && IsPasswordName(node.Name())) {
            clear.emplace_back(node.Name());
        }
    }
    for (const CString& name : clear) {
        // Looked up afresh for each name, because an earlier AddNode may have moved the nodes.
        const BushNode* node = pack.FindNode(name);
        std::vector<BYTE> block;
        // A password that cannot be protected stays as it is and does not count as a change.
        if (!node || !dict::phone::ProtectText(node->Strs().empty() ? "" : node->Strs()[0].c_str(), block))
            continue;
        pack.AddNode(std::make_unique<BushNode>(name, block.data(), static_cast<int>(block.size()), 0));
        changed = TRUE;
    }
    return changed;
}

// TRUE means that at least one password in the tree was replaced; the caller then has to call
// WriteRegOpt for the registry to lose the clear text.
BOOL CRegData::ProtectClearPasswords() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return ProtectPack(*m_pack, 1);
}

// CRegData itself corrects nothing, so a value that passed CheckInt is answered unchanged.
int CRegData::CorrectInt(const char*, int value) {
    return value;
}
// CRegData itself knows no password names, so its strings are stored, read and listed in clear.
BOOL CRegData::IsPasswordName(const char*) const {
    return FALSE;
}
