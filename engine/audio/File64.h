#pragma once
// The engine's file class: a CFile with 64-bit positions, the full path kept as its name, an Open
// and a Close that may be called in any state, and numbered temporary files
// ("<folder>/<prefix><n><ext>", the first n from 1 to 999 whose file can be created new).

#include "CString.h"
#include "File.h"
#include "WinTypes.h"

#include <memory>
#include <vector>

namespace dict {
class ShareEntry;
}

// Flags of CFile64::CreateTemp (combinable).
constexpr DWORD TEMPF_DELETE_ON_CLOSE = 0x1; // the file vanishes when its handle is closed
constexpr DWORD TEMPF_NOT_INDEXED = 0x2;     // kept out of content indexing (no effect here)
constexpr DWORD TEMPF_NO_COMPRESS = 0x4;     // no file-system compression (no effect here)

class CFile64 : public CFile {
public:
    CFile64();
    ~CFile64() override;

    virtual const char* GetRuntimeClassName() const { return "CFile64"; }

    // Closes any open handle, then opens the full path of name; FALSE with *error filled (its file
    // name the full path). Never throws.
    BOOL Open(const char* name, UINT openFlags, CFileException* error = nullptr) override;
    // Closes when open; the name is emptied in every case.
    void Close() override;
    void Abort() override;

    // Moves the file pointer by the signed 64-bit distance high:low from origin (CFile::begin,
    // current, end); returns the new position. Throws CFileException*.
    virtual ULONGLONG Seek64(DWORD low, LONG high, UINT origin);
    virtual ULONGLONG SeekToEnd64();
    virtual ULONGLONG GetPosition64();
    // The length; the file pointer is kept.
    virtual ULONGLONG GetLength64();
    // The file ends at high:low and the file pointer stays there. Throws CFileException*.
    virtual void SetLength64(DWORD low, LONG high);
    virtual BOOL IsOpen() const { return m_fd >= 0; }
    // Creates a numbered temporary file (see above) with read and write access and no sharing;
    // returns 0, or the Win32 code of the failure (ERROR_FILE_EXISTS when all 999 names are
    // taken) with the file closed and the last name tried as its name.
    virtual DWORD CreateTemp(const char* folder, const char* prefix, const char* ext, DWORD flags);
    // Takes other's handle and name; other is left closed without its handle being closed.
    virtual void Attach(CFile64* other);
    // Shares other's handle (both objects may close it); the name is other's path.
    virtual void AttachFile(CFile* other);
    // Forgets the handle without closing it and empties the name.
    virtual void Detach();

    // Write, then a flush to the disk after every 200000 bytes or so.
    void WriteFlush(const void* buffer, UINT count);
    DWORD GetWriteCount() const { return m_writeCount; }
    // Starts the disk's writes of what came before the file pointer since the last start, once
    // that is a few megabytes, and returns without waiting for them: a long file written this way
    // goes to the disk while it is being written, and the flush that makes it durable at the end
    // waits for little more than its last megabytes.
    void StartWriteBack();

    // The full path of name (against the current folder; "." and ".." resolved as text).
    static CString GetFullPath(const char* name);

    void SetFilePath(const char* path) { m_strFileName = path ? path : ""; }

private:
    void DropShare();

    DWORD m_writeCount = 0;
    ULONGLONG m_writeBackFrom = 0; // where the writes StartWriteBack has not started yet begin
    // The share entry of a file made by CreateTemp (Open keeps the one of CFile).
    std::unique_ptr<dict::ShareEntry> m_tempShare;
};

namespace dict::audio {
// The private folder for the engine's temporary files below base (the temporary folder when base
// is empty). A folder of the user's own that nobody else may write to is used as it is; a shared
// one (like /tmp) gets a subfolder "<prefix>-<uid>" of mode 0700, made when missing and refused
// (ERROR_ACCESS_DENIED) when it is not a real folder of the user's with that mode. Returns 0 with
// the folder (no trailing "/") in out, or a Win32 code.
DWORD GetPrivateTempFolder(const char* base, const char* prefix, CString& out);

// The numbered temporary file of a save, a conversion or a recording's spill file, as CreateTemp
// makes it (with its flags) but with this process's id in the name ("<prefix>~<pid>-<n><ext>"),
// so that what other processes left behind never takes the numbers of this one. The first such
// file of a process in a folder is announced in the private temporary folder ("saves/<pid>.<seq>":
// the folder and the name's stem) for as long as the process lives, so that CleanStaleSaveTemps,
// once it has ended, finds what it left there (a finished save has been renamed to its target by
// then). The stale files of dead processes are removed before the first one of a process is made,
// and so are files under this process's own stem that an earlier process of the same id left.
DWORD CreateSaveTemp(CFile64& file, const char* folder, const char* prefix, const char* ext, DWORD flags = 0);

// Removes the temporary files announced by processes that no longer run, with their
// announcements. Returns the number of files removed.
int CleanStaleSaveTemps();

// The work file of an interactive recorder, named as CreateSaveTemp names its files but never
// announced: what a recorder killed in the middle of its work leaves is found again by
// FindLeftWorkFiles, not removed.
DWORD CreateKeptTemp(CFile64& file, const char* folder, const char* prefix, const char* ext, DWORD flags);
// The files "<prefix>~<pid>-<n><ext>" of this user in folder whose process no longer runs, the
// most recently changed first.
std::vector<CString> FindLeftWorkFiles(const char* folder, const char* prefix, const char* ext);
} // namespace dict::audio
