/*
 * Carries out Win32-style file calls with POSIX ones. CreateFile goes through OpenShared, which
 * opens the descriptor, announces its share mode in a ShareEntry and only then truncates; the
 * result lives in a FileObject behind the handle. Calls that take a handle look that object up
 * with FileOf and work on its descriptor, whose single file position is shared by reading,
 * writing, seeking and SetEndOfFile. Calls that take a path work on the name, and moving or
 * deleting a file first asks CheckShareOfPath whether an open handle forbids it. Failures pass
 * through ErrnoToWin32 or PathErrnoToWin32, so errno has to be picked up before another call can
 * change it.
 */
#include "FileApi.h"

#include "FileShare.h"
#include "Handle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dict {
namespace {
// Owns one open descriptor together with its share entry; both are given up when the last
// shared_ptr to the object goes.
class FileObject : public KernelObject {
public:
    ~FileObject() override {
        // The share entry goes first, while the descriptor it was attached to is still open. After
        // the close, the same number could already belong to another open.
        share.Release();
        if (fd >= 0)
            ::close(fd);
    }
    // -1 means nothing is open. CreateFile relies on this when OpenShared fails and the unused
    // object is destroyed.
    int fd = -1;
    std::string path;
    ShareEntry share;
};

// Sets the last error itself, so callers just return their failure value on null. Holding the
// returned pointer keeps the descriptor open until the call is done.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
    auto f = FromHandleAs<FileObject>(h);
    if (!f)
        ::SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// Looks at the owner's write bit, not at whether this process could write, so an account that
// bypasses permission checks gets the same answer. Only regular files can be read-only; folders,
// links and devices give false.
bool IsReadOnlyMode(const struct stat& st) {
    return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// The folder part of a path ("." for a bare name, "/" for a name in the root).
std::string ParentOf(const std::string& path) {
    std::string p = path;
    // Trailing slashes are dropped first, so "a/b/" gives "a" and not "a/b". The size check keeps
    // a lone "/" from becoming empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

// Returns FALSE so that a caller can set the error and leave in one statement. GetTempFileName
// casts the same result to get its 0.
BOOL Fail(DWORD code) {
    ::SetLastError(code);
    return FALSE;
}

BOOL FailErrno(int err, const char* path) {
    return Fail(PathErrnoToWin32(err, path));
}

// Copies text into a caller's buffer with the Win32 length convention.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    // The size needed counts the terminator, the size copied does not. For "/tmp/" a buffer of 6
    // is filled and gives 5, while a buffer of 5 is left alone and gives 6, so a result below the
    // buffer size means success.
    if (!buffer || size < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}


// Copies the contents, last-write time and permissions of src into dst (which must not be the
// same file). Returns 0 or a Win32 code; a failed copy leaves no target behind.
DWORD CopyContents(const char* src, const char* dst, bool failIfExists) {
    int in = -1;
    ShareEntry inShare;
    bool existed = false;
    // Sharing the source for reading only keeps writers that use this layer away from it while the
    // copy runs.
    DWORD e = OpenShared(src, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, in, inShare, existed);
    if (e)
        return e;
    // Taken before the first read, because reading can itself move the access time that is copied
    // below.
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        e = ErrnoToWin32(errno);
        inShare.Release();
        ::close(in);
        return e;
    }
    int out = -1;
    ShareEntry outShare;
    // From here on the target is open with nothing shared. A target that cannot be opened returns
    // early and so never reaches the unlink at the end.
    e = OpenShared(dst, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, out, outShare,
                   existed);
    if (e) {
        inShare.Release();
        ::close(in);
        return e;
    }
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    for (;;) {
        ssize_t r = ::read(in, buf.get(), 1 << 16);
        if (r < 0 && errno == EINTR)
            continue;
        // A failed read and a failed write both leave their reason in errno, WriteAll included, so
        // one branch serves the two.
        if (r < 0 || (r > 0 && !WriteAll(out, buf.get(), static_cast<size_t>(r)))) {
            e = ErrnoToWin32(errno);
            break;
        }
        if (r == 0)
            break;
    }
    // The times are set after the last write, which would otherwise stamp the copy with the
    // current time. The permissions also come last: until then a newly made target stays private,
    // and a read-only mode does not affect the descriptor that is already open.
    if (!e) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, st.st_mode & 07777);
    }
    outShare.Release();
    // Some file systems report a delayed write error only at close, so a failing close counts as a
    // failed copy. An earlier error is kept, since it is the real cause.
    if (::close(out) != 0 && !e)
        e = ErrnoToWin32(errno);
    if (e)
        ::unlink(dst);
    inShare.Release();
    ::close(in);
    return e;
}

