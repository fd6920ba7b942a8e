#pragma once
// What the automation object reads of the main view and the main frame: the two windows it
// sends its requests to and the view's state that some methods read directly. The main view
// implements it and the application installs it on the server holder.

#include "WinTypes.h"

class CWaveFile;

class IServerView {
public:
    virtual ~IServerView() = default;
    // The active view of the application's main window (requests go there); null when none.
    virtual HWND GetViewWnd() = 0;
    // The main window (the tray requests go there); null when none.
    virtual HWND GetFrameWnd() = 0;
    virtual BOOL IsPlaying() = 0;
    virtual BOOL IsRecording() = 0;
    virtual BOOL IsPaused() = 0;
    // The current sound; null when none.
    virtual CWaveFile* GetWaveFile() = 0;
    virtual void SetExclusiveOpen(BOOL exclusive) = 0;
    virtual BOOL GetExclusiveOpen() = 0;
    // The position in seconds with one decimal; 0 without a sound.
    virtual double GetPosSec() = 0;
    // The counters of the current recording (reset when a recording starts).
    virtual double GetRecSeconds() = 0;
    virtual DWORD GetRecBytes() = 0;
    virtual DWORD GetRecParts() = 0;
    // The main frame's tray state (1: shown as a tray icon).
    virtual int GetTrayState() = 0;
};
