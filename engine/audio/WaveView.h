#pragma once
// What a sound file object asks of the view that shows it. The main view implements it; a sound
// without a view (insert, append, convert and paste sources) has none.

#include "CString.h"
#include "WinTypes.h"

class CWaveView {
public:
    virtual ~CWaveView() = default;
    // The user asked for exclusive opening of sound files.
    virtual BOOL IsExclusiveOpen() const = 0;
    // The selected range [start, end) in bytes of the file format.
    virtual void GetSelection(DWORD& start, DWORD& end) const = 0;
    // A recording runs.
    virtual BOOL IsRecording() const = 0;
    // The file that an automatic save records into.
    virtual CString GetAutoSaveFile() = 0;
    // Progress of a long operation: more steps, the next step, percent of the current step.
    virtual void ProgressAddSteps(int count) = 0;
    virtual void ProgressNextStep() = 0;
    virtual void ProgressSet(int percent) = 0;
    // Shows (on) or hides the progress display with a string-table text.
    virtual void BeginProgress(BOOL /*on*/, UINT /*textId*/) {}
    // A background file operation ended (posted to the view's thread by the view).
    virtual void PostWaitThreadEnd(BOOL success) = 0;
    // An insert or a paste moved bookmarks (posted to the view's thread by the view).
    virtual void PostBooksChanged() {}
    // The recording side of the view; null for a view that does not record.
    virtual class CRecView* GetRecView() { return nullptr; }
    // The playback device set: the wave-out device id (-1: the wave mapper) and the device's name.
    virtual int GetPlayDevId() const { return -1; }
    virtual CString GetPlayDevName() const { return CString(); }
    // The view's position in bytes of the file format, and setting it (align: to the sound's
    // blocks and length; notify: the bookmark list follows).
    virtual DWORD GetViewPos() const { return 0; }
    virtual void SetViewPos(DWORD /*position*/, BOOL /*align*/, BOOL /*notify*/) {}
};
