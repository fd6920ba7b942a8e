/*
 * Runs the recorder's main window: it builds the toolbar, the accelerators and two versions of the
 * menu, routes commands, hot keys and files handed over by a second copy, and settles when the
 * window may close. LoadFrame does the set-up, and the accelerator table has to come first because
 * tooltips and menu texts read their key names from it. Commands enter through OnCmdMsg, which
 * keeps the window's own and passes the others to the view functions or the bookmark window.
 * Closing depends on the shared g_WaitState and g_WaitCancel: while a background operation runs,
 * the close is asked about and posted again until the state returns to 0.
 */
#include "MainFrame.h"
#include "ThinView.h"

#include "BookFrame.h"
#include "bookmarksres.h"

#include "AboutBox.h"
#include "HandOver.h"
#include "MainApp.h"
#include "appres.h"

#include "APauseDlg.h"
#include "dialogsres.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MurCore.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "TextHelpers.h"
#include "WndHelpers.h"

#include "Gdi.h"
#include "Remote.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {
// Set by the constructor and cleared by the destructor, so it is null whenever no main frame
// exists; callers of GetMainFrame have to allow for that.
CMainFrame* g_mainFrame = nullptr;

} // namespace

CMainFrame* GetMainFrame() {
    return g_mainFrame;
}

BEGIN_MESSAGE_MAP(CMainFrame, CDockFrame)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_SIZE()
ON_WM_SYSCOMMAND()
ON_WM_ENABLE()
ON_WM_ACTIVATEAPP()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_TRAYNOTIFY, &CMainFrame::OnTrayNotify)
ON_MESSAGE(WM_VIEWSTATE, &CMainFrame::OnViewStateMsg)
ON_MESSAGE(WM_OLETRAYADD, &CMainFrame::OnOleTrayAdd)
ON_MESSAGE(WM_OLETRAYDEL, &CMainFrame::OnOleTrayDel)
ON_MESSAGE(WM_HKREGISTER, &CMainFrame::OnHkRegister)
ON_MESSAGE(WM_APAUSEDLG, &CMainFrame::OnAPauseDlg)
ON_MESSAGE(WM_FCFREEDEV, &CMainFrame::OnFcFreeDev)
ON_MESSAGE(WM_QUERYENDSESSION, &CMainFrame::OnQueryEndSessionMsg)
ON_COMMAND(ID_HELP_ABOUT, &CMainFrame::OnAbout) {
    // Tooltip requests come as WM_NOTIFY from changing control ids, so the entry spans the ids 0
    // to 0xFFFF instead of naming one.
    WM_NOTIFY, static_cast<UINT>(TTN_NEEDTEXT), 0, 0xFFFF, dict::ui::kNotify,
        DICT_THUNK(
            DICT_SELF->OnToolTipText(reinterpret_cast<NMHDR*>(wParam), reinterpret_cast<LRESULT*>(lParam));
            return 0;),
        nullptr
}
, END_MESSAGE_MAP()

      CString CMainFrame::HideAllMutexName(const char* edition) {
    // A null edition gives the bare suffix; edition "AB" gives "AB_mutex_active_hideall". Copies
    // of the same edition therefore meet on the same mutex, while different editions do not
    // disturb each other.
    CString n = edition ? edition : "";
    n += "_mutex_active_hideall";
    return n;
}

CString CMainFrame::SysTrayMutexName(const char* edition) {
    CString n = edition ? edition : "";
    n += "_mutex_active_systray";
    return n;
}

// The automation engine gets an empty placement key and no mutexes, so every later use of
// m_hideAll and m_sysTray has to test for null. Both mutexes are created unowned (FALSE); the
// m_bHold flags tell whether this window has locked them.
CMainFrame::CMainFrame() {
    g_pMainFrame = this;
    g_mainFrame = this;
    const BOOL automation = theApp.IsAutomation();
    m_placementKey = automation ? CString() : theApp.GetProductKey() + "\\ListWnd\\Main";
    m_rcDefault = RECT{100, 100, 0, 0};
    m_rcCascade = theApp.GetOtherMainRect();
    if (!automation) {
        const CString edition = theApp.Product().GetEdition();
        m_hideAll = std::make_unique<CMutex>(FALSE, HideAllMutexName(edition));
        m_sysTray = std::make_unique<CMutex>(FALSE, SysTrayMutexName(edition));
    }
    m_nNormalIcon = theApp.IsPlayerOnly() ? IDI_PLAYER : IDI_NORMAL;
    m_nIconId = m_nNormalIcon;
}

// A held mutex is unlocked before its object is destroyed, so another copy can take it over. The
// global pointers are cleared only if they still refer to this frame, which keeps a newer frame's
// registration intact.
CMainFrame::~CMainFrame() {
    if (m_bHoldSysTray && m_sysTray)
        m_sysTray->Unlock();
    if (m_bHoldHideAll && m_hideAll)
        m_hideAll->Unlock();
    m_sysTray.reset();
    m_hideAll.reset();
    TrayDel();
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
    if (theApp.m_pMainWnd == this)
        theApp.m_pMainWnd = nullptr;
}

