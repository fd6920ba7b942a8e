// Menus: menu bars of top-level windows and popup menus, over QMenuBar and QMenu.

#include "Resource.h"
#include "UiCore.h"

#include <QMenu>
#include <QMenuBar>

#include <cstring>

namespace dict::ui {
namespace {
// One entry of a menu. An entry made with MF_POPUP keeps its submenu in popup and leaves id at 0;
// any other entry keeps its command in id and leaves popup null.
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    HMENU popup = nullptr;
    std::string text;
};
struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};
// Guards g_menus and g_next. It is not recursive, so Get, Locate, Find, SwapStateBits and
// DestroyTree expect the caller to hold it, and code that holds it must not call a menu function
// that locks.
std::mutex g_lock;
// A map keeps its nodes in place, so a Menu pointer survives the creation of other menus and dies
// only when its own entry is erased.
std::map<std::uintptr_t, Menu> g_menus;
// Handles are counter values and not addresses: the first menu gets 0x40000, the next 0x40001. A
// destroyed menu's number is not given out again, so a stale handle finds nothing.
std::uintptr_t g_next = 0x40000;
// Below zero, TrackPopupMenu shows a real menu; from zero up, the value is taken as the user's
// choice.
int g_popupAnswer = -1;

Menu* Get(HMENU h) {
    auto it = g_menus.find(reinterpret_cast<std::uintptr_t>(h));
    return it == g_menus.end() ? nullptr : &it->second;
}

HMENU New(bool popup) {
    std::lock_guard<std::mutex> g(g_lock);
    std::uintptr_t h = g_next++;
    g_menus[h].popup = popup;
    return reinterpret_cast<HMENU>(h);
}

// Finds an item by command (searching popups too) or by position.
bool Locate(HMENU menu, UINT item, UINT flags, Menu*& owner, size_t& index) {
    Menu* m = Get(menu);
    if (!m)
        return false;
    // A position counts in this menu alone; without the flag the search goes by command.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size())
            return false;
        owner = m;
        index = item;
        return true;
    }
    // Depth first: a popup's contents are searched before the entries after it, so the first match
    // in that order wins. The owner returned may therefore be a submenu of the menu passed in.
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (!(m->items[i].flags & MF_POPUP) && m->items[i].id == item) {
            owner = m;
            index = i;
            return true;
        }
        if (m->items[i].popup && Locate(m->items[i].popup, item, flags, owner, index))
            return true;
    }
    return false;
}

// The item Locate finds, or null.
MenuItem* Find(HMENU menu, UINT item, UINT flags) {
    Menu* owner = nullptr;
    size_t index = 0;
    return Locate(menu, item, flags, owner, index) ? &owner->items[index] : nullptr;
}

// Replaces the item's state bits under mask by those of flags; the old bits, or -1 when there
// is no such item.
UINT SwapStateBits(HMENU menu, UINT item, UINT flags, UINT mask) {
    MenuItem* it = Find(menu, item, flags);
    if (!it)
        return static_cast<UINT>(-1);
    // With flags 0x9 (checked, grayed), mask 0x3 and new flags 0x2, the result is 1 and the item
    // keeps 0xA: the check lies outside the mask and stays.
    const UINT old = it->flags & mask;
    it->flags = (it->flags & ~mask) | (flags & mask);
    return old;
}

MenuItem MakeItem(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    MenuItem it;
    // These bits tell a call how to find or treat an item and are no part of its state, so they
    // are not stored.
    it.flags = flags & ~(MF_BYPOSITION | MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE);
    if (flags & MF_POPUP)
        it.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        it.id = static_cast<UINT>(idOrPopup);
    if (!(flags & MF_SEPARATOR) && text)
        it.text = text;
    return it;
}

void DestroyTree(HMENU h) {
    Menu* m = Get(h);
    if (!m)
        return;
    // The list is copied because erasing the menu frees it. Erasing before descending also ends
    // the recursion if a submenu leads back to a menu already visited.
    auto items = m->items;
    g_menus.erase(reinterpret_cast<std::uintptr_t>(h));
    for (auto& it : items)
        if (it.popup)
            DestroyTree(it.popup);
}

QString MenuText(const std::string& s) {
    QString t = Q(s);
    return t.replace('\t', QString("\t"));
}

void Fill(QMenu* qm, HMENU menu, HWND owner);

