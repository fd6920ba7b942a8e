/*
 * Wraps a menu handle and forwards each operation to the global menu function of the same purpose.
 * An object that creates, loads or attaches a menu owns it until Detach or DestroyMenu. Those from
 * FromHandle and GetSubMenu only refer to one.
 */
#pragma once
// The class library's menu object over an HMENU.

#include "CString.h"
#include "WinUser.h"

class CWnd;

class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    // Two copies would both destroy the same handle.
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Null while no menu is attached.
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    // A temporary object for a menu handle (kept for the handle's life).
    static CMenu* FromHandle(HMENU menu);

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCTSTR text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCTSTR text = nullptr);
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCTSTR text = nullptr);
    BOOL DeleteMenu(UINT position, UINT flags);
    BOOL RemoveMenu(UINT position, UINT flags);
    UINT EnableMenuItem(UINT item, UINT flags);
    UINT CheckMenuItem(UINT item, UINT flags);
    UINT GetMenuState(UINT item, UINT flags) const;
    BOOL SetDefaultItem(UINT item, BOOL byPos = FALSE);
    UINT GetDefaultItem(UINT flags, BOOL byPos = FALSE) const;
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

private:
    // Set only by FromHandle; it keeps the destructor from destroying a menu that belongs to
    // someone else.
    bool m_temporary = false;
};
