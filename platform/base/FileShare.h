#pragma once
// Share modes of open files, within one process and between processes.
//
// Every open of a file holds shared open-file-description locks on single bytes far beyond
// any real data: one byte for each kind of access it uses (read, write, delete) and one for
// each kind it denies to others. An opener first takes its own bytes, then tests the others'
// bytes with a would-be exclusive lock: a conflict means another open denies what it does,
// or does what it denies. Announcing before testing makes two racing openers see each other.
//
// Delete-on-close: the process counts its opens of each file; when the last one of a file
// that was opened delete-on-close goes, the file is removed (when its name still names it).

#include "WinTypes.h"

#include <string>
#include <sys/types.h>

namespace dict {
constexpr DWORD kShareRead = 0x1;   // = FILE_SHARE_READ, and read access
constexpr DWORD kShareWrite = 0x2;  // = FILE_SHARE_WRITE, and write access
constexpr DWORD kShareDelete = 0x4; // = FILE_SHARE_DELETE, and delete access
constexpr DWORD kShareAll = 0x7;

class ShareEntry {
public:
    ShareEntry() = default;
    ~ShareEntry() { Release(); }
    ShareEntry(const ShareEntry&) = delete;
    ShareEntry& operator=(const ShareEntry&) = delete;

    // Joins the open descriptor fd (readable tells whether it was opened for reading) to the
    // share checks with the access kinds used and the kinds shared (kShare* bits). Returns 0,
    // or ERROR_SHARING_VIOLATION with nothing held.
    DWORD Attach(int fd, bool readable, const std::string& path, DWORD access, DWORD share,
                 bool deleteOnClose);
    // Gives up the locks; removes a delete-on-close file after the process's last open of it.
    void Release();
    bool Attached() const { return m_attached; }

private:
    int m_lockFd = -1;
    bool m_ownLockFd = false;
    bool m_attached = false;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

// Opens path as CreateFile does: access GENERIC_READ/GENERIC_WRITE/DELETE, share FILE_SHARE_*,
// a creation disposition, flags (FILE_FLAG_DELETE_ON_CLOSE, FILE_ATTRIBUTE_READONLY for a new
// file). Returns 0 with fd (close-on-exec) and entry set, or the Win32 code with nothing open;
// existed tells whether the file was there before.
DWORD OpenShared(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags, int& fd,
                 ShareEntry& entry, bool& existed);

// 0 when no open of the file at path denies the access kinds (kShare* bits), else
// ERROR_SHARING_VIOLATION. A path that cannot be opened for the test counts as not denied.
DWORD CheckShareOfPath(const char* path, DWORD access);
// Tells the delete-on-close book that a file open in this process got a new name.
void NoteFileRenamed(const char* oldPath, const char* newPath);
} // namespace dict