// Fills a Qt menu from ours just before it opens, after WM_INITMENUPOPUP let the owner update it.
void AddItems(QWidget* target, HMENU menu, HWND owner, bool bar) {
    // Work on a copy and release the lock before touching Qt: filling a nested submenu comes back
    // here and locks again, which would deadlock.
    std::vector<MenuItem> items;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (Menu* m = Get(menu))
            items = m->items;
    }
    // Counts separators too, even on a bar, where none is added, so that it stays the item's
    // position in the HMENU.
    int pos = 0;
    for (auto& it : items) {
        if (it.flags & MF_SEPARATOR) {
            if (auto* qm = qobject_cast<QMenu*>(target))
                qm->addSeparator();
            ++pos;
            continue;
        }
        if (it.flags & MF_POPUP) {
            QMenu* sub = bar ? static_cast<QMenuBar*>(target)->addMenu(MenuText(it.text))
                             : static_cast<QMenu*>(target)->addMenu(MenuText(it.text));
            sub->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
            // Copied for the lambda, which runs long after this loop and its items are gone.
            HMENU popup = it.popup;
            int index = pos;
            // Each opening first lets the owner change the menu, then rebuilds the entries from
            // the stored items. Reversing the two would show the state from before the owner's
            // update.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, popup, owner, index] {
                CallbackScope scope;
                ::SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, 0));
                sub->clear();
                Fill(sub, popup, owner);
            });
            // A submenu on a bar stays empty until it is about to open; one inside a popup is
            // filled at once.
            if (!bar)
                Fill(sub, popup, owner);
            ++pos;
            continue;
        }
        QAction* a = bar ? static_cast<QMenuBar*>(target)->addAction(MenuText(it.text))
                         : static_cast<QMenu*>(target)->addAction(MenuText(it.text));
        a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        // Checkable comes first, since Qt checks only checkable actions. The mark is drawn from
        // MF_CHECKED; a click does not write back to the stored flags.
        a->setCheckable((it.flags & MF_CHECKED) != 0);
        a->setChecked((it.flags & MF_CHECKED) != 0);
        // The command travels with the action: the bar's triggered handler and TrackPopupMenu read
        // it back from here.
        a->setData(it.id);
        if (it.flags & MF_DEFAULT) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
            if (auto* qm = qobject_cast<QMenu*>(target))
                qm->setDefaultAction(a);
        }
        ++pos;
    }
}

void Fill(QMenu* qm, HMENU menu, HWND owner) { AddItems(qm, menu, owner, false); }

} // namespace

void SetPopupMenuAnswer(int id) { g_popupAnswer = id; }

// Brings the window's bar in line with its menu: hides the bar when there is no menu, otherwise
// creates it once and refills it. Does nothing for a window that is not top-level.
void RebuildMenuBar(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || !w->widget || !w->topLevel)
        return;
    QMenuBar* bar = w->widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!w->menu) {
        if (bar)
            bar->hide();
    } else {
        if (!bar) {
            bar = new QMenuBar(w->widget);
            // Connected only when the bar is created, so a refill does not make one click send
            // several commands. The command is posted, so the owner handles it after Qt's signal
            // has returned.
            QObject::connect(bar, &QMenuBar::triggered, bar, [hwnd](QAction* a) {
                CallbackScope scope;
                ::PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(a->data().toUInt(), 0), 0);
            });
        }
        bar->clear();
        AddItems(bar, w->menu, hwnd, true);
        bar->show();
    }
    // lay the frame out again
    QSize s = w->widget->size();
    // Qt ignores a resize to the current size, so 640x480 goes to 640x481 and back to make real
    // size changes.
    w->widget->resize(s.width(), s.height() + 1);
    w->widget->resize(s);
}
} // namespace dict::ui

using namespace dict::ui;

HMENU CreateMenu() { return New(false); }
HMENU CreatePopupMenu() { return New(true); }

// Destroys the submenus as well. A window that still has this handle as its menu is not told.
BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!Get(menu))
        return FALSE;
    DestroyTree(menu);
    return TRUE;
}

