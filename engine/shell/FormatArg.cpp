/*
 * Turns a client's VARIANT into a checked copy of a wave format, and packs bytes into such a
 * VARIANT. ReadFormatArg settles the type and the array's shape, then has IsWholeFormat judge the
 * locked bytes and copies them only if they pass. With any other result the output vector is left
 * empty.
 */
#include "FormatArg.h"

#include <cstring>

namespace {
constexpr size_t kHeaderSize = 18; // WAVEFORMATEX with its cbSize field
constexpr WORD kTagPcm = 1;

WORD Word(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
} // namespace

bool IsWholeFormat(const BYTE* bytes, size_t length) {
    if (!bytes || length < kHeaderSize)
        return false;
    if (Word(bytes) == kTagPcm)
        return true;
    // cbSize lies at offset 16 and counts the bytes after the header: a value of 22 needs at least
    // 40 bytes. Longer input passes.
    return length >= kHeaderSize + Word(bytes + 16);
}

FormatArg ReadFormatArg(const VARIANT* v, std::vector<BYTE>& bytes) {
    bytes.clear();
    if (!v)
        return FormatArg::Invalid;
    if (v->vt == VT_EMPTY || v->vt == VT_NULL || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND))
        return FormatArg::None;
    SAFEARRAY* psa = nullptr;
    if (v->vt == (VT_ARRAY | VT_UI1))
        psa = v->parray;
    else if (v->vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && v->pparray)
        psa = *v->pparray;
    else
        return FormatArg::Invalid;
    if (!psa || SafeArrayGetDim(psa) != 1 || SafeArrayGetElemsize(psa) != 1)
        return FormatArg::Invalid;
    LONG lb = 0, ub = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lb)) || FAILED(SafeArrayGetUBound(psa, 1, &ub)))
        return FormatArg::Invalid;
    if (ub < lb)
        return FormatArg::Empty;
    // Computed in 64 bits, since extreme bounds would overflow a LONG. Bounds 0 and 17 give 18.
    size_t n = static_cast<size_t>(static_cast<LONGLONG>(ub) - lb + 1);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &data)))
        return FormatArg::Invalid;
    bool whole = IsWholeFormat(static_cast<const BYTE*>(data), n);
    // The copy has to be made while the array is still locked.
    if (whole)
        bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + n);
    SafeArrayUnaccessData(psa);
    return whole ? FormatArg::Bytes : FormatArg::Invalid;
}

HRESULT PutBytesVariant(VARIANT* out, const BYTE* bytes, size_t length) {
    if (!out)
        return E_INVALIDARG;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
    if (!psa)
        return E_OUTOFMEMORY;
    if (length) {
        void* data = nullptr;
        SafeArrayAccessData(psa, &data);
        std::memcpy(data, bytes, length);
        SafeArrayUnaccessData(psa);
    }
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = psa;
    return S_OK;
}
