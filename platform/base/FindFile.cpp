// Folder listings: FindFirstFile, FindNextFile, FindClose.
#include "FileApi.h"
#include "Handle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dict {
namespace {
// A listing is a snapshot: FindFirstFile collects all matches at once, and next is the index of
// the entry that FindNextFile hands out. Files created or removed later do not change it.
class FindObject : public KernelObject {
public:
    std::vector<WIN32_FIND_DATA> entries;
    size_t next = 0;
};

bool HasWildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Zeroing first leaves the fields not set here at 0 and guarantees a terminator after the name, of
// which at most the buffer size minus one is copied. A folder's size stays 0. A size of 5368709120
// is split into high 1 and low 1073741824.
void Fill(WIN32_FIND_DATA& d, const std::string& name, const struct stat& st) {
    std::memset(&d, 0, sizeof d);
    if (S_ISDIR(st.st_mode)) {
        d.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        d.dwFileAttributes = (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        auto size = static_cast<ULONGLONG>(st.st_size);
        d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    d.ftCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    d.ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    d.ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    std::memcpy(d.cFileName, name.c_str(), std::min(name.size(), sizeof d.cFileName - 1));
}

// Names that differ only in case are ordered by strcmp, so "A" comes before "a" and the result is
// 0 only for identical names.
int CompareNames(const char* a, const char* b) {
    int c = ::strcasecmp(a, b);
    return c ? c : std::strcmp(a, b);
}
} // namespace
} // namespace dict

HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data) {
    if (!pattern || !data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string pat = pattern;
    auto slash = pat.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".")
                      : slash == 0               ? std::string("/")
                                                 : pat.substr(0, slash);
    std::string last = slash == std::string::npos ? pat : pat.substr(slash + 1);

    struct stat dst {};
    // Testing the folder first separates a missing folder (path not found) from a folder without a
    // match (file not found).
    if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A pattern ending in a slash names nothing inside the folder.
    if (last.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto find = std::make_shared<dict::FindObject>();
    if (!dict::HasWildcards(last)) {
        struct stat st {};
        // stat describes a link's target; lstat is the fallback that still lets a link with a
        // missing target be found.
        if (::stat(pat.c_str(), &st) != 0 && ::lstat(pat.c_str(), &st) != 0) {
            ::SetLastError(dict::PathErrnoToWin32(errno, pat.c_str()));
            return INVALID_HANDLE_VALUE;
        }
        WIN32_FIND_DATA d;
        // The name is reported as the caller wrote it, since no folder is read in this branch.
        dict::Fill(d, last, st);
        find->entries.push_back(d);
    } else {
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // After success the stream owns dfd, so closedir closes it; only a failed fdopendir leaves
        // it to be closed here. The fstatat calls need dfd and so come before closedir.
        DIR* dp = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
        if (!dp) {
            if (dfd >= 0)
                ::close(dfd);
            ::SetLastError(dict::ErrnoToWin32(errno));
            return INVALID_HANDLE_VALUE;
        }
        bool root = dir == "/";
        while (struct dirent* e = ::readdir(dp)) {
            std::string name = e->d_name;
            if (root && (name == "." || name == ".."))
                continue;
            // A name of MAX_PATH characters or more is left out, not cut, because a cut name would
            // not open the file.
            if (name.size() >= MAX_PATH || !dict::MatchWildcard(last.c_str(), name.c_str()))
                continue;
            struct stat st {};
            if (::fstatat(dfd, e->d_name, &st, 0) != 0 &&
                ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished meanwhile
            WIN32_FIND_DATA d;
            dict::Fill(d, name, st);
            find->entries.push_back(d);
        }
        ::closedir(dp);
        // readdir gives no useful order, so sorting makes the listing predictable.
        std::sort(find->entries.begin(), find->entries.end(),
                  [](const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
                      return dict::CompareNames(a.cFileName, b.cFileName) < 0;
                  });
    }
    if (find->entries.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    // Entry 0 has just been handed out, so FindNextFile goes on with entry 1.
    find->next = 1;
    ::SetLastError(ERROR_SUCCESS);
    return dict::NewHandle(std::move(find));
}

BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATA data) {
    auto find = dict::FromHandleAs<dict::FindObject>(h);
    if (!find) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // At the end, next stays where it is, so further calls give the same error and leave data
    // untouched.
    if (find->next >= find->entries.size()) {
        ::SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // The type is checked first so that a handle of another kind is refused here and not closed by
    // CloseHandle.
    if (!dict::FromHandleAs<dict::FindObject>(h)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(h);
}
