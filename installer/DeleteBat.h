#pragma once
// The script that finishes an uninstall after the uninstaller has ended: it waits for the
// uninstaller's process, deletes the files queued (the uninstaller itself), removes the queued
// folders where they are empty, and deletes itself. It lies in the temporary folder.

#include "CString.h"
#include "WinTypes.h"

class CDeleteBat {
public:
    CDeleteBat() = default;
    // Queues a file to delete (the script tries again for a while until it is gone).
    void AddFile(const char* path);
    // Queues a folder to remove when it is empty.
    void AddFolder(const char* path);
    // Writes the script when anything is queued; a failure is recorded and shown, and no script
    // is kept.
    void CreateBatFile();
    // Starts the script (with no window) when one was written.
    void Run();

    // The script's text for the queued lines and the given path of the script; waitPid is the
    // process it waits for first (0: none).
    CString ComposeText(const CString& batPath, DWORD waitPid) const;
    const CString& GetBatPath() const { return m_strBatPath; }
    BOOL IsEmpty() const { return m_strFileLines.IsEmpty() && m_strFolderLines.IsEmpty(); }

    // Whether the script waits for this process to end first (tests that are the process turn it
    // off).
    static BOOL s_waitForUninstaller;
    // A path in single quotes for the shell, with its own single quotes escaped.
    static CString Quote(const char* path);

private:
    int m_nLabel = 0;
    CString m_strFileLines;
    CString m_strFolderLines;
    CString m_strBatPath;
};
