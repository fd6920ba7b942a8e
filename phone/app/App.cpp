/*
 * Starts and ends the phone server and gives its other parts a common place for errors, mail, logs
 * and the loading window. The constructor creates the stores, users and engine and lends their
 * pointers to the data layer and the lines; Start then opens everything in a fixed order, and the
 * destructor withdraws those pointers before it frees the objects. Errors meet in ReportError,
 * which shows them one at a time or sends them to the event log. The host functions reach the
 * application through one global pointer that is set only while an App exists.
 */
#include "App.h"

#include "ConsoleCtrl.h"

#include "ConvRegistry.h"
#include "DataFile.h"
#include "ErrorDlg.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "FileProt.h"
#include "Frm.h"
#include "LineAccess.h"
#include "LoadingDlg.h"
#include "Mapi.h"
#include "Messages.h"
#include "PhoneProduct.h"
#include "QS.h"
#include "RecRecovery.h"
#include "Sess.h"
#include "Sync.h"
#include "TextHelpers.h"
#include "User.h"
#include "Users.h"
#include "Utils.h"
#include "View.h"
#include "WaveDevs.h"
#include "WinSock.h"
#include "WindowHooks.h"
#include "AppStrings.h"
#include "appres.h"

namespace {
App* g_app = nullptr;
// How many errors may wait for the error window on screen; more go to the event log.
constexpr size_t kErrorsWaitingMax = 8;
// The point numbers count failures, not the numbered steps of Start: step 4 reports point 3 and
// step 7 point 4.
constexpr const char* kStartTag = "App::InitInstance_";

// The data layer and the lines ask the application through these.
void HostSetLoadingPos(int pos) {
    if (g_app)
        g_app->SetLoadingPos(pos);
}
void HostSetLoadingText(const char* text) {
    if (g_app)
        g_app->SetLoadingText(text);
}
void HostSetDevStatus(int index, DWORD status) {
    if (View* view = GetLineView())
        view->SetDevStatus(index, status);
}
void HostDeleteDevRow(int index) {
    if (View* view = GetLineView())
        view->DeleteDevRow(index);
}
CString HostDigitSndFile(int index) {
    // Index 0 to 9 are the digits and 10 to 13 the letters, so index 11 gives 'B' and
    // GetDigitSndFile reads the option "sndb".
    static const char keys[] = "0123456789ABCD";
    if (!g_app || index < 0 || index >= 14)
        return CString();
    return g_app->GetDigitSndFile(keys[index]);
}
CString HostSysInfo() {
    return g_app ? g_app->GetSysInfo() : CString();
}
void HostScreenSize(int& cx, int& cy) {
    cx = GetSystemMetrics(SM_CXSCREEN);
    cy = GetSystemMetrics(SM_CYSCREEN);
    // If either measure is unusable both are replaced, so the pair stays a real screen shape.
    if (cx <= 0 || cy <= 0) {
        cx = 1024;
        cy = 768;
    }
}

CString StartPoint(int point) {
    return ErrPoint(kStartTag, point);
}
} // namespace

App* GetTheApp() {
    return g_app;
}

CSoftInst& GetProductDescriptor() {
    if (g_app)
        return g_app->GetSoftInst();
    // Serves callers that run before an App exists or after it has gone.
    static CSoftInst own;
    return own;
}

