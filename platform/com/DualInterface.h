/*
 * Expands one method list several times through row macros, giving a pure virtual interface, an
 * enum of slot numbers, a proxy class and a method table. A listed method called on the proxy
 * leaves through its ProxyLink with the interface id and a slot; Stub takes such a slot and picks
 * the table row that calls the real object. MakeDualTypeInterface reads the same table to fill the
 * type library record. The position of a row decides its place in the interface, its slot and its
 * table index together, so inserting or moving a row renumbers the rows after it for both ends of
 * a connection.
 */
#pragma once
// Declares a dual interface from one method list, so that both ends of a connection build
// the same thing from the same text: the abstract interface, its proxy and stub, and its
// members for the type library.
//
//   #define MYITF_METHODS(M, I) <backslash>
//       M(I, Add, 1, INVOKE_FUNC, "iir", (LONG a, LONG b, LONG* sum), (a, b, sum)) <backslash>
//       M(I, get_Value, 2, INVOKE_PROPERTYGET, "r", (LONG* v), (v))
//   DICT_COM_DUAL_INTERFACE(IMyItf, IID_IMyItf, MYITF_METHODS)
//
// The methods take slots 7, 8, ... in the order of the list (after IUnknown's and IDispatch's).
// Each row: interface, method, DISPID, kind, directions (Marshal.h), parameters, argument names.
// get_X and put_X members appear in the type library as the property X.

#include "Marshal.h"
#include "TypeLib.h"

