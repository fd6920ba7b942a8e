// BSTR, VARIANT, SAFEARRAY and GUID texts.

#include "ComTypes.h"
#include "CLocale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

// The platform's well-known interface and marshaler identifiers.
const IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ITypeLib{0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IEnumConnections{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IEnumConnectionPoints{0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const CLSID CLSID_PSOAInterface{0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_PSDispatch{0x00020420, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace dict::com {

// Decodes one sequence per turn. A stray continuation byte, or a lead byte whose sequence is cut
// short, becomes U+FFFD and decoding goes on at the very next byte.
std::u16string ToUtf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                // Keeps the payload bits of the lead byte. For E2 82 AC, len is 3 and the mask
                // 0x0F, so cp starts at 2, becomes 0x82 and ends as 0x20AC.
                cp = c & (0x7F >> len);
                bool ok = true;
                for (std::size_t k = 1; k < len; ++k) {
                    auto d = static_cast<unsigned char>(s[i + k]);
                    if ((d & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    cp = (cp << 6) | (d & 0x3F);
                }
                // Surrogate values and values above 0x10FFFF have no valid UTF-16 form of their
                // own. Setting len back to 1 keeps a good character that follows a broken lead
                // byte from being swallowed.
                if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    cp = 0xFFFD;
                    len = 1;
                }
            }
        }
        i += len;
        // Splits a code point into a surrogate pair: 0x1F600 leaves 0xF600, whose top bits give
        // D83D and low ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Joins a high and a low surrogate, so D83D DE00 gives 0x1F600 again. The extra ++i skips
        // the low half, which would otherwise be taken for a lone surrogate and written as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Empty text gives an allocated string of length 0, not null; null means that the allocation
// failed. The caller frees the result.
BSTR ToBstr(const std::string& utf8) {
    std::u16string w = ToUtf16(utf8);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Despite the parameter type, s must be a real BSTR, because the length is read from the bytes in
// front of it. A plain literal has no such prefix.
std::string FromBstr(const OLECHAR* s) {
    if (!s)
        return {};
    return ToUtf8(std::u16string(s, SysStringLen(const_cast<BSTR>(s))));
}

// The text is 38 characters with upper-case digits, so 40 bytes hold it with its terminator.
std::string GuidText(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Reads the form that GuidText writes, with digits of either case. out is assigned only at the
// end, so it is unchanged when parsing fails; ProxyParam<IID*> relies on this to keep GUID_NULL.
bool ParseGuid(const std::string& t, GUID& out) {
    // The fixed length makes the indexing below valid: braces at 0 and 37, dashes at 9, 14, 19 and
    // 24, and digits in between.
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
        return false;
    // The longest group has 12 digits, or 48 bits, so v cannot overflow.
    auto hex = [&](std::size_t pos, std::size_t n, std::uint64_t& v) {
        v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            char c = t[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        return true;
    };
    std::uint64_t a, b, c, d, e;
    if (!hex(1, 8, a) || !hex(10, 4, b) || !hex(15, 4, c) || !hex(20, 4, d) || !hex(25, 12, e))
        return false;
    GUID g{};
    g.Data1 = static_cast<DWORD>(a);
    g.Data2 = static_cast<WORD>(b);
    g.Data3 = static_cast<WORD>(c);
    // The fourth group holds the first two bytes of Data4, high byte first, and the last group the
    // other six. In the loop below i = 0 takes bits 40 to 47 and i = 5 the lowest byte.
    g.Data4[0] = static_cast<BYTE>(d >> 8);
    g.Data4[1] = static_cast<BYTE>(d);
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<BYTE>(e >> (8 * (5 - i)));
    out = g;
    return true;
}

} // namespace dict::com

using namespace dict::com;

// Returns the number of characters written including the terminator, which is 39, or 0 when the
// buffer is missing or too small.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax) {
    std::string t = GuidText(guid);
    if (!out || cchMax < static_cast<int>(t.size()) + 1)
        return 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        out[i] = static_cast<OLECHAR>(t[i]);
    out[t.size()] = 0;
    return static_cast<int>(t.size()) + 1;
}

// Accepts only the braced GUID form. Overlong text is turned away before it is converted, and
// *clsid is written only on success.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!text || !clsid)
        return E_INVALIDARG;
    std::u16string w(text);
    if (w.size() > 64)
        return E_INVALIDARG;
    return ParseGuid(ToUtf8(w), *clsid) ? S_OK : E_INVALIDARG;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) { return CLSIDFromString(text, iid); }

// ---- BSTR: a 4-byte byte count before the text, a terminating zero after it ----------------

namespace {
// Leaves room for the prefix and the terminator: 0x7FFFFFF0 plus 4, 2 and 1 is still below 2^31,
// so the block size cannot wrap.
constexpr UINT kMaxBstrBytes = 0x7FFFFFF0u;
}

// With a null s the text is zero-filled, for a caller that writes it afterwards. The count need
// not be even.
BSTR SysAllocStringByteLen(LPCSTR s, UINT bytes) {
    if (bytes > kMaxBstrBytes)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR) + 1));
    if (!block)
        return nullptr;
    DWORD n = bytes;
    std::memcpy(block, &n, sizeof n);
    char* text = block + sizeof(DWORD);
    if (s)
        std::memcpy(text, s, bytes);
    else
        std::memset(text, 0, bytes);
    // Three zero bytes give a whole terminator for odd counts too. With 5 bytes the last character
    // covers bytes 4 and 5, and the terminator bytes 6 and 7; the zeros fill 5 to 7.
    std::memset(text + bytes, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(text);
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
    // Checked before the multiplication below, which could wrap in UINT and allocate a block much
    // shorter than len.
    if (len > kMaxBstrBytes / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), len * static_cast<UINT>(sizeof(OLECHAR)));
}

// Stops at the first zero, so text with embedded zeros needs SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* s) {
    if (!s)
        return nullptr;
    UINT n = 0;
    while (s[n])
        ++n;
    return SysAllocStringLen(s, n);
}

// The allocation starts at the length prefix, so that address has to go to free, not the text
// pointer.
void SysFreeString(BSTR s) {
    if (s)
        std::free(reinterpret_cast<char*>(s) - sizeof(DWORD));
}

INT SysReAllocString(BSTR* p, const OLECHAR* s) {
    if (!p)
        return FALSE;
    // The new string is made before the old one is freed, so s may point into *p, and a failed
    // allocation leaves *p as it was. A null s sets *p to null and counts as success.
    BSTR n = SysAllocString(s);
    if (s && !n)
        return FALSE;
    SysFreeString(*p);
    *p = n;
    return TRUE;
}

UINT SysStringByteLen(BSTR s) {
    if (!s)
        return 0;
    DWORD n;
    std::memcpy(&n, reinterpret_cast<char*>(s) - sizeof(DWORD), sizeof n);
    return n;
}

// Counts whole characters; an odd last byte is not included.
UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / static_cast<UINT>(sizeof(OLECHAR)); }

