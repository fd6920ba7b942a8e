/*
 * Handles window and tray events, line messages and after-save jobs on the window's thread.
 * Messages that name a line go on through ToLines; those that carry a job bring a raw pointer in
 * wParam, which the handler takes into a unique_ptr at once. Alerts are shown from here, while
 * mail and copy jobs go to workers. A confirmed close runs OnWmClose, FinishCalls and OnDestroy in
 * that order. FinishCalls keeps dispatching messages until g_runningJobs and RunningCopyWorkers
 * are both zero or its time is up, so a new kind of worker must be counted too.
 */
#include "Frm.h"
#include "Opt.h"
#include "OptUserDlg.h"

#include "AboutDlg.h"
#include "AlertDlg.h"
#include "AlertJob.h"
#include "App.h"
#include "AppStrings.h"
#include "CopyJob.h"
#include "CopyRec.h"
#include "DataFile.h"
#include "FileProt.h"
#include "LineAccess.h"
#include "ListPlayFile.h"
#include "LoadingDlg.h"
#include "MailJob.h"
#include "Messages.h"
#include "QS.h"
#include "SmtpThread.h"
#include "TD.h"
#include "TextHelpers.h"
#include "Time.h"
#include "Users.h"
#include "View.h"
#include "appres.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {
// The frame that a stop request closes, and the e-mail and copy workers still running.
std::atomic<HWND> g_stopTarget{nullptr};
// Counts mail only: RunningJob raises and lowers it for a Simple MAPI worker, OnMessAlrMail and
// OnMessSmtpEnd for an SMTP mail. Copy workers are counted apart, by RunningCopyWorkers.
std::atomic<int> g_runningJobs{0};
// How long the shutdown waits for the filing of the last recordings.
constexpr auto kFilingWait = std::chrono::seconds(60);
// However its end goes (calls being saved and filed, a worker that hangs, a window nobody
// closes), the program is gone this long after a stop request (SIGTERM, SIGINT, SIGHUP). What a
// hard end leaves undone is not lost: the recordings are saved first and waiting copies are
// written down before they start.
constexpr auto kStopBound = std::chrono::seconds(90);

// Counts a job's worker for as long as it runs.
struct RunningJob {
    RunningJob() { ++g_runningJobs; }
    ~RunningJob() { --g_runningJobs; }
    // A copy would lower the count at its end without ever having raised it.
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;
};

// The text of the current time as local short date and time.
CString NowText() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FileTimeToText(now, 0);
}
} // namespace

// A null player and a null or empty name mean there is nothing to remove.
void AlertRemoveSound(CListPlayFile* player, const char* file) {
    if (player && file && *file)
        player->RemoveFile(file);
}

