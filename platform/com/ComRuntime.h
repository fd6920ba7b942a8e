#pragma once
// The machinery behind calls between processes: the values a call carries, the proxies that
// stand for another process's objects, and the table of interface marshalers (one per
// interface id: how to build its proxy and how to call its slots on a real object).

#include "ComTypes.h"

#include <cstdint>
#include <vector>

namespace dict::com {

// One argument of a call. Interface pointers are VT_UNKNOWN with the interface id in iid;
// punkVal then points at an interface of that id (it holds one reference).
struct CallArg {
    VARIANT v;
    GUID iid = IID_IUnknown;
    CallArg() { VariantInit(&v); }
    ~CallArg() { VariantClear(&v); }
    CallArg(const CallArg&) = delete;
    CallArg& operator=(const CallArg&) = delete;
    CallArg(CallArg&& o) noexcept : v(o.v), iid(o.iid) { VariantInit(&o.v); }
    CallArg& operator=(CallArg&& o) noexcept {
        if (this != &o) {
            VariantClear(&v);
            v = o.v;
            iid = o.iid;
            VariantInit(&o.v);
        }
        return *this;
    }
    void Clear() { VariantClear(&v); }
    // Interface arguments: takes one reference of p (an interface of id i).
    void SetObject(void* p, REFIID i) {
        VariantClear(&v);
        v.vt = VT_UNKNOWN;
        v.punkVal = static_cast<IUnknown*>(p);
        iid = i;
    }
};
using CallArgs = std::vector<CallArg>;

class ProxyManager;

// What every interface proxy holds: its object's manager.
class ProxyLink {
public:
    explicit ProxyLink(ProxyManager* m) : m_mgr(m) {}
    // Calls a slot of the remote object; args go out and come back with the results.
    HRESULT CallSlot(REFIID iid, std::uint32_t slot, CallArgs& args) const;
    HRESULT QueryInterface(REFIID iid, void** ppv) const;
    ULONG AddRef() const;
    ULONG Release() const;

private:
    ProxyManager* m_mgr;
};

struct InterfaceMarshaler {
    IID iid;
    // The proxy of this interface for a remote object; returns the interface pointer with
    // no reference of its own (the manager owns it and counts for it).
    void* (*makeProxy)(ProxyManager* mgr);
    void (*deleteProxy)(void* proxy);
    // Calls slot (3 and up) of itf, an interface of this id, with the arguments; writes the
    // out values back into args.
    HRESULT (*stub)(void* itf, std::uint32_t slot, CallArgs& args);
};

void RegisterMarshaler(const InterfaceMarshaler& m);
// A dispinterface (an event interface) travels as IDispatch.
void RegisterDispinterface(REFIID diid);
const InterfaceMarshaler* FindMarshaler(REFIID iid);

// The IDispatch part of dual interfaces (slots 3 to 6), used by their marshalers.
HRESULT DispatchStub(void* itf, std::uint32_t slot, CallArgs& args);
HRESULT DispatchProxyCall(const ProxyLink& link, REFIID iid, std::uint32_t slot, CallArgs& args);
// The IDispatch proxy methods for interface proxies of dual interfaces.
HRESULT ProxyGetIDsOfNames(const ProxyLink& link, REFIID itf, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
HRESULT ProxyInvoke(const ProxyLink& link, REFIID itf, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// The process id of the server behind a proxy (0 for a local object).
DWORD ServerProcessId(IUnknown* object);
// Whether the server behind a proxy has gone (its connection ended from its side, though no call
// may have met that yet). False for a local object.
bool ServerGone(IUnknown* object);
// Posts msg with wParam and lParam to hwnd once the connection to the server behind a proxy ends
// from the server's side (its process died or dropped the connection; at once when it has
// already). A client that ends the connection itself, or no longer holds any of the server's
// objects, is told nothing. False for a local object.
bool NotifyServerGone(IUnknown* object, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A call that does not wait for its reply (GUI thread): sends the call of the slot of the
// proxy's object with args (values in only) and returns at once, the call's number in *callNo.
// Once its reply has come, or the connection has ended, msg is posted to hwnd with wParam and
// the number as lParam; FinishCall gives the result. Calls made on the same connection later
// are answered after it. S_OK when the call went out.
HRESULT BeginCall(IUnknown* proxy, REFIID iid, std::uint32_t slot, CallArgs& args, HWND hwnd, UINT msg,
                  WPARAM wParam, std::uint32_t* callNo);
// The result of a call begun with BeginCall (what it gives back besides is dropped). With wait
// it waits for the reply as a call does (serving the callbacks made on its behalf); without,
// E_PENDING while the reply has not come. E_UNEXPECTED for a number that names no call begun
// and not yet finished; RPC_E_DISCONNECTED when the connection ended first.
HRESULT FinishCall(IUnknown* proxy, std::uint32_t callNo, bool wait);
// Whether a pointer is a proxy of another process's object.
bool IsProxy(IUnknown* object);

#define RPC_X_NULL_REF_POINTER static_cast<HRESULT>(0x800706F4u)
#ifndef E_PENDING
#define E_PENDING static_cast<HRESULT>(0x8000000Au)
#endif

} // namespace dict::com