// ---- SAFEARRAY --------------------------------------------------------------------------------

namespace {

// Computes the address from the descriptor's start, because the bounds run on behind it for as
// many dimensions as the array has.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) {
    return reinterpret_cast<SAFEARRAYBOUND*>(reinterpret_cast<char*>(psa) + offsetof(SAFEARRAY, rgsabound));
}

// The element type is kept in front of the descriptor.
VARTYPE& VtOf(SAFEARRAY* psa) { return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - 16); }

// A size of 0 means an unsupported element type; SafeArrayCreate and VariantCopyInd both refuse
// it.
ULONG ElemSize(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default:
        return static_cast<ULONG>(dict::com::ScalarSize(vt));
    }
}

bool TotalCount(SAFEARRAY* psa, std::size_t& total) {
    total = 1;
    SAFEARRAYBOUND* b = Bounds(psa);
    for (USHORT i = 0; i < psa->cDims; ++i) {
        // Dividing the limit avoids overflow in the product. For 65536 by 65536 the second turn
        // compares 65536 with 32768 and fails.
        if (b[i].cElements && total > (std::size_t{1} << 31) / b[i].cElements)
            return false;
        total *= b[i].cElements;
    }
    return true;
}

// Releases what the elements own and nulls each string and pointer. Plain numbers need no work.
void ClearElements(SAFEARRAY* psa) {
    std::size_t n;
    if (!psa->pvData || !TotalCount(psa, n))
        return;
    VARTYPE vt = VtOf(psa);
    for (std::size_t i = 0; i < n; ++i) {
        char* p = static_cast<char*>(psa->pvData) + i * psa->cbElements;
        if (vt == VT_BSTR) {
            BSTR* s = reinterpret_cast<BSTR*>(p);
            SysFreeString(*s);
            *s = nullptr;
        } else if (vt == VT_VARIANT) {
            VariantClear(reinterpret_cast<VARIANT*>(p));
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            IUnknown** u = reinterpret_cast<IUnknown**>(p);
            if (*u)
                (*u)->Release();
            *u = nullptr;
        }
    }
}

