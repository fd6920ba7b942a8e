/*
 * Keeps share modes as byte locks on the opened file, and a per-process count of opens for
 * delete-on-close. Attach places locks for what an opener does and denies, looks for clashing
 * locks of others, and then enters the open in the book; Release undoes both. The book is keyed by
 * device and inode and guarded by its own mutex, while the locks live in the kernel.
 * CheckShareOfPath only probes, and NoteFileRenamed keeps the path stored for deletion current.
 */
#include "FileShare.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dict {
namespace {
// The lock bytes: base + 0..2 the access kinds used, base + 3..5 the kinds denied.
constexpr off_t kLockBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr int kKinds = 3;
off_t UseByte(int kind) {
    return kLockBase + kind;
}
off_t DenyByte(int kind) {
    return kLockBase + kKinds + kind;
}

// The l_pid of 0 set below is required by the open-file-description lock commands. F_OFD_SETLK
// does not wait, so a refused lock comes back at once as false.
bool LockByte(int fd, short type, off_t at, off_t len = 1) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = len;
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds a lock on the byte.
bool HeldByOthers(int fd, off_t at) {
    // The write lock is only a question: F_OFD_GETLK places nothing, and a write lock would clash
    // with even a shared lock of another description. Locks held through fd's own description do
    // not count. A failed query reads as not held.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

struct OpenCount {
    int opens = 0;
    bool deletePending = false;
    std::string path;
};
// The key is device and inode, so opens through different paths or hard links of one file share
// one count. Hold lock for every access to files.
struct Book {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, OpenCount> files;
};
Book& TheBook() {
    static Book* b = new Book; // never destroyed: files may be closed during exit
    return *b;
}
} // namespace

// The entry borrows fd when it is readable, so Release has to run while fd is still open. For
// example, access 1 with share 5 gives deny 2: it locks base + 0 and base + 4, then tests base + 3
// and base + 1.
DWORD ShareEntry::Attach(int fd, bool readable, const std::string& path, DWORD access, DWORD share,
                         bool deleteOnClose) {
    Release();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    m_dev = st.st_dev;
    m_ino = st.st_ino;

    // Read locks need a descriptor open for reading; a write-only open gets a second one.
    m_lockFd = -1;
    m_ownLockFd = false;
    if (S_ISREG(st.st_mode)) {
        if (readable) {
            m_lockFd = fd;
        } else {
            // Opening through /proc reaches the same file even after a rename, and gives a new
            // description with locks of its own. The later tests must use this same descriptor, or
            // the entry would clash with its own locks.
            std::string self = "/proc/self/fd/" + std::to_string(fd);
            int lfd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (lfd >= 0) {
                struct stat ls {};
                if (::fstat(lfd, &ls) == 0 && ls.st_dev == st.st_dev && ls.st_ino == st.st_ino) {
                    m_lockFd = lfd;
                    m_ownLockFd = true;
                } else {
                    ::close(lfd);
                }
            }
        }
    }

    // An open without read, write or delete access takes no part in the checks, either way.
    if (m_lockFd >= 0 && (access & kShareAll) == 0) {
        if (m_ownLockFd)
            ::close(m_lockFd);
        m_lockFd = -1;
        m_ownLockFd = false;
    }
    if (m_lockFd >= 0) {
        DWORD deny = ~share & kShareAll;
        access &= kShareAll;
        bool ok = true;
        for (int k = 0; k < kKinds && ok; ++k) {
            if (access & (1u << k))
                ok = LockByte(m_lockFd, F_RDLCK, UseByte(k));
            if (ok && (deny & (1u << k)))
                ok = LockByte(m_lockFd, F_RDLCK, DenyByte(k));
        }
        // A file system without these locks takes no part in the checks.
        if (ok) {
            bool conflict = false;
            for (int k = 0; k < kKinds && !conflict; ++k) {
                if ((access & (1u << k)) && HeldByOthers(m_lockFd, DenyByte(k)))
                    conflict = true;
                if ((deny & (1u << k)) && HeldByOthers(m_lockFd, UseByte(k)))
                    conflict = true;
            }
            if (conflict) {
                // One unlock over six bytes covers both groups, including bytes that were not
                // locked.
                LockByte(m_lockFd, F_UNLCK, kLockBase, 2 * kKinds);
                if (m_ownLockFd)
                    ::close(m_lockFd);
                m_lockFd = -1;
                m_ownLockFd = false;
                return ERROR_SHARING_VIOLATION;
            }
        } else {
            LockByte(m_lockFd, F_UNLCK, kLockBase, 2 * kKinds);
        }
    }

    Book& b = TheBook();
    std::lock_guard<std::mutex> g(b.lock);
    // The index operator starts a missing entry at zero. Opens that hold no locks are counted too,
    // because deletion waits for the last open of whatever kind.
    OpenCount& c = b.files[{m_dev, m_ino}];
    ++c.opens;
    if (deleteOnClose) {
        c.deletePending = true;
        c.path = path;
    }
    m_attached = true;
    return 0;
}

void ShareEntry::Release() {
    if (!m_attached)
        return;
    m_attached = false;
    {
        Book& b = TheBook();
        std::lock_guard<std::mutex> g(b.lock);
        auto it = b.files.find({m_dev, m_ino});
        // The decrement is part of the condition, so it happens on each release that finds its
        // entry, and the rest runs only for the last open.
        if (it != b.files.end() && --it->second.opens <= 0) {
            if (it->second.deletePending) {
                struct stat st {};
                const std::string& p = it->second.path;
                // The lstat comparison keeps a different file that has taken over the name from
                // being removed.
                if (::lstat(p.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
                    ::unlink(p.c_str());
            }
            b.files.erase(it);
        }
    }
    if (m_lockFd >= 0) {
        // Closing a descriptor drops these locks only with the last duplicate of its description,
        // so they are unlocked explicitly.
        LockByte(m_lockFd, F_UNLCK, kLockBase, 2 * kKinds);
        if (m_ownLockFd)
            ::close(m_lockFd);
    }
    m_lockFd = -1;
    m_ownLockFd = false;
}

// The fresh open has its own description, so denials by this very process count as well. Nothing
// is locked, so the answer holds only for the moment of the test. Write access (2) tests base + 4.
DWORD CheckShareOfPath(const char* path, DWORD access) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st {};
    DWORD result = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (int k = 0; k < kKinds; ++k) {
            if ((access & (1u << k)) && HeldByOthers(fd, DenyByte(k))) {
                result = ERROR_SHARING_VIOLATION;
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

// Call this after the rename: the file is found by the inode behind newPath, which a rename does
// not change.
void NoteFileRenamed(const char* oldPath, const char* newPath) {
    (void)oldPath;
    struct stat st {};
    if (::lstat(newPath, &st) != 0)
        return;
    Book& b = TheBook();
    std::lock_guard<std::mutex> g(b.lock);
    auto it = b.files.find({st.st_dev, st.st_ino});
    if (it != b.files.end() && it->second.deletePending)
        it->second.path = newPath;
}
} // namespace dict