// ---------------------------------------------------------------- creation

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CDockFrame::PreCreateWindow(cs))
        return FALSE;
    // The style is replaced, not extended, after the base class has set its own: without
    // WS_THICKFRAME and WS_MAXIMIZEBOX the user can neither drag the border nor maximize the
    // window.
    cs.style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Static because cs.lpszClass keeps a bare pointer to the text, which must still be valid when
    // the window is created after this method has returned.
    static CString cls;
    cls = theApp.Product().GetWndClass(theApp.IsAutomation() ? SOFTCLASS_AUTOMATION : SOFTCLASS_MAIN);
    if (!cls.IsEmpty())
        cs.lpszClass = cls.GetString();
    return TRUE;
}

// Returning -1 makes Windows abandon the creation of the window. The tray data is filled in before
// the first state icon is set, since hWnd and uID identify the icon and WM_TRAYNOTIFY is the
// message its mouse events arrive as.
int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CDockFrame::OnCreate(cs) == -1)
        return -1;
    SetTopMost(theApp.Options().GetBool("ViewAlwaysTop"));
    CreateToolBar();
    m_nid.cbSize = 488;
    m_nid.hWnd = m_hWnd;
    m_nid.uID = 1;
    m_nid.uCallbackMessage = WM_TRAYNOTIFY;
    SetStateIcon(m_nNormalIcon);
    LoadTrayMenu();
    return 0;
}

// Destroys the old menu first, so it can be called again to reload. The automation menu is used
// just as it is in the resource; the steps below apply to the recorder's own menu.
void CMainFrame::LoadTrayMenu() {
    const BOOL automation = theApp.IsAutomation();
    m_trayMenu.DestroyMenu();
    m_trayMenu.LoadMenu(automation ? IDR_OLETRAYMENU : IDR_TRAYMENU);
    if (automation || !m_trayMenu.m_hMenu)
        return;
    HMENU popup = ::GetSubMenu(m_trayMenu, 0);
    if (!popup)
        return;
    // "&Open Main Window" is the default item: the double click on the icon does the same
    ::SetMenuDefaultItem(popup, ID_TRAY_OPEN, FALSE);
    char text[256] = {};
    // The item's resource text serves as the format string and receives the product name, so a
    // translated text must keep exactly the one string placeholder.
    if (::GetMenuString(popup, ID_TRAY_QUIT, text, sizeof text, MF_BYCOMMAND) > 0) {
        CString quit = FormatStr(text, theApp.Product().GetProdName());
        ::ModifyMenu(popup, ID_TRAY_QUIT, MF_BYCOMMAND | MF_STRING, ID_TRAY_QUIT, quit);
    }
    if (theApp.IsPlayerOnly()) {
        RemoveMenuItem(m_trayMenu, 0, ID_AUDIO_STOP);
        RemoveMenuItem(m_trayMenu, 0, ID_AUDIO_PAUSE);
        RemoveMenuItem(m_trayMenu, 0, ID_AUDIO_RECORD);
    }
}

// The order matters: BuildAccelTable fills m_accel, which m_tips and BuildMenus then read, and
// SetFrameMenu can attach a menu only once both have been built. With markers switched off in the
// options the second menu is chosen.
BOOL CMainFrame::LoadFrame(UINT idResource, DWORD defaultStyle, CWnd* parent, CCreateContext* context) {
    if (!CDockFrame::LoadFrame(idResource, defaultStyle, parent, context))
        return FALSE;
    SetTitle(AfxGetAppName());
    SetWindowText(AfxGetAppName());
    BuildAccelTable();
    m_tips.Init(58370, 58425, &m_accel);
    BuildMenus();
    SetFrameMenu(!theApp.Options().GetBool("ViewShowMark"));
    return TRUE;
}

