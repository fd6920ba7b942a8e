/*
 * Implements events, mutexes, semaphores, critical sections and waits on one or several handles. A
 * wait tries to take its objects under one process-wide dispatcher lock and, when it fails, sleeps
 * on the condition variable that goes with it; a call that signals an object changes it under the
 * same lock and then wakes all waiters to try again. A named object keeps its state in a file,
 * where a change from another process wakes nobody here, so waits on it poll. Critical sections
 * stand apart and use a mutex of their own. The classes at the end wrap the handles and functions
 * for scoped use.
 */
#include "Sync.h"

#include "SyncNamed.h"
#include "Waitable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dict {
namespace {
// lock guards the changing state of the Waitable objects below. wake is shared by their waits, so
// a woken thread must look at its own objects again.
struct Dispatcher {
    std::mutex lock;
    std::condition_variable wake;
};
Dispatcher& TheDispatcher() {
    static Dispatcher* d = new Dispatcher; // never destroyed: threads may still wait during exit
    return *d;
}

using Clock = std::chrono::steady_clock;

// One step of a wait, with the dispatcher lock held: takes one or all objects.
bool TryTake(KernelObject* const* objects, size_t n, bool all, DWORD tid, DWORD& result) {
    // Waiting for any: the first object that can be taken wins and the later ones stay untouched.
    // Its index is part of the result, so the third object gives WAIT_OBJECT_0 + 2.
    if (!all) {
        for (size_t i = 0; i < n; ++i) {
            bool abandoned = false;
            auto* w = static_cast<Waitable*>(objects[i]);
            if (w->TryAcquire(tid, abandoned)) {
                result = static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
                return true;
            }
        }
        return false;
    }
    // Waiting for all: the objects are taken in order, and the first refusal gives back those
    // already taken, so a failed step holds nothing while the thread sleeps. abandonedAt keeps the
    // mark of each object for the undo and for the result.
    bool taken[MAXIMUM_WAIT_OBJECTS] = {};
    bool abandonedAt[MAXIMUM_WAIT_OBJECTS] = {};
    for (size_t i = 0; i < n; ++i) {
        auto* w = static_cast<Waitable*>(objects[i]);
        if (!w->TryAcquire(tid, abandonedAt[i])) {
            // The test comes before the decrement, so the unsigned index cannot run below zero: i
            // = 2 undoes 1 and then 0, i = 0 undoes nothing.
            for (size_t j = i; j-- > 0;)
                if (taken[j])
                    static_cast<Waitable*>(objects[j])->UndoAcquire(tid, abandonedAt[j]);
            return false;
        }
        taken[i] = true;
    }
    result = WAIT_OBJECT_0;
    // All objects are held at this point; the lowest abandoned index is the one reported.
    for (size_t i = 0; i < n; ++i)
        if (abandonedAt[i]) {
            result = static_cast<DWORD>(WAIT_ABANDONED_0 + i);
            break;
        }
    return true;
}

// Objects of other kinds (process handles) are looked at without the dispatcher lock:
// 1 signalled, 0 not, -1 not waitable (the last error set by the object).
int ForeignSignalled(KernelObject* o) {
    DWORD r = o->Wait(0);
    if (r == WAIT_FAILED)
        return -1;
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? 1 : 0;
}

// Serves a wait in one of three ways: a mix with objects that are not Waitable is polled, a single
// such object waits by itself, and Waitable objects alone are taken under the dispatcher lock. The
// caller must not hold that lock, and must keep the objects alive until the return, because only
// raw pointers are passed.
DWORD WaitCore(KernelObject* const* objects, size_t n, bool all, DWORD ms) {
    if (n == 0 || n > MAXIMUM_WAIT_OBJECTS) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    bool polling = false;
    bool foreign = false;
    for (size_t i = 0; i < n; ++i) {
        if (!objects[i]) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        auto* w = dynamic_cast<Waitable*>(objects[i]);
        if (!w)
            foreign = polling = true;
        else if (w->NeedsPolling())
            polling = true;
        // With all, the same object may not appear twice, even through two different handles: one
        // signal of an auto-reset event, for example, could not satisfy both places.
        if (all)
            for (size_t j = 0; j < i; ++j)
                if (objects[j] == objects[i]) {
                    ::SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
    }
    if (foreign && n > 1) {
        // A mix with objects of other kinds: poll them one by one (no atomic take of all).
        std::vector<KernelObject*> mine;
        // The deadline is fixed once, so retries and pauses do not stretch the wait. For INFINITE
        // the value is not consulted.
        auto deadline = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (all) {
                bool ready = true;
                // Objects of other kinds are only looked at, and ours are collected for later.
                // Ours are taken only when every other one is signalled, so nothing has to be
                // given back when one of those is not ready.
                mine.clear();
                for (size_t i = 0; i < n && ready; ++i) {
                    if (dynamic_cast<Waitable*>(objects[i]))
                        mine.push_back(objects[i]);
                    else if (int st = ForeignSignalled(objects[i]); st < 0)
                        return WAIT_FAILED;
                    else
                        ready = st > 0;
                }
                if (ready) {
                    if (mine.empty())
                        return WAIT_OBJECT_0;
                    DWORD r = WaitCore(mine.data(), mine.size(), true, 0);
                    if (r != WAIT_TIMEOUT)
                        return r;
                }
            } else {
                for (size_t i = 0; i < n; ++i) {
                    // A zero timeout makes this a single try. The nested call has one object, so
                    // it does not come back to this polling branch.
                    DWORD r = dynamic_cast<Waitable*>(objects[i]) ? WaitCore(&objects[i], 1, false, 0)
                                                                  : objects[i]->Wait(0);
                    // r comes from a wait on one object, so adding i gives the place in the
                    // caller's list: an abandoned mutex at index 2 gives WAIT_ABANDONED_0 + 2.
                    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
                        return static_cast<DWORD>(r + i);
                    if (r == WAIT_FAILED)
                        return WAIT_FAILED;
                }
            }
            // Checked after the try, so a wait of 0 ms still looks at the objects once.
            if (ms != INFINITE && Clock::now() >= deadline)
                return WAIT_TIMEOUT;
            std::this_thread::sleep_for(pause);
            // The pauses run 1, 2, 4, 8 and then 10 ms: a quick answer to an early signal, few
            // wake-ups in a long wait.
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        }
    }
    if (foreign) {
        // A single object of another kind waits by itself.
        return objects[0]->Wait(ms);
    }

    DWORD tid = CurrentThreadId();
    Dispatcher& d = TheDispatcher();
    auto deadline = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
    auto pause = std::chrono::milliseconds(1);
    std::unique_lock<std::mutex> lk(d.lock);
    // True once this wait has been counted in its objects, which is how PulseEvent knows how many
    // threads to let through. uncount must run on each way out after that; for a wait satisfied at
    // the first try it does nothing.
    bool counted = false;
    auto uncount = [&] {
        if (counted)
            for (size_t i = 0; i < n; ++i)
                static_cast<Waitable*>(objects[i])->CountWaiter(-1);
    };
    for (;;) {
        DWORD result;
        // The try and the start of the sleep happen under the lock that signalling calls take for
        // their change, so no signal of this process can fall between them. The loop also absorbs
        // wake-ups without a cause. As the try comes before the deadline check, an object
        // signalled at the last moment is still taken.
        if (TryTake(objects, n, all, tid, result)) {
            uncount();
            return result;
        }
        auto now = Clock::now();
        if (ms != INFINITE && now >= deadline) {
            uncount();
            return WAIT_TIMEOUT;
        }
        // Counted after the first failed try and before the lock is given up by sleeping, so a
        // pulse from then on includes this thread.
        if (!counted) {
            counted = true;
            for (size_t i = 0; i < n; ++i)
                static_cast<Waitable*>(objects[i])->CountWaiter(+1);
        }
        // A named object can be changed by another process, which cannot notify this condition
        // variable. The sleep is therefore cut to the pause, or to the deadline if that is nearer;
        // a notify from this process still ends it early.
        if (polling) {
            auto wake = now + pause;
            if (ms != INFINITE && deadline < wake)
                wake = deadline;
            d.wake.wait_until(lk, wake);
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        } else if (ms == INFINITE) {
            d.wake.wait(lk);
        } else {
            d.wake.wait_until(lk, deadline);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The objects

class EventObject : public Waitable {
public:
    // For a named event CreateNamed attaches m_file afterwards, and the state and the reset mode
    // are then read from the file; m_state and m_manual count only without one.
    EventObject(bool manual, bool state) : m_manual(manual), m_state(state) {}
    bool TryAcquire(DWORD, bool&) override {
        // m_pulses are permits left by Pulse. Each lets one wait through although the event itself
        // is not set.
        if (m_pulses > 0) {
            --m_pulses;
            return true;
        }
        if (m_file) {
            // Reading and clearing under one guard keeps two processes from both taking a single
            // signal of an auto-reset event.
            m_file->Guard();
            bool set = m_file->Read(NamedFile::OffEvent, 1) != 0;
            if (set && !Manual())
                m_file->Write(NamedFile::OffEvent, 1, 0);
            m_file->Unguard();
            return set;
        }
        if (!m_state)
            return false;
        if (!m_manual)
            m_state = false;
        return true;
    }
    void UndoAcquire(DWORD, bool) override {
        if (!Manual())
            Set(true);
    }
    // The reset mode: a named event's is the one its first creator chose.
    bool Manual() const { return m_file ? m_file->Read(NamedFile::OffManual, 1) != 0 : m_manual; }
    bool NeedsPolling() const override { return m_file != nullptr; }
    void CountWaiter(int delta) override {
        m_waiters += delta;
        // Permits may not outnumber the waiters, or a thread that starts waiting later could use
        // one left over. With 2 permits and 2 waiters, one that times out leaves 1 of each.
        m_pulses = std::min(m_pulses, m_waiters);
    }
    // With the dispatcher lock held.
    void Set(bool on) {
        if (m_file) {
            m_file->Guard();
            m_file->Write(NamedFile::OffEvent, 1, on ? 1 : 0);
            m_file->Unguard();
        } else {
            m_state = on;
        }
    }
    // Gives a manual-reset event one permit for each counted waiter and an auto-reset event at
    // most one: three waiters give 3 or 1. Without waiters there are no permits and the pulse has
    // no effect. The event is left not set either way.
    void Pulse() {
        m_pulses = Manual() ? m_waiters : std::min(1, m_waiters);
        Set(false);
    }

    bool m_manual;
    bool m_state;
    int m_waiters = 0;
    int m_pulses = 0;
    std::unique_ptr<NamedFile> m_file;
};

class MutexObject;
// The mutexes a thread owns, abandoned when the thread ends without releasing them.
struct OwnedMutexes {
    // Weak references, so that being owned does not keep a mutex alive after its last handle is
    // closed.
    std::vector<std::weak_ptr<MutexObject>> list;
    ~OwnedMutexes();
};
// Destroyed when its thread ends, which is what hands over the mutexes still held.
thread_local OwnedMutexes t_owned;

class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
public:
    // The owner gets the mutex again at once and only the recursion count grows, so it must
    // release as often as it took it. The abandoned mark is reported to the first take and cleared
    // by it.
    bool TryAcquire(DWORD tid, bool& abandoned) override {
        if (m_owner == tid) {
            ++m_recursion;
            return true;
        }
        if (m_owner != 0)
            return false;
        bool otherDied = false;
        if (m_file) {
            // m_owner tells the threads of this process apart; between processes the owner lock of
            // the file decides.
            if (!m_file->TryLockOwner())
                return false;
            m_file->Guard();
            // A mark still set although the owner lock was free means that the last owner ended
            // without a normal release, since that clears the mark before it unlocks.
            otherDied = m_file->Read(NamedFile::OffOwned, 1) != 0;
            m_file->Write(NamedFile::OffOwned, 1, 1);
            m_file->Unguard();
        }
        abandoned = m_abandoned || otherDied;
        m_abandoned = false;
        m_owner = tid;
        m_recursion = 1;
        // Recorded on the first take and not on recursive ones, so a held mutex has one entry in
        // the list.
        t_owned.list.push_back(weak_from_this());
        return true;
    }
    void UndoAcquire(DWORD tid, bool abandoned) override {
        if (m_owner != tid)
            return;
        // Undoing a recursive take drops one level. Undoing the only one frees the mutex and puts
        // back the abandoned mark the take had found, so that the next owner still learns of it.
        if (m_recursion > 1) {
            --m_recursion;
            return;
        }
        Release(abandoned);
    }
    bool NeedsPolling() const override { return m_file != nullptr; }

    // With the dispatcher lock held, by the owner: the last release gives the mutex free;
    // leaveAbandoned keeps the mark that tells the next owner its predecessor died.
    void Release(bool leaveAbandoned) {
        m_owner = 0;
        m_recursion = 0;
        m_abandoned = leaveAbandoned;
        if (m_file) {
            // The mark is written before the owner lock is given up: after that another process
            // may take the mutex and read it.
            m_file->Guard();
            m_file->Write(NamedFile::OffOwned, 1, leaveAbandoned ? 1 : 0);
            m_file->Unguard();
            m_file->UnlockOwner();
            m_abandoned = false; // the mark is in the file now
        }
        // This is the list of the calling thread, which is why the owner itself has to make the
        // call. Entries whose mutex no longer exists are dropped along the way.
        auto& l = t_owned.list;
        l.erase(std::remove_if(l.begin(), l.end(),
                               [this](const std::weak_ptr<MutexObject>& w) {
                                   auto p = w.lock();
                                   return !p || p.get() == this;
                               }),
                l.end());
    }

    DWORD m_owner = 0;
    LONG m_recursion = 0;
    bool m_abandoned = false;
    std::unique_ptr<NamedFile> m_file;
};

OwnedMutexes::~OwnedMutexes() {
    AbandonThreadMutexes();
}

} // namespace

// Runs on the thread whose mutexes are given up, since both the list and the id used are those of
// the caller.
void AbandonThreadMutexes() {
    auto& list = t_owned.list;
    if (list.empty())
        return;
    std::lock_guard<std::mutex> g(TheDispatcher().lock);
    DWORD tid = CurrentThreadId();
    // Moved out first: Release erases from the thread's list, which would break a loop running
    // over it.
    auto owned = std::move(list);
    for (auto& w : owned)
        if (auto m = w.lock(); m && m->m_owner == tid)
            m->Release(true);
    // Waiters try again; the one that gets such a mutex is told that it was abandoned.
    TheDispatcher().wake.notify_all();
}

namespace {

class SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG count, LONG max) : m_count(count), m_max(max) {}
    bool TryAcquire(DWORD, bool&) override {
        if (m_file) {
            m_file->Guard();
            // With a file the count in it is the valid one and m_count is not used. The guard
            // covers both the read and the write, so two processes cannot take the same unit.
            LONG c = static_cast<LONG>(m_file->Read(NamedFile::OffCount, 4));
            if (c > 0)
                m_file->Write(NamedFile::OffCount, 4, static_cast<std::uint32_t>(c - 1));
            m_file->Unguard();
            return c > 0;
        }
        if (m_count <= 0)
            return false;
        --m_count;
        return true;
    }
    void UndoAcquire(DWORD, bool) override {
        LONG prev;
        Release(1, prev);
    }
    bool NeedsPolling() const override { return m_file != nullptr; }
    // Adds all n units or none. previous is the count before the call and is filled in even when
    // the release is refused.
    bool Release(LONG n, LONG& previous) {
        bool ok = true;
        if (m_file) {
            m_file->Guard();
            LONG c = static_cast<LONG>(m_file->Read(NamedFile::OffCount, 4));
            LONG max = static_cast<LONG>(m_file->Read(NamedFile::OffMax, 4));
            previous = c;
            // Compared by subtraction, because c + n could overflow. With c = 3 and max = 5, n = 2
            // fits and n = 3 is refused.
            ok = n <= max - c;
            if (ok)
                m_file->Write(NamedFile::OffCount, 4, static_cast<std::uint32_t>(c + n));
            m_file->Unguard();
            return ok;
        }
        previous = m_count;
        if (n > m_max - m_count)
            return false;
        m_count += n;
        return true;
    }

    LONG m_count;
    LONG m_max;
    std::unique_ptr<NamedFile> m_file;
};

// ---------------------------------------------------------------------------------------------
// Named objects of this process: the same name gives the same object.

struct NameTable {
    std::mutex lock;
    // The table does not keep objects alive. An entry whose object is gone stays until the same
    // path is created or opened again and replaces it.
    std::map<std::string, std::weak_ptr<Waitable>> map; // by file path
};
NameTable& Names() {
    static NameTable* t = new NameTable;
    return *t;
}

template <typename T> using Maker = std::function<std::shared_ptr<T>()>;

// Creates (create) or opens a named object of kind T. init writes the first state of a new
// object's file.
template <typename T>
HANDLE CreateNamed(const char* name, std::uint8_t kind, bool create, const Maker<T>& make,
                   const std::function<void(NamedFile&)>& init, bool& existed) {
    existed = false;
    std::string path;
    try {
        path = NamedObjectPath(name);
    } catch (const std::exception&) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    NameTable& t = Names();
    // Held from the lookup to the insertion, so two threads asking for the same new name end up
    // with one object.
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.map.find(path);
    if (it != t.map.end()) {
        if (auto live = it->second.lock()) {
            // The path is made from the name alone, so an event and a mutex with the same name
            // meet here and the second kind is refused.
            auto typed = std::dynamic_pointer_cast<T>(live);
            if (!typed) {
                ::SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            // The live object is shared as it is: neither make nor init runs, so the initial
            // values of this caller have no effect.
            existed = true;
            HANDLE h = NewHandle(typed);
            ::SetLastError(create ? ERROR_ALREADY_EXISTS : 0);
            return h;
        }
    }
    DWORD error = 0;
    bool fileExisted = false;
    auto file = NamedFile::Open(path, kind, create, init, fileExisted, error);
    if (!file) {
        ::SetLastError(error);
        return nullptr;
    }
    auto obj = make();
    // Attached before the object gets a handle, so no thread can use it without its file.
    obj->m_file = std::move(file);
    t.map[path] = obj;
    // The object is new in this process, but its file may have been there already, for example
    // from another process; that counts as existing too.
    existed = fileExisted;
    HANDLE h = NewHandle(obj);
    ::SetLastError(create && existed ? ERROR_ALREADY_EXISTS : 0);
    return h;
}

// The shared pointer returned keeps the object alive during the caller's work, even if another
// thread closes the handle meanwhile.
template <typename T> std::shared_ptr<T> ObjectOf(HANDLE h) {
    auto o = FromHandleAs<T>(h);
    if (!o)
        ::SetLastError(ERROR_INVALID_HANDLE);
    return o;
}

bool HasName(LPCTSTR name) {
    return name && *name;
}
} // namespace

std::mutex& DispatcherMutex() {
    return TheDispatcher().lock;
}
// Wakes every waiter, because they share one condition variable: waking a single one could reach a
// thread that waits for a different object.
void SignalWaiters() {
    TheDispatcher().wake.notify_all();
}

DWORD Waitable::Wait(DWORD ms) {
    KernelObject* self = this;
    return WaitCore(&self, 1, false, ms);
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool all, DWORD ms) {
    std::vector<KernelObject*> raw;
    raw.reserve(objects.size());
    // The caller's vector holds the references, so the raw pointers stay valid throughout the
    // wait.
    for (auto& o : objects)
        raw.push_back(o.get());
    return WaitCore(raw.data(), raw.size(), all, ms);
}

namespace {
// The calling thread's id, asked of the kernel once per thread (every window, queue and lock
// call wants it); the child of a fork asks again.
thread_local DWORD t_threadId = 0;
// After a fork the child's thread has a copy of the parent's cached id but a new id in the kernel.
void ForgetThreadIdInChild() {
    t_threadId = 0;
}
} // namespace

DWORD CurrentThreadId() {
    if (t_threadId == 0) {
        // A static local, so the handler is registered once for the process, by whichever thread
        // asks first.
        static const int atFork = ::pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
        (void)atFork;
        t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    }
    return t_threadId;
}

// INFINITE blocks, 0 is a single try, and other values wait up to that many milliseconds. The
// owner and the count are written only once the mutex is held.
bool EnterCriticalSectionFor(LPCRITICAL_SECTION cs, DWORD ms) {
    if (ms == INFINITE)
        cs->mutex.lock();
    else if (!cs->mutex.try_lock_for(std::chrono::milliseconds(ms)))
        return false;
    cs->owningThread.store(CurrentThreadId(), std::memory_order_relaxed);
    ++cs->recursionCount;
    return true;
}
} // namespace dict

