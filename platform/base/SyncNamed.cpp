/*
 * Maps an object's name to a file and uses one-byte locks on that file so that processes can agree
 * on whether the object is live and on its state. A caller passes the path from NamedObjectPath to
 * NamedFile::Open, then puts Guard and Unguard around Read and Write. Nothing here deletes the
 * file, so a live object is recognised by the lock on byte 0, not by the file being there. Closing
 * the descriptor gives up the locks, also when a process dies.
 */
#include "SyncNamed.h"

#include "Root.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dict {
namespace {
int SetLock(int fd, short type, off_t start, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    // Open-file-description locks are refused with EINVAL unless this is 0.
    fl.l_pid = 0;
    int r;
    do {
        r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r < 0 && errno == EINTR);
    return r;
}

DWORD ErrorOfErrno(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ELOOP: // a link where our file should be: refused
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
} // namespace

std::string NamedObjectPath(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string esc = "n-";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-') {
            esc += static_cast<char>(c);
        } else {
            // "a/b" gives "n-a%2Fb" and ".." gives "n-%2E%2E", so neither a separator nor a dot
            // survives.
            esc += '%';
            esc += hex[c >> 4];
            esc += hex[c & 15];
        }
    }
    // The cut name has 150 + 17 = 167 characters. The hash covers the whole raw name, to tell
    // apart long names with the same beginning; '~' is never produced by the escaping, so a cut
    // name cannot equal an uncut one.
    if (esc.size() > 180) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
        esc = esc.substr(0, 150) + tail;
    }
    return SubDir(RuntimeDir(), "objects") + "/" + esc;
}

std::unique_ptr<NamedFile> NamedFile::Open(const std::string& path, std::uint8_t kind, bool create,
                                           const std::function<void(NamedFile&)>& init, bool& existed,
                                           DWORD& error) {
    existed = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        error = ErrorOfErrno(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // From here on f owns the descriptor, so the error returns below need no close.
    std::unique_ptr<NamedFile> f(new NamedFile(fd));
    f->Guard();
    // The write lock succeeds only if no other open description holds its read lock. The guard
    // keeps two openers from probing at once and both believing they are first.
    bool alone = SetLock(fd, F_WRLCK, 0, false) == 0;
    if (alone && !create) {
        SetLock(fd, F_UNLCK, 0, false);
        f->Unguard();
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // The kind counts only while somebody else has the object open; a leftover file of another
    // kind is simply reused.
    if (!alone && f->Read(OffKind, 1) != kind) {
        f->Unguard();
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Our share of the existence lock (from a write lock this is an atomic downgrade).
    if (SetLock(fd, F_RDLCK, 0, false) != 0) {
        error = ErrorOfErrno(errno);
        f->Unguard();
        return nullptr;
    }
    if (alone) {
        // Wipes what earlier users left; bytes that init does not write then read as 0.
        if (::ftruncate(fd, 0) != 0) {
            error = ErrorOfErrno(errno);
            f->Unguard();
            return nullptr;
        }
        f->Write(OffKind, 1, kind);
        if (init)
            init(*f);
    }
    existed = !alone;
    f->Unguard();
    error = 0;
    return f;
}

NamedFile::~NamedFile() {
    ::close(m_fd);
} // drops every lock of this file description

// Not counted: a second Guard on the same NamedFile succeeds at once, and the first Unguard ends
// both. Threads sharing one NamedFile therefore do not exclude each other here.
void NamedFile::Guard() {
    SetLock(m_fd, F_WRLCK, 1, true);
}
void NamedFile::Unguard() {
    SetLock(m_fd, F_UNLCK, 1, false);
}

// Low byte first; size must be 1 to 4. Bytes past the end of the file stay 0.
std::uint32_t NamedFile::Read(Offset off, int size) {
    unsigned char b[4] = {0, 0, 0, 0};
    if (::pread(m_fd, b, static_cast<size_t>(size), off) < 0)
        return 0;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void NamedFile::Write(Offset off, int size, std::uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    // A failed write of a small file on the runtime folder leaves the old state: nothing better to do.
    if (::pwrite(m_fd, b, static_cast<size_t>(size), off) < 0)
        return;
}

bool NamedFile::TryLockOwner() {
    return SetLock(m_fd, F_WRLCK, 2, false) == 0;
}
void NamedFile::UnlockOwner() {
    SetLock(m_fd, F_UNLCK, 2, false);
}
} // namespace dict
