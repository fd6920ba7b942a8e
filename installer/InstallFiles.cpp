/*
 * Judges install folders and writes the small system files of an install: desktop entries and the
 * udev rule for the pedals. Both folder checks share one text test and one owner and mode test,
 * which runs on the folder itself and on those above it. CheckInstallFolder needs an existing
 * folder, while NormalInstallFolder first tidies typed text and accepts a folder that is yet to be
 * made. Written files get a ".new" name first and are renamed into place, so a reader meets the
 * old file or the complete new one. Failures come back as text in why or as the last error.
 */
#include "InstallFiles.h"

#include "FileApi.h"
#include "FileHelpers.h"
#include "PedalIds.h"
#include "Handle.h"
#include "Process.h"
#include "Root.h"
#include "ShellFolders.h"
#include "platform/base/UrlPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// A desktop entry's string value: backslash, newline, tab and carriage return escaped.
std::string EntryString(const std::string& text) {
    // One pass over the input, so the backslashes added here are not escaped a second time.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An argument of a desktop entry's Exec key: double-quoted, with the characters that need it escaped,
// then the whole as a string value.
std::string ExecArgument(const std::string& path) {
    // Three layers are applied in the reverse of the order in which a reader removes them:
    // quoting, then doubled percent signs, then string escapes.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // a percent sign would be a field code
    std::string out;
    for (char c : quoted) {
        out += c;
        if (c == '%')
            out += '%';
    }
    // Escaping last doubles the backslashes that quoting added: a$b is quoted as "a\$b" and stored
    // as "a\\$b".
    return EntryString(out);
}

std::string FileUrl(const std::string& path) {
    return "file://" + dict::PercentEncodePath(path);
}
} // namespace

BOOL IsSameFile(const char* source, const char* target) {
    struct stat s {
    }, t{};
    if (::stat(source, &s) != 0 || !S_ISREG(s.st_mode))
        return TRUE;
    // A missing target, or one that is not a regular file, counts as different.
    if (::stat(target, &t) != 0 || !S_ISREG(t.st_mode))
        return FALSE;
    // The contents are not read. The times must agree to the nanosecond, so a copy matches only if
    // it was given the source's exact modification time.
    return s.st_size == t.st_size && s.st_mtim.tv_sec == t.st_mtim.tv_sec &&
           s.st_mtim.tv_nsec == t.st_mtim.tv_nsec;
}

namespace {
// One folder on the way to an install folder: of this account or root, and written by no other
// account (a sticky folder only when it lies above the install folder: its entries can be moved
// by their owners alone, and the entry below is checked for its owner in turn).
BOOL CheckFolderLevel(const std::string& level, const struct stat& st, BOOL above, CString& why) {
    // Root is accepted as owner because it can change any folder anyway.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why.Format("\"%s\" belongs to another account", level.c_str());
        return FALSE;
    }
    // A folder of mode 1777, such as /tmp, passes when it lies above the install folder but fails
    // as the install folder itself; mode 0775 fails in both places.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(above && (st.st_mode & S_ISVTX))) {
        why.Format("other accounts may write to \"%s\"", level.c_str());
        return FALSE;
    }
    return TRUE;
}

// The folders above path (an absolute path without "." or ".." levels), as named and as they
// really lie once links are followed; the ones that do not exist are passed over.
BOOL CheckFoldersAbove(const std::string& path, CString& why) {
    std::vector<std::string> levels;
    // The root is its own parent, so the loop has to stop there by comparison. "/opt/app" gives
    // "/opt" and "/".
    for (std::filesystem::path p = std::filesystem::path(path).parent_path();; p = p.parent_path()) {
        levels.push_back(p.string());
        if (p == p.root_path())
            break;
    }
    std::error_code ec;
    // Resolves links in the part that exists and appends the rest as written. If "/opt/app" really
    // lies in "/data/app", "/data" is checked as well as "/opt".
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (!ec)
        for (std::filesystem::path p = real.parent_path();; p = p.parent_path()) {
            levels.push_back(p.string());
            if (p == p.root_path())
                break;
        }
    for (const std::string& level : levels) {
        struct stat st {};
        // stat follows links, so a linked level is judged by the folder it leads to.
        if (::stat(level.c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            why.Format("\"%s\" is not a folder", level.c_str());
            return FALSE;
        }
        if (!CheckFolderLevel(level, st, TRUE, why))
            return FALSE;
    }
    return TRUE;
}

// The text form of both checks: absolute, not "/", no "." or ".." level; gives the path without
// a trailing "/".
BOOL CheckFolderText(const std::string& path, std::string& trimmed, CString& why) {
    if (path.empty()) {
        why = "no install folder is recorded";
        return FALSE;
    }
    if (path[0] != '/') {
        why.Format("\"%s\" is not an absolute path", path.c_str());
        return FALSE;
    }
    trimmed = path;
    // One slash is kept, so "///" shrinks to "/" and is refused by the next test.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed == "/") {
        why = "the install folder is the root folder";
        return FALSE;
    }
    // Whole levels are compared, so a name such as "a..b" is allowed.
    for (const auto& level : std::filesystem::path(trimmed)) {
        if (level == "." || level == "..") {
            why.Format("\"%s\" holds a \".\" or \"..\" level", path.c_str());
            return FALSE;
        }
    }
    return TRUE;
}
} // namespace