App::App()
    : CWinApp("Ringmoor"), m_options(std::make_unique<CRegOpt>()), m_set(std::make_unique<CRegOpt>()),
      m_wnd(std::make_unique<CRegOpt>()), m_soft(std::make_unique<CSoftInst>()),
      m_users(std::make_unique<CUsers>()), m_engine(std::make_unique<QS>(&AppErrorSlot())) {
    // Set first, because the calls below hand out functions that find the application through it.
    g_app = this;
    m_foldApp = ::GetFoldApp();
    CoInitialize(nullptr);
    CreateLineApp();
    dict::phone::SetProductKey(m_soft->GetRegKey());
    dict::phone::SetProductTitle(m_soft->GetTitle(TRUE));
    dict::phone::SetProgramVersion(kProductMajor, kProductMinor);
    dict::phone::SetScreenSizeFn(&HostScreenSize);
    // The receivers get plain pointers while this object stays the owner; the destructor has to
    // take them back before the stores are freed.
    dict::phone::SetGlobalStores(m_options.get(), m_set.get(), m_wnd.get());
    dict::phone::SetSysInfoFn(&HostSysInfo);
    dict::phone::LineHost host;
    host.setLoadingPos = &HostSetLoadingPos;
    host.setLoadingText = &HostSetLoadingText;
    host.setDevStatus = &HostSetDevStatus;
    host.deleteDevRow = &HostDeleteDevRow;
    host.getDigitSndFile = &HostDigitSndFile;
    host.getSysInfo = &HostSysInfo;
    dict::phone::SetLineHost(host);
    AppWaveDevs().SetClient(m_engine.get());
    dict::phone::SetAppEngineClient(m_engine.get());
    dict::phone::SetSessionUsers(m_users.get());
}

App::~App() {
    // the lines go before the engines and the stores they use
    DestroyLineApp();
    // Null in a second instance, which gave up its handle in Start, so just the owner releases the
    // mutex.
    if (m_instanceMutex) {
        ReleaseMutex(m_instanceMutex);
        CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
    }
    dict::phone::SetLineHost(dict::phone::LineHost{});
    dict::phone::SetSessionUsers(nullptr);
    dict::phone::SetSysInfoFn(nullptr);
    dict::phone::SetAppEngineClient(nullptr);
    AppWaveDevs().SetClient(nullptr);
    // The server is let go while the client object still exists; the pointers to that client were
    // withdrawn above.
    m_engine->ReleaseServer();
    m_engine.reset();
    m_users->ClearUsers();
    dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    m_options.reset();
    m_set.reset();
    m_wnd.reset();
    m_users.reset();
    // Cleared before m_soft goes, so that GetProductDescriptor falls back to its own static object
    // instead of using a freed one.
    if (g_app == this)
        g_app = nullptr;
    m_soft.reset();
    CoUninitialize();
}

Frm* App::GetFrame() {
    // The cast holds because Start puts a Frm into m_pMainWnd; before that step the result is
    // null.
    return static_cast<Frm*>(m_pMainWnd);
}

// ---- start-up ----

void App::ReportStartFailure(ErrorSlot& slot, int point) {
    // Adds its point to a record that the failed call has already left in the slot, and moves the
    // record out. ReportWinFailure is for system calls, which leave a bare code, and builds the
    // record itself.
    AddErrorPoint(slot, StartPoint(point));
    ReportError(std::move(slot));
}

void App::ReportWinFailure(DWORD code, int point) {
    ErrorSlot slot;
    NewErrorRecord(slot, StartPoint(point), code, GetWinErrText(code), nullptr);
    ReportError(std::move(slot));
}

BOOL App::InitInstance() {
    const BOOL ok = Start();
    // The loading window goes on success and on failure alike; the stop handler is set only once
    // there is a running server to stop.
    DestroyLoading();
    if (ok)
        SetConsoleCtrlHandler(&Frm::OnStopRequest, TRUE);
    return ok;
}

void App::WriteLogEntry(UINT textId) {
    // The leading semicolons skip columns, so that the text lands further right in the separated
    // layouts of types 1 and 2; other types get the plain text.
    const char* shape = m_logEventType == 1 ? ";;;%s\r\n" : m_logEventType == 2 ? ";;;;%s\r\n" : "%s\r\n";
    AppEventLog().WriteStr(FormatStr(shape, ResText(textId).GetString()), TRUE);
}

