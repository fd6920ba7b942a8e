/*
 * Creates, removes, measures and names folders and files, marks recordings with an account id,
 * takes paths apart, and asks the audio codec manager about wave formats. Functions given an
 * ErrorSlot leave a record in it when they fail and return FALSE, 0 or -1; the others report
 * failure through the result alone. System error codes are fetched right after the failing call,
 * because a later call could overwrite them. Among the format functions, WFmtSize decides how many
 * bytes of a format count and GetMaxSizeWFmt how large a buffer must be.
 */
#include "Utils.h"

#include "FileApi.h"
#include "FileHelpers.h"
#include "Handle.h"
#include "MsAcm.h"
#include "Root.h"
#include "Thread.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <sys/xattr.h>
#include <string>

namespace {
DWORD LastErr() {
    return GetLastError();
}

void FailRecord(ErrorSlot& slot, const char* tag, int point, DWORD code, const CString& details) {
    NewErrorRecord(slot, ErrPoint(tag, point), code, GetWinErrText(code), details);
}

// The path with one trailing slash removed (the root stays "/").
std::string StripOneSlash(const char* path) {
    std::string s = path ? path : "";
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

BOOL IsFolder(const std::string& path) {
    // The failure value has all bits set, the directory bit included, so it must be ruled out
    // before that bit is tested.
    const DWORD a = GetFileAttributes(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The parent of an absolute path ("/a/b" -> "/a", "/a" -> "/").
std::string Parent(const std::string& path) {
    // Ends at "/" for every input, which is what stops the upward walk in CreateFoldUp.
    const auto pos = path.rfind('/');
    if (pos == std::string::npos || pos == 0)
        return "/";
    return path.substr(0, pos);
}
} // namespace

// ---- folders and files ----

BOOL CreateFoldUp(ErrorSlot& slot, const char* path) {
    static const char* const kTag = "CreateFoldUp_";
    // Only absolute paths are accepted, since the walk towards the root needs a fixed end.
    if (!path || path[0] != '/') {
        FailRecord(slot, kTag, 1, ERROR_BAD_PATHNAME, HexDumpTextSz(path ? path : ""));
        return FALSE;
    }
    const std::string full = StripOneSlash(path);
    // The missing levels, deepest first.
    std::vector<std::string> missing;
    // With only "/a" present, "/a/b/c" collects "/a/b/c" and then "/a/b". The loop below runs
    // through them backwards, so each parent exists before its child is made.
    for (std::string cur = full; cur != "/" && !IsFolder(cur); cur = Parent(cur))
        missing.push_back(cur);
    if (missing.empty())
        return TRUE;
    const DWORD count = static_cast<DWORD>(missing.size());

    std::vector<std::string> made; // the levels this call created, top down
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        DWORD error = ERROR_SUCCESS;
        bool ok = false;
        // Up to five tries with a 100 ms pause after each failure, so a level that cannot be made
        // costs about half a second before the call gives up.
        for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
            if (CreateDirectory(level->c_str(), nullptr)) {
                ok = true;
                made.push_back(*level);
                break;
            }
            error = LastErr();
            Sleep(100);
        }
        // Made meanwhile by someone else: fine, as long as it is a folder (and not ours to remove).
        if (!ok && error == ERROR_ALREADY_EXISTS && IsFolder(*level))
            ok = true;
        if (ok)
            continue;
        const CString details =
            HexDumpTextSz(full.c_str()) + HexDumpTextSz(level->c_str()) + HexDumpText(&count, sizeof count);
        FailRecord(slot, kTag, 2, error, details);
        // Take back what this call made, deepest first; a failure there keeps the first record.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            // A separate slot keeps a failed cleanup from replacing the record of the real cause.
            // Only levels in made are removed, so folders that others created stay.
            ErrorSlot ignored;
            RemoveFoldUp(ignored, it->c_str(), 1);
        }
        return FALSE;
    }
    return TRUE;
}

