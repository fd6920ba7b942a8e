// The registry API: the Reg* functions and transactions, on the handles and hives of
// RegistryHandlesImpl.h.

#include "Registry.h"

#include "RegistryHandlesImpl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dict::reg {
namespace {

// Copies a name out with its terminator: *cch is the buffer's size in characters on entry, the
// name's length on return.
LONG CopyOut(const std::string& s, LPSTR buf, LPDWORD cch) {
    // Equality is refused too, because the terminator needs a place: a 4-character name fits when
    // *cch is 5 or more. On refusal *cch stays as it was, so a caller that wants to report the
    // length must set it itself.
    if (*cch <= s.size())
        return ERROR_MORE_DATA;
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
    *cch = static_cast<DWORD>(s.size());
    return ERROR_SUCCESS;
}

// Runs an API call's body; what it throws becomes the call's code.
template <typename F> LONG Guarded(F&& f) {
    // Keeps C++ exceptions from leaving the API. The bad_alloc handler has to come before the
    // catch-all, or running out of memory would be reported as an I/O failure.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// Copies a value's type and data out: with a null buffer only its size; a buffer too small gets
// ERROR_MORE_DATA and the size needed.
LONG CopyValueOut(const ValueRow& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    // The type is written before the size is checked, so a caller that gets ERROR_MORE_DATA
    // already knows the type.
    if (lpType)
        *lpType = v.type;
    // No size pointer means no data is copied, whatever lpData holds. Callers ask for lpcbData
    // whenever lpData is given, in the condition they hand to Open.
    if (!lpcbData)
        return ERROR_SUCCESS;
    DWORD need = static_cast<DWORD>(v.data.size());
    if (lpData && *lpcbData < need) {
        *lpcbData = need;
        return ERROR_MORE_DATA;
    }
    // An empty value skips the copy but still reports a size of 0.
    if (lpData && need)
        std::memcpy(lpData, v.data.data(), need);
    *lpcbData = need;
    return ERROR_SUCCESS;
}

// Shared body of RegOpenKeyEx and RegCreateKeyEx. The handle and the path are checked first, then
// Lock runs and the view is read. *phk receives a handle at the very end, so a failure on the way
// leaves it null.
LONG OpenOrCreate(HKEY hKey, LPCSTR lpSubKey, LPCSTR cls, REGSAM sam, bool create, PHKEY phk, LPDWORD disp) {
    *phk = nullptr;
    KeyAccess a;
    LONG rc = Resolve(hKey, &a.obj);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = SplitPath(lpSubKey, &parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = a.Lock();
    if (rc != ERROR_SUCCESS)
        return rc;
    // Read after Lock has succeeded. The lookup and a possible creation below both happen while
    // this KeyAccess is alive.
    const KeyObj* parent = a.obj.get();
    View& view = a.view;
    auto obj = std::make_shared<KeyObj>();
    // The new handle's rights come from sam alone and are not limited by the parent's. The
    // parent's own rights matter further down, when a key has to be created.
    obj->access = MapAccess(sam);
    bool created = false;
    // This root has no subkeys, so an empty path yields another handle to it and a longer path
    // fails.
    if (parent->kind == KeyObj::Kind::Users) {
        if (!parts.empty())
            return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        obj->kind = KeyObj::Kind::Users;
    } else if (parent->kind == KeyObj::Kind::Classes) {
        obj->kind = KeyObj::Kind::Classes;
        // A classes handle remembers a path instead of a row id, since the same key can have a
        // different id in each hive, or exist in one of them. A parent at {"A"} opened with {"B",
        // "C"} gives {"A", "B", "C"}.
        obj->relPath = parent->relPath;
        obj->relPath.insert(obj->relPath.end(), parts.begin(), parts.end());
        // One branch holding the path is enough. FindPath reports a missing path as id 0 with
        // success, so an error code here means a real failure and ends the call.
        bool found = false;
        for (auto& r : view.refs) {
            std::int64_t id = 0;
            rc = FindPath(*r.hive, r.id, parts, &id);
            if (rc != ERROR_SUCCESS)
                return rc;
            found = found || id != 0;
        }
        if (!found) {
            if (!create)
                return ERROR_FILE_NOT_FOUND;
            // Checked once the key is known to be missing: RegCreateKeyEx on an existing key works
            // through a parent handle without KEY_CREATE_SUB_KEY.
            if (!(parent->access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            WriteScope ws(*view.user);
            if (ws.Status() != ERROR_SUCCESS)
                return ws.Status();
            // The walk starts at the root of the user's hive with the full classes path, not at
            // the parent's id: the parent may exist in the machine's branch alone and then has no
            // row in the user's hive to start from.
            std::int64_t id = 0;
            rc = ws.Finish(
                CreatePath(*view.user, kRootId, ClassesPath(obj->relPath), cls ? cls : "", &id, &created));
            if (rc != ERROR_SUCCESS)
                return rc;
        }
    } else {
        // A plain key lives in one hive, so the first branch is the whole view. This relies on a
        // successful Lock having put that branch there.
        Hive& h = *view.refs.front().hive;
        obj->key.hive = view.refs.front().hive;
        std::int64_t id = 0;
        rc = FindPath(h, view.refs.front().id, parts, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (id == 0) {
            if (!create)
                return ERROR_FILE_NOT_FOUND;
            if (!(parent->access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            // Finish must receive the result of the write: it ends the scope's transaction, and
            // its return value, not CreatePath's, is the one that counts.
            WriteScope ws(h);
            if (ws.Status() != ERROR_SUCCESS)
                return ws.Status();
            rc = ws.Finish(CreatePath(h, view.refs.front().id, parts, cls ? cls : "", &id, &created));
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        // The handle keeps the hive and the row id, not the path, so later calls on it need no
        // path lookup.
        obj->key.id = id;
    }
    if (disp)
        *disp = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phk = NewKeyHandle(std::move(obj));
    return ERROR_SUCCESS;
}

} // namespace
} // namespace dict::reg

using namespace dict::reg;

// The result pointer is checked and cleared before anything else, so the caller sees a null handle
// on every later failure.
LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // REG_OPTION_OPEN_LINK is tolerated but not passed on. With the mask, 8 leaves 0 and is
    // accepted, while 1 stays 1 and is refused.
    if (ulOptions & ~static_cast<DWORD>(REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    return Guarded(
        [&] { return OpenOrCreate(hKey, lpSubKey, nullptr, samDesired, false, phkResult, nullptr); });
}

// Works like RegOpenKeyEx with creation allowed. The reserved argument and the security attributes
// are ignored.
LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                    LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // The accepted bits are 1, 4 and 8, so REG_OPTION_CREATE_LINK (2) is refused. None of the
    // accepted ones reaches OpenOrCreate or changes the result.
    if (dwOptions &
        ~static_cast<DWORD>(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    return Guarded(
        [&] { return OpenOrCreate(hKey, lpSubKey, lpClass, samDesired, true, phkResult, lpdwDisposition); });
}

LONG RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    // Predefined roots succeed here without reaching ForgetHandle, so they stay usable however
    // often they are closed.
    if (IsPredefined(hKey))
        return ERROR_SUCCESS;
    std::shared_ptr<KeyObj> obj;
    return ForgetHandle(hKey, &obj); // obj (and perhaps its hive) is released outside the table's lock
}

LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        // The condition refuses a reserved pointer that is not null, and a data buffer that comes
        // without its size.
        LONG rc = a.Open(hKey, !lpReserved && (!lpData || lpcbData), KEY_QUERY_VALUE);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        std::string_view name = lpValueName ? lpValueName : "";
        std::optional<ValueRow> v;
        // The order of the branches decides which value wins, and the first hit ends the search.
        // An error in an earlier branch is returned rather than hidden by trying the next one.
        for (auto& r : view.refs) {
            rc = GetValue(*r.hive, r.id, name, &v);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (v)
                break;
        }
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        return CopyValueOut(*v, lpType, lpData, lpcbData);
    });
}

LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        // Null data is accepted with a count of 0, which writes an empty value.
        LONG rc = a.Open(hKey, lpData || !cbData, KEY_SET_VALUE);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        // Picks the hive to open the write scope on before the target key is known: the first
        // branch, or the user's hive when no branch has the key. With neither, as under a root
        // without hives, the write is denied.
        Hive* h = view.refs.empty() ? view.user.get() : view.refs.front().hive.get();
        if (!h)
            return ERROR_ACCESS_DENIED;
        WriteScope ws(*h);
        if (ws.Status() != ERROR_SUCCESS)
            return ws.Status();
        // The target is chosen inside the scope, so the choice and the write end together. If
        // WriteTarget fails, PutValue is skipped, but the code still goes through Finish.
        KeyRef target;
        rc = WriteTarget(*a.obj, view, &target);
        if (rc == ERROR_SUCCESS)
            rc = PutValue(*target.hive, target.id, lpValueName ? lpValueName : "", dwType, lpData, cbData);
        return ws.Finish(rc);
    });
}

LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        LONG rc = a.Open(hKey, !lpReserved && (!lpClass || lpcchClass), KEY_QUERY_VALUE);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        KeyInfo info;
        // One branch can answer from its own InfoOf. With no branch at all, the defaults of
        // KeyInfo are returned with success.
        if (view.refs.size() == 1) {
            rc = InfoOf(*view.refs.front().hive, view.refs.front().id, &info);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else if (view.refs.size() > 1) {
            // the classes root's merged view
            for (auto& r : view.refs) {
                KeyInfo part;
                rc = InfoOf(*r.hive, r.id, &part);
                if (rc != ERROR_SUCCESS)
                    return rc;
                // Longest class and latest change are taken over both branches, while the class
                // itself comes from the first branch that has one.
                info.maxClassLen = std::max(info.maxClassLen, part.maxClassLen);
                info.modified = std::max(info.modified, part.modified);
                if (info.cls.empty())
                    info.cls = part.cls;
            }
            // Counts are taken from the merged list, not by adding the branches' own counts, which
            // would count a name present in both twice: A and B in one branch with B and C in the
            // other make 3 subkeys, not 4.
            std::vector<std::pair<std::string, std::string>> names;
            rc = MergedChildren(view, &names);
            if (rc != ERROR_SUCCESS)
                return rc;
            info.subKeys = static_cast<DWORD>(names.size());
            // The second string of a pair is the name RegEnumKeyEx returns, so the longest length
            // matches what an enumeration needs.
            for (auto& n : names)
                info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, static_cast<DWORD>(n.second.size()));
            std::vector<ValueRow> vals;
            rc = MergedValues(view, &vals);
            if (rc != ERROR_SUCCESS)
                return rc;
            info.values = static_cast<DWORD>(vals.size());
            for (auto& v : vals) {
                info.maxValueNameLen =
                    std::max<DWORD>(info.maxValueNameLen, static_cast<DWORD>(v.name.size()));
                info.maxValueLen = std::max<DWORD>(info.maxValueLen, static_cast<DWORD>(v.data.size()));
            }
        }
        if (lpClass) {
            // CopyOut leaves the size alone on refusal, so it is set here. It is the length
            // without the terminator: a class of 4 characters reports 4 and needs a buffer of 5.
            // The other out arguments are not filled in that case.
            rc = CopyOut(info.cls, lpClass, lpcchClass);
            if (rc != ERROR_SUCCESS) {
                *lpcchClass = static_cast<DWORD>(info.cls.size());
                return rc;
            }
        } else if (lpcchClass) {
            *lpcchClass = static_cast<DWORD>(info.cls.size());
        }
        if (lpcSubKeys)
            *lpcSubKeys = info.subKeys;
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = info.maxSubKeyLen;
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = info.maxClassLen;
        if (lpcValues)
            *lpcValues = info.values;
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = info.maxValueNameLen;
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = info.maxValueLen;
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ToFileTime(info.modified);
        return ERROR_SUCCESS;
    });
}