// ---------------------------------------------------------------------------------------------
// Critical sections

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    cs->owningThread = 0;
    cs->recursionCount = 0;
}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    dict::EnterCriticalSectionFor(cs, INFINITE);
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return dict::EnterCriticalSectionFor(cs, 0) ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    // Unlocking a mutex that the thread does not hold is undefined, so such a call returns without
    // effect. The relaxed load is enough: only the thread itself stores its own id, so others
    // cannot make the comparison succeed. The count is read only after the owner matches.
    if (cs->owningThread.load(std::memory_order_relaxed) != dict::CurrentThreadId() ||
        cs->recursionCount <= 0)
        return;
    // The owner is cleared while the mutex is still held; after the unlock the next owner may
    // already have stored its id. Each enter locked the mutex once, so each leave unlocks it once,
    // also while the count stays above zero.
    if (--cs->recursionCount == 0)
        cs->owningThread.store(0, std::memory_order_relaxed);
    cs->mutex.unlock();
}

// ---------------------------------------------------------------------------------------------
// Events

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCTSTR name) {
    bool manual = manualReset != FALSE, state = initialState != FALSE;
    if (!dict::HasName(name)) {
        ::SetLastError(0);
        return dict::NewHandle(std::make_shared<dict::EventObject>(manual, state));
    }
    bool existed;
    return dict::CreateNamed<dict::EventObject>(
        name, dict::NamedFile::KindEvent, true,
        [&] { return std::make_shared<dict::EventObject>(manual, false); },
        [&](dict::NamedFile& f) {
            // For a named event the requested state and mode go only into a new file. One that
            // already exists keeps its own.
            f.Write(dict::NamedFile::OffEvent, 1, state ? 1 : 0);
            f.Write(dict::NamedFile::OffManual, 1, manual ? 1 : 0);
        },
        existed);
}

