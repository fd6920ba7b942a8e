/*
 * Answers questions about paths, files and folders and builds or removes folder chains, mostly by
 * wrapping file-system calls. Callers pass plain C strings, and a null path is treated as missing
 * or empty, not as an error of its own. SplitPath serves both the sound-file search and
 * CreateFoldUp, which in turn uses RemoveFoldUp to undo its work when a level fails. Those two
 * chain routines share theLastError and write their failure records there. The folder browser
 * depends on a function pointer that has to be installed first, and AskRetryFileErr builds its
 * text with SizeToText.
 */
#include "FileHelpers.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "MsgBoxHook.h"
#include "TextHelpers.h"
#include "Thread.h"

#include <atomic>
#include <cstring>
#include <vector>

// Cuts at the last slash first and looks for the dot only in what follows, so a dot in a folder
// name is not taken for an extension. "/d/a.b.mp3" gives dir "/d/", name "a.b" and ext ".mp3". A
// last part that begins with its only dot has an empty name.
PathParts SplitPath(const char* path) {
    PathParts p;
    std::string s = path ? path : "";
    auto slash = s.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    auto dot = last.rfind('.');
    p.dir = dir;
    if (dot == std::string::npos) {
        p.name = last;
    } else {
        p.name = last.substr(0, dot);
        p.ext = last.substr(dot);
    }
    p.driveDir = p.drive + p.dir;
    p.nameExt = p.name + p.ext;
    return p;
}