// The bar stays in a local unique_ptr until it is docked, so a failed creation or bitmap load
// destroys it and leaves m_pToolBar unset. The other methods therefore test m_pToolBar before
// using it.
void CMainFrame::CreateToolBar() {
    const BOOL large = theApp.IsLargeFonts();
    auto bar = std::make_unique<CToolBar>();
    DWORD style = WS_CHILD | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;
    if (!theApp.IsEdition("FOTRA"))
        style |= WS_VISIBLE;
    if (!bar->CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT, style, CRect(0, 0, 0, 0), IDW_TOOLBAR) ||
        !bar->LoadToolBar(large ? IDB_TOOLBAR_LARGE : IDB_TOOLBAR))
        return;
    // The index is looked up afresh for each id, because deleting a button shifts those behind it;
    // an id that is not on the bar is skipped.
    auto drop = [&bar](UINT id) {
        int i = bar->CommandToIndex(id);
        if (i >= 0)
            bar->GetToolBarCtrl().DeleteButton(i);
    };
    if (theApp.IsPlayerOnly()) {
        for (UINT id : {ID_FILE_NEW_SOUND, ID_AUDIO_OVERWRITE, ID_AUDIO_APPEND})
            drop(id);
    }
    if (theApp.IsEdition("ALKOR") || theApp.IsEdition("EVLAN") || theApp.IsEdition("FOTRA") ||
        theApp.IsEdition("GUNT")) {
        drop(ID_AUDIO_APAUSE);
        drop(ID_VIEW_THIN);
    }
    // Button size must leave room for the image and its border: 20x20 images get 27x26 buttons,
    // 16x16 images get 23x22.
    if (large) {
        bar->SetSizes(CSize(27, 26), CSize(20, 20));
        bar->SetHeight(29);
    } else {
        bar->SetSizes(CSize(23, 22), CSize(16, 16));
        bar->SetHeight(25);
    }
    CString caption;
    caption.LoadString(58701);
    bar->SetWindowText(caption);
    bar->EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(bar.get());
    m_pToolBar = bar.get();
    m_toolBarOwned = std::move(bar);
    // Restoring comes last, since the saved layout can only be applied to a bar that already
    // exists and is docked. OnClose writes the same "Toolbars\\Tool" section.
    if (!theApp.IsAutomation())
        LoadBarState("Toolbars\\Tool");
}

BOOL CMainFrame::IsToolBarVisible() {
    return m_pToolBar && m_pToolBar->m_hWnd && m_pToolBar->IsWindowVisible();
}

CToolBar* CMainFrame::GetToolBar() {
    return m_pToolBar;
}

// The text is copied into the structure's own buffer, so it outlives the local CString. A longer
// text is cut; strncpy writes no terminator then, hence the explicit zero in the last place.
void CMainFrame::OnToolTipText(NMHDR* nm, LRESULT* result) {
    if (result)
        *result = 0;
    if (!nm)
        return;
    auto* tt = reinterpret_cast<NMTTDISPINFO*>(nm);
    CString text = m_tips.GetText(static_cast<UINT>(nm->idFrom));
    std::strncpy(tt->szText, text.GetString(), sizeof tt->szText - 1);
    tt->szText[sizeof tt->szText - 1] = 0;
    tt->lpszText = tt->szText;
}

// ---------------------------------------------------------------- accelerators and menus

void CMainFrame::BuildAccelTable() {
    // Commands an edition lacks have to leave m_accel before Create turns it into the handle the
    // frame uses. Since the menus and tooltips ask m_accel too, removed keys no longer show up
    // there either.
    m_accel.LoadRes(IDR_MAINFRAME);
    if (theApp.IsPlayerOnly()) {
        for (UINT id :
             {32773u, 32786u, 32787u, 32793u, 32797u, 32821u, 32822u, 32807u, 32803u, 32805u, 32806u})
            m_accel.RemoveCmd(id);
    }
    if (theApp.IsEdition("ALKOR") || theApp.IsEdition("EVLAN") || theApp.IsEdition("FOTRA") ||
        theApp.IsEdition("GUNT")) {
        for (UINT id : {32798u, 32799u, 32787u, 32827u, 32828u})
            m_accel.RemoveCmd(id);
    }
    HACCEL old = m_hAccelTable;
    m_hAccelTable = m_accel.Create();
    (void)old; // the frame's own table belongs to the frame and goes with it
}

// Removes the first item with this id at this menu level and, where needed, one separator, so that
// no double, leading or trailing line remains. A null menu or an absent id changes nothing.
void CMainFrame::RemoveMenuItem(HMENU menu, UINT id) {
    if (!menu)
        return;
    const int n = ::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        if (::GetMenuItemID(menu, i) != id)
            continue;
        auto isSep = [menu](int pos) {
            return (::GetMenuState(menu, static_cast<UINT>(pos), MF_BYPOSITION) & MF_SEPARATOR) != 0;
        };
        // Both neighbours are examined before the deletion, while the positions still hold; the
        // menu's edges count as separators. In [A, sep, X, sep, B] X is at 2, and after it goes
        // the separator at 1 is deleted too, leaving [A, sep, B]. In [X, sep, B] there is nothing
        // before X, so the separator that moved to 0 is deleted.
        const bool beforeSep = i == 0 || isSep(i - 1);
        const bool afterSep = i == n - 1 || isSep(i + 1);
        ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (beforeSep && afterSep) {
            if (i > 0 && isSep(i - 1))
                ::DeleteMenu(menu, static_cast<UINT>(i - 1), MF_BYPOSITION);
            else if (i < n - 1 && ::GetMenuItemCount(menu) > i && isSep(i))
                ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
        }
        return;
    }
}

void CMainFrame::RemoveMenuItem(CMenu& menu, int subPos, UINT id) {
    RemoveMenuItem(::GetSubMenu(menu.m_hMenu, subPos), id);
}

