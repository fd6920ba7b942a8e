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
class CFootMap;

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
    // Runs the Debug dialog over the program's trace files (nothing without a host).
    virtual void RunDebugDlg(CWnd* /*parent*/) {}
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
    // The main frame stays above other windows (Always on Top) or not.
    virtual void SetFrameTopMost(BOOL /*on*/) {}
    // The GUI thread takes the priority of the options again.
    virtual void ApplyPriority() {}
    // The application's open dialog titled by the string id; FALSE when cancelled. Without a
    // host the view shows the plain open dialog.
    virtual BOOL DoOpenFileDlg(CString& path, UINT titleId);
    // The clipboard format registered at start-up for the view's own sound pieces (0: none yet).
    virtual UINT GetClipFormat() { return 0; }
    // The key text of a command in the accelerator table ("" without one).
    virtual CString GetAccelKeyText(UINT /*cmd*/) { return CString(); }
    // The text of a command's item in the main menus.
    virtual void SetMenuText(UINT /*id*/, const char* /*text*/) {}
    // Flashes the main window until the user turns to it.
    virtual void StartFlash() {}
    // The owner window of the view's modal windows.
    virtual HWND GetSafeOwner() { return nullptr; }
    // The program's hot-key table (null: none) and the product's display name.
    virtual CHotKeys* GetHotKeys() { return nullptr; }
    virtual CString GetProdName() { return CString(); }
    // The main frame's instance lock of a minimise mode (1 tray, 2 hidden), null without one.
    virtual HANDLE GetInstanceLock(int /*mode*/) { return nullptr; }
    // The frame takes the size of the view and its bars (after the form changed its size).
    virtual void FitFrameToView() {}
    // Opens (TRUE) or closes the bookmark window; FALSE when it cannot be opened.
    virtual BOOL ShowBookWnd(BOOL /*show*/) { return FALSE; }
    // The markers panel was shown or hidden: the frame's menu follows it.
    virtual void OnMarkPanel(BOOL /*shown*/) {}
    // The thin frame's window while it is open, else null.
    virtual HWND GetThinFrame() { return nullptr; }
    // The pedal registry of the process (null: the view keeps one of its own).
    virtual CFootMap* GetFootMap() { return nullptr; }
    // The main frame's tool-tip table: a command's text ("" when it has none), and a text set
    // for it (with its key appended) or its template filled with an argument.
    virtual CString GetTipText(UINT /*cmd*/) { return CString(); }
    virtual void SetTipText(UINT /*cmd*/, const char* /*text*/) {}
    virtual void SetTipFormatted(UINT /*cmd*/, const char* /*argument*/) {}
    // Appends the keys of the main window's table to a menu's items ("&New\tF2").
    virtual void AddAccelTexts(HMENU /*menu*/) {}
    // The active profile's name when the options work with profiles ("" without profiles).
    virtual CString GetProfileTipName() { return CString(); }
};