// Removes the folder and then its parents, levels folders in total: "/a/b/c" with 2 removes
// "/a/b/c" and "/a/b" and leaves "/a". RemoveDirectory refuses a folder that is not empty, which
// ends the call with FALSE; levels already removed are not restored. An empty or null path removes
// nothing and gives TRUE.
BOOL RemoveFoldUp(ErrorSlot& slot, const char* path, int levels) {
    std::string cur = StripOneSlash(path);
    for (int i = 0; i < levels; ++i) {
        if (cur.empty() || cur == "/")
            break; // the root is never removed
        if (!RemoveDirectory(cur.c_str())) {
            const DWORD error = LastErr();
            FailRecord(slot, "RemoveFoldUp_", 1, error, HexDumpTextSz(path) + HexDumpTextSz(cur.c_str()));
            return FALSE;
        }
        const auto pos = cur.rfind('/');
        // The folder just removed lay directly under the root, so there is no parent left to take.
        if (pos == std::string::npos || pos == 0)
            break;
        cur.resize(pos);
    }
    return TRUE;
}

CString GetFoldApp() {
    char buffer[MAX_PATH + 1] = {0};
    const DWORD n = GetModuleFileName(nullptr, buffer, sizeof buffer);
    // A result that fills the whole buffer means the path was cut off. It is treated like a
    // failure, and the caller gets "./".
    CString path(buffer, static_cast<int>(n < sizeof buffer ? n : 0));
    const int slash = path.ReverseFind('/');
    return slash >= 0 ? path.Left(slash + 1) : CString("./");
}

namespace {
// On Linux, extended attributes that ordinary processes may set on files live in the "user."
// namespace, so the prefix is required.
const char kOwnerAttr[] = "user.ringmoor.account";
}

BOOL MarkRecordingOwner(const char* path, int recordId) {
    if (!path)
        return FALSE;
    // The id is stored as decimal text without a terminating zero. Flag 0 creates the mark or
    // replaces an earlier one. The call gives FALSE where the file system does not support such
    // attributes.
    const std::string id = std::to_string(recordId);
    return ::setxattr(path, kOwnerAttr, id.data(), id.size(), 0) == 0;
}

BOOL IsRecordingOfOther(const char* path, int recordId) {
    if (!path)
        return FALSE;
    // Fifteen characters are enough for any 32-bit id; the longest, "-2147483648", has eleven.
    char value[16] = {};
    const ssize_t n = ::getxattr(path, kOwnerAttr, value, sizeof value - 1);
    if (n <= 0)
        return FALSE; // no mark
    // Compares text with text, so the mark has to be in the exact form that MarkRecordingOwner
    // writes.
    return std::string(value, static_cast<size_t>(n)) != std::to_string(recordId);
}

CString GetFoldData() {
    try {
        return CString(dict::SubDir(dict::DataDir(), "ringmoor").c_str()) + "/";
    } catch (const std::exception&) {
        return CString(); // no data folder: callers then fail on the path, visibly
    }
}

// Adds up the entries directly inside the folder without descending into subfolders. A null or
// missing folder counts as size 0 and succeeds. After a failure size is 0, never a partial sum.
BOOL GetSizeFold(ErrorSlot& slot, const char* folder, ULONGLONG& size) {
    static const char* const kTag = "App::GetSizeFold_";
    size = 0;
    if (!folder || !IsDirExist(folder))
        return TRUE;
    CString pattern(folder);
    SetTrailSlashStr(pattern, 1);
    pattern += "*.*";
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = LastErr();
        if (error == ERROR_FILE_NOT_FOUND)
            return TRUE; // nothing listed
        FailRecord(slot, kTag, 3, error, HexDumpTextStr(pattern));
        return FALSE;
    }
    ULONGLONG total = 0;
    BOOL ok = TRUE;
    // A file's size arrives in two 32-bit halves: high 1 and low 5 make 4294967301. The high half
    // is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    for (;;) {
        // Every entry counts (folders list with size 0).
        total += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (!FindNextFile(find, &data)) {
            const DWORD error = LastErr();
            if (error != ERROR_NO_MORE_FILES) {
                FailRecord(slot, kTag, 1, error, HexDumpTextStr(pattern));
                ok = FALSE;
            }
            break;
        }
    }
    FindClose(find);
    if (ok)
        size = total;
    return ok;
}