// WM_CLOSE is mapped with ON_MESSAGE because OnWmClose needs wParam, which the usual ON_WM_CLOSE
// handler does not get. The command range sends every id from ID_DEV_REFRESH to ID_TRAY_EXIT to
// OnCommandMenu, so a new id inside it also needs a case in RunCommand.
BEGIN_MESSAGE_MAP(Frm, CFrameWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
ON_WM_ACTIVATEAPP()
ON_WM_INITMENUPOPUP()
ON_MESSAGE(WM_CLOSE, &Frm::OnWmClose)
ON_COMMAND_RANGE(ID_DEV_REFRESH, ID_TRAY_EXIT, &Frm::OnCommandMenu)
ON_COMMAND(ID_APP_EXIT_CMD, &Frm::OnAppExit)
ON_NOTIFY(NM_RCLICK, IDC_LINE_LIST, &Frm::OnListRClick)
ON_MESSAGE(WM_MESS_ERROR, &Frm::OnMessError)
ON_MESSAGE(WM_MESS_PLAYPROMPT, &Frm::OnMessPlayPrompt)
ON_MESSAGE(WM_MESS_TRAY, &Frm::OnMessTray)
ON_MESSAGE(WM_MESS_ALR_NEWREC, &Frm::OnMessAlrNewRec)
ON_MESSAGE(WM_MESS_ALR_MAIL, &Frm::OnMessAlrMail)
ON_MESSAGE(WM_MESS_SMTP_END, &Frm::OnMessSmtpEnd)
ON_MESSAGE(WM_MESS_LOC_STOPPLAY, &Frm::OnMessLocStopPlay)
ON_MESSAGE(WM_MESS_DEV_STOPPLAY, &Frm::OnMessLineEvent)
ON_MESSAGE(WM_MESS_DEV_DIGIT, &Frm::OnMessDigit)
ON_MESSAGE(WM_MESS_LOC_ERROR, &Frm::OnMessLocError)
ON_MESSAGE(WM_MESS_DEV_ERROR, &Frm::OnMessDevError)
ON_MESSAGE(WM_MESS_DEV_ENGINE_GONE, &Frm::OnMessEngineGone)
ON_MESSAGE(WM_MESS_DEV_ENGINE_CALL, &Frm::OnMessEngineCall)
ON_MESSAGE(WM_MESS_COPYREC, &Frm::OnMessCopyRec)
ON_REGISTERED_MESSAGE(Frm::s_showMe, &Frm::OnShowMe)
END_MESSAGE_MAP()

UINT Frm::s_showMe = 0;

Frm::Frm(UINT showMeMessage) : m_showMe(showMeMessage) {
    s_showMe = showMeMessage;
    m_bAutoMenuEnable = FALSE; // the menus' states are set when they open
}

Frm::~Frm() {
    // The icon is registered apart from the window, so it has to be taken out explicitly if it is
    // still shown.
    if (m_trayShown)
        Shell_NotifyIcon(NIM_DELETE, &m_tray);
    m_alert.reset();
    m_view.reset();
    m_trayMenu.DestroyMenu();
}

// Writes only while the event log is in use and set to type 3; in other cases the text is dropped.
void Frm::LogDebugging(const CString& text) {
    App* app = GetTheApp();
    if (app && app->GetLogEventUse() && app->GetLogEventType() == 3)
        AppEventLog().WriteStr(text, TRUE);
}

BOOL Frm::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    App* app = GetTheApp();
    CRegOpt& wnd = app ? app->GetWnd() : AppWnd();
    int rect[4] = {0, 0, 0, 0};
    // The stored order is left, right, top, bottom, as OnDestroy writes it. For example 100, 900,
    // 50, 650 gives x 100, width 800, y 50 and height 600. A missing, short or empty rectangle
    // leaves the default placement.
    if (wnd.GetArr("MainRect", rect, 4) == 4 && rect[1] > rect[0] && rect[3] > rect[2]) {
        cs.x = rect[0];
        cs.cx = rect[1] - rect[0];
        cs.y = rect[2];
        cs.cy = rect[3] - rect[2];
    }
    // cs keeps only a pointer to the class name, which is read after this function has returned;
    // being static keeps the text alive until then.
    static CString className;
    className = GetProductDescriptor().GetWndClass(SOFTCLASS_MAIN);
    cs.lpszClass = className;
    return TRUE;
}

int Frm::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    CRect client;
    GetClientRect(&client);
    m_view = std::make_unique<View>();
    if (!m_view->CreateView(this, client))
        return -1;
    CSoftInst& soft = GetProductDescriptor();
    SetWindowText(soft.GetProdName());
    m_strTitle = soft.GetProdName();
    if (CWinApp* app = AfxGetApp()) {
        HICON icon = app->LoadIcon(IDI_MAINFRAME);
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
    }
    // From here on a stop request has a window to close; before this OnStopRequest returns FALSE.
    g_stopTarget.store(GetSafeHwnd());
    m_tray.cbSize = 488;
    m_tray.hWnd = GetSafeHwnd();
    m_tray.uID = 1;
    m_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_tray.uCallbackMessage = WM_MESS_TRAY;
    m_tray.hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_TRAY) : nullptr;
    if (m_trayMenu.LoadMenu(IDR_TRAY_MENU)) {
        if (CMenu* sub = m_trayMenu.GetSubMenu(0)) {
            sub->SetDefaultItem(ID_TRAY_OPEN);
            CString format;
            sub->GetMenuString(ID_TRAY_EXIT, format, MF_BYCOMMAND);
            // The item's resource text is itself a format that receives the product name, so a
            // changed text must keep a placeholder for one string.
            sub->ModifyMenu(ID_TRAY_EXIT, MF_BYCOMMAND | MF_STRING, ID_TRAY_EXIT,
                            FormatStr(format.GetString(), soft.GetProdName().GetString()));
        }
    }
    SetErrorWindow(GetSafeHwnd());
    GetWindowRect(&m_normalRect);
    return 0;
}