// Walks the menu bar (depth 1) and its popups (depth 2); submenus nested deeper keep their
// resource texts. Each command with a key gets a tab and the key name, which Windows draws as a
// right-hand column.
void CMainFrame::AddAccelTexts(CMenu& menu) {
    std::function<void(HMENU, int)> walk = [&](HMENU m, int depth) {
        const int n = ::GetMenuItemCount(m);
        for (int i = 0; i < n; ++i) {
            if (HMENU sub = ::GetSubMenu(m, i)) {
                if (depth < 2)
                    walk(sub, depth + 1);
                continue;
            }
            const UINT id = ::GetMenuItemID(m, i);
            // Separators report id 0 and items that open a submenu report -1; neither has a key.
            if (id == 0 || id == static_cast<UINT>(-1))
                continue;
            CString key = m_accel.GetKeyText(id);
            if (key.IsEmpty())
                continue;
            char text[256] = {};
            ::GetMenuString(m, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            // A tab means the text already has a key column, so a second one is not added.
            if (std::strchr(text, '\t'))
                continue;
            CString t = text;
            t += "\t";
            t += key;
            // ModifyMenu replaces the item's state along with its text, so the grey and check
            // flags are read first and passed back.
            const UINT state = ::GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
            ::ModifyMenu(m, static_cast<UINT>(i),
                         MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)), id, t);
        }
    };
    if (menu.m_hMenu)
        walk(menu.m_hMenu, 1);
}

// Menus are addressed by position: 0 to 3 are the popups the removals below refer to. Deleting
// popup 4 from the second menu first is harmless to them, since only later positions shift.
void CMainFrame::BuildMenus() {
    m_menu1.DestroyMenu();
    m_menu2.DestroyMenu();
    m_menu1.LoadMenu(IDR_MAINFRAME);
    m_menu2.LoadMenu(IDR_MAINFRAME);
    // the menu of the view without markers
    m_menu2.DeleteMenu(4, MF_BYPOSITION);
    RemoveMenuItem(m_menu2, 0, ID_FILE_SAVESEL);
    RemoveMenuItem(m_menu2, 0, ID_FILE_MAILSEL);
    RemoveMenuItem(m_menu2, 1, ID_AUDIO_AUTOSTOP);
    for (UINT id : {ID_EDIT_CUT_SOUND, ID_EDIT_COPY_SOUND, ID_EDIT_PASTE_SOUND, ID_EDIT_DELETE_SOUND})
        RemoveMenuItem(m_menu2, 3, id);
    // Applies the edition rules to both menus. Some ids were already removed from the second one
    // above; RemoveMenuItem simply does not find them. Key names are added last, to the items that
    // remain.
    for (CMenu* m : {&m_menu1, &m_menu2}) {
        if (theApp.IsPlayerOnly()) {
            RemoveMenuItem(*m, 0, ID_FILE_NEW_SOUND);
            for (UINT id : {ID_AUDIO_RECORD, ID_AUDIO_RECORD2X, ID_AUDIO_OVERWRITE, ID_AUDIO_APPEND})
                RemoveMenuItem(*m, 1, id);
            RemoveMenuItem(*m, 2, ID_VIEW_PLAYVOL);
            RemoveMenuItem(*m, 2, ID_VIEW_RECVOL);
            for (UINT id :
                 {ID_EDIT_DELETE_SOUND, ID_EDIT_CUT_SOUND, ID_EDIT_PASTE_SOUND, ID_EDIT_INSERT_FILE})
                RemoveMenuItem(*m, 3, id);
        }
        if (theApp.IsEdition("ALKOR") || theApp.IsEdition("EVLAN") || theApp.IsEdition("FOTRA") ||
            theApp.IsEdition("GUNT")) {
            for (UINT id : {ID_AUDIO_APAUSE, ID_AUDIO_APAUSEPARAM, ID_AUDIO_RECORD2X})
                RemoveMenuItem(*m, 1, id);
            RemoveMenuItem(*m, 2, ID_VIEW_ALWAYSTOP);
            RemoveMenuItem(*m, 2, ID_VIEW_THIN);
        }
        AddAccelTexts(*m);
    }
}

// The choice is remembered even when there is no window yet. SetMenu does not destroy the menu it
// replaces, so m_menu1 and m_menu2 both stay alive and can be swapped any number of times.
void CMainFrame::SetFrameMenu(BOOL second) {
    m_bSecondMenu = second;
    CMenu& m = second ? m_menu2 : m_menu1;
    if (m_hWnd && m.m_hMenu) {
        ::SetMenu(m_hWnd, m.m_hMenu);
        ::DrawMenuBar(m_hWnd);
    }
}

// Changes the item in both menus, so the text is still right after SetFrameMenu switches. A state
// of -1 means that this menu does not have the command, as with the entries BuildMenus removed.
void CMainFrame::SetMenuText(UINT id, const char* text) {
    for (CMenu* m : {&m_menu1, &m_menu2}) {
        HMENU edit = ::GetSubMenu(m->m_hMenu, 3);
        if (!edit)
            continue;
        const UINT state = ::GetMenuState(edit, id, MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1))
            continue;
        ::ModifyMenu(edit, id, MF_BYCOMMAND | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)), id, text);
    }
    if (m_hWnd)
        ::DrawMenuBar(m_hWnd);
}