BOOL App::Start() {
    // 1. one instance: a second start brings the first to the front and ends
    m_showMe = RegisterWindowMessage(WM_MESS_SHOWME_NAME);
    m_instanceMutex = CreateMutex(nullptr, TRUE, kInstanceMutexName);
    if (!m_instanceMutex) {
        ReportWinFailure(GetLastError(), 1);
        return FALSE;
    }
    // CreateMutex also gives a valid handle when the mutex exists already, so the last error
    // decides, and no other call may come in between. The handle is closed and cleared here
    // because this process does not own the mutex and the destructor must not release it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
        SendMessage(HWND_BROADCAST, m_showMe, 0, 0);
        return FALSE;
    }
    // 2. the program folder
    m_foldApp = ::GetFoldApp();
    // 3. the system's version record
    m_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    if (!GetVersionEx(&m_version)) {
        ReportWinFailure(GetLastError(), 2);
        return FALSE;
    }
    // 4. the codec manager's largest format
    m_maxWFmtSize = static_cast<int>(::GetMaxSizeWFmt(AppErrorSlot()));
    // Zero is the failure value. The size is kept, as GetDefWFrmt compares buffer sizes with it
    // later.
    if (m_maxWFmtSize == 0) {
        ReportStartFailure(AppErrorSlot(), 3);
        return FALSE;
    }
    // 5. the title of message boxes and reports
    m_appTitle = m_soft->GetProdName();
    m_pszAppName = m_appTitle;
    // 6. the main window class, by which the installer finds the running server
    static CString className;
    // The class structure takes just a pointer to the name; the static string keeps it valid after
    // Start returns.
    className = m_soft->GetWndClass(SOFTCLASS_MAIN);
    WNDCLASS wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProc;
    wc.hIcon = LoadIcon(IDI_MAINFRAME);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    AfxRegisterClass(&wc);
    // 7. the window store
    const CString key = m_soft->GetRegKey();
    if (!m_wnd->ReadRegOpt(AppErrorSlot(), key + "\\Wnd", HKEY_CURRENT_USER)) {
        ReportStartFailure(AppErrorSlot(), 4);
        return FALSE;
    }
    // 8. the main window
    auto* frame = new Frm(m_showMe);
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW)) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
    frame->ShowWindow(m_nCmdShow);
    frame->UpdateWindow();
    // 9, 10. the installed version must be this program's
    int major = 0, minor = 0;
    if (!ReadProductVersion(AppErrorSlot(), key, major, minor)) {
        // A missing version entry is no error of its own: it counts as version 0.0 and is left to
        // the comparison below. Any other failure ends the start with a report.
        if (AppErrorSlot() && AppErrorSlot()->GetCode() != ERROR_FILE_NOT_FOUND) {
            ReportStartFailure(AppErrorSlot(), 5);
            return FALSE;
        }
        AppErrorSlot().reset();
        major = minor = 0;
    }
    m_installedMajor = major;
    m_installedMinor = minor;
    // Both numbers have to be equal, so a program 1.2 refuses an installed 1.3 just as it refuses
    // 1.1.
    if (major != kProductMajor || minor != kProductMinor) {
        AfxMessageBox(FormatRes(IDS_NOT_INSTALLED, m_soft->GetTitle(FALSE).GetString()), MB_OK);
        return FALSE;
    }
    // 11. older layouts, the mail library, sockets
    ConvRegistry(key, kProductMajor, kProductMinor, m_wnd.get());
    InitMail();
    AfxSocketInit();
    // 12. the Options and Set stores
    if (!m_options->ReadRegOpt(AppErrorSlot(), key + "\\Options", HKEY_CURRENT_USER)) {
        ReportStartFailure(AppErrorSlot(), 6);
        return FALSE;
    }
    // Like the Options store, this one is read after ConvRegistry has dealt with older layouts;
    // read earlier, it could hold values from before the conversion.
    if (!m_set->ReadRegOpt(AppErrorSlot(), key + "\\Set", HKEY_CURRENT_USER)) {
        ReportStartFailure(AppErrorSlot(), 7);
        return FALSE;
    }
    // 13. the data file: its failure is shown here, before the program ends (the data file
    // posts its record to the main window, whose queue would never be served again)
    if (!theDataFile.Open()) {
        MSG msg{};
        BOOL shown = FALSE;
        // Takes just the error messages of the main window out of the queue and leaves the others.
        // If none brought a record, the application's error slot is tried instead.
        while (PeekMessage(&msg, frame->GetSafeHwnd(), WM_MESS_ERROR, WM_MESS_ERROR, PM_REMOVE)) {
            PostedError posted = TakePostedError(msg.wParam, msg.lParam);
            if (posted.record) {
                ReportError(std::move(posted.record), std::move(posted.trace));
                shown = TRUE;
            }
        }
        if (!shown && AppErrorSlot())
            ReportError(std::move(AppErrorSlot()));
        return FALSE;
    }
    theDataFile.SetSizeList(m_options->GetInt("DataFileSizeList"));
    // 14. the users
    m_users->InitUsers();
    // 15. the log switches in force
    m_logEventUse = m_options->GetBool("LogEventUse");
    // The switches are held in members, so a later change in the Options store does not act by
    // itself; SetLogEventUse turns logging on or off while the program runs.
    m_logEventType = m_options->GetInt("LogEventType");
    m_logSmtpUse = m_options->GetBool("LogSmtpUse");
    dict::phone::SetLogEventState(m_logEventUse, m_logEventType);
    // 16. the loading window
    m_loading = std::make_unique<CLoadingDlg>();
    if (m_loading->CreateLoading()) {
        m_loading->CenterWindow(nullptr);
        m_loading->ShowWindow(SW_SHOW);
        m_loading->UpdateWindow();
    } else {
        // The program can start without this window: SetLoadingPos and SetLoadingText do nothing
        // while the pointer is null.
        m_loading.reset();
    }
    // 17. the event log
    if (m_logEventUse) {
        const CString path = m_options->GetStr("LogEventFile");
        // Asked before InitProt opens the log, since afterwards a new file could not be told from
        // an old one. Only a new file gets the system information and the column headings.
        const BOOL existed = IsFileExist(path);
        if (!AppEventLog().InitProt(path, LOG_OPEN_KEEP)) {
            ReportStartFailure(AppEventLog().GetErrorSlot(), 9);
            return FALSE;
        }
        if (!existed) {
            AppEventLog().WriteStr(GetSysInfo(), FALSE);
            AppEventLog().WriteStr("- - - - -\r\n", FALSE);
            if (m_logEventType == 2)
                AppEventLog().WriteStr(
                    "Date\\Time;DevName;DevID;UserName;UserSysID;Activity;FileName;Note\r\n", FALSE);
            else if (m_logEventType == 1)
                AppEventLog().WriteStr("Date\\Time;UserName;UserID;User variable file name component\r\n",
                                       FALSE);
        }
        AppEventLog().WriteStr("- - - - -\r\n", FALSE);
        WriteLogEntry(IDS_LOG_RUN_APP);
    }
    // 18. the SMTP log
    if (m_logSmtpUse) {
        const CString path = m_options->GetStr("LogSmtpFile");
        const BOOL existed = IsFileExist(path);
        if (!AppSmtpLog().InitProt(path, LOG_OPEN_KEEP)) {
            ReportStartFailure(AppSmtpLog().GetErrorSlot(), 10);
            return FALSE;
        }
        if (!existed)
            AppSmtpLog().WriteStr(m_soft->GetTitle(TRUE) + "\r\n", FALSE);
    }
    // 19, 20. the application's own engine (alert sounds, device names)
    SetLoadingPos(10);
    SetLoadingText(ResText(IDS_INIT_HARDWARE));
    // A failing engine is reported but does not end the start; the lines still come up, without
    // the play device and the device list being set here.
    if (!m_engine->LoadServer()) {
        ReportStartFailure(AppErrorSlot(), 11);
    } else {
        m_engineLoaded = TRUE;
        CString play = m_options->GetStr("LocDevPlay");
        // This stored text is a label and not a device name, so the engine gets an empty name in
        // its place.
        if (play == "(system default)")
            play.Empty();
        m_engine->SetPlayDevice(play);
        if (!AppWaveDevs().InitWaveDevs())
            ReportStartFailure(AppErrorSlot(), 12);
    }
    // what a server killed in a call left under "Active-" names is filed before a line answers
    RecoverActiveRecordings(*m_users);
    // 21. the lines
    frame->RefreshDevices();
    // the copies that failed before the last end are tried again now, and then on a timer
    frame->RetryQueuedCopies();
    return TRUE;
}