// Only integer resource names are looked up; a string name becomes id 0. No lock is taken here
// because CreateMenu, CreatePopupMenu and AppendMenu each take it.
HMENU LoadMenu(HINSTANCE, LPCSTR name) {
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : 0;
    const MenuRes* r = FindMenuRes(id);
    if (!r) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HMENU top = CreateMenu();
    // The innermost open menu is on top. For popup A, item 1, level end, item 2, the depth goes 1,
    // 2, 2, 1, 1: item 1 lands in A and item 2 in the top menu.
    std::vector<HMENU> stack{top};
    for (int i = 0; i < r->count && !stack.empty(); ++i) {
        const MenuItemRes& it = r->items[i];
        HMENU cur = stack.back();
        if (it.flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            AppendMenu(cur, it.flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), it.text);
            stack.push_back(sub);
            continue;
        }
        // An end record only closes the current level and adds no item. One at the outermost level
        // empties the stack and ends the loop.
        if (it.flags & kMenuLevelEnd) {
            stack.pop_back();
            continue;
        }
        AppendMenu(cur, it.flags, it.id, it.text);
    }
    return top;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* m = Get(menu);
    if (!m)
        return FALSE;
    m->items.push_back(MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* owner = nullptr;
    size_t index = 0;
    // When nothing matches, as with position -1, the item is appended to the given menu. A match
    // by command inserts before that item, in whichever submenu holds it.
    if (!Locate(menu, position, flags, owner, index)) {
        Menu* m = Get(menu);
        if (!m)
            return FALSE;
        m->items.push_back(MakeItem(flags, idOrPopup, text));
        return TRUE;
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), MakeItem(flags, idOrPopup, text));
    return TRUE;
}

// Replaces the whole item, state included: to change the text of a checked item and keep its mark,
// pass MF_CHECKED again.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard<std::mutex> g(g_lock);
    MenuItem* it = Find(menu, position, flags);
    if (!it)
        return FALSE;
    *it = MakeItem(flags, idOrPopup, text);
    return TRUE;
}

// Takes the entry out but leaves its submenu alive, so the caller can still use that handle and
// has to destroy it or attach it elsewhere.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, position, flags, owner, index))
        return FALSE;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

// Unlike RemoveMenu, this destroys the entry's submenu with everything below it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, position, flags, owner, index))
        return FALSE;
    HMENU sub = owner->items[index].popup;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    if (sub)
        DestroyTree(sub);
    return TRUE;
}

// An item is enabled by passing neither state bit. Popups pick the change up when next opened; an
// entry directly on a bar needs DrawMenuBar.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> g(g_lock);
    return SwapStateBits(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> g(g_lock);
    return SwapStateBits(menu, item, flags, MF_CHECKED);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> g(g_lock);
    const MenuItem* found = Find(menu, item, flags);
    if (!found)
        return static_cast<UINT>(-1);
    const MenuItem& it = *found;
    UINT s = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_DEFAULT);
    // A submenu's item count goes above the low byte: a grayed popup with 3 items gives 0x10 + 0x1
    // + 0x300 = 0x311. A lookup by command skips popup entries, so this happens only by position.
    if (it.popup)
        if (Menu* sub = Get(it.popup))
            s |= static_cast<UINT>(sub->items.size()) << 8;
    return s;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPos) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* m = Get(menu);
    if (!m)
        return FALSE;
    // The size stands for "no item". Passing -1 keeps it, and the loop below then clears every
    // default; an item that is not found returns before the old default is touched.
    size_t index = m->items.size();
    if (item != static_cast<UINT>(-1)) {
        // Looks at this level only. The loop runs on after a match, so the last of several equal
        // commands wins.
        for (size_t i = 0; i < m->items.size(); ++i)
            if (byPos ? i == item : (!m->items[i].popup && m->items[i].id == item))
                index = i;
        if (index == m->items.size())
            return FALSE;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (i == index)
            m->items[i].flags |= MF_DEFAULT;
        else
            m->items[i].flags &= ~static_cast<UINT>(MF_DEFAULT);
    }
    return TRUE;
}

// Asked by command, a default entry that opens a submenu gives -1, just as when there is no
// default.
UINT GetMenuDefaultItem(HMENU menu, UINT byPos, UINT) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* m = Get(menu);
    if (!m)
        return static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].flags & MF_DEFAULT)
            return byPos ? static_cast<UINT>(i) : m->items[i].popup ? static_cast<UINT>(-1) : m->items[i].id;
    return static_cast<UINT>(-1);
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* m = Get(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* m = Get(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size()))
        return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    return it.popup ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> g(g_lock);
    Menu* m = Get(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size()))
        return nullptr;
    return m->items[static_cast<size_t>(position)].popup;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    std::lock_guard<std::mutex> g(g_lock);
    const MenuItem* it = Find(menu, item, flags);
    if (!it)
        return 0;
    const std::string& t = it->text;
    // Without a buffer the result is the full length, terminator not counted, so a caller can size
    // one.
    if (!buffer || size <= 0)
        return static_cast<int>(t.size());
    // Leaves room for the terminator: a 10-character text and size 4 copy 3 characters and return
    // 3.
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, t.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// The menu that was set before is not destroyed and stays with the caller. A null menu hides the
// bar.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    auto w = Find(hwnd);
    if (!w || !w->topLevel)
        return FALSE;
    w->menu = menu;
    RebuildMenuBar(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    RebuildMenuBar(hwnd);
    return TRUE;
}

