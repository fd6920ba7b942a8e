/*
 * Runs detached pthreads behind the Win32 thread calls and CWinThread. A ThreadObject is the
 * waitable state of one thread, shared by its handles, its CWinThread if it has one, and the
 * running thread itself. Start creates the thread held by an extra suspend count; the caller then
 * stores id and handle and calls Resume, after which RunHere runs the code, records the exit code
 * and wakes waiters. m_lock guards starting and suspending, the dispatcher lock guards the end,
 * and thread-local variables lead from the calling thread to its objects. The clock functions at
 * the end read the monotonic clock.
 */
#include "Thread.h"

#include "Waitable.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace dict {
namespace {
// Atomic because one thread may install the loop while others read it in Run.
std::atomic<ThreadLoopFn> g_loop{nullptr};
thread_local CWinThread* t_thread = nullptr;
// Weak, so that it does not keep the object alive: on a started thread RunHere's self does that.
thread_local std::weak_ptr<ThreadObject> t_object;
thread_local int t_priority = THREAD_PRIORITY_NORMAL; // of a thread without an object

// Compared by value in ObjectOf before any handle lookup, so it needs no closing.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// Thrown by AfxEndThread and caught in RunHere. It has no base class, so a handler for
// std::exception in thread code lets it pass, while a catch-all would stop it.
struct ThreadExit {
    UINT code;
    bool deleteObject;
};

bool ValidPriority(int p) {
    switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// The nice value of the process's main thread: a thread at normal priority runs at it.
int BaseNice() {
    // Read once. ApplyPriority asks for it before its first change, so a lowered priority set here
    // does not shift the base.
    static const int base = [] {
        // -1 is a valid nice value, so only errno can tell it from a failure.
        errno = 0;
        int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        return errno ? 0 : n;
    }();
    return base;
}

// Lower priorities raise the nice value; higher ones stay at the base (no privilege to go lower).
void ApplyPriority(DWORD tid, int priority) {
    int nice = BaseNice();
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        nice = 19;
        break;
    case THREAD_PRIORITY_LOWEST:
        nice += 4;
        break;
    case THREAD_PRIORITY_BELOW_NORMAL:
        nice += 2;
        break;
    default:
        break;
    }
    // 19 is the highest nice value: a base of 17 at lowest priority gives 17 + 4 = 21 and is cut
    // to 19.
    if (nice > 19)
        nice = 19;
    // Going back up from a lowered value needs a privilege we may not have: then the thread
    // stays where it is, which is as close as we can come.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}
} // namespace

class ThreadObject : public Waitable {
public:
    // Taking changes nothing, so an ended thread satisfies every later wait too.
    bool TryAcquire(DWORD, bool&) override { return m_finished; }

    // Runs on the new thread.
    static void* Entry(void* arg) {
        // Takes over the reference that Start put on the heap. It keeps the object alive until the
        // thread is done, even if all handles are closed earlier.
        std::shared_ptr<ThreadObject> self(std::move(*static_cast<std::shared_ptr<ThreadObject>*>(arg)));
        delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
        self->RunHere(self);
        return nullptr;
    }

    void RunHere(const std::shared_ptr<ThreadObject>& self) {
        t_object = self;
        {
            // Tells Start that the id is known, then holds the thread until the suspend count
            // reaches 0. Start and this thread wait on the same condition variable for different
            // things, hence notify_all.
            std::unique_lock<std::mutex> lk(m_lock);
            m_tid = CurrentThreadId();
            m_started = true;
            m_cv.notify_all();
            m_cv.wait(lk, [this] { return m_suspend == 0; });
        }
        // A priority set while the thread was held was only stored; it takes effect here, before
        // any of the thread's own code.
        ApplyPriority(m_tid, m_priority.load());
        // Null for a thread made by the Win32 CreateThread. That one always has m_start, so the
        // branches that use t are not reached.
        CWinThread* t = m_thread;
        t_thread = t;
        DWORD code = 0;
        bool deleteObject = true;
        try {
            if (m_start) {
                code = m_start(m_param);
            } else if (t->m_pfnThreadProc) {
                code = t->m_pfnThreadProc(t->m_pThreadParams);
            } else if (!t->InitInstance()) {
                // A FALSE from InitInstance skips Run, but ExitInstance still supplies the exit
                // code.
                code = static_cast<DWORD>(t->ExitInstance());
            } else {
                code = static_cast<DWORD>(t->Run());
            }
        } catch (const ThreadExit& e) {
            code = e.code;
            deleteObject = e.deleteObject;
        }
        if (t && deleteObject)
            t->Delete(); // may delete the object and close its handle; ours lives on in self
        // Cleared because the object may just have been deleted.
        t_thread = nullptr;
        // Done before the thread counts as finished, so whoever sees it end finds its mutexes
        // already given up.
        AbandonThreadMutexes();
        {
            // Both are set under one lock, so ExitCode cannot see the end without the code.
            std::lock_guard<std::mutex> g(DispatcherMutex());
            m_exitCode = code;
            m_finished = true;
        }
        // Comes after m_finished is set, or a woken waiter would find nothing to take and sleep
        // on.
        SignalWaiters();
        t_object.reset();
    }

