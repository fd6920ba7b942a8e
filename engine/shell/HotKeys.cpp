/*
 * Keeps a list of commands with their key codes, moves it to and from an option node and registers
 * it with the system. The constructor fills entries and defaults in step, so one index serves
 * both, and lookups by command id go through FindCmd to that index. Load and SetCode change only
 * the stored codes, so a new code takes effect after Unregister and Register. HandOverHotKeys
 * gives the keys up when a window closes.
 */
#include "HotKeys.h"

#include "BushNode.h"
#include "HotKey.h"
#include "Remote.h"

#include <cstring>
#include <strings.h>

BOOL HotKeyEntry::Register(HWND wnd) {
    if (m_wCode == 0)
        return FALSE;
    UINT mods = ConvHotKeyMods(m_wCode >> 8);
    UINT vk = m_wCode & 0xFF;
    // Only the latest window is remembered, so an entry that is already registered must be
    // unregistered first.
    m_hWnd = RegisterHotKey(wnd, m_wCmd, mods, vk) ? wnd : nullptr;
    return m_hWnd != nullptr;
}

void HotKeyEntry::Unregister() {
    // If the system refuses, the window is kept, so the entry still counts as registered and a
    // later call can try again.
    if (m_hWnd && UnregisterHotKey(m_hWnd, m_wCmd))
        m_hWnd = nullptr;
}

CHotKeys::CHotKeys(LPCTSTR optionName, const HotKeyDef* defaults, int count)
    : m_strOptName(optionName ? optionName : "") {
    for (int i = 0; defaults && i < count; ++i) {
        m_Defaults.push_back(defaults[i]);
        CString text;
        text.LoadString(defaults[i].nTextId);
        m_Entries.push_back(std::make_unique<HotKeyEntry>(defaults[i].wCmd, text));
    }
}

CHotKeys::~CHotKeys() {
    // Destroying the entries also unregisters their keys.
    m_Entries.clear();
}

int CHotKeys::Load(const BushPack* pack) {
    if (!pack)
        return 0;
    const WORD kNotLoaded = 0xFFFF;
    // 0 cannot mark a missing value, because a saved 0 means that the command has no key.
    for (auto& e : m_Entries)
        e->m_wCode = kNotLoaded;
    if (const BushNode* node = pack->FindNode(m_strOptName); node && node->Type() == BUSH_INT)
        for (LONG v : node->Ints()) {
            // 0x00030652 splits into command 3 and code 0x0652. Commands not in this list are
            // skipped, and of duplicates the last one wins.
            int i = FindCmd(static_cast<WORD>(static_cast<DWORD>(v) >> 16));
            if (i >= 0)
                m_Entries[static_cast<size_t>(i)]->m_wCode = static_cast<WORD>(v & 0xFFFF);
        }
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i]->m_wCode == kNotLoaded)
            m_Entries[i]->m_wCode = m_Defaults[i].wDefCode;
    return GetCount();
}

void CHotKeys::Save(BushPack* pack) const {
    if (!pack)
        return;
    std::vector<LONG> values;
    for (auto& e : m_Entries)
        values.push_back(static_cast<LONG>((static_cast<DWORD>(e->m_wCmd) << 16) | e->m_wCode));
    pack->AddNode(std::make_unique<BushNode>(m_strOptName, values.data(), static_cast<int>(values.size())));
}

int CHotKeys::Register(HWND wnd) {
    // A key that cannot be registered does not stop the rest. The count returned covers all
    // entries, so success is read from IsRegistered.
    for (auto& e : m_Entries)
        e->Register(wnd);
    return GetCount();
}

void CHotKeys::Unregister() {
    for (auto& e : m_Entries)
        e->Unregister();
}

void CHotKeys::SetCode(int index, WORD code) {
    if (Valid(index))
        m_Entries[static_cast<size_t>(index)]->m_wCode = code;
}

WORD CHotKeys::GetCode(int index) const {
    return Valid(index) ? m_Entries[static_cast<size_t>(index)]->m_wCode : 0;
}

WORD CHotKeys::GetDefCode(int index) const {
    return Valid(index) ? m_Defaults[static_cast<size_t>(index)].wDefCode : 0;
}

