#pragma once
// The Save As dialog of the open sound: the file dialog with the format that will be written
// under its own controls (and a button to change it), the extension kept in step with the file
// type, and the name checks made before it closes.

#include "CString.h"
#include "WinTypes.h"

#include <functional>

class CWaveFile;

// Modes of the next run: 0 the whole sound; bit 0 a part of it (the sound's own file is no
// valid target); bit 1 the name field asks for a prefix and extensions are left alone.
constexpr int SAVEAS_WHOLE = 0;
constexpr int SAVEAS_PART = 1;
constexpr int SAVEAS_PREFIX = 2;
void SetSaveAsMode(int mode);
int GetSaveAsMode();

// What the name check knows of the sound.
struct SaveAsFacts {
    int mode = 0;
    BOOL saveFmtMP3 = FALSE;    // the format to write is MPEG layer-3
    BOOL targetMP3File = FALSE; // ... written as a plain MP3 file
    BOOL mp3TagInUse = FALSE;   // the target's ID3 tag is used and holds something
    BOOL hasNotes = FALSE;
    BOOL hasBooks = FALSE;
    CString ownPath; // the sound's own file
};

// The checks of a chosen path before the dialog closes. The path gets its extension when it has
// none. ask shows a question or a warning (MB_ flags) and gives the answer. TRUE: the path is
// accepted.
BOOL CheckSaveAsPath(CString& path, const SaveAsFacts& facts,
                     const std::function<int(const CString& text, UINT type)>& ask);

class CSaveAsDlg {
public:
    CSaveAsDlg(CWaveFile* sound, const char* fileName, const char* title = nullptr,
               const char* folder = nullptr);
    // IDOK with a path chosen; otherwise the sound's save format is dropped (none chosen).
    INT_PTR DoModal();
    CString GetPathName() const { return m_path; }

    CWaveFile* GetSound() const { return m_sound; }
    SaveAsFacts Facts() const;
    // The dialog that is showing (null when none), and its window.
    static CSaveAsDlg* Running();
    HWND GetDialogWnd() const { return m_dlg; }
    // The child dialog of the format texts and buttons.
    HWND GetExtraWnd() const { return m_extra; }
    void SetDialogWnd(HWND dlg, HWND extra) {
        m_dlg = dlg;
        m_extra = extra;
    }

private:
    CWaveFile* m_sound;
    HWND m_dlg = nullptr;
    HWND m_extra = nullptr;
    CString m_fileName, m_title, m_folder, m_path;
};

// The hook of the file dialog (its child dialog's procedure).
UINT_PTR DlgFileSaveAsMessProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
