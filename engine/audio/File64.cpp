/*
 * Gives the engine files with 64-bit positions and numbered temporary files, and clears up what
 * killed processes left behind. CFile64 holds a descriptor, its full path and, for a temporary
 * file, a share entry that is released before the descriptor is closed. CreateSaveTemp writes a
 * note into the private temporary folder, then has CFile64::CreateTemp make the file under a name
 * that carries the process id. A later process reads the notes of dead ones in CleanStaleSaveTemps
 * and removes the files they point to. CreateKeptTemp makes the same kind of name without a note,
 * so FindLeftWorkFiles has to find such files by name.
 */
#include "File64.h"

#include "AudioEnv.h"
#include "FileApi.h"
#include "FileShare.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr DWORD kFlushEvery = 200000;

[[noreturn]] void ThrowErrno(int err, const CString& name) {
    CFileException::ThrowOsError(static_cast<LONG>(dict::ErrnoToWin32(err)), name);
}
} // namespace

CFile64::CFile64() = default;

// The base class knows nothing of m_tempShare, so it is given up here, also when no handle is
// open.
CFile64::~CFile64() {
    if (IsOpen())
        Abort();
    DropShare();
}

void CFile64::DropShare() {
    if (m_tempShare) {
        m_tempShare->Release();
        m_tempShare.reset();
    }
}

BOOL CFile64::Open(const char* name, UINT openFlags, CFileException* error) {
    // Resolved before Close, which empties m_strFileName: name may point into this object's own
    // path when a file is reopened.
    CString full = GetFullPath(name);
    Close();
    BOOL ok = CFile::Open(full, openFlags, error);
    if (!ok && error)
        error->m_strFileName = full;
    return ok;
}

void CFile64::Close() {
    if (IsOpen()) {
        // The entry goes first, while the descriptor it was made for is still valid.
        DropShare();
        try {
            CFile::Close();
        } catch (CFileException* e) {
            // A failed close also leaves the name empty; the same exception object then goes on to
            // the caller, who has to free it.
            m_strFileName.Empty();
            throw e;
        }
    }
    m_strFileName.Empty();
}

void CFile64::Abort() {
    DropShare();
    CFile::Abort();
    m_strFileName.Empty();
}

ULONGLONG CFile64::Seek64(DWORD low, LONG high, UINT origin) {
    // The two halves form one signed distance: high 1 and low 0 give 4294967296, high -1 and low
    // 0xFFFFFFFF give -1.
    LONGLONG distance = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low);
    return CFile::Seek(distance, origin);
}

ULONGLONG CFile64::SeekToEnd64() {
    return Seek64(0, 0, CFile::end);
}

ULONGLONG CFile64::GetPosition64() {
    return Seek64(0, 0, CFile::current);
}

ULONGLONG CFile64::GetLength64() {
    // The length is the position of the end, so the file pointer really moves there and back.
    // Another user of the same file offset would see it move.
    ULONGLONG pos = GetPosition64();
    ULONGLONG len = SeekToEnd64();
    Seek64(static_cast<DWORD>(pos), static_cast<LONG>(pos >> 32), CFile::begin);
    return len;
}

void CFile64::SetLength64(DWORD low, LONG high) {
    // Seeking first gives both the checked 64-bit length and the final file pointer. A length
    // beyond the current end extends the file.
    ULONGLONG pos = Seek64(low, high, CFile::begin);
    if (::ftruncate(m_fd, static_cast<off_t>(pos)) != 0)
        ThrowErrno(errno, m_strFileName);
}

DWORD CFile64::CreateTemp(const char* folder, const char* prefix, const char* ext, DWORD flags) {
    Close();
    CString dir = folder ? folder : "";
    const char* sep = (dir.IsEmpty() || dir.Right(1) == "/") ? "" : "/";
    DWORD e = 0;
    // CREATE_NEW makes the test for a free name and the creation one step, so two callers can't
    // get the same file. With "Snd1.wav" to "Snd3.wav" present, three tries end in
    // ERROR_FILE_EXISTS and the fourth makes "Snd4.wav". Any other error ends the loop, as a
    // further number would not help.
    for (int n = 1; n <= 999; ++n) {
        CString name = GetFullPath(
            FormatStr("%s%s%s%i%s", dir.GetString(), sep, prefix ? prefix : "", n, ext ? ext : ""));
        SetFilePath(name);
        // A fresh entry for each try; it becomes a member only once the file exists, so a failed
        // try leaves no share behind.
        auto entry = std::make_unique<dict::ShareEntry>();
        int fd = -1;
        bool existed = false;
        e = dict::OpenShared(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                             (flags & TEMPF_DELETE_ON_CLOSE) ? FILE_FLAG_DELETE_ON_CLOSE : 0, fd, *entry,
                             existed);
        if (e == 0) {
            m_fd = fd;
            m_tempShare = std::move(entry);
            m_openFlags = modeReadWrite | shareExclusive;
            m_writeCount = 0;
            return 0;
        }
        if (e != ERROR_FILE_EXISTS)
            break;
    }
    return e;
}

