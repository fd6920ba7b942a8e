#pragma once
// Wave formats that arrive from a client as a VARIANT: a one-dimensional array of bytes
// holding a WAVEFORMATEX. Only byte arrays are taken, and only bytes that form a whole format
// header (18 bytes, and for a format other than PCM also its cbSize extra bytes).

#include "ComTypes.h"

#include <vector>

enum class FormatArg {
    None,    // empty, null or an omitted argument
    Empty,   // a byte array without elements
    Bytes,   // a complete format block
    Invalid, // any other type, or bytes that are not a whole format
};

// Reads a format argument; bytes receives the array's bytes for Bytes.
FormatArg ReadFormatArg(const VARIANT* v, std::vector<BYTE>& bytes);
// Whether the bytes form a whole format header.
bool IsWholeFormat(const BYTE* bytes, size_t length);
// A new VT_ARRAY | VT_UI1 VARIANT holding the bytes (*out is overwritten, not cleared).
HRESULT PutBytesVariant(VARIANT* out, const BYTE* bytes, size_t length);
