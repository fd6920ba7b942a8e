#pragma once
// Inside the registry: the hives of the process, the table of open key handles, and the view of a
// handle (for HKEY_CLASSES_ROOT the merge of the user's and the machine's Software\Classes). Not for
// use outside platform/registry.

#include "RegistryStoreImpl.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dict::reg {

enum class HiveKind { User, Machine };

// The hive of the process for kind (made on first use; its connection opens on first use).
LONG GetHive(HiveKind kind, std::shared_ptr<Hive>* out);

// Where the classes root's keys live in either hive.
inline const char* const kClassesParts[] = {"Software", "Classes"};
// The path from a hive's root of the classes-root key at relPath.
std::vector<std::string> ClassesPath(const std::vector<std::string>& relPath);

struct KeyRef {
    std::shared_ptr<Hive> hive;
    std::int64_t id = 0;
};

// What a handle names: a key of one hive, a merged key of the classes root, or the users root.
struct KeyObj {
    enum class Kind { Plain, Classes, Users } kind = Kind::Plain;
    KeyRef key;                       // Plain
    std::vector<std::string> relPath; // Classes: the path below Software\Classes
    REGSAM access = KEY_ALL_ACCESS;
};

bool IsPredefined(HKEY h);
// A new handle for obj (handle values are never reused while the process lives).
HKEY NewKeyHandle(std::shared_ptr<KeyObj> obj);
// What a handle names; a predefined root gives a fresh object with full access.
LONG Resolve(HKEY h, std::shared_ptr<KeyObj>* out);
// Takes a handle out of the table; ERROR_INVALID_HANDLE when it is not in it.
LONG ForgetHandle(HKEY h, std::shared_ptr<KeyObj>* out);
// The access rights a request for sam grants (generic rights mapped to the key rights).
REGSAM MapAccess(REGSAM sam);
// Splits a key path at "\"; a trailing "\" is allowed, an empty level is not.
LONG SplitPath(LPCSTR path, std::vector<std::string>* parts);

// Locks one or both hives in a fixed order (user before machine).
class HiveLocks {
public:
    void Add(const std::shared_ptr<Hive>& h);

private:
    std::vector<std::unique_lock<std::recursive_mutex>> m_locks;
};

// The keys behind a handle, in the order reads consult them (for the classes root: the user's then the
// machine's; either may be missing).
struct View {
    std::vector<KeyRef> refs;
    std::shared_ptr<Hive> user, machine; // Classes only
};

// Opens the connection of a hive.
LONG ConnOf(Hive& h);
// Builds the view of a handle; locks holds the hives afterwards. ERROR_KEY_DELETED when nothing is left.
LONG MakeView(const KeyObj& obj, HiveLocks& locks, View* view);
// The key a write through the handle goes to (for the classes root created in the user's branch when
// neither branch has it yet).
LONG WriteTarget(const KeyObj& obj, View& view, KeyRef* target);
// The merged subkey names of a view as (folded name, name), sorted by folded name (the first
// branch's spelling wins).
LONG MergedChildren(View& view, std::vector<std::pair<std::string, std::string>>* out);
// The merged values of a view, sorted by folded name (the first branch's value wins).
LONG MergedValues(View& view, std::vector<ValueRow>* out);

// A handle on its way into an API call: what it names, its hives locked, its view.
struct KeyAccess {
    std::shared_ptr<KeyObj> obj;
    HiveLocks locks;
    View view;

    // Resolves h; then ERROR_INVALID_PARAMETER unless paramsOk, ERROR_ACCESS_DENIED unless the handle
    // has every right of need; then locks and views the key.
    LONG Open(HKEY h, bool paramsOk, REGSAM need);
    // Locks and views obj's key (after Resolve and the call's own checks).
    LONG Lock() { return MakeView(*obj, locks, &view); }
};

} // namespace dict::reg
