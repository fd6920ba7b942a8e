#pragma once
// Small routines the telephone server's parts share: folder chains, folder sizes, free names,
// deleting files, path parts and trailing slashes, characters a name may not hold, wave formats
// through the codec manager, TAPI message names for traces, date and time texts for names.
//
// Every routine that can fail takes an error slot first, fills it on failure and returns FALSE
// (or the value named); the caller adds its tag and posts the record.

#include "CString.h"
#include "platform/base/File.h"
#include "ErrorRecords.h"
#include "Time.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <vector>

// ---- folders and files ----

// Creates every missing level of an absolute folder path, top down; each level is tried five
// times 100 ms apart, and one that exists meanwhile counts as made. On failure the levels made
// by this call are removed again. Tag "CreateFoldUp_".
BOOL CreateFoldUp(ErrorSlot& slot, const char* path);

// Removes up to levels folders, the path first and then each parent; the root is never removed.
// Tag "RemoveFoldUp_".
BOOL RemoveFoldUp(ErrorSlot& slot, const char* path, int levels);

// The program folder (of the program file) with a trailing slash.
CString GetFoldApp();

// The account a saved recording belongs to, kept with the file itself (an extended attribute),
// so that a caller reaches only his own account's recordings whatever the folder and file names
// say. MarkRecordingOwner answers FALSE where the file system keeps no such attributes.
BOOL MarkRecordingOwner(const char* path, int recordId);
// TRUE when the file carries the mark of another account; a file without a mark (saved by an
// earlier version, or on a file system without attributes) belongs to whoever its name fits.
BOOL IsRecordingOfOther(const char* path, int recordId);

// The server's own data folder with a trailing slash: "ringmoor" in the layer's data folder
// (under DICTSUITE_ROOT when it is set, else the user's XDG data folder), private to this account.
// The data file, and by default the recordings and the logs, live there, not beside the program.
CString GetFoldData();

// Total size of the entries directly in the folder (sub-folders are not entered); a missing
// folder gives 0 and TRUE. Tag "App::GetSizeFold_".
BOOL GetSizeFold(ErrorSlot& slot, const char* folder, ULONGLONG& size);

// Makes a new file prefix + n + ".tmp" (n = 1..999) in the folder with an exclusive create, so
// no two callers, in any thread or process, get the same name. With an out path the empty file
// stays, holding the name for the caller, who uses it and deletes it; without one it is removed
// at once (a test that the folder can be written). Tag "GetUniqueFileName".
BOOL GetUniqueFileName(ErrorSlot& slot, const char* folder, const char* prefix, CString* path);

// TRUE when the file is deleted or was not there. Tag "App::DeleteFile".
BOOL DeleteAppFile(ErrorSlot& slot, const char* path);

// Reads up to length bytes from the file's position, in pieces the file can take; fewer when
// the file ends first. Throws CFileException as CFile::Read does.
std::vector<BYTE> ReadFileBytes(CFile& file, size_t length);

// ---- paths ----

// The parts of a path: drive (always empty here), directory (with leading and trailing slash
// when the path has one), name, extension (with its point), folder = drive + directory, the
// folder without its trailing slash, name with extension.
struct PathPartsEx {
    CString drive;
    CString dir;
    CString fname;
    CString ext;
    CString fold;
    CString foldNoSlash;
    CString fileName;
};
PathPartsEx SplitPathEx(const char* path);

// flag 1: appends a slash unless the text ends with one; flag 0: removes one trailing slash.
// An empty text stays empty.
void SetTrailSlashStr(CString& text, int flag);
// The same into a buffer: the buffer gets the empty text when the source is empty or the result
// does not fit; it is left alone when an argument is null or the size is 0.
void SetTrailSlashBuf(const char* source, int flag, char* buffer, int size);

// TRUE when the text holds one of *?"<>| anywhere, or ':' anywhere but as its second character.
BOOL HasBadFileChars(const char* text);
// The characters shown to the user as not allowed in names.
const char* GetBadFileChars();

// ---- wave formats ----

// Size of the format structure: 18 for PCM, else 18 + cbSize; 0 for null.
UINT WFmtSize(const WAVEFORMATEX* format);
// TRUE when both exist and are equal: same size and bytes (two PCM formats by their first 14).
BOOL IsEqualWFmt(const WAVEFORMATEX* a, const WAVEFORMATEX* b);
// The codec manager's name of the format's tag, and its description of the format; empty for
// null or a format it does not know.
CString GetWFmtTagText(const WAVEFORMATEX* format);
CString GetWFmtText(const WAVEFORMATEX* format);
// TRUE when the codec manager knows the format.
BOOL IsValidWFmt(const WAVEFORMATEX* format);
// The largest format structure of the installed codecs; 0 with a record on failure.
// Tag "GetMaxSizeWFmt_".
DWORD GetMaxSizeWFmt(ErrorSlot& slot);
// The codec manager's format chooser started on the initial format: 1 with the chosen format in
// out, 0 when cancelled (out empty), -1 with a record (out empty). Tag "ChooseWFmtDlg_".
int ChooseWFmtDlg(ErrorSlot& slot, HWND owner, std::vector<BYTE>& out, const WAVEFORMATEX* initial);
// The first format of the codec manager that matches the fields of the given one (at least 18
// bytes) under the enumeration flags: 1 with it in format (resized to the largest format size),
// 0 when none matches, -1 with a record. Tag "GetQueryWFmt_".
int GetQueryWFmt(ErrorSlot& slot, std::vector<BYTE>& format, DWORD flags);

// ---- texts ----

// The name of a TAPI callback message (0..26); "Unknown message." for others.
const char* GetTapiMsgName(DWORD message);
// "yyyymmdd" and "hhmm" of a time.
CString DateText(const SYSTEMTIME& time);
CString TimeText(const SYSTEMTIME& time);
