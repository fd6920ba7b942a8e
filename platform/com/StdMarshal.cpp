// Marshalers of the standard interfaces: IDispatch, the connection point container, the
// connection point and their enumerators.

#include "Marshal.h"

#include <vector>

namespace dict::com {
namespace {

// Builds a SAFEARRAY vector variant.
SAFEARRAY* Vector(VARTYPE vt, ULONG n) { return SafeArrayCreateVector(vt, 0, n); }

// The caller picks T to match the element type of the array: BSTR for VT_BSTR, LONG for VT_I4,
// USHORT for VT_UI2. Nothing checks this here, and psa must not be null.
template <class T> T* Elems(SAFEARRAY* psa) { return static_cast<T*>(psa->pvData); }

// Answers 0 both for an empty vector and for a value that is not a one-dimensional array of
// exactly vt, so callers compare the count with the one they expect. An array of three VT_I4
// counts 3 when asked for VT_I4 and 0 when asked for VT_UI4.
ULONG CountOf(const VARIANT& v, VARTYPE vt) {
    if (v.vt != (VT_ARRAY | vt) || !v.parray || v.parray->cDims != 1)
        return 0;
    return v.parray->rgsabound[0].cElements;
}

// Writes a value back through a by-reference argument.
void StoreByref(VARIANT& target, const VARIANT& value) {
    // Without the flag the type names what the pointer leads to: VT_BYREF | VT_I4 becomes VT_I4.
    VARTYPE base = target.vt & ~VT_BYREF;
    if (!target.byref)
        return;
    // VariantCopy clears the caller's variant before it fills it, so its old content is freed and
    // the new one is a copy of its own.
    if (base == VT_VARIANT) {
        VariantCopy(target.pvarVal, &value);
    } else if (base == VT_BSTR) {
        // The caller's variable owns its string, so the old one is freed before the pointer is
        // replaced. A value that is not a string leaves null there rather than the freed pointer.
        SysFreeString(*target.pbstrVal);
        *target.pbstrVal = value.vt == VT_BSTR ? detail::CopyBstr(value.bstrVal) : nullptr;
    } else if (std::size_t n = ScalarSize(base); n && value.vt == base) {
        // The members of the union share one address, so n bytes from llVal are the scalar itself,
        // whichever type it has. A value of another type than the target's is not converted; the
        // caller's variable then stays as it was.
        std::memcpy(target.byref, &value.llVal, n);
    }
}

} // namespace

// Sends the names as one vector of strings and gets the ids back as a vector of VT_I4. Slot 5 is
// the place of GetIDsOfNames in the table of IDispatch: three methods of IUnknown (0 to 2),
// GetTypeInfoCount, GetTypeInfo, then this one. The order of the arguments must stay the one that
// case 5 of DispatchStub reads.
HRESULT ProxyGetIDsOfNames(const ProxyLink& link, REFIID itf, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // The third argument goes out empty; the stub puts the ids into it.
    CallArgs a(3);
    a[0].v.vt = VT_ARRAY | VT_BSTR;
    a[0].v.parray = Vector(VT_BSTR, count);
    // A null name travels as a null string, which the stub turns into an empty one before the
    // call.
    for (UINT i = 0; i < count; ++i)
        Elems<BSTR>(a[0].v.parray)[i] = names[i] ? SysAllocString(names[i]) : nullptr;
    a[1].v.vt = VT_UI4;
    a[1].v.ulVal = lcid;
    HRESULT hr = DispatchProxyCall(link, itf, 5, a);
    // Without an answer from the other side there is nothing to read, and ids stays untouched.
    if (detail::TransportFailure(hr))
        return hr;
    // An answer for two names must hold exactly two ids. With any other count every id is set to
    // DISPID_UNKNOWN, and a success code becomes RPC_E_INVALID_DATA so that the caller does not
    // use them.
    if (a.size() != 3 || CountOf(a[2].v, VT_I4) != count) {
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return FAILED(hr) ? hr : RPC_E_INVALID_DATA;
    }
    // The ids are copied for a failing hr as well: with DISP_E_UNKNOWNNAME the caller can still
    // see which of the names were found.
    for (UINT i = 0; i < count; ++i)
        ids[i] = Elems<LONG>(a[2].v.parray)[i];
    return hr;
}

// Sends seven arguments: id, locale, flags, ids of the named arguments, argument values, their
// original types, and whether a result is wanted. After a completed Invoke the stub answers with
// five: result, error code, source, description, and the by-reference values followed by the index
// of the bad argument. Case 6 of DispatchStub is the other half, and both must change together.
HRESULT ProxyInvoke(const ProxyLink& link, REFIID itf, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    // A null params counts as a call without arguments, so the code below can read the counts
    // unconditionally.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    // Each named argument is also one of the cArgs, hence the last test; the stub makes the same
    // one on its side.
    if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
        params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    CallArgs a(7);
    a[0].v.vt = VT_I4;
    a[0].v.lVal = id;
    a[1].v.vt = VT_UI4;
    a[1].v.ulVal = lcid;
    a[2].v.vt = VT_UI2;
    a[2].v.uiVal = flags;
    a[3].v.vt = VT_ARRAY | VT_I4;
    a[3].v.parray = Vector(VT_I4, params->cNamedArgs);
    for (UINT i = 0; i < params->cNamedArgs; ++i)
        Elems<LONG>(a[3].v.parray)[i] = params->rgdispidNamedArgs[i];
    a[4].v.vt = VT_ARRAY | VT_VARIANT;
    a[4].v.parray = Vector(VT_VARIANT, params->cArgs);
    // Runs parallel to the values: element i is the type that argument i had before its reference
    // was followed.
    a[5].v.vt = VT_ARRAY | VT_UI2;
    a[5].v.parray = Vector(VT_UI2, params->cArgs);
    for (UINT i = 0; i < params->cArgs; ++i) {
        // A pointer means nothing in another process, so VariantCopyInd follows the reference and
        // the value itself travels. An argument VT_BYREF | VT_I4 that points to 7 goes out as
        // VT_I4 with 7, and its type 0x4003 goes into the vector beside it.
        HRESULT hr = VariantCopyInd(&Elems<VARIANT>(a[4].v.parray)[i], &params->rgvarg[i]);
        if (FAILED(hr))
            return hr;
        Elems<USHORT>(a[5].v.parray)[i] = params->rgvarg[i].vt;
    }
    // Lets the stub pass a null result to Invoke when the caller gave none; some objects behave
    // differently depending on it.
    a[6].v.vt = VT_BOOL;
    a[6].v.boolVal = result ? VARIANT_TRUE : VARIANT_FALSE;
    HRESULT hr = DispatchProxyCall(link, itf, 6, a);
    if (detail::TransportFailure(hr))
        return hr;
    // Only the stub's path through Invoke yields five values. With any other count nothing is
    // written to the caller's variables.
    if (a.size() != 5)
        return FAILED(hr) ? hr : RPC_E_INVALID_DATA;
    // The result is moved, not copied: a[0] is set to empty afterwards, or the end of a would free
    // what the caller now owns. Since the old content is cleared first, result must be an
    // initialized variant on entry.
    if (result) {
        VariantClear(result);
        *result = a[0].v;
        VariantInit(&a[0].v);
    }
    // The exception record is filled for this code alone. All its other fields are zero, so the
    // caller finds no help file and no deferred fill-in function.
    if (hr == DISP_E_EXCEPTION && excep) {
        std::memset(excep, 0, sizeof *excep);
        excep->scode = a[1].v.vt == VT_I4 ? a[1].v.lVal : E_FAIL;
        // The strings are copied because a still owns its own and frees them, while the caller
        // must free those in excep.
        if (a[2].v.vt == VT_BSTR)
            excep->bstrSource = detail::CopyBstr(a[2].v.bstrVal);
        if (a[3].v.vt == VT_BSTR)
            excep->bstrDescription = detail::CopyBstr(a[3].v.bstrVal);
    }
    ULONG nb = CountOf(a[4].v, VT_VARIANT);
    // One element more than there are arguments: for two arguments, 0 and 1 are their values and 2
    // is the index for argErr. If the count differs, nothing is written back.
    if (nb == params->cArgs + 1) {
        VARIANT* back = Elems<VARIANT>(a[4].v.parray);
        // Values go back whatever hr says, since a method may change its arguments and still fail.
        // Elements of arguments passed by value are empty and are skipped.
        for (UINT i = 0; i < params->cArgs; ++i)
            if (params->rgvarg[i].vt & VT_BYREF)
                StoreByref(params->rgvarg[i], back[i]);
        if (argErr && back[params->cArgs].vt == VT_UI4)
            *argErr = back[params->cArgs].ulVal;
    }
    return hr;
}

HRESULT DispatchProxyCall(const ProxyLink& link, REFIID iid, std::uint32_t slot, CallArgs& args) {
    return link.CallSlot(iid, slot, args);
}

// Calls the real object for a proxy. The list a is both input and output: each case reads the
// arguments from it and leaves the answer in it. itf arrives as void*, so it must really be the
// address of an IDispatch table.
HRESULT DispatchStub(void* itf, std::uint32_t slot, CallArgs& a) {
    auto* disp = static_cast<IDispatch*>(itf);
    switch (slot) {
    case 3: return MethodMarshal<&IDispatch::GetTypeInfoCount>::Stub(itf, a, "o");
    case 4: return E_NOTIMPL;  // type information stays in its process
    case 5: {
        if (a.size() != 3)
            return DISP_E_BADPARAMCOUNT;
        ULONG n = CountOf(a[0].v, VT_BSTR);
        // A first argument of the wrong type also gives n == 0 and ends here. The upper limit
        // bounds the vectors allocated below by a number that came from the caller.
        if (n == 0 || n > 1024 || a[1].v.vt != VT_UI4)
            return E_INVALIDARG;
        std::vector<LPOLESTR> names(n);
        // Prefilled, so that an id the object does not write reads as unknown.
        std::vector<DISPID> ids(n, DISPID_UNKNOWN);
        std::vector<OLECHAR> empty(1, 0);
        for (ULONG i = 0; i < n; ++i) {
            BSTR s = Elems<BSTR>(a[0].v.parray)[i];
            // The pointers are borrowed from the vector in a[0], which must live until
            // GetIDsOfNames returns. Null strings share one empty string, so the object is never
            // given a null name.
            names[i] = s ? s : empty.data();
        }
        HRESULT hr = disp->GetIDsOfNames(IID_NULL, names.data(), n, a[1].v.ulVal, ids.data());
        // The names need not travel back. The list keeps its three elements, which is what
        // ProxyGetIDsOfNames checks for.
        a[0].Clear();
        a[2].Clear();
        a[2].v.vt = VT_ARRAY | VT_I4;
        a[2].v.parray = Vector(VT_I4, n);
        for (ULONG i = 0; i < n; ++i)
            Elems<LONG>(a[2].v.parray)[i] = ids[i];
        return hr;
    }
    case 6: {
        if (a.size() != 7 || a[0].v.vt != VT_I4 || a[1].v.vt != VT_UI4 || a[2].v.vt != VT_UI2 ||
            a[6].v.vt != VT_BOOL)
            return DISP_E_BADPARAMCOUNT;
        ULONG nNamed = CountOf(a[3].v, VT_I4);
        ULONG nArgs = CountOf(a[4].v, VT_VARIANT);
        // Every value needs its original type beside it. CountOf gives 0 for a malformed vector,
        // so values without a proper vector of types are refused here.
        if (CountOf(a[5].v, VT_UI2) != nArgs || nNamed > nArgs)
            return E_INVALIDARG;
        // With no arguments the array pointer may be null, so it is not looked into.
        VARIANT* vals = nArgs ? Elems<VARIANT>(a[4].v.parray) : nullptr;
        USHORT* vts = nArgs ? Elems<USHORT>(a[5].v.parray) : nullptr;
        // by-reference arguments point into holders that come back to the caller
        std::vector<VARIANT> holders(nArgs), args(nArgs);
        for (ULONG i = 0; i < nArgs; ++i) {
            VariantInit(&holders[i]);
            VariantInit(&args[i]);
            if (vts[i] & VT_BYREF) {
                VARTYPE base = vts[i] & ~VT_BYREF;
                // The holder gets a copy of its own, because the method may free or replace what
                // the reference leads to; vals must stay intact for a to free.
                VariantCopy(&holders[i], &vals[i]);
                args[i].vt = vts[i];
                // A variant reference leads to the whole holder, so the method may change even its
                // type; the others lead to the value inside. For VT_BYREF | VT_I4 with 7, the
                // method gets a pointer to the holder's 7, and if it stores 9 there, 9 goes back.
                // A value that does not match its declared type is passed as VT_EMPTY, so the
                // method never writes through a pointer of the wrong type.
                if (base == VT_VARIANT)
                    args[i].pvarVal = &holders[i];
                else if (base == VT_BSTR && holders[i].vt == VT_BSTR)
                    args[i].pbstrVal = &holders[i].bstrVal;
                else if (ScalarSize(base) && holders[i].vt == base)
                    args[i].byref = &holders[i].llVal;
                else
                    args[i].vt = VT_EMPTY;
            } else {
                args[i] = vals[i];  // borrowed; the CallArg keeps owning it
            }
        }
        DISPPARAMS dp{nArgs ? args.data() : nullptr, nNamed ? Elems<LONG>(a[3].v.parray) : nullptr, nArgs, nNamed};
        VARIANT result;
        // Stays empty if Invoke writes nothing or was given no result pointer, so it can go into
        // the answer in every case.
        VariantInit(&result);
        EXCEPINFO ex{};
        UINT argErr = 0;
        HRESULT hr = disp->Invoke(a[0].v.lVal, IID_NULL, a[1].v.ulVal, a[2].v.uiVal, &dp,
                                  a[6].v.boolVal ? &result : nullptr, &ex, &argErr);
        CallArgs out(5);
        // The content passes to out without a copy; result is not cleared here, as out now owns
        // it.
        out[0].v = result;
        out[1].v.vt = VT_I4;
        // An object reports its error in scode or in wCode. Both travel in one value: a wCode of
        // 1001 with a zero scode arrives as scode 1001.
        out[1].v.lVal = ex.scode ? ex.scode : static_cast<SCODE>(ex.wCode);
        if (ex.bstrSource) {
            out[2].v.vt = VT_BSTR;
            // Like the result, both strings change owner and are freed with the answer.
            out[2].v.bstrVal = ex.bstrSource;
        }
        if (ex.bstrDescription) {
            out[3].v.vt = VT_BSTR;
            out[3].v.bstrVal = ex.bstrDescription;
        }
        // The help file is not part of the answer, so its string has no other owner and is freed
        // here.
        SysFreeString(ex.bstrHelpFile);
        out[4].v.vt = VT_ARRAY | VT_VARIANT;
        // The extra element at index nArgs carries argErr.
        out[4].v.parray = Vector(VT_VARIANT, nArgs + 1);
        for (ULONG i = 0; i < nArgs; ++i)
            if (vts[i] & VT_BYREF)
                Elems<VARIANT>(out[4].v.parray)[i] = holders[i];  // moves
        Elems<VARIANT>(out[4].v.parray)[nArgs].vt = VT_UI4;
        Elems<VARIANT>(out[4].v.parray)[nArgs].ulVal = argErr;
        // This frees the incoming arguments, to which args, vals and vts still point, so it must
        // follow both Invoke and the loop above.
        a = std::move(out);
        return hr;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

namespace {

// Stands in for an IDispatch in another process. It keeps no count of its own: identity and
// references go through m_link. Calls carry IID_IDispatch even when the proxy was made for an
// interface registered with RegisterDispinterface.
class DispatchProxy final : public IDispatch {
public:
    explicit DispatchProxy(ProxyManager* m) : m_link(m) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return m_link.QueryInterface(iid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_link.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_link.Release(); }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        return MethodMarshal<&IDispatch::GetTypeInfoCount>::Proxy(m_link, IID_IDispatch, 3, "o", n);
    }
    // Answered here without a round trip, with the same code the stub gives for slot 4.
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    // The reserved interface id is dropped; the stub passes IID_NULL in its place, as it does for
    // Invoke.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return ProxyGetIDsOfNames(m_link, IID_IDispatch, names, count, lcid, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override {
        return ProxyInvoke(m_link, IID_IDispatch, id, lcid, flags, params, result, excep, argErr);
    }

private:
    ProxyLink m_link;
};

class CpcProxy final : public IConnectionPointContainer {
public:
    explicit CpcProxy(ProxyManager* m) : m_link(m) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return m_link.QueryInterface(iid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_link.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_link.Release(); }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override {
        return MethodMarshal<&IConnectionPointContainer::EnumConnectionPoints>::Proxy(
            m_link, IID_IConnectionPointContainer, 3, "o", e);
    }
    // The string has one letter for each parameter, in order: i for the id that goes in, o for the
    // pointer that comes out. CpcStub uses the same string for the same slot.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** cp) override {
        return MethodMarshal<&IConnectionPointContainer::FindConnectionPoint>::Proxy(
            m_link, IID_IConnectionPointContainer, 4, "io", iid, cp);
    }

private:
    ProxyLink m_link;
};

HRESULT CpcStub(void* itf, std::uint32_t slot, CallArgs& a) {
    switch (slot) {
    case 3: return MethodMarshal<&IConnectionPointContainer::EnumConnectionPoints>::Stub(itf, a, "o");
    case 4: return MethodMarshal<&IConnectionPointContainer::FindConnectionPoint>::Stub(itf, a, "io");
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

class CpProxy final : public IConnectionPoint {
public:
    explicit CpProxy(ProxyManager* m) : m_link(m) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return m_link.QueryInterface(iid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_link.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_link.Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        return MethodMarshal<&IConnectionPoint::GetConnectionInterface>::Proxy(m_link, IID_IConnectionPoint, 3, "o",
                                                                               iid);
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** c) override {
        return MethodMarshal<&IConnectionPoint::GetConnectionPointContainer>::Proxy(m_link, IID_IConnectionPoint,
                                                                                    4, "o", c);
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        return MethodMarshal<&IConnectionPoint::Advise>::Proxy(m_link, IID_IConnectionPoint, 5, "io", sink, cookie);
    }
    STDMETHODIMP Unadvise(DWORD cookie) override {
        return MethodMarshal<&IConnectionPoint::Unadvise>::Proxy(m_link, IID_IConnectionPoint, 6, "i", cookie);
    }
    STDMETHODIMP EnumConnections(IEnumConnections** e) override {
        return MethodMarshal<&IConnectionPoint::EnumConnections>::Proxy(m_link, IID_IConnectionPoint, 7, "o", e);
    }

private:
    ProxyLink m_link;
};

HRESULT CpStub(void* itf, std::uint32_t slot, CallArgs& a) {
    switch (slot) {
    case 3: return MethodMarshal<&IConnectionPoint::GetConnectionInterface>::Stub(itf, a, "o");
    case 4: return MethodMarshal<&IConnectionPoint::GetConnectionPointContainer>::Stub(itf, a, "o");
    case 5: return MethodMarshal<&IConnectionPoint::Advise>::Stub(itf, a, "io");
    case 6: return MethodMarshal<&IConnectionPoint::Unadvise>::Stub(itf, a, "i");
    case 7: return MethodMarshal<&IConnectionPoint::EnumConnections>::Stub(itf, a, "o");
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// Enumerators: Next travels one element per round trip.
class EnumConnectionsProxy final : public IEnumConnections {
public:
    explicit EnumConnectionsProxy(ProxyManager* m) : m_link(m) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return m_link.QueryInterface(iid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_link.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_link.Release(); }
    // Asks for the elements one by one until count are there or the other side stops. A count of 0
    // makes no call and answers S_OK. fetched may be null only for a count of at most 1, where the
    // return code alone tells whether there is an element.
    STDMETHODIMP Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        HRESULT hr = S_OK;
        while (got < count) {
            CallArgs a(2);
            hr = m_link.CallSlot(IID_IEnumConnections, 3, a);
            // S_FALSE is the normal end of the list. S_OK with an answer of the wrong shape is
            // turned into an error, so that it is not taken for an element.
            if (hr != S_OK || a.size() != 2 || a[1].v.vt != VT_UI4) {
                if (hr == S_OK)
                    hr = RPC_E_INVALID_DATA;
                break;
            }
            out[got].pUnk = a[0].v.vt == VT_UNKNOWN ? a[0].v.punkVal : nullptr;
            // The reference now belongs to the caller's array; marking the argument empty keeps
            // the end of a from releasing it.
            a[0].v.vt = VT_EMPTY;
            out[got].dwCookie = a[1].v.ulVal;
            ++got;
        }
        if (fetched)
            *fetched = got;
        // An error is reported only if nothing was fetched. If three of five elements arrived
        // before a failure, the caller gets S_FALSE and a count of 3, and must release those
        // three.
        if (FAILED(hr) && got == 0)
            return hr;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        return MethodMarshal<&IEnumConnections::Skip>::Proxy(m_link, IID_IEnumConnections, 4, "i", count);
    }
    STDMETHODIMP Reset() override {
        return MethodMarshal<&IEnumConnections::Reset>::Proxy(m_link, IID_IEnumConnections, 5, "");
    }
    STDMETHODIMP Clone(IEnumConnections** e) override {
        return MethodMarshal<&IEnumConnections::Clone>::Proxy(m_link, IID_IEnumConnections, 6, "o", e);
    }

private:
    ProxyLink m_link;
};

HRESULT EnumConnectionsStub(void* itf, std::uint32_t slot, CallArgs& a) {
    auto* e = static_cast<IEnumConnections*>(itf);
    switch (slot) {
    case 3: {
        CONNECTDATA cd{nullptr, 0};
        ULONG n = 0;
        HRESULT hr = e->Next(1, &cd, &n);
        // The answer always has two elements, however many arguments came in.
        a.clear();
        a.resize(2);
        if (hr == S_OK && n == 1) {
            a[0].SetObject(cd.pUnk, IID_IUnknown);
            a[1].v.vt = VT_UI4;
            a[1].v.ulVal = cd.dwCookie;
            return S_OK;
        }
        // An element that comes with an unexpected code or count is not sent, so its reference is
        // released here.
        if (cd.pUnk)
            cd.pUnk->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    case 4: return MethodMarshal<&IEnumConnections::Skip>::Stub(itf, a, "i");
    case 5: return MethodMarshal<&IEnumConnections::Reset>::Stub(itf, a, "");
    case 6: return MethodMarshal<&IEnumConnections::Clone>::Stub(itf, a, "o");
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

class EnumCpProxy final : public IEnumConnectionPoints {
public:
    explicit EnumCpProxy(ProxyManager* m) : m_link(m) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return m_link.QueryInterface(iid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_link.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_link.Release(); }
    STDMETHODIMP Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        HRESULT hr = S_OK;
        while (got < count) {
            CallArgs a(1);
            hr = m_link.CallSlot(IID_IEnumConnectionPoints, 3, a);
            if (hr != S_OK || a.size() != 1 || a[0].v.vt != VT_UNKNOWN || !a[0].v.punkVal) {
                if (hr == S_OK)
                    hr = RPC_E_INVALID_DATA;
                break;
            }
            void* p = nullptr;
            // A pointer that already is an IConnectionPoint is taken over with its reference.
            // Otherwise QueryInterface supplies a reference of its own, and a[0] keeps and
            // releases the one it holds.
            if (a[0].iid == IID_IConnectionPoint) {
                p = a[0].v.punkVal;
                a[0].v.vt = VT_EMPTY;
            } else if (FAILED(a[0].v.punkVal->QueryInterface(IID_IConnectionPoint, &p))) {
                hr = E_NOINTERFACE;
                break;
            }
            out[got++] = static_cast<IConnectionPoint*>(p);
        }
        // As in the other enumerator, what was fetched before a failure is kept and reported.
        if (fetched)
            *fetched = got;
        if (FAILED(hr) && got == 0)
            return hr;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        return MethodMarshal<&IEnumConnectionPoints::Skip>::Proxy(m_link, IID_IEnumConnectionPoints, 4, "i", count);
    }
    STDMETHODIMP Reset() override {
        return MethodMarshal<&IEnumConnectionPoints::Reset>::Proxy(m_link, IID_IEnumConnectionPoints, 5, "");
    }
    STDMETHODIMP Clone(IEnumConnectionPoints** e) override {
        return MethodMarshal<&IEnumConnectionPoints::Clone>::Proxy(m_link, IID_IEnumConnectionPoints, 6, "o", e);
    }

private:
    ProxyLink m_link;
};

HRESULT EnumCpStub(void* itf, std::uint32_t slot, CallArgs& a) {
    auto* e = static_cast<IEnumConnectionPoints*>(itf);
    switch (slot) {
    case 3: {
        IConnectionPoint* cp = nullptr;
        ULONG n = 0;
        HRESULT hr = e->Next(1, &cp, &n);
        a.clear();
        a.resize(1);
        // The null test matters: the proxy treats a missing pointer as invalid data, so S_OK is
        // sent only with a real element.
        if (hr == S_OK && n == 1 && cp) {
            a[0].SetObject(cp, IID_IConnectionPoint);
            return S_OK;
        }
        if (cp)
            cp->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    case 4: return MethodMarshal<&IEnumConnectionPoints::Skip>::Stub(itf, a, "i");
    case 5: return MethodMarshal<&IEnumConnectionPoints::Reset>::Stub(itf, a, "");
    case 6: return MethodMarshal<&IEnumConnectionPoints::Clone>::Stub(itf, a, "o");
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

template <class P> void* Make(ProxyManager* m) { return static_cast<void*>(new P(m)); }
// A void* has lost its type, so Delete must be given the same P as the Make that created the
// object; each registration below pairs them.
template <class P> void Delete(void* p) { delete static_cast<P*>(p); }

} // namespace

// A dispinterface has no table slots of its own beyond those of IDispatch: its methods are reached
// by id through Invoke. The proxy and stub of IDispatch therefore serve any diid.
void RegisterDispinterface(REFIID diid) {
    RegisterMarshaler({diid, &Make<DispatchProxy>, &Delete<DispatchProxy>, &DispatchStub});
}

// Each entry joins an interface id to the pair that creates and deletes its proxy and to its stub.
// Proxy and stub of one entry must agree on slot numbers and argument order.
void RegisterStandardMarshalers() {
    RegisterMarshaler({IID_IDispatch, &Make<DispatchProxy>, &Delete<DispatchProxy>, &DispatchStub});
    RegisterMarshaler({IID_IConnectionPointContainer, &Make<CpcProxy>, &Delete<CpcProxy>, &CpcStub});
    RegisterMarshaler({IID_IConnectionPoint, &Make<CpProxy>, &Delete<CpProxy>, &CpStub});
    RegisterMarshaler(
        {IID_IEnumConnections, &Make<EnumConnectionsProxy>, &Delete<EnumConnectionsProxy>, &EnumConnectionsStub});
    RegisterMarshaler({IID_IEnumConnectionPoints, &Make<EnumCpProxy>, &Delete<EnumCpProxy>, &EnumCpStub});
}

} // namespace dict::com