    // Starts the thread held before its first instruction; waits until it knows its id.
    static std::shared_ptr<ThreadObject> Start(CWinThread* thread, LPTHREAD_START_ROUTINE start, LPVOID param,
                                               SIZE_T stackSize, bool suspended) {
        auto obj = std::make_shared<ThreadObject>();
        obj->m_thread = thread;
        obj->m_start = start;
        obj->m_param = param;
        // A plain start goes from 1 to 0 with the caller's Resume. A suspended one goes from 2 to
        // 1 and needs a further ResumeThread.
        obj->m_suspend = 1 + (suspended ? 1 : 0); // one held until the caller has the id and handle
        pthread_attr_t attr;
        ::pthread_attr_init(&attr);
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        // 0 keeps the default size. Smaller requests are raised to the minimum, as pthreads
        // refuses less.
        if (stackSize) {
            SIZE_T s = std::max<SIZE_T>(stackSize, static_cast<SIZE_T>(PTHREAD_STACK_MIN));
            ::pthread_attr_setstacksize(&attr, s);
        }
        // pthread_create passes a bare pointer, so the reference travels on the heap. Entry frees
        // it, or the failure branch below if no thread came to be.
        auto* arg = new std::shared_ptr<ThreadObject>(obj);
        pthread_t id;
        int rc = ::pthread_create(&id, &attr, &ThreadObject::Entry, arg);
        ::pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete arg;
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // After this wait m_tid is valid, and the thread cannot run on, since its count is still
        // at least 1.
        std::unique_lock<std::mutex> lk(obj->m_lock);
        obj->m_cv.wait(lk, [&] { return obj->m_started; });
        return obj;
    }

    // Returns the count before the call, as Win32 does: 2 means still held at 1, 1 means released
    // now, 0 means it was already running.
    DWORD Resume() {
        std::lock_guard<std::mutex> g(m_lock);
        DWORD prev = static_cast<DWORD>(m_suspend);
        if (m_suspend > 0 && --m_suspend == 0)
            m_cv.notify_all();
        return prev;
    }

    // Adds to the count of a thread still held at its start. Once the count has reached 0 it does
    // not rise again.
    DWORD Suspend() {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_suspend == 0) {
            // A running thread cannot be stopped from outside here.
            ::SetLastError(ERROR_NOT_SUPPORTED);
            return static_cast<DWORD>(-1);
        }
        return static_cast<DWORD>(m_suspend++);
    }

    // Stored first, so a held thread picks it up in RunHere. After the end the id may belong to
    // another thread, hence the check for Finished.
    bool SetPriority(int priority) {
        m_priority = priority;
        bool running;
        {
            std::lock_guard<std::mutex> g(m_lock);
            running = m_started && m_suspend == 0;
        }
        if (running && !Finished())
            ApplyPriority(m_tid, priority);
        return true;
    }

    bool Finished() {
        std::lock_guard<std::mutex> g(DispatcherMutex());
        return m_finished;
    }
    DWORD ExitCode() {
        std::lock_guard<std::mutex> g(DispatcherMutex());
        return m_finished ? m_exitCode : static_cast<DWORD>(STILL_ACTIVE);
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_suspend = 0;
    bool m_started = false;
    DWORD m_tid = 0;
    std::atomic<int> m_priority{THREAD_PRIORITY_NORMAL};
    CWinThread* m_thread = nullptr; // the class library's object; not owned
    LPTHREAD_START_ROUTINE m_start = nullptr;
    LPVOID m_param = nullptr;
    bool m_finished = false; // under the dispatcher lock
    // Has meaning only once m_finished is set; until then ExitCode reports STILL_ACTIVE.
    DWORD m_exitCode = 0;
};

namespace {
// Null has two meanings: a bad handle, with the error set, or the pseudo handle on a thread
// without an object, with no error set. Callers tell them apart by comparing the handle.
std::shared_ptr<ThreadObject> ObjectOf(HANDLE h) {
    if (h == kCurrentThread)
        return t_object.lock(); // null for a thread this layer did not start
    auto o = FromHandleAs<ThreadObject>(h);
    if (!o)
        ::SetLastError(ERROR_INVALID_HANDLE);
    return o;
}
} // namespace

void SetThreadLoop(ThreadLoopFn fn) {
    g_loop = fn;
}

void AttachCurrentThread(CWinThread* thread) {
    auto obj = std::make_shared<ThreadObject>();
    obj->m_thread = thread;
    // Marks the thread as running, with suspend count 0, so a priority change applies at once. The
    // priority it had without an object is carried over.
    obj->m_started = true;
    obj->m_tid = CurrentThreadId();
    obj->m_priority = t_priority;
    thread->m_object = obj;
    thread->m_nThreadID = obj->m_tid;
    if (!thread->m_hThread)
        thread->m_hThread = NewHandle(obj);
    t_thread = thread;
    t_object = obj;
}
} // namespace dict

// ---------------------------------------------------------------------------------------------
// CWinThread

CWinThread::CWinThread() = default;
CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}

