#pragma once
// What the Options sheet and its pages need of the window that opens them (the main view) and
// of the program around it. The opener gives one to COpt; the defaults stand for a program
// without that part (no hot keys, no foot controls, every right to write the options).

#include "CString.h"
#include "WinTypes.h"

class CAppOptProf;
class CFootMap;
class CHotKeys;
class CMixerDevs;
class CTapiDevs;
class CWaveDevs;

class COptOwner {
public:
    virtual ~COptOwner() = default;
    // The program's option store; the sheet edits a copy of it.
    virtual CAppOptProf* GetOptions() = 0;
    // The player-only mode: no recording pages.
    virtual BOOL IsPlayerOnly() = 0;
    // The window that owns the sheet (the main view) and the one hot keys are registered on.
    virtual HWND GetOwnerWnd() = 0;
    virtual HWND GetMainWnd() { return GetOwnerWnd(); }
    // The program's hot-key table, or null.
    virtual CHotKeys* GetHotKeys() { return nullptr; }
    // The process's foot-pedal registry, or null; the view's own connection (0 none).
    virtual CFootMap* GetFootMap() { return nullptr; }
    virtual int GetFootCtrl() { return 0; }
    virtual void SetFootCtrl(int /*handle*/) {}
    // The next sequential auto-save name scans the folder again.
    virtual void ResetAutoSaveNumber() {}
    // The user may write the options.
    virtual BOOL TestRegAccess() { return TRUE; }
    // Shows theLastError through the application's error report.
    virtual void ReportError() {}
    // The device lists (null: none of that kind).
    virtual const CWaveDevs* GetWaveInDevs() { return nullptr; }
    virtual const CWaveDevs* GetWaveOutDevs() { return nullptr; }
    virtual const CMixerDevs* GetMixerDevs() { return nullptr; }
    // The voice-modem lines recording may go through (null: this edition records without them).
    virtual CTapiDevs* GetTapiDevs() { return nullptr; }
    // The wave-in device id of the view's current recording scheme (-1 none).
    virtual int GetRecWaveId() { return -1; }
    // The product's display name and the program's version (major, minor).
    virtual CString GetProdName() { return CString(); }
    virtual void GetVersion(int& major, int& minor) {
        major = 2;
        minor = 41;
    }
    // The main frame's instance lock of a minimise mode (1 tray, 2 hidden); null when the frame
    // has none.
    virtual HANDLE GetInstanceLock(int /*mode*/) { return nullptr; }
};
