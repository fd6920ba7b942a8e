/*
 * Carries a typed method call across a connection as a list of CallArg values. On the calling side
 * MethodMarshal::Proxy packs each argument with ProxyParam::In, sends the list through the link
 * and unpacks the reply with ProxyParam::Out. On the other side MethodMarshal::Stub unpacks into
 * StubParam objects, calls the method and packs the results into the same list. The two templates
 * must agree for each parameter type on the variant type used and on who owns a string or
 * reference at each step. Both lists keep one entry per parameter, in parameter order.
 */
#pragma once
// Proxies and stubs of typed interfaces, built by the compiler from the interfaces' method
// pointers. An interface description lists its methods in slot order, each with a direction
// string: one letter per parameter, 'i' in, 'o' out, 'b' in and out, 'r' the out value that a
// dispatch caller receives as the result. Only VARIANT* needs its letter; the other types say
// their direction themselves (T* out pointers, values in).
//
// Types that cross: VARIANT_BOOL, LONG, ULONG/UINT/DWORD, WORD, double, BSTR, REFIID, VARIANT*,
// interface pointers of interfaces with an IidOf, and pointers to each of these for out values.

#include "ComRuntime.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace dict::com {

// The interface id of an interface type.
template <class T> struct IidOf;
// The primary template has no definition, so using an interface pointer whose type has no
// specialisation fails at compile time.
template <> struct IidOf<IUnknown> {
    static const IID& Get() { return IID_IUnknown; }
};
template <> struct IidOf<IDispatch> {
    static const IID& Get() { return IID_IDispatch; }
};
template <> struct IidOf<IConnectionPoint> {
    static const IID& Get() { return IID_IConnectionPoint; }
};
template <> struct IidOf<IConnectionPointContainer> {
    static const IID& Get() { return IID_IConnectionPointContainer; }
};
template <> struct IidOf<IEnumConnections> {
    static const IID& Get() { return IID_IEnumConnections; }
};
template <> struct IidOf<IEnumConnectionPoints> {
    static const IID& Get() { return IID_IEnumConnectionPoints; }
};

