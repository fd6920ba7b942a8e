/*
 * Runs the automation server of the process from one global state record. InitServer enters the
 * apartment, builds the holder with its object and announces the factory; a client's creation call
 * then goes through the factory to that one object. ExitServer takes the parts down again. The
 * lock count links the object's life to the program's: when it falls to zero without user control,
 * the message loop is ended.
 */
#include "ServerHolder.h"

#include "MurCore.h"
#include "RefCounted.h"
#include "ServerView.h"

#include "WinUser.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

// Lengths above the block size are cut, so 100 bytes given for the record copy 80. Bytes that are
// not filled stay zero from the member initialisers.
C_Exception::C_Exception(std::uint32_t c, const void* rec, std::size_t recLen, const void* ctx,
                         std::size_t ctxLen)
    : code(c) {
    if (rec)
        std::memcpy(record, rec, std::min(recLen, kRecordSize));
    if (ctx)
        std::memcpy(context, ctx, std::min(ctxLen, kContextSize));
}

CServerHolder::CServerHolder() : m_object(std::make_unique<CMurCore>(*this)) {}

CServerHolder::~CServerHolder() {
    DestroyObject();
}

void CServerHolder::DestroyObject() {
    m_object.reset();
}

namespace {

struct ServerState {
    BOOL started = FALSE;
    BOOL userCtrl = TRUE;
    long lockCount = 0;
    DWORD cookie = 0;
    std::unique_ptr<CServerHolder> holder;
};
ServerState g_server;

// The class object of the engine class: every creation hands out the holder's one object.
class CMurCoreFactory final : public dict::com::StaticUnknown<IClassFactory> {
public:
    CMurCoreFactory() : StaticUnknown({IID_IClassFactory}) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
        // The result pointer is cleared before the other checks, so a failed creation leaves null
        // in it.
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The factory is a static object that outlives the holder, so the holder is looked up for
        // this call and not kept. QueryInterface takes the client's reference.
        CServerHolder* h = g_server.holder.get();
        if (!h || !h->GetObject())
            return E_OUTOFMEMORY;
        return h->GetObject()->QueryInterface(iid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            OleLockApp();
        else
            OleUnlockApp();
        return S_OK;
    }
};
CMurCoreFactory g_factory;

} // namespace

BOOL InitServer() {
    g_server.started = TRUE;
    if (FAILED(CoInitialize(nullptr))) {
        g_server.started = FALSE;
        return FALSE;
    }
    // The marshalers and the object must be ready before the class object is registered, because
    // from then on clients can ask for it.
    RegisterMurCoreMarshalers();
    try {
        g_server.holder = std::make_unique<CServerHolder>();
    } catch (const std::bad_alloc&) {
        g_server.holder.reset();
    }
    if (g_server.holder && SUCCEEDED(CoRegisterClassObject(CLSID_MurCore, &g_factory, CLSCTX_LOCAL_SERVER,
                                                           REGCLS_SINGLEUSE, &g_server.cookie)))
        return TRUE;
    // Reached when the holder could not be created or the registration was refused; CoUninitialize
    // balances the successful CoInitialize above.
    g_server.started = FALSE;
    g_server.holder.reset();
    g_server.cookie = 0;
    CoUninitialize();
    return FALSE;
}

void ExitServer() {
    if (!g_server.started)
        return;
    // Revoked first, so that no new client can connect while the server goes down.
    if (g_server.cookie)
        CoRevokeClassObject(g_server.cookie);
    g_server.cookie = 0;
    // the clients still connected (an engine closed while in use) let go of the object first: it
    // is destroyed only after that, never under their references
    CoUninitialize();
    // Destroyed through the holder while g_server still points to it, so GetServerHolder does not
    // yet answer null during the object's destruction.
    if (g_server.holder)
        g_server.holder->DestroyObject();
    g_server.holder.reset();
    g_server.started = FALSE;
    g_server.lockCount = 0;
}

CServerHolder* GetServerHolder() {
    return g_server.holder.get();
}
BOOL IsServerStarted() {
    return g_server.started;
}

void SetUserCtrl(BOOL userCtrl) {
    g_server.userCtrl = userCtrl ? TRUE : FALSE;
}
BOOL GetUserCtrl() {
    return g_server.userCtrl;
}
long GetOleLockCount() {
    return g_server.lockCount;
}

void OleLockApp() {
    ++g_server.lockCount;
}

void OleUnlockApp() {
    // A surplus unlock is ignored, so the count cannot fall below zero.
    if (g_server.lockCount <= 0)
        return;
    if (--g_server.lockCount > 0 || g_server.userCtrl)
        return;
    // the last object let go and no user controls the program: close it
    HWND main = nullptr;
    if (g_server.holder && g_server.holder->GetView())
        main = g_server.holder->GetView()->GetFrameWnd();
    // SendMessage returns after the window has handled WM_CLOSE, so the quit message is posted
    // after that. A disabled main window gets no WM_CLOSE, but the loop is ended all the same.
    if (main && ::IsWindow(main) && ::IsWindowEnabled(main))
        ::SendMessage(main, WM_CLOSE, 0, 0);
    ::PostQuitMessage(0);
}

HWND WindowFromOwnerId(LONG ownerId) {
    if (ownerId == 0)
        return nullptr;
    // A window handle here is the process id in the upper 32 bits and the window id in the lower:
    // process 5 and id 7 give 0x500000007. The cast to 32 unsigned bits keeps a negative id from
    // spreading its sign into the process id.
    auto make = [&](std::uint64_t pid) {
        return reinterpret_cast<HWND>(
            static_cast<std::uintptr_t>((pid << 32) | static_cast<std::uint32_t>(ownerId)));
    };
    HWND own = make(static_cast<std::uint64_t>(::getpid()));
    if (::IsWindow(own))
        return own;
    // the client that activated this server started it
    HWND client = make(static_cast<std::uint64_t>(::getppid()));
    return ::IsWindow(client) ? client : nullptr;
}