// The first index varies fastest, and idx must hold one entry per dimension. With 3 elements from
// 0 and 4 from 1, the indices {2, 3} give 2 * 1 + 2 * 3 = 8, which is then scaled by the element
// size.
HRESULT Offset(SAFEARRAY* psa, LONG* idx, std::size_t& off) {
    if (!psa || !idx)
        return E_INVALIDARG;
    SAFEARRAYBOUND* b = Bounds(psa);
    std::size_t pos = 0, stride = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        // Subtracts in 64 bits, since a large index minus a negative lower bound can exceed a
        // LONG.
        std::int64_t k = static_cast<std::int64_t>(idx[d]) - b[d].lLbound;
        if (k < 0 || k >= static_cast<std::int64_t>(b[d].cElements))
            return DISP_E_BADINDEX;
        pos += static_cast<std::size_t>(k) * stride;
        stride *= b[d].cElements;
    }
    off = pos * psa->cbElements;
    return S_OK;
}

// A copy of a string, null for null (and null when memory runs out).
BSTR CopyBstr(BSTR s) {
    return s ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)) : nullptr;
}

// Copies one element of type vt into the uninitialised `to`: strings and variants are
// duplicated, interfaces gain a reference, anything else is copied as its size bytes.
HRESULT CopyElement(VARTYPE vt, const void* from, void* to, std::size_t size) {
    if (vt == VT_BSTR) {
        const BSTR src = *static_cast<const BSTR*>(from);
        const BSTR copy = CopyBstr(src);
        if (src && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = copy;
    } else if (vt == VT_VARIANT) {
        // VariantCopy clears its destination first, which on uninitialised memory would free
        // garbage.
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        IUnknown* u = *static_cast<IUnknown* const*>(from);
        if (u)
            u->AddRef();
        *static_cast<IUnknown**>(to) = u;
    } else {
        std::memcpy(to, from, size);
    }
    return S_OK;
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    ULONG es = ElemSize(vt);
    if (!es || dims == 0 || dims > 64 || !bounds)
        return nullptr;
    std::size_t total = 1;
    for (UINT i = 0; i < dims; ++i) {
        if (bounds[i].cElements && total > (std::size_t{1} << 31) / bounds[i].cElements)
            return nullptr;
        total *= bounds[i].cElements;
    }
    // Limits the data to 2^31 bytes, after the loop has limited the element count.
    if (total > (std::size_t{1} << 31) / es)
        return nullptr;
    // One block holds 16 bytes for the element type, the descriptor and all its bounds. The caller
    // gets the address behind those 16 bytes, so whoever frees it must step back again.
    std::size_t head = 16 + offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, head));
    if (!block)
        return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + 16);
    psa->cDims = static_cast<USHORT>(dims);
    psa->cbElements = es;
    psa->fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR      ? FADF_BSTR
                                         : vt == VT_VARIANT ? FADF_VARIANT
                                         : vt == VT_UNKNOWN ? FADF_UNKNOWN
                                         : vt == VT_DISPATCH ? FADF_DISPATCH
                                                             : 0);
    VtOf(psa) = vt;
    std::memcpy(Bounds(psa), bounds, dims * sizeof(SAFEARRAYBOUND));
    // Zeroed memory is a valid start for every element type: null strings, null pointers and
    // VT_EMPTY variants. An empty array still allocates one element, so a null pvData can only
    // mean failure.
    psa->pvData = std::calloc(total ? total : 1, es);
    if (!psa->pvData) {
        std::free(block);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements) {
    SAFEARRAYBOUND b{elements, lbound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    // A locked array is left whole, because someone may still use a pointer from
    // SafeArrayAccessData.
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    // The element type lies in the descriptor's block and the elements in pvData, so both must
    // still exist here.
    ClearElements(psa);
    std::free(psa->pvData);
    std::free(reinterpret_cast<char*>(psa) - 16);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!psa)
        return S_OK;
    VARTYPE vt = VtOf(psa);
    SAFEARRAY* c = SafeArrayCreate(vt, psa->cDims, Bounds(psa));
    if (!c)
        return E_OUTOFMEMORY;
    std::size_t n;
    // Cannot fail, as SafeArrayCreate has just accepted the same bounds under the same limit.
    TotalCount(psa, n);
    for (std::size_t i = 0; i < n; ++i) {
        const char* s = static_cast<const char*>(psa->pvData) + i * psa->cbElements;
        char* d = static_cast<char*>(c->pvData) + i * c->cbElements;
        const HRESULT hr = CopyElement(vt, s, d, psa->cbElements);
        if (FAILED(hr)) {
            // The elements not yet reached are still zero from the allocation, so a half-filled
            // copy can be destroyed like a full one.
            SafeArrayDestroy(c);
            return hr;
        }
    }
    *out = c;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt)
        return E_INVALIDARG;
    *vt = VtOf(psa);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound) {
    if (!psa || !lbound)
        return E_INVALIDARG;
    // Dimensions count from 1 here, while the bounds are stored from 0.
    if (dim < 1 || dim > psa->cDims)
        return DISP_E_BADINDEX;
    *lbound = Bounds(psa)[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound) {
    if (!psa || !ubound)
        return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims)
        return DISP_E_BADINDEX;
    // An empty dimension gives an upper bound one below the lower: from 0 with no elements it is
    // -1. The sum is done in 64 bits before it is narrowed.
    SAFEARRAYBOUND b = Bounds(psa)[dim - 1];
    *ubound = static_cast<LONG>(static_cast<std::int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // Only counts. A lock holds off SafeArrayDestroy but does not stop element reads or writes.
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (!psa->cLocks)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data)
        return E_INVALIDARG;
    // Takes a lock that SafeArrayUnaccessData must give back, or SafeArrayDestroy goes on refusing
    // the array.
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// The pointer leads into the array's own data and takes no lock, so it is good only while the
// array lives.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* indices, void** out) {
    if (!out)
        return E_INVALIDARG;
    std::size_t off;
    HRESULT hr = Offset(psa, indices, off);
    if (FAILED(hr))
        return hr;
    *out = static_cast<char*>(psa->pvData) + off;
    return S_OK;
}

