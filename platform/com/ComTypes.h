/*
 * Gives the program its COM vocabulary: value types, status codes, abstract interfaces and the
 * declarations of the runtime functions. The value types are plain structs without destructors, so
 * a BSTR, SAFEARRAY or interface pointer is freed only by calling the matching function. A
 * late-bound call passes its arguments as VARIANTs in a DISPPARAMS to IDispatch::Invoke, which can
 * hand them to an ITypeInfo that calls the real method. Events go the other way, from a connection
 * point to the sinks registered with Advise.
 */
#pragma once
// The component object model in the shape our code is written against: GUIDs, HRESULT codes,
// IUnknown and the automation interfaces, BSTR, VARIANT and SAFEARRAY.
//
// Texts of automation (BSTR, OLECHAR) are UTF-16 code units, as on the wire of the platform;
// dict::com::ToBstr and dict::com::FromBstr convert from and to the UTF-8 text used inside.

#include "Time.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstring>
#include <string>

// ---- GUIDs ----------------------------------------------------------------------------------

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPIID = IID*;
using LPCLSID = CLSID*;

// Comparing raw bytes works because the members fill the 16 bytes without padding (4 + 2 + 2 + 8).
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
// An order for sorted containers, not a numeric one. On a little-endian machine Data1 = 0x100 is
// stored as 00 01 00 00 and sorts before Data1 = 1, stored as 01 00 00 00.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// ---- basic automation types -------------------------------------------------------------------

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
using SCODE = LONG;
using DISPID = LONG;
using MEMBERID = DISPID;
using DATE = double;
using FLOAT = float;
using DOUBLE = double;
// Pastes the prefix on before the argument is expanded, so it needs a string literal: OLESTR("a")
// gives u"a", but OLESTR(NAME) gives uNAME.
#define OLESTR(s) u##s

// True is -1, with all 16 bits set. A comparison with 1 or TRUE fails for it; compare with
// VARIANT_FALSE instead.
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400

// ---- HRESULT codes (the values are the platform's) ---------------------------------------------

#define MAKE_HRESULT(sev, fac, code)                                                                        \
    static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) |               \
                         static_cast<DWORD>(code))
// Keeps the low 16 bits and drops severity and facility, so codes of different facilities can give
// the same number: E_HANDLE gives 6, and so does DISP_E_UNKNOWNNAME (0x80020006).
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
#define SCODE_CODE(sc) ((sc) & 0xFFFF)