void CFile64::Attach(CFile64* other) {
    Close();
    if (!other)
        return;
    m_fd = other->m_fd;
    m_strFileName = other->m_strFileName;
    m_openFlags = other->m_openFlags;
    // Swapped, not copied: a share entry has one owner, and it must go with the descriptor it
    // belongs to.
    m_share.swap(other->m_share);
    m_tempShare.swap(other->m_tempShare);
    other->m_fd = -1;
    other->m_strFileName.Empty();
}

void CFile64::AttachFile(CFile* other) {
    Close();
    if (!other || !other->IsOpen())
        return;
    // The duplicate can be closed independently, but both descriptors share one file offset: a
    // seek or read through one object moves the other.
    int fd = ::dup(other->GetHandle());
    if (fd < 0)
        ThrowErrno(errno, other->GetFilePath());
    m_fd = fd;
    m_strFileName = other->GetFilePath();
}

void CFile64::Detach() {
    // The announcement of a temporary file is given up while its descriptor is still valid; the
    // one of an opened file stays with this object until its next open.
    DropShare();
    m_fd = -1;
    m_strFileName.Empty();
}

void CFile64::WriteFlush(const void* buffer, UINT count) {
    Write(buffer, count);
    m_writeCount += count;
    // The count must exceed the limit: with blocks of 50000 bytes the fourth reaches 200000 and
    // does nothing, the fifth makes 250000, flushes and starts again from 0. Bytes written by
    // plain Write are not counted.
    if (m_writeCount > kFlushEvery) {
        Flush();
        m_writeCount = 0;
    }
}

void CFile64::StartWriteBack() {
    constexpr ULONGLONG kStep = 4u << 20;
    if (m_fd < 0)
        return;
    // Asked of the system directly, so that a descriptor without a position just ends the call
    // instead of throwing.
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        return;
    const ULONGLONG at = static_cast<ULONGLONG>(pos);
    if (at < m_writeBackFrom) // another file, or written again from further back
        m_writeBackFrom = 0;
    // The step is 4 MiB. From 0, a call at 3 MiB does nothing; one at 5 MiB starts the range 0 to
    // 5 MiB, and the next start comes at 9 MiB or later.
    if (at - m_writeBackFrom < kStep)
        return;
    // Only a start: a failure here is met again, and reported, by the flush.
    ::sync_file_range(m_fd, static_cast<off_t>(m_writeBackFrom), static_cast<off_t>(at - m_writeBackFrom),
                      SYNC_FILE_RANGE_WRITE);
    m_writeBackFrom = at;
}