HANDLE OpenEvent(DWORD, BOOL, LPCTSTR name) {
    if (!dict::HasName(name)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed;
    // Opens without creating. The constructor values are placeholders, as the file supplies the
    // state and the reset mode.
    return dict::CreateNamed<dict::EventObject>(
        name, dict::NamedFile::KindEvent, false,
        [] { return std::make_shared<dict::EventObject>(true, false); }, nullptr, existed);
}

namespace {
// Applies f under the dispatcher lock and wakes the waiters after giving it up, so they do not run
// straight into a held lock. A reset wakes them too; they look, find nothing to take and sleep on.
template <typename F> BOOL WithEvent(HANDLE h, F f) {
    auto e = dict::ObjectOf<dict::EventObject>(h);
    if (!e)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(dict::DispatcherMutex());
        f(*e);
    }
    dict::SignalWaiters();
    return TRUE;
}
} // namespace

BOOL SetEvent(HANDLE h) {
    return WithEvent(h, [](dict::EventObject& e) { e.Set(true); });
}
BOOL ResetEvent(HANDLE h) {
    return WithEvent(h, [](dict::EventObject& e) { e.Set(false); });
}
BOOL PulseEvent(HANDLE h) {
    return WithEvent(h, [](dict::EventObject& e) { e.Pulse(); });
}

