#pragma once
// Small routines for paths, files and folders: splitting a path, existence and attribute
// tests, finding a sound file whose extension was left out, the temporary and current
// folders, creating (and removing again) a whole chain of folders, the folder browser,
// adding or removing a trailing "/", the free-disk-space warning and the text of a byte count.
//
// Paths are POSIX paths: the drive part is always empty, an absolute path begins with "/".
// Only CreateFoldUp and RemoveFoldUp record failures in theLastError; the others report by
// their result.

#include "CString.h"
#include "File.h"
#include "WinTypes.h"

// The parts of a path, as the platform's path splitting gives them.
struct PathParts {
    CString drive;    // always empty here
    CString dir;      // directory with its trailing "/" ("/dict/in/")
    CString name;     // file name without extension ("note")
    CString ext;      // extension with its dot (".wav")
    CString driveDir; // drive and directory joined
    CString nameExt;  // name and extension joined
};

PathParts SplitPath(const char* path);

BOOL IsDirExist(const char* path);
BOOL IsFileExist(const char* path);
// TRUE when FindFirstFile finds anything for the path (wildcards allowed).
BOOL IsFindFile(const char* path);
BOOL IsFileReadOnly(const char* path);

// Sound-file extensions tried by FindSoundFile, in this order.
constexpr DWORD SNDEXT_WAV = 0x01;
constexpr DWORD SNDEXT_MP3 = 0x02;
constexpr DWORD SNDEXT_VOX = 0x04;
constexpr DWORD SNDEXT_DSS = 0x08;
constexpr DWORD SNDEXT_DCR = 0x10;
// TRUE when the name exists as it is (extFound empty) or, when it has no real extension, with
// one of the masked extensions (extFound then holds what was added: ".mp3", or "mp3" after a
// name ending in a dot). extFound needs room for 5 characters.
BOOL FindSoundFile(const char* name, DWORD mask, char* extFound);

// The temporary folder (with its trailing "/") in its long form.
CString GetTempFolder();
// The current directory; "." when the system gives an empty one.
CString GetCurDir();

// Location tags of the folder-chain routines.
constexpr const char* kTagFoldBadPath = "K7Q2FOLDUPBADPATH001";
constexpr const char* kTagFoldCreateLevel = "K7Q2FOLDUPMKLEVEL002";
constexpr const char* kTagFoldRemove = "K7Q2FOLDUPRMLEVEL003";

// Creates every missing level of an absolute folder path; levelsMade (may be null) receives the
// number of levels made (0 when the folder existed). On failure the levels made are removed again.
BOOL CreateFoldUp(const char* path, int* levelsMade);
// Removes the folder, then its parents, at most `levels` folders, never the root.
BOOL RemoveFoldUp(const char* path, int levels);

namespace dict {
// The folder browser, installed by the window layer: shows the browser starting at folder and
// returns TRUE with the chosen folder in it.
using BrowseFolderFn = BOOL (*)(HWND owner, const char* title, CString& folder);
void SetBrowseFolderHook(BrowseFolderFn fn);
} // namespace dict
// Without an installed browser the result is FALSE.
BOOL BrowseFolder(HWND owner, const char* title, CString& folder);

// Copies source into dest with a trailing "/" added (mode 0) or removed (mode 1). Nothing
// happens for a null source or dest or a size of 0; a result that does not fit leaves dest empty.
void SetTrailSlash(const char* source, int mode, char* dest, int size);

// The format for AskRetryFileErr when the disk is full.
constexpr UINT IDS_FREE_DISK_RETRY = 58675;

// Retry/Cancel warning: the exception's text, CR LF, and format (one %s) filled with the size
// text of count ("some" when 0). Returns IDRETRY or IDCANCEL.
int AskRetryFileErr(const CFileException* e, const char* format, DWORD count);

// "853 bytes", "1,50KB", "2,25MB", "1,00GB"; with withBytes " (1 536 bytes)" is added.
CString SizeToText(ULONGLONG count, BOOL withBytes);