// Works on the text alone, so the file need not exist and links are not followed. In "/home/a",
// the name "../b//c/." gives "/home/b/c"; an empty name gives the current folder. When that folder
// can't be read or the result is too long, the name comes back unchanged, possibly still relative.
CString CFile64::GetFullPath(const char* name) {
    std::string in = name ? name : "";
    std::string path;
    if (in.empty() || in[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return CString(in);
        path = cwd;
        path += "/";
    }
    path += in;
    // Resolve "." and ".." and doubled slashes as text.
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes path.size() so that a path ending in "/" yields one last empty part,
    // which is skipped; i then passes the end and the loop stops.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to remove, so "/.." stays "/".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts)
        out += "/" + p;
    if (out.empty())
        out = "/";
    if (out.size() >= PATH_MAX)
        return CString(in);
    return CString(out);
}

namespace dict::audio {
DWORD GetPrivateTempFolder(const char* base, const char* prefix, CString& out) {
    CString dir = base ? base : "";
    if (dir.IsEmpty()) {
        char buf[PATH_MAX];
        // A result as large as the buffer means that the path did not fit.
        DWORD n = ::GetTempPath(sizeof buf, buf);
        if (n == 0 || n >= sizeof buf)
            return ERROR_PATH_NOT_FOUND;
        dir = buf;
    }
    dir = CFile64::GetFullPath(dir);
    while (dir.GetLength() > 1 && dir.Right(1) == "/")
        dir = dir.Left(dir.GetLength() - 1);
    struct stat st {};
    if (::stat(dir, &st) != 0)
        return PathErrnoToWin32(errno, dir);
    if (!S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    uid_t me = ::geteuid();
    // A folder of mode 0755 owned by this user passes; "/tmp" with mode 01777 fails on the write
    // bit for others and gets the subfolder, such as "/tmp/Snd-1000" for user id 1000.
    if (st.st_uid == me && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        out = dir;
        return 0;
    }
    // A shared folder: our own subfolder inside it, which nobody else may enter.
    CString sub = FormatStr("%s/%s-%u", dir == "/" ? "" : dir.GetString(), prefix && *prefix ? prefix : "tmp",
                            static_cast<unsigned>(me));
    // An existing name is no error yet: the checks below decide whether it can be used.
    if (::mkdir(sub, 0700) != 0 && errno != EEXIST)
        return PathErrnoToWin32(errno, sub);
    struct stat ss {};
    // lstat, not stat: a link in this place is refused even when it leads to a proper folder of
    // the user's.
    if (::lstat(sub, &ss) != 0)
        return PathErrnoToWin32(errno, sub);
    if (!S_ISDIR(ss.st_mode) || ss.st_uid != me || (ss.st_mode & 077) != 0)
        return ERROR_ACCESS_DENIED;
    out = sub;
    return 0;
}
} // namespace dict::audio

namespace dict::audio {
namespace {
std::atomic<unsigned> g_saveSeq{0};
std::once_flag g_cleanOnce;

// The folder of the announcements: "saves" in the user's private temporary folder.
CString SaveNotesFolder(bool make) {
    CString base;
    if (GetPrivateTempFolder("", GetFilePrefix(), base) != 0)
        return CString();
    CString dir = base + "/saves";
    // Without make the path is returned unchecked; a missing folder then shows up when the caller
    // opens it.
    if (make && ::mkdir(dir, 0700) != 0 && errno != EEXIST)
        return CString();
    return dir;
}

// "<prefix>~<pid>-": the start of the names of this process's numbered files.
CString ProcessStem(const char* prefix) {
    return FormatStr("%s~%ld-", prefix ? prefix : "", static_cast<long>(::getpid()));
}

// Signal 0 tests for the process without sending anything, and EPERM means that it exists under
// another user. Zero and negative ids are excluded because kill takes them as process groups.
bool ProcessRuns(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// "<folder>\n<stem>\n<ext>\n", at most a few kilobytes.
bool ReadNote(const CString& path, std::string& folder, std::string& stem, std::string& ext) {
    // O_NONBLOCK keeps the open from hanging on a pipe, and the type and size are then checked on
    // the descriptor itself, so they belong to the very file that is read.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    char buf[3 * PATH_MAX];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(sizeof buf))
        n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return false;
    std::string text(buf, static_cast<size_t>(n));
    // For "/d\nq~12-\n.tmp\n" the line ends are at 2, 8 and 13, which gives "/d", "q~12-" and
    // ".tmp". A missing third line end marks an incomplete note, which is refused.
    size_t a = text.find('\n'), b = a == std::string::npos ? a : text.find('\n', a + 1);
    size_t c = b == std::string::npos ? b : text.find('\n', b + 1);
    if (c == std::string::npos)
        return false;
    folder = text.substr(0, a);
    stem = text.substr(a + 1, b - a - 1);
    ext = text.substr(b + 1, c - b - 1);
    // A "/" in stem or ext would let the names reach outside folder. An empty ext is allowed.
    return !folder.empty() && !stem.empty() && stem.find('/') == std::string::npos &&
           ext.find('/') == std::string::npos;
}

// Removes the regular files of this user named "<stem><n><ext>" in folder; the number removed.
int RemoveNumbered(const std::string& folder, const std::string& stem, const std::string& ext) {
    DIR* f = ::opendir(folder.c_str());
    if (!f)
        return 0;
    // Names are gathered first and removed after closedir, so the listing isn't changed while it
    // is being read.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(f)) {
        std::string n = e->d_name;
        // The name must be longer than stem and ext together: that leaves at least one character
        // for the number and keeps the lengths below from wrapping. For "q~12-" and ".tmp",
        // "q~12-7.tmp" matches and "q~12-x.tmp" stays.
        if (n.size() <= stem.size() + ext.size() || n.compare(0, stem.size(), stem) != 0 ||
            n.compare(n.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        std::string num = n.substr(stem.size(), n.size() - stem.size() - ext.size());
        if (num.find_first_not_of("0123456789") == std::string::npos)
            stale.push_back(folder + "/" + n);
    }
    ::closedir(f);
    int removed = 0;
    const uid_t me = ::geteuid();
    for (const std::string& path : stale) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
            ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}
} // namespace

DWORD CreateSaveTemp(CFile64& file, const char* folder, const char* prefix, const char* ext, DWORD flags) {
    static std::mutex lock;
    static std::set<std::string> announced; // "<folder>\n<stem>\n<ext>" of this process
    static std::set<std::string> swept;     // the same, whose leftovers of an earlier process are gone
    std::call_once(g_cleanOnce, [] { CleanStaleSaveTemps(); });
    CString dir = CFile64::GetFullPath(folder ? folder : "");
    while (dir.GetLength() > 1 && dir.Right(1) == "/")
        dir = dir.Left(dir.GetLength() - 1);
    CString stem = ProcessStem(prefix);
    std::string text =
        std::string(dir.GetString()) + "\n" + stem.GetString() + "\n" + (ext ? ext : "") + "\n";
    {
        // The announcement comes before the file: a kill right after it is made leaves both.
        std::lock_guard<std::mutex> g(lock);
        // an earlier process with this id, killed, left its files under the stem: none is ours yet
        if (swept.insert(text).second)
            RemoveNumbered(dir.GetString(), stem.GetString(), ext ? ext : "");
        // Text enters announced only after a complete write, so a failed note is tried again at
        // the next call. The temporary file is made either way.
        CString notes = announced.count(text) ? CString() : SaveNotesFolder(true);
        if (!notes.IsEmpty()) {
            CString note =
                FormatStr("%s/%ld.%u", notes.GetString(), static_cast<long>(::getpid()), ++g_saveSeq);
            int fd = ::open(note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                bool ok = dict::WriteAll(fd, text.data(), text.size());
                ::close(fd);
                if (ok)
                    announced.insert(text);
                else
                    ::unlink(note);
            }
        }
    }
    // Made outside the lock; threads that try the same number are kept apart by CREATE_NEW.
    return file.CreateTemp(dir, stem, ext, flags);
}

DWORD CreateKeptTemp(CFile64& file, const char* folder, const char* prefix, const char* ext, DWORD flags) {
    // Nothing is swept: files left under the same process id keep their numbers, and CreateTemp
    // takes the next free one.
    return file.CreateTemp(CFile64::GetFullPath(folder ? folder : ""), ProcessStem(prefix), ext, flags);
}

std::vector<CString> FindLeftWorkFiles(const char* folder, const char* prefix, const char* ext) {
    const std::string dir = folder ? folder : "", lead = std::string(prefix ? prefix : "") + "~",
                      tail = ext ? ext : "";
    std::vector<std::pair<time_t, CString>> found;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return {};
    const uid_t me = ::geteuid();
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() <= lead.size() + tail.size() || n.compare(0, lead.size(), lead) != 0 ||
            n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        // "<pid>-<n>" between them
        const std::string mid = n.substr(lead.size(), n.size() - lead.size() - tail.size());
        const size_t dash = mid.find('-');
        // Both sides of the dash must be non-empty and all digits. "812-3" passes; "12x-1" fails,
        // as its first non-digit is at 2 and the dash at 3.
        if (dash == 0 || dash == std::string::npos || dash + 1 == mid.size() ||
            mid.find_first_not_of("0123456789") != dash ||
            mid.find_first_not_of("0123456789", dash + 1) != std::string::npos)
            continue;
        const long pid = std::strtol(mid.c_str(), nullptr, 10);
        const std::string path = dir + "/" + n;
        struct stat st {};
        if (pid == ::getpid() || ProcessRuns(pid) || ::lstat(path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        found.emplace_back(st.st_mtime, CString(path.c_str()));
    }
    ::closedir(d);
    // Newest first; files with the same second keep the order of the listing.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CString> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

int CleanStaleSaveTemps() {
    CString notes = SaveNotesFolder(false);
    if (notes.IsEmpty())
        return 0;
    DIR* d = ::opendir(notes);
    if (!d)
        return 0;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        char* end = nullptr;
        long pid = std::strtol(name.c_str(), &end, 10);
        // "1234.7" stops at the dot and gives 1234; a name without a number before a dot is left
        // alone. Notes of running processes, this one included, stay.
        if (!end || *end != '.' || ProcessRuns(pid))
            continue;
        CString note = notes + "/" + name.c_str();
        std::string folder, stem, ext;
        // The files go before the note: if this process is killed in between, the note remains for
        // the next sweep. A note that can't be read is still removed, but not counted.
        if (ReadNote(note, folder, stem, ext)) {
            // The stem carries the dead process's id: every "<stem><n><ext>" in the folder is its.
            removed += RemoveNumbered(folder, stem, ext);
        }
        ::unlink(note);
    }
    return removed;
}
} // namespace dict::audio