void App::DestroyLoading() {
    if (m_loading) {
        // The window is destroyed before the object that handles its messages; this dialog is
        // owned here and does not free itself as the alert pop-up does.
        if (m_loading->GetSafeHwnd())
            m_loading->DestroyWindow();
        m_loading.reset();
    }
}

// ---- helpers ----

void App::ReportError(std::unique_ptr<ErrorRecord> record, std::unique_ptr<CString> trace) {
    if (!record)
        return;
    // Copied out now, because the record may be moved into the waiting list or the error window
    // below.
    const DWORD flags = record->GetFlags();
    const CString point = record->GetPoint();
    const DWORD code = record->GetCode();
    // An error flagged for retry goes to the log without a window. One flagged as a delivery error
    // is shown only if someone is there to answer; the rest are shown.
    BOOL show =
        (flags & ErrFlagRetry) == 0 && ((flags & ErrFlagDelivery) == 0 || dict::ui::SomeoneCanAnswer());
    if (show && !m_errorsShown.empty()) {
        for (const ShownError& e : m_errorsShown)
            if (e.point == point && e.code == code)
                show = FALSE; // the same error is on screen or waits already
        // The list counts the first error as well as those behind it, hence "<=": at size 8 one
        // was shown first and seven followed, and one more is taken; at size 9 the next goes to
        // the log. Errors whose windows are closed keep their place until the whole series ends.
        if (show && m_errorsShown.size() <= kErrorsWaitingMax) {
            // another window while one is open: this one waits until it is closed
            m_errorsShown.push_back({point, code});
            m_errorsWaiting.emplace_back(std::move(record), std::move(trace));
            return;
        }
        show = FALSE;
    }
    if (!show) {
        LogError(*record, record->GetDetails(), FALSE);
        return;
    }
    // The error window handles messages while it is open, so ReportError can be entered again from
    // inside ShowReport. The entry made here tells such a call to queue its error, and this outer
    // call shows it later.
    m_errorsShown.push_back({point, code});
    ShowReport(std::move(record), std::move(trace));
    // Emptiness is tested anew on each round, because errors can be added while a window is open.
    while (!m_errorsWaiting.empty()) {
        auto next = std::move(m_errorsWaiting.front());
        m_errorsWaiting.pop_front();
        ShowReport(std::move(next.first), std::move(next.second));
    }
    // Not cleared earlier, so a repeat is kept off the screen during the whole series; after this
    // the same error can be shown again.
    m_errorsShown.clear();
}

