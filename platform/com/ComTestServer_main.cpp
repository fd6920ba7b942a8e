// The test server of the component layer: a local server of one TestCalc object per process,
// started by CoCreateInstance with "-Embedding". It ends when its object is released.
//
// With "--client <file>" it is instead a client that creates one TestCalc (a server process of
// its own), writes that server's process id into the file and waits to be killed.

#include "ComTestItf.h"
#include "ConnectionPoint.h"
#include "RefCounted.h"

#include "Thread.h"
#include "WinUser.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr UINT kFireMessage = WM_APP + 1;
bool g_objectCreated = false;

class TestCalc final : public ITestCalc, public IConnectionPointContainer {
public:
    TestCalc() : m_cp(this, DIID_ITestEvents) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Both bases derive from IUnknown, so the cast has to pick one of them. IID_IUnknown must
        // give the same pointer at each call, because clients compare IUnknown pointers to tell
        // whether two interfaces belong to one object.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ITestCalc)
            *ppv = static_cast<ITestCalc*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --m_refs;
        // The last reference drops the sinks and posts WM_QUIT, which ends the loop in RunServer.
        // The object is not deleted here: g_calc still points to it, and fire messages already
        // queued are delivered before the quit message.
        if (n == 0) {
            m_cp.Clear();
            ::PostQuitMessage(0);
        }
        return n;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        if (!n)
            return E_POINTER;
        *n = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        HRESULT hr = Load();
        if (FAILED(hr))
            return hr;
        m_info->AddRef();
        *info = m_info;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = Load();
        return FAILED(hr) ? hr : DispGetIDsOfNames(m_info, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                        UINT* argErr) override {
        HRESULT hr = Load();
        // DispInvoke takes an untyped pointer and calls through the interface that m_info
        // describes, so it must get the ITestCalc base; the container base has another vtable.
        return FAILED(hr) ? hr
                          : DispInvoke(static_cast<ITestCalc*>(this), m_info, id, flags, params, result, excep, argErr);
    }

    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
        *sum = a + b;
        return S_OK;
    }
    STDMETHODIMP Echo(BSTR text, BSTR* out) override {
        *out = dict::com::ToBstr(dict::com::FromBstr(text) + "!");
        return S_OK;
    }
    STDMETHODIMP get_Pid(LONG* pid) override {
        *pid = static_cast<LONG>(::getpid());
        return S_OK;
    }
    STDMETHODIMP Table(LONG rows, VARIANT* out) override {
        if (!out || rows < 0 || rows > 1000)
            return E_INVALIDARG;
        // Rows by two columns, both counted from 0. Table(2) gives r0c0, r0c1, r1c0 and r1c1; with
        // Table(0) the loop below does not run.
        SAFEARRAYBOUND b[2] = {{static_cast<ULONG>(rows), 0}, {2, 0}};
        SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, b);
        for (LONG r = 0; r < rows; ++r)
            for (LONG c = 0; c < 2; ++c) {
                LONG idx[2] = {r, c};
                BSTR s = dict::com::ToBstr("r" + std::to_string(r) + "c" + std::to_string(c));
                SafeArrayPutElement(psa, idx, s);
                SysFreeString(s);
            }
        out->vt = VT_ARRAY | VT_BSTR;
        out->parray = psa;
        return S_OK;
    }
    STDMETHODIMP ByteSum(VARIANT* bytes, LONG* sum) override {
        if (!bytes || bytes->vt != (VT_ARRAY | VT_UI1) || !bytes->parray)
            return E_INVALIDARG;
        LONG lb, ub, s = 0;
        SafeArrayGetLBound(bytes->parray, 1, &lb);
        SafeArrayGetUBound(bytes->parray, 1, &ub);
        // The upper bound is inclusive. Bytes 1, 2 and 250 give 253; an empty array has ub == lb -
        // 1, so the sum stays 0.
        for (LONG i = lb; i <= ub; ++i) {
            BYTE v;
            SafeArrayGetElement(bytes->parray, &i, &v);
            s += v;
        }
        *sum = s;
        return S_OK;
    }
    // Posts to the thread's own queue instead of calling the sinks here, so the events go out from
    // the message loop after this call has returned. FireEvents(3) leads to Fire(1), Fire(2) and
    // Fire(3); a count of 0 or less posts nothing.
    STDMETHODIMP FireEvents(LONG count) override {
        for (LONG i = 1; i <= count; ++i)
            ::PostThreadMessage(::GetCurrentThreadId(), kFireMessage, static_cast<WPARAM>(i), 0);
        return S_OK;
    }
    // Unlike FireEvents, this calls the sinks before it returns, so a client gets the event while
    // it still waits for the reply.
    STDMETHODIMP CallBack(LONG dispid) override {
        Fire(dispid);
        return S_OK;
    }
    STDMETHODIMP KeepIfUnset(LONG*) override { return S_OK; }

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override {
        IConnectionPoint* cp = &m_cp;
        return dict::com::CreateConnectionPointEnum(&cp, 1, e);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** cp) override {
        if (!cp)
            return E_POINTER;
        *cp = nullptr;
        if (!(iid == DIID_ITestEvents))
            return CONNECT_E_NOCONNECTION;
        m_cp.AddRef();
        *cp = &m_cp;
        return S_OK;
    }

    // The count is taken once, so a sink added beyond it during the loop gets no call. SinkAt may
    // give null, which is skipped; otherwise its reference is released after the call.
    void Fire(LONG dispid) {
        std::size_t n = m_cp.Count();
        for (std::size_t i = 0; i < n; ++i) {
            IUnknown* s = m_cp.SinkAt(i);
            if (!s)
                continue;
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            VARIANT r;
            VariantInit(&r);
            // The cast takes for granted that a stored sink is an IDispatch pointer. The returned
            // HRESULT is not looked at, so a failing sink does not stop the next ones.
            static_cast<IDispatch*>(s)->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &r,
                                               nullptr, nullptr);
            VariantClear(&r);
            s->Release();
        }
    }