std::string TempRoot() {
    if (const char* root = std::getenv("DICTSUITE_ROOT"); root && *root) {
        // The result of mkdir is ignored because the folder normally exists already; if it could
        // not be made, the first use of the path fails instead.
        std::string t = std::string(root) + "/tmp";
        ::mkdir(t.c_str(), 0700);
        return t + "/";
    }
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        std::string s = t;
        if (s.back() != '/')
            s += '/';
        return s;
    }
    return "/tmp/";
}
} // namespace

// Writes all bytes; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t n) {
    // One write may take only part of the data: if 4096 of 10000 bytes go out, the loop goes on
    // with the remaining 5904. On failure, the bytes already written stay in the file.
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            // A write of 0 bytes sets no errno. Without this the loop could spin forever, or the
            // caller would translate a stale value.
            errno = ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Takes the value as an argument so that callers can save errno before cleaning up. On Linux
// EWOULDBLOCK equals EAGAIN and EOPNOTSUPP equals ENOTSUP, so adding either as a further case
// would not compile. Values not listed become ERROR_GEN_FAILURE.
DWORD ErrnoToWin32(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Grouped with the permission errors so that it agrees with OpenShared, which refuses folders
    // with the same code.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
        return ERROR_BUSY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
        return ERROR_IO_DEVICE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case ESPIPE:
        return ERROR_SEEK;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD PathErrnoToWin32(int err, const char* path) {
    if (err != ENOENT || !path)
        return ErrnoToWin32(err);
    if (!*path)
        return ERROR_PATH_NOT_FOUND;
    struct stat st {};
    // POSIX has one ENOENT for both cases, so the parent is looked up to tell them apart. For a
    // missing "/a/b.txt" the code is ERROR_FILE_NOT_FOUND if "/a" is a folder, else
    // ERROR_PATH_NOT_FOUND. The stat here can overwrite errno.
    std::string parent = ParentOf(path);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

bool SameFile(const char* a, const char* b) {
    if (!a || !b)
        return false;
    struct stat sa {
    }, sb{};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SamePath(const char* a, const char* b) {
    if (!a || !b)
        return false;
    // Comparing the text first lets two equal names match even when no such file exists; SameFile
    // alone would say false.
    return std::strcmp(a, b) == 0 || SameFile(a, b);
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDiff = 11644473600ULL;

// Unix time 0 becomes 11644473600 * 10000000 = 116444736000000000, stored as high 0x019DB1DE and
// low 0xD53E8000. Nanoseconds are cut to whole 100-ns units, so 1599 adds 15. Times before 1601
// have no FILETIME and give zero.
FILETIME FileTimeFromUnix(time_t seconds, long nanoseconds) {
    LONGLONG s = static_cast<LONGLONG>(seconds) + static_cast<LONGLONG>(kEpochDiff);
    if (s < 0)
        return FILETIME{0, 0};
    ULONGLONG v = static_cast<ULONGLONG>(s) * 10000000ULL + static_cast<ULONGLONG>(nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// The remainder is taken before the epoch shift, so nanoseconds stay between 0 and 999999900 even
// before 1970. One unit before the Unix epoch gives -1 second and 999999900 ns, the form POSIX
// expects.
void UnixFromFileTime(const FILETIME& ft, time_t& seconds, long& nanoseconds) {
    ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    seconds = static_cast<time_t>(static_cast<LONGLONG>(v / 10000000ULL) - static_cast<LONGLONG>(kEpochDiff));
    nanoseconds = static_cast<long>((v % 10000000ULL) * 100);
}

// Leaves the last error alone, unlike FileOf. The handle keeps ownership: callers must not close
// the descriptor, and it is valid only as long as the handle's object lives.
int FileHandleDescriptor(HANDLE h) {
    auto f = FromHandleAs<FileObject>(h);
    return f ? f->fd : -1;
}

// On success returns 0 with fd open and entry attached, both now the caller's to give up, entry
// first. On failure fd is -1. Afterwards existed tells whether the file was there before this
// open, also when another process made or removed it during the call.
DWORD OpenShared(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags, int& fd,
                 ShareEntry& entry, bool& existed) {
    fd = -1;
    existed = false;
    if (!path || !*path)
        return ERROR_PATH_NOT_FOUND;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return ERROR_INVALID_PARAMETER;
    bool rd = access & (GENERIC_READ | GENERIC_ALL);
    bool wr = access & (GENERIC_WRITE | GENERIC_ALL);
    bool deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
    if (disposition == TRUNCATE_EXISTING && !wr)
        return ERROR_INVALID_PARAMETER;

    struct stat st {};
    // This look ahead gives refusals that open alone would not, such as a folder opened for
    // reading or a read-only file opened for writing by root. It can be out of date at once, so
    // the loop below does not depend on it.
    if (::stat(path, &st) == 0) {
        existed = true;
        if (S_ISDIR(st.st_mode))
            return ERROR_ACCESS_DENIED;
        if (disposition == CREATE_NEW)
            return ERROR_FILE_EXISTS;
        if ((wr || deleteOnClose || disposition == CREATE_ALWAYS) && IsReadOnlyMode(st))
            return ERROR_ACCESS_DENIED;
    } else if (errno != ENOENT) {
        // ENOENT is no error yet: the file may be about to be created, and otherwise the open
        // below reports it.
        return PathErrnoToWin32(errno, path);
    }

    // With neither read nor write access the file is still opened for reading, because the share
    // entry needs a descriptor. The kinds announced further down then leave reading out.
    int oflags = O_CLOEXEC | O_NOCTTY | (rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
    // Files the programs make are private to their account (recordings, logs, settings, data).
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    bool created = false;
    // Creating and opening are separate steps, so another process can add or remove the file
    // between them. Each such change flips existed and tries the other step, and four rounds keep
    // a name that constantly comes and goes from holding the call forever.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        bool mayCreate =
            disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
        if (mayCreate && (!existed || disposition == CREATE_NEW)) {
            // O_EXCL makes success proof that this call created the file, which a plain O_CREAT
            // would not tell. A mode of 0400 does not hinder writing through this new descriptor;
            // it binds later opens.
            fd = ::open(path, oflags | O_CREAT | O_EXCL, mode);
            if (fd >= 0) {
                created = true;
                break;
            }
            if (errno != EEXIST || disposition == CREATE_NEW)
                return errno == EEXIST ? ERROR_FILE_EXISTS : PathErrnoToWin32(errno, path);
            existed = true; // made by someone else meanwhile
        }
        fd = ::open(path, oflags);
        if (fd < 0) {
            if (errno == ENOENT && mayCreate) {
                existed = false; // removed meanwhile: create it
                continue;
            }
            return PathErrnoToWin32(errno, path);
        }
    }
    if (fd < 0)
        return ERROR_GEN_FAILURE;
    // Replaces the early answer from stat, which may have been overtaken. CreateFile derives
    // ERROR_ALREADY_EXISTS from it, and the truncation below depends on it.
    existed = !created;

    // What this open does (kinds) and what it allows others to do (share) are passed separately,
    // for a conflict can come from either side. Delete-on-close counts as deleting even without
    // DELETE access.
    DWORD kinds = (rd ? kShareRead : 0) | (wr ? kShareWrite : 0) |
                  ((access & DELETE) || deleteOnClose ? kShareDelete : 0);
    DWORD e = entry.Attach(fd, rd, path, kinds, share & kShareAll, deleteOnClose);
    if (e) {
        ::close(fd);
        fd = -1;
        return e;
    }
    // Truncation only after the share check: a denied open must leave the file alone.
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
        if (::ftruncate(fd, 0) != 0) {
            e = ErrnoToWin32(errno);
            // Undoes the announcement before the close, in the same order as the FileObject
            // destructor.
            entry.Release();
            ::close(fd);
            fd = -1;
            return e;
        }
    }
    return 0;
}

bool MatchWildcard(const char* pattern, const char* name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Iterative matcher with one back-tracking point for the last "*".
    auto match = [&](const char* p, const char* n) {
        // Only the last "*" needs remembering, since an earlier one never has to take more once a
        // later one is reached. For "a*bc" and "abbc", "*" first takes nothing, "c" fails against
        // the second "b", so "*" takes one "b" and "bc" then matches.
        const char* star = nullptr;
        const char* resume = nullptr;
        while (*n) {
            if (*p == '*') {
                star = p++;
                resume = n;
            } else if (*p && (*p == '?' || lower(*p) == lower(*n))) {
                ++p;
                ++n;
            } else if (star) {
                p = star + 1;
                n = ++resume;
            } else {
                return false;
            }
        }
        // The name is used up; stars still left in the pattern can stand for nothing, anything
        // else means no match.
        while (*p == '*')
            ++p;
        return *p == '\0';
    };
    if (match(pattern, name))
        return true;
    // A name without an extension has an empty one: "note" matches "note.*" and "note.".
    size_t pl = std::strlen(pattern);
    bool dotEnd =
        (pl >= 1 && pattern[pl - 1] == '.') || (pl >= 2 && pattern[pl - 2] == '.' && pattern[pl - 1] == '*');
    // "README" is tried again as "README.", so "*.*" finds it. A name that has a dot anywhere gets
    // no second try: "a.b" does not match "a.b.*".
    if (dotEnd && !std::strchr(name, '.')) {
        std::string withDot = std::string(name) + ".";
        return match(pattern, withDot.c_str());
    }
    return false;
}
} // namespace dict

using dict::Fail;
using dict::FailErrno;

HANDLE CreateFile(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                  DWORD flagsAndAttributes, HANDLE) {
    // If the open fails, this object is destroyed with fd at -1 and closes nothing. If it
    // succeeds, fileName cannot be null, as OpenShared refuses that, so copying it into path is
    // fine.
    auto f = std::make_shared<dict::FileObject>();
    bool existed = false;
    DWORD e = dict::OpenShared(fileName, access, shareMode, disposition, flagsAndAttributes, f->fd, f->share,
                               existed);
    if (e) {
        ::SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    f->path = fileName;
    HANDLE h = dict::NewHandle(std::move(f));
    ::SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                       ? ERROR_ALREADY_EXISTS
                       : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read)
        *read = 0;
    if (overlapped)
        return Fail(ERROR_NOT_SUPPORTED);
    auto f = dict::FileOf(h);
    if (!f)
        return FALSE;
    if (toRead && !buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    // Goes on until the request is filled or the file ends. With 60 bytes left and 100 asked for,
    // the first read gives 60, the second 0, and the call succeeds with 60; at the end of the file
    // it succeeds with 0.
    while (done < toRead) {
        ssize_t r = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // The bytes that arrived before the error are reported too, as the file position has
            // moved past them.
            if (read)
                *read = done;
            return Fail(dict::ErrnoToWin32(errno));
        }
        if (r == 0)
            break;
        done += static_cast<DWORD>(r);
    }
    if (read)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written)
        *written = 0;
    if (overlapped)
        return Fail(ERROR_NOT_SUPPORTED);
    auto f = dict::FileOf(h);
    if (!f)
        return FALSE;
    if (toWrite && !buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t w = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = done;
            return Fail(dict::ErrnoToWin32(errno));
        }
        // Treated as a full disk, as in WriteAll, because repeating a write that takes nothing
        // might never end.
        if (w == 0) {
            if (written)
                *written = done;
            return Fail(ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(w);
    }
    if (written)
        *written = done;
    return TRUE;
}

namespace {
// Works out the absolute target itself, because lseek reports a negative position with the same
// EINVAL as other bad arguments. From position 10, a distance of -20 gives -10 and
// ERROR_NEGATIVE_SEEK with the position unchanged. Targets beyond the end of the file are allowed.
bool SeekTo(int fd, LONGLONG distance, DWORD method, LONGLONG& result) {
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = ::lseek(fd, 0, SEEK_CUR);
    else if (whence == SEEK_END) {
        struct stat st {};
        // The size comes from fstat, not from seeking to the end, so a request that is then
        // refused has not moved the position.
        base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) {
        ::SetLastError(dict::ErrnoToWin32(errno));
        return false;
    }
    if ((distance < 0 && base + distance < 0)) {
        ::SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t r = ::lseek(fd, base + distance, SEEK_SET);
    if (r < 0) {
        ::SetLastError(dict::ErrnoToWin32(errno));
        return false;
    }
    result = r;
    return true;
}
} // namespace

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
    auto f = dict::FileOf(h);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    // The low half is cast to DWORD first so that its sign does not spill into the high half: high
    // -1 with low 0xFFFFFFF6 gives -10. Without a high part the distance is a signed 32-bit number
    // and is sign-extended.
    LONGLONG d =
        distanceHigh
            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                    static_cast<DWORD>(distance))
            : static_cast<LONGLONG>(distance);
    LONGLONG r = 0;
    if (!SeekTo(f->fd, d, method, r))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(r) >> 32);
    else if (r > 0xFFFFFFFFLL) {
        // the position does not fit in the low part alone
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(r & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    auto f = dict::FileOf(h);
    if (!f)
        return FALSE;
    LONGLONG r = 0;
    if (!SeekTo(f->fd, distance.QuadPart, method, r))
        return FALSE;
    if (newPosition)
        newPosition->QuadPart = r;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE h) {
    auto f = dict::FileOf(h);
    if (!f)
        return FALSE;
    // The position is read, not moved, so it stays put. A position beyond the present end makes
    // the file longer, filled with zeros.
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0)
        return Fail(dict::ErrnoToWin32(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto f = dict::FileOf(h);
    if (!f)
        return FALSE;
    // EINVAL means the descriptor refers to something that cannot be synchronized, such as a pipe,
    // so there is nothing to flush and the call succeeds.
    if (::fsync(f->fd) != 0 && errno != EINVAL)
        return Fail(dict::ErrnoToWin32(errno));
    return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
    auto f = dict::FileOf(h);
    struct stat st {};
    if (!f)
        return INVALID_FILE_SIZE;
    if (::fstat(f->fd, &st) != 0) {
        ::SetLastError(dict::ErrnoToWin32(errno));
        return INVALID_FILE_SIZE;
    }
    // A file of 5368709120 bytes (0x140000000) gives high 1 and low 0x40000000. The last error is
    // cleared because a low part of 0xFFFFFFFF looks just like INVALID_FILE_SIZE, and only the
    // error code tells them apart.
    ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
    auto f = dict::FileOf(h);
    struct stat st {};
    if (!f)
        return FALSE;
    if (!size)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::fstat(f->fd, &st) != 0)
        return Fail(dict::ErrnoToWin32(errno));
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    auto f = dict::FileOf(h);
    struct stat st {};
    if (!f)
        return FALSE;
    if (::fstat(f->fd, &st) != 0)
        return Fail(dict::ErrnoToWin32(errno));
    if (creation)
        *creation = dict::FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (lastAccess)
        *lastAccess = dict::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite)
        *lastWrite = dict::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    auto f = dict::FileOf(h);
    if (!f)
        return FALSE;
    struct timespec times[2];
    auto fill = [](const FILETIME* ft, struct timespec& ts) {
        // A zero FILETIME would otherwise be set as the year 1601. With UTIME_OMIT, futimens
        // ignores the seconds and keeps the stored time.
        if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0)) {
            ts.tv_sec = 0;
            ts.tv_nsec = UTIME_OMIT;
            return;
        }
        time_t s;
        long ns;
        dict::UnixFromFileTime(*ft, s, ns);
        ts.tv_sec = s;
        ts.tv_nsec = ns;
    };
    // futimens fixes the order: access time first, then modification time.
    fill(lastAccess, times[0]);
    fill(lastWrite, times[1]);
    if (::futimens(f->fd, times) != 0)
        return Fail(dict::ErrnoToWin32(errno));
    return TRUE;
}

DWORD GetFileAttributes(LPCSTR path) {
    struct stat st {};
    // A null path is treated like an empty one and ends as ERROR_PATH_NOT_FOUND.
    if (!path || ::stat(path, &st) != 0) {
        ::SetLastError(dict::PathErrnoToWin32(path ? errno : ENOENT, path ? path : ""));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return dict::IsReadOnlyMode(st) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributes(LPCSTR path, DWORD attributes) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return FailErrno(path ? errno : ENOENT, path ? path : "");
    if (S_ISDIR(st.st_mode))
        return TRUE;
    // Setting read-only turns 0644 into 0444; clearing it gives 0644 back, but for a file that was
    // 0664 the group's write bit is not restored. When the bits already fit, chmod is skipped, so
    // a file of another owner does not fail needlessly.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path, mode) != 0)
        return FailErrno(errno, path);
    return TRUE;
}

BOOL CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
    if (!existing || !newName)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD e = dict::CopyContents(existing, newName, failIfExists);
    if (e)
        return Fail(e);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFile(LPCSTR existing, LPCSTR newName) {
    return MoveFileEx(existing, newName, MOVEFILE_COPY_ALLOWED);
}

// Checks the source, then the target, then renames, and falls back to copy and delete across file
// systems. lstat is used for both names, so a symbolic link is judged and moved as itself.
BOOL MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags) {
    if (!existing || !newName)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat src {};
    if (::lstat(existing, &src) != 0)
        return FailErrno(errno, existing);
    bool srcDir = S_ISDIR(src.st_mode);
    if (!srcDir && dict::CheckShareOfPath(existing, dict::kShareDelete))
        return Fail(ERROR_SHARING_VIOLATION);

    struct stat dst {};
    bool dstExists = ::lstat(newName, &dst) == 0;
    // Both names can already lead to one file, by equal paths or hard links. That is not a
    // replacement, so the replace flag, read-only and share checks for the target are skipped and
    // the no-replace rename decides.
    bool same = dstExists && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
    if (dstExists && !same) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        // Only a file can take the place of a file; a folder on either side is refused, even an
        // empty one.
        if (S_ISDIR(dst.st_mode) || srcDir || dict::IsReadOnlyMode(dst))
            return Fail(ERROR_ACCESS_DENIED);
        if (dict::CheckShareOfPath(newName, dict::kShareDelete))
            return Fail(ERROR_SHARING_VIOLATION);
    }

    int r;
    if (dstExists && !same)
        r = ::rename(existing, newName);
    else {
        // RENAME_NOREPLACE lets the kernel refuse a target that appeared after the lstat, which a
        // plain rename would silently overwrite.
        r = ::renameat2(AT_FDCWD, existing, AT_FDCWD, newName, RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && !same) {
            // a file system without no-replace renames: the check above must do
            struct stat again {};
            if (::lstat(newName, &again) == 0)
                return Fail(ERROR_ALREADY_EXISTS);
            r = ::rename(existing, newName);
        }
    }
    if (r == 0) {
        dict::NoteFileRenamed(existing, newName);
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (errno == EEXIST)
        return Fail(ERROR_ALREADY_EXISTS);
    if (errno == EXDEV) {
        // Only files can be copied by CopyContents, so a folder cannot move to another file system
        // even when copying is allowed.
        if (!(flags & MOVEFILE_COPY_ALLOWED) || srcDir)
            return Fail(ERROR_NOT_SAME_DEVICE);
        // Existence is checked again through CREATE_NEW unless replacing was asked for, so a
        // target made in the meantime is not overwritten.
        DWORD e = dict::CopyContents(existing, newName, !(flags & MOVEFILE_REPLACE_EXISTING));
        if (e)
            return Fail(e);
        if (::unlink(existing) != 0) {
            // Saved first, because the unlink that follows can change errno. Removing the copy
            // keeps a failed move from leaving the file in two places.
            DWORD ue = dict::ErrnoToWin32(errno);
            ::unlink(newName);
            return Fail(ue);
        }
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // The source was found above, so what is missing is normally the target's folder, and the
    // error is worked out from newName.
    if (errno == ENOENT)
        return FailErrno(ENOENT, newName);
    return Fail(dict::ErrnoToWin32(errno));
}

BOOL DeleteFile(LPCSTR path) {
    struct stat st {};
    if (!path || ::lstat(path, &st) != 0)
        return FailErrno(path ? errno : ENOENT, path ? path : "");
    // unlink goes by the permissions of the folder, not of the file, so the read-only rule has to
    // be enforced here. A symbolic link is never read-only and is removed without touching what it
    // points to.
    if (S_ISDIR(st.st_mode) || dict::IsReadOnlyMode(st))
        return Fail(ERROR_ACCESS_DENIED);
    if (dict::CheckShareOfPath(path, dict::kShareDelete))
        return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(path) != 0)
        return FailErrno(errno, path);
    return TRUE;
}

BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path || !*path)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(path, 0700) != 0) { // private, as the files made in it
        if (errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        // For mkdir this means a missing parent, since the last part of the path is not expected
        // to exist.
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno(errno, path);
    }
    return TRUE;
}