BOOL IsDirExist(const char* path) {
    // A null path takes the same value as a failed query, so one test below covers both.
    DWORD a = path ? GetFileAttributes(path) : INVALID_FILE_ATTRIBUTES;
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsFileExist(const char* path) {
    DWORD a = path ? GetFileAttributes(path) : INVALID_FILE_ATTRIBUTES;
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsFindFile(const char* path) {
    if (!path)
        return FALSE;
    WIN32_FIND_DATA d;
    HANDLE h = FindFirstFile(path, &d);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    FindClose(h);
    return TRUE;
}

BOOL IsFileReadOnly(const char* path) {
    DWORD a = path ? GetFileAttributes(path) : INVALID_FILE_ATTRIBUTES;
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first comparison a missing file
    // would count as read-only.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Tries the name as given first, whatever the mask says, and only then the masked extensions in
// table order. The first hit wins, so with "note.wav" and "note.mp3" both present and both bits
// set, the result is wav.
BOOL FindSoundFile(const char* name, DWORD mask, char* extFound) {
    if (extFound)
        extFound[0] = '\0';
    if (!name || !*name)
        return FALSE;
    if (IsFileExist(name))
        return TRUE;
    // An extension of length 1 is just the dot of a name like "note.", which may still be
    // completed; "note.txt" has length 4 and ends the search.
    if (SplitPath(name).ext.GetLength() > 1)
        return FALSE;
    // The position in this table is the bit number in the mask, so the order must match the
    // SNDEXT_ constants: index 1 is "mp3" and 1 << 1 is SNDEXT_MP3.
    static const char* const kExts[] = {"wav", "mp3", "vox", "dss", "dcr"};
    bool endsWithDot = name[std::strlen(name) - 1] == '.';
    for (int i = 0; i < 5; ++i) {
        if (!(mask & (1u << i)))
            continue;
        CString ext = endsWithDot ? CString(kExts[i]) : CString(".") + kExts[i];
        if (IsFileExist(CString(name) + ext)) {
            // The longest text is a dot, three letters and the terminator, hence the 5 characters
            // the caller must provide.
            if (extFound)
                std::memcpy(extFound, ext.GetString(), static_cast<size_t>(ext.GetLength()) + 1);
            return TRUE;
        }
    }
    return FALSE;
}

CString GetTempFolder() {
    std::vector<char> buf(MAX_PATH);
    DWORD n = GetTempPath(static_cast<DWORD>(buf.size()), buf.data());
    // When the buffer is too small the call returns the size it needs, otherwise the length
    // without the terminator. A result that is not below the buffer size therefore asks for a
    // second try with a larger buffer.
    if (n + 1 > buf.size()) {
        buf.resize(n + 1);
        n = GetTempPath(static_cast<DWORD>(buf.size()), buf.data());
    }
    // Catches a failed call and also a path that grew again between the two calls.
    if (n == 0 || n >= buf.size())
        return CString("/tmp/");
    CString shortForm(buf.data(), static_cast<int>(n));

    std::vector<char> lng(MAX_PATH);
    DWORD l = GetLongPathName(shortForm, lng.data(), static_cast<DWORD>(lng.size()));
    if (l + 1 > lng.size()) {
        lng.resize(l + 1);
        l = GetLongPathName(shortForm, lng.data(), static_cast<DWORD>(lng.size()));
    }
    // The long form cannot be had for a folder that does not exist, for example; the path already
    // found is then still a usable answer.
    if (l == 0 || l >= lng.size())
        return shortForm;
    return CString(lng.data(), static_cast<int>(l));
}

CString GetCurDir() {
    std::vector<char> buf(MAX_PATH);
    DWORD n = GetCurrentDirectory(static_cast<DWORD>(buf.size()), buf.data());
    if (n + 1 > buf.size()) {
        buf.resize(n + 1);
        n = GetCurrentDirectory(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n >= buf.size())
        return CString(".");
    return CString(buf.data(), static_cast<int>(n));
}

BOOL CreateFoldUp(const char* path, int* levelsMade) {
    if (levelsMade)
        *levelsMade = 0;
    CString whole = path ? path : "";
    try {
        PathParts parts = SplitPath(whole);
        // A bare name such as "x" has an empty dir and a relative path lacks the leading slash;
        // both are refused before anything is created.
        if (parts.dir.IsEmpty() || parts.dir[0] != '/') {
            theLastError.Set(kTagFoldBadPath, ERROR_BAD_PATHNAME, GetWinErrText(ERROR_BAD_PATHNAME),
                             HexDumpTextSz(whole), 0);
            // The thrown int is only a jump to the handler at the end, which turns it into FALSE;
            // the record must be set before it.
            throw 0;
        }
        CString folder = whole;
        if (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '/')
            folder = folder.Left(folder.GetLength() - 1);

        // Count the missing levels, deepest first, noting each level's length.
        std::vector<int> lengths;
        CString p = folder;
        // With only "/a" present, "/a/b/c" stores the lengths 6 and 4 and stops at "/a". If
        // nothing exists, cutting at the leading slash leaves an empty string, which also ends the
        // loop.
        while (p.Find('/') >= 0 && !p.IsEmpty() && !IsDirExist(p)) {
            lengths.push_back(p.GetLength());
            p = p.Left(p.ReverseFind('/'));
        }
        int missing = static_cast<int>(lengths.size());
        if (missing == 0)
            return TRUE;

        int made = 0;
        // Runs from the back of the list because the shortest path was stored last, and a parent
        // must exist before its child can be made.
        for (int i = missing - 1; i >= 0; --i) {
            CString level = folder.Left(lengths[static_cast<size_t>(i)]);
            bool ok = false;
            DWORD err = 0;
            for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
                if (CreateDirectory(level, nullptr)) {
                    ok = true;
                    ++made;
                    break;
                }
                err = GetLastError();
                // Made by someone else meanwhile: the level is there, which is all we need.
                if (err == ERROR_ALREADY_EXISTS && IsDirExist(level)) {
                    ok = true;
                    break;
                }
                Sleep(100);
            }
            if (!ok) {
                CString details = HexDumpTextSz(whole);
                details += HexDumpTextSz(level);
                details += HexDumpText(&missing, 4);
                theLastError.Set(kTagFoldCreateLevel, err, GetWinErrText(err), details, 0);
                if (made > 0) {
                    // Clean-up failures must not replace the error being reported.
                    theLastError.PushKeepFirst(1);
                    // A count above zero means an earlier round has run, so index i + 1 exists; it
                    // is the length of the level just above the one that failed.
                    RemoveFoldUp(folder.Left(lengths[static_cast<size_t>(i + 1)]), made);
                    theLastError.PopKeepFirst();
                }
                throw 0;
            }
        }
        if (levelsMade)
            *levelsMade = made;
        return TRUE;
    } catch (int) {
        return FALSE;
    }
}

// Works from the deepest folder upwards and stops at the first one that cannot be removed. Folders
// already removed by then are not made again. A level count of zero or less removes nothing and
// returns TRUE.
BOOL RemoveFoldUp(const char* path, int levels) {
    CString given = path ? path : "";
    try {
        CString p = given;
        // "/a/b/" names the folder "/a/b": remove it once, not twice.
        while (p.GetLength() > 1 && p[p.GetLength() - 1] == '/')
            p = p.Left(p.GetLength() - 1);
        for (int i = 0; i < levels; ++i) {
            if (!RemoveDirectory(p)) {
                // Read at once, before building the details can change the thread's last error.
                DWORD err = GetLastError();
                CString details = HexDumpTextSz(given);
                details += HexDumpTextSz(p);
                theLastError.Set(kTagFoldRemove, err, GetWinErrText(err), details, 0);
                throw 0;
            }
            int slash = p.ReverseFind('/');
            if (slash <= 0) // the next one up is the root
                break;
            p = p.Left(slash);
        }
        return TRUE;
    } catch (int) {
        return FALSE;
    }
}

namespace dict {
namespace {
// Atomic, so that one thread may install the browser while another opens it.
std::atomic<BrowseFolderFn> g_browse{nullptr};
}
void SetBrowseFolderHook(BrowseFolderFn fn) {
    g_browse.store(fn);
}
} // namespace dict

BOOL BrowseFolder(HWND owner, const char* title, CString& folder) {
    // Loaded once, so that the null test and the call use the same pointer even if the hook is
    // replaced in between.
    dict::BrowseFolderFn fn = dict::g_browse.load();
    if (!fn)
        return FALSE;
    // The browser works on a copy, so a cancelled dialog leaves the caller's folder as it was.
    CString chosen = folder;
    if (!fn(owner, title, chosen))
        return FALSE;
    if (!chosen.IsEmpty())
        folder = chosen;
    return TRUE;
}

void SetTrailSlash(const char* source, int mode, char* dest, int size) {
    if (!source || !dest || size <= 0)
        return;
    dest[0] = '\0';
    int len = static_cast<int>(std::strlen(source));
    if (len == 0)
        return;
    bool hasSlash = source[len - 1] == '/';
    if (mode == 0 && !hasSlash) {
        // The result needs the text, the slash and the terminator: "/x" takes 4 bytes, so a size
        // of 3 leaves dest empty.
        if (len + 1 < size) {
            std::memcpy(dest, source, static_cast<size_t>(len));
            dest[len] = '/';
            dest[len + 1] = '\0';
        }
    } else if (mode == 1 && hasSlash) {
        if (len - 1 < size) {
            std::memcpy(dest, source, static_cast<size_t>(len - 1));
            dest[len - 1] = '\0';
        }
    } else if (len < size) {
        // Reached when the slash is already as wanted, and for a mode other than 0 or 1; the text
        // is copied unchanged.
        std::memcpy(dest, source, static_cast<size_t>(len) + 1);
    }
}

int AskRetryFileErr(const CFileException* e, const char* format, DWORD count) {
    CString size = count ? SizeToText(count, FALSE) : CString("some");
    CString message = GetFileExcText(e);
    message += "\r\n";
    message += FormatStr(format ? format : "%s", size);
    return dict::ShowMessageBox(nullptr, message, nullptr, MB_ICONWARNING | MB_RETRYCANCEL);
}

// Moves to the next unit at five sixths of it, not at the full unit. The first limit is 853.33, so
// 853 stays "853 bytes" while 854 becomes "0,83KB". GB is the last unit, so larger counts just
// give larger figures.
CString SizeToText(ULONGLONG count, BOOL withBytes) {
    double d = static_cast<double>(count);
    CString text;
    if (d < 1024.0 * 5 / 6) {
        text.Format("%u bytes", static_cast<unsigned>(count & 0xFFFFFFFFu));
    } else {
        const char* unit;
        double v;
        if (d < 1048576.0 * 5 / 6) {
            v = d / 1024.0;
            unit = "KB";
        } else if (d < 1073741824.0 * 5 / 6) {
            v = d / 1048576.0;
            unit = "MB";
        } else {
            v = d / 1073741824.0;
            unit = "GB";
        }
        text.Format("%.2f", v);
        text.Replace('.', ',');
        text += unit;
    }
    if (withBytes) {
        text += " (";
        text += NumToTextGrouped(count);
        text += " bytes)";
    }
    return text;
}
