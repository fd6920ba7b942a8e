#pragma once
// The objects a thread can wait for (events, mutexes, semaphores, threads) and the
// one wait loop behind WaitForSingleObject and WaitForMultipleObjects.
//
// Every waitable object keeps its signal state under one process-wide lock (the
// dispatcher lock) and wakes the waiters through SignalWaiters after each change,
// so a wait for several objects at once can look at them all in one step. Objects
// whose state lives outside the process (named objects shared with other
// processes) say so with NeedsPolling; a wait that includes one of them looks
// again every few milliseconds.

#include "Handle.h"

#include <memory>
#include <mutex>
#include <vector>

namespace dict {
class Waitable : public KernelObject {
public:
    bool IsWaitable() const override { return true; }
    DWORD Wait(DWORD ms) override;

    // Called with the dispatcher lock held. Takes the object for thread tid when it is
    // signalled (an auto-reset event is reset, a semaphore counts down, a mutex becomes
    // owned) and reports whether it did; abandoned is set when a mutex was taken whose
    // owner ended without releasing it.
    virtual bool TryAcquire(DWORD tid, bool& abandoned) = 0;
    // Gives back what TryAcquire took, when a wait for all objects could not take the rest.
    virtual void UndoAcquire(DWORD tid, bool abandoned) {
        (void)tid;
        (void)abandoned;
    }
    // True when the state may change without a SignalWaiters call in this process.
    virtual bool NeedsPolling() const { return false; }
    // Called with the dispatcher lock held when a thread starts (+1) or stops (-1) waiting for it.
    virtual void CountWaiter(int delta) { (void)delta; }
};

// The dispatcher lock.
std::mutex& DispatcherMutex();
// Wakes every waiting thread so that it looks at its objects again (call after a state change).
void SignalWaiters();

// Waits for one of the objects (all == false) or for all of them at once. Returns
// WAIT_OBJECT_0 + index, WAIT_ABANDONED + index, WAIT_TIMEOUT or WAIT_FAILED (with the
// last error set). Objects that are not Waitable are looked at by polling their Wait(0).
DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool all, DWORD ms);

// The system-wide id of the calling thread (the kernel's thread id).
DWORD CurrentThreadId();
// Gives up the mutexes the calling thread still owns, as abandoned (when a thread ends).
void AbandonThreadMutexes();
} // namespace dict