BOOL RemoveDirectory(LPCSTR path) {
    if (!path || !*path)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (::rmdir(path) != 0) {
        // Either the path itself is a file or a part before its end is one. For a file "a.txt",
        // stat finds "a.txt" and gives ERROR_DIRECTORY, but fails on "a.txt/b" and gives
        // ERROR_PATH_NOT_FOUND.
        if (errno == ENOTDIR) {
            struct stat st {};
            if (::stat(path, &st) == 0)
                return Fail(ERROR_DIRECTORY);
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        // POSIX lets rmdir report a folder with entries as EEXIST or ENOTEMPTY; the second reaches
        // the same code through ErrnoToWin32.
        if (errno == EEXIST)
            return Fail(ERROR_DIR_NOT_EMPTY);
        // rmdir gives EINVAL when the last part of the path is ".", and EBUSY when the folder is
        // in use by the system, for example as a mount point.
        if (errno == EINVAL || errno == EBUSY)
            return Fail(ERROR_CURRENT_DIRECTORY);
        return FailErrno(errno, path);
    }
    return TRUE;
}

DWORD GetTempPath(DWORD bufferLength, LPSTR buffer) {
    return dict::CopyOut(dict::TempRoot(), buffer, bufferLength);
}

DWORD GetLongPathName(LPCSTR shortPath, LPSTR longPath, DWORD bufferLength) {
    struct stat st {};
    if (!shortPath) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (::stat(shortPath, &st) != 0) {
        ::SetLastError(dict::PathErrnoToWin32(errno, shortPath));
        return 0;
    }
    // The buffers may be the same.
    std::string copy = shortPath;
    return dict::CopyOut(copy, longPath, bufferLength);
}

DWORD GetCurrentDirectory(DWORD bufferLength, LPSTR buffer) {
    std::string cwd;
    // With a null buffer and size 0, getcwd allocates as much as the path needs, so there is no
    // length limit here; the memory came from malloc and must go back through free.
    std::unique_ptr<char, void (*)(void*)> p(::getcwd(nullptr, 0), std::free);
    if (!p) {
        ::SetLastError(dict::ErrnoToWin32(errno));
        return 0;
    }
    cwd = p.get();
    return dict::CopyOut(cwd, buffer, bufferLength);
}

BOOL SetCurrentDirectory(LPCSTR path) {
    if (!path || ::chdir(path) != 0) {
        // Here a missing folder gives ERROR_FILE_NOT_FOUND even when its parent is missing too,
        // unlike in PathErrnoToWin32.
        if (path && errno == ENOENT)
            return Fail(ERROR_FILE_NOT_FOUND);
        return FailErrno(path ? errno : ENOENT, path ? path : "");
    }
    return TRUE;
}

DWORD GetModuleFileName(HMODULE, LPSTR buffer, DWORD size) {
    // readlink adds no terminator, so one byte is kept free for it.
    char path[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (n < 0) {
        ::SetLastError(dict::ErrnoToWin32(errno));
        return 0;
    }
    path[n] = '\0';
    if (!buffer || size == 0) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    DWORD len = static_cast<DWORD>(n);
    // A path of 20 characters needs a size of 21. With size 10, nine characters and a terminator
    // are stored and 10 is returned, so a result equal to size signals a cut path.
    if (len + 1 > size) {
        std::memcpy(buffer, path, size - 1);
        buffer[size - 1] = '\0';
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path, len + 1);
    ::SetLastError(ERROR_SUCCESS);
    return len;
}

UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
    if (!path || !buffer)
        return static_cast<UINT>(Fail(ERROR_INVALID_PARAMETER));
    std::string dir = path;
    if (dir.empty())
        dir = ".";
    if (dir.back() != '/')
        dir += '/';
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    // Only the low 16 bits are used, in capital hex without leading zeros: "/tmp", "recording" and
    // 0x1A2B give "/tmp/rec1A2B.tmp".
    auto build = [&](UINT n) {
        char num[16];
        std::snprintf(num, sizeof num, "%X", n & 0xFFFFu);
        return dir + pre + num + ".tmp";
    };
    // With a number given, the disk is not touched: the file may exist already, and the folder may
    // be missing.
    if (unique != 0) {
        std::string name = build(unique);
        if (name.size() >= MAX_PATH)
            return static_cast<UINT>(Fail(ERROR_FILENAME_EXCED_RANGE));
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return unique & 0xFFFFu;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return static_cast<UINT>(Fail(ERROR_DIRECTORY));
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Mixing the clock with the process id makes programs that run side by side likely to start at
    // different numbers. This only saves attempts; uniqueness comes from O_EXCL below.
    UINT start = static_cast<UINT>((now.tv_nsec / 1000) ^ ::getpid()) & 0xFFFFu;
    for (UINT i = 0; i < 0x10000u; ++i) {
        UINT n = (start + i) & 0xFFFFu;
        // 0 is the failure result, so it can never be a number in use. A start of 0xFFFE runs on
        // through 0xFFFF, skips 0 and continues at 1.
        if (n == 0)
            continue;
        std::string name = build(n);
        // Checked before the open, so a name that does not fit the caller's buffer leaves no file
        // behind.
        if (name.size() >= MAX_PATH)
            return static_cast<UINT>(Fail(ERROR_FILENAME_EXCED_RANGE));
        // Testing for the name and claiming it are one step, so two callers cannot both get the
        // same number. The empty file stays behind to hold the name.
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            ::SetLastError(ERROR_SUCCESS);
            return n;
        }
        // Only a taken name is worth another number; any other error would most likely repeat for
        // each of them.
        if (errno != EEXIST)
            return static_cast<UINT>(FailErrno(errno, name.c_str()));
    }
    return static_cast<UINT>(Fail(ERROR_FILE_EXISTS));
}

BOOL GetDiskFreeSpaceEx(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                        PULARGE_INTEGER totalFree) {
    struct statvfs vs {};
    const char* p = folder && *folder ? folder : ".";
    if (::statvfs(p, &vs) != 0) {
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno(errno, p);
    }
    // The block counts are in units of f_frsize; f_bsize stands in when a file system leaves that
    // at 0. With a unit of 4096, 1000 available blocks make 4096000 bytes.
    ULONGLONG unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    if (freeToCaller)
        freeToCaller->QuadPart = static_cast<ULONGLONG>(vs.f_bavail) * unit;
    if (total)
        total->QuadPart = static_cast<ULONGLONG>(vs.f_blocks) * unit;
    if (totalFree)
        totalFree->QuadPart = static_cast<ULONGLONG>(vs.f_bfree) * unit;
    return TRUE;
}
