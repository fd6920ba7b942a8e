// Type library files, the type information objects over them, and the dispatch of calls by
// DISPID onto interface slots.

#include "TypeLib.h"

#include "ComWire.h"
#include "Marshal.h"
#include "RefCounted.h"
#include "Registry.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace dict::com {
namespace {

// A kind other than get or put, INVOKE_PROPERTYPUTREF included, comes out as "func". ParseTypeLib
// accepts exactly these three words, so a new kind has to be added in both places.
const char* KindText(INVOKEKIND k) {
    switch (k) {
    case INVOKE_PROPERTYGET: return "get";
    case INVOKE_PROPERTYPUT: return "put";
    default: return "func";
    }
}

// Names are written to the file unquoted between blanks, so a blank inside one would shift the
// fields after it. An empty name would drop a field altogether.
bool ValidName(const std::string& s) {
    if (s.empty() || s.size() > 255)
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}

// Allows at most one 'r', and only as the last letter: "ior" passes, "ri" and "rr" fail. Invoke
// relies on this when it leaves the result out of the positional arguments. With no 'r', s.back()
// is not evaluated, so an empty string is accepted.
bool ValidDirs(const std::string& s) {
    if (s.size() > 32)
        return false;
    int results = 0;
    for (char c : s) {
        if (c != 'i' && c != 'o' && c != 'b' && c != 'r')
            return false;
        results += c == 'r';
    }
    return results <= 1 && (results == 0 || s.back() == 'r');
}

// The whole string must be a decimal number within lo..hi. The end check rejects trailing
// characters such as "12x", and the length limit stops long digit strings before strtol sees them.
// v may be changed even when the result is false.
bool ToInt(const std::string& s, long lo, long hi, long& v) {
    if (s.empty() || s.size() > 12)
        return false;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0 && v >= lo && v <= hi;
}

// Stops at eight fields. The longest record has six, so an overlong line still yields a count that
// no record matches and ParseTypeLib rejects it.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (in >> f && out.size() < 8)
        out.push_back(f);
    return out;
}

// ---- type information ----

// GetIDsOfNames over members with a name and a dispid: the first name's member, found by same;
// the members take no named arguments, so further names stay unknown.
template <class Members, class Same>
HRESULT IdsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids, const Members& members, Same same) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // Set before the lookup, so a failed call leaves no id uninitialised. For three names whose
    // first has DISPID 5, the result is 5, unknown, unknown and DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    std::string n = names[0] ? ToUtf8(names[0]) : std::string();
    for (const auto& m : members)
        if (same(m, n)) {
            ids[0] = m.dispid;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    return DISP_E_UNKNOWNNAME;
}

