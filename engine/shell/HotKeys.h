#pragma once
// The global hot-key commands of the engine with the key assigned to each: loaded from and
// saved to the option "HKValue" of the active profile (an array of (command id << 16) | code),
// and registered as system-wide hot keys on the main frame window (HotKey.h).
//
// A hot-key code is what a hot-key control reports: the virtual key in the low byte, the
// control's modifier flags (shift 1, control 2, alt 4, extended 8) in the high byte; 0 = no key.
//
// How the application uses it:
//   start-up:  theApp.m_pHotKeys = std::make_unique<CHotKeys>("HKValue", defs.data(), n) with
//              defs = MakeDefHotKeys(player-only, edition code); Load(active options); with
//              HKUse, Register(main frame) once the start-up file is open
//   WM_HOTKEY: wParam is the command id (ignore it while m_bDisabled is set)
//   options:   Unregister(); Load(...); with HKUse Register(main frame)
//   closing:   HandOverHotKeys(main frame, main window class): unregisters every key and posts
//              WM_HKREGISTER to another copy's main window, which calls Unregister() and, with
//              HKUse, Register(its own window)

#include "BushPack.h"
#include "CString.h"
#include "WinUser.h"

#include <memory>
#include <vector>

#ifndef WM_HKREGISTER
#define WM_HKREGISTER (WM_USER + 12)
#endif

struct HotKeyDef {
    WORD wCmd;     // command id
    WORD wDefCode; // default hot-key code
    UINT nTextId;  // string id of the command's text
};

class HotKeyEntry {
public:
    HotKeyEntry(WORD cmd, const CString& text) : m_wCmd(cmd), m_strText(text) {}
    ~HotKeyEntry() { Unregister(); }
    HotKeyEntry(const HotKeyEntry&) = delete;
    HotKeyEntry& operator=(const HotKeyEntry&) = delete;

    // Registers the key on the window with the command id; a code of 0 is skipped.
    BOOL Register(HWND wnd);
    void Unregister();

    WORD m_wCmd;
    WORD m_wCode = 0;
    HWND m_hWnd = nullptr; // none = not registered
    CString m_strText;
};

class CHotKeys {
public:
    CHotKeys(LPCTSTR optionName, const HotKeyDef* defaults, int count);
    ~CHotKeys();
    CHotKeys(const CHotKeys&) = delete;
    CHotKeys& operator=(const CHotKeys&) = delete;

    // The number of entries; 0 without a pack.
    int Load(const BushPack* pack);
    void Save(BushPack* pack) const;
    int Register(HWND wnd);
    void Unregister();

    int GetCount() const { return static_cast<int>(m_Entries.size()); }
    void SetCode(int index, WORD code);
    WORD GetCode(int index) const;
    WORD GetDefCode(int index) const;
    CString GetText(int index) const;
    BOOL IsRegistered(int index) const;

    int FindCmd(WORD cmd) const;
    WORD GetCmdCode(WORD cmd) const;
    CString GetCmdText(WORD cmd) const;
    BOOL IsCmdRegistered(WORD cmd) const;

    const CString& GetOptionName() const { return m_strOptName; }

    // Set by the main frame while it is disabled: hot-key messages are ignored meanwhile.
    BOOL m_bDisabled = FALSE;

private:
    bool Valid(int index) const { return index >= 0 && index < GetCount(); }
    std::vector<std::unique_ptr<HotKeyEntry>> m_Entries;
    CString m_strOptName;
    std::vector<HotKeyDef> m_Defaults;
};

// FALSE for the program's own editing shortcuts (Ctrl+A, C, F, N, O, S, V, X, Y, Z,
// Shift+Insert, Ctrl+Insert).
BOOL IsHotKeyAllowed(WORD code);
// A hot-key control's modifier flags as the modifiers of a system-wide registration.
UINT ConvHotKeyMods(UINT flags);

// The default command list of an edition, in the order of the table.
std::vector<HotKeyDef> MakeDefHotKeys(BOOL playerOnly, LPCTSTR editionCode);

// A closing main frame: unregisters every key and posts WM_HKREGISTER to another top-level
// window of the main window class (in this or another copy of the user's), if there is one.
// Returns the window it posted to, or null.
HWND HandOverHotKeys(CHotKeys& keys, HWND mainWnd, LPCTSTR mainClass);