void Frm::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
    // Size messages can arrive before OnCreate has made the view, or after its window has gone.
    if (m_view && m_view->GetSafeHwnd()) {
        CRect client;
        GetClientRect(&client);
        m_view->MoveWindow(&client, TRUE);
    }
    // A hidden or minimized window leaves m_normalRect alone, so OnDestroy can still store the
    // last rectangle in which the window was visible. OnMove keeps the same rule.
    if (type == SIZE_RESTORED && IsWindowVisible() && !IsIconic())
        GetWindowRect(&m_normalRect);
}

void Frm::OnMove(int, int) {
    if (IsWindowVisible() && !IsIconic())
        GetWindowRect(&m_normalRect);
}

void Frm::OnActivateApp(BOOL active, DWORD) {
    App* app = GetTheApp();
    if (!app || !app->GetLoadingDlg() || !app->GetLoadingDlg()->GetSafeHwnd())
        return;
    // The loading window stays above the others only while this program is the active one;
    // otherwise it would cover the windows of other programs. SWP_NOACTIVATE keeps the change from
    // moving the focus.
    CWnd* loading = app->GetLoadingDlg();
    ::SetWindowPos(loading->GetSafeHwnd(), active ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (active ? SWP_SHOWWINDOW : 0));
}

// ---- lines ----

void Frm::RefreshDevices() {
    CWaitCursor wait;
    // A failure is reported, but the view is refilled all the same, so that the list follows the
    // lines as they are now.
    if (!LinesInitialize()) {
        AddErrorPoint(AppErrorSlot(), "Frm::RefreshDevices:");
        PostErrorRecord(AppErrorSlot());
    }
    if (m_view)
        m_view->RefillDevices();
}

void Frm::HangUpDev(int index) {
    TD* line = LineAt(index);
    if (!line)
        return;
    if (!line->HangUpAndWait()) {
        AddErrorPoint(line->GetErrorSlot(), "Frm::HangUpDev:");
        PostErrorRecord(line->GetErrorSlot());
    }
}

// One line that can start is enough: the result decides whether the start-all commands are
// enabled, not whether every line is ready.
BOOL Frm::CanStartAll() {
    for (int i = 0; i < LineCount(); ++i)
        if (View::CanStart(LineAt(i)))
            return TRUE;
    return FALSE;
}

BOOL Frm::CanCloseAll() {
    for (int i = 0; i < LineCount(); ++i)
        if (View::CanClose(LineAt(i)))
            return TRUE;
    return FALSE;
}

void Frm::StartAllServices() {
    for (int i = 0; i < LineCount(); ++i)
        if (m_view)
            m_view->StartServiceOne(i);
}