CString CHotKeys::GetText(int index) const {
    return Valid(index) ? m_Entries[static_cast<size_t>(index)]->m_strText : CString();
}

BOOL CHotKeys::IsRegistered(int index) const {
    return Valid(index) && m_Entries[static_cast<size_t>(index)]->m_hWnd != nullptr;
}

int CHotKeys::FindCmd(WORD cmd) const {
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i]->m_wCmd == cmd)
            return static_cast<int>(i);
    return -1;
}

WORD CHotKeys::GetCmdCode(WORD cmd) const {
    // An unknown command becomes index -1, which GetCode answers with 0.
    return GetCode(FindCmd(cmd));
}
CString CHotKeys::GetCmdText(WORD cmd) const {
    return GetText(FindCmd(cmd));
}
BOOL CHotKeys::IsCmdRegistered(WORD cmd) const {
    return IsRegistered(FindCmd(cmd));
}

BOOL IsHotKeyAllowed(WORD code) {
    static const WORD kTaken[] = {0x0241, 0x0243, 0x0246, 0x024E, 0x024F, 0x0253,
                                  0x0256, 0x0258, 0x0259, 0x025A, 0x092D, 0x0A2D};
    for (WORD t : kTaken)
        if (t == code)
            return FALSE;
    return TRUE;
}

UINT ConvHotKeyMods(UINT flags) {
    // The flags cannot be passed straight on, as shift is 1 here but 4 for the system, and alt is
    // 4 here but 1 there.
    UINT out = flags & ~0x0Fu; // higher bits pass unchanged
    if (flags & 0x01)
        out |= MOD_SHIFT;
    if (flags & 0x02)
        out |= MOD_CONTROL;
    if (flags & 0x04)
        out |= MOD_ALT;
    return out; // the extended-key flag (8) is dropped
}

std::vector<HotKeyDef> MakeDefHotKeys(BOOL playerOnly, LPCTSTR editionCode) {
    // Positions are not command ids: index 1 is command 3, or command 2 when the player-only list
    // leaves 3 out.
    static const HotKeyDef kAll[] = {
        {1, 0x0679, 58593},  {3, 0x0652, 58595},  {2, 0x0650, 58594},  {4, 0x0654, 58596},
        {5, 0x0655, 58597},  {6, 0x0C24, 58598},  {7, 0x0C21, 58599},  {8, 0x0C23, 58600},
        {9, 0x0C22, 58601},  {10, 0x0644, 58602}, {11, 0x064E, 58603}, {12, 0x0649, 58604},
        {13, 0x0671, 58605}, {14, 0x0651, 58606},
    };
    bool noBookmarks = false;
    for (const char* e : {"ALKOR", "EVLAN", "FOTRA", "GUNT"})
        if (editionCode && ::strcasecmp(editionCode, e) == 0)
            noBookmarks = true;
    std::vector<HotKeyDef> out;
    for (const HotKeyDef& d : kAll) {
        if (d.wCmd == 3 && playerOnly)
            continue;
        if ((d.wCmd == 13 || d.wCmd == 14) && noBookmarks)
            continue;
        out.push_back(d);
    }
    return out;
}

HWND HandOverHotKeys(CHotKeys& keys, HWND mainWnd, LPCTSTR mainClass) {
    // Comes first because a key combination can have only one holder, and the window told below
    // may register the same ones.
    keys.Unregister();
    if (!mainClass || !*mainClass)
        return nullptr;
    struct Find {
        HWND self;
        const char* cls;
        HWND found;
    } f{mainWnd, mainClass, nullptr};
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Find*>(l);
            // Windows of other processes are passed over here, so that one in this process is
            // preferred. They are tried only if none is found.
            if (h == p->self || dict::ui::IsRemoteHandle(h))
                return TRUE;
            char cls[256] = {};
            if (GetClassName(h, cls, sizeof cls) > 0 && ::strcasecmp(cls, p->cls) == 0) {
                p->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    if (!f.found)
        for (HWND h : dict::ui::RemoteWindowsOfClass(mainClass))
            if (h != mainWnd) {
                f.found = h;
                break;
            }
    if (f.found && PostMessage(f.found, WM_HKREGISTER, 0, 0))
        return f.found;
    return nullptr;
}