// Nothing is remembered between calls: the index is applied to the key's present subkeys each
// time. Deleting a subkey while counting upwards therefore shifts the later ones down by one.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        LONG rc = a.Open(hKey, lpName && lpcchName && !lpReserved && (!lpClass || lpcchClass),
                         KEY_ENUMERATE_SUB_KEYS);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        std::string name;
        std::int64_t modified = 0;
        bool found = false;
        if (view.refs.size() == 1) {
            rc = ChildAt(*view.refs.front().hive, view.refs.front().id, dwIndex, &name, &modified, &found);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else if (view.refs.size() > 1) {
            // The merged list is rebuilt for each call, because an index into the merge does not
            // correspond to an index in either branch.
            std::vector<std::pair<std::string, std::string>> names;
            rc = MergedChildren(view, &names);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (dwIndex < names.size()) {
                found = true;
                name = names[dwIndex].second;
            }
        }
        // Also the answer for a view with no branches, so enumerating a root without subkeys ends
        // at index 0.
        if (!found)
            return ERROR_NO_MORE_ITEMS;
        rc = CopyOut(name, lpName, lpcchName);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (lpClass) {
            if (*lpcchClass < 1)
                return ERROR_MORE_DATA;
            lpClass[0] = 0;
            *lpcchClass = 0;
        }
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ToFileTime(modified);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        LONG rc = a.Open(hKey, lpValueName && lpcchValueName && !lpReserved && (!lpData || lpcbData),
                         KEY_QUERY_VALUE);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        std::optional<ValueRow> v;
        if (view.refs.size() == 1) {
            rc = ValueAt(*view.refs.front().hive, view.refs.front().id, dwIndex, &v);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else if (view.refs.size() > 1) {
            std::vector<ValueRow> vals;
            rc = MergedValues(view, &vals);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (dwIndex < vals.size())
                v = std::move(vals[dwIndex]);
        }
        if (!v)
            return ERROR_NO_MORE_ITEMS;
        // On success the size becomes the name's length, so a caller must reset it before the next
        // call. After "Port" in a buffer of 256 it holds 4, and passing 4 again would refuse the
        // same name. This also applies when the data below turns out not to fit, as the name is
        // already out by then.
        rc = CopyOut(v->name, lpValueName, lpcchValueName);
        if (rc != ERROR_SUCCESS)
            return rc;
        return CopyValueOut(*v, lpType, lpData, lpcbData);
    });
}