void App::LogError(const ErrorRecord& record, const CString& details, BOOL shown) {
    if (!m_logEventUse)
        return;
    // Type 3 gets the full block for each error, shown or not. The other types get a single note,
    // and just for errors that nobody saw in a window.
    if (m_logEventType == 3) {
        static const char dashes[] = "- - - - - - - - - - - - - - - - - - - - - - - -\r\n";
        AppEventLog().WriteStr(dashes, FALSE);
        AppEventLog().WriteStr(record.GetText() + "\r\n", FALSE);
        AppEventLog().WriteStr(details + "\r\n", FALSE);
        AppEventLog().WriteStr(dashes, FALSE);
    } else if (!shown) {
        CString text = record.GetText();
        // A line break inside the text would split the note over several lines of the log.
        text.Replace("\r\n", " ");
        WriteEventNote(FormatStr("%s (Point: %s, Code: 0x%X)", text.GetString(),
                                 record.GetPoint().GetString(), record.GetCode()));
    }
}

void App::ShowReport(std::unique_ptr<ErrorRecord> record, std::unique_ptr<CString> trace) {
    CWnd* owner = m_pMainWnd && m_pMainWnd->GetSafeHwnd() ? m_pMainWnd : nullptr;
    if (owner) {
        ::SendMessage(owner->GetSafeHwnd(), m_showMe, 0, 0);
        ::EnableWindow(owner->GetSafeHwnd(), FALSE);
    }
    // The message, details and flags are taken now because the record is freed before the window
    // opens.
    const CString message = record->GetText();
    CString details = GetSysInfo();
    details += FormatStr("Time: %s\r\n", FileTimeToText(record->GetTime(), 0).GetString());
    details += FormatStr("Point: %s\r\n", record->GetPoint().GetString());
    details += FormatStr("Code: 0x%X(%u)\r\n", record->GetCode(), record->GetCode());
    details += record->GetDetails();
    const DWORD flags = record->GetFlags();
    // Logged before the device lists and the trace or registry contents are added, so the log gets
    // the shorter details.
    LogError(*record, details, TRUE);
    record.reset();
    details += GetDebugInfo();
    if (trace) {
        details += "\r\n" + *trace;
        trace.reset();
    } else {
        // Without a trace, the product's registry values from both roots take its place. Read
        // errors go to a local slot, so that a missing key neither disturbs the application's slot
        // nor stops the report.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            CRegOpt dump;
            ErrorSlot ignored;
            if (dump.ReadRegOpt(ignored, m_soft->GetRegKey(), root))
                details += dump.GetText();
        }
    }
    ShowErrorDlg(owner, m_appTitle.IsEmpty() ? m_soft->GetProdName().GetString() : m_appTitle.GetString(),
                 message, details, m_mailLib, flags);
    // The main window may have been destroyed while the error window was open, so its handle is
    // asked for again.
    if (owner && owner->GetSafeHwnd())
        ::EnableWindow(owner->GetSafeHwnd(), TRUE);
}

