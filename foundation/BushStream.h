#pragma once
// The Bush stream: the compact binary form of a pack, every integer 4 bytes, signed,
// big-endian.
//
//   pack:  count of nodes, encryption flag, then the nodes in list order
//   node:  type, count of values, name with its NUL (an unnamed node: one NUL), values
//   value: pack -> a nested pack; int -> 4 bytes; str -> the string with its NUL;
//          bin -> 4-byte length and the bytes; bin_enc -> the same, the bytes enciphered
//          (BushCipher.h) when the holding pack's encryption flag is 1
//
// The reader trusts nothing: every count and length is checked against the bytes that
// are there, nesting is limited to BUSH_MAX_DEPTH packs, and a damaged stream gives -1
// (or -2 for a node of an unknown type), never a read past the end.

#include "BushPack.h"

#include <cstddef>
#include <vector>

// Appends the stream of the pack to out. Result: the bytes appended, -2 for a node of an unknown
// type (the empty type included), -1 for a tree the reader would refuse (nesting deeper than
// BUSH_MAX_DEPTH, a bin_enc value in a pack whose encryption flag is neither 0 nor 1). On failure
// out is left as it was.
long BushStreamWritePack(const BushPack& pack, std::vector<BYTE>& out, const char* cipherKey, int keyLen);

// Reads one pack from the start of data (at most len bytes) and adds its nodes to pack (a node of
// the same name is replaced). Result: the bytes consumed, -1 for short or damaged data, -2 for a
// node of an unknown type; after a failure the nodes read before it stay in the pack.
long BushStreamReadPack(BushPack& pack, const BYTE* data, size_t len, const char* cipherKey, int keyLen);