namespace detail {

// VT_EMPTY is the answer for a type that is not a scalar, and IsScalar tests for it to choose
// among the parameter templates.
template <class S> constexpr VARTYPE ScalarVt() {
    if constexpr (std::is_same_v<S, VARIANT_BOOL>)
        return VT_BOOL;
    else if constexpr (std::is_same_v<S, LONG>)
        return VT_I4;
    else if constexpr (std::is_same_v<S, ULONG>)
        return VT_UI4;
    else if constexpr (std::is_same_v<S, WORD>)
        return VT_UI2;
    else if constexpr (std::is_same_v<S, double>)
        return VT_R8;
    else
        return VT_EMPTY;
}
template <class S> constexpr bool IsScalar = ScalarVt<S>() != VT_EMPTY;

// Clear comes first so that a string or reference held by the argument is let go before its bytes
// are overwritten. The members of the variant's union share one address, so copying to llVal sets
// whichever member fits S.
template <class S> void PutScalar(CallArg& a, S s) {
    a.Clear();
    a.v.vt = ScalarVt<S>();
    std::memcpy(&a.v.llVal, &s, sizeof s);
}

// Converts in place when the type differs, so a VT_R8 of 2.5 read as LONG gives 2. On failure s
// keeps its old value.
template <class S> HRESULT GetScalar(CallArg& a, S& s) {
    constexpr VARTYPE vt = ScalarVt<S>();
    if (a.v.vt != vt) {
        HRESULT hr = VariantChangeType(&a.v, &a.v, 0, vt);
        if (FAILED(hr))
            return hr;
    }
    std::memcpy(&s, &a.v.llVal, sizeof s);
    return S_OK;
}

// The string is lent and stays owned by the argument, so it is valid only until the argument is
// cleared. Empty and null variants both read as a null BSTR.
inline HRESULT GetBstr(CallArg& a, BSTR& s) {
    if (a.v.vt == VT_EMPTY || a.v.vt == VT_NULL) {
        s = nullptr;
        return S_OK;
    }
    if (a.v.vt != VT_BSTR) {
        HRESULT hr = VariantChangeType(&a.v, &a.v, 0, VT_BSTR);
        if (FAILED(hr))
            return hr;
    }
    s = a.v.bstrVal;
    return S_OK;
}

// Copies by stored length and not up to the first zero, so embedded zeros survive.
inline BSTR CopyBstr(BSTR s) { return s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr; }

// An id crosses as its text in a BSTR; another type or a malformed text is a type mismatch.
inline HRESULT GetGuid(CallArg& a, GUID& g) {
    if (a.v.vt != VT_BSTR || !ParseGuid(FromBstr(a.v.bstrVal), g))
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// Also true for IUnknown itself, because is_base_of counts a class as its own base.
template <class T> constexpr bool IsInterface = std::is_base_of_v<IUnknown, T>;

// Storage of one parameter while a stub calls the real method.
template <class P, class = void> struct StubParam;

// Out clears the argument, so the reply does not carry input values back.
template <class S> struct StubParam<S, std::enable_if_t<IsScalar<S>>> {
    S value{};
    HRESULT In(CallArg& a, char) { return GetScalar(a, value); }
    S Get() { return value; }
    void Out(CallArg& a, char) { a.Clear(); }
};
template <class S> struct StubParam<S*, std::enable_if_t<IsScalar<S>>> {
    S value{};
    // the caller's value comes along, so a method that does not write leaves it as it was
    HRESULT In(CallArg& a, char) { return a.v.vt == VT_EMPTY ? S_OK : GetScalar(a, value); }
    S* Get() { return &value; }
    void Out(CallArg& a, char) { PutScalar(a, value); }
};
template <> struct StubParam<BSTR> {
    BSTR value = nullptr;
    HRESULT In(CallArg& a, char) { return GetBstr(a, value); }
    BSTR Get() { return value; }
    void Out(CallArg& a, char) { a.Clear(); }
};
// The method allocates the string into value. Out moves it to the argument and nulls value,
// otherwise the destructor would free a string that the reply still holds.
template <> struct StubParam<BSTR*> {
    BSTR value = nullptr;
    HRESULT In(CallArg&, char) { return S_OK; }
    BSTR* Get() { return &value; }
    void Out(CallArg& a, char) {
        a.Clear();
        a.v.vt = VT_BSTR;
        a.v.bstrVal = value;
        value = nullptr;
    }
    ~StubParam() { SysFreeString(value); }
};
template <> struct StubParam<REFIID> {
    GUID value{};
    HRESULT In(CallArg& a, char) { return GetGuid(a, value); }
    REFIID Get() { return value; }
    void Out(CallArg& a, char) { a.Clear(); }
};
template <> struct StubParam<IID*> {
    GUID value{};
    HRESULT In(CallArg&, char) { return S_OK; }
    IID* Get() { return &value; }
    void Out(CallArg& a, char) {
        a.Clear();
        a.v.vt = VT_BSTR;
        a.v.bstrVal = ToBstr(GuidText(value));
    }
};
// Points straight into the argument, so what the method writes is already in the reply. For 'o'
// and 'r' the variant is emptied before the call, for 'i' after it; 'b' keeps its content both
// ways.
template <> struct StubParam<VARIANT*> {
    VARIANT* value = nullptr;
    HRESULT In(CallArg& a, char dir) {
        if (dir == 'o' || dir == 'r')
            a.Clear();
        value = &a.v;
        return S_OK;
    }
    VARIANT* Get() { return value; }
    void Out(CallArg& a, char dir) {
        if (dir == 'i')
            a.Clear();
    }
};
// The pointer is borrowed from the argument, which keeps the reference during the call. The cast
// to T* is valid only because the ids were compared, or the pointer was replaced, just before.
template <class T> struct StubParam<T*, std::enable_if_t<IsInterface<T>>> {
    T* value = nullptr;
    HRESULT In(CallArg& a, char) {
        if (a.v.vt != VT_UNKNOWN && a.v.vt != VT_DISPATCH && a.v.vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        if (a.v.vt != VT_EMPTY && a.v.punkVal && !(a.iid == IidOf<T>::Get())) {
            // a pointer of another interface of the object: ask it for the right one
            void* p = nullptr;
            HRESULT hr = a.v.punkVal->QueryInterface(IidOf<T>::Get(), &p);
            if (FAILED(hr))
                return hr;
            a.SetObject(p, IidOf<T>::Get());
        }
        value = a.v.vt == VT_EMPTY ? nullptr : reinterpret_cast<T*>(a.v.punkVal);
        return S_OK;
    }
    T* Get() { return value; }
    void Out(CallArg& a, char) { a.Clear(); }
};
// Out passes the reference returned by the method on to the argument; value is then null, so the
// destructor does not release it a second time.
template <class T> struct StubParam<T**, std::enable_if_t<IsInterface<T>>> {
    T* value = nullptr;
    HRESULT In(CallArg&, char) { return S_OK; }
    T** Get() { return &value; }
    void Out(CallArg& a, char) {
        a.SetObject(value, IidOf<T>::Get());
        value = nullptr;
    }
    ~StubParam() {
        if (value)
            value->Release();
    }
};

// One parameter on the proxy's side.
template <class P, class = void> struct ProxyParam;

template <class S> struct ProxyParam<S, std::enable_if_t<IsScalar<S>>> {
    static HRESULT In(CallArg& a, S s, char) {
        PutScalar(a, s);
        return S_OK;
    }
    static void Out(CallArg&, S, char) {}
};
// Sends the current value too, so *p must be initialised even for a pure out parameter. If the
// reply cannot be converted, *p stays as it was.
template <class S> struct ProxyParam<S*, std::enable_if_t<IsScalar<S>>> {
    static HRESULT In(CallArg& a, S* p, char) {
        if (!p)
            return RPC_X_NULL_REF_POINTER;
        PutScalar(a, *p);
        return S_OK;
    }
    static void Out(CallArg& a, S* p, char) { GetScalar(a, *p); }
};
template <> struct ProxyParam<BSTR> {
    static HRESULT In(CallArg& a, BSTR s, char) {
        a.v.vt = VT_BSTR;
        a.v.bstrVal = CopyBstr(s);
        return S_OK;
    }
    static void Out(CallArg&, BSTR, char) {}
};
// Marking the argument VT_EMPTY moves the string to the caller, who must free it. The old *p is
// overwritten without being freed.
template <> struct ProxyParam<BSTR*> {
    static HRESULT In(CallArg&, BSTR* p, char) { return p ? S_OK : RPC_X_NULL_REF_POINTER; }
    static void Out(CallArg& a, BSTR* p, char) {
        if (a.v.vt == VT_BSTR) {
            *p = a.v.bstrVal;
            a.v.vt = VT_EMPTY;
        } else {
            *p = nullptr;
        }
    }
};
template <> struct ProxyParam<REFIID> {
    static HRESULT In(CallArg& a, REFIID g, char) {
        a.v.vt = VT_BSTR;
        a.v.bstrVal = ToBstr(GuidText(g));
        return S_OK;
    }
    static void Out(CallArg&, REFIID, char) {}
};
// Yields GUID_NULL when the reply holds no text or one that does not parse.
template <> struct ProxyParam<IID*> {
    static HRESULT In(CallArg&, IID* p, char) { return p ? S_OK : RPC_X_NULL_REF_POINTER; }
    static void Out(CallArg& a, IID* p, char) {
        GUID g = GUID_NULL;
        if (a.v.vt == VT_BSTR)
            ParseGuid(FromBstr(a.v.bstrVal), g);
        *p = g;
    }
};
// For 'b' the caller's old content is cleared before the new value replaces it; for 'o' and 'r' it
// counts as uninitialised, and clearing it could free garbage. VariantInit then makes the argument
// forget what the caller now owns.
template <> struct ProxyParam<VARIANT*> {
    static HRESULT In(CallArg& a, VARIANT* p, char dir) {
        if (!p)
            return RPC_X_NULL_REF_POINTER;
        if (dir == 'i' || dir == 'b')
            return VariantCopy(&a.v, p);
        return S_OK;
    }
    static void Out(CallArg& a, VARIANT* p, char dir) {
        if (dir == 'i')
            return;
        if (dir == 'b')
            VariantClear(p);
        *p = a.v;  // an out value overwrites what was there
        VariantInit(&a.v);
    }
};
template <class T> struct ProxyParam<T*, std::enable_if_t<IsInterface<T>>> {
    static HRESULT In(CallArg& a, T* p, char) {
        if (p)
            p->AddRef();
        a.SetObject(p, IidOf<T>::Get());
        return S_OK;
    }
    static void Out(CallArg&, T*, char) {}
};
// With a matching id the argument's reference moves to the caller. Otherwise QueryInterface
// supplies a new reference and the argument keeps its own.
template <class T> struct ProxyParam<T**, std::enable_if_t<IsInterface<T>>> {
    static HRESULT In(CallArg&, T** p, char) { return p ? S_OK : RPC_X_NULL_REF_POINTER; }
    static void Out(CallArg& a, T** p, char) {
        if ((a.v.vt == VT_UNKNOWN || a.v.vt == VT_DISPATCH) && a.v.punkVal) {
            if (a.iid == IidOf<T>::Get()) {
                *p = reinterpret_cast<T*>(a.v.punkVal);
                a.v.vt = VT_EMPTY;
            } else if (FAILED(a.v.punkVal->QueryInterface(IidOf<T>::Get(), reinterpret_cast<void**>(p)))) {
                *p = nullptr;
            }
        } else {
            *p = nullptr;
        }
    }
};

// With these codes ProxyImpl does not read the arguments as a reply and leaves the caller's out
// parameters untouched.
inline bool TransportFailure(HRESULT hr) {
    return hr == RPC_E_DISCONNECTED || hr == RPC_E_WRONG_THREAD || hr == CO_E_NOTINITIALIZED ||
           hr == RPC_E_INVALID_DATA || hr == RPC_E_SERVERFAULT;
}

} // namespace detail

template <auto M> struct MethodMarshal;

// Splits a method pointer into its class and parameter types. Only methods that return HRESULT
// match.
template <class C, class... A, HRESULT (C::*M)(A...)> struct MethodMarshal<M> {
    static constexpr std::size_t kParams = sizeof...(A);

    // itf must be exactly a C* turned into void*, since the cast back adjusts nothing. The count
    // is checked first because StubImpl indexes args without a test.
    static HRESULT Stub(void* itf, CallArgs& args, const char* dirs) {
        if (args.size() != kParams)
            return DISP_E_BADPARAMCOUNT;
        return StubImpl(static_cast<C*>(itf), args, dirs, std::index_sequence_for<A...>{});
    }

    static HRESULT Proxy(const ProxyLink& link, REFIID iid, std::uint32_t slot, const char* dirs, A... a) {
        return ProxyImpl(link, iid, slot, dirs, std::index_sequence_for<A...>{}, a...);
    }

private:
    template <std::size_t... I>
    static HRESULT StubImpl(C* obj, CallArgs& args, const char* dirs, std::index_sequence<I...>) {
        std::tuple<detail::StubParam<A>...> params;
        HRESULT hr = S_OK;
        ((hr = SUCCEEDED(hr) ? std::get<I>(params).In(args[I], dirs[I]) : hr), ...);
        // The In steps run left to right and stop at the first failure, so the method is never
        // called with a half-converted list.
        if (FAILED(hr))
            return hr;
        hr = (obj->*M)(std::get<I>(params).Get()...);
        (std::get<I>(params).Out(args[I], dirs[I]), ...);
        // The Out steps have run even when the method failed, so its out values travel with the
        // failing HRESULT.
        return hr;
    }

    template <std::size_t... I>
    static HRESULT ProxyImpl(const ProxyLink& link, REFIID iid, std::uint32_t slot, const char* dirs,
                             std::index_sequence<I...>, A... a) {
        CallArgs args(kParams);
        HRESULT hr = S_OK;
        ((hr = SUCCEEDED(hr) ? detail::ProxyParam<A>::In(args[I], a, dirs[I]) : hr), ...);
        if (FAILED(hr))
            return hr;
        hr = link.CallSlot(iid, slot, args);
        // The size is tested again after the call, because the Out steps index the reply by
        // parameter. A successful call with the wrong count becomes RPC_E_INVALID_DATA.
        if (detail::TransportFailure(hr) || args.size() != kParams)
            return FAILED(hr) ? hr : RPC_E_INVALID_DATA;
        (detail::ProxyParam<A>::Out(args[I], a, dirs[I]), ...);
        return hr;
    }
};

// One row of an interface's method table.
struct MethodEntry {
    const char* name;
    DISPID dispid;
    INVOKEKIND kind;
    // Needs a letter for each parameter, as the marshaling code reads dirs[I] without checking the
    // length.
    const char* dirs;
    HRESULT (*stub)(void* itf, CallArgs& args, const char* dirs);
};

} // namespace dict::com