int App::GetDefWFrmt(BYTE* buffer, int size) {
    const int got = ::GetDefWFrmt(buffer, size);
    // A call without a buffer only asks for the size and posts no error; a failure is posted when
    // a real buffer of the largest format size came back empty.
    if (buffer && size == m_maxWFmtSize && got == 0 && AppErrorSlot()) {
        AddErrorPoint(AppErrorSlot(), ErrPoint("App::GetDefWFrmt_", 1));
        PostErrorRecord(AppErrorSlot());
    }
    return got;
}

BOOL App::IsDefWFrmt(const WAVEFORMATEX* format) {
    // The first call gets the size and the second fills a buffer of that size. If either fails,
    // the format counts as not the default one.
    const int size = GetDefWFrmt(nullptr, 0);
    if (size <= 0)
        return FALSE;
    std::vector<BYTE> def(static_cast<size_t>(size));
    if (GetDefWFrmt(def.data(), size) == 0)
        return FALSE;
    return IsEqualWFmt(reinterpret_cast<const WAVEFORMATEX*>(def.data()), format);
}

BOOL App::CheckFoldApp(CString& folder) {
    folder.Trim();
    // A name without a slash belongs to the program folder: with "/opt/app/" the name "copies"
    // becomes "/opt/app/copies". The two are joined as they stand, so m_foldApp has to end in a
    // slash. The caller's string is changed even if the answer is FALSE.
    if (folder.Find('/') < 0)
        folder = m_foldApp + folder;
    if (IsDirExist(folder))
        return TRUE;
    if (AfxMessageBox(FormatRes(IDS_ASK_CREATE_FOLDER, folder.GetString()), MB_ICONWARNING | MB_YESNO) !=
        IDYES)
        return FALSE;
    ErrorSlot slot;
    if (!CreateFoldUp(slot, folder)) {
        AddErrorPoint(slot, ErrPoint("App::CheckFoldApp_", 1));
        ReportError(std::move(slot));
        return FALSE;
    }
    return TRUE;
}

CString App::GetDigitSndFile(char ch) {
    // The last character is replaced by the key: '7' gives "snd7" and 'C' gives "sndc". Other
    // characters, small letters included, give an empty result.
    char name[5] = "snd0";
    if (ch >= '0' && ch <= '9')
        name[3] = ch;
    else if (ch >= 'A' && ch <= 'D')
        name[3] = static_cast<char>(ch - 'A' + 'a');
    else
        return CString();
    return m_options->GetStr(name);
}