BOOL CheckInstallFolder(const char* folder, const char* holdsFile, const char* sameAs, CString& why) {
    // A null folder becomes empty text, which CheckFolderText refuses.
    const std::string path = folder ? folder : "";
    std::string trimmed;
    if (!CheckFolderText(path, trimmed, why))
        return FALSE;
    struct stat st {};
    // lstat sees a link as a link, so a linked install folder is refused. The trimmed path matters
    // here: with a trailing "/" the link would be followed.
    if (::lstat(trimmed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why.Format("\"%s\" is not a folder", path.c_str());
        return FALSE;
    }
    if (!CheckFolderLevel(path, st, FALSE, why) || !CheckFoldersAbove(trimmed, why))
        return FALSE;
    // Without holdsFile, sameAs is not looked at either.
    if (holdsFile && *holdsFile) {
        const std::string file = trimmed + "/" + holdsFile;
        struct stat fs {};
        if (::stat(file.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode)) {
            why.Format("\"%s\" does not hold %s", path.c_str(), holdsFile);
            return FALSE;
        }
        if (sameAs && *sameAs) {
            struct stat self {};
            // Device and inode identify the file itself, so another spelling of the path to the
            // same program still matches.
            if (::stat(sameAs, &self) != 0 || self.st_dev != fs.st_dev || self.st_ino != fs.st_ino) {
                why.Format("\"%s\" is not the folder of this program (%s)", path.c_str(), sameAs);
                return FALSE;
            }
        }
    }
    // Clears a reason left over from an earlier call.
    why.Empty();
    return TRUE;
}

BOOL NormalInstallFolder(const char* typed, CString& folder, CString& why) {
    const std::string text = typed ? typed : "";
    std::string normal;
    if (!text.empty() && text[0] == '/') {
        // "//", "/./" and a trailing "/" say nothing: they go
        size_t pos = 0;
        // Rebuilds the path level by level: "//opt/./app/" becomes "/opt/app". The last level has
        // no slash after it, so min puts its end at the end of the text.
        while (pos < text.size()) {
            while (pos < text.size() && text[pos] == '/')
                ++pos;
            const size_t end = std::min(text.find('/', pos), text.size());
            const std::string level = text.substr(pos, end - pos);
            // A ".." level is kept here so that CheckFolderText can refuse it.
            if (!level.empty() && level != ".")
                normal += "/" + level;
            pos = end;
        }
        // Text such as "/./" leaves nothing; restoring "/" gives the reason about the root folder
        // instead of the one about an empty path.
        if (normal.empty())
            normal = "/";
    } else {
        // Empty or relative text passes unchanged and is refused by CheckFolderText.
        normal = text;
    }
    std::string trimmed;
    if (!CheckFolderText(normal, trimmed, why))
        return FALSE;
    // the engine's registration names its program in double quotes, which cannot hold one
    if (trimmed.find('"') != std::string::npos) {
        why.Format("\"%s\" holds a double quote (\")", trimmed.c_str());
        return FALSE;
    }
    struct stat st {};
    // A folder that does not exist yet is no error: then only the folders above it are judged.
    if (::lstat(trimmed.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            why.Format("\"%s\" is not a folder", trimmed.c_str());
            return FALSE;
        }
        if (!CheckFolderLevel(trimmed, st, FALSE, why))
            return FALSE;
    }
    if (!CheckFoldersAbove(trimmed, why))
        return FALSE;
    // The caller's folder is set only once every check has passed.
    folder = trimmed.c_str();
    why.Empty();
    return TRUE;
}

BOOL WriteDesktopEntry(const char* target, const char* link) {
    const std::string t = target ? target : "";
    const std::string l = link ? link : "";
    if (t.empty() || l.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = std::filesystem::path(l).filename().string();
    // The size test keeps a file called just ".desktop" from ending up with an empty name.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
        name.resize(name.size() - 8);
    // The program's own folder becomes its working folder through the Path key.
    const std::string folder = std::filesystem::path(t).parent_path().string();
    std::string text = "[Desktop Entry]\nVersion=1.0\nName=" + EntryString(name) + "\n";
    if (::access(t.c_str(), X_OK) == 0) {
        text += "Type=Application\nExec=" + ExecArgument(t) + "\nPath=" + EntryString(folder) +
                "\nTerminal=false\n";
    } else {
        text += "Type=Link\nURL=" + EntryString(FileUrl(t)) + "\n";
    }
    const std::string temp = l + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The flush comes before this test so that an error in writing buffered text shows up
        // before the rename replaces the old entry.
        if (!out) {
            ::SetLastError(ERROR_WRITE_FAULT);
            std::remove(temp.c_str());
            return FALSE;
        }
    }
    ::chmod(temp.c_str(), 0644);
    if (std::rename(temp.c_str(), l.c_str()) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        std::remove(temp.c_str());
        return FALSE;
    }
    return TRUE;
}

CString PedalRuleText() {
    char text[512];
    // udev compares these attributes as text, and sysfs shows them as four lowercase hex digits,
    // hence %04x: 0x7b is written as 007b. The last rule matches on the vendor alone, whatever the
    // product.
    std::snprintf(text, sizeof text,
                  "# Foot pedals of the dictation suite: the logged-in user may open their hidraw devices.\n"
                  "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
                  "TAG+=\"uaccess\"\n"
                  "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", TAG+=\"uaccess\"\n",
                  dict::vendor::kPedalVendor, dict::vendor::kPedalProduct, dict::vendor::kSwitchVendor);
    return CString(text);
}

CString PedalRulePath() {
    return CString(
        (dict::SpecialFolderPath(CSIDL_WINDOWS) + "/udev/rules.d/70-ringmoor-pedals.rules").c_str());
}

BOOL WritePedalRule(BOOL& written) {
    written = FALSE;
    const std::string path = PedalRulePath().GetString();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::error_code ec;
    // The result is not needed, as the access test that follows fails for a folder that could not
    // be made.
    std::filesystem::create_directories(folder, ec);
    // Only root working outside DICTSUITE_ROOT gets an error here; in the other cases the caller
    // sees TRUE with written still FALSE.
    if (::access(folder.c_str(), W_OK) != 0)
        // an ordinary user's install leaves the pedals to the administrator
        return ::geteuid() != 0 || std::getenv("DICTSUITE_ROOT")
                   ? TRUE
                   : (::SetLastError(ERROR_ACCESS_DENIED), FALSE);
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << PedalRuleText().GetString();
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            ::SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
    }
    ::chmod(temp.c_str(), 0644);
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Set only after the rename, so each earlier return leaves it FALSE.
    written = TRUE;
    // the real rules folder: have udev apply the rule to pedals plugged in already
    if (!std::getenv("DICTSUITE_ROOT") && ::geteuid() == 0 && ::access("/usr/bin/udevadm", X_OK) == 0) {
        // The order matters: the rules are reloaded first, since the trigger replays device events
        // against the rules udev has loaded. Each command is waited for up to 10 seconds, and its
        // outcome does not change the result.
        for (const auto& args : {std::vector<std::string>{"control", "--reload-rules"},
                                 std::vector<std::string>{"trigger", "--subsystem-match=hidraw"}}) {
            if (HANDLE h = dict::StartProcess("/usr/bin/udevadm", args)) {
                ::WaitForSingleObject(h, 10000);
                ::CloseHandle(h);
            }
        }
    }
    return TRUE;
}

