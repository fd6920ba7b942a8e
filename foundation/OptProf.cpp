/*
 * Keeps numbered option profiles in a tree of packs, loads and saves that tree in the registry,
 * and answers typed option look-ups from it. A look-up takes the first node of the wanted name
 * from a fixed order of layers, and falls back to the default if that node has the wrong type or
 * fails its check. Entry points such as SetInt or GetProfName take a lock and then call helpers
 * ending in NL, which expect it to be held. A thread that already holds the store passes through
 * nested locks, so entry points can call one another. ReadRegOpt sets the root and path that
 * WriteRegOpt saves to, so it has to run first.
 */
#include "OptProf.h"

#include "ErrorRecord.h"
#include "Registry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {
const char kActiveProf[] = "ActiveProf";
const char kStartupProf[] = "StartupProf";
const char kNameProf[] = "NameProf";
const char kNoteProf[] = "NoteProf";
const char kReadProf[] = "ReadProf";
const char kOptions[] = "Options";
const char kUserOptionsKey[] = "\\UserOptions";

// The locks this thread holds, innermost last: (store, exclusive).
struct Held {
    const COptProf* store;
    bool exclusive;
};
// One list per thread, so it needs no lock of its own. It can hold entries for several stores,
// which is why each entry names its store.
thread_local std::vector<Held> t_held;

// Anything other than the exact mode compares without regard to case.
bool NamesEqual(const char* a, const char* b, LONG mode) {
    return mode == BUSH_COMPARE_EXACT ? std::strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

// A profile's node name, its id in decimal (asked for by every option look-up).
CString IdName(int id) {
    // Sixteen characters are enough for the longest int, -2147483648, which takes 11. to_chars
    // writes no terminator, so the length is passed on explicitly.
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, id);
    return CString(text, static_cast<int>(r.ptr - text));
}

// Callers use this before they follow Pack(0), so setting nodes such as ActiveProf, which sit
// beside the profiles in the same tree, are passed over.
bool IsPackNode(const BushNode& n) {
    return n.Type() == BUSH_PACK && n.Pack(0) != nullptr;
}

// The first string of a str node, "" for anything else.
CString StrOf(const BushNode* n) {
    if (!n || n->Type() != BUSH_STR || n->Strs().empty())
        return CString();
    return CString(n->Strs()[0]);
}

// The first integer of an int node, or the fallback.
int IntOf(const BushNode* n, int fallback) {
    if (!n || n->Type() != BUSH_INT || n->Ints().empty())
        return fallback;
    return n->Ints()[0];
}

// Details of a registry failure: the key path and the root handle's 4 bytes.
CString RegDetails(const char* path, HKEY root) {
    // Cut to 32 bits so that the dump is 4 bytes long on 64-bit builds as well.
    const DWORD handle = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(root));
    return HexDumpTextSz(path) + HexDumpText(&handle, sizeof handle);
}
} // namespace

namespace dict {
// Walks the pack with iterators and not with the FirstNode/NextNode cursor, so look-ups under a
// shared lock do not disturb each other. A null pack gives null, which lets callers pass the
// result of ProfPackNL straight in. The pack's own compare mode decides about case, and nodes
// without a name are skipped.
const BushNode* FindNodeConst(const BushPack* pack, const char* name) {
    if (!pack || !name || !*name)
        return nullptr;
    const LONG mode = pack->GetCompareMode();
    for (const BushNode& n : *pack)
        if (n.HasName() && NamesEqual(n.Name(), name, mode))
            return &n;
    return nullptr;
}

// Reads the number at the start and ignores what follows: "12abc" gives 12, and text without a
// leading number, such as "ActiveProf", gives 0. Values outside int are clamped, so "5000000000"
// gives INT_MAX. A node name that is not a number therefore looks like id 0, and callers that want
// profiles must test IsPackNode as well.
int LeadingInt(const char* text) {
    if (!text)
        return 0;
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

double LeadingDouble(const char* text) {
    if (!text)
        return 0.0;
    // from_chars skips neither white space nor a plus sign, so both are handled by hand here. It
    // also ignores the locale, so the decimal separator is a point on every system.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // from_chars would accept a minus by itself, so without this test "+-5" would be read as -5
    // instead of 0.
    if (*text == '+' || *text == '-')
        return 0.0;
    double v = 0.0;
    const char* end = text + std::strlen(text);
    const auto res = std::from_chars(text, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        v = HUGE_VAL;
    else if (res.ec != std::errc())
        return 0.0;
    return negative ? -v : v;
}

CString FormatFixed2(double value) {
    // The largest double has 309 digits before the point; with sign, point and two decimals that
    // is 313 characters, so the buffer holds any value. For example, 2.5 becomes "2.50".
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc())
        return CString("0.00");
    return CString(buf, static_cast<int>(res.ptr - buf));
}
} // namespace dict

// ---------------------------------------------------------------------------------------------
// Locking

bool COptProf::HeldByThisThread() const {
    return std::any_of(t_held.begin(), t_held.end(), [this](const Held& h) { return h.store == this; });
}

// Returns true if this call took the lock and must be paired with Release, false if the thread
// already held the store.
bool COptProf::Acquire(bool exclusive) const {
    // Re-entry: a thread that holds the store in any mode goes on under that hold. (A reader
    // cannot upgrade; nothing in the store asks for a change from inside a look-up.)
    if (HeldByThisThread())
        return false;
    {
        // The gate is held while waiting for m_lock. A waiting writer thus keeps new readers
        // queued behind it, and a steady stream of readers cannot starve it. Release does not take
        // the gate, so the readers already inside can leave. Because of the gate a nested lock
        // must return above: a reader queuing again behind a waiting writer would block both for
        // good.
        std::lock_guard<std::mutex> gate(m_gate);
        if (exclusive)
            m_lock.lock();
        else
            m_lock.lock_shared();
    }
    t_held.push_back({this, exclusive});
    return true;
}

void COptProf::Release(bool exclusive) const {
    for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
        if (it->store == this) {
            // base() of a reverse iterator points one element further on, so the iterator is
            // advanced once to hit the same entry. The search runs from the back to find the
            // innermost hold of this store.
            t_held.erase(std::next(it).base());
            break;
        }
    }
    if (exclusive)
        m_lock.unlock();
    else
        m_lock.unlock_shared();
}