// Tries prefix1.tmp to prefix999.tmp in the folder and takes the first free number. With a null
// path nothing is left behind, so the call merely tests whether a file can be created there. With
// a path, the empty file stays and the caller has to delete it.
BOOL GetUniqueFileName(ErrorSlot& slot, const char* folder, const char* prefix, CString* path) {
    static const char* const kTag = "GetUniqueFileName";
    CString dir(folder ? folder : "");
    SetTrailSlashStr(dir, 1);
    DWORD error = ERROR_FILE_EXISTS;
    for (int n = 1; n <= 999; ++n) {
        CString name;
        name.Format("%s%s%d.tmp", dir.GetString(), prefix ? prefix : "", n);
        // Without an out path the file goes when it is closed; with one it stays as the holder of the name.
        const DWORD flags = path ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE;
        // CREATE_NEW checks and creates in one step, so two callers cannot both obtain the same
        // name.
        HANDLE h = CreateFile(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            if (path)
                *path = name;
            return TRUE;
        }
        error = LastErr();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break; // no point in trying further numbers
    }
    NewErrorRecord(slot, kTag, error, GetWinErrText(error), HexDumpTextStr(dir));
    return FALSE;
}

// A file that is already gone counts as deleted, so calling this twice is harmless; any other
// error is recorded.
BOOL DeleteAppFile(ErrorSlot& slot, const char* path) {
    if (DeleteFile(path))
        return TRUE;
    const DWORD error = LastErr();
    if (error == ERROR_FILE_NOT_FOUND)
        return TRUE;
    NewErrorRecord(slot, "App::DeleteFile", error, GetWinErrText(error), HexDumpTextSz(path ? path : ""));
    return FALSE;
}

// Reads until length bytes have arrived or the file ends, as one Read may return less than asked.
// The result is cut to what came: asking for 100 with 60 left gives 60 bytes, so callers must
// check the size. Chunks are capped at 1 GiB because Read counts in a UINT.
std::vector<BYTE> ReadFileBytes(CFile& file, size_t length) {
    std::vector<BYTE> bytes(length);
    size_t got = 0;
    while (got < bytes.size()) {
        const UINT chunk = static_cast<UINT>(std::min<size_t>(bytes.size() - got, 1u << 30));
        const UINT n = file.Read(bytes.data() + got, chunk);
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// ---- paths ----

PathPartsEx SplitPathEx(const char* path) {
    PathPartsEx p;
    const std::string s = path ? path : "";
    const auto slash = s.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? s : s.substr(slash + 1);
    // The dot is searched only in the file part, so one in a folder name does not count.
    // "/a.d/b.tar.gz" gives dir "/a.d/", fname "b.tar" and ext ".gz"; ".profile" gives an empty
    // fname and ext ".profile".
    const auto dot = file.rfind('.');
    p.dir = dir.c_str();
    p.fname = (dot == std::string::npos ? file : file.substr(0, dot)).c_str();
    p.ext = (dot == std::string::npos ? std::string() : file.substr(dot)).c_str();
    p.fold = p.drive + p.dir;
    p.foldNoSlash = p.fold;
    SetTrailSlashStr(p.foldNoSlash, 0);
    p.fileName = p.fname + p.ext;
    return p;
}

// Flag 1 makes sure of a trailing slash, flag 0 removes one, and other values change nothing.
// Empty text stays empty, so a missing folder does not turn into the root.
void SetTrailSlashStr(CString& text, int flag) {
    if (text.IsEmpty())
        return;
    const bool has = text[text.GetLength() - 1] == '/';
    if (flag == 1 && !has)
        text += "/";
    else if (flag == 0 && has)
        text = text.Left(text.GetLength() - 1);
}

void SetTrailSlashBuf(const char* source, int flag, char* buffer, int size) {
    if (!source || !buffer || size <= 0)
        return;
    CString s(source);
    SetTrailSlashStr(s, flag);
    // The result must fit with its terminating zero: "/ab" with flag 1 becomes "/ab/" and needs 5
    // bytes. If it does not fit, the buffer gets an empty string and not a shortened path.
    if (s.IsEmpty() || s.GetLength() + 1 > size) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, s.GetString(), static_cast<size_t>(s.GetLength()) + 1);
}

BOOL HasBadFileChars(const char* text) {
    if (!text)
        return FALSE;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (std::strchr("*?\"<>|", text[i]))
            return TRUE;
        // A colon is accepted only as the second character, where a drive letter puts it: "C:x"
        // passes, "ab:c" does not.
        if (text[i] == ':' && i != 1)
            return TRUE;
    }
    return FALSE;
}

const char* GetBadFileChars() {
    return "*?\"<>|:";
}

// ---- wave formats ----