// The literals are unsigned with the top bit set; the cast makes them negative 32-bit values,
// which is what FAILED and SUCCEEDED test.
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define REGDB_E_READREGDB static_cast<HRESULT>(0x80040150u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define CO_E_SERVER_EXEC_FAILURE static_cast<HRESULT>(0x80080005u)
#define CO_E_OBJNOTCONNECTED static_cast<HRESULT>(0x800401FDu)
#define RPC_E_DISCONNECTED static_cast<HRESULT>(0x80010108u)
#define RPC_E_SERVERFAULT static_cast<HRESULT>(0x80010105u)
#define RPC_E_INVALID_DATA static_cast<HRESULT>(0x8001010Fu)
#define RPC_E_WRONG_THREAD static_cast<HRESULT>(0x8001010Eu)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)
#define RPC_E_ACCESS_DENIED static_cast<HRESULT>(0x8001011Bu)
#define DISP_E_UNKNOWNINTERFACE static_cast<HRESULT>(0x80020001u)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003u)
#define DISP_E_PARAMNOTFOUND static_cast<HRESULT>(0x80020004u)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005u)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006u)
#define DISP_E_NONAMEDARGS static_cast<HRESULT>(0x80020007u)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008u)
#define DISP_E_EXCEPTION static_cast<HRESULT>(0x80020009u)
#define DISP_E_OVERFLOW static_cast<HRESULT>(0x8002000Au)
#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED static_cast<HRESULT>(0x8002000Du)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000Eu)
#define TYPE_E_INVDATAREAD static_cast<HRESULT>(0x80028018u)
#define TYPE_E_LIBNOTREGISTERED static_cast<HRESULT>(0x8002801Du)
#define TYPE_E_ELEMENTNOTFOUND static_cast<HRESULT>(0x8002802Bu)
#define TYPE_E_CANTLOADLIBRARY static_cast<HRESULT>(0x80029C4Au)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
#define CONNECT_E_ADVISELIMIT static_cast<HRESULT>(0x80040201u)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202u)

// ---- interfaces -------------------------------------------------------------------------------

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDispatch;
extern const IID IID_ITypeInfo;
extern const IID IID_ITypeLib;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnections;
extern const IID IID_IEnumConnectionPoints;
// The system's marshalers named in class registrations (dual interfaces, dispinterfaces).
extern const CLSID CLSID_PSOAInterface;
extern const CLSID CLSID_PSDispatch;

// The destructor is protected and not virtual: delete through an interface pointer does not
// compile, so lifetime goes through Release, and no destructor entry shifts the methods in the
// vtable. The derived interfaces repeat this for the same reason.
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) = 0;
    STDMETHOD(LockServer)(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Indices run from lLbound to lLbound + cElements - 1. With 3 elements from 1 the last index is 3;
// with 0 elements from 0 the upper bound is -1.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// The struct has room for one bound; an array with more dimensions continues past its end. So
// sizeof is too small for it and assignment loses bounds: create arrays with SafeArrayCreate and
// copy them with SafeArrayCopy.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];  // cDims entries, the first dimension first
};
using LPSAFEARRAY = SAFEARRAY*;

struct IDispatch;

// vt tells which union member is valid. Plain assignment copies the bits, so two variants would
// then own one BSTR, array or object and free it twice; VariantCopy makes a real copy. Call
// VariantInit before the first use, because VariantClear acts on whatever vt says.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // The pointer members from here on go with VT_BYREF and point into the caller's storage:
        // vt 0x4003 (VT_BYREF | VT_I4) means plVal. Clearing such a variant does not free what it
        // points to.
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_USERDEFINED = 29,
    // A flag added to an element type: VT_ARRAY | VT_BSTR is 0x2008 and uses parray. VT_TYPEMASK
    // gets the type back: 0x2008 & 0x0FFF is 8, VT_BSTR.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// For Add(2, 3), rgvarg[0] is 3 and rgvarg[1] is 2. Named arguments come first in rgvarg, and
// rgdispidNamedArgs holds their identifiers; a property put passes its new value this way, with
// DISPID_PROPERTYPUT. A call without arguments can have null pointers and zero counts, as in
// TestCalc::Fire.
struct DISPPARAMS {
    VARIANTARG* rgvarg;  // the arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// These flags have the same bit values as INVOKEKIND, so the flags of a call can be tested
// directly against the kind of a member.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

struct ITypeInfo;

// Its methods take vtable slots 3 to 6, after those of IUnknown, so the first method that a dual
// interface adds is in slot 7.
struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) = 0;

protected:
    ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

// The type information of one interface (our type library's members).
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS };

// Has a smaller and different set of methods than the platform's interface of this name, so its
// vtable fits only implementations built against this declaration.
struct ITypeInfo : IUnknown {
    // The kind and identifier of the described type.
    STDMETHOD(GetTypeKind)(TYPEKIND* kind, GUID* guid) = 0;
    STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    // Calls the member on an object that implements the described interface.
    STDMETHOD(Invoke)(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) = 0;
    // The name of a member (MEMBERID -1: the type itself).
    STDMETHOD(GetDocumentation)(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() = 0;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** info) = 0;
    // The caller gets a reference to the type information, which has to stay usable after the
    // library is released; TestCalc::Load relies on this.
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** info) = 0;

