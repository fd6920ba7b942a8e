// The hives of the process, the handle table and the views of handles.

#include "RegistryHandlesImpl.h"

#include "Root.h"

#include <cassert>
#include <iterator>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>

namespace dict::reg {
namespace {
// Turns the handle value of a call into locked hives and row ids. Resolve finds the KeyObj behind
// a handle, MakeView locks its hives and looks up the rows, and the merge functions and
// WriteTarget work on the resulting View. The two global mutexes cover just the table lookups; the
// rows are guarded by each hive's own mutex, which HiveLocks holds until it is destroyed.
// HiveLocks does not own the hives, but g_hives keeps them alive.
std::mutex g_hivesMu;
std::map<std::string, std::shared_ptr<Hive>> g_hives;

std::mutex g_handlesMu;
std::unordered_map<ULONG_PTR, std::shared_ptr<KeyObj>> g_handles;
ULONG_PTR g_nextHandle = 0x1000;
} // namespace

std::vector<std::string> ClassesPath(const std::vector<std::string>& relPath) {
    std::vector<std::string> full(std::begin(kClassesParts), std::end(kClassesParts));
    full.insert(full.end(), relPath.begin(), relPath.end());
    return full;
}

LONG GetHive(HiveKind kind, std::shared_ptr<Hive>* out) {
    std::string path;
    try {
        path =
            dict::SubDir(dict::DataDir(), "registry") + (kind == HiveKind::User ? "/user.db" : "/machine.db");
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
        return ERROR_CANTOPEN;
    }
    // The table is keyed by path, so callers naming the same file share one Hive and with it one
    // connection and one mutex.
    std::lock_guard<std::mutex> lock(g_hivesMu);
    auto& h = g_hives[path];
    if (!h)
        h = std::make_shared<Hive>(path);
    *out = h;
    return ERROR_SUCCESS;
}

bool IsPredefined(HKEY h) {
    auto v = reinterpret_cast<ULONG_PTR>(h);
    return v >= 0x80000000u && v <= 0x80000003u;
}

HKEY NewKeyHandle(std::shared_ptr<KeyObj> obj) {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    ULONG_PTR v = g_nextHandle;
    g_nextHandle += 4;
    // Steps over the range that IsPredefined claims: after 0x7FFFFFFC is handed out the counter
    // would be 0x80000000, so it becomes 0x80001000. Otherwise Resolve would take an opened key
    // for a root.
    if (g_nextHandle >= 0x80000000u && g_nextHandle < 0x80001000u)
        g_nextHandle = 0x80001000u;
    [[maybe_unused]] const bool fresh = g_handles.emplace(v, std::move(obj)).second;
    assert(fresh); // a handle value is never handed out twice
    return reinterpret_cast<HKEY>(v);
}

LONG Resolve(HKEY h, std::shared_ptr<KeyObj>* out) {
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (IsPredefined(h)) {
        auto obj = std::make_shared<KeyObj>();
        obj->access = KEY_ALL_ACCESS;
        ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
        if (v == 0x80000000u) {
            obj->kind = KeyObj::Kind::Classes;
        } else if (v == 0x80000003u) {
            obj->kind = KeyObj::Kind::Users;
        } else {
            LONG rc = GetHive(v == 0x80000001u ? HiveKind::User : HiveKind::Machine, &obj->key.hive);
            if (rc != ERROR_SUCCESS)
                return rc;
            obj->key.id = kRootId;
        }
        *out = std::move(obj);
        return ERROR_SUCCESS;
    }
    // The caller gets a share of the object, so a ForgetHandle on another thread does not destroy
    // it in the middle of a call.
    std::lock_guard<std::mutex> lock(g_handlesMu);
    auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(h));
    if (it == g_handles.end())
        return ERROR_INVALID_HANDLE;
    *out = it->second;
    return ERROR_SUCCESS;
}

LONG ForgetHandle(HKEY h, std::shared_ptr<KeyObj>* out) {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    // Predefined roots are not in the table, so they end as ERROR_INVALID_HANDLE here although
    // Resolve accepts them.
    auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(h));
    if (it == g_handles.end())
        return ERROR_INVALID_HANDLE;
    *out = std::move(it->second);
    g_handles.erase(it);
    return ERROR_SUCCESS;
}

REGSAM MapAccess(REGSAM sam) {
    // The mask drops the generic bits and MAXIMUM_ALLOWED, which must not be stored as rights; the
    // tests below read them from sam instead. A request for 0x80000000 alone masks to 0 and then
    // becomes KEY_READ.
    REGSAM a = sam & 0x001F03FFu;
    if (sam & (MAXIMUM_ALLOWED | 0x10000000u)) // MAXIMUM_ALLOWED, GENERIC_ALL
        a |= KEY_ALL_ACCESS;
    if (sam & 0x80000000u) // GENERIC_READ
        a |= KEY_READ;
    if (sam & 0x40000000u) // GENERIC_WRITE
        a |= KEY_WRITE;
    if (sam & 0x20000000u) // GENERIC_EXECUTE
        a |= KEY_EXECUTE;
    return a;
}