UINT WFmtSize(const WAVEFORMATEX* format) {
    if (!format)
        return 0;
    return format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX)
                                                 : sizeof(WAVEFORMATEX) + format->cbSize;
}

BOOL IsEqualWFmt(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
    if (!a || !b)
        return FALSE;
    const UINT size = WFmtSize(a);
    if (size != WFmtSize(b))
        return FALSE;
    // The first 14 bytes run from the tag to nBlockAlign. This leaves out cbSize, which means
    // nothing for PCM. The sample width still shows in nBlockAlign: stereo has 4 at 16 bits and 2
    // at 8 bits.
    if (a->wFormatTag == WAVE_FORMAT_PCM && b->wFormatTag == WAVE_FORMAT_PCM)
        return std::memcmp(a, b, 14) == 0;
    return std::memcmp(a, b, size) == 0;
}

CString GetWFmtTagText(const WAVEFORMATEX* format) {
    if (!format)
        return CString();
    ACMFORMATTAGDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = format->wFormatTag;
    if (acmFormatTagDetails(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) != MMSYSERR_NOERROR)
        return CString();
    details.szFormatTag[sizeof details.szFormatTag - 1] = '\0';
    return CString(details.szFormatTag);
}

namespace {
// The codec manager's details of the format, or FALSE when it knows none.
BOOL FormatDetailsOf(const WAVEFORMATEX* format, ACMFORMATDETAILS& details) {
    if (!format)
        return FALSE;
    details = ACMFORMATDETAILS{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = format->wFormatTag;
    // The cast is needed only because the structure's field is not const; the format is input to
    // this query.
    details.pwfx = const_cast<WAVEFORMATEX*>(format);
    details.cbwfx = WFmtSize(format);
    return acmFormatDetails(nullptr, &details, ACM_FORMATDETAILSF_FORMAT) == MMSYSERR_NOERROR;
}
} // namespace

CString GetWFmtText(const WAVEFORMATEX* format) {
    ACMFORMATDETAILS details;
    if (!FormatDetailsOf(format, details))
        return CString();
    details.szFormat[sizeof details.szFormat - 1] = '\0';
    return CString(details.szFormat);
}

BOOL IsValidWFmt(const WAVEFORMATEX* format) {
    ACMFORMATDETAILS details;
    return FormatDetailsOf(format, details);
}

DWORD GetMaxSizeWFmt(ErrorSlot& slot) {
    DWORD size = 0;
    const MMRESULT rc = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size);
    // Fourteen bytes is the smallest format header, the one without wBitsPerSample and cbSize.
    // Callers allocate by this result and take 0 as failure.
    if (rc == MMSYSERR_NOERROR && size >= 14)
        return size;
    // No usable size (a failed query leaves none) is code 16; any other failure keeps its code.
    const DWORD code = size < 14 ? 16 : rc;
    NewErrorRecord(slot, "GetMaxSizeWFmt_1", code, GetMMErrText(code), HexDumpText(&size, sizeof size));
    return 0;
}

// Returns 1 with the chosen format in out, 0 when the user cancels, and -1 with a record on
// failure. Since out is emptied first, it holds bytes only after a 1.
int ChooseWFmtDlg(ErrorSlot& slot, HWND owner, std::vector<BYTE>& out, const WAVEFORMATEX* initial) {
    out.clear();
    const DWORD max = GetMaxSizeWFmt(slot);
    if (max == 0) {
        AddErrorPoint(slot, "ChooseWFmtDlg_1");
        return -1;
    }
    std::vector<BYTE> buffer(max, 0);
    ACMFORMATCHOOSE choose{};
    choose.cbStruct = sizeof choose;
    choose.hwndOwner = owner;
    choose.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
    choose.cbwfx = max;
    choose.fdwEnum = ACM_FORMATENUMF_OUTPUT;
    // The starting format is used only if the codec manager knows it and it fits the buffer;
    // otherwise the dialog opens without a preselection.
    if (initial && IsValidWFmt(initial) && WFmtSize(initial) <= max) {
        std::memcpy(buffer.data(), initial, WFmtSize(initial));
        if (initial->wFormatTag == WAVE_FORMAT_PCM)
            choose.pwfx->cbSize = 0;
        choose.fdwStyle |= ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    }
    const MMRESULT rc = acmFormatChoose(&choose);
    if (rc == MMSYSERR_NOERROR) {
        // Trims the buffer from the maximum to the real size, but never below a full WAVEFORMATEX,
        // so readers of out can access every header field.
        buffer.resize(
            std::min<size_t>(buffer.size(), std::max<UINT>(WFmtSize(choose.pwfx), sizeof(WAVEFORMATEX))));
        out = std::move(buffer);
        return 1;
    }
    if (rc == ACMERR_CANCELED)
        return 0;
    NewErrorRecord(slot, "ChooseWFmtDlg_2", rc, GetMMErrText(rc),
                   HexDumpText(&choose, sizeof choose) + WFmtDetails(choose.pwfx));
    return -1;
}