// For strings and interfaces value is the BSTR or the pointer itself, not its address; for other
// types it points to the element. The array stores its own copy or reference, and the caller keeps
// his.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value) {
    std::size_t off;
    HRESULT hr = Offset(psa, indices, off);
    if (FAILED(hr))
        return hr;
    char* p = static_cast<char*>(psa->pvData) + off;
    VARTYPE vt = VtOf(psa);
    if (vt == VT_BSTR) {
        BSTR src = static_cast<BSTR>(value);
        BSTR copy = CopyBstr(src);
        if (src && !copy)
            return E_OUTOFMEMORY;
        SysFreeString(*reinterpret_cast<BSTR*>(p));
        *reinterpret_cast<BSTR*>(p) = copy;
    } else if (vt == VT_VARIANT) {
        if (!value)
            return E_INVALIDARG;
        return VariantCopy(reinterpret_cast<VARIANT*>(p), static_cast<VARIANT*>(value));
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        auto* u = static_cast<IUnknown*>(value);
        // The new reference is taken before the old one is released, so putting the same object
        // back cannot destroy it in between.
        if (u)
            u->AddRef();
        IUnknown*& slot = *reinterpret_cast<IUnknown**>(p);
        if (slot)
            slot->Release();
        slot = u;
    } else {
        if (!value)
            return E_INVALIDARG;
        std::memcpy(p, value, psa->cbElements);
    }
    return S_OK;
}