// ---------------------------------------------------------------------------------------------
// Mutexes

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCTSTR name) {
    HANDLE h;
    bool existed = false;
    if (!dict::HasName(name)) {
        h = dict::NewHandle(std::make_shared<dict::MutexObject>());
    } else {
        h = dict::CreateNamed<dict::MutexObject>(
            name, dict::NamedFile::KindMutex, true, [] { return std::make_shared<dict::MutexObject>(); },
            [](dict::NamedFile& f) { f.Write(dict::NamedFile::OffOwned, 1, 0); }, existed);
        if (!h)
            return nullptr;
    }
    // Worked out now and set at the very end, so that the calls in between cannot change the last
    // error the caller sees. A mutex that already existed is not taken even with initialOwner; the
    // caller learns this from ERROR_ALREADY_EXISTS and has to wait for it.
    DWORD err = existed ? ERROR_ALREADY_EXISTS : 0;
    if (initialOwner && !existed) {
        // Nobody else has it open: taking it cannot block.
        auto m = dict::FromHandleAs<dict::MutexObject>(h);
        std::lock_guard<std::mutex> g(dict::DispatcherMutex());
        bool abandoned = false;
        m->TryAcquire(dict::CurrentThreadId(), abandoned);
    }
    ::SetLastError(err);
    return h;
}