void Frm::CloseAllServices() {
    if (AfxMessageBox(ResText(IDS_ASK_CLOSE_ALL), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    for (int i = 0; i < LineCount(); ++i)
        if (TD* line = LineAt(i))
            line->CloseService(FALSE);
}

namespace {
constexpr UINT_PTR TIMER_RETRYCOPY = 0x100; // of no line (a kind no line uses)
constexpr UINT kRetryFirstMs = 60000, kRetryLastMs = 3600000;

// A line's message (wParam names the line) goes to the lines; one without a line is dropped.
LRESULT ToLines(UINT message, WPARAM wParam, LPARAM lParam) {
    if (wParam)
        LinesHandleMessage(message, wParam, lParam);
    return 0;
}
} // namespace

// Gives each user, and the anonymous one, at most one retry job per run, then sets the timer again
// in either case. The period doubles from its first 60000 ms while jobs are found: 120000 after
// the first such run, then 240000, up to 1920000, whose double of 3840000 is cut to 3600000. A run
// that finds none goes back to 60000.
void Frm::RetryQueuedCopies() {
    bool waiting = false;
    if (App* app = GetTheApp()) {
        auto retry = [&](CUser* user) {
            if (std::unique_ptr<CCopyJob> job = user ? MakeRetryJob(*user) : nullptr) {
                waiting = true;
                StartCopyWorker(std::move(job)); // not while the user's last retry still runs
            }
        };
        CUsers& users = app->GetUsers();
        for (int i = 0; i < users.GetCount(); ++i)
            retry(users.GetArrayItem(i));
        // The anonymous user is not reached by the loop over the array, so it is asked separately.
        retry(users.GetAnonym());
    }
    // while copies keep waiting, each try comes later than the one before (up to an hour)
    m_retryMs = waiting ? std::min(m_retryMs * 2, kRetryLastMs) : kRetryFirstMs;
    SetTimer(TIMER_RETRYCOPY, m_retryMs, nullptr);
}

void Frm::OnTimer(UINT_PTR id) {
    LogDebugging(FormatStr("p:%s nID=0x%08X\r\n", "Frm::OnTimer", static_cast<unsigned>(id)));
    if (id == TIMER_RETRYCOPY) {
        // The timer serves as a one-shot: RetryQueuedCopies sets it again at its end with the new
        // period.
        KillTimer(TIMER_RETRYCOPY);
        RetryQueuedCopies();
        return;
    }
    // a timer of a line that is gone does nothing; the lines take their own kinds
    LinesHandleTimer(id);
}

LRESULT Frm::OnMessLineEvent(WPARAM wParam, LPARAM lParam) {
    return ToLines(WM_MESS_DEV_STOPPLAY, wParam, lParam);
}

LRESULT Frm::OnMessDigit(WPARAM wParam, LPARAM lParam) {
    return ToLines(WM_MESS_DEV_DIGIT, wParam, lParam);
}

LRESULT Frm::OnMessDevError(WPARAM wParam, LPARAM lParam) {
    return ToLines(WM_MESS_DEV_ERROR, wParam, lParam);
}

LRESULT Frm::OnMessEngineGone(WPARAM wParam, LPARAM lParam) {
    return ToLines(WM_MESS_DEV_ENGINE_GONE, wParam, lParam);
}

LRESULT Frm::OnMessEngineCall(WPARAM wParam, LPARAM lParam) {
    return ToLines(WM_MESS_DEV_ENGINE_CALL, wParam, lParam);
}

LRESULT Frm::OnMessPlayPrompt(WPARAM wParam, LPARAM lParam) {
    return ToLines(WM_MESS_PLAYPROMPT, wParam, lParam);
}

LRESULT Frm::OnMessError(WPARAM wParam, LPARAM lParam) {
    // The posted error is taken out of the message parameters first, whether or not there is an
    // App to report it to.
    PostedError posted = TakePostedError(wParam, lParam);
    if (App* app = GetTheApp())
        app->ReportError(std::move(posted.record), std::move(posted.trace));
    return 0;
}

// ---- window, tray and menus ----

LRESULT Frm::OnWmClose(WPARAM wParam, LPARAM) {
    if (m_closing)
        return 0; // a close that came while the calls are being finished
    // wParam 0 is a close asked for by the user and needs a confirmation. OnStopRequest posts 1,
    // because nobody may be there to answer.
    if (wParam == 0) {
        CString text = FormatRes(IDS_ASK_CLOSE_APP, GetProductDescriptor().GetProdName().GetString());
        if (AfxMessageBox(text, MB_ICONQUESTION | MB_YESNO) != IDYES)
            return 0;
    }
    // Must be set before FinishCalls, which dispatches messages itself: a second WM_CLOSE arriving
    // there would otherwise start the whole shutdown again inside the first.
    m_closing = TRUE;
    FinishCalls();
    // The window may go only now, since the jobs and end messages that FinishCalls waits for are
    // addressed to it.
    CFrameWnd::OnClose();
    return 0;
}

// Runs a message loop of its own instead of just sleeping: the filing jobs arrive as messages to
// this window, and an SMTP mail leaves the count only when its end message is handled. Returns
// when all is done, when WM_QUIT comes or after kFilingWait, which is shorter than kStopBound so
// that a normal close can still follow.
void Frm::FinishCalls() {
    // The lines save what their calls hold and post the jobs that file it; the jobs' workers
    // must end before the program does, or the last recordings are never delivered.
    LinesReset();
    const auto until = std::chrono::steady_clock::now() + kFilingWait;
    MSG m;
    for (;;) {
        bool any = false;
        while (::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            // PeekMessage has removed the quit message, so it is posted again for the outer
            // message loop, which would otherwise never see it.
            if (m.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
        // A pass that handled messages does not count as finished, even with both counters at
        // zero: one more pass must find the queue empty first. The time limit is checked only
        // between passes.
        if ((!any && g_runningJobs.load() == 0 && RunningCopyWorkers() == 0) ||
            std::chrono::steady_clock::now() > until)
            return;
        ::Sleep(10);
    }
}

// exchange gives the old value, so the first request with a frame gets FALSE from it and goes on,
// and each later one gets TRUE and is turned away. Without a frame the test stops before exchange,
// and the request is not remembered as the first.
BOOL Frm::OnStopRequest(DWORD) {
    static std::atomic<bool> asked{false};
    HWND frame = g_stopTarget.load();
    if (!frame || asked.exchange(true))
        return FALSE; // nothing to close yet, or asked again: the program ends at once
    // The limit runs on a detached thread because the message loop may be the very thing that
    // hangs. _exit then ends the process without running destructors or exit handlers, which could
    // block as well.
    std::thread([] {
        std::this_thread::sleep_for(kStopBound);
        static const char text[] = "ringmoor: not ended 90 s after the stop request; ending now\n";
        if (::write(2, text, sizeof text - 1) < 0) {
            // nowhere to say it
        }
        ::_exit(1);
    }).detach();
    // Posted and not called, so the close runs on the window's own thread, with 1 to skip the
    // question.
    return ::PostMessage(frame, WM_CLOSE, 1, 0);
}

void Frm::OnAppExit() {
    LogDebugging(FormatStr("p:%s nID=%d\r\n", "Frm::OnCommandMenu", static_cast<int>(ID_APP_EXIT_CMD)));
    PostMessage(WM_CLOSE, 0, 0);
}

LRESULT Frm::OnShowMe(WPARAM, LPARAM) {
    if (IsWindowVisible() && !IsIconic())
        SetForegroundWindow();
    else
        OpenMainWindow();
    return 0;
}

void Frm::OnSysCommand(UINT id, LPARAM lParam) {
    // The system uses the low four bits of a system command for itself, so they are masked off:
    // 0xF022 still counts as SC_MINIMIZE, 0xF020.
    switch (id & 0xFFF0) {
    case SC_MINIMIZE:
        MinimizeToTray();
        return;
    case SC_RESTORE:
        OpenMainWindow();
        return;
    default:
        // Passes on the current message with its original parameters, so moving, sizing and
        // closing keep their standard behaviour.
        Default();
        (void)lParam;
    }
}

// Clearing m_trayShown together with the icon lets the next MinimizeToTray add it again.
void Frm::OpenMainWindow() {
    App* app = GetTheApp();
    if (app && app->GetSet().GetBool("Tray") && m_trayShown) {
        Shell_NotifyIcon(NIM_DELETE, &m_tray);
        m_trayShown = FALSE;
    }
    ShowWindow(SW_RESTORE);
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
}

void Frm::MinimizeToTray() {
    App* app = GetTheApp();
    if (app && app->GetSet().GetBool("Tray")) {
        CString caption;
        GetWindowText(caption);
        // The caption goes in as an argument, so a percent sign in it is printed as it is, and a
        // caption too long for the tip is cut.
        snprintf(m_tray.szTip, sizeof m_tray.szTip, "%s", caption.GetString());
        // m_trayShown takes the result of the call, so an icon that could not be added is tried
        // again at the next minimizing.
        if (!m_trayShown)
            m_trayShown = Shell_NotifyIcon(NIM_ADD, &m_tray);
        ShowWindow(SW_HIDE);
    } else {
        ShowWindow(SW_MINIMIZE);
    }
}

// Acts on a button's release only if m_trayButton shows that a press on the icon came before it.
// The 1 is the icon's uID from OnCreate.
LRESULT Frm::OnMessTray(WPARAM wParam, LPARAM lParam) {
    if (wParam != 1)
        return 0;
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        m_trayButton = TRUE;
        break;
    case WM_LBUTTONUP:
        if (m_trayButton) {
            m_trayButton = FALSE;
            OpenMainWindow();
        }
        break;
    // A double click arrives as down, up, double click, up. Clearing the flag here makes the last
    // up do nothing, so the window is not opened once more by it.
    case WM_LBUTTONDBLCLK:
        m_trayButton = FALSE;
        OpenMainWindow();
        break;
    case WM_RBUTTONUP:
        if (m_trayButton) {
            m_trayButton = FALSE;
            ShowMenuSysTray();
        }
        break;
    case WM_RBUTTONDBLCLK:
        m_trayButton = FALSE;
        ShowMenuSysTray();
        break;
    default:
        break;
    }
    return 0;
}

void Frm::ShowMenuSysTray() {
    CMenu* sub = m_trayMenu.GetSubMenu(0);
    if (!sub)
        return;
    POINT pt{};
    ::GetCursorPos(&pt);
    sub->EnableMenuItem(ID_TRAY_STARTALL, MF_BYCOMMAND | (CanStartAll() ? MF_ENABLED : MF_GRAYED));
    sub->EnableMenuItem(ID_TRAY_CLOSEALL, MF_BYCOMMAND | (CanCloseAll() ? MF_ENABLED : MF_GRAYED));
    // The window must be in the foreground before the menu opens, or a click elsewhere would not
    // close the menu.
    SetForegroundWindow();
    // With TPM_RETURNCMD and TPM_NONOTIFY the choice comes back as the result and no WM_COMMAND is
    // sent, so RunCommand has to be called here. Zero means the menu was left without a choice.
    const BOOL chosen = sub->TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                            pt.x, pt.y, this);
    LogDebugging(FormatStr("p:Frm::ShowMenuSysTray bRes=%d\r\n", chosen));
    if (chosen)
        RunCommand(static_cast<UINT>(chosen));
}

// Runs for whichever popup is opening, without asking which one it is: ids that the popup does not
// contain are left without effect. The states are worked out anew each time, as m_bAutoMenuEnable
// is off.
void Frm::EnableMainMenu(CMenu* popup) {
    BOOL anyOnLine = FALSE;
    for (int i = 0; i < LineCount(); ++i)
        if (TD* line = LineAt(i); line && line->IsOnLine())
            anyOnLine = TRUE;
    auto enable = [popup](UINT id, BOOL on) {
        popup->EnableMenuItem(id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    // The lines can be refreshed only while none of them is on line; a single one greys the
    // command.
    enable(ID_DEV_REFRESH, !anyOnLine);
    enable(ID_DEV_STARTALL, CanStartAll());
    enable(ID_DEV_CLOSEALL, CanCloseAll());
    App* app = GetTheApp();
    popup->CheckMenuItem(ID_MIN_TO_TRAY,
                         MF_BYCOMMAND | (app && app->GetSet().GetBool("Tray") ? MF_CHECKED : MF_UNCHECKED));
    // the help file is not part of this program yet: its command stays greyed
    enable(ID_CONFIGURATION, TRUE);
    enable(ID_USER_ACCOUNTS, TRUE);
    enable(ID_HELP_TOPICS, FALSE);
    enable(ID_BACKUP_CONF, TRUE);
    enable(ID_RESTORE_CONF, TRUE);
}

void Frm::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
    if (!sysMenu && popup)
        EnableMainMenu(popup);
}

void Frm::OnCommandMenu(UINT id) {
    LogDebugging(FormatStr("p:%s nID=%d\r\n", "Frm::OnCommandMenu", static_cast<int>(id)));
    RunCommand(id);
}

// Shared end of the main menu and the tray menu, which use different ids for the same action; ids
// not listed do nothing.
void Frm::RunCommand(UINT id) {
    switch (id) {
    case ID_DEV_REFRESH:
        RefreshDevices();
        break;
    case ID_DEV_STARTALL:
    case ID_TRAY_STARTALL:
        StartAllServices();
        break;
    case ID_DEV_CLOSEALL:
    case ID_TRAY_CLOSEALL:
        CloseAllServices();
        break;
    case ID_MIN_TO_TRAY:
        if (App* app = GetTheApp()) {
            CRegOpt& set = app->GetSet();
            // The option changes in memory first and is then written; if the write fails, the
            // error is posted and the new value stays in force for this run.
            set.SetBool("Tray", !set.GetBool("Tray"));
            if (!set.WriteRegOpt(AppErrorSlot())) {
                AddErrorPoint(AppErrorSlot(), "Frm::OnCommandMenu_1");
                PostErrorRecord(AppErrorSlot());
            }
        }
        break;
    case ID_BACKUP_CONF:
        BackupConf();
        break;
    case ID_RESTORE_CONF:
        RestoreConf();
        break;
    case ID_USER_ACCOUNTS: {
        COptUserDlg users(this);
        users.DoModal();
        break;
    }
    case ID_CONFIGURATION: {
        COpt sheet(-1, this);
        sheet.DoModal();
        break;
    }
    case ID_ABOUT: {
        CAboutDlg about(this);
        about.DoModal();
        break;
    }
    case ID_TRAY_OPEN:
        OpenMainWindow();
        break;
    case ID_TRAY_EXIT:
    case ID_APP_EXIT_CMD:
        PostMessage(WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void Frm::OnListRClick(NMHDR*, LRESULT* result) {
    POINT pt{};
    ::GetCursorPos(&pt);
    if (m_view)
        m_view->ShowPopup(CPoint(pt.x, pt.y));
    if (result)
        *result = 0;
}

// ---- after-save jobs ----

LRESULT Frm::OnMessAlrNewRec(WPARAM wParam, LPARAM) {
    std::unique_ptr<CAlertJob> job(reinterpret_cast<CAlertJob*>(wParam));
    if (job)
        HandleAlertJob(std::move(job));
    return 0;
}

// Chooses the window from three job settings. Window, sound and loop together give one dialog tied
// to the sound; a window without looping sound gives a plain dialog; looping sound alone still
// gets a dialog. Sound without loop or window only plays, and a job with neither does nothing
// visible.
void Frm::HandleAlertJob(std::unique_ptr<CAlertJob> job) {
    App* app = GetTheApp();
    // The player is made with the first alert and then kept, so GetAlertPlayer gives null until
    // then and the two playback handlers test for it.
    if (!m_alert && app) {
        m_alert = std::make_unique<CListPlayFile>(&app->GetEngine());
        app->GetEngine().SetAlertOwner(m_alert.get());
    }
    const BOOL loop = app ? app->GetOptions().GetBool("AlertIsLoop") : FALSE;
    const CString when = NowText();
    const CString product = GetProductDescriptor().GetProdName();
    CString text;
    int button = 0;
    BOOL popup = FALSE;
    if (job->IsWnd && job->IsPlay && loop) {
        text = FormatRes(IDS_ALERT_RECEIVED, when.GetString(), job->UserName.GetString()) +
               ResText(IDS_ALERT_HIT_OK);
        button = 1;
        popup = TRUE;
    } else if (job->IsWnd) {
        // The dialog is not modal and must outlive this function, so it is made with new and
        // deleted here only if its window could not be created.
        auto* dlg = new CAlertDlg;
        dlg->SetText(FormatRes(IDS_ALERT_RECEIVED, when.GetString(), job->UserName.GetString()), 1);
        if (!dlg->CreateAlert())
            delete dlg;
    } else if (job->IsPlay && loop) {
        text = FormatRes(IDS_ALERT_AUDIO, product.GetString(), when.GetString(), job->UserName.GetString());
        button = 2;
        popup = TRUE;
    }
    if (job->IsPlay) {
        // TypeFile 1 takes the sound set in the options, any other value the job's own file. An
        // empty name adds nothing to the player, but a looping alert still shows its dialog, then
        // without a player.
        CString file = job->TypeFile == 1 && app ? app->GetOptions().GetStr("AlertFile") : job->File;
        if (!file.IsEmpty() && m_alert)
            m_alert->AddFile(file);
        if (loop && popup) {
            auto* dlg = new CAlertDlg;
            dlg->SetText(text, button);
            dlg->SetSound(file.IsEmpty() ? nullptr : m_alert.get(), file);
            if (!dlg->CreateAlert())
                delete dlg;
        }
    }
}

LRESULT Frm::OnMessLocStopPlay(WPARAM, LPARAM) {
    if (m_alert)
        m_alert->EventMurStopPlay();
    return 0;
}

LRESULT Frm::OnMessLocError(WPARAM, LPARAM) {
    if (m_alert)
        m_alert->EventMurError();
    return 0;
}

LRESULT Frm::OnMessAlrMail(WPARAM wParam, LPARAM) {
    std::unique_ptr<CMailJob> job(reinterpret_cast<CMailJob*>(wParam));
    if (!job)
        return 0;
    if (job->MailType == MAIL_TYPE_SMTP) {
        if (StartSmtpMail(std::move(job))) // fills the failure count itself
            ++g_runningJobs;               // until its end message
        return 0;
    }
    job->FailedMails = GetFailedMails(job->UserId);
    // the Simple MAPI worker: one thread per job, which frees the job
    try {
        // The count rises while the lambda is built, before the thread starts, so FinishCalls
        // cannot see zero in between. It falls when the lambda is destroyed, also if the thread
        // could not be started.
        std::thread([j = std::move(job), running = std::make_shared<RunningJob>()]() mutable {
            const int before = j->FailedMails;
            App* app = GetTheApp();
            const BOOL sent = app && app->SendMail(j.get());
            // Counts failures in a row: with 2 before, a failed mail stores 3 and a sent one
            // stores 0. A sent mail after 0 changes nothing, so the data file is not written.
            int after = sent ? 0 : before + 1;
            if (after != before) {
                // The lock covers finding the user's key, changing it and saving, because this
                // runs on a worker thread and the data file is shared.
                std::lock_guard<std::mutex> data(theDataMutex);
                if (BushPack* prm = theDataFile.GetUserKey(j->UserId, "Prm")) {
                    theDataFile.SetInt(prm, "CME", after);
                    theDataFile.SaveFile();
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        // the thread could not be started: the job went with the lambda
    }
    return 0;
}

LRESULT Frm::OnMessSmtpEnd(WPARAM wParam, LPARAM) {
    EndSmtpMail(wParam);
    if (g_runningJobs.load() > 0)
        --g_runningJobs;
    return 0;
}

LRESULT Frm::OnMessCopyRec(WPARAM wParam, LPARAM) {
    // wParam carries the ownership of the job, so the sender must not use or free it after
    // posting.
    StartCopyWorker(std::unique_ptr<CCopyJob>(reinterpret_cast<CCopyJob*>(wParam)));
    return 0;
}

// ---- shutdown ----

void Frm::OnDestroy() {
    // Cleared first, so that a stop request from now on is not posted to a window that is going.
    g_stopTarget.store(nullptr);
    // Also covers a window destroyed without passing through OnWmClose; on the usual way
    // FinishCalls has already reset the lines.
    LinesReset();
    App* app = GetTheApp();
    if (app) {
        // A log file that fails here only brings a message, and the window's placement is still
        // stored below.
        try {
            if (app->GetLogEventUse()) {
                const int type = app->GetLogEventType();
                // The closing line is fitted to the log's type: three empty fields before the text
                // for type 1, four for type 2, the bare text for the rest.
                const char* shape = type == 1 ? ";;;%s\r\n" : type == 2 ? ";;;;%s\r\n" : "%s\r\n";
                AppEventLog().WriteStr(FormatStr(shape, ResText(IDS_LOG_CLOSE_APP).GetString()), TRUE);
                AppEventLog().CloseProt();
            }
            if (app->GetLogSmtpUse())
                AppSmtpLog().CloseProt();
        } catch (CFileException* e) {
            AfxMessageBox(GetFileExcText(e), MB_ICONERROR | MB_OK);
            e->Delete();
        }
        CRect rect = m_normalRect;
        // A visible window gives its present rectangle; one in the tray or minimized falls back to
        // m_normalRect.
        if (IsWindowVisible() && !IsIconic())
            GetWindowRect(&rect);
        const int stored[4] = {rect.left, rect.right, rect.top, rect.bottom};
        app->GetWnd().SetArr("MainRect", stored, 4);
        if (m_view && m_view->GetSafeHwnd())
            m_view->GetColPrc(rect.Width());
    }
    // Errors posted later must no longer be addressed to this window.
    SetErrorWindow(nullptr);
    CFrameWnd::OnDestroy();
}