// The handle closes with the object, so code that wants to wait on m_hThread must clear
// m_bAutoDelete before the thread can end. The ThreadObject itself lives on while the thread or
// another handle holds it.
CWinThread::~CWinThread() {
    if (m_object) {
        std::lock_guard<std::mutex> g(m_object->m_lock);
        m_object->m_thread = nullptr;
    }
    if (m_hThread)
        ::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES) {
    // One start per object: m_object stays set after the thread ends, so a second call fails.
    if (m_object) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    auto obj = dict::ThreadObject::Start(this, nullptr, nullptr, stackSize, (flags & CREATE_SUSPENDED) != 0);
    if (!obj)
        return FALSE;
    // Filled in while the thread is held, so its own code finds id and handle in place.
    m_object = obj;
    m_nThreadID = obj->m_tid;
    m_hThread = dict::NewHandle(obj);
    obj->Resume(); // from here on the thread may run, end and delete this object
    return TRUE;
}

int CWinThread::GetThreadPriority() {
    return m_object ? m_object->m_priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL CWinThread::SetThreadPriority(int priority) {
    if (!m_object || !dict::ValidPriority(priority)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return m_object->SetPriority(priority) ? TRUE : FALSE;
}

DWORD CWinThread::ResumeThread() {
    if (!m_object) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return m_object->Resume();
}

DWORD CWinThread::SuspendThread() {
    if (!m_object) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return m_object->Suspend();
}

// A plain object without a thread function therefore ends at once; a derived class returns TRUE to
// enter Run.
BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::Run() {
    if (dict::ThreadLoopFn loop = dict::g_loop.load())
        m_nExitCode = loop(this);
    return ExitInstance();
}

int CWinThread::ExitInstance() {
    return m_nExitCode;
}

// With m_bAutoDelete set the object must have come from new.
void CWinThread::Delete() {
    if (m_bAutoDelete)
        delete this;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES sa) {
    if (!proc) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AfxBeginThread(new CWinThread(proc, param), priority, stackSize, flags, sa);
}

CWinThread* AfxBeginThread(CWinThread* thread, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES sa) {
    if (!thread) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Always starts suspended, so the priority is set before the thread runs and the object cannot
    // delete itself meanwhile. The count is 2, then 1 after CreateThread, then 0 after
    // ResumeThread.
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, sa)) {
        // Saved because the delete may change the last error. The object is gone after a failure,
        // even one the caller made.
        DWORD err = ::GetLastError();
        delete thread;
        ::SetLastError(err);
        return nullptr;
    }
    // An invalid priority is ignored, and the thread starts at normal.
    if (dict::ValidPriority(priority))
        thread->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

void AfxEndThread(UINT exitCode, BOOL deleteObject) {
    // Unwinds to RunHere, running destructors on the way, so the calling thread must be one that
    // RunHere started.
    throw dict::ThreadExit{exitCode, deleteObject != FALSE};
}

CWinThread* AfxGetThread() {
    return dict::t_thread;
}

// ---------------------------------------------------------------------------------------------
// Win32 thread functions

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = dict::ThreadObject::Start(nullptr, start, param, stackSize, (flags & CREATE_SUSPENDED) != 0);
    if (!obj)
        return nullptr;
    if (threadId)
        *threadId = obj->m_tid;
    // Id and handle exist before Resume lets the thread go, so the caller's id variable is filled
    // before start runs.
    HANDLE h = dict::NewHandle(obj);
    obj->Resume();
    return h;
}

HANDLE GetCurrentThread() {
    return dict::kCurrentThread;
}
DWORD GetCurrentThreadId() {
    return dict::CurrentThreadId();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!dict::ValidPriority(priority)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto o = dict::ObjectOf(thread))
        return o->SetPriority(priority) ? TRUE : FALSE;
    // ObjectOf has already set the error for a bad handle. What remains is the calling thread
    // without an object, whose priority is kept in t_priority.
    if (thread != dict::kCurrentThread)
        return FALSE;
    dict::t_priority = priority;
    dict::ApplyPriority(dict::CurrentThreadId(), priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (auto o = dict::ObjectOf(thread))
        return o->m_priority.load();
    return thread == dict::kCurrentThread ? dict::t_priority : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD ResumeThread(HANDLE thread) {
    auto o = dict::ObjectOf(thread);
    return o ? o->Resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto o = dict::ObjectOf(thread);
    if (!o || !exitCode) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = o->ExitCode();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Clocks

void Sleep(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    if (ms == INFINITE) {
        // pause returns after a handled signal, so only the loop makes the sleep endless.
        for (;;)
            ::pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ULONGLONG GetTickCount64() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example 5 s and 250,000,000 ns give 5000 + 250 = 5250 ms.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount() {
    // Keeps the low 32 bits; an unsigned difference of two readings stays right across one wrap.
    return static_cast<DWORD>(GetTickCount64());
}
DWORD timeGetTime() {
    return GetTickCount();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return FALSE;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Counts nanoseconds, which must agree with the frequency reported below: 2,500,000 counts are
    // 2.5 ms.
    count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}
