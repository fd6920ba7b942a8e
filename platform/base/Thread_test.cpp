/*
 * Exercises threads started through AfxBeginThread and CreateThread, and the clock calls, with
 * real threads and real sleeps. Worker reports its id and nice value into a Probe on the test's
 * stack, then blocks on the probe's event until it is set, which lets a test see the thread
 * suspended, running and ended in turn. CountingThread does the same for the InitInstance, Run and
 * ExitInstance sequence by recording what ran. Tests that read a thread object after its end
 * switch m_bAutoDelete off first and delete it themselves.
 */
#include "Thread.h"

#include "Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>

namespace {
struct Probe {
    std::atomic<DWORD> tid{0};
    // -100 lies outside the nice range of -20 to 19, so a value the worker did not store stands
    // out.
    std::atomic<int> nice{-100};
    // Manual reset, so once set it stays set: a SetEvent made before the worker arrives still lets
    // it through.
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Probe() { CloseHandle(go); }
};

UINT Worker(LPVOID p) {
    auto* probe = static_cast<Probe*>(p);
    probe->tid = GetCurrentThreadId();
    errno = 0;
    probe->nice = ::getpriority(PRIO_PROCESS, 0);
    WaitForSingleObject(probe->go, INFINITE);
    return 42;
}

TEST(Thread, SuspendedWorkerRunsAfterResumeAndItsHandleGivesTheExitCode) {
    Probe probe;
    CWinThread* t = AfxBeginThread(Worker, &probe, THREAD_PRIORITY_LOWEST, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    // Must be set while the thread is still suspended; otherwise the object could delete itself
    // before the checks below use it.
    t->m_bAutoDelete = FALSE;
    EXPECT_NE(t->m_nThreadID, 0u);
    EXPECT_NE(t->m_nThreadID, GetCurrentThreadId());
    Sleep(20);
    EXPECT_EQ(probe.tid, 0u); // held until resumed
    EXPECT_EQ(t->GetThreadPriority(), THREAD_PRIORITY_LOWEST);
    // ResumeThread returns the suspend count before the call: 1 for a thread created suspended.
    EXPECT_EQ(t->ResumeThread(), 1u);
    DWORD code = 0;
    // The worker is blocked on probe.go, so this short wait has to time out.
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(GetExitCodeThread(t->m_hThread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    SetEvent(probe.go);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t->m_hThread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(probe.tid, t->m_nThreadID);
    // The lower priority is a higher nice value than ours.
    EXPECT_GT(probe.nice, ::getpriority(PRIO_PROCESS, 0));
    delete t;
}

TEST(Thread, AutoDeleteWorkerFreesItselfAndHigherPrioritiesAreAcceptedSilently) {
    Probe probe;
    SetEvent(probe.go);
    CWinThread* t = AfxBeginThread(Worker, &probe, THREAD_PRIORITY_HIGHEST);
    ASSERT_NE(t, nullptr);
    // Wait for the thread through a handle of our own; the object deletes itself.
    while (probe.tid == 0)
        Sleep(1);
    EXPECT_EQ(probe.nice, ::getpriority(PRIO_PROCESS, 0));

    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

class CountingThread : public CWinThread {
public:
    explicit CountingThread(HANDLE ended) : m_ended(ended) {}
    BOOL InitInstance() override {
        m_self = AfxGetThread();
        return m_initResult;
    }
    int Run() override {
        ran = true;
        return CWinThread::Run(); // no message loop installed: ends at once
    }
    int ExitInstance() override {
        SetEvent(m_ended);
        return 7;
    }
    BOOL m_initResult = TRUE;
    bool ran = false;
    CWinThread* m_self = nullptr;
    HANDLE m_ended;
};

TEST(Thread, DerivedThreadRunsInitInstanceRunAndExitInstance) {
    HANDLE ended = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    for (BOOL init : {TRUE, FALSE}) {
        auto* t = new CountingThread(ended);
        t->m_bAutoDelete = FALSE;
        t->m_initResult = init;
        // The event is manual reset and still set from the first round.
        ResetEvent(ended);
        ASSERT_EQ(AfxBeginThread(t), t);
        ASSERT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(t->m_hThread, &code);
        EXPECT_EQ(code, 7u); // ExitInstance's result also when InitInstance fails
        EXPECT_EQ(t->ran, init != FALSE);
        EXPECT_EQ(t->m_self, t);
        EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
        delete t;
    }
    CloseHandle(ended);
}

DWORD EndsEarly(LPVOID) {
    // Does not return, so the exit code is 3 and not the 99 below.
    AfxEndThread(3);
    return 99;
}

TEST(Thread, Win32ThreadEndsWithAfxEndThreadCode) {
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, EndsEarly, nullptr, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(h);
    EXPECT_FALSE(GetExitCodeThread(h, &code));
}

TEST(Clock, TickCountIsMonotonicMillisecondsAndSleepWaits) {
    DWORD t0 = GetTickCount();
    LARGE_INTEGER f, c0, c1;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    ASSERT_TRUE(QueryPerformanceCounter(&c0));
    Sleep(30);
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    DWORD elapsed = GetTickCount() - t0; // unsigned difference: right across the 2^32 wrap too
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 2000u);
    // Multiplies before dividing to keep the fraction: 300000 counts at 10000000 per second give
    // 30 ms.
    EXPECT_GE((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 30);
    EXPECT_GE(timeGetTime() - t0, 30u);
}
} // namespace
