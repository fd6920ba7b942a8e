#pragma once
// The engine's one automation object: the dual interface IMurCore with its connection point
// for _IMurCoreEvents, the client's option pack, the error texts the client reads and the
// dialog flag. It lives from server start to program exit; its references only lock the
// application (the last release ends an automation process) and never delete it.

// the interface description shared with the client (same file name, other folder)
#include "IMurCore.h"

#include "BushPack.h"
#include "CString.h"
#include "ConnectionPoint.h"
#include "RefCounted.h"

#include <vector>

class CServerHolder;
class CWaveFile;
class IServerView;
struct C_Exception;

// The error text of an exception caught inside an interface method.
constexpr const char* kServerExceptionText = "The server threw an exception.";

#define MURCORE_OVERRIDE_(I, name, dispid, kind, dirs, params, args) STDMETHODIMP name params override;

class CMurCore final : public dict::com::RefCounted<CMurCore, IMurCore>, public IConnectionPointContainer {
public:
    explicit CMurCore(CServerHolder& holder);
    ~CMurCore();
    CMurCore(const CMurCore&) = delete;
    CMurCore& operator=(const CMurCore&) = delete;

    // IUnknown: IUnknown, IMurCore, IDispatch and IConnectionPointContainer. The object stays until
    // program exit; while it has references it keeps the program running (OleLockApp).
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return RefCounted::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return RefCounted::Release(); }
    void FirstReference();
    void FinalRelease();
    // IDispatch, served from the registered type library (loaded on first use).
    STDMETHODIMP GetTypeInfoCount(UINT* n) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override;
    // IConnectionPointContainer: the one point for _IMurCoreEvents.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** cp) override;

    MURCORE_METHODS(MURCORE_OVERRIDE_, IMurCore)

    // Replaces the error text and details (null details count as empty).
    void SetErrInfo(const char* text, const char* details = nullptr);
    const CString& GetErrText() const { return m_errText; }
    const CString& GetErrDetails() const { return m_errDetails; }

    // The client's option values: the override layer of the option store in automation mode.
    BushPack& GetOptPack() { return m_optPack; }
    // Raised while a dialog of the server runs on the client's behalf.
    void SetDialogFlag(int on) { m_dialogFlag = on; }
    int GetDialogFlag() const { return m_dialogFlag; }
    ULONG GetRefCount() const { return Refs(); }

    // Invokes the event on every connected sink; failing or vanished sinks do not stop it.
    // Called only from the view's handler of the posted WM_OLEFIREEVENT.
    void FireEvent(DISPID dispid);
    // Posts WM_OLEFIREEVENT with the DISPID to the main view (from any thread).
    static BOOL PostEvent(HWND view, DISPID dispid);

private:
    // The common frame of every method: lock, call count, exceptions to HRESULTs.
    template <class Body> HRESULT Frame(Body&& body);
    void SetSeError(const C_Exception& e);
    HRESULT InvalidArg();
    // The parameter text (58830) with the parameter's name, and E_INVALIDARG.
    HRESULT InvalidParam(const char* param);
    // A client's number for an option: finite, not below zero and accepted by the option store.
    static bool IsGoodNumber(const char* option, double value);
    static bool IsGoodCount(const char* option, LONG value);
    // Forwards a request to the main view (frame: to the main window); the handler's result.
    HRESULT SendView(UINT msg, WPARAM wParam, LPARAM lParam, bool frame = false);
    IServerView* View() const;
    CWaveFile* Sound() const;
    HRESULT LoadTypeInfo();
    // Option setters.
    void SetOptStr(const char* name, BSTR value);
    void SetOptInt(const char* name, LONG value);
    void SetOptFlag(const char* name, VARIANT_BOOL value);
    void SetOptNumber(const char* name, double value);
    void SetOptBin(const char* name, const std::vector<BYTE>& bytes);
    void PauseSizeRule();
    HRESULT SaveAndReopen(const CString& path);
    HRESULT FillTable(VARIANT* out, const std::vector<std::vector<CString>>& rows, ULONG columns);

    CServerHolder& m_holder;
    dict::com::ConnectionPoint m_cp;
    BushPack m_optPack;
    int m_dialogFlag = 0;
    CString m_errText;
    CString m_errDetails;
    unsigned m_errSerial = 0; // counts the texts stored, so that a call can tell it stored one
    ITypeInfo* m_typeInfo = nullptr;
};

#undef MURCORE_OVERRIDE_
