/*
 * Exercises critical sections, mutexes, events and semaphores, first between threads of one
 * process and then, by name, between forked processes. Since ownership belongs to a thread, a
 * check that an object is held or free runs on a helper thread through OnOtherThread. Timeouts
 * carry the proof: a short one that must expire shows that an object is taken or unset, while a
 * long one only bounds a wait that should succeed. In the process tests a Child passes single
 * letters through pipes, so each side knows which step the other has reached before it goes on.
 */
#include "Sync.h"

#include "Process.h"
#include "Root.h"
#include "TestRoot.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Runs f on another thread and returns its result.
template <typename F> auto OnOtherThread(F f) {
    // The result type must be default constructible and assignable, because the new thread fills r
    // in. The join makes that write visible before the return, and it also means the helper thread
    // has ended by then, so a mutex that f took and kept is abandoned.
    decltype(f()) r{};
    std::thread t([&] { r = f(); });
    t.join();
    return r;
}

TEST(CriticalSection, IsReentrantOnItsThreadAndExclusiveForOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs)); // again on the same thread
    EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&cs) != FALSE; }));
    // A thread that does not own it cannot leave it for the owner.
    OnOtherThread([&] {
        LeaveCriticalSection(&cs);
        return 0;
    });
    // Two enters gave a count of 2, and this leave brings it to 1. Had the other thread's leave
    // counted, the count would reach 0 here and the next try would succeed.
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&cs) != FALSE; })); // still once
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(OnOtherThread([&] {
        bool ok = TryEnterCriticalSection(&cs);
        // The helper thread leaves what it took, so nobody owns the section when it is deleted.
        if (ok)
            LeaveCriticalSection(&cs);
        return ok;
    }));
    DeleteCriticalSection(&cs);
}