private:
    // Fetches the type information at first use and keeps it in m_info for later calls. If the
    // library is not registered, m_info stays null and the next call tries again.
    HRESULT Load() {
        if (m_info)
            return S_OK;
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(LIBID_TestCalc, 1, 0, 0, &lib);
        if (FAILED(hr))
            return hr;
        hr = lib->GetTypeInfoOfGuid(IID_ITestCalc, &m_info);
        lib->Release();
        return hr;
    }

    // Starts at 0: the first reference comes from the QueryInterface call in
    // Factory::CreateInstance, and g_calc itself holds none.
    ULONG m_refs = 0;
    dict::com::ConnectionPoint m_cp;
    ITypeInfo* m_info = nullptr;
};

TestCalc* g_calc = nullptr;

class Factory final : public dict::com::StaticUnknown<IClassFactory> {
public:
    Factory() : StaticUnknown({IID_IClassFactory}) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        g_objectCreated = true;
        return g_calc->QueryInterface(iid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

int RunServer() {
    if (FAILED(CoInitialize(nullptr)))
        return 2;
    ITestCalc_Marshal::Register();
    dict::com::RegisterDispinterface(DIID_ITestEvents);
    g_calc = new TestCalc;
    Factory factory;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_TestCalc, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie)))
        return 3;
    // a server that nobody activates does not stay
    ::SetTimer(nullptr, 1, 30000, nullptr);
    MSG m;
    while (::GetMessage(&m, nullptr, 0, 0)) {
        // Messages from PostThreadMessage have no window, so DispatchMessage would drop them; they
        // must be caught here.
        if (m.hwnd == nullptr && m.message == kFireMessage) {
            g_calc->Fire(static_cast<LONG>(m.wParam));
            continue;
        }
        if (m.hwnd == nullptr && m.message == WM_TIMER && !g_objectCreated)
            break;
        ::DispatchMessage(&m);
    }
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

int RunClient(const std::string& file) {
    if (FAILED(CoInitialize(nullptr)))
        return 2;
    ITestCalc_Marshal::Register();
    ITestCalc* calc = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestCalc,
                                  reinterpret_cast<void**>(&calc));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the endless wait. A failed creation writes 0. The reference in calc is kept
    // while the process waits.
    std::ofstream(file) << (SUCCEEDED(hr) ? dict::com::ServerProcessId(calc) : 0) << "\n";
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--client")
        return RunClient(argv[2]);
    return RunServer();
}
