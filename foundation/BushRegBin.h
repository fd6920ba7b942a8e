#pragma once
// The registry image of a Bush tree: a pack is a key, a pack node a subkey, every other
// node a value. One int is a REG_DWORD, one string a REG_SZ, several strings a
// REG_MULTI_SZ; integer arrays and byte blocks are REG_BINARY values in the BushRegBin
// layout (big-endian):
//
//   0  4  magic 0x68967916
//   4  1  node type: 1 integers, 3 byte blocks, 5 enciphered byte blocks
//   5  1  encryption byte (0 for integers; for blocks the holding pack's flag)
//   6  4  count of values
//   10 .. integers: count x 4 bytes; blocks: count x (4-byte length, bytes)
//
// A node named "<UNNAMED_VALUE>" stands for the key's default value.
//
// Saving is all or nothing: the whole rebuild of the key runs in one registry
// transaction, so a save that fails part way leaves the key exactly as it was before.

#include "BushPack.h"

#include <cstddef>
#include <vector>

#define BUSH_REGBIN_MAGIC 0x68967916u
#define BUSH_UNNAMED_VALUE "<UNNAMED_VALUE>"

// The REG_BINARY image of an int node (two or more values) or a bin/bin_enc node held by a pack
// with the given encryption flag. Result 0, or 13 for a node of another kind or a bin_enc value
// that cannot be enciphered with that flag.
LONG BushRegBinBuild(const BushNode& node, LONG encryption, std::vector<BYTE>& out, const char* cipherKey,
                     int keyLen);

// Fills the empty node from a REG_BINARY value as the registry gives it. An image fills an int,
// bin or bin_enc node (for bin_enc *encryption receives the encryption byte); data that is no
// valid image, damaged or truncated, becomes one bin block holding all of it. Result 0, or 13
// when the magic carries an unknown node type (the node then has no values).
LONG BushRegBinParse(const BYTE* data, size_t len, BushNode& node, const char* cipherKey, int keyLen,
                     LONG* encryption);

// Deletes every subkey of the open key, recursively; the key's own values stay.
LONG BushDeleteRegKeyTree(HKEY key);
