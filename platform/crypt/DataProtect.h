#pragma once
// Protection of a byte block for the current user: only the same user on the same machine can unprotect
// it. The blocks are sealed with XSalsa20-Poly1305 under a per-user key kept in "<config>/protect.key"
// (32 random bytes, mode 0600, made on first use; a key file that others can read, or that belongs to
// another user, is refused with ERROR_ACCESS_DENIED).
//
// A protected block carries a header (magic, version, the key's fingerprint): unprotecting a damaged
// block fails with ERROR_INVALID_DATA, one protected under another user's key with
// ERROR_DECRYPTION_FAILED. The optional entropy must be the same on both sides.

#include "FormatMessage.h"
#include "WinTypes.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;
using CRYPT_INTEGER_BLOB = DATA_BLOB;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4 // not available: the blocks are always the user's

// Protects pDataIn into pDataOut (its pbData freed by the caller with LocalFree). szDataDescr (may be
// null) is kept inside the block and handed back by CryptUnprotectData. pvReserved and pPromptStruct
// must be null. FALSE with the last error on failure.
BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                      PVOID pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
// Unprotects a block; *ppszDataDescr (when asked for) receives the description, freed with LocalFree.
BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                        PVOID pvReserved, PVOID pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
