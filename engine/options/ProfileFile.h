#pragma once
// The profile file (".bsh"): one profile of the option store and the version of the program
// that wrote it, behind a header that names the product.
//
//   offset 0   4 bytes, unsigned big-endian: L, the length of the magic text with its NUL
//   offset 4   L bytes: "<product display name>-profile" and a NUL
//   then       the Bush stream of the root pack: the profile's node (named by its id), then
//              "OptionVersion" with the ints "MajorVer" and "MinorVer"
//
// The file comes from outside: the reader checks every length against the bytes there and
// hands back nothing from a file it refuses.

#include "BushPack.h"
#include "CString.h"

#include <cstddef>
#include <vector>

namespace dict::options {

// The magic text of this build's files (without the NUL).
CString ProfileMagic(const CString& prodName);

// The root pack of an export: a copy of the profile's node, with every protected value left
// out, and the version node.
BushPack MakeProfileExport(const BushNode& profile, int major, int minor);

// The file's bytes for a root pack; the stream writer's negative result when it refuses.
long WriteProfileFile(const CString& magic, const BushPack& root, std::vector<BYTE>& out);

enum class ProfileReadResult {
    Ok,
    BadHeader, // not a profile file of this build, or cut short or damaged (58823)
    BadStream, // the stream reader refused it (58822 with its number)
};
// Reads a whole file's bytes. On Ok `root` holds the root pack; otherwise it is left empty.
ProfileReadResult ReadProfileFile(const BYTE* data, size_t len, const CString& magic, BushPack& root,
                                  long& streamResult);

// MajorVer x 100 + MinorVer of the root pack (a missing value counts as 0).
int ProfileFileVersion(const BushPack& root);

// Files larger than this are not profile files.
constexpr size_t kMaxProfileFile = 16u << 20;
} // namespace dict::options
