#pragma once
// What the main view asks of the application and its main frame. The application installs one
// with CMainView::SetHost; without one the view works alone (the tests, an engine without a
// frame): it makes its own device lists and leaves the frame's parts out.

#include "CString.h"
#include "WinTypes.h"

class CWaveDevs;
class CWDevSet;
class CWSchem;
class CMixerDevs;
class CTapiDevs;
class CHotKeys;

class IMainViewHost {
public:
    virtual ~IMainViewHost() = default;
    // The player-only mode (the player edition started by hand): no recording, no editing.
    virtual BOOL IsPlayerOnly() = 0;
    // Simple mail was loaded at start-up.
    virtual BOOL IsMailLoaded() { return FALSE; }
    // The voice-modem lines were initialised at start-up (null list: none).
    virtual CTapiDevs* GetTapiDevs() { return nullptr; }
    // The device lists made at start-up (null: the view makes its own).
    virtual const CWaveDevs* GetWaveInDevs() { return nullptr; }
    virtual const CWaveDevs* GetWaveOutDevs() { return nullptr; }
    virtual const CMixerDevs* GetMixerDevs() { return nullptr; }
    // The main frame's title: -2 the text, a dash and the program title; other values the
    // percentage prefix of a running operation.
    virtual void SetTitleText(const char* /*text*/, int /*percent*/) {}
    virtual void AddToRecentFileList(const char* /*path*/) {}
    virtual void RemoveRecentFile(const char* /*path*/) {}
    // A command of the main frame's own (Autopause Parameters, Toolbar, Always on Top, Thin
    // View, About, the recent files).
    virtual void OnFrameCommand(UINT /*id*/) {}
    // The general trace file is open.
    virtual BOOL IsGeneralTraceOpen() { return FALSE; }
    // Runs the Sound Activation Wizard modally over the owner with the devices, the temporary
    // folder and the analysis parameters (window, atom, noise peak, speed); the button that ended
    // it (12325 Finish) and the level it found. Without the wizard: 0 (as cancelled).
    virtual int RunStandWiz(HWND /*owner*/, const CWDevSet& /*play*/, const CWSchem& /*scheme*/,
                            const CWDevSet& /*rec*/, const char* /*folder*/, const double* /*params*/,
                            double* /*level*/) {
        return 0;
    }
    // The main frame is the foreground window (the transport buttons then take the focus).
    virtual BOOL IsFrameForeground() { return FALSE; }
    // The program's hot-key table (null: none) and the product's display name.
    virtual CHotKeys* GetHotKeys() { return nullptr; }
    virtual CString GetProdName() { return CString(); }
};
