#pragma once
// What the recording pipeline of a sound file object asks of the main view: its window (the
// stages only post messages to it), the recording device and format, the automatic file names,
// the progress display, the undo list and the fields it shares with the worker threads.

#include "Bookmarks.h"
#include "CString.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <atomic>
#include <memory>

class CMapRecFmts;

// Messages of the recording pipeline to the main view (and one to the main frame), counted from
// the first private window message (WM_USER, 0x0400).
constexpr UINT kRecWmUser = 0x0400;
constexpr UINT WM_RECTHREADEND = kRecWmUser + 2; // a stage ended on a failure
// wParam 0 a part was closed (lParam 0 kept, 1 deleted, 2 its file could not be completed: the error
// is in theLastError), wParam 1 the next part file was opened.
constexpr UINT WM_AUTOSAVEFILE = kRecWmUser + 6;
constexpr UINT WM_BOOKADDED = kRecWmUser + 8;  // wParam the id of an automatic bookmark
constexpr UINT WM_VIEWSTATE = kRecWmUser + 11; // to the main frame: 4 sound pause begins, 1 it ends
// The automation-event message of the main view (wParam the DISPID); the same value as the
// automation server's own name for it.
constexpr UINT WM_RECOLEEVENT = kRecWmUser + 120;

// DISPIDs of the automation events the pipeline raises.
constexpr int RECDISP_SOUNDPART = 9;
constexpr int RECDISP_AUTOSAVE = 10;
constexpr int RECDISP_SOUNDPAUSE = 11;
constexpr int RECDISP_SOUNDRESUME = 12;
constexpr int RECDISP_ABANDON = 13;

// Recording-event bits of a queued block.
constexpr DWORD RECEV_START = 1;
constexpr DWORD RECEV_RESUME_MANUAL = 2;
constexpr DWORD RECEV_STOP = 4;
constexpr DWORD RECEV_RESUME_SOUND = 8;
constexpr DWORD RECEV_PAUSE_MANUAL = 16;
constexpr DWORD RECEV_PAUSE_SOUND = 32;
constexpr DWORD RECEV_RESUME_SKIP = 64;
constexpr DWORD RECEV_PAUSE_CUT = 128;

// Texts of the pipeline.
constexpr UINT IDS_REC_START = 58728;         // "Start Recording"
constexpr UINT IDS_REC_PAUSE_MANUAL = 58730;  // "Pause [manual]"
constexpr UINT IDS_REC_RESUME_MANUAL = 58731; // "Resume [manual]"
constexpr UINT IDS_REC_PAUSE = 58732;         // "Pause"
constexpr UINT IDS_REC_RESUME = 58734;        // "Resume"
constexpr UINT IDS_REC_STOP = 58736;          // "Stop Recording"
constexpr UINT IDS_REC_NOFORMAT = 58836;      // device does not support the format
constexpr UINT IDS_REC_DEVDISABLED = 58755;   // "The '%s' wave device is not enabled."

class WaveSegArray;

// An undo record of the main view (the recording pipeline fills those of its recordings): kind 0
// clear selection, 1 change selection, 2 delete, 3 cut, 4 insert file, 5 paste, 6 insert
// recording, 7 overwrite recording, 8 append recording, 9 to 11 bookmark changes.
struct UndoRec {
    int kind = 0;
    DWORD start = 0;
    DWORD end = 0;
    DWORD zero = 0;
    // The pieces cut out of the sound and kept for the way back (null: none).
    std::shared_ptr<WaveSegArray> segs;
    DWORD selStart = 0xFFFFFFFFu;
    DWORD selEnd = 0xFFFFFFFFu;
    BookChangeArray changes;
};

// Fields of the main view that the recording threads write or read, one word each.
struct RecViewShared {
    std::atomic<int> discardPart{0};
    std::atomic<DWORD> recPos{0};
    std::atomic<long> recBytes{0};
    std::atomic<double> recSeconds{0};
    std::atomic<long> recParts{0};
    // The progress display: step count, current step, step percent.
    std::atomic<int> progressSteps{0};
    std::atomic<int> progressStep{-1};
    std::atomic<int> stepPercent{0};
    // The manual pause (GUI thread only).
    int manualPause = 0;
    FILETIME manualPauseTime{0, 0};
};

class CRecView {
public:
    virtual ~CRecView() = default;
    virtual RecViewShared& RecShared() = 0;
    // Posting is allowed from any thread; sending only on the GUI thread.
    virtual void PostToView(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void SendToView(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The wave-in device (id and name), the recording format and the chain cache.
    virtual int GetRecDevice() = 0;
    virtual CString GetRecDeviceName() = 0;
    virtual const WAVEFORMATEX* GetRecFormat() = 0;
    virtual CMapRecFmts* GetRecFmtMap() = 0;
    // Chooses the next automatic file name (kept by the view, read through GetAutoSaveFile) and
    // advances the name counter; FALSE with a recorded error when none can be made.
    virtual BOOL GetAutoSaveName() = 0;
    virtual void SaveNameCounter() = 0;
    virtual void RestoreNameCounter() = 0;
    virtual void ClearAutoSaveName() = 0;
    virtual void AddRecentFile(const char* path) = 0;
    virtual void RemoveRecentFile(const char* path) = 0;
    virtual void SetTitleText(const char* path, int mode) = 0;
    virtual void RefreshBookList() = 0;
    // Progress display of the drain ("Convert:"): on/off, and the percent of the current step.
    virtual void BeginProgress(BOOL on, UINT textId) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void PushUndo(std::unique_ptr<UndoRec> record) = 0;
    virtual void SetPos(DWORD position, BOOL align, BOOL notify) = 0;
};