// value is treated as uninitialised and overwritten. A string, variant or interface received here
// belongs to the caller, who must release it.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* value) {
    if (!value)
        return E_INVALIDARG;
    std::size_t off;
    HRESULT hr = Offset(psa, indices, off);
    if (FAILED(hr))
        return hr;
    return CopyElement(VtOf(psa), static_cast<const char*>(psa->pvData) + off, value, psa->cbElements);
}

// ---- VARIANT ----------------------------------------------------------------------------------

void VariantInit(VARIANTARG* v) {
    if (!v)
        return;
    // Frees nothing, so it serves for fresh memory or for a variant whose content has moved
    // elsewhere.
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
    if (!v)
        return E_INVALIDARG;
    // A by-reference variant only points at someone else's value, so there is nothing of its own
    // to free.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                // SafeArrayDestroy refuses a locked array, and VariantInit below would then drop
                // the last pointer to it.
                v->parray->cLocks = 0;
                SafeArrayDestroy(v->parray);
            }
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    VARIANT tmp;
    VariantInit(&tmp);
    tmp.vt = src->vt;
    // Carries over any scalar or pointer in one copy. The branches below then replace a string or
    // array by a duplicate, or add a reference for an interface.
    tmp.llVal = src->llVal;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
            if (FAILED(hr))
                return hr;
        } else if (src->vt == VT_BSTR) {
            tmp.bstrVal = CopyBstr(src->bstrVal);
            if (src->bstrVal && !tmp.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    // dest is cleared only once the copy is complete, so it survives a failure, and src may even
    // lie inside something that dest owns.
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (!(src->vt & VT_BYREF))
        return VariantCopy(dest, src);
    VARIANT v;
    VariantInit(&v);
    VARTYPE base = src->vt & ~VT_BYREF;
    if (!src->byref)
        return E_INVALIDARG;
    // A reference to a variant may itself lead to a reference, so the chain is followed until a
    // value is found.
    if (base == VT_VARIANT)
        return VariantCopyInd(dest, src->pvarVal);
    v.vt = base;
    if (base & VT_ARRAY) {
        v.parray = *src->pparray;
    } else {
        ULONG es = ElemSize(base);
        // The value has to fit the 8 bytes of llVal. For strings and interfaces these bytes are
        // just the pointer.
        if (!es || es > sizeof v.llVal)
            return DISP_E_BADVARTYPE;
        std::memcpy(&v.llVal, src->byref, es);
    }
    // v borrows what src points at and so is never cleared; VariantCopy makes the copy that dest
    // will own.
    return VariantCopy(dest, &v);
}

namespace {

bool ToDouble(const VARIANT& v, double& d) {
    switch (v.vt) {
    case VT_EMPTY: d = 0; return true;
    case VT_I1: d = v.cVal; return true;
    case VT_UI1: d = v.bVal; return true;
    case VT_I2: d = v.iVal; return true;
    case VT_UI2: d = v.uiVal; return true;
    // True counts as -1, the numeric value of VARIANT_TRUE.
    case VT_BOOL: d = v.boolVal ? -1 : 0; return true;
    case VT_I4:
    case VT_INT: d = v.lVal; return true;
    case VT_UI4:
    case VT_UINT: d = v.ulVal; return true;
    case VT_I8: d = static_cast<double>(v.llVal); return true;
    case VT_UI8: d = static_cast<double>(v.ullVal); return true;
    case VT_R4: d = v.fltVal; return true;
    case VT_R8:
    case VT_DATE: d = v.dblVal; return true;
    case VT_BSTR: {
        std::string s = FromBstr(v.bstrVal);
        if (s.empty())
            return false;
        char* end = nullptr;
        d = dict::StrToDouble(s.c_str(), &end);
        // The whole text must have been used, so "12" converts and "12x" does not.
        return end && *end == 0;
    }
    default: return false;
    }
}

} // namespace

// Works on a dereferenced copy in `in`, builds the result in `out` and replaces dest last. This
// lets dest and src be the same variant, as the marshaling code uses it, and keeps dest intact on
// failure. The flags are ignored.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT, VARTYPE vt) {
    if (!dest || !src)
        return E_INVALIDARG;
    VARIANT in;
    VariantInit(&in);
    HRESULT hr = VariantCopyInd(&in, src);
    if (FAILED(hr))
        return hr;
    VARIANT out;
    VariantInit(&out);
    hr = S_OK;
    if (in.vt == vt || vt == VT_VARIANT) {
        out = in;
        // The content has moved to out, so in must forget it or the VariantClear below would free
        // it.
        VariantInit(&in);
    } else if (vt == VT_BSTR) {
        double d;
        if (in.vt == VT_BOOL) {
            out.bstrVal = ToBstr(in.boolVal ? "True" : "False");
        } else if (ToDouble(in, d)) {
            char buf[64];
            // snprintf takes its decimal separator from the current locale, so this object has to
            // be alive during the call.
            dict::CLocaleScope cLocale;
            std::snprintf(buf, sizeof buf, "%.15g", d);
            out.bstrVal = ToBstr(buf);
        } else {
            hr = DISP_E_TYPEMISMATCH;
        }
        out.vt = VT_BSTR;
    } else if ((vt & VT_ARRAY) || vt == VT_UNKNOWN || vt == VT_DISPATCH || (in.vt & VT_ARRAY) ||
               in.vt == VT_UNKNOWN || in.vt == VT_DISPATCH || in.vt == VT_NULL || in.vt == VT_ERROR) {
        // An IDispatch pointer is also an IUnknown pointer, so only the tag changes and the
        // reference moves along. The other way round would need QueryInterface and is a mismatch
        // here.
        if (vt == VT_UNKNOWN && in.vt == VT_DISPATCH) {
            out = in;
            out.vt = VT_UNKNOWN;
            VariantInit(&in);
        } else {
            hr = DISP_E_TYPEMISMATCH;
        }
    } else {
        double d;
        if (!ToDouble(in, d)) {
            hr = DISP_E_TYPEMISMATCH;
        } else {
            // Tests the value before rounding, so for VT_UI1 255.4 is an overflow and does not
            // become 255.
            auto fits = [&](double lo, double hi) { return d >= lo && d <= hi; };
            // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
            // gives 4.
            double r = std::nearbyint(d);
            out.vt = vt;
            switch (vt) {
            case VT_BOOL: out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
            case VT_I1:
                if (!fits(-128, 127)) hr = DISP_E_OVERFLOW; else out.cVal = static_cast<CHAR>(r);
                break;
            case VT_UI1:
                if (!fits(0, 255)) hr = DISP_E_OVERFLOW; else out.bVal = static_cast<BYTE>(r);
                break;
            case VT_I2:
                if (!fits(-32768, 32767)) hr = DISP_E_OVERFLOW; else out.iVal = static_cast<SHORT>(r);
                break;
            case VT_UI2:
                if (!fits(0, 65535)) hr = DISP_E_OVERFLOW; else out.uiVal = static_cast<USHORT>(r);
                break;
            case VT_I4:
            case VT_INT:
                if (!fits(-2147483648.0, 2147483647.0)) hr = DISP_E_OVERFLOW; else out.lVal = static_cast<LONG>(r);
                break;
            case VT_UI4:
            case VT_UINT:
                if (!fits(0, 4294967295.0)) hr = DISP_E_OVERFLOW; else out.ulVal = static_cast<ULONG>(r);
                break;
            case VT_I8:
                // The limits lie a little inside the 64-bit ranges, so the cast back from double
                // stays defined; VT_UI8 does the same with 1.8e19.
                if (!fits(-9.2e18, 9.2e18)) hr = DISP_E_OVERFLOW; else out.llVal = static_cast<LONGLONG>(r);
                break;
            case VT_UI8:
                if (!fits(0, 1.8e19)) hr = DISP_E_OVERFLOW; else out.ullVal = static_cast<ULONGLONG>(r);
                break;
            case VT_R4: out.fltVal = static_cast<FLOAT>(d); break;
            case VT_R8:
            case VT_DATE: out.dblVal = d; break;
            case VT_EMPTY: break;
            default: hr = DISP_E_BADVARTYPE; break;
            }
        }
    }
    VariantClear(&in);
    if (FAILED(hr)) {
        // A string is the only thing out can own after a failure, since the other failing paths
        // leave a number or nothing in it.
        if (out.vt == VT_BSTR)
            VariantClear(&out);
        return hr;
    }
    // Reached only on success. dest gives up its old content, then takes over out without another
    // copy.
    VariantClear(dest);
    *dest = out;
    return S_OK;
}