// m_locked is false for a nested lock, so its destructor does nothing and the outermost one ends
// the hold.
COptProf::WriteLock::WriteLock(const COptProf& store) : m_store(store), m_locked(store.Acquire(true)) {}

COptProf::WriteLock::~WriteLock() {
    if (m_locked)
        m_store.Release(true);
}

// The shared counterpart of WriteLock. Not copyable, since two copies would release the same hold
// twice.
class COptProf::ReadLock {
public:
    explicit ReadLock(const COptProf& store) : m_store(store), m_locked(store.Acquire(false)) {}
    ~ReadLock() {
        if (m_locked)
            m_store.Release(false);
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    const COptProf& m_store;
    bool m_locked;
};

// ---------------------------------------------------------------------------------------------
// Construction, virtual defaults

COptProf::COptProf() : m_profiles(std::make_unique<BushPack>()), m_cmdLine(std::make_unique<BushPack>()) {
    // Command line options are found whatever their case.
    m_cmdLine->SetCompareMode(BUSH_COMPARE_NOCASE);
}

COptProf::~COptProf() = default;

// The defaults of the virtual hooks do nothing: text passes through unchanged, and with no user
// options SplitUserOptions moves nothing out of the common set.
void COptProf::ParseCmdLine(char**, int) {}
CString COptProf::CorrectStr(const char*, const CString& text) {
    return text;
}
BOOL COptProf::IsUserOption(const char*) const {
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Unlocked helpers (the caller holds the lock)

BushPack* COptProf::ProfPackNL(int id) const {
    // Null both for an unknown id and for a node of that name that is no pack.
    const BushNode* n = dict::FindNodeConst(m_profiles.get(), IdName(id));
    return n && IsPackNode(*n) ? n->Pack(0) : nullptr;
}

// The stored active id, but only if that profile still exists. A missing node, a wrong type or a
// deleted profile all give -1.
int COptProf::ActiveIdNL() const {
    const BushNode* n = dict::FindNodeConst(m_profiles.get(), kActiveProf);
    if (!n || n->Type() != BUSH_INT || n->Ints().empty())
        return -1;
    const int id = n->Ints()[0];
    return ProfPackNL(id) ? id : -1;
}

// Falls back to the first profile in the tree that is not the general one. It changes nothing, so
// it may run under a shared lock, unlike ActiveProfPackNL, which also stores the choice.
int COptProf::ResolveActiveNL() const {
    const int id = ActiveIdNL();
    if (id != -1)
        return id;
    for (const BushNode& n : *m_profiles)
        if (IsPackNode(n) && dict::LeadingInt(n.Name()) != OPT_GENERAL_PROF)
            return dict::LeadingInt(n.Name());
    return -1;
}

// Repairs the active id as well as reading it, so the caller needs the exclusive lock. With stored
// id 5 deleted and profiles 2 and 3 left, it stores 2. With no ordinary profile left, it creates
// profile 0 and makes that active.
BushPack* COptProf::ActiveProfPackNL() {
    int id = ActiveIdNL();
    if (id == -1) {
        id = ResolveActiveNL();
        if (id != -1) {
            SetIntNodeNL(kActiveProf, id);
        } else {
            id = 0;
            SetIntNodeNL(kActiveProf, 0);
            BushPack prof;
            prof.AddNode(std::make_unique<BushNode>(kNameProf, "Your profile"));
            m_profiles->AddNode(std::make_unique<BushNode>("0", prof));
        }
    }
    return ProfPackNL(id);
}

BushPack* COptProf::GeneralProfPackNL() {
    if (BushPack* p = ProfPackNL(OPT_GENERAL_PROF))
        return p;
    BushPack prof;
    prof.AddNode(std::make_unique<BushNode>(kNameProf, "General profile (999999)"));
    m_profiles->AddNode(std::make_unique<BushNode>(IdName(OPT_GENERAL_PROF), prof));
    return ProfPackNL(OPT_GENERAL_PROF);
}

// Gives the Options pack of a profile and adds an empty one if there is none, so this too needs
// the exclusive lock.
BushPack* COptProf::OptionsOfNL(BushPack* prof) {
    if (!prof)
        return nullptr;
    const BushNode* n = dict::FindNodeConst(prof, kOptions);
    if (n && IsPackNode(*n))
        return n->Pack(0);
    prof->AddNode(std::make_unique<BushNode>(kOptions, BushPack()));
    // Looked up again because the pack to hand out is the one inside the tree, not the temporary
    // used to build the node.
    n = dict::FindNodeConst(prof, kOptions);
    return n ? n->Pack(0) : nullptr;
}

void COptProf::SetIntNodeNL(const char* name, int value) {
    m_profiles->AddNode(std::make_unique<BushNode>(name, static_cast<LONG>(value)));
}

// Tests without changing anything whether EnsurePacks would have work to do. A stored active id
// that leads nowhere counts as not ready, so the next look-up repairs it.
bool COptProf::PacksReady() const {
    auto hasOptions = [](const BushPack* prof) {
        const BushNode* n = dict::FindNodeConst(prof, kOptions);
        return n && IsPackNode(*n);
    };
    const BushPack* general = ProfPackNL(OPT_GENERAL_PROF);
    if (!general || !hasOptions(general))
        return false;
    const int active = ActiveIdNL();
    return active != -1 && hasOptions(ProfPackNL(active));
}

void COptProf::EnsurePacks() {
    OptionsOfNL(GeneralProfPackNL());
    OptionsOfNL(ActiveProfPackNL());
}

// The order is override pack, command line, general profile, active profile. An option held as 5
// in the general profile and as 7 in the active one is thus read as 5. The type of the node is not
// looked at, so a node of the wrong type in an upper layer hides a good one further down, and the
// getter then uses its default.
const BushNode* COptProf::FindLayerNode(const char* name) const {
    if (m_override)
        if (const BushNode* n = dict::FindNodeConst(m_override, name))
            return n;
    if (const BushNode* n = dict::FindNodeConst(m_cmdLine.get(), name))
        return n;
    auto optionsOf = [](const BushPack* prof) -> const BushPack* {
        const BushNode* n = dict::FindNodeConst(prof, kOptions);
        return n && IsPackNode(*n) ? n->Pack(0) : nullptr;
    };
    if (const BushNode* n = dict::FindNodeConst(optionsOf(ProfPackNL(OPT_GENERAL_PROF)), name))
        return n;
    const int active = ResolveActiveNL();
    if (active != -1)
        if (const BushNode* n = dict::FindNodeConst(optionsOf(ProfPackNL(active)), name))
            return n;
    return nullptr;
}

// Runs a look-up. The body only reads; when the packs a first look-up creates are still
// missing, they are created under the exclusive lock first.
template <typename F> auto COptProf::LookUp(F&& body) {
    // Inside an existing hold no lock is taken. Packs are created only if that hold is exclusive;
    // under a shared one the body runs with what is there, since FindLayerNode copes with missing
    // packs.
    if (HeldByThisThread()) {
        if (t_held.back().store == this && t_held.back().exclusive && !PacksReady())
            EnsurePacks();
        return body();
    }
    {
        // The inner block ends the shared hold before the write lock is asked for. If it were
        // still held, Acquire would take the request for re-entry and EnsurePacks would change the
        // tree under a shared lock. Another thread may create the packs in between; that does no
        // harm, as EnsurePacks adds only what is missing.
        ReadLock lock(*this);
        if (PacksReady())
            return body();
    }
    WriteLock lock(*this);
    EnsurePacks();
    return body();
}

// ---------------------------------------------------------------------------------------------
// Persistence

void COptProf::SetProfiles(const BushPack& profiles) {
    WriteLock lock(*this);
    m_profiles = std::make_unique<BushPack>(profiles);
}

BushPack COptProf::GetProfiles() const {
    WriteLock lock(*this); // copying walks the packs and moves no cursor, but keep writers out
    return BushPack(*m_profiles);
}

// Moves the options for which IsUserOption is true out of common and into user, under the same
// profile names. Both packs are changed, so WriteRegOpt passes a copy of the live tree. Profiles
// without such options get no node in user.
void COptProf::SplitUserOptions(BushPack& common, BushPack& user) const {
    user.Clear();
    for (BushNode& prof : common) {
        if (!IsPackNode(prof))
            continue;
        const BushNode* optNode = dict::FindNodeConst(prof.Pack(0), kOptions);
        if (!optNode || !IsPackNode(*optNode))
            continue;
        BushPack* opts = optNode->Pack(0);
        BushPack mine;
        for (BushNode* n = opts->FirstNode(); n;) {
            if (n->HasName() && IsUserOption(n->Name())) {
                mine.AddNode(opts->RemoveCurrent(FALSE));
                // The loop relies on the cursor standing on the following node after the removal.
                // Calling NextNode here as well would skip one option.
                n = opts->CurrentNode();
            } else {
                n = opts->NextNode();
            }
        }
        if (mine.Count() > 0) {
            BushPack profCopy;
            profCopy.AddNode(std::make_unique<BushNode>(kOptions, mine));
            user.AddNode(std::make_unique<BushNode>(prof.Name(), profCopy));
        }
    }
}

// Puts the options split off earlier back into the profiles with the same id. The general profile
// is created on demand, while an ordinary one is not brought back just because the user still has
// options for it.
void COptProf::MergeUserOptions(const BushPack& user) {
    WriteLock lock(*this);
    for (const BushNode& uprof : user) {
        if (!IsPackNode(uprof))
            continue;
        const BushNode* uopts = dict::FindNodeConst(uprof.Pack(0), kOptions);
        if (!uopts || !IsPackNode(*uopts))
            continue;
        const int id = dict::LeadingInt(uprof.Name());
        BushPack* prof = ProfPackNL(id);
        if (!prof && id == OPT_GENERAL_PROF)
            prof = GeneralProfPackNL();
        if (!prof)
            continue; // the profile was deleted meanwhile
        BushPack* opts = OptionsOfNL(prof);
        // Names are tested again, so an ordinary option found under the user's key cannot replace
        // the shared one.
        for (const BushNode& n : *uopts->Pack(0))
            if (n.HasName() && IsUserOption(n.Name()))
                opts->AddNode(std::make_unique<BushNode>(n));
    }
}

// Replaces the whole tree with what the registry holds. A missing key is no error: it leaves
// m_profilesMissing TRUE, and a first profile is created at the end. Other errors go to
// theLastError and give FALSE.
BOOL COptProf::ReadRegOpt(const char* productKey, HKEY root) {
    WriteLock lock(*this);
    // Set before loading, because WriteRegOpt saves to these even if the load fails.
    m_productKey = productKey ? productKey : "";
    m_keyPath = m_productKey + "\\Profiles";
    m_root = root;
    m_profiles = std::make_unique<BushPack>();
    const LONG rc = m_profiles->LoadFromRegistry(root, m_keyPath);
    m_profiles->SetCompareMode(BUSH_COMPARE_NOCASE);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        theLastError.Set("COptProf::ReadRegOpt_1", static_cast<DWORD>(rc), GetWinErrText(rc),
                         RegDetails(m_keyPath, root), 0);
        return FALSE;
    }
    m_profilesMissing = rc == ERROR_FILE_NOT_FOUND ? TRUE : FALSE;

    if (root == HKEY_LOCAL_MACHINE) {
        // One option set for all users: another user's trace and path options stay theirs.
        BushPack others;
        // The options split off here are dropped when others goes out of scope; the current user's
        // own ones are merged in below.
        SplitUserOptions(*m_profiles, others);
        const CString userPath = m_productKey + kUserOptionsKey;
        BushPack mine;
        const LONG urc = mine.LoadFromRegistry(HKEY_CURRENT_USER, userPath);
        if (urc != ERROR_SUCCESS && urc != ERROR_FILE_NOT_FOUND) {
            theLastError.Set("COptProf::ReadRegOpt_2", static_cast<DWORD>(urc), GetWinErrText(urc),
                             RegDetails(userPath, HKEY_CURRENT_USER), 0);
            // The shared profiles are already loaded, so the store is left with a valid active
            // profile even though FALSE is returned.
            ActiveProfPackNL();
            return FALSE;
        }
        MergeUserOptions(mine);
    }

    // Picks the active profile: first the one requested by name, then the startup profile,
    // otherwise the stored id stays. The general profile is never picked here, and a startup id
    // whose profile was deleted is ignored.
    if (m_profilesEnabled) {
        int id = -1;
        if (!m_requestedProf.IsEmpty()) {
            for (const BushNode& n : *m_profiles) {
                if (IsPackNode(n) &&
                    StrOf(dict::FindNodeConst(n.Pack(0), kNameProf)).CompareNoCase(m_requestedProf) == 0) {
                    id = dict::LeadingInt(n.Name());
                    break;
                }
            }
        }
        if (id != -1 && id != OPT_GENERAL_PROF) {
            SetIntNodeNL(kActiveProf, id);
        } else {
            const int startup = IntOf(dict::FindNodeConst(m_profiles.get(), kStartupProf), -1);
            if (startup != -1 && startup != OPT_GENERAL_PROF && ProfPackNL(startup))
                SetIntNodeNL(kActiveProf, startup);
        }
    }
    // Covers the cases in which the id chosen or stored above is missing or leads to no profile.
    ActiveProfPackNL();
    return TRUE;
}

// Under HKEY_LOCAL_MACHINE the tree is written in two parts, the shared options to the product's
// key and the user's own to HKEY_CURRENT_USER. The shared part goes first, so if it fails the
// user's key is not touched.
BOOL COptProf::WriteRegOpt() {
    WriteLock lock(*this);
    if (m_root == HKEY_LOCAL_MACHINE) {
        BushPack common(*m_profiles);
        BushPack mine;
        SplitUserOptions(common, mine);
        LONG rc = common.SaveToRegistry(m_root, m_keyPath);
        if (rc != ERROR_SUCCESS) {
            theLastError.Set("COptProf::WriteRegOpt_1", static_cast<DWORD>(rc), GetWinErrText(rc),
                             RegDetails(m_keyPath, m_root), 0);
            return FALSE;
        }
        const CString userPath = m_productKey + kUserOptionsKey;
        rc = mine.SaveToRegistry(HKEY_CURRENT_USER, userPath);
        if (rc != ERROR_SUCCESS) {
            theLastError.Set("COptProf::WriteRegOpt_2", static_cast<DWORD>(rc), GetWinErrText(rc),
                             RegDetails(userPath, HKEY_CURRENT_USER), 0);
            return FALSE;
        }
        return TRUE;
    }
    const LONG rc = m_profiles->SaveToRegistry(m_root, m_keyPath);
    if (rc != ERROR_SUCCESS) {
        theLastError.Set("COptProf::WriteRegOpt_1", static_cast<DWORD>(rc), GetWinErrText(rc),
                         RegDetails(m_keyPath, m_root), 0);
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Look-up

int COptProf::GetInt(const char* name) {
    return LookUp([&]() -> int {
        const BushNode* n = FindLayerNode(name);
        if (n && n->Type() == BUSH_INT && !n->Ints().empty() && CheckInt(name, n->Ints()[0]))
            return n->Ints()[0];
        return GetDefInt(name);
    });
}

BOOL COptProf::GetBool(const char* name) {
    return LookUp([&]() -> BOOL {
        const BushNode* n = FindLayerNode(name);
        if (n && n->Type() == BUSH_INT && !n->Ints().empty()) {
            // Brought to TRUE or FALSE before the check, so a stored 5 is checked and returned as
            // TRUE.
            const BOOL v = n->Ints()[0] != 0 ? TRUE : FALSE;
            if (CheckBool(name, v))
                return v;
        }
        return GetDefBool(name) ? TRUE : FALSE;
    });
}

double COptProf::GetDouble(const char* name) {
    return LookUp([&]() -> double {
        const BushNode* n = FindLayerNode(name);
        // Doubles are stored as text, as SetDouble writes them, so an integer node does not count
        // here.
        if (n && n->Type() == BUSH_STR && !n->Strs().empty()) {
            const double v = dict::LeadingDouble(n->Strs()[0].c_str());
            if (CheckDouble(name, v))
                return v;
        }
        return GetDefDouble(name);
    });
}

CString COptProf::GetStr(const char* name) {
    return LookUp([&]() -> CString {
        const BushNode* n = FindLayerNode(name);
        if (n && n->Type() == BUSH_STR && !n->Strs().empty()) {
            CString v(n->Strs()[0]);
            if (CheckStr(name, v))
                return CorrectStr(name, v);
        }
        // Defaults go through CorrectStr too, so callers get corrected text either way.
        return CorrectStr(name, GetDefStr(name));
    });
}

// Returns the full stored count, not the number copied. With 5 stored values and a capacity of 3,
// three are copied and 5 is returned, so a caller can pass a null buffer to learn the size first.
int COptProf::GetArr(const char* name, int* buffer, int capacity) {
    return LookUp([&]() -> int {
        const BushNode* n = FindLayerNode(name);
        if (n && n->Type() == BUSH_INT && !n->Ints().empty()) {
            const auto& v = n->Ints();
            const int count = static_cast<int>(v.size());
            if (CheckArr(name, v.data(), count)) {
                if (buffer && capacity > 0)
                    std::copy_n(v.begin(), std::min(count, capacity), buffer);
                return count;
            }
        }
        return GetDefArr(name, buffer, capacity);
    });
}

int COptProf::GetBin(const char* name, BYTE* buffer, int capacity) {
    return LookUp([&]() -> int {
        const BushNode* n = FindLayerNode(name);
        // An empty blob counts as not stored and leads to the default. As in GetArr, the length
        // returned may exceed the capacity.
        if (n && n->Type() == BUSH_BIN && !n->Bins().empty() && n->Bins()[0].Length() > 0) {
            const BushBin& b = n->Bins()[0];
            if (CheckBin(name, b.Data(), b.Length())) {
                if (buffer && capacity > 0)
                    std::copy_n(b.bytes.begin(), std::min(b.Length(), static_cast<LONG>(capacity)), buffer);
                return b.Length();
            }
        }
        return GetDefBin(name, buffer, capacity);
    });
}

// Reports on the override, the command line and the active profile. The general profile is left
// out, so an option can have a value through GetInt and still give FALSE here. Nothing is created,
// hence the plain read lock.
BOOL COptProf::IsStored(const char* name) {
    ReadLock lock(*this);
    if (m_override && dict::FindNodeConst(m_override, name))
        return TRUE;
    if (dict::FindNodeConst(m_cmdLine.get(), name))
        return TRUE;
    const int active = ResolveActiveNL();
    if (active == -1)
        return FALSE;
    const BushNode* opts = dict::FindNodeConst(ProfPackNL(active), kOptions);
    return opts && IsPackNode(*opts) && dict::FindNodeConst(opts->Pack(0), name) ? TRUE : FALSE;
}

// Takes ownership of the node at once, so it is freed even if no pack is found to hold it. The
// general flag selects the general profile instead of the active one.
void COptProf::StoreNL(BushNode* node, BOOL general) {
    std::unique_ptr<BushNode> owned(node);
    BushPack* opts = OptionsOfNL(general ? GeneralProfPackNL() : ActiveProfPackNL());
    if (opts)
        opts->AddNode(std::move(owned));
}

void COptProf::SetInt(const char* name, int value, BOOL general) {
    WriteLock lock(*this);
    StoreNL(new BushNode(name, static_cast<LONG>(value)), general);
}

void COptProf::SetBool(const char* name, BOOL value, BOOL general) {
    WriteLock lock(*this);
    StoreNL(new BushNode(name, static_cast<LONG>(value)), general);
}

void COptProf::SetDouble(const char* name, double value, BOOL general) {
    WriteLock lock(*this);
    // Two decimals are kept: 0.126 is stored as "0.13" and reads back as 0.13.
    StoreNL(new BushNode(name, dict::FormatFixed2(value).GetString()), general);
}

void COptProf::SetStr(const char* name, const char* text, BOOL general) {
    WriteLock lock(*this);
    StoreNL(new BushNode(name, text ? text : ""), general);
}

void COptProf::SetArr(const char* name, const int* values, int count, BOOL general) {
    WriteLock lock(*this);
    // Null values or a negative count store an empty array, which GetArr then treats as not set.
    StoreNL(new BushNode(name, values, values ? std::max(count, 0) : 0), general);
}

void COptProf::SetBin(const char* name, const BYTE* bytes, int length, BOOL general) {
    WriteLock lock(*this);
    StoreNL(new BushNode(name, bytes, bytes ? std::max(length, 0) : 0, 0), general);
}

void COptProf::SetOverridePack(BushPack* pack) {
    WriteLock lock(*this);
    // The pointer is kept, not a copy of the pack, so the pack must live until another one or null
    // is set. Null removes the layer.
    m_override = pack;
}

// ---------------------------------------------------------------------------------------------
// Profiles

BushPack* COptProf::GetProfPack(int id) {
    ReadLock lock(*this);
    return ProfPackNL(id);
}

BushPack* COptProf::GetActiveProfPack() {
    // An exclusive lock although this is a getter, because the helper may store a new active id or
    // create a profile. The same holds for the next three getters.
    WriteLock lock(*this);
    return ActiveProfPackNL();
}

BushPack* COptProf::GetGeneralProfPack() {
    WriteLock lock(*this);
    return GeneralProfPackNL();
}

BushPack* COptProf::GetActiveOptions() {
    WriteLock lock(*this);
    return OptionsOfNL(ActiveProfPackNL());
}

BushPack* COptProf::GetGeneralOptions() {
    WriteLock lock(*this);
    return OptionsOfNL(GeneralProfPackNL());
}

int COptProf::GetActiveProf() {
    ReadLock lock(*this);
    return ActiveIdNL();
}

void COptProf::SetActiveProf(int id) {
    WriteLock lock(*this);
    // The id is stored unchecked. If no such profile exists, the next look-up finds the packs not
    // ready and picks another one.
    SetIntNodeNL(kActiveProf, id);
}

int COptProf::GetStartupProf() {
    ReadLock lock(*this);
    const int id = IntOf(dict::FindNodeConst(m_profiles.get(), kStartupProf), -1);
    // DeleteProf leaves the startup id alone, so it is checked here whether the profile still
    // exists.
    return id != -1 && ProfPackNL(id) ? id : -1;
}

void COptProf::SetStartupProf(int id) {
    WriteLock lock(*this);
    SetIntNodeNL(kStartupProf, id);
}

int COptProf::GetProfCount() {
    ReadLock lock(*this);
    int count = 0;
    for (const BushNode& n : *m_profiles)
        if (IsPackNode(n) && dict::LeadingInt(n.Name()) != OPT_GENERAL_PROF)
            ++count;
    return count;
}

// The index counts ordinary profiles in tree order, passing over setting nodes and the general
// profile. With profiles 0, general and 3, index 1 gives 3.
int COptProf::GetProfIdAt(int index) {
    ReadLock lock(*this);
    if (index < 0)
        return -1;
    for (const BushNode& n : *m_profiles) {
        if (!IsPackNode(n) || dict::LeadingInt(n.Name()) == OPT_GENERAL_PROF)
            continue;
        if (index-- == 0)
            return dict::LeadingInt(n.Name());
    }
    return -1;
}

// One above the highest id in use, so gaps are not filled: profiles 0 and 3 give 4. All nodes are
// looked at, and settings such as ActiveProf count as 0 through LeadingInt, so they do not raise
// the result above that of profile 0.
int COptProf::GetNewProfIdNL() const {
    bool any = false;
    int highest = 0;
    for (const BushNode& n : *m_profiles) {
        const int id = dict::LeadingInt(n.Name());
        if (id == OPT_GENERAL_PROF)
            continue;
        highest = any ? std::max(highest, id) : id;
        any = true;
    }
    if (!any)
        return 0;
    // ids stay non-negative (-1 means "none"), and never reach the general profile's id
    if (highest < 0)
        return 0;
    if (highest + 1 == OPT_GENERAL_PROF)
        return OPT_GENERAL_PROF + 1;
    return highest == INT_MAX ? INT_MAX : highest + 1;
}

int COptProf::GetNewProfId() {
    ReadLock lock(*this);
    return GetNewProfIdNL();
}

int COptProf::FindProfByName(const char* name) {
    ReadLock lock(*this);
    if (!name)
        return -1;
    for (const BushNode& n : *m_profiles) {
        if (!IsPackNode(n))
            continue;
        const BushNode* np = dict::FindNodeConst(n.Pack(0), kNameProf);
        // The type is tested first because StrOf returns "" for a missing or wrong node, and a
        // search for "" would otherwise match profiles that have no name.
        if (np && np->Type() == BUSH_STR && StrOf(np).CompareNoCase(name) == 0)
            return dict::LeadingInt(n.Name());
    }
    return -1;
}

int COptProf::CountProfNameNL(const char* name) const {
    int count = 0;
    for (const BushNode& n : *m_profiles) {
        if (!IsPackNode(n))
            continue;
        const BushNode* np = dict::FindNodeConst(n.Pack(0), kNameProf);
        if (np && np->Type() == BUSH_STR && StrOf(np).CompareNoCase(name) == 0)
            ++count;
    }
    return count;
}

int COptProf::CountProfName(const char* name) {
    ReadLock lock(*this);
    return name ? CountProfNameNL(name) : 0;
}

// Gives the first profile in tree order whose name occurs again, ignoring case. For the names "A",
// "B", "b" that is the id of "B".
int COptProf::FindDupProfName() {
    ReadLock lock(*this);
    std::vector<std::pair<int, CString>> named;
    for (const BushNode& n : *m_profiles) {
        if (!IsPackNode(n))
            continue;
        const BushNode* np = dict::FindNodeConst(n.Pack(0), kNameProf);
        if (np && np->Type() == BUSH_STR)
            named.emplace_back(dict::LeadingInt(n.Name()), StrOf(np));
    }
    for (size_t i = 0; i < named.size(); ++i)
        for (size_t j = 0; j < named.size(); ++j)
            if (i != j && named[i].second.CompareNoCase(named[j].second) == 0)
                return named[i].first;
    return -1;
}

CString COptProf::GetProfName(int id) {
    ReadLock lock(*this);
    // An unknown id passes through as a null pack and a null node and ends as an empty string.
    return StrOf(dict::FindNodeConst(ProfPackNL(id), kNameProf));
}

CString COptProf::GetActiveProfName() {
    ReadLock lock(*this);
    const BushNode* n = dict::FindNodeConst(m_profiles.get(), kActiveProf);
    if (!n)
        return CString();
    return StrOf(dict::FindNodeConst(ProfPackNL(IntOf(n, -1)), kNameProf));
}

void COptProf::SetProfName(int id, const char* text) {
    WriteLock lock(*this);
    if (BushPack* p = ProfPackNL(id))
        p->AddNode(std::make_unique<BushNode>(kNameProf, text ? text : ""));
}

CString COptProf::GetProfNote(int id) {
    ReadLock lock(*this);
    return StrOf(dict::FindNodeConst(ProfPackNL(id), kNoteProf));
}

void COptProf::SetProfNote(int id, const char* text) {
    WriteLock lock(*this);
    if (BushPack* p = ProfPackNL(id))
        p->AddNode(std::make_unique<BushNode>(kNoteProf, text ? text : ""));
}

int COptProf::IsProfReadOnly(int id) {
    ReadLock lock(*this);
    return IntOf(dict::FindNodeConst(ProfPackNL(id), kReadProf), 0);
}

void COptProf::SetProfReadOnly(int id, int value) {
    WriteLock lock(*this);
    if (BushPack* p = ProfPackNL(id))
        p->AddNode(std::make_unique<BushNode>(kReadProf, static_cast<LONG>(value)));
}

// Tries the base name, then "Work (1)", "Work (2)" and so on, until no profile has the name. The
// limit of 999 keeps the loop finite.
CString COptProf::UniqueNameNL(const CString& base) const {
    CString candidate = base;
    for (int i = 1; i <= 999 && CountProfNameNL(candidate) > 0; ++i)
        candidate = base + FormatStr(" (%d)", i);
    return candidate;
}

// A requested id is taken only if no node has it yet; otherwise, or with -1 for no wish, a new one
// is made. Callers must therefore use the id they get back.
int COptProf::ChooseIdNL(int requestedId) const {
    if (requestedId != -1 && !dict::FindNodeConst(m_profiles.get(), IdName(requestedId)))
        return requestedId;
    return GetNewProfIdNL();
}

int COptProf::NewProf(int sourceId, int requestedId) {
    WriteLock lock(*this);
    BushPack pack;
    CString base;
    if (sourceId == -1) {
        base = "New profile";
    } else {
        const BushPack* src = ProfPackNL(sourceId);
        if (!src)
            return -1;
        // The whole pack is copied, so the note, the read-only value and the options come along
        // with the clone.
        pack = *src;
        base = FormatStr("%s - clone", StrOf(dict::FindNodeConst(src, kNameProf)));
    }
    // A second clone of "Work" becomes "Work - clone (1)", because "Work - clone" is already
    // taken.
    pack.AddNode(std::make_unique<BushNode>(kNameProf, UniqueNameNL(base).GetString()));
    const int id = ChooseIdNL(requestedId);
    m_profiles->AddNode(std::make_unique<BushNode>(IdName(id), pack));
    return id;
}

int COptProf::ImportProf(const BushNode* profNode, int requestedId) {
    WriteLock lock(*this);
    if (!profNode || !IsPackNode(*profNode))
        return -1;
    const CString name = StrOf(dict::FindNodeConst(profNode->Pack(0), kNameProf));
    if (name.IsEmpty())
        return -1;
    auto copy = std::make_unique<BushNode>(*profNode);
    // The unique name is worked out before the copy joins the tree; afterwards the profile would
    // count as a clash with its own name.
    copy->Pack(0)->AddNode(std::make_unique<BushNode>(kNameProf, UniqueNameNL(name).GetString()));
    const int id = ChooseIdNL(requestedId);
    copy->SetName(IdName(id));
    m_profiles->AddNode(std::move(copy));
    return id;
}

void COptProf::DeleteProf(int id) {
    WriteLock lock(*this);
    m_profiles->RemoveNode(IdName(id), TRUE);
    // Resetting to -1 makes the next look-up choose another profile. It also keeps a later profile
    // that is given the same id from becoming active unasked.
    if (IntOf(dict::FindNodeConst(m_profiles.get(), kActiveProf), -1) == id)
        SetIntNodeNL(kActiveProf, -1);
}

BushPack* dict::ActiveProfileSubPack(COptProf* store, const char* name) {
    if (!store)
        return nullptr;
    // Held to the end, so that finding the profile and adding the sub-pack form one step. The lock
    // inside GetActiveProfPack is then a re-entry and does not release the store when it returns.
    COptProf::WriteLock lock(*store);
    BushPack* prof = store->GetActiveProfPack();
    if (!prof)
        return nullptr;
    const BushNode* n = dict::FindNodeConst(prof, name);
    // A node of this name that holds no pack is treated like a missing one.
    if (!n || n->Type() != BUSH_PACK || !n->Pack(0)) {
        prof->AddNode(std::make_unique<BushNode>(name, BushPack()));
        n = dict::FindNodeConst(prof, name);
    }
    return n ? n->Pack(0) : nullptr;
}
