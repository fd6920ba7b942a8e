/*
 * Places, fills and wires up the window that shows a sound's bookmarks, and stores its layout when
 * it goes. The constructor only works out a position. CreateFrame makes the window, and
 * OnCreateClient fills the splitter while that call is still running. Once both panes exist their
 * pointers are handed to the main view, and WM_DESTROY takes them back before the panes die.
 * Commands arrive through OnCmdMsg, which keeps the bookmark range here and passes the main
 * window's range on to the main frame.
 */
#include "BookFrame.h"

#include "MainApp.h"
#include "MainFrame.h"

#include "BookViewList.h"
#include "BookViewNote.h"
#include "MainView.h"

#include "TextHelpers.h"

#include "appres.h"
#include "bookmarksres.h"
#include "displayres.h"

#include <string>

namespace {
// Both ends belong to the range; OnCmdMsg handles these ids in this frame and never offers them to
// the main window.
constexpr UINT kBookFirst = 32850;
constexpr UINT kBookLast = 32880;
} // namespace

CBookFrame::CBookFrame(CMainFrame* main) : m_main(main) {
    m_placementKey = theApp.GetProductKey() + "\\ListWnd\\Book";
    // to the right of the main window, three quarters of its width
    RECT mr{0, 0, 400, 300};
    // Without a main window the 400 by 300 rectangle above stands in for it.
    if (main && main->m_hWnd)
        main->GetWindowRect(&mr);
    // A main window from x = 100 to 900 is 800 wide, so w is 608 and this window spans 900 to
    // 1508.
    const int w = static_cast<int>((mr.right - mr.left) * 0.76);
    m_rcDefault = RECT{mr.right, mr.top, mr.right + w, mr.bottom};
    // When the right side fails the work area test, the same width goes to the left, its right
    // edge touching the main window's left edge.
    if (!IsRectOnWorkArea(m_rcDefault, RECT{0, 0, 20, 0}))
        m_rcDefault = RECT{mr.left - w, mr.top, mr.left, mr.bottom};
    m_view = main ? main->GetMainView() : nullptr;
}

CBookFrame::~CBookFrame() = default;

BOOL CBookFrame::CreateFrame() {
    CString title = FormatRes(58726);
    title += " - ";
    title += theApp.m_pszAppName ? theApp.m_pszAppName : "";
    m_menu.LoadMenu(IDR_BOOK_MENU);
    const DWORD style = WS_OVERLAPPEDWINDOW & ~0x30001u;
    CCreateContext ctx;
    // The splitter panes are created inside this call, so everything that asks for the list or the
    // note has to come after it.
    if (!Create(nullptr, title, style, m_rcDefault, &g_ToolOwnerFrame, nullptr, 0, &ctx))
        return FALSE;
    ::SetMenu(m_hWnd, m_menu.m_hMenu);
    if (m_main)
        m_main->AddAccelTexts(m_menu);
    if (HICON icon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_BOOK_FRAME)))
        SetIcon(icon, FALSE);
    // Sharing the main window's key table makes its shortcuts work here too; OnCmdMsg sends the
    // resulting commands back to it.
    m_hAccelTable = m_main ? m_main->m_hAccelTable : nullptr;
    m_toolBar.m_forceTip = TRUE;
    // The saved bar state is loaded only for a complete toolbar. A toolbar that fails does not
    // fail the window.
    if (m_toolBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT,
                           WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY, CRect(0, 0, 0, 0),
                           IDC_BOOK_TOOLBAR) &&
        m_toolBar.LoadToolBar(IDB_BOOK_TOOLBAR)) {
        m_toolBar.SetWindowText(FormatRes(58727));
        m_toolBar.SetHeight(25);
        LoadBarState("Toolbars\\Book");
    }
    if (m_main)
        m_main->AttachToolFrame(this);
    if (m_view)
        m_view->AttachBookViews(GetBookList(), GetBookNote());
    InitialUpdateFrame(nullptr, TRUE);
    RecalcLayout();
    return TRUE;
}

// Stored heights count only if neither is -1 and their sum is below the client height; an equal
// sum is refused too. For a client of 501 the default gives the list 300 and the note 201, so the
// rounding loss goes to the note.
void CBookFrame::PaneHeights(int stored0, int stored1, int client, int& list, int& note) {
    if (stored0 == -1 || stored1 == -1 || stored0 + stored1 >= client) {
        list = static_cast<int>(client * 0.6);
        note = client - list;
        return;
    }
    list = stored0;
    note = stored1;
}

