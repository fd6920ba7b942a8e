#pragma once
// The program's string resources, addressed by number.
//
// Each program links the tables it ships (resources/common and its own folder);
// a generated table registers itself when its object file is loaded.

#include "WinTypes.h"

#include <cstddef>

namespace dict {
struct StringEntry {
    UINT id;
    const char* text;
};

class StringTable {
public:
    // Adds a table; a later table's entry wins over an earlier one with the same id.
    static void Add(const StringEntry* entries, std::size_t count);
    // The text of the id, or null when no table has it.
    static const char* Find(UINT id);
};

struct StringTableRegistrar {
    StringTableRegistrar(const StringEntry* entries, std::size_t count) { StringTable::Add(entries, count); }
};
} // namespace dict

// LoadString of the program's own module: copies at most size-1 bytes and a terminator, returns the
// number of bytes copied (0 when the id has no string).
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);
