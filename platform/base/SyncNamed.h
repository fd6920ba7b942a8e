#pragma once
// The file behind a named event, mutex or semaphore (inside the layer only).
//
// One file per name in the runtime folder's "objects" folder. Locks on single bytes:
//   byte 0  a read lock by every process that has the object open (its existence);
//   byte 1  a short write lock (the guard) around every change of the file's contents;
//   byte 2  a write lock by the process whose thread owns the mutex.
// Contents (read and written under the guard): the object's kind at offset 0, the mutex's
// "owned" mark at offset 1, the event's state at offset 2 and its reset mode at offset 3, the semaphore's
// count and maximum as 32-bit numbers at offsets 4 and 8.

#include "WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dict {
class NamedFile {
public:
    enum : std::uint8_t { KindEvent = 'E', KindMutex = 'M', KindSemaphore = 'S' };
    enum Offset : long { OffKind = 0, OffOwned = 1, OffEvent = 2, OffManual = 3, OffCount = 4, OffMax = 8 };

    // Opens the object's file. With create, a missing object is made and init runs (under
    // the guard) to write its first contents; existed tells whether another process had it
    // open already. Without create, a missing object is ERROR_FILE_NOT_FOUND. An object of
    // another kind is ERROR_INVALID_HANDLE. Returns null with the error in error.
    static std::unique_ptr<NamedFile> Open(const std::string& path, std::uint8_t kind, bool create,
                                           const std::function<void(NamedFile&)>& init, bool& existed,
                                           DWORD& error);
    ~NamedFile();
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    // The guard: held only for a few reads and writes.
    void Guard();
    void Unguard();
    std::uint32_t Read(Offset off, int size);
    void Write(Offset off, int size, std::uint32_t value);

    // The mutex's owner lock across processes (never waits).
    bool TryLockOwner();
    void UnlockOwner();

private:
    explicit NamedFile(int fd) : m_fd(fd) {}
    int m_fd;
};

// The file that a name maps to: the name escaped so that it can be no path ("/", "..")
// and no longer than a file name may be.
std::string NamedObjectPath(const std::string& name);
} // namespace dict