TEST(SingleLock, TimesOutWhileAnotherThreadHoldsAndUnlocksInItsDestructor) {
    CMutex mutex;
    CCriticalSection section;
    // Handshake between the two threads: 1 means the holder has both locks, 2 means it may let
    // them go.
    std::atomic<int> step{0};
    std::thread holder([&] {
        CSingleLock a(&mutex, TRUE);
        CSingleLock b(&section, TRUE);
        EXPECT_TRUE(a.IsLocked());
        step = 1;
        while (step != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }); // both released by the destructors
    while (step != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // Without TRUE as second argument nothing is taken yet; the timed Lock calls below make
        // the attempts.
        CSingleLock a(&mutex);
        CSingleLock b(&section);
        DWORD t0 = GetTickCount();
        EXPECT_FALSE(a.Lock(60));
        EXPECT_FALSE(a.IsLocked());
        EXPECT_FALSE(b.Lock(20));
        // The two timeouts add up to 60 + 20 = 80 ms; the bound of 70 leaves 10 ms for clock
        // rounding. The unsigned difference stays right even if the tick count wraps in between.
        EXPECT_GE(GetTickCount() - t0, 70u);
    }
    step = 2;
    holder.join();
    CSingleLock a(&mutex);
    EXPECT_TRUE(a.Lock(1000));
    EXPECT_TRUE(a.Lock(0)); // taken once only: one Unlock gives it back
    EXPECT_TRUE(a.Unlock());
    EXPECT_FALSE(a.IsLocked());
    // Asked from another thread, because this one could take a mutex it still owned again and the
    // check would prove nothing.
    EXPECT_TRUE(OnOtherThread([&] {
        CSingleLock other(&mutex);
        return other.Lock(0) != FALSE;
    }));
}

TEST(Event, AutoResetReleasesOneWaitManualResetStaysSignalled) {
    // The second argument selects manual reset, the third the initial state: both events start
    // signalled and differ only in how they reset.
    HANDLE autoEv = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEv = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(autoEv && manualEv);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
    ResetEvent(manualEv);
    EXPECT_EQ(WaitForSingleObject(manualEv, 10), static_cast<DWORD>(WAIT_TIMEOUT));

    // A blocked waiter wakes when another thread sets the event.
    std::thread setter([&] {
        // The pause gives the main thread time to block first. If it is late, the test still
        // holds, since an auto-reset event stays set until a wait takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(autoEv);
    });
    EXPECT_EQ(WaitForSingleObject(autoEv, 5000), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(autoEv);
    CloseHandle(manualEv);
}

TEST(Event, PulseReleasesTheWaitersOfThatMomentAndLeavesTheEventReset) {
    // CEvent takes the initial state first and manual reset second, the reverse of CreateEvent.
    // Manual reset matters here: a pulse of an auto-reset event would release one waiter, not
    // both.
    CEvent ev(FALSE, TRUE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(ev, 5000) == WAIT_OBJECT_0)
                ++released;
        });
    // A pulse is not remembered, so both threads must be blocked before it comes. One that arrived
    // later would time out after 5000 ms and released would stay below 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ev.PulseEvent();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WaitForMultipleObjects, AnyGivesTheIndexAllTakesNothingUntilAllAreSignalled) {
    HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE sem = CreateSemaphore(nullptr, 1, 5, nullptr);
    HANDLE hs[3] = {a, b, sem};

    SetEvent(b);
    // Only b is set, and it stands at index 1. The wait also resets it, which is why the same call
    // times out next.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 10), static_cast<DWORD>(WAIT_TIMEOUT));

    // All: a is not signalled, so neither b nor the semaphore may be taken.
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0); // b was given back
    SetEvent(b);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(a);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 5000), WAIT_OBJECT_0);
    late.join();
    // The successful wait for all took everything at once: both events are reset and the semaphore
    // went from 1 to 0.
    for (HANDLE h : hs)
        EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Bad arguments
    HANDLE dup[2] = {a, a};
    // The same handle twice in one call is refused as a bad parameter.
    EXPECT_EQ(WaitForMultipleObjects(2, dup, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, hs, FALSE, 0), WAIT_FAILED);
    // The second value was not returned by any create call here, so the whole wait fails instead
    // of watching the good handle alone.
    HANDLE bad[2] = {a, reinterpret_cast<HANDLE>(0x7777)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE h : hs)
        CloseHandle(h);
}

TEST(WaitForMultipleObjects, WaitsForAProcessHandleBesideAnEvent) {
    HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Kept in a std::string because CreateProcess takes a writable command line.
    std::string cmd = "sleep 0.1";
    ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HANDLE hs[2] = {ev, pi.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 5000), WAIT_OBJECT_0 + 1); // the process ended
    // An ended process stays signalled, but a wait for all still needs the event, which is unset
    // until the next step.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(ev);
    EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 1000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    if (pi.hThread)
        CloseHandle(pi.hThread);
    CloseHandle(ev);
}

