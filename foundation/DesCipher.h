#pragma once
// The Data Encryption Standard block cipher (64-bit blocks, 56-bit key), one block at a
// time (electronic-codebook use). Each object keeps its own key schedule, so separate
// objects may run on separate threads.
//
// DES is long broken as a protection of secrets: the suite only uses it to read and
// write the enciphered byte blocks of stored settings trees in their fixed format.

#include "WinTypes.h"

#include <array>
#include <cstdint>

class CDesCipher {
public:
    // key: 8 bytes; the parity bit of each byte is ignored
    explicit CDesCipher(const BYTE key[8]);

    void EncryptBlock(const BYTE in[8], BYTE out[8]) const;
    void DecryptBlock(const BYTE in[8], BYTE out[8]) const;

private:
    std::uint64_t Crypt(std::uint64_t block, bool decrypt) const;
    std::array<std::uint64_t, 16> m_subKeys{}; // 48-bit round keys
};
