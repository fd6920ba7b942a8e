#pragma once
// Type library files: the description of a library's interfaces (names, DISPIDs, slots and
// parameter directions) that the dispatch side of dual interfaces serves from.
//
// The file is text, one record a line:
//   dicttlb 1
//   library {LIBID} <major> <minor> <name>
//   coclass {CLSID} <name>
//   interface {IID} <name> dual|dispatch
//   member <dispid> func|get|put <slot> <name> <directions>
// A member belongs to the interface above it; slot -1 marks a dispinterface member; the
// directions are the letters of Marshal.h ('-' for none).

#include "ComTypes.h"

#include <string>
#include <vector>

namespace dict::com {

struct TypeMember {
    DISPID dispid = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    int slot = -1;
    std::string name;
    std::string dirs;
};

struct TypeInterface {
    GUID iid{};
    std::string name;
    bool dual = true;  // false: a dispinterface
    std::vector<TypeMember> members;
};

struct TypeLibDesc {
    GUID libid{};
    WORD major = 1, minor = 0;
    std::string name;
    std::vector<std::pair<GUID, std::string>> coclasses;
    std::vector<TypeInterface> interfaces;
};

constexpr std::size_t kMaxTypeLibFile = 1u << 20;

std::string FormatTypeLib(const TypeLibDesc& d);
// Checks every record; false for a text that is not a well-formed library.
bool ParseTypeLib(const std::string& text, TypeLibDesc& out);
bool WriteTypeLibFile(const TypeLibDesc& d, const std::string& path);

// A type library object over a description.
HRESULT CreateTypeLib(const TypeLibDesc& d, ITypeLib** lib);

} // namespace dict::com