// Returning FALSE here makes the creation of the whole window fail.
BOOL CBookFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
    if (!m_split.CreateStatic(this, 2, 1))
        return FALSE;
    int list = 0, note = 0;
    PaneHeights(theApp.Options().GetInt("BookSplitRow0"), theApp.Options().GetInt("BookSplitRow1"),
                cs ? cs->cy : 300, list, note);
    if (!m_split.CreateView(0, 0, RUNTIME_CLASS(CBookViewList), CSize(0, list), context) ||
        !m_split.CreateView(1, 0, RUNTIME_CLASS(CBookViewNote), CSize(0, note), context))
        return FALSE;
    m_split.SetActivePane(0, 0);
    return TRUE;
}

// Gives null until the splitter window exists, so callers have to test the result.
CBookViewList* CBookFrame::GetBookList() const {
    return m_split.m_hWnd ? dynamic_cast<CBookViewList*>(m_split.GetPane(0, 0)) : nullptr;
}

CBookViewNote* CBookFrame::GetBookNote() const {
    return m_split.m_hWnd ? dynamic_cast<CBookViewNote*>(m_split.GetPane(1, 0)) : nullptr;
}

// The frame handles the toolbar and word wrap switches itself; other commands go to the list and
// are dropped when there is none.
void CBookFrame::OnBookCmd(UINT cmd) {
    if (cmd == ID_BOOK_TOOLBARVIEW) {
        ShowControlBar(&m_toolBar, !(m_toolBar.GetStyle() & WS_VISIBLE), FALSE);
        return;
    }
    if (cmd == ID_BOOK_WORDWRAP) {
        if (CBookViewNote* note = GetBookNote())
            note->ApplyWordWrap(TRUE);
        return;
    }
    if (CBookViewList* list = GetBookList())
        list->OnCmd(cmd);
}

void CBookFrame::OnUpdateBookCmd(CCmdUI* ui) {
    const UINT id = ui->m_nID;
    CBookViewList* list = GetBookList();
    // These two do not depend on the list, so they stay enabled even without it.
    if (id == ID_BOOK_TOOLBARVIEW || id == ID_BOOK_WORDWRAP)
        ui->Enable(TRUE);
    else
        ui->Enable(list && list->IsCmdEnabled(id));
    CAppOptProf& opt = theApp.Options();
    switch (id) {
    case ID_BOOK_AUTOSCROLL:
        ui->SetCheck(opt.GetBool("BookScroll"));
        break;
    case ID_BOOK_TOOLBARVIEW:
        ui->SetCheck((m_toolBar.GetStyle() & WS_VISIBLE) != 0);
        break;
    case ID_BOOK_WORDWRAP:
        ui->SetCheck(opt.GetBool("BookWordWrap"));
        break;
    case ID_BOOK_SHOWICON:
        ui->SetCheck(opt.GetBool("BookShowIcon"));
        break;
    default:
        break;
    }
}

BOOL CBookFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    if (nID >= kBookFirst && nID <= kBookLast) {
        if (nCode == CN_COMMAND) {
            OnBookCmd(nID);
            return TRUE;
        }
        // The constant is unsigned and nCode is signed, hence the cast; pExtra carries the CCmdUI
        // to fill in.
        if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
            OnUpdateBookCmd(static_cast<CCmdUI*>(pExtra));
            return TRUE;
        }
    }
    // the main window's commands reach this frame through the shared keys
    if (nID >= ID_CMD_FIRST && nID <= ID_CMD_LAST && m_main)
        return m_main->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return CDockFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Runs before the base class translates shortcuts, so an edit control can keep keys that are also
// commands of the main window.
BOOL CBookFrame::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        char cls[16] = {};
        ::GetClassName(msg->hwnd, cls, sizeof cls);
        const bool edit = std::string(cls) == "Edit" || std::string(cls) == "EDIT";
        // Selects the whole text and consumes the key, so no shortcut sees it.
        if (edit && msg->wParam == 'A') {
            ::SendMessage(msg->hwnd, EM_SETSEL, 0, -1);
            ::SendMessage(msg->hwnd, EM_SCROLLCARET, 0, 0);
            return TRUE;
        }
        // the focused control keeps its own copy, paste, cut and undo
        if (edit && (msg->wParam == 'C' || msg->wParam == 'V' || msg->wParam == 'X' || msg->wParam == 'Z'))
            return FALSE;
    }
    return CDockFrame::PreTranslateMessage(msg);
}

LRESULT CBookFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // All of this comes before the base class handles the message, while the rows can still be
    // measured. OnCreateClient reads the two heights back the next time.
    if (message == WM_DESTROY) {
        SaveBarState("Toolbars\\Book");
        int cur = 0, min = 0;
        m_split.GetRowInfo(0, cur, min);
        theApp.Options().SetInt("BookSplitRow0", cur, TRUE);
        m_split.GetRowInfo(1, cur, min);
        theApp.Options().SetInt("BookSplitRow1", cur, TRUE);
        if (m_view)
            m_view->AttachBookViews(nullptr, nullptr);
        if (m_main)
            m_main->DetachToolFrame(this);
    }
    return CDockFrame::WindowProc(message, wParam, lParam);
}