// With TPM_RETURNCMD the result is the chosen command, or 0 if none; otherwise it is TRUE even
// when the user picks nothing, and a choice arrives later as WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!Find(owner)) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent before the items are read, so the owner's updates appear in the menu. A preset answer
    // does not skip it.
    if (!(flags & TPM_NONOTIFY))
        SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    int chosen = 0;
    if (g_popupAnswer >= 0) {
        chosen = g_popupAnswer;
    } else {
        QMenu qm;
        AddItems(&qm, menu, owner, false);
        CallbackScope scope;
        QAction* a = qm.exec(QPoint(x, y));
        chosen = a ? static_cast<int>(a->data().toUInt()) : 0;
    }
    if (flags & TPM_RETURNCMD)
        return chosen;
    if (chosen)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

// ---- CMenu ----
#include "Menu.h"
#include "Wnd.h"

namespace {
std::map<HMENU, std::unique_ptr<CMenu>>& TempMenus() {
    static std::map<HMENU, std::unique_ptr<CMenu>> m;
    return m;
}
} // namespace

// A temporary object only refers to its menu; any other destroys it. Call Detach first if the menu
// has to outlive the object.
CMenu::~CMenu() {
    if (m_hMenu && !m_temporary)
        ::DestroyMenu(m_hMenu);
}

// Returns the same object for the same handle each time. The map owns it, so callers must not
// delete it. Entries stay after their menu is destroyed, which is harmless to later menus because
// handles are not reused.
CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu)
        return nullptr;
    auto& t = TempMenus();
    auto& slot = t[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
        slot->m_temporary = true;
    }
    return slot.get();
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenu(nullptr, MAKEINTRESOURCE(id))); }
BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    BOOL ok = ::DestroyMenu(m_hMenu);
    // Cleared so that the destructor does not destroy the handle a second time.
    m_hMenu = nullptr;
    return ok;
}
// A null handle, such as from a failed load, is refused and the old one kept. A valid one
// overwrites the old without destroying it.
BOOL CMenu::Attach(HMENU menu) {
    if (!menu)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) { return ::AppendMenu(m_hMenu, flags, id, text); }
BOOL CMenu::InsertMenu(UINT pos, UINT flags, UINT_PTR id, LPCTSTR text) {
    return ::InsertMenu(m_hMenu, pos, flags, id, text);
}
BOOL CMenu::ModifyMenu(UINT pos, UINT flags, UINT_PTR id, LPCTSTR text) {
    return ::ModifyMenu(m_hMenu, pos, flags, id, text);
}
BOOL CMenu::DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
BOOL CMenu::RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
UINT CMenu::EnableMenuItem(UINT item, UINT flags) { return ::EnableMenuItem(m_hMenu, item, flags); }
UINT CMenu::CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
BOOL CMenu::SetDefaultItem(UINT item, BOOL byPos) {
    return ::SetMenuDefaultItem(m_hMenu, item, byPos ? 1u : 0u);
}
UINT CMenu::GetDefaultItem(UINT flags, BOOL byPos) const {
    return ::GetMenuDefaultItem(m_hMenu, byPos ? 1u : 0u, flags);
}
// A menu that does not exist gives -1, which turns into the largest UINT here; check for it before
// looping.
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    // The first call measures, the second copies: "Open" gives 4, a buffer of 5 with the
    // terminator, then a cut back to 4. A missing item gives 0 and an empty text.
    int n = ::GetMenuString(m_hMenu, item, nullptr, 0, flags);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    ::GetMenuString(m_hMenu, item, buf.data(), n + 1, flags);
    buf.resize(static_cast<size_t>(n));
    text = CString(buf);
    return n;
}
CMenu* CMenu::GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
