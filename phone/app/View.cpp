/*
 * Shows the telephone lines in a four-column list and turns popup commands into calls on the
 * selected line. Each device row keeps its line's index as item data, and commands find the line
 * through it. Status, user name and call time arrive separately, by SetDevStatus, by window
 * messages and by a timer, and each changes its own column. CreateView publishes the list through
 * g_view and SetLineListWnd, and OnDestroy saves the column shares and withdraws both.
 */
#include "View.h"
#include "Opt.h"

#include "App.h"
#include "AppStrings.h"
#include "FileProt.h"
#include "LineAccess.h"
#include "Messages.h"
#include "Sess.h"
#include "TD.h"
#include "UserPropDlg.h"
#include "appres.h"

#include <algorithm>

namespace {
constexpr int kColumns = 4;
View* g_view = nullptr;

// Writes only while event logging is on and its type is 3; without an application object the text
// is dropped.
void LogDebugging(const CString& text) {
    App* app = GetTheApp();
    if (app && app->GetLogEventUse() && app->GetLogEventType() == 3)
        AppEventLog().WriteStr(text, TRUE);
}
} // namespace

View* GetLineView() {
    return g_view;
}

// The popup commands arrive as one id range, so a new menu item needs an id between
// ID_POP_STARTSERVICE and ID_POP_PROPERTIES to reach OnCmdPopupMenu.
BEGIN_MESSAGE_MAP(View, CListCtrlPrc)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_INITMENUPOPUP()
ON_MESSAGE(WM_MESS_CURUSER, &View::OnMessCurUser)
ON_MESSAGE(WM_MESS_SESSTIME, &View::OnMessSessTime)
ON_COMMAND_RANGE(ID_POP_STARTSERVICE, ID_POP_PROPERTIES, &View::OnCmdPopupMenu)
END_MESSAGE_MAP()

View::View() = default;

// Covers a view destroyed without OnDestroy having cleared the pointer; another view's pointer is
// left alone.
View::~View() {
    if (g_view == this)
        g_view = nullptr;
}

BOOL View::CreateView(CWnd* frame, const RECT& rect) {
    if (!Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS,
                rect, frame, IDC_LINE_LIST))
        return FALSE;
    g_view = this;
    dict::phone::SetLineListWnd(GetSafeHwnd());
    InitList();
    return TRUE;
}