// Serves one interface of a library from its own copy of the description, so it stays usable after
// the TypeLib that made it is released. A caller turns a name into a DISPID with GetIDsOfNames and
// passes that to Invoke, which finds the member and calls its slot through the marshaler
// registered for the interface.
class TypeInfo final : public RefCounted<TypeInfo, ITypeInfo> {
public:
    explicit TypeInfo(TypeInterface t) : RefCounted({IID_ITypeInfo}), m_t(std::move(t)) {}
    STDMETHODIMP GetTypeKind(TYPEKIND* kind, GUID* guid) override {
        if (kind)
            *kind = m_t.dual ? TKIND_INTERFACE : TKIND_DISPATCH;
        if (guid)
            *guid = m_t.iid;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return IdsOfNames(names, count, ids, m_t.members,
                          [](const auto& m, const std::string& n) { return Same(m.name, n); });
    }
    STDMETHODIMP Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override;
    STDMETHODIMP GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        if (doc)
            *doc = nullptr;
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        // -1 is MEMBERID_NIL and asks for the interface itself, so a member described with DISPID
        // -1 can't be looked up here.
        if (id == -1) {
            if (name)
                *name = ToBstr(m_t.name);
            return S_OK;
        }
        for (auto& m : m_t.members)
            if (m.dispid == id) {
                if (name)
                    *name = ToBstr(m.name);
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }

private:
    friend RefCounted;
    ~TypeInfo() = default;
    // Compares without regard to case, as Automation clients may spell a member either way.
    // DispTypeInfo compares exactly instead.
    static bool Same(const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    TypeInterface m_t;
};

// Works in three stages: pick and check the member, copy the caller's arguments into declaration
// order and call the stub, then move out values and the result back. Everything up to the stub
// call can fail without the object having been called.
HRESULT TypeInfo::Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr) {
    if (!instance)
        return E_INVALIDARG;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    // the member of that DISPID whose kind the caller allows
    const TypeMember* member = nullptr;
    // The INVOKEKIND values equal the matching DISPATCH_ flags, so the bit test works directly. A
    // property's get and put can share one DISPID, and flags tell them apart. If flags allow both,
    // the member listed first wins.
    for (auto& m : m_t.members)
        if (m.dispid == id && (flags & m.kind)) {
            member = &m;
            break;
        }
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    // A property put may name one argument, the new value, under DISPID_PROPERTYPUT. Other kinds
    // may name none.
    if (params->cNamedArgs > (member->kind == INVOKE_PROPERTYPUT ? 1u : 0u) ||
        (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    // Dispinterface members have no vtable slot, so their names resolve but they can't be called
    // through this path.
    if (member->slot < 0 || !m_t.dual)
        return DISP_E_MEMBERNOTFOUND;
    const InterfaceMarshaler* mar = FindMarshaler(m_t.iid);
    if (!mar)
        return E_NOTIMPL;
    const std::string& dirs = member->dirs;
    // The 'r' parameter is delivered through result and is not counted: "iir" needs cArgs == 2.
    std::size_t positional = 0;
    for (char c : dirs)
        positional += c != 'r';
    if (params->cArgs != positional)
        return DISP_E_BADPARAMCOUNT;
    CallArgs args(dirs.size());
    std::size_t k = 0;  // the declared parameter being filled
    for (std::size_t j = 0; j < dirs.size(); ++j) {
        if (dirs[j] == 'r')
            continue;
        // rgvarg holds the arguments last to first. With "iir" and two arguments, the first
        // parameter reads rgvarg[1] and the second rgvarg[0].
        VARIANT& given = params->rgvarg[params->cArgs - 1 - k];
        ++k;
        // A pure out parameter passed by value has nowhere to receive its value. Its slot in args
        // stays as constructed, and the copy-back loop skips it as well.
        if (dirs[j] == 'o' && !(given.vt & VT_BYREF))
            continue;
        HRESULT hr = VariantCopyInd(&args[j].v, &given);
        if (FAILED(hr)) {
            // k has already moved on, so cArgs - k is the rgvarg index of the argument that
            // failed: for the first of two, 2 - 1 = 1.
            if (argErr)
                *argErr = static_cast<UINT>(params->cArgs - k);
            return hr;
        }
        if (args[j].v.vt == VT_UNKNOWN || args[j].v.vt == VT_DISPATCH)
            args[j].iid = args[j].v.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
    }
    HRESULT hr;
    // A C++ exception must not cross the COM boundary, so it becomes DISP_E_EXCEPTION, with the
    // details in excep if the caller supplied one.
    try {
        hr = mar->stub(instance, static_cast<std::uint32_t>(member->slot), args);
    } catch (...) {
        hr = DISP_E_EXCEPTION;
        if (excep) {
            std::memset(excep, 0, sizeof *excep);
            excep->scode = E_UNEXPECTED;
        }
    }
    if (hr == DISP_E_TYPEMISMATCH && argErr)
        *argErr = 0;
    // The loop below indexes args by the letters of dirs, so it runs only while both have the same
    // length.
    if (args.size() != dirs.size())
        return hr;
    // out values back through by-reference arguments, and the result
    k = 0;
    // Must step k exactly as the filling loop does, or values would land in the wrong arguments.
    // It isn't conditional on hr, so it also runs after a failed call.
    for (std::size_t j = 0; j < dirs.size(); ++j) {
        if (dirs[j] == 'r') {
            if (result) {
                // The old result is released first, then the value is moved rather than copied.
                // Resetting args[j] leaves the caller as the single owner of any string or
                // interface pointer in it.
                VariantClear(result);
                *result = args[j].v;
                VariantInit(&args[j].v);
            }
            continue;
        }
        VARIANT& given = params->rgvarg[params->cArgs - 1 - k];
        ++k;
        if (dirs[j] == 'i' || !(given.vt & VT_BYREF))
            continue;
        // The value is converted to the type the caller's reference points to before it is stored.
        // If the conversion fails, the caller's variable keeps its old value and hr is unchanged.
        VARTYPE base = given.vt & ~VT_BYREF;
        if (base == VT_VARIANT) {
            VariantCopy(given.pvarVal, &args[j].v);
        } else if (SUCCEEDED(VariantChangeType(&args[j].v, &args[j].v, 0, base))) {
            if (base == VT_BSTR) {
                // The caller's old string is freed and the new one handed over. VT_EMPTY then
                // keeps args from freeing the string the caller now owns.
                SysFreeString(*given.pbstrVal);
                *given.pbstrVal = args[j].v.bstrVal;
                args[j].v.vt = VT_EMPTY;
            } else if (std::size_t n = ScalarSize(base)) {
                std::memcpy(given.byref, &args[j].v.llVal, n);
            }
        }
    }
    return hr;
}

// ---- run-time type information of argument-less methods ----

class DispTypeInfo final : public RefCounted<DispTypeInfo, ITypeInfo> {
public:
    struct Entry {
        std::string name;
        DISPID dispid;
        UINT slot;
        bool returnsResult;
    };
    explicit DispTypeInfo(std::vector<Entry> e) : RefCounted({IID_ITypeInfo}), m_entries(std::move(e)) {}
    STDMETHODIMP GetTypeKind(TYPEKIND* kind, GUID* guid) override {
        if (kind)
            *kind = TKIND_INTERFACE;
        if (guid)
            *guid = GUID_NULL;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return IdsOfNames(names, count, ids, m_entries,
                          [](const Entry& e, const std::string& n) { return e.name == n; });
    }
    STDMETHODIMP Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        if (!instance)
            return E_INVALIDARG;
        // Entries are plain methods, so a call that asks only for a property get or put finds
        // nothing.
        if (!(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs)
            return DISP_E_BADPARAMCOUNT;
        for (auto& e : m_entries)
            if (e.dispid == id) {
                // the slot of an argument-less virtual method, called as the C++ ABI of this
                // platform lays it out (the object pointer is the only argument)
                void** vtbl = *static_cast<void***>(instance);
                // The called methods yield at most an HRESULT, which becomes the return value, so
                // result is left empty.
                if (result)
                    VariantClear(result);
                if (e.returnsResult) {
                    auto fn = reinterpret_cast<HRESULT (*)(void*)>(vtbl[e.slot]);
                    return fn(instance);
                }
                auto fn = reinterpret_cast<void (*)(void*)>(vtbl[e.slot]);
                fn(instance);
                return S_OK;
            }
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* ctx, BSTR* file) override {
        if (doc)
            *doc = nullptr;
        if (ctx)
            *ctx = 0;
        if (file)
            *file = nullptr;
        for (auto& e : m_entries)
            if (e.dispid == id) {
                if (name)
                    *name = ToBstr(e.name);
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }

private:
    friend RefCounted;
    ~DispTypeInfo() = default;
    std::vector<Entry> m_entries;
};

// Hands out a new TypeInfo on each request, so two requests for the same interface give different
// objects. Each comes with a reference that the caller must release.
class TypeLib final : public RefCounted<TypeLib, ITypeLib> {
public:
    explicit TypeLib(TypeLibDesc d) : RefCounted({IID_ITypeLib}), m_d(std::move(d)) {}
    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return static_cast<UINT>(m_d.interfaces.size()); }
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (index >= m_d.interfaces.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *info = new TypeInfo(m_d.interfaces[index]);
        (*info)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        for (UINT i = 0; i < m_d.interfaces.size(); ++i)
            if (m_d.interfaces[i].iid == guid)
                return GetTypeInfo(i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }

private:
    friend RefCounted;
    ~TypeLib() = default;
    TypeLibDesc m_d;
};

} // namespace

// Writes records in the order ParseTypeLib needs: header, library, coclasses, then each interface
// followed by its members. Nothing is validated here, so a description with a blank in a name
// produces text the parser refuses.
std::string FormatTypeLib(const TypeLibDesc& d) {
    std::ostringstream o;
    o << "dicttlb 1\n";
    o << "library " << GuidText(d.libid) << ' ' << d.major << ' ' << d.minor << ' ' << d.name << '\n';
    for (auto& [clsid, name] : d.coclasses)
        o << "coclass " << GuidText(clsid) << ' ' << name << '\n';
    for (auto& t : d.interfaces) {
        o << "interface " << GuidText(t.iid) << ' ' << t.name << ' ' << (t.dual ? "dual" : "dispatch") << '\n';
        // The "-" for empty directions keeps the record at six fields; without it the line would
        // be rejected on reading.
        for (auto& m : t.members)
            o << "member " << m.dispid << ' ' << KindText(m.kind) << ' ' << m.slot << ' ' << m.name << ' '
              << (m.dirs.empty() ? "-" : m.dirs) << '\n';
    }
    return o.str();
}

// Builds the description in a local and moves it to out at the end, so out is untouched when the
// text is refused.
bool ParseTypeLib(const std::string& text, TypeLibDesc& out) {
    if (text.size() > kMaxTypeLibFile)
        return false;
    std::istringstream in(text);
    std::string line;
    TypeLibDesc d;
    bool header = false, library = false;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        if (++lines > 20000 || line.size() > 1024)
            return false;
        // getline strips only the line feed, so files with CRLF line ends leave a carriage return
        // here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        auto f = Fields(line);
        if (f.empty())
            continue; // a line of blanks only
        if (!header) {
            if (f.size() != 2 || f[0] != "dicttlb" || f[1] != "1")
                return false;
            header = true;
            continue;
        }
        long a, b;
        // A second library record fails this condition, matches no other branch and ends in the
        // final rejection. The later branches need library to be set, directly or through an
        // existing interface.
        if (f[0] == "library" && f.size() == 5 && !library) {
            if (!ParseGuid(f[1], d.libid) || !ToInt(f[2], 0, 65535, a) || !ToInt(f[3], 0, 65535, b) ||
                !ValidName(f[4]))
                return false;
            d.major = static_cast<WORD>(a);
            d.minor = static_cast<WORD>(b);
            d.name = f[4];
            library = true;
        } else if (f[0] == "coclass" && f.size() == 3 && library) {
            GUID g;
            if (!ParseGuid(f[1], g) || !ValidName(f[2]))
                return false;
            d.coclasses.emplace_back(g, f[2]);
        } else if (f[0] == "interface" && f.size() == 4 && library) {
            TypeInterface t;
            if (!ParseGuid(f[1], t.iid) || !ValidName(f[2]) || (f[3] != "dual" && f[3] != "dispatch"))
                return false;
            t.name = f[2];
            t.dual = f[3] == "dual";
            d.interfaces.push_back(std::move(t));
        } else if (f[0] == "member" && f.size() == 6 && !d.interfaces.empty()) {
            TypeMember m;
            long slot;
            if (!ToInt(f[1], -0x7FFFFFFF, 0x7FFFFFFF, a) || !ToInt(f[3], -1, 4096, slot) || !ValidName(f[4]))
                return false;
            m.dispid = static_cast<DISPID>(a);
            if (f[2] == "func")
                m.kind = INVOKE_FUNC;
            else if (f[2] == "get")
                m.kind = INVOKE_PROPERTYGET;
            else if (f[2] == "put")
                m.kind = INVOKE_PROPERTYPUT;
            else
                return false;
            m.slot = static_cast<int>(slot);
            m.name = f[4];
            m.dirs = f[5] == "-" ? "" : f[5];
            if (!ValidDirs(m.dirs))
                return false;
            auto& t = d.interfaces.back();
            // A dual interface needs slots of 0 or more and a dispinterface needs -1. Slot -1
            // under "dual" compares true == true and slot 3 under "dispatch" false == false, so
            // both are refused.
            if ((slot < 0) == t.dual || t.members.size() >= 4096)
                return false;
            t.members.push_back(std::move(m));
        } else {
            return false;
        }
    }
    if (!library)
        return false;
    out = std::move(d);
    return true;
}

bool WriteTypeLibFile(const TypeLibDesc& d, const std::string& path) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << FormatTypeLib(d);
    return static_cast<bool>(f);
}

