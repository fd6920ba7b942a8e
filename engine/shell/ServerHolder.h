#pragma once
// The automation server of one engine process: the holder of its one automation object, the
// record of an exception caught inside an interface call, and the application-side steps of
// the server (start, exit, the application lock that the object's references hold).

#include "ServerDevices.h"
#include "WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CMurCore;
class IServerView;

// The record of an exception that escaped an interface method: a code, the exception record
// and the processor context (both zero where the platform gives none).
struct C_Exception {
    static constexpr std::size_t kRecordSize = 80;
    static constexpr std::size_t kContextSize = 716;
    std::uint32_t code = 0;
    BYTE record[kRecordSize]{};
    BYTE context[kContextSize]{};

    C_Exception() = default;
    // Copies each block only when its pointer is given (at most its size).
    C_Exception(std::uint32_t c, const void* rec, std::size_t recLen, const void* ctx, std::size_t ctxLen);
};

class CServerHolder {
public:
    // Creates the lock and then the automation object (reference count 0).
    CServerHolder();
    // Destroys the object if it still exists.
    ~CServerHolder();
    CServerHolder(const CServerHolder&) = delete;
    CServerHolder& operator=(const CServerHolder&) = delete;

    CMurCore* GetObject() const { return m_object.get(); }
    // Destroys the object (its sinks are released); the holder stays.
    void DestroyObject();

    // The lock every interface method holds for its whole duration (re-entrant on its thread).
    std::recursive_mutex& GetLock() { return m_lock; }
    long GetCallsInProgress() const { return m_calls.load(); }

    // Held by a method for its whole duration: the lock and one call in progress.
    class CallScope {
    public:
        explicit CallScope(CServerHolder& h) : m_holder(h), m_guard(h.m_lock) { ++h.m_calls; }
        ~CallScope() { --m_holder.m_calls; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CServerHolder& m_holder;
        std::lock_guard<std::recursive_mutex> m_guard;
    };

    // The main view and frame that the object reaches (installed by the application; not owned).
    void SetView(IServerView* view) { m_view = view; }
    IServerView* GetView() const { return m_view; }
    // The device lists of the device queries (installed by the application; not owned).
    void SetDevices(const ServerDevices& devices) { m_devices = devices; }
    const ServerDevices& GetDevices() const { return m_devices; }

private:
    std::recursive_mutex m_lock;
    std::atomic<long> m_calls{0};
    std::unique_ptr<CMurCore> m_object;
    IServerView* m_view = nullptr;
    ServerDevices m_devices;
};

// --- the application's side of the server ---

// Starts the server on the calling (GUI) thread: enters the apartment, creates the holder and
// registers the class object for single use. FALSE (and nothing left behind) on failure.
BOOL InitServer();
// At program exit: destroys the object, revokes the class object, leaves the apartment and
// destroys the holder. Nothing when the server was not started.
void ExitServer();
// The holder while the server runs, else null.
CServerHolder* GetServerHolder();
// Whether the server was started in this process.
BOOL IsServerStarted();

// User control of the application: off in automation mode, where the release of the last
// object ends the process.
void SetUserCtrl(BOOL userCtrl);
BOOL GetUserCtrl();
// The application lock held for the object's references and the class factory's LockServer.
// The last unlock without user control closes the main window (WM_CLOSE when it exists and is
// enabled) and ends the message loop.
void OleLockApp();
void OleUnlockApp();
long GetOleLockCount();

// Maps the 32-bit window id of the automation interface back to a window: a window of this
// process, else one of the client process that started this server. Null when neither exists.
HWND WindowFromOwnerId(LONG ownerId);
