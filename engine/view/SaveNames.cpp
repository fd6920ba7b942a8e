/*
 * Builds file names and checks them against what is on disk. The functions keep no state between
 * calls: each looks at the folder or path afresh, so an answer holds only for the moment of the
 * call. Two cleaners prepare outside text, and the others find a free name, read numbers back from
 * existing names or test whether a stem is in use. Folder arguments are joined to names as plain
 * text, so they must end with a separator.
 */
#include "SaveNames.h"

#include "FileHelpers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace savenames {
namespace {
// The names of the folder's entries (none when it cannot be read).
std::vector<std::string> Entries(const CString& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder.GetString(), ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    return out;
}

CString DirOf(const CString& stem) {
    return SplitPath(stem).driveDir;
}
} // namespace

CString CleanText(const char* text) {
    CString out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // The unsigned value keeps bytes from 0x80 up out of the control range, so they pass
        // unchanged; "a/b" becomes "a b".
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
            continue;
        out += std::strchr("\\/:*?\"<>|", c) ? ' ' : static_cast<char>(c);
    }
    return out;
}

CString TrimName(const char* name) {
    CString out = name ? name : "";
    while (!out.IsEmpty() && (out.Right(1) == "." || out.Right(1) == " "))
        out = out.Left(out.GetLength() - 1);
    return out.IsEmpty() ? CString(" ") : out;
}

BOOL IsInFolder(const char* folder, const char* path) {
    if (!folder || !path || !*folder || !*path)
        return FALSE;
    // Normalising the text resolves ".." before the comparison: "/a/b/../c.wav" lies in "/a", not
    // in "/a/b". Symbolic links are not followed.
    const fs::path f = fs::absolute(fs::path(folder)).lexically_normal();
    const fs::path p = fs::absolute(fs::path(path)).lexically_normal();
    fs::path parent = p.parent_path();
    fs::path dir = f;
    // A folder written with a trailing separator has an empty last part, which parent_path
    // removes.
    if (!dir.has_filename())
        dir = dir.parent_path();
    return parent == dir && p.has_filename() && p.filename() != ".." && p.filename() != "." ? TRUE : FALSE;
}

CString FreeName(const CString& dir, const CString& name, const CString& ext) {
    CString path = dir + name + ext;
    for (int n = 2; IsFileExist(path); ++n) {
        if (n > 1001)
            return CString();
        path = dir + name + " (" + FormatStr("%d", n) + ")" + ext;
    }
    return path;
}

int ScanSequence(const CString& folder, const CString& lead) {
    const std::string l = lead.GetString();
    int best = 0;
    for (const std::string& e : Entries(folder)) {
        // the lead, six characters, a dot and anything after it
        if (e.size() < l.size() + 7 || e.compare(0, l.size(), l) != 0 || e[l.size() + 6] != '.')
            continue;
        const std::string stem = e.substr(l.size(), 6);
        // Only the digits at the start count: "0012ab" gives 12, while "ab0012" is skipped.
        size_t digits = 0;
        while (digits < stem.size() && stem[digits] >= '0' && stem[digits] <= '9')
            ++digits;
        if (!digits)
            continue;
        const int n = std::atoi(stem.substr(0, digits).c_str());
        if (n > best)
            best = n;
    }
    return best;
}

CString SequenceStem(const CString& folder, const CString& lead, int n) {
    return folder + lead + FormatStr("%06i", n);
}

BOOL StemTaken(const CString& stem) {
    const CString dir = DirOf(stem);
    const std::string base = SplitPath(stem).nameExt.GetString();
    // Requiring a longer entry keeps the index of the dot inside the string.
    for (const std::string& e : Entries(dir))
        if (e.size() > base.size() && e.compare(0, base.size(), base) == 0 && e[base.size()] == '.')
            return TRUE;
    return FALSE;
}

CString TimeStampName(const CString& folder, const CString& lead, const SYSTEMTIME& t, const CString& ext) {
    const CString stem =
        folder + lead +
        FormatStr("%04i%02i%02i_%02i%02i%02i", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    CString path = stem + "." + ext;
    for (int n = 2; IsFileExist(path); ++n) {
        // The plain name and "_2" to "_1000" make the 1000 tries.
        if (n > 1000)
            return CString();
        path = stem + FormatStr("_%d", n) + "." + ext;
    }
    return path;
}
} // namespace savenames