namespace {
BOOL CALLBACK FirstFormat(HACMDRIVERID, LPACMFORMATDETAILS details, DWORD_PTR instance, DWORD) {
    auto* found = reinterpret_cast<bool*>(instance);
    *found = details != nullptr;
    return FALSE; // the first one is enough
}
} // namespace

// Looks for a format with the tag found in format, narrowed by flags, and returns 1, 0 for none,
// or -1 on failure. The vector is both request and result: the enumeration writes into it, and it
// stays enlarged to the maximum size afterwards.
int GetQueryWFmt(ErrorSlot& slot, std::vector<BYTE>& format, DWORD flags) {
    const DWORD max = GetMaxSizeWFmt(slot);
    if (max == 0) {
        AddErrorPoint(slot, "GetQueryWFmt_1");
        return -1;
    }
    if (format.size() < sizeof(WAVEFORMATEX))
        format.resize(sizeof(WAVEFORMATEX), 0);
    format.resize(std::max<size_t>(format.size(), max), 0);
    // Taken only after the resizing, which may move the bytes and would invalidate an earlier
    // pointer.
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(format.data());
    ACMFORMATDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = wfx->wFormatTag;
    details.pwfx = wfx;
    details.cbwfx = max;
    bool found = false;
    const MMRESULT rc = acmFormatEnum(nullptr, &details, FirstFormat, reinterpret_cast<DWORD_PTR>(&found),
                                      flags | ACM_FORMATENUMF_WFORMATTAG);
    if (rc == MMSYSERR_NOERROR)
        return found ? 1 : 0;
    NewErrorRecord(slot, "GetQueryWFmt_2", rc, GetMMErrText(rc),
                   HexDumpText(&details, sizeof details) + WFmtDetails(wfx));
    return -1;
}

// ---- texts ----

const char* GetTapiMsgName(DWORD message) {
    // The message number is the index, so the order must follow the TAPI constants: 2 is
    // LINE_CALLSTATE. A name inserted in the middle would mislabel all that follow.
    static const char* const kNames[] = {
        "LINE_ADDRESSSTATE",  "LINE_CALLINFO",     "LINE_CALLSTATE",
        "LINE_CLOSE",         "LINE_DEVSPECIFIC",  "LINE_DEVSPECIFICFEATURE",
        "LINE_GATHERDIGITS",  "LINE_GENERATE",     "LINE_LINEDEVSTATE",
        "LINE_MONITORDIGITS", "LINE_MONITORMEDIA", "LINE_MONITORTONE",
        "LINE_REPLY",         "LINE_REQUEST",      "PHONE_BUTTON",
        "PHONE_CLOSE",        "PHONE_DEVSPECIFIC", "PHONE_REPLY",
        "PHONE_STATE",        "LINE_CREATE",       "PHONE_CREATE",
        "LINE_AGENTSPECIFIC", "LINE_AGENTSTATUS",  "LINE_APPNEWCALL",
        "LINE_PROXYREQUEST",  "LINE_REMOVE",       "PHONE_REMOVE",
    };
    if (message < sizeof kNames / sizeof kNames[0])
        return kNames[message];
    return "Unknown message.";
}

CString DateText(const SYSTEMTIME& time) {
    CString s;
    // Fixed widths with leading zeros make the texts sort by time: month 3, day 7 ends in "0307".
    s.Format("%04i%02i%02i", time.wYear, time.wMonth, time.wDay);
    return s;
}

CString TimeText(const SYSTEMTIME& time) {
    CString s;
    // Hours and minutes only, so 9:05 gives "0905" and two times within one minute give the same
    // text.
    s.Format("%02i%02i", time.wHour, time.wMinute);
    return s;
}
