/*
 * Hands out handle values as keys into one mutex-guarded map of shared objects. FromHandle copies
 * the shared pointer while the lock is held and returns it after, so WaitForSingleObject blocks
 * without holding up the table. CloseHandle takes the map's reference out the same way.
 */
#include "Handle.h"

#include <mutex>
#include <unordered_map>

namespace dict {
namespace {
struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> map;
    // Starts above zero, so no handle is null, and grows by 4: 0x100, 0x104, 0x108. Closing a
    // handle does not bring its value back into use.
    std::uintptr_t next = 0x100;
};
HandleTable& Table() {
    static HandleTable* t = new HandleTable;   // never destroyed: handles may be closed during exit
    return *t;
}
} // namespace

DWORD KernelObject::Wait(DWORD) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    std::uintptr_t id = t.next;
    t.next += 4;
    t.map.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> FromHandle(HANDLE h) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.map.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.map.end()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}
} // namespace dict

BOOL CloseHandle(HANDLE h) {
    std::shared_ptr<dict::KernelObject> dropped;   // released outside the table lock
    dict::HandleTable& t = dict::Table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.map.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == t.map.end()) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // An object destroyed under the lock would deadlock if its destructor closed another
        // handle, since std::mutex is not recursive.
        dropped = std::move(it->second);
        t.map.erase(it);
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    auto o = dict::FromHandle(h);
    if (!o)
        return WAIT_FAILED;
    return o->Wait(ms);
}