LONG SplitPath(LPCSTR path, std::vector<std::string>* parts) {
    parts->clear();
    if (!path || !*path)
        return ERROR_SUCCESS;
    std::string_view s(path);
    if (s.front() == '\\')
        return ERROR_BAD_PATHNAME;
    if (s.back() == '\\')
        s.remove_suffix(1);
    size_t start = 0;
    // The test is <= so that an empty last level is still seen: "a\\" with two backslashes loses
    // one above, leaving size 2 and start 2, and fails as empty. After a proper last level start
    // is size + 1 and the loop ends. On failure parts keeps the levels found so far.
    while (start <= s.size()) {
        size_t end = s.find('\\', start);
        if (end == std::string_view::npos)
            end = s.size();
        if (end == start)
            return ERROR_BAD_PATHNAME;
        parts->emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

void HiveLocks::Add(const std::shared_ptr<Hive>& h) {
    // A hive already held by this object is skipped, so a call that views two keys of one hive
    // keeps a single lock on it.
    for (auto& l : m_locks)
        if (l.mutex() == &h->mu)
            return;
    m_locks.emplace_back(h->mu);
}

LONG ConnOf(Hive& h) {
    sqlite3* db = nullptr;
    return h.Conn(&db);
}

LONG MakeView(const KeyObj& obj, HiveLocks& locks, View* view) {
    view->refs.clear();
    if (obj.kind == KeyObj::Kind::Users)
        return ERROR_SUCCESS;
    if (obj.kind == KeyObj::Kind::Plain) {
        // The lock comes before the connection is touched, because Conn, the statement cache and
        // the transaction depth have no locking of their own.
        locks.Add(obj.key.hive);
        LONG rc = ConnOf(*obj.key.hive);
        if (rc != ERROR_SUCCESS)
            return rc;
        bool exists = false;
        rc = KeyExists(*obj.key.hive, obj.key.id, &exists);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!exists)
            return ERROR_KEY_DELETED;
        view->refs.push_back(obj.key);
        return ERROR_SUCCESS;
    }
    LONG rc = GetHive(HiveKind::User, &view->user);
    if (rc == ERROR_SUCCESS)
        rc = GetHive(HiveKind::Machine, &view->machine);
    if (rc != ERROR_SUCCESS)
        return rc;
    locks.Add(view->user);
    locks.Add(view->machine);
    const std::vector<std::string> full = ClassesPath(obj.relPath);
    // Classes keys are looked up by path on each call, not by id, so a branch created or deleted
    // since the handle was opened is noticed. The user's hive comes first, which gives its entries
    // precedence in the merge.
    for (const auto& h : {view->user, view->machine}) {
        rc = ConnOf(*h);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::int64_t id = 0;
        rc = FindPath(*h, kRootId, full, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (id != 0)
            view->refs.push_back({h, id});
    }
    // The classes root itself stays valid with no branch in either hive: it reads as empty, and
    // WriteTarget can create it.
    if (view->refs.empty() && !obj.relPath.empty())
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LONG WriteTarget(const KeyObj& obj, View& view, KeyRef* target) {
    if (!view.refs.empty()) {
        *target = view.refs.front();
        return ERROR_SUCCESS;
    }
    if (obj.kind != KeyObj::Kind::Classes)
        return ERROR_ACCESS_DENIED; // the users root
    // MakeView refuses a missing key below the classes root, so after it this creates
    // Software\Classes itself. The new key is not added to view.refs.
    const std::vector<std::string> full = ClassesPath(obj.relPath);
    bool created = false;
    target->hive = view.user;
    return CreatePath(*view.user, kRootId, full, {}, &target->id, &created);
}

LONG MergedChildren(View& view, std::vector<std::pair<std::string, std::string>>* out) {
    std::map<std::string, std::string> names;
    for (auto& r : view.refs) {
        std::vector<std::pair<std::string, std::string>> part;
        LONG rc = ChildNames(*r.hive, r.id, &part);
        if (rc != ERROR_SUCCESS)
            return rc;
        // emplace leaves an existing entry alone, so with "Foo" in the user's branch and "FOO" in
        // the machine's, "Foo" is listed once.
        for (auto& [f, n] : part)
            names.emplace(f, n);
    }
    out->assign(names.begin(), names.end());
    return ERROR_SUCCESS;
}

LONG MergedValues(View& view, std::vector<ValueRow>* out) {
    std::map<std::string, ValueRow> vals;
    for (auto& r : view.refs) {
        std::vector<ValueRow> part;
        LONG rc = AllValues(*r.hive, r.id, &part);
        if (rc != ERROR_SUCCESS)
            return rc;
        for (auto& v : part)
            vals.emplace(v.fold, std::move(v));
    }
    // The result is replaced after all branches were read, so a failed read leaves out as it was.
    out->clear();
    for (auto& [f, v] : vals)
        out->push_back(std::move(v));
    return ERROR_SUCCESS;
}

LONG KeyAccess::Open(HKEY h, bool paramsOk, REGSAM need) {
    LONG rc = Resolve(h, &obj);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!paramsOk)
        return ERROR_INVALID_PARAMETER;
    // All bits of need must be present: a handle with 0x1 asked for 0x3 gives 0x1 and is refused.
    if ((obj->access & need) != need)
        return ERROR_ACCESS_DENIED;
    return Lock();
}

} // namespace dict::reg
