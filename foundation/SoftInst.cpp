/*
 * Saves the prompt files of an installed version before setup copies new files. StepInstFile1
 * reads the install folder from the registry, gets the installed version through GetInstallVer,
 * finds that version's record with FindVer and copies the files listed there to a backup folder. A
 * failure is shown in a message box whose tag and point number tell which step failed, and the
 * method then answers FALSE.
 */
#include "SoftInst.h"

#include "FileApi.h"
#include "FormatMessage.h"
#include "MsgBoxHook.h"
#include "MyRegKey.h"

namespace {
constexpr const char* kPromptFolder = "SndSys";
constexpr const char* kBackupFolder = "SndSys_bak";

// "Error: %d\r\nPoint: %s", with the system's text and CR LF in front when asked.
void ShowStepError(DWORD code, const char* tag, int point, BOOL withSystemText) {
    CString text;
    if (withSystemText) {
        CString sys = CSoftInst::GetErrorText(code);
        if (!sys.IsEmpty())
            text = sys + "\r\n";
    }
    CString body;
    body.Format("Error: %d\r\nPoint: %s%d", static_cast<int>(code), tag, point);
    text += body;
    dict::ShowMessageBox(nullptr, text, nullptr, MB_OK);
}

BOOL IsFolder(const CString& path) {
    DWORD attr = GetFileAttributes(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsPlainFile(const CString& path) {
    DWORD attr = GetFileAttributes(path);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

CString CSoftInst::GetErrorText(DWORD code) {
    if (code == 0)
        return CString();
    char buffer[512] = {};
    // The insert flag keeps placeholders such as %1 as plain text, since no arguments are passed
    // for them.
    DWORD n = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                            buffer, sizeof buffer, nullptr);
    CString text(n ? buffer : "");
    text.Replace("\r", " ");
    text.Replace("\n", " ");
    text.TrimLeft();
    text.TrimRight();
    return text;
}

BOOL CSoftInst::GetInstallVer(int& major, int& minor) {
    static const char* tag = "CSoftInst::GetInstallVer_";
    CMyRegKey key;
    RegResult r = key.Open(HKEY_LOCAL_MACHINE, GetRegKey() + "\\ProductVersion", KEY_QUERY_VALUE);
    if (r.error != ERROR_SUCCESS) {
        ShowStepError(static_cast<DWORD>(r.error), tag, 1, FALSE);
        return FALSE;
    }
    DWORD maj = 0, min = 0;
    if ((r = key.QueryDWORD("MajorVer", maj)).error != ERROR_SUCCESS) {
        ShowStepError(static_cast<DWORD>(r.error), tag, 2, FALSE);
        return FALSE;
    }
    if ((r = key.QueryDWORD("MinorVer", min)).error != ERROR_SUCCESS) {
        ShowStepError(static_cast<DWORD>(r.error), tag, 3, FALSE);
        return FALSE;
    }
    // Stored only after both reads have succeeded, so on failure the caller's variables keep what
    // they had.
    major = static_cast<int>(maj);
    minor = static_cast<int>(min);
    return TRUE;
}

// The version arguments go unused; the version comes from the registry through GetInstallVer.
BOOL CSoftInst::StepInstFile1(int, int) {
    static const char* tag = "CSoftInst::StepInstFile1_";
    CMyRegKey key;
    RegResult r =
        key.Open(HKEY_LOCAL_MACHINE, GetRegKey(), KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    if (r.error != ERROR_SUCCESS) {
        ShowStepError(static_cast<DWORD>(r.error), tag, 1, FALSE);
        return FALSE;
    }
    CString path;
    r = key.QueryStr("Path", path);
    if (r.error == ERROR_FILE_NOT_FOUND || (r.error == ERROR_SUCCESS && path.IsEmpty()))
        return TRUE; // nothing installed there
    if (r.error != ERROR_SUCCESS) {
        ShowStepError(static_cast<DWORD>(r.error), tag, 2, FALSE);
        return FALSE;
    }
    if (path.Right(1) != "/")
        path += "/";
    const CString backup = path + kBackupFolder;
    if (!IsFolder(path + kPromptFolder))
        return TRUE;
    if (!CreateDirectory(backup, nullptr)) {
        // The code is read before IsFolder runs, because the GetFileAttributes call in there may
        // replace it. ERROR_ALREADY_EXISTS also arises when a plain file has that name, so the
        // folder test decides.
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS || !IsFolder(backup)) {
            ShowStepError(code, tag, 3, TRUE);
            return FALSE;
        }
    }
    int major = 0, minor = 0;
    if (!GetInstallVer(major, minor))
        return FALSE;
    // The search uses this object's edition. An installed version without such a record lists
    // nothing to keep, and setup goes on.
    const CSoftVer* installed = FindVer(major, minor);
    if (!installed)
        return TRUE;
    const CString prefix = CString(kPromptFolder) + "/";
    for (const CSoftFile& f : installed->files) {
        if (f.name.Left(prefix.GetLength()) != prefix) // exact comparison
            continue;
        const CString source = path + f.name;
        if (!IsPlainFile(source))
            continue;
        // "SndSys/a.wav" goes to "SndSys_bak/a.wav". Only the backup folder itself is created, so
        // listed names need to sit directly in "SndSys/".
        const CString target = backup + "/" + f.name.Mid(prefix.GetLength());
        // FALSE lets CopyFile overwrite, so a backup left from an earlier run is replaced instead
        // of stopping setup.
        if (!CopyFile(source, target, FALSE)) {
            ShowStepError(GetLastError(), tag, 4, TRUE);
            return FALSE;
        }
    }
    return TRUE;
}
