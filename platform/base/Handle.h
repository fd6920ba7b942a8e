#pragma once
// Kernel handles: every HANDLE the layer gives out (files, events, mutexes,
// semaphores, threads, processes, find handles) names an object in one
// process-wide table. CloseHandle drops the table's reference; the object
// lives on while a wait or call still uses it.

#include "WinTypes.h"

#include <memory>

namespace dict {
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Waitable objects override these: TryAcquire is called under the object's
    // own lock by the wait functions; it reports whether the object is signalled
    // and, for auto-reset events, mutexes and semaphores, takes it.
    virtual bool IsWaitable() const { return false; }
    // Waits up to ms milliseconds (INFINITE for ever); returns WAIT_OBJECT_0,
    // WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD Wait(DWORD ms);
};

// Adds an object to the table and returns its new handle (never null or INVALID_HANDLE_VALUE).
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, or null (with ERROR_INVALID_HANDLE set) when the handle is not open.
std::shared_ptr<KernelObject> FromHandle(HANDLE h);
template <typename T> std::shared_ptr<T> FromHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(FromHandle(h));
}
} // namespace dict

BOOL CloseHandle(HANDLE h);
// Waits for one handle (the object's Wait); WAIT_FAILED with ERROR_INVALID_HANDLE for a bad one.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