protected:
    ~ITypeLib() = default;
};

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* iid) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
    // The cookie names this connection and is what Unadvise needs later. A sink without the wanted
    // interface is refused with CONNECT_E_CANNOTCONNECT. The connection holds a reference to the
    // sink, so a client has to call Unadvise to let go of it.
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
    STDMETHOD(Unadvise)(DWORD cookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** e) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** e) = 0;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** cp) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnections** e) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnectionPoints** e) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

// ---- activation -------------------------------------------------------------------------------

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
};
// The value is 0x15, and 0x17 for CLSCTX_ALL. Combining enumerators gives a number and no longer a
// CLSCTX, which is why the functions take the context as DWORD.
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1, REGCLS_MULTI_SEPARATE = 2 };
// COINIT_MULTITHREADED is 0 and cannot be tested as a bit; test for COINIT_APARTMENTTHREADED
// instead.
enum COINIT : DWORD { COINIT_APARTMENTTHREADED = 0x2, COINIT_MULTITHREADED = 0x0 };

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* ppv);

// cchMax counts the closing null: the text has 32 digits, 4 hyphens and 2 braces, so the buffer
// needs 39 units. A smaller one gives 0.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax);
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);

// ---- BSTR -------------------------------------------------------------------------------------

BSTR SysAllocString(const OLECHAR* s);
BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
BSTR SysAllocStringByteLen(LPCSTR s, UINT bytes);
void SysFreeString(BSTR s);
INT SysReAllocString(BSTR* p, const OLECHAR* s);
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);

// ---- VARIANT ----------------------------------------------------------------------------------

void VariantInit(VARIANTARG* v);
HRESULT VariantClear(VARIANTARG* v);
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Copies, following one level of VT_BYREF.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);

// ---- SAFEARRAY --------------------------------------------------------------------------------

#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_HAVEVARTYPE 0x0080

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
// dim counts from 1, unlike the index arrays, where the first dimension is entry 0.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and gives its data; each success needs one SafeArrayUnaccessData, or the array
// stays locked and cannot be destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// indices: one per dimension, the first dimension first. BSTR, VARIANT and interface
// elements are copied in and out.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* value);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* indices, void** out);

// ---- type information -------------------------------------------------------------------------

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);
// The library registered under HKEY_CLASSES_ROOT\TypeLib\{libid}\major.minor\lcid\win32.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr);

// A type description built at run time for a dispatch interface whose methods take no
// arguments (an event sink's interface).
struct PARAMDATA {
    OLECHAR* szName;
    VARTYPE vt;
};
enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 };
struct METHODDATA {
    OLECHAR* szName;
    PARAMDATA* ppdata;
    DISPID dispid;
    UINT iMeth;  // the vtable slot
    CALLCONV cc;
    UINT cArgs;
    WORD wFlags;
    VARTYPE vtReturn;
};
struct INTERFACEDATA {
    METHODDATA* pmethdata;
    UINT cMembers;
};
// Only methods without arguments that return HRESULT or nothing can be described.
HRESULT CreateDispTypeInfo(INTERFACEDATA* data, LCID lcid, ITypeInfo** info);

namespace dict::com {
// UTF-8 <-> BSTR. A null BSTR is an empty text.
BSTR ToBstr(const std::string& utf8);
std::string FromBstr(const OLECHAR* s);
std::u16string ToUtf16(const std::string& utf8);
std::string ToUtf8(const std::u16string& s);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry has it.
std::string GuidText(REFGUID guid);
bool ParseGuid(const std::string& text, GUID& out);
// The size of a value of a fixed-size type, as it lies in a VARIANT, a SAFEARRAY element or
// behind a by-reference argument and on the wire; 0 for the others (texts, objects, variants).
constexpr std::size_t ScalarSize(VARTYPE vt) {
    // Expects a plain type: with a flag still set, as in VT_ARRAY | VT_I4 (0x2003), no case
    // matches and the result is 0. GetValue refuses types of size 0 that it has no other form for,
    // so a type added here also changes what it accepts.
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    default:
        return 0;
    }
}
} // namespace dict::com