HANDLE OpenMutex(DWORD, BOOL, LPCTSTR name) {
    if (!dict::HasName(name)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed;
    return dict::CreateNamed<dict::MutexObject>(
        name, dict::NamedFile::KindMutex, false, [] { return std::make_shared<dict::MutexObject>(); },
        nullptr, existed);
}

BOOL ReleaseMutex(HANDLE h) {
    auto m = dict::ObjectOf<dict::MutexObject>(h);
    if (!m)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(dict::DispatcherMutex());
        // Only the owning thread may release. The check and the release share one hold of the
        // lock, so the owner cannot change between them.
        if (m->m_owner != dict::CurrentThreadId()) {
            ::SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // A mutex taken twice goes from 2 to 1 and stays owned; the second release reaches 0 and
        // frees it.
        if (--m->m_recursion == 0)
            m->Release(false);
    }
    dict::SignalWaiters();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Semaphores

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCTSTR name) {
    // An initial count of 0 is allowed: the first wait then blocks until a release.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!dict::HasName(name)) {
        ::SetLastError(0);
        return dict::NewHandle(std::make_shared<dict::SemaphoreObject>(initialCount, maximumCount));
    }
    bool existed;
    return dict::CreateNamed<dict::SemaphoreObject>(
        name, dict::NamedFile::KindSemaphore, true,
        [&] { return std::make_shared<dict::SemaphoreObject>(initialCount, maximumCount); },
        [&](dict::NamedFile& f) {
            f.Write(dict::NamedFile::OffCount, 4, static_cast<std::uint32_t>(initialCount));
            f.Write(dict::NamedFile::OffMax, 4, static_cast<std::uint32_t>(maximumCount));
        },
        existed);
}