// ---------------------------------------------------------------- title

void CMainFrame::SetTitleText(const char* text, int percent) {
    // Works in two modes. With percent -2 the title becomes "text - frame title", or the frame
    // title alone for empty text. Any other value leaves the text as it is and changes only the
    // progress prefix, with -1 removing it.
    if (!m_hWnd)
        return;
    if (percent == -2) {
        CString t = text ? text : "";
        if (t.IsEmpty()) {
            t = GetTitle();
        } else {
            t += " - ";
            t += GetTitle();
        }
        SetWindowText(t);
    } else {
        // Repeated reports of the same percentage end here, so a busy operation does not redraw
        // the caption for nothing.
        if (percent == m_nLastPercent)
            return;
        m_nLastPercent = percent;
        CString now;
        GetWindowText(now);
        // The old prefix is cut before a new one is added: in "(42%) Memo" the mark is found at 3,
        // Mid(6) leaves "Memo", and percent 43 gives "(43%) Memo".
        int end = now.Find("%) ");
        if (end >= 0)
            now = now.Mid(end + 3);
        if (percent != -1) {
            CString prefix = FormatStr("(%d", percent);
            prefix += "%) ";
            now = prefix + now;
        }
        SetWindowText(now);
    }
    if (HWND thin = GetThinFrame())
        ::PostMessage(thin, WM_THINTITLE, 0, 0); // the thin strip takes the new title
}

// ---------------------------------------------------------------- commands

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The window's own id ranges are tested before the base class sees the command, and TRUE ends
    // the routing. ID_HELP_ABOUT is left out of the first range so that it reaches its entry in
    // the message map.
    if (nCode == CN_COMMAND) {
        if (nID >= ID_CMD_FIRST && nID <= ID_CMD_LAST && nID != ID_HELP_ABOUT) {
            OnViewCmd(nID);
            return TRUE;
        }
        if (nID >= ID_BOOK_FIRST && nID <= ID_BOOK_LAST) {
            OnBookCmd(nID);
            return TRUE;
        }
        if (nID >= ID_FILE_MRU_FIRST && nID <= ID_FILE_MRU_LAST)
            return theApp.OnOpenRecentFile(nID);
        if (nID == ID_APP_EXIT_MAIN) {
            // Posted, not called, so the window is closed only after the menu command has been
            // fully handled.
            PostMessage(WM_CLOSE);
            return TRUE;
        }
    } else if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
        if (nID >= ID_CMD_FIRST && nID <= ID_CMD_LAST) {
            OnUpdateViewCmd(static_cast<CCmdUI*>(pExtra));
            return TRUE;
        }
        if (nID >= ID_FILE_MRU_FIRST && nID <= ID_FILE_MRU_LAST) {
            auto* ui = static_cast<CCmdUI*>(pExtra);
            // A recent-file slot is enabled only if it holds a path and the view currently accepts
            // the command.
            ui->Enable(!theApp.GetRecentFile(nID).IsEmpty() && ViewCheckCmd(nID));
            return TRUE;
        }
        if (nID == ID_APP_EXIT_MAIN) {
            static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
            return TRUE;
        }
    }
    return CDockFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMainFrame::OnAbout() {
    CAboutBox box(this);
    box.DoModal();
}

// Handles the commands that concern the frame itself; whatever is not listed goes to the view. The
// toolbar is shown or hidden at once, because the last argument of ShowControlBar asks for no
// delay.
void CMainFrame::OnViewCmd(UINT id) {
    CAppOptProf& opt = theApp.Options();
    switch (id) {
    case ID_AUDIO_APAUSEPARAM:
        SendMessage(WM_APAUSEDLG, 1, 0);
        return;
    case ID_VIEW_TOOLBAR_MAIN:
        if (m_pToolBar && m_pToolBar->m_hWnd) {
            ShowControlBar(m_pToolBar, !IsToolBarVisible(), FALSE);
        }
        return;
    case ID_VIEW_ALWAYSTOP: {
        BOOL on = !opt.GetBool("ViewAlwaysTop");
        opt.SetBool("ViewAlwaysTop", on, FALSE);
        SetTopMost(on);
        return;
    }
    case ID_VIEW_THIN:
        ToggleThinView();
        return;
    case ID_HELP_ABOUT:
        OnAbout();
        return;
    default:
        ViewDoCommand(id);
        return;
    }
}