// Copies the description without checking it; the checks on names, slots and directions are
// ParseTypeLib's.
HRESULT CreateTypeLib(const TypeLibDesc& d, ITypeLib** lib) {
    if (!lib)
        return E_INVALIDARG;
    *lib = new TypeLib(d);
    (*lib)->AddRef();
    return S_OK;
}

} // namespace dict::com

using namespace dict::com;

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
    if (!file || !lib)
        return E_INVALIDARG;
    *lib = nullptr;
    std::string path = ToUtf8(file);
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return TYPE_E_CANTLOADLIBRARY;
    std::string text;
    char buf[8192];
    // A short final read sets the stream's fail state but still delivers bytes, hence the gcount
    // test. A file of 10000 bytes arrives as 8192 and then 1808. Checking the size per block keeps
    // an oversized file from being read whole.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(f.gcount()));
        if (text.size() > kMaxTypeLibFile)
            return TYPE_E_INVDATAREAD;
    }
    TypeLibDesc d;
    if (!ParseTypeLib(text, d))
        return TYPE_E_INVDATAREAD;
    return CreateTypeLib(d, lib);
}

// Finds the file path in the registry and leaves the loading to LoadTypeLib. The version must
// match exactly; no newer minor version is searched for.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (!lib)
        return E_INVALIDARG;
    *lib = nullptr;
    char ver[32];
    // Version and locale are hexadecimal in the key: version 10.1 is looked up as "a.1".
    std::snprintf(ver, sizeof ver, "%x.%x", major, minor);
    char lc[16];
    std::snprintf(lc, sizeof lc, "%x", static_cast<unsigned>(lcid));
    std::string base = "TypeLib\\" + GuidText(libid) + "\\" + ver + "\\";
    std::string path;
    // Tries the requested locale first, then the neutral locale 0. A key without a REG_SZ default
    // value counts as missing.
    for (std::string key : {base + lc + "\\win32", base + "0\\win32"}) {
        HKEY h = nullptr;
        if (::RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            continue;
        char value[4096];
        // One byte is held back for the terminator, because registry strings need not be stored
        // with one.
        DWORD size = sizeof value - 1, type = 0;
        LONG rc = ::RegQueryValueEx(h, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        ::RegCloseKey(h);
        if (rc == ERROR_SUCCESS && type == REG_SZ) {
            value[size < sizeof value ? size : sizeof value - 1] = 0;
            path = value;
            break;
        }
    }
    if (path.empty())
        return TYPE_E_LIBNOTREGISTERED;
    std::u16string w = ToUtf16(path);
    return LoadTypeLib(w.c_str(), lib);
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!info)
        return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) {
    if (!info)
        return E_INVALIDARG;
    return info->Invoke(instance, id, flags, params, result, excep, argErr);
}

// Copies the names and numbers it needs, so data may be freed once this returns. One unsuitable
// method refuses the whole table.
HRESULT CreateDispTypeInfo(INTERFACEDATA* data, LCID, ITypeInfo** info) {
    if (!data || !info || (data->cMembers && !data->pmethdata) || data->cMembers > 4096)
        return E_INVALIDARG;
    *info = nullptr;
    std::vector<DispTypeInfo::Entry> entries;
    for (UINT i = 0; i < data->cMembers; ++i) {
        const METHODDATA& m = data->pmethdata[i];
        // DispTypeInfo::Invoke passes only the object pointer and handles only void and HRESULT
        // returns, so any other signature has to be turned away here.
        if (!m.szName || m.cArgs != 0 || (m.vtReturn != VT_EMPTY && m.vtReturn != VT_HRESULT) || m.iMeth > 4096)
            return E_INVALIDARG;
        entries.push_back({ToUtf8(m.szName), m.dispid, m.iMeth, m.vtReturn == VT_HRESULT});
    }
    *info = new DispTypeInfo(std::move(entries));
    (*info)->AddRef();
    return S_OK;
}