TEST(Mutex, IsRecursiveOwnedAndAbandonedWhenItsThreadEnds) {
    // TRUE makes the creating thread the owner, with count 1.
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // owner again: count 2
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(m, 0); }), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(OnOtherThread([&] {
                  BOOL ok = ReleaseMutex(m);
                  return ok ? 0u : GetLastError();
              }),
              static_cast<DWORD>(ERROR_NOT_OWNER));
    // Count 2 goes to 1, so others are still shut out; the second release below reaches 0 and a
    // third is refused.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(m, 0); }), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));

    // A thread that ends while owning it leaves it abandoned for the next waiter.
    OnOtherThread([&] { return WaitForSingleObject(m, 0); });
    EXPECT_EQ(WaitForSingleObject(m, 1000), static_cast<DWORD>(WAIT_ABANDONED));
    // An abandoned result still grants ownership, so it needs its release. The next wait returns
    // the plain result: abandonment is reported once.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(Semaphore, CountsDownAndRefusesToPassItsMaximum) {
    CSemaphore sem(2, 3);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG prev = -1;
    // The count is 0 and 0 + 3 = 3 just meets the maximum. One more would make 4, so the next
    // release fails as a whole.
    EXPECT_TRUE(ReleaseSemaphore(sem, 3, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_FALSE(ReleaseSemaphore(sem, 1, &prev));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(CreateSemaphore(nullptr, 2, 1, nullptr), nullptr);
}

TEST(NamedObjects, SameNameSameObjectUntilTheLastHandleCloses) {
    dict::test::TestRoot root;
    // Plants a stale error, so that the 0 read afterwards must come from CreateEvent itself.
    SetLastError(5);
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "user-42");
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE b = CreateEvent(nullptr, TRUE, FALSE, "user-42");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(a && b && a != b);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

    // One name space for all kinds; OpenMutex finds only what exists.
    EXPECT_EQ(CreateMutex(nullptr, FALSE, "user-42"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "no such mutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    CloseHandle(a);
    CloseHandle(b);
    // With both handles closed the name is free again: no error is reported, and the signal set
    // through a is gone.
    HANDLE c = CreateEvent(nullptr, TRUE, FALSE, "user-42");
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(c, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // a new object
    CloseHandle(c);

    // Names are text, never paths: every object stays a file of the objects folder.
    std::string longName(400, 'x');
    // The names try to climb out of the folder, add a level or use a backslash; 400 characters
    // exceed the 255 bytes that common Linux file systems allow for one file name.
    for (const char* name : {"../escape", "a/b", "..", "Global\\{5F1E-77}", longName.c_str()}) {
        HANDLE h = CreateMutex(nullptr, FALSE, name);
        EXPECT_NE(h, nullptr) << name;
        CloseHandle(h);
    }
    namespace fs = std::filesystem;
    std::string objects = dict::RuntimeDir() + "/objects";
    for (auto& e : fs::recursive_directory_iterator(root.Path())) {
        if (e.is_regular_file()) {
            EXPECT_EQ(e.path().parent_path().string(), objects) << e.path();
        }
    }
    EXPECT_FALSE(fs::exists(dict::RuntimeDir() + "/escape"));
}

// A second process: runs child() after fork and reports through a pipe.
struct Child {
    // Stays -1 if a pipe could not be made or the fork failed.
    pid_t pid = -1;
    int toParent[2];
    int toChild[2];
    template <typename F> explicit Child(F child) {
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            // The copy must not return into the test runner, so _exit follows; it also skips exit
            // handlers. Failed expectations in the child would not reach the parent's results,
            // which is why verdicts travel as letters.
            child(*this);
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
    }
    // In the child:
    void Tell(char c) { (void)!::write(toParent[1], &c, 1); }
    char AwaitParent() {
        char c = 0;
        (void)!::read(toChild[0], &c, 1);
        return c;
    }
    // In the parent:
    char Await() {
        // Stays 0 if the child ends without telling: the read then sees the closed pipe, and the
        // comparison with a letter fails instead of hanging.
        char c = 0;
        (void)!::read(toParent[0], &c, 1);
        return c;
    }
    void Say(char c) { (void)!::write(toChild[1], &c, 1); }
    // Returns the raw wait status, not the bare exit code. Once it returns, the child has ended
    // and holds nothing any more.
    int Join() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

TEST(NamedObjects, MutexHeldByAnotherProcessTimesOutAndIsAbandonedWhenItDies) {
    dict::test::TestRoot root;
    const char* name = "MUR_mutex_footctrl_3";
    // Both processes are forked before this one opens the mutex, so that none inherits its file.
    Child second([&](Child& self) {
        // Held back until the parent owns the mutex, so that the 30 ms wait must time out.
        self.AwaitParent();
        HANDLE h = CreateMutex(nullptr, FALSE, name);
        DWORD r1 = WaitForSingleObject(h, 30);
        self.Tell(r1 == WAIT_TIMEOUT ? 't' : 'f');
        DWORD r2 = WaitForSingleObject(h, 5000);
        // Only the plain result counts: an abandoned one would mean that the parent's release was
        // not seen.
        self.Tell(r2 == WAIT_OBJECT_0 ? 'o' : 'f');
        ReleaseMutex(h);
        self.Tell('r');
    });
    Child child([&](Child& self) {
        HANDLE m = CreateMutex(nullptr, TRUE, name);
        // An error of 0 shows that this process created the mutex, so TRUE made it the owner.
        self.Tell(m && GetLastError() == 0 ? 'y' : 'n');
        self.AwaitParent();
        ::_exit(0); // dies owning it
    });
    ASSERT_EQ(child.Await(), 'y');
    HANDLE m = CreateMutex(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE opened = OpenMutex(SYNCHRONIZE, FALSE, name);
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);
    EXPECT_EQ(WaitForSingleObject(m, 80), static_cast<DWORD>(WAIT_TIMEOUT));
    child.Say('x');
    // The child has surely died before the wait, which must then report abandonment rather than a
    // timeout.
    child.Join();
    EXPECT_EQ(WaitForSingleObject(m, 2000), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(m));

    // Released properly by a process, it is not abandoned; while we hold it, the other waits.
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    second.Say('g');
    EXPECT_EQ(second.Await(), 't');
    ReleaseMutex(m);
    EXPECT_EQ(second.Await(), 'o');
    EXPECT_EQ(second.Await(), 'r');
    second.Join();
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(NamedObjects, EventExistsWhileAnotherProcessHasItOpenAndIsSetAcrossProcesses) {
    dict::test::TestRoot root;
    Child child([&](Child& self) {
        HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, "17");
        HANDLE done = CreateEvent(nullptr, FALSE, FALSE, "17-done");
        self.Tell(ev && done ? 'y' : 'n');
        self.AwaitParent();
        SetEvent(done);
        self.AwaitParent();
        CloseHandle(ev);
        CloseHandle(done);
        self.Tell('c');
        self.AwaitParent();
    });
    ASSERT_EQ(child.Await(), 'y');
    // The per-user lock of the copy workers: the name exists while the other process runs.
    HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, "17");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // This process must give up its own handle, or the name would still exist at the last create
    // below.
    CloseHandle(ev);
    HANDLE done = OpenEvent(SYNCHRONIZE, FALSE, "17-done");
    ASSERT_NE(done, nullptr);
    child.Say('s');
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // auto reset
    CloseHandle(done);
    child.Say('c');
    EXPECT_EQ(child.Await(), 'c');
    // The child is still alive and waits for 'q', so the name is free because its handles were
    // closed, not because it ended.
    ev = CreateEvent(nullptr, TRUE, FALSE, "17");
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(ev);
    child.Say('q');
    child.Join();
}

TEST(NamedObjects, SemaphoreCountIsSharedAcrossProcesses) {
    dict::test::TestRoot root;
    HANDLE sem = CreateSemaphore(nullptr, 1, 2, "slots");
    Child child([&](Child& self) {
        HANDLE h = CreateSemaphore(nullptr, 0, 9, "slots"); // opens: keeps count 1 of 2
        bool first = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        bool second = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        LONG prev = -1;
        // Both tries left the count at 0, and 0 + 2 = 2 fits the maximum set by the creator; the 9
        // asked for here has no effect.
        ReleaseSemaphore(h, 2, &prev);
        self.Tell(first && !second && prev == 0 ? 'y' : 'n');
    });
    EXPECT_EQ(child.Await(), 'y');
    child.Join();
    // The child's release is visible here even after its exit: 2 + 1 = 3 would pass the maximum.
    EXPECT_FALSE(ReleaseSemaphore(sem, 1, nullptr)); // at its maximum of 2
    CloseHandle(sem);
}
} // namespace