HANDLE OpenSemaphore(DWORD, BOOL, LPCTSTR name) {
    if (!dict::HasName(name)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed;
    // 0 and 1 are placeholders; the count and the maximum come from the file.
    return dict::CreateNamed<dict::SemaphoreObject>(
        name, dict::NamedFile::KindSemaphore, false,
        [] { return std::make_shared<dict::SemaphoreObject>(0, 1); }, nullptr, existed);
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
    auto s = dict::ObjectOf<dict::SemaphoreObject>(h);
    if (!s)
        return FALSE;
    if (releaseCount <= 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONG prev = 0;
    bool ok;
    {
        std::lock_guard<std::mutex> g(dict::DispatcherMutex());
        ok = s->Release(releaseCount, prev);
    }
    if (!ok) {
        ::SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    // Written only on success; a refused release leaves the caller's variable alone.
    if (previousCount)
        *previousCount = prev;
    dict::SignalWaiters();
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holds a reference to each object for the whole wait, so a handle closed by another thread
    // cannot destroy an object that is being waited for.
    std::vector<std::shared_ptr<dict::KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto o = dict::FromHandle(handles[i]);
        if (!o)
            return WAIT_FAILED;
        objects.push_back(std::move(o));
    }
    return dict::WaitForObjects(objects, waitAll != FALSE, ms);
}

// ---------------------------------------------------------------------------------------------
// The class library's classes

CSyncObject::CSyncObject(LPCTSTR) {}
CSyncObject::~CSyncObject() {
    if (m_hObject) {
        // Closing may change the last error; it is put back so that leaving a scope does not hide
        // the error of an earlier call.
        DWORD err = ::GetLastError();
        ::CloseHandle(m_hObject);
        ::SetLastError(err);
    }
}

BOOL CSyncObject::Lock(DWORD timeout) {
    if (!m_hObject)
        return FALSE;
    DWORD r = ::WaitForSingleObject(m_hObject, timeout);
    // An abandoned mutex counts as locked, because the caller does own it and must release it.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? TRUE : FALSE;
}

BOOL CSyncObject::Unlock(LONG, LPLONG) {
    return TRUE;
}

CCriticalSection::CCriticalSection() : CSyncObject(nullptr) {
    ::InitializeCriticalSection(&m_sect);
}
CCriticalSection::~CCriticalSection() {
    ::DeleteCriticalSection(&m_sect);
}
BOOL CCriticalSection::Lock() {
    ::EnterCriticalSection(&m_sect);
    return TRUE;
}
BOOL CCriticalSection::Lock(DWORD timeout) {
    return dict::EnterCriticalSectionFor(&m_sect, timeout) ? TRUE : FALSE;
}
BOOL CCriticalSection::Unlock() {
    ::LeaveCriticalSection(&m_sect);
    return TRUE;
}

CMutex::CMutex(BOOL initiallyOwn, LPCTSTR name, LPSECURITY_ATTRIBUTES sa) : CSyncObject(name) {
    m_hObject = ::CreateMutex(sa, initiallyOwn, name); // leaves ERROR_ALREADY_EXISTS for the caller
}
BOOL CMutex::Unlock() {
    return m_hObject ? ::ReleaseMutex(m_hObject) : FALSE;
}

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCTSTR name, LPSECURITY_ATTRIBUTES sa)
    : CSyncObject(name), m_manual(manualReset != FALSE) {
    // For an event, initiallyOwn means that it starts out set.
    m_hObject = ::CreateEvent(sa, manualReset, initiallyOwn, name);
}
BOOL CEvent::SetEvent() {
    return m_hObject ? ::SetEvent(m_hObject) : FALSE;
}
BOOL CEvent::ResetEvent() {
    return m_hObject ? ::ResetEvent(m_hObject) : FALSE;
}
BOOL CEvent::PulseEvent() {
    return m_hObject ? ::PulseEvent(m_hObject) : FALSE;
}
BOOL CEvent::Unlock() {
    // A successful wait has already cleared an auto-reset event, so only a manual-reset one needs
    // a reset here.
    return m_manual ? ResetEvent() : TRUE;
}

CSemaphore::CSemaphore(LONG initialCount, LONG maxCount, LPCTSTR name, LPSECURITY_ATTRIBUTES sa)
    : CSyncObject(name) {
    m_hObject = ::CreateSemaphore(sa, initialCount, maxCount, name);
}
BOOL CSemaphore::Unlock() {
    return Unlock(1, nullptr);
}
BOOL CSemaphore::Unlock(LONG count, LPLONG previousCount) {
    return m_hObject ? ::ReleaseSemaphore(m_hObject, count, previousCount) : FALSE;
}

// The object is not owned and must outlive this lock, whose destructor may still unlock it.
CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_pObject(object) {
    if (initialLock)
        Lock();
}
CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    if (!m_pObject)
        return FALSE;
    // A second Lock while held does not take the object again, so a single Unlock is enough.
    if (!m_bAcquired)
        m_bAcquired = m_pObject->Lock(timeout);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
    // If the object refuses, for example a mutex owned by another thread, the lock still counts as
    // held and the result is FALSE. With nothing held the result is TRUE.
    if (m_pObject && m_bAcquired)
        m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}

BOOL CSingleLock::Unlock(LONG count, LPLONG previousCount) {
    if (m_pObject && m_bAcquired)
        m_bAcquired = !m_pObject->Unlock(count, previousCount);
    return !m_bAcquired;
}