BOOL RemovePedalRule() {
    const std::string path = PedalRulePath().GetString();
    // A rule that was never there counts as removed, so calling this twice succeeds both times.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

CString DefaultProgramsFolder() {
    if (::geteuid() == 0)
        return CString(dict::SpecialFolderPath(CSIDL_PROGRAM_FILES).c_str());
    // ~/.local/share is the local application data: its parent is ~/.local
    std::filesystem::path local(dict::SpecialFolderPath(CSIDL_LOCAL_APPDATA));
    // For example, "/home/u/.local/share" gives "/home/u/.local/opt".
    return CString((local.parent_path() / "opt").string().c_str());
}

int FolderLevels(const char* name) {
    if (!name || !*name)
        return 0;
    // One level for the name itself and one more for each separator of either kind, so "A/B\C"
    // gives 3.
    int n = 1;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            ++n;
    return n;
}

int LevelsInside(const char* file) {
    std::string dir = file ? file : "";
    // Cuts off the file name and counts what is left: "A/B/c.wav" becomes "A/B", which is 2. A
    // name without a separator lies in no folder and gives 0.
    const auto slash = dir.find_last_of("/\\");
    if (slash == std::string::npos)
        return 0;
    dir.resize(slash);
    return FolderLevels(dir.c_str());
}

void OpenFolderLevels(const char* folder, int levels) {
    std::string text = folder ? folder : "";
    // With the slash left on, the parent of "/opt/app/" would be "/opt/app" again, and one level
    // would be spent on the same folder.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::filesystem::path p = text;
    // The root has no relative part, so the walk ends before changing it, however large levels is:
    // "/opt/app" with 3 levels opens "/opt/app" and "/opt". Empty text changes nothing.
    for (int i = 0; i < levels && p.has_relative_path(); ++i) {
        ::chmod(p.c_str(), 0755);
        p = p.parent_path();
    }
}
