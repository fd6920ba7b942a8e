#pragma once
// Synchronisation: critical sections, events, mutexes and semaphores, in the
// platform's functions and in the class library's classes.
//
// Named events, mutexes and semaphores are shared by every process of the user
// that runs on the same root folder: each name is a file under the runtime
// folder's "objects" folder, and open-file-description locks on that file tell
// whether the object exists, who owns a mutex, and whether its owner died (then
// the next waiter gets WAIT_ABANDONED). Within one process the same name always
// gives the same object.

#include "Handle.h"
#include "Object.h"
#include "WinTypes.h"

#include <atomic>
#include <mutex>

// Access rights (accepted, not checked: every object belongs to the user who runs the process).
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)

#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define ERROR_TOO_MANY_POSTS 298L

// ---------------------------------------------------------------------------------------------
// Critical sections: re-entrant on the owning thread, within one process.

struct CRITICAL_SECTION {
    std::recursive_timed_mutex mutex;
    std::atomic<DWORD> owningThread{0};
    LONG recursionCount = 0; // touched only by the owner
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// Leaving a section the calling thread does not own does nothing.
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

namespace dict {
// Enters a critical section, waiting at most ms milliseconds (INFINITE for ever).
bool EnterCriticalSectionFor(LPCRITICAL_SECTION cs, DWORD ms);
} // namespace dict

// ---------------------------------------------------------------------------------------------
// Kernel objects. A name (may be null or empty: unnamed) that exists already opens the
// existing object and sets ERROR_ALREADY_EXISTS; otherwise the last error is 0.

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCTSTR name);
HANDLE OpenEvent(DWORD access, BOOL inherit, LPCTSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
// Releases the threads waiting at this moment (all of them for a manual-reset event, one for
// an auto-reset event) and leaves the event reset. Waiters in other processes are not released.
BOOL PulseEvent(HANDLE h);

// With initialOwner, the caller owns a newly created mutex; an existing one is opened unowned.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCTSTR name);
HANDLE OpenMutex(DWORD access, BOOL inherit, LPCTSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE h);

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCTSTR name);
HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCTSTR name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount);

// Waits for one (waitAll FALSE) or all of 1..MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// ---------------------------------------------------------------------------------------------
// The class library's synchronisation classes.

class CSyncObject : public CObject {
public:
    explicit CSyncObject(LPCTSTR name);
    ~CSyncObject() override;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    // TRUE when the object was taken (also when a mutex was abandoned by its owner).
    virtual BOOL Lock(DWORD timeout = INFINITE);
    virtual BOOL Unlock() = 0;
    virtual BOOL Unlock(LONG count, LPLONG previousCount = nullptr);
    operator HANDLE() const { return m_hObject; }

    HANDLE m_hObject = nullptr; // null when the object could not be created
    DICT_DECLARE_RUNTIME_CLASS(CSyncObject)
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection();
    ~CCriticalSection() override;
    BOOL Lock();
    BOOL Lock(DWORD timeout) override;
    BOOL Unlock() override;
    using CSyncObject::Unlock;
    operator CRITICAL_SECTION*() { return &m_sect; }

    CRITICAL_SECTION m_sect;
    DICT_DECLARE_RUNTIME_CLASS(CCriticalSection)
};

class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCTSTR name = nullptr, LPSECURITY_ATTRIBUTES sa = nullptr);
    BOOL Unlock() override;
    using CSyncObject::Unlock;
    DICT_DECLARE_RUNTIME_CLASS(CMutex)
};

class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCTSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES sa = nullptr);
    BOOL SetEvent();
    BOOL ResetEvent();
    BOOL PulseEvent();
    // An auto-reset event: nothing; a manual-reset one: reset.
    BOOL Unlock() override;
    using CSyncObject::Unlock;
    DICT_DECLARE_RUNTIME_CLASS(CEvent)

private:
    bool m_manual;
};

class CSemaphore : public CSyncObject {
public:
    explicit CSemaphore(LONG initialCount = 1, LONG maxCount = 1, LPCTSTR name = nullptr,
                        LPSECURITY_ATTRIBUTES sa = nullptr);
    BOOL Unlock() override;
    BOOL Unlock(LONG count, LPLONG previousCount = nullptr) override;
    DICT_DECLARE_RUNTIME_CLASS(CSemaphore)
};

// Takes one synchronisation object for a scope; the destructor gives it back.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // TRUE when taken within the time-out; a lock already taken is not taken twice.
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL Unlock(LONG count, LPLONG previousCount = nullptr);
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};