namespace {
// Deletes root\sub in each branch of the view that has it (the classes root deletes in both).
LONG DeleteKeyImpl(HKEY hKey, LPCSTR lpSubKey, bool tree) {
    // Works in two passes: the first finds the key in each branch and makes the checks, the second
    // deletes. A refusal in one branch thus leaves the other untouched as well.
    KeyAccess a;
    LONG rc = Resolve(hKey, &a.obj);
    if (rc != ERROR_SUCCESS)
        return rc;
    const std::shared_ptr<KeyObj>& obj = a.obj;
    std::vector<std::string> parts;
    rc = SplitPath(lpSubKey, &parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool self = parts.empty();
    if (self && tree && !(obj->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Refused before any lock is taken. The second half catches a handle obtained by opening the
    // classes root with an empty path, which is not a predefined value but names the same root.
    if (self && !tree && (IsPredefined(hKey) || (obj->kind == KeyObj::Kind::Classes && obj->relPath.empty())))
        return ERROR_ACCESS_DENIED;
    rc = a.Lock();
    if (rc != ERROR_SUCCESS)
        return rc;
    const View& view = a.view;
    if (obj->kind == KeyObj::Kind::Users)
        return self ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    std::vector<KeyRef> victims;
    for (auto& r : view.refs) {
        std::int64_t id = 0;
        rc = FindPath(*r.hive, r.id, parts, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (id == 0)
            continue;
        // Checked per branch: a key that is empty in the user's hive but has subkeys in the
        // machine's is refused as a whole.
        if (!tree) {
            bool has = false;
            rc = HasChildren(*r.hive, id, &has);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (has)
                return ERROR_ACCESS_DENIED;
        }
        // Catches a hive's root reached through an ordinary handle, such as one opened on
        // HKEY_CURRENT_USER with an empty path, which the IsPredefined test above lets through.
        if (id == kRootId && !tree)
            return ERROR_ACCESS_DENIED;
        victims.push_back({r.hive, id});
    }
    if (victims.empty())
        return ERROR_FILE_NOT_FOUND;
    // With both branches the user's hive is changed first; each is its own transaction unless a
    // transaction object spans them.
    for (auto& v : victims) {
        WriteScope ws(*v.hive);
        if (ws.Status() != ERROR_SUCCESS)
            return ws.Status();
        // The last argument is true just for a tree deletion with an empty path, where the key
        // itself is to stay. RegDeleteKey also comes through here, having made sure that there are
        // no subkeys to take along.
        rc = ws.Finish(RemoveTree(*v.hive, v.id, self && tree));
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}
} // namespace

LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey) {
    // Null is refused here but accepted by RegDeleteTree, where it means the key itself.
    // RegDeleteKey wants an explicit empty string for that.
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return Guarded([&] { return DeleteKeyImpl(hKey, lpSubKey, false); });
}

LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey) {
    return Guarded([&] { return DeleteKeyImpl(hKey, lpSubKey, true); });
}

LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        LONG rc = a.Open(hKey, true, KEY_SET_VALUE);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        bool any = false;
        for (auto& r : view.refs) {
            WriteScope ws(*r.hive);
            if (ws.Status() != ERROR_SUCCESS)
                return ws.Status();
            // A branch that lacks the value is no error: removed stays false and the loop goes on
            // to the next branch. Not found is reported after all branches have been tried.
            bool removed = false;
            rc = ws.Finish(RemoveValue(*r.hive, r.id, lpValueName ? lpValueName : "", &removed));
            if (rc != ERROR_SUCCESS)
                return rc;
            any = any || removed;
            if (any)
                break; // the classes root: the value the reads saw is the one removed
        }
        return any ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegFlushKey(HKEY hKey) {
    return Guarded([&]() -> LONG {
        KeyAccess a;
        // Asks for no particular right, so a handle opened for reading can flush too.
        LONG rc = a.Open(hKey, true, 0);
        if (rc != ERROR_SUCCESS)
            return rc;
        View& view = a.view;
        for (auto& r : view.refs) {
            if (r.hive->depth > 0)
                continue; // inside a transaction: the commit makes it durable
            // the log is emptied as well, so that what the hive no longer holds is gone from it
            int src = r.hive->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
            if (src != SQLITE_OK)
                return MapSqlite(src);
        }
        return ERROR_SUCCESS;
    });
}

// ---- transactions ----

namespace dict {
// State behind a RegTransaction. The hives listed are those whose transaction has begun. The locks
// are not given up by End, so they last until the object is destroyed, even after a commit.
struct RegTransaction::Impl {
    LONG status = ERROR_SUCCESS;
    HiveLocks locks;
    std::vector<std::shared_ptr<reg::Hive>> hives;
    bool finished = false;

    // Ends the transaction once. An object that never began returns its starting code, and a
    // second Commit or Rollback gives ERROR_INVALID_FUNCTION.
    LONG End(bool commit) {
        if (status != ERROR_SUCCESS)
            return status;
        if (finished)
            return ERROR_INVALID_FUNCTION;
        // Set before the work, so a failed commit cannot be tried again on the same object.
        finished = true;
        LONG result = ERROR_SUCCESS;
        // Hives end in the order they began. If the first commits and the second fails, the first
        // stays committed, the second is rolled back and its error is returned. If the first
        // fails, both are rolled back.
        for (auto& h : hives) {
            if (commit) {
                int rc = h->Commit("regtx");
                if (rc == SQLITE_OK)
                    continue;
                result = reg::MapSqlite(rc);
                commit = false; // roll back what is left
            }
            h->Rollback("regtx");
        }
        return result;
    }
};

// A constructor has no return code, so the outcome is kept in status. Callers have to look at
// Status, or at the result of Commit, to learn that nothing began.
RegTransaction::RegTransaction(HKEY hive) : m_impl(std::make_unique<Impl>()) {
    Impl& im = *m_impl;
    im.status = reg::Guarded([&]() -> LONG {
        std::shared_ptr<reg::KeyObj> obj;
        LONG rc = reg::Resolve(hive, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::vector<std::shared_ptr<reg::Hive>> hs;
        if (obj->kind == reg::KeyObj::Kind::Plain) {
            hs.push_back(obj->key.hive);
        } else if (obj->kind == reg::KeyObj::Kind::Classes) {
            std::shared_ptr<reg::Hive> u, m;
            rc = reg::GetHive(reg::HiveKind::User, &u);
            if (rc == ERROR_SUCCESS)
                rc = reg::GetHive(reg::HiveKind::Machine, &m);
            if (rc != ERROR_SUCCESS)
                return rc;
            // The user's hive comes first, which also makes it the first to be committed.
            hs = {u, m};
        } else {
            return ERROR_INVALID_HANDLE;
        }
        // The locks of all hives are added before the first transaction begins.
        for (auto& h : hs)
            im.locks.Add(h);
        for (auto& h : hs) {
            rc = reg::ConnOf(*h);
            if (rc != ERROR_SUCCESS)
                break;
            rc = reg::MapSqlite(h->Begin("regtx"));
            if (rc != ERROR_SUCCESS)
                break;
            // Recorded after Begin succeeded, so that End never touches a hive without an open
            // transaction.
            im.hives.push_back(h);
        }
        if (rc != ERROR_SUCCESS) {
            // Undoes the hives that did begin. This works because im.status still holds
            // ERROR_SUCCESS here: the failing code is stored after the lambda returns, and End
            // would otherwise return at once.
            im.End(false);
            im.hives.clear();
        }
        return rc;
    });
}

// Covers a caller that leaves early, by return or by exception, without having committed. The
// rollback's result is dropped, as nobody is left to receive it.
RegTransaction::~RegTransaction() {
    if (m_impl && m_impl->status == ERROR_SUCCESS && !m_impl->finished)
        m_impl->End(false);
}

LONG RegTransaction::Status() const {
    return m_impl->status;
}
LONG RegTransaction::Commit() {
    return m_impl->End(true);
}
LONG RegTransaction::Rollback() {
    return m_impl->End(false);
}

// Compares handle values, so an opened handle to a hive's root gives an empty string as well, and
// so does a hive that GetHive cannot provide.
std::string RegHivePath(HKEY root) {
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE)
        return {};
    std::shared_ptr<reg::Hive> h;
    if (reg::GetHive(root == HKEY_CURRENT_USER ? reg::HiveKind::User : reg::HiveKind::Machine, &h) !=
        ERROR_SUCCESS)
        return {};
    return h->Path();
}
} // namespace dict
