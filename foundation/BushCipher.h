#pragma once
// The stored form of enciphered byte blocks (bin_enc values of a Bush tree).
//
// Mode 0 copies the bytes unchanged; mode 1 frames the data (4-byte big-endian
// length, the data, zero padding to a multiple of 8) and runs DES over each 8-byte
// block on its own with the key's first 8 bytes (a shorter key is zero-filled).
//
// This is a fixed storage format, not a protection: the suite's trees are stored with
// an empty key, so anyone can read such a block back. Secrets (passwords and the like)
// are never kept in bin_enc values; they are protected with CryptProtectData by their
// owners and stored as plain byte blocks.

#include "WinTypes.h"

#include <vector>

// Result: the length of out, -2 for a mode other than 0 and 1 (out is left empty), -1 for a
// negative length.
int BushEncryptValue(const BYTE* data, int len, std::vector<BYTE>& out, const char* key, int keyLen,
                     LONG mode);

// Result: the length of out, -2 for a mode other than 0 and 1, -1 when an enciphered block (mode
// 1) is not a positive multiple of 8 bytes long. A length prefix that does not fit the block
// gives all bytes after the prefix (a wrong key yields garbage, not an error).
int BushDecryptValue(const BYTE* data, int len, std::vector<BYTE>& out, const char* key, int keyLen,
                     LONG mode);