void CMainFrame::OnUpdateViewCmd(CCmdUI* ui) {
    if (!ui)
        return;
    const UINT id = ui->m_nID;
    CAppOptProf& opt = theApp.Options();
    // These three work on the frame and stay available whatever the view is doing; the view
    // decides about the others.
    if (id == ID_AUDIO_APAUSEPARAM || id == ID_VIEW_TOOLBAR_MAIN || id == ID_HELP_ABOUT)
        ui->Enable(TRUE);
    else
        ui->Enable(ViewCheckCmd(id));
    switch (id) {
    case ID_AUDIO_AUTOSTOP:
        ui->SetCheck(opt.GetBool("ViewAutoStop"));
        break;
    case ID_AUDIO_OVERWRITE:
        // The check is the reverse of the option: overwriting is ticked when RecModeIns is off.
        ui->SetCheck(!opt.GetBool("RecModeIns"));
        break;
    case ID_AUDIO_APPEND:
        ui->SetCheck(opt.GetBool("RecModeApp"));
        break;
    case ID_AUDIO_APAUSE:
        ui->SetCheck(opt.GetBool("PlayAPauseUse"));
        break;
    case ID_VIEW_MARKERS:
        ui->SetCheck(opt.GetBool("ViewShowMark"));
        break;
    case ID_VIEW_TIPS:
        ui->SetCheck(opt.GetBool("ViewShowTips"));
        break;
    case ID_VIEW_BOOKMARKS:
        ui->SetCheck(opt.GetBool("ViewShowBook"));
        break;
    case ID_VIEW_ALWAYSTOP:
        ui->SetCheck(opt.GetBool("ViewAlwaysTop"));
        break;
    case ID_VIEW_TOOLBAR_MAIN:
        ui->SetCheck(IsToolBarVisible());
        break;
    case ID_VIEW_THIN:
        ui->SetCheck(FALSE);
        break;
    case ID_VIEW_PLAYVOL:
        ui->SetRadio(opt.GetInt("ViewTypeLevel") == 0);
        break;
    case ID_VIEW_RECVOL:
        ui->SetRadio(opt.GetInt("ViewTypeLevel") == 1);
        break;
    default:
        break;
    }
}

void CMainFrame::OnBookCmd(UINT id) {
    // the bookmark commands of the main window's keys go to the bookmark window's list; a new
    // bookmark or interval opens the window for it first
    const bool open = m_bookFrame && ::IsWindow(m_bookFrame->m_hWnd);
    if (!open && (id == ID_BOOK_NEWPOINT || id == ID_BOOK_NEWINTERVAL) && ViewCheckCmd(id) &&
        ShowBookWnd(TRUE))
        theApp.Options().SetBool("ViewShowBook", TRUE, FALSE);
    // Tested again because ShowBookWnd may just have created the window. If there is still none,
    // the command is dropped.
    if (m_bookFrame && ::IsWindow(m_bookFrame->m_hWnd))
        m_bookFrame->OnBookCmd(id);
}

LRESULT CMainFrame::OnHkRegister(WPARAM, LPARAM) {
    // another copy closed: its hot keys come to this one
    if (CHotKeys* keys = theApp.GetHotKeys()) {
        // Keys this copy may already hold are released first, so registering does not collide with
        // its own earlier registration. With HKUse off they stay released.
        keys->Unregister();
        if (theApp.Options().GetBool("HKUse"))
            keys->Register(m_hWnd);
    }
    return 0;
}

// The ids are the numbers the keys were registered under. Keys 2 and 3 are toggles: they stop when
// playback or recording is under way and start it otherwise.
void CMainFrame::OnHotKey(UINT id) {
    CHotKeys* keys = theApp.GetHotKeys();
    if (!keys || keys->m_bDisabled)
        return;
    // Posts the command as a menu choice would arrive, so it passes through OnCmdMsg and runs
    // after the hot-key message is finished.
    auto post = [this](UINT cmd) { PostMessage(WM_COMMAND, cmd, 0); };
    switch (id) {
    case 1:
        if (m_nState == FRAME_NORMAL)
            Minimize();
        else
            Restore();
        break;
    case 2:
        post(ViewIsPlaying() ? ID_AUDIO_STOP : ID_AUDIO_PLAY);
        break;
    case 3:
        post(ViewIsRecording() ? ID_AUDIO_STOP : ID_AUDIO_RECORD);
        break;
    case 4:
        post(ID_AUDIO_STOP);
        break;
    case 5:
        post(ID_AUDIO_PAUSE);
        break;
    case 6:
        post(ID_GOTO_HOME);
        break;
    case 7:
        post(ID_GOTO_RIGHT);
        break;
    case 8:
        post(ID_GOTO_END);
        break;
    case 9:
        post(ID_GOTO_LEFT);
        break;
    case 10:
        post(ID_SPEED_DECREASE);
        break;
    case 11:
        post(ID_SPEED_NORMAL);
        break;
    case 12:
        post(ID_SPEED_INCREASE);
        break;
    case 13:
        // the new bookmark goes through the bookmark window, as its key does
        OnBookCmd(ID_BOOK_NEW);
        break;
    case 14:
        PostMessage(WM_APAUSEDLG, 1, 0);
        break;
    default:
        break;
    }
}

