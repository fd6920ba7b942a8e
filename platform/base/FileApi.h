#pragma once
// The kernel's file functions: files with share modes and delete-on-close, attributes,
// folder listings with wildcards, copying and moving, folders, the temporary, current and
// module paths and the free disk space. Paths are POSIX paths ("/"); Win32 error codes are
// set with SetLastError.
//
// Share modes hold between handles of one process and between processes: every open of a
// file announces what it does (read, write, delete) and what it denies to others through
// shared open-file-description locks at fixed offsets far beyond any real data, then checks
// the others' announcements. A conflicting open fails with ERROR_SHARING_VIOLATION.

#include "WinTypes.h"

#include <string>
#include <sys/types.h>

// Access rights
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#ifndef DELETE
#define DELETE 0x00010000u
#endif

// Share modes
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes and flags
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// Seek origins
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// MoveFileEx flags
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// Further error codes of the file functions
#ifndef ERROR_CURRENT_DIRECTORY
#define ERROR_CURRENT_DIRECTORY 16L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif
#ifndef ERROR_SEEK
#define ERROR_SEEK 25L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_IO_DEVICE
#define ERROR_IO_DEVICE 1117L
#endif
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif

// Asynchronous I/O is not offered: every overlapped argument must be null.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using PLARGE_INTEGER = LARGE_INTEGER*;
using PULARGE_INTEGER = ULARGE_INTEGER*;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using WIN32_FIND_DATAA = WIN32_FIND_DATA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATA*;

// ---------------------------------------------------------------------------------------------
// Files. A file handle is a kernel handle (CloseHandle). Opening a directory fails with
// ERROR_ACCESS_DENIED. A file without write permission for its owner is read-only: opening it
// for writing fails with ERROR_ACCESS_DENIED (also for root). CREATE_ALWAYS and OPEN_ALWAYS set
// ERROR_ALREADY_EXISTS when the file was there, else 0. FILE_FLAG_DELETE_ON_CLOSE removes the
// file when the last handle of this process closes; the open counts as delete access, so the
// other opens of the file must share delete.
HANDLE CreateFile(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                  DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
// A full disk gives ERROR_DISK_FULL.
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// With distanceHigh the distance is 64-bit (high part in/out); a position before the start
// fails with ERROR_NEGATIVE_SEEK. Returns the low part, or INVALID_SET_FILE_POINTER with the
// error set (a valid low part of 0xFFFFFFFF has the last error 0).
DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// The file ends at the current position.
BOOL SetEndOfFile(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size);
// Creation time is the status-change time of the file system; any argument may be null.
BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// Null or zero times are left unchanged; the creation time cannot be set and is ignored.
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

// ---------------------------------------------------------------------------------------------
// Attributes: FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_READONLY for files without
// owner write permission, FILE_ATTRIBUTE_NORMAL for any other file. A missing path gives
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when a folder of
// the path is missing.
DWORD GetFileAttributes(LPCSTR path);
// Only FILE_ATTRIBUTE_READONLY has an effect (on files): set, it removes every write
// permission; cleared, it gives the owner write permission.
BOOL SetFileAttributes(LPCSTR path, DWORD attributes);

// ---------------------------------------------------------------------------------------------
// Folder listings. The last part of the pattern may hold "*" (any run of characters) and "?"
// (one character), matched without regard to ASCII case; a name without an extension also
// matches a pattern ending in ".*" or "." ("*.*" lists everything, "." and ".." included).
// A pattern without wildcards names one file (matched exactly). Names come in ascending
// order. No match gives ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data);
// ERROR_NO_MORE_FILES after the last name.
BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATA data);
BOOL FindClose(HANDLE h);

// ---------------------------------------------------------------------------------------------
// Copying, moving, deleting. CopyFile keeps the last-write time and the read-only attribute;
// with failIfExists an existing target gives ERROR_FILE_EXISTS. MoveFile is MoveFileEx with
// MOVEFILE_COPY_ALLOWED; an existing target without MOVEFILE_REPLACE_EXISTING gives
// ERROR_ALREADY_EXISTS; a move to another file system without MOVEFILE_COPY_ALLOWED gives
// ERROR_NOT_SAME_DEVICE. A file open by a handle that does not share delete cannot be deleted,
// moved or replaced (ERROR_SHARING_VIOLATION); a read-only file cannot be deleted or replaced
// (ERROR_ACCESS_DENIED).
BOOL CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
BOOL MoveFile(LPCSTR existing, LPCSTR newName);
BOOL MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags);
BOOL DeleteFile(LPCSTR path);

// Folders: an existing path gives ERROR_ALREADY_EXISTS; a folder that is not empty cannot be
// removed (ERROR_DIR_NOT_EMPTY); removing a file gives ERROR_DIRECTORY.
BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
BOOL RemoveDirectory(LPCSTR path);

// ---------------------------------------------------------------------------------------------
// Paths. The functions that fill a buffer return the length copied (without the terminator),
// or, when the buffer is too small, the size needed (with the terminator) and leave it alone.

// The temporary folder with a trailing "/": "tmp" of the layer's root folder when one is set
// (created on first use), else $TMPDIR, else "/tmp/".
DWORD GetTempPath(DWORD bufferLength, LPSTR buffer);
// The path as it is, when it exists (0 with ERROR_FILE_NOT_FOUND/ERROR_PATH_NOT_FOUND otherwise).
DWORD GetLongPathName(LPCSTR shortPath, LPSTR longPath, DWORD bufferLength);
DWORD GetCurrentDirectory(DWORD bufferLength, LPSTR buffer);
BOOL SetCurrentDirectory(LPCSTR path);
// The running program's path (module null or the program's own): a path that does not fit is cut
// to size - 1 characters, the result is then size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
// "<path>/<first three characters of prefix><hex number>.tmp" into buffer (MAX_PATH). With
// unique 0 the function picks a number whose file does not exist yet and creates the file empty;
// otherwise it only builds the name. Returns the number used, 0 on failure.
UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer);
// Free and total bytes of the file system that holds the folder; any out argument may be null.
BOOL GetDiskFreeSpaceEx(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                        PULARGE_INTEGER totalFree);

namespace dict {
// Writes all bytes to a descriptor, again after EINTR; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t n);
// The Win32 code of an errno value.
DWORD ErrnoToWin32(int err);
// As ErrnoToWin32, but a missing path (ENOENT) gives ERROR_PATH_NOT_FOUND when the folder that
// should hold it is missing too, ERROR_FILE_NOT_FOUND otherwise.
DWORD PathErrnoToWin32(int err, const char* path);
// TRUE when both paths exist and name the same file (same device and inode).
bool SameFile(const char* a, const char* b);
// TRUE when two paths name one file: the same text, or the file system says so (letter case
// alone never makes two names one file).
bool SamePath(const char* a, const char* b);
// 100-ns units since 1601-01-01 UTC from a POSIX time and back.
FILETIME FileTimeFromUnix(time_t seconds, long nanoseconds);
void UnixFromFileTime(const FILETIME& ft, time_t& seconds, long& nanoseconds);
// The POSIX descriptor behind a file handle, -1 for anything else.
int FileHandleDescriptor(HANDLE h);
// Matches one name against a pattern with "*" and "?" as FindFirstFile does.
bool MatchWildcard(const char* pattern, const char* name);
} // namespace dict
