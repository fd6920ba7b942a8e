#pragma once
// Threads in the class library's shape (CWinThread, AfxBeginThread) and the platform's
// thread and clock functions.
//
// A thread's handle is a kernel object that is signalled when the thread ends. Priorities
// map to per-thread nice values: the lower ones raise the thread's nice value, the higher
// ones stay at the process's normal priority (an unprivileged process cannot go higher),
// and GetThreadPriority reports the priority last set.

#include "Object.h"
#include "WinTypes.h"

#include <memory>

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259L
#endif
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004L
#endif
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

using AFX_THREADPROC = UINT (*)(LPVOID);
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

class CWnd;
class CWinThread;

namespace dict {
class ThreadObject;
// The loop that a thread object without a thread function runs after InitInstance (the window
// layer installs its message loop here). It returns the thread's exit code, as the quit
// message gives it. Without one, Run returns at once.
using ThreadLoopFn = int (*)(CWinThread* thread);
void SetThreadLoop(ThreadLoopFn fn);
// Makes thread the object of the calling thread (the window layer's application object on the
// GUI thread), with m_nThreadID, m_hThread and AfxGetThread set.
void AttachCurrentThread(CWinThread* thread);
} // namespace dict

class CWinThread : public CObject {
public:
    // A thread that runs InitInstance, Run and ExitInstance.
    CWinThread();
    // A worker thread that runs proc(param).
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
    int GetThreadPriority();
    BOOL SetThreadPriority(int priority);
    DWORD ResumeThread();
    DWORD SuspendThread();
    operator HANDLE() const { return m_hThread; }

    virtual BOOL InitInstance();
    // The thread's loop (the installed message loop); returns ExitInstance().
    virtual int Run();
    // Returns the exit code the loop ended with.
    virtual int ExitInstance();
    // Called when the thread ends: deletes the object when m_bAutoDelete is set.
    virtual void Delete();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    CWnd* m_pMainWnd = nullptr;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
    int m_nExitCode = 0; // set by the loop when it ends
    DICT_DECLARE_RUNTIME_CLASS(CWinThread)

private:
    friend class dict::ThreadObject;
    friend void dict::AttachCurrentThread(CWinThread* thread);
    std::shared_ptr<dict::ThreadObject> m_object;
};

// Starts a worker thread that runs proc(param); the object deletes itself when the thread ends
// (set m_bAutoDelete to FALSE before the start, with CREATE_SUSPENDED, to keep it). Null when
// the thread cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
// Starts a thread object of a class derived from CWinThread (made by the caller with new); it
// deletes itself when it ends unless m_bAutoDelete is cleared.
CWinThread* AfxBeginThread(CWinThread* thread, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD flags = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
// Ends the calling thread (started by AfxBeginThread) with an exit code; the stack is unwound.
[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteObject = TRUE);
// The thread object of the calling thread (null for a thread this layer did not start,
// unless one was attached with dict::AttachCurrentThread).
CWinThread* AfxGetThread();

// Win32 thread functions
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId);
// A pseudo handle that always means the calling thread.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Clocks and sleeping
void Sleep(DWORD ms);
// Milliseconds since an arbitrary start, monotonic; wraps after 2^32 ms.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