LRESULT CMainFrame::OnAPauseDlg(WPARAM wParam, LPARAM) {
    // the one modeless Autopause parameters dialog (it tells with wParam 0 that it is gone)
    static HWND modeless = nullptr;
    // Forgets the handle, so that the next request creates a new dialog. Any other wParam asks for
    // the dialog to be shown.
    if (wParam == 0) {
        modeless = nullptr;
        return 0;
    }
    if (modeless && ::IsWindow(modeless)) {
        ::SetForegroundWindow(modeless);
        return 0;
    }
    // modal over one of the program's windows when it is active, else modeless
    if (HWND active = ::GetActiveWindow()) {
        // GetActiveWindow sees only windows of this thread, so it is null when a hot key is
        // pressed while another program is in front; that case goes on to the modeless dialog
        // below.
        CAPauseDlg dlg(TRUE, CWnd::FromHandle(active));
        dlg.DoModal();
        return 0;
    }
    // On the heap because a modeless dialog outlives this call. It is deleted here only when
    // Create fails; after success just the window handle is kept.
    auto* dlg = new CAPauseDlg(FALSE);
    if (!dlg->Create(IDD_APAUSE, nullptr)) {
        delete dlg;
        return 0;
    }
    modeless = dlg->m_hWnd;
    dlg->ShowWindow(SW_SHOW);
    dlg->SetForegroundWindow();
    return 0;
}

LRESULT CMainFrame::OnFcFreeDev(WPARAM, LPARAM) {
    return 0;
}

// The frame that reports here is going away, so the pointer is dropped at once and OnBookCmd
// cannot use it afterwards. The option is switched off to match.
void CMainFrame::OnToolFrameClosed(CDockFrame* toolFrame) {
    theApp.Options().SetBool("ViewShowBook", FALSE, FALSE);
    if (toolFrame == reinterpret_cast<CDockFrame*>(m_bookFrame))
        m_bookFrame = nullptr;
}

// ---------------------------------------------------------------- hand-over of a second copy

BOOL CMainFrame::TakeOverFile(const char* path, BOOL play) {
    // The window comes to the front even when no file was given, so starting a second copy without
    // arguments simply shows this one. That case counts as success; FALSE means the file could not
    // be opened.
    SetForegroundWindow();
    if (!path || !*path)
        return TRUE;
    if (!ViewOpenFile(FALSE, path))
        return FALSE;
    if (play && GetViewWnd())
        ::PostMessage(GetViewWnd(), WM_COMMAND, 1010, 0);
    return TRUE;
}

LRESULT CMainFrame::OnCopyDataFrom(DWORD sender, const COPYDATASTRUCT* cds) {
    // only a copy of this very program of the same user hands a file over (the window layer
    // serves only peers of the same user)
    if (!dict::app::IsSameProgram(sender))
        return FALSE;
    dict::app::HandOver h;
    if (!dict::app::ParseHandOver(cds, h))
        return FALSE;
    // The result becomes the answer to WM_COPYDATA, which tells the sending copy whether its
    // request was accepted. An empty path is passed on as null and only activates the window.
    return TakeOverFile(h.path.IsEmpty() ? nullptr : h.path.GetString(), h.play);
}

void CMainFrame::UpdateRecentMenu(HMENU file) {
    if (!file)
        return;
    int at = -1;
    // Counting down keeps the positions still to be visited valid while entries are deleted, and
    // leaves the topmost deleted position in `at` for the new entries.
    for (int i = ::GetMenuItemCount(file) - 1; i >= 0; --i) {
        UINT id = ::GetMenuItemID(file, i);
        if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) {
            ::DeleteMenu(file, static_cast<UINT>(i), MF_BYPOSITION);
            at = i;
        }
    }
    if (at < 0)
        return;
    const auto& list = theApp.GetRecentFiles();
    // A greyed entry with the first id stands in for an empty list. Without it the next call would
    // find no recent-file item and so no place to insert.
    if (list.empty()) {
        ::InsertMenu(file, static_cast<UINT>(at), MF_BYPOSITION | MF_STRING | MF_GRAYED, ID_FILE_MRU_FIRST,
                     "Recent File");
        return;
    }
    // The id range 57616 to 57631 leaves room for 16 entries; the rest of a longer list is not
    // shown.
    for (size_t i = 0; i < list.size() && i <= ID_FILE_MRU_LAST - ID_FILE_MRU_FIRST; ++i) {
        CString name = list[i];
        // Keeps the end of the path, where the file name is: three dots and 27 characters make 30
        // again.
        if (name.GetLength() > 30)
            name = "..." + name.Right(27); // the display length of an entry
        CString text = FormatStr("&%d %s", static_cast<int>(i + 1), name);
        const UINT id = ID_FILE_MRU_FIRST + static_cast<UINT>(i);
        const UINT grey = ViewCheckCmd(id) ? 0 : MF_GRAYED;
        ::InsertMenu(file, static_cast<UINT>(at) + static_cast<UINT>(i), MF_BYPOSITION | MF_STRING | grey, id,
                     text);
    }
}

