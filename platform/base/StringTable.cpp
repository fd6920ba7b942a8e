/*
 * Keeps one process-wide map from id to text behind a mutex, filled by Add and read by Find, from
 * which LoadString copies into the caller's buffer.
 */
#include "StringTable.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace dict {
namespace {
struct Table {
    std::mutex lock;
    std::unordered_map<UINT, const char*> map;
};
Table& TheTable() {
    // Built on first use, so registrars running before main find it ready in whatever order they
    // run.
    static Table t;
    return t;
}
} // namespace

void StringTable::Add(const StringEntry* entries, std::size_t count) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    // Only the pointer is kept: the texts must outlive the table.
    for (std::size_t i = 0; i < count; ++i)
        t.map[entries[i].id] = entries[i].text;
}

const char* StringTable::Find(UINT id) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.map.find(id);
    return it == t.map.end() ? nullptr : it->second;
}
} // namespace dict

int LoadString(HINSTANCE, UINT id, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    const char* s = dict::StringTable::Find(id);
    if (!s) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t n = std::strlen(s);
    // With size 4, "hello" is cut to "hel" and 3 is returned.
    if (n > static_cast<std::size_t>(size - 1))
        n = static_cast<std::size_t>(size - 1);
    std::memcpy(buffer, s, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