void App::InitMail() {
    // the mail interface is there when something can send (a composer, a sendmail, the outbox)
    m_mailLib = nullptr;
    // The value 1 is a mark that mail can be sent, not the handle of a loaded library, so it must
    // not be passed to calls that expect one.
    if (dict::mapi::MailAvailable())
        m_mailLib = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(1));
}

BOOL App::SendMail(CMailJob* job) {
    // Held for the whole sending, so one mail goes at a time. InitMail is called below with the
    // lock held and therefore must not take it itself.
    std::lock_guard<std::mutex> lock(m_mailLock);
    if (!m_mailLib || !job)
        return FALSE;
    // The MAPI structures carry plain pointers into these strings, so the copies have to stay
    // unchanged until MAPISendMail returns.
    CString name = job->Recipient;
    CString address = FormatStr("SMTP:%s", job->Recipient.GetString());
    MapiRecipDesc recip{};
    recip.ulRecipClass = MAPI_TO;
    recip.lpszName = const_cast<char*>(name.GetString());
    recip.lpszAddress = const_cast<char*>(address.GetString());
    CString body = job->Body;
    // The number counts this mail too: after two failures the note says 3.
    if (job->FailedMails != 0)
        body += "\r\n" + FormatRes(IDS_MAIL_ATTENTION, job->FailedMails + 1);
    CString subject = job->Subject;
    MapiMessage message{};
    message.lpszSubject = const_cast<char*>(subject.GetString());
    message.lpszNoteText = const_cast<char*>(body.GetString());
    message.nRecipCount = 1;
    message.lpRecips = &recip;
    const ULONG code = MAPISendMail(0, 0, &message, 0, 0);
    if (code != SUCCESS_SUCCESS) {
        ErrorSlot slot;
        NewErrorRecord(slot, ErrPoint("App::SendMail_", 2), code,
                       GetMapiErrText(code) + "\r\n" + ResText(IDS_OPERATION_TERMINATED),
                       address + subject + body, 0x10000000);
        PostErrorRecord(slot);
        // Looks again whether anything can send; if not, later calls return FALSE at the top until
        // InitMail finds a way.
        InitMail();
        return FALSE;
    }
    return TRUE;
}

void App::SetLoadingText(const char* text) {
    if (m_loading)
        m_loading->SetText(text);
}

void App::SetLoadingPos(int pos) {
    if (m_loading)
        m_loading->SetPos(pos);
}

CString App::GetDebugInfo() {
    CWaveDevs& devs = AppWaveDevs();
    CString text = "Internal Debug Information\r\nSysWaveIn\r\n";
    // The number before each name is its index in the device list, the same one GetNameIn takes.
    for (int i = 0; i < devs.GetCountIn(); ++i)
        text += FormatStr("%d: %s\r\n", i, devs.GetNameIn(i).GetString());
    text += "SysWaveOut\r\n";
    for (int i = 0; i < devs.GetCountOut(); ++i)
        text += FormatStr("%d: %s\r\n", i, devs.GetNameOut(i).GetString());
    return text;
}

CString App::GetSysInfo() {
    char path[4096] = {};
    GetModuleFileName(nullptr, path, sizeof path);
    CString text = FormatStr("Product: %s\r\n", m_soft->GetTitle(TRUE).GetString());
    // Just the low 16 bits of the build number are printed, as some systems keep version parts in
    // the high ones: 0x040A0FA0 gives 4000.
    text += FormatStr("System: a=%d i=%d u=%d p=%d v=[%s]\r\n", static_cast<int>(m_version.dwMajorVersion),
                      static_cast<int>(m_version.dwMinorVersion),
                      static_cast<int>(m_version.dwBuildNumber & 0xFFFF),
                      static_cast<int>(m_version.dwPlatformId), m_version.szCSDVersion);
    text += FormatStr("Main: %s\r\n", path);
    return text;
}

void App::SetLogEventUse(BOOL use) {
    m_logEventUse = use;
    // The data layer is told of the switch separately, so setting the member alone would leave the
    // two sides with different states.
    dict::phone::SetLogEventState(m_logEventUse, m_logEventType);
}