// The row macros take the same seven arguments, because the list passes every row to whichever
// macro it is given. Here params arrives with its parentheses, so it can follow the method name as
// a parameter list directly.
#define DICT_COM_DECLARE_(I, name, dispid, kind, dirs, params, args) STDMETHOD(name) params = 0;
// The enumerators follow Slot_First_ = 6, so the first row becomes 7 and the second 8 without
// being written out. The trailing comma is needed between rows and before Slot_End_.
#define DICT_COM_SLOT_(I, name, dispid, kind, dirs, params, args) Slot_##name,
// The argument names come as one parenthesised group, so "std::make_tuple args" becomes a call
// such as make_tuple(a, b, sum), and std::apply spreads the tuple into the lambda's pack. The
// tuple holds copies; an out parameter is a pointer, so its copy still leads to the caller's
// variable. The names in args must match those in params, in the same order, since Proxy pairs
// them by position with the method's parameter types and the letters of dirs.
#define DICT_COM_PROXY_(I, name, dispid, kind, dirs, params, args)                                          \
    STDMETHODIMP name params override {                                                                    \
        return std::apply(                                                                                 \
            [&](auto... dictComArgs_) {                                                                               \
                return ::dict::com::MethodMarshal<&I::name>::Proxy(m_link, ::dict::com::IidOf<I>::Get(),     \
                                                                     I##_Slots::Slot_##name, dirs, dictComArgs_...);     \
            },                                                                                             \
            std::make_tuple args);                                                                         \
    }
// Makes the row's stub a plain function pointer, which lets methods with different signatures
// share one table. The name is stored as written in the list, with any get_ or put_ prefix still
// on it.
#define DICT_COM_ENTRY_(I, name, dispid, kind, dirs, params, args)                                          \
    ::dict::com::MethodEntry{#name, dispid, kind, dirs, &::dict::com::MethodMarshal<&I::name>::Stub},

// Use this in a namespace that encloses dict::com, normally the global one, because it specialises
// IidOf. In Stub, slots 3 to 6 are IDispatch's own methods and go to DispatchStub; the rest index
// the table from 7. With two rows, slot 8 reaches t[1], while slot 9 gives 2 >= 2 and returns
// DISP_E_MEMBERNOTFOUND. The test slot < 7 comes first because the unsigned subtraction would
// wrap. Make returns the I* as void*, so Delete must cast back to I* before going to the proxy
// class, whose destructor is accessible where I's is protected.
#define DICT_COM_DUAL_INTERFACE(I, IID_VALUE, METHODS)                                                     \
    struct I : IDispatch {                                                                                 \
        METHODS(DICT_COM_DECLARE_, I)                                                                      \
    protected:                                                                                             \
        ~I() = default;                                                                                    \
    };                                                                                                     \
    template <> struct dict::com::IidOf<I> {                                                               \
        static const IID& Get() { return IID_VALUE; }                                                     \
    };                                                                                                     \
    struct I##_Slots {                                                                                     \
        enum : std::uint32_t { Slot_First_ = 6, METHODS(DICT_COM_SLOT_, I) Slot_End_ };                    \
    };                                                                                                     \
    class I##_Proxy final : public I {                                                                     \
    public:                                                                                                \
        explicit I##_Proxy(::dict::com::ProxyManager* m) : m_link(m) {}                                    \
        STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return m_link.QueryInterface(iid, ppv); } \
        STDMETHODIMP_(ULONG) AddRef() override { return m_link.AddRef(); }                                 \
        STDMETHODIMP_(ULONG) Release() override { return m_link.Release(); }                               \
        STDMETHODIMP GetTypeInfoCount(UINT* n) override {                                                  \
            return ::dict::com::MethodMarshal<&IDispatch::GetTypeInfoCount>::Proxy(m_link, IID_VALUE, 3, "o", n); \
        }                                                                                                  \
        STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                                  \
            if (info)                                                                                      \
                *info = nullptr;                                                                           \
            return E_NOTIMPL;                                                                              \
        }                                                                                                  \
        STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override { \
            return ::dict::com::ProxyGetIDsOfNames(m_link, IID_VALUE, names, count, lcid, ids);            \
        }                                                                                                  \
        STDMETHODIMP Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, \
                            EXCEPINFO* excep, UINT* argErr) override {                                     \
            return ::dict::com::ProxyInvoke(m_link, IID_VALUE, id, lcid, flags, params, result, excep, argErr); \
        }                                                                                                  \
        METHODS(DICT_COM_PROXY_, I)                                                                        \
    private:                                                                                               \
        ::dict::com::ProxyLink m_link;                                                                     \
    };                                                                                                     \
    struct I##_Marshal {                                                                                   \
        static const ::dict::com::MethodEntry* Methods(std::size_t& n) {                                   \
            static const ::dict::com::MethodEntry table[] = {METHODS(DICT_COM_ENTRY_, I)};                 \
            n = sizeof table / sizeof table[0];                                                            \
            return table;                                                                                  \
        }                                                                                                  \
        static HRESULT Stub(void* itf, std::uint32_t slot, ::dict::com::CallArgs& a) {                     \
            if (slot >= 3 && slot <= 6)                                                                    \
                return ::dict::com::DispatchStub(itf, slot, a);                                            \
            std::size_t n;                                                                                 \
            const ::dict::com::MethodEntry* t = Methods(n);                                                \
            if (slot < 7 || slot - 7 >= n)                                                                 \
                return DISP_E_MEMBERNOTFOUND;                                                              \
            return t[slot - 7].stub(itf, a, t[slot - 7].dirs);                                             \
        }                                                                                                  \
        static void* Make(::dict::com::ProxyManager* m) { return static_cast<I*>(new I##_Proxy(m)); }     \
        static void Delete(void* p) { delete static_cast<I##_Proxy*>(static_cast<I*>(p)); }                \
        static void Register() { ::dict::com::RegisterMarshaler({IID_VALUE, &Make, &Delete, &Stub}); }    \
        static ::dict::com::TypeInterface TypeInfo(const char* name) {                                     \
            return ::dict::com::MakeDualTypeInterface(IID_VALUE, name, Methods);                           \
        }                                                                                                  \
    };

namespace dict::com {
// The type library record of a dual interface from its method table.
inline TypeInterface MakeDualTypeInterface(REFIID iid, const char* name,
                                           const MethodEntry* (*methods)(std::size_t&)) {
    // The id and name come from the caller, and the rest is read from the table, so the record
    // cannot list a method that the stub does not serve.
    TypeInterface t;
    t.iid = iid;
    t.name = name;
    t.dual = true;
    // Stays unset until methods(n) fills it, so that call has to come before the loop.
    std::size_t n;
    const MethodEntry* m = methods(n);
    for (std::size_t i = 0; i < n; ++i) {
        TypeMember tm;
        tm.dispid = m[i].dispid;
        tm.kind = m[i].kind;
        // The same numbering as the Slot_ enumerators: row 0 is slot 7, row 1 is slot 8. Stub
        // subtracts the 7 again.
        tm.slot = static_cast<int>(7 + i);
        std::string nm = m[i].name;
        // Only property kinds lose the prefix, so an INVOKE_FUNC method called get_Value keeps its
        // full name. The length test leaves a bare "get_" alone instead of making an empty name. A
        // get_Value and a put_Value row become two members named Value, told apart by their kind.
        if (tm.kind != INVOKE_FUNC && nm.size() > 4 && (nm.rfind("get_", 0) == 0 || nm.rfind("put_", 0) == 0))
            nm = nm.substr(4);
        tm.name = nm;
        tm.dirs = m[i].dirs;
        t.members.push_back(tm);
    }
    return t;
}
} // namespace dict::com