// ---------------------------------------------------------------- window procedure

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HOTKEY) {
        OnHotKey(static_cast<UINT>(wParam));
        return 0;
    }
    // The first popup is refilled each time it is about to open, so recent files and their grey
    // state are current. Comparing with the attached menu makes this work for either of the two.
    if (message == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(wParam) == ::GetSubMenu(::GetMenu(m_hWnd), 0))
        UpdateRecentMenu(reinterpret_cast<HMENU>(wParam));
    if (message == WM_COPYDATA)
        return OnCopyDataFrom(dict::ui::CopyDataSender(reinterpret_cast<const COPYDATASTRUCT*>(lParam)),
                              reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    return CDockFrame::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- closing

BOOL CMainFrame::CloseQuestion() {
    // An abort that has already been agreed to is not asked about again. OnClose relies on this
    // when its reposted WM_CLOSE comes back here.
    if (g_WaitCancel.abort.load())
        return TRUE;
    // The pause flag is up only while the box is open and is lowered whatever the answer. Abort is
    // set on Yes alone, and No is the default button.
    g_WaitCancel.pause = true;
    CString q;
    q.LoadString(58702);
    int r = theApp.DoMessageBox(q, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0);
    g_WaitCancel.pause = false;
    if (r != IDYES)
        return FALSE;
    g_WaitCancel.abort = true;
    return TRUE;
}

void CMainFrame::OnClose() {
    // In this state the close request is dropped without a question; the user has to close again
    // later.
    if (g_WaitState.load() == 5)
        return;
    ViewStop();
    // With an operation still running, a Yes does not close the window directly. WM_CLOSE is
    // posted again after 10 ms, and this repeats until the state is 0 and the steps below can run.
    if (g_WaitState.load() != 0) {
        if (!CloseQuestion())
            return;
        ::Sleep(10);
        PostMessage(WM_CLOSE);
        return;
    }
    // Either step can refuse, for example when the user cancels saving, and the window then stays
    // open with its layout and hot keys untouched.
    if (!ViewExitClip() || !ViewSaveModified(5))
        return;
    // The layout and the hot keys are dealt with before the base class closes the window, as both
    // need it to exist.
    if (!theApp.IsAutomation() && m_pToolBar)
        SaveBarState("Toolbars\\Tool");
    if (!theApp.IsAutomation()) {
        if (CHotKeys* keys = theApp.GetHotKeys())
            HandOverHotKeys(*keys, m_hWnd, theApp.Product().GetWndClass(SOFTCLASS_MAIN));
    }
    CDockFrame::OnClose();
}

// While a background file operation runs, the wait cursor over the whole window but its
// caption and its boxes.
BOOL CMainFrame::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    // The caption parts are left to the base class, so the window can still be moved, minimized or
    // closed during the operation. TRUE keeps the default handling from setting the arrow again.
    if (g_WaitState.load() != 0 && hitTest != HTCAPTION && hitTest != HTSYSMENU && hitTest != HTMINBUTTON &&
        hitTest != HTMAXBUTTON && hitTest != HTCLOSE) {
        ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
        return TRUE;
    }
    return CDockFrame::OnSetCursor(wnd, hitTest, message);
}

// Only an idle program lets the session end, and only after the sound has been dealt with. During
// an operation the answer is FALSE even if the user agrees to abort; the session has to be ended
// again once the operation has stopped.
BOOL CMainFrame::OnQueryEndSession() {
    ViewStop();
    if (g_WaitState.load() == 0)
        return ViewSaveModified(5);
    if (g_WaitCancel.abort.load())
        return FALSE;
    CloseQuestion();
    return FALSE;
}

LRESULT CMainFrame::OnQueryEndSessionMsg(WPARAM, LPARAM) {
    return OnQueryEndSession();
}

void CMainFrame::OnDestroy() {
    // Timers and the tray icon belong to the window handle, so they are removed while it is still
    // valid. The destructor calls TrayDel again for frames that did not pass through here.
    KillTimer(TIMER_FLASH);
    KillTimer(TIMER_ICONBLINK);
    TrayDel();
    CDockFrame::OnDestroy();
}

// ---------------------------------------------------------------- enabling and activation

void CMainFrame::OnEnable(BOOL enable) {
    CDockFrame::OnEnable(enable);
    // hot keys are ignored while a modal dialog disables the frame
    if (CHotKeys* keys = theApp.GetHotKeys())
        keys->m_bDisabled = enable ? FALSE : TRUE;
}

void CMainFrame::OnActivateApp(BOOL active, DWORD threadId) {
    // Coming back to the program ends the flashing that asked for attention and refreshes the
    // view; losing activation needs neither.
    if (active) {
        StopFlash();
        ViewUpdate();
    }
    CDockFrame::OnActivateApp(active, threadId);
}