// Before the first row: the popup menu, the columns from MainCol, the status icons.
void View::InitList() {
    m_menu.LoadMenu(IDR_DEVICE_MENU);
    AllocColPrc(kColumns);
    App* app = GetTheApp();
    CRegOpt& wnd = app ? app->GetWnd() : AppWnd();
    int stored[kColumns] = {45, 13, 24, 15};
    // The stored shares are taken only when there are exactly four, so a list of another length
    // leaves the defaults above whole.
    if (wnd.GetArr("MainCol", nullptr, 0) == kColumns)
        wnd.GetArr("MainCol", stored, kColumns);
    for (int i = 0; i < kColumns; ++i)
        GetColPrcArray()[i] = stored[i];
    // the widths are shares of the main window's outer width
    CRect outer;
    if (CWnd* parent = GetParent())
        parent->GetWindowRect(&outer);
    const int total = outer.Width();
    int widths[kColumns];
    for (int i = 0; i < kColumns; ++i)
        widths[i] = ColWidthFromPrc(total, stored[i]);
    // a column narrower than its title takes the room from the device column, the widest
    HDC dc = ::GetDC(GetSafeHwnd());
    int wanted = 0;
    for (int i = 1; i < kColumns; ++i) {
        RECT r{0, 0, 0, 0};
        ::DrawText(dc, ResText(IDS_COL_DEVICE + static_cast<UINT>(i)), -1, &r,
                   DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        // The 16 added pixels leave room around the title text.
        const int need = static_cast<int>(r.right - r.left) + 16;
        if (widths[i] < need) {
            wanted += need - widths[i];
            widths[i] = need;
        }
    }
    ::ReleaseDC(GetSafeHwnd(), dc);
    // The device column gives up what the others gained, but never more than half its width. With
    // 180 pixels and 120 wanted it stops at 90, and the columns together become wider than
    // planned.
    widths[0] = std::max(widths[0] / 2, widths[0] - wanted);
    for (int i = 0; i < kColumns; ++i)
        InsertColumn(i, ResText(IDS_COL_DEVICE + static_cast<UINT>(i)), LVCFMT_LEFT, widths[i], i);
    m_images = std::make_unique<CImageList>();
    m_images->Create(16, 16, ILC_COLOR16 | ILC_MASK, 4, 4);
    // The order fixes the image numbers 0 to 3 that GetStatusImage returns.
    for (UINT icon : {IDI_STATE_IDLE, IDI_STATE_PLAY, IDI_STATE_REC, IDI_STATE_ONLINE})
        m_images->Add(AfxGetApp() ? AfxGetApp()->LoadIcon(icon) : nullptr);
    SetImageList(m_images.get(), LVSIL_SMALL);
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

// The first match wins, so the order ranks the states: a closed line reads as closed even if
// failure bits are set, and a failed one does not read as waiting. A status with none of these
// bits gives an empty text.
CString View::GetStatusText(DWORD status) {
    if (status & DSTATE_CLOSE)
        return ResText(IDS_STATE_CLOSED);
    if (status & (DSTATE_INIT | DSTATE_FAIL | DSTATE_MESS_LINE_CLOSE))
        return ResText(IDS_STATE_FAIL);
    if (status & DSTATE_WAIT)
        return ResText(IDS_STATE_WAITING);
    if (status & DSTATE_ONLINE_MASK)
        return ResText((status & DSTATE_WILL_BE_CLOSED) ? IDS_STATE_WILL_CLOSE : IDS_STATE_ONLINE);
    return CString();
}

// Playing and recording are tested before the on-line mask, so a line in a call shows the more
// specific icon. Image 0, idle, is what remains.
int View::GetStatusImage(DWORD status) {
    if (status & DSTATE_USERPLAY_PLAY)
        return 1;
    if (status & DSTATE_USERREC_REC)
        return 2;
    if (status & DSTATE_ONLINE_MASK)
        return 3;
    return 0;
}

CString View::GetSessionTimeText(int seconds) {
    if (seconds < 0)
        seconds = 0;
    const int hours = seconds / 3600;
    CString text;
    // The star takes the hour's field width from the argument: 3661 seconds give "01:01:01" and
    // 360000 give "100:00:00". Negative times were set to 0 above.
    text.Format("%0*d:%02d:%02d", hours < 10 ? 2 : 1, hours, (seconds / 60) % 60, seconds % 60);
    return text;
}

void View::RefillDevices() {
    DeleteAllItems();
    const int count = LineCount();
    for (int i = 0; i < count; ++i) {
        TD* line = LineAt(i);
        InsertItem(LVIF_TEXT | LVIF_IMAGE, i, line ? line->GetLineName().GetString() : "", 0, 0, 0, 0);
        SetDevStatus(i, line ? line->GetStatus() : 0);
        SetItemData(i, static_cast<DWORD_PTR>(i));
    }
    // This placeholder row has no line behind it, which is why GetSelectedLine also asks
    // LineCount.
    if (count == 0)
        InsertItem(0, ResText(IDS_NO_DEVICES));
    SetFocus();
    SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void View::SetDevStatus(int row, DWORD status) {
    if (!GetSafeHwnd() || row < 0 || row >= GetItemCount())
        return;
    SetItemText(row, 1, GetStatusText(status));
    const int image = GetStatusImage(status);
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // An unchanged icon is not set again, which spares the row a needless repaint.
    if (GetItem(&item) && item.iImage == image)
        return;
    item.iImage = image;
    SetItem(&item);
}

void View::DeleteDevRow(int row) {
    if (!GetSafeHwnd() || !DeleteItem(row))
        return;
    // the lines behind the removed one moved up by one: their rows keep naming them
    for (int r = row; r < GetItemCount(); ++r)
        SetItemData(r, static_cast<DWORD_PTR>(r));
}

void View::StartServiceOne(int index) {
    TD* line = LineAt(index);
    if (!line)
        return;
    line->SetClose(FALSE);
    // The options are written before the line is initialised; if that fails, the error is posted
    // and the service is not started.
    if (!line->GetOptions().WriteRegOpt(line->GetErrorSlot())) {
        AddErrorPoint(line->GetErrorSlot(), "View::StartServiceOne");
        PostErrorRecord(line->GetErrorSlot());
        return;
    }
    if (line->Initialize())
        line->StartService();
}

// A line in a call counts as startable when its close is pending, since StartServiceOne clears
// that option.
BOOL View::CanStart(TD* line) {
    return line && (line->IsClosed() || line->IsFail() || (line->IsOnLine() && line->GetClose()));
}

BOOL View::CanHangUp(TD* line) {
    return line && line->IsOnLine();
}

// A line whose close has already been requested cannot be closed again.
BOOL View::CanClose(TD* line) {
    return line && (line->IsWaiting() || line->IsOnLine()) && !line->GetClose();
}

int View::GetSelectedRow() const {
    return GetNextItem(-1, LVNI_SELECTED);
}

TD* View::GetSelectedLine() const {
    const int row = GetSelectedRow();
    if (row < 0 || LineCount() == 0)
        return nullptr;
    return LineAt(static_cast<int>(GetItemData(row)));
}

// Used both before the popup opens and from OnInitMenuPopup, so the greying follows the line's
// state at that moment.
void View::EnablePopup(CMenu* popup, TD* line) {
    auto enable = [popup](UINT id, BOOL on) {
        popup->EnableMenuItem(id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    enable(ID_POP_STARTSERVICE, CanStart(line));
    enable(ID_POP_HANGUP, CanHangUp(line));
    enable(ID_POP_CLOSESERVICE, CanClose(line));
    enable(ID_POP_USERPROP, line && line->GetUserPrm() != nullptr);
    enable(ID_POP_PROPERTIES, TRUE);
}

void View::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
    if (!sysMenu && popup)
        EnablePopup(popup, GetSelectedLine());
}

void View::ShowPopup(CPoint screen) {
    if (GetSelectedRow() < 0)
        return;
    SetFocus();
    CMenu* popup = m_menu.GetSubMenu(0);
    if (!popup)
        return;
    EnablePopup(popup, GetSelectedLine());
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

void View::OnCmdPopupMenu(UINT id) {
    LogDebugging(FormatStr("p:View::OnCmdPopurMenu nID=%d\r\n", static_cast<int>(id)));
    const int row = GetSelectedRow();
    TD* line = GetSelectedLine();
    if (row < 0 || !line)
        return;
    switch (id) {
    // The conditions are tested again here, because the line's state can change between the
    // greying of the menu and the choice.
    case ID_POP_STARTSERVICE:
        if (CanStart(line))
            StartServiceOne(static_cast<int>(GetItemData(row)));
        break;
    case ID_POP_HANGUP:
        if (CanHangUp(line) && AfxMessageBox(ResText(IDS_ASK_HANGUP), MB_ICONQUESTION | MB_YESNO) == IDYES)
            line->HangUpAndWait();
        break;
    case ID_POP_CLOSESERVICE:
        if (CanClose(line))
            line->CloseService(TRUE);
        break;
    case ID_POP_USERPROP:
        if (CUserPrm* prm = line->GetUserPrm()) {
            CUserPropDlg dlg(*prm, this);
            dlg.DoModal();
        }
        break;
    case ID_POP_PROPERTIES: {
        COpt sheet(static_cast<int>(GetItemData(row)), this);
        sheet.DoModal();
        break;
    }
    default:
        break;
    }
}

// wParam is the row and lParam a pointer to the text, which has to stay valid until this handler
// has run; null clears the cell. A row that no longer exists is ignored.
LRESULT View::OnMessCurUser(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    if (row >= 0 && row < GetItemCount()) {
        SetItemText(row, 2, lParam ? reinterpret_cast<const char*>(lParam) : "");
        RedrawItems(row, row);
    }
    return 0;
}

LRESULT View::OnMessSessTime(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    if (row >= 0 && row < GetItemCount()) {
        SetItemText(row, 3, lParam ? reinterpret_cast<const char*>(lParam) : "");
        RedrawItems(row, row);
    }
    return 0;
}

// The timer id carries both a kind and a line key. A tick whose line or session is gone changes
// nothing, so the last time shown stays in the row.
void View::OnTimer(UINT_PTR id) {
    if (LineTimerKind(id) != TIMER_SESSCLOCK)
        return;
    TD* line = LineByTimerKey(LineTimerKey(id));
    if (!line || !line->GetSession())
        return;
    const int row = line->GetDevIndex();
    if (row >= 0 && row < GetItemCount())
        SetItemText(row, 3, GetSessionTimeText(line->GetSession()->GetSessionTime()));
}

void View::OnDestroy() {
    App* app = GetTheApp();
    // Without the full set of columns there are no four shares to save, and the stored ones stay
    // as they are.
    if (app && GetColCount() == kColumns) {
        CRegOpt& wnd = app->GetWnd();
        wnd.SetArr("MainCol", GetColPrcArray(), kColumns);
        if (!wnd.WriteRegOpt(AppErrorSlot())) {
            AddErrorPoint(AppErrorSlot(), "View::OnDestroy_1");
            PostErrorRecord(AppErrorSlot());
        }
    }
    // Withdrawn before the base class handles the destruction, so GetLineView no longer hands out
    // a list that is going away.
    if (g_view == this) {
        g_view = nullptr;
        dict::phone::SetLineListWnd(nullptr);
    }
    CListCtrlPrc::OnDestroy();
}
