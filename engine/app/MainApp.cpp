/*
 * Carries the program from the command line to its exit. InitInstance runs one fixed sequence of
 * steps that reads options, checks the installation, opens the devices and builds the main window;
 * ExitInstance and the destructor undo the links it made. The automation engine and the
 * interactive program share that sequence, and tests of IsAutomation and m_bPlayerOnly choose the
 * checks, devices and first document of a run. Failures are gathered in theLastError, which
 * ReportError shows in a dialog or hands to the server object. SetArgs has to be called before
 * InitInstance, which parses the stored arguments.
 */
#include "MainApp.h"

#include "MainFrame.h"
#include "appres.h"

#include "AudioDevLink.h"
#include "AudioEnv.h"
#include "engine/audio/WaveFileRec.h"
#include "File64.h"
#include "ErrorDlg.h"
#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "InstalledProduct.h"
#include "MurCore.h"
#include "RegServer.h"
#include "ServerHolder.h"
#include "SettingsConv.h"
#include "TextHelpers.h"
#include "WaveDevLink.h"
#include "WaveFmtUtil.h"
#include "WavRepair.h"

#include "Clipboard.h"
#include "CommDlg.h"
#include "FileApi.h"
#include "FormatChooser.h"
#include "Gdi.h"
#include "Mapi.h"
#include "Registry.h"
#include "Thread.h"

#include "ConsoleCtrl.h"

#include <atomic>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Only the pointers are kept, and WriteProtHeader prints the arguments again after parsing, so the
// caller's array has to stay alive for as long as trace headers can be written.
int g_argc = 0;
char** g_argv = nullptr;

// Stands for the loaded Simple MAPI library: the mail layer is linked in, so its handle is
// only a token that mail is available.
int g_mailToken = 0;

// Loading, saving and trimming share this limit, so the list in memory and the values File1 to
// File5 in the registry stay the same length.
constexpr int kRecentCount = 5;
constexpr const char* kRecentSection = "RecentFileList";

// Trace files are text streams (a LF reaches the file as CR LF): the texts go in with LF ends.
LONGLONG Trace(CDebugProt* file, const CString& text, BOOL withTime) {
    CString lf = text;
    lf.Replace("\r\n", "\n");
    return file->WriteProt(lf, withTime);
}

// The application's one error reporter, for the sound engine and the device stores.
void ReportToApp() {
    theApp.ReportError();
}

// FindByName answers with an index, so 0 is a hit and only a negative value means unknown. A null
// name counts as unknown without a search.
BOOL IsPlayDevKnown(const char* name) {
    return name && theApp.WaveOutDevs().FindByName(name) >= 0 ? TRUE : FALSE;
}

CString Cat(const CString& a, const char* b) {
    CString r = a;
    r += b;
    return r;
}
} // namespace

// A global object: its constructor runs before main, so nothing in it may depend on the command
// line, which arrives later through SetArgs.
CMainApp theApp;

void CMainApp::SetArgs(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

// The edition tests read m_softInst, a member and therefore already built when this body runs.
// Whatever needs options from the command line or the registry has to wait for InitInstance.
CMainApp::CMainApp() : CWinApp(nullptr), m_pOpt(std::make_unique<CAppOptProf>()) {
    m_bModemEdition = !(IsEdition("LUNT") || IsEdition("KELM") || IsEdition("MOSK"));
    // Gives 3 for the modem editions and 3 | 8 = 11 for the others. OpenStartupFile passes the
    // mask to FindSoundFile when the start-up name has no extension.
    m_nFileKindMask = m_bModemEdition ? 3 : 3 | 8;
    // ALKOR is in this list but not in the one above, so it counts as a modem edition and still
    // runs without profiles. A new edition has to be considered for both lists.
    if (IsEdition("LUNT") || IsEdition("KELM") || IsEdition("MOSK") || IsEdition("ALKOR"))
        m_pOpt->SetProfilesEnabled(FALSE);
    m_pOpt->SetProduct(m_softInst.GetEdition(), m_softInst.m_abbreviation);
}

// The lower layers hold plain pointers into this object: the options, the slot of the first trace
// and the second trace. They are set to null before their targets are destroyed, so nothing called
// during the rest of the shutdown can follow a dead pointer. Keep that order when adding another
// link.
CMainApp::~CMainApp() {
    for (const CString& path : m_exitDelete)
        ::DeleteFile(path);
    m_exitDelete.clear();
    dict::audio::SetOptions(nullptr);
    dict::audio::SetErrorReporter(nullptr);
    dict::audio::SetGeneralTraceSlot(nullptr);
    dict::audio::SetSoundTrace(nullptr);
    dict::SetWaveDevLink(nullptr);
    CAppOptProf::SetPlayDevCheck(nullptr);
    m_pOpt.reset();
    m_pHotKeys.reset();
    if (m_pDSS) {
        m_pDSS->CloseDSS();
        m_pDSS.reset();
    }
    for (auto* t : {&m_pTrace1, &m_pTrace2}) {
        if (*t && (*t)->GetStream()) {
            Trace(t->get(), "auto stop protocol\r\n", TRUE);
            (*t)->Close();
        }
        t->reset();
    }
}

// The whole code is compared and case is ignored: "LUNT" matches "EDITION_LUNT" and
// "edition_lunt", but not a code that merely begins that way.
BOOL CMainApp::IsEdition(const char* code) const {
    CString want = Cat("EDITION_", code);
    return ::strcasecmp(m_softInst.GetEdition(), want) == 0 ? TRUE : FALSE;
}

// Gives null while there is no main window, and also when m_pMainWnd is a window of another type.
// Boxes and reports can come before step 23, so callers test the result.
CMainFrame* CMainApp::GetMainFrame() const {
    return dynamic_cast<CMainFrame*>(m_pMainWnd);
}

// ---------------------------------------------------------------- start-up

BOOL CMainApp::InitInstance() {
    // a start that ends here ends with 1 unless its step says otherwise
    m_nExitCode = 1;
    // FALSE does not have to mean failure. A registration run that worked and a file accepted by a
    // running copy both end here with FALSE and exit code 0, because those steps set m_nExitCode
    // themselves.
    BOOL ok = InitInstanceSteps();
    if (ok)
        m_nExitCode = 0;
    return ok;
}

// The steps depend on each other. Registration and automation read the parsed options; the trace
// headers of step 9 print the system version of step 6 and the installation values of step 8;
// InitDevices hands its lists to the server started in step 3. Errors reported before step 23 have
// no main window to own their dialog.
BOOL CMainApp::InitInstanceSteps() {
    // 1. the command line
    m_pOpt->ParseCmdLine(g_argv, g_argc);

    // the links of the lower layers to this application
    dict::audio::SetOptions(m_pOpt.get());
    dict::audio::SetFilePrefix(m_softInst.m_abbreviation);
    dict::audio::CleanStaleSaveTemps(); // what saves of copies that were killed left behind
    dict::audio::SetErrorReporter(&ReportToApp);
    // The engine gets the address of the pointer, not the trace. It can therefore be linked now,
    // although m_pTrace1 is filled only by OpenTraceFiles in step 9.
    dict::audio::SetGeneralTraceSlot(&m_pTrace1);
    dict::acmui::InstallFormatChooser();
    dict::SetBrowseFolderHook(&dict::ui::BrowseForFolder);

    // 2. registration run
    if (m_pOpt->IsRegister() || m_pOpt->IsUnregister()) {
        // If both switches are given, registering wins. Either way the run ends here, before the
        // installation checks and before any window exists.
        BOOL ok = RegServerManual(m_pOpt->IsRegister() ? TRUE : FALSE);
        m_nExitCode = ok ? 0 : 1;
        return FALSE;
    }

    // 3. automation engine
    if (m_pOpt->IsAutomation()) {
        if (!InitServer())
            return FALSE;
        m_bServer = TRUE;
        SetUserCtrl(FALSE);
        m_nCmdShow = SW_HIDE;
        // The pack lives inside the server's object while m_pOpt only points to it, which is why
        // ExitInstance takes the pointer back before it ends the server.
        m_pOpt->SetOverridePack(&GetServerHolder()->GetObject()->GetOptPack());
    } else if (IsEdition("DOMSE")) {
        // the telephone server's engine runs only under automation
        CString text;
        text.LoadString(58990);
        DoMessageBox(text, MB_OK | MB_ICONERROR, 0);
        m_nExitCode = 1;
        return FALSE;
    }
    dict::audio::SetAutomationEngine(m_pOpt->IsAutomation());

    // 4. player-only copy
    m_bPlayerOnly = IsEdition("FOTRA") && !m_pOpt->IsAutomation();

    // 6. system version
    m_osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    if (!::GetVersionEx(&m_osVersion)) {
        DWORD code = ::GetLastError();
        theLastError.Set("CMainApp::InitInstance_1", code, GetWinErrText(code), "", 0);
        ReportError();
        return FALSE;
    }

    // 7. names
    m_appName = m_softInst.GetProdName();
    // Points into the buffer of m_appName, so that string must not be changed afterwards: message
    // boxes and error dialogs take their caption from this pointer.
    m_pszAppName = m_appName.GetString();
    if (const CSoftVer* v = m_softInst.FindVer(0, 0)) {
        m_regCompany = v->regCompany;
        m_regProduct = v->regProduct;
        SetRegistryKey(m_regCompany);
        SetProfileName(m_regProduct);
    }

    // 8. interactive checks
    if (!m_pOpt->IsAutomation() && !StartInteractiveChecks())
        return FALSE;

    // 9. trace files
    OpenTraceFiles();

    // 10. another running copy
    m_rcOtherMain = RECT{0, 0, 0, 0};
    m_rcOtherThin = RECT{0, 0, 0, 0};
    if (!m_pOpt->IsAutomation() && !LookForOtherCopy())
        return FALSE;

    // 11. the codec manager's largest format
    m_nMaxSizeWFmt = GetMaxSizeWFmt();
    // A size of 0 means that the query failed. Unlike the clipboard format below, this ends the
    // start.
    if (m_nMaxSizeWFmt == 0) {
        theLastError.AddPoint("CMainApp::InitInstance_9");
        ReportError();
        return FALSE;
    }

    // 12. private clipboard format, one per process
    m_clipFormat = ::RegisterClipboardFormat(FormatStr("Quorvan_MUR_ClipboardFormat_%d", ::getpid()));
    // Not fatal: the error is shown and the start goes on with m_clipFormat at 0.
    if (!m_clipFormat) {
        DWORD code = ::GetLastError();
        theLastError.Set("CMainApp::InitInstance_10", code, GetWinErrText(code), "", 0);
        ReportError();
    }

    // 13. window classes; 14. OLE (entered by the server when automation runs)
    RegisterWindowClasses();

    // 15. large fonts
    if (HDC dc = ::GetDC(nullptr)) {
        // The normal logical resolution is 96 dots per inch; 120, which is 125 percent scaling, is
        // the smallest that counts as large.
        m_bLargeFonts = ::GetDeviceCaps(dc, LOGPIXELSX) >= 120;
        ::ReleaseDC(nullptr, dc);
    }

    // 16. mail; 17. DSS decoder
    InitMail();
    // m_pDSS is kept only if the decoder initialised, so a non-null pointer means that it can be
    // used. DoOpenFileDlg relies on this when it picks the file filter.
    if (m_pOpt->GetBool("DSSInit")) {
        m_pDSS = std::make_unique<CFileDSS>();
        if (!m_pDSS->InitDSS()) {
            m_pDSS->CloseDSS();
            m_pDSS.reset();
        }
    }

    // 18. recent files (interactive face only)
    if (!m_pOpt->IsAutomation())
        LoadRecentFiles();

    // 19. show command: never maximised
    if (m_nCmdShow != SW_HIDE) {
        // Folds the possible show commands into two, which ShowMainWindow depends on. A request
        // for a maximised window, for example, becomes SW_SHOWNORMAL unless SUMin is set. SW_HIDE,
        // which automation uses, is left as it is.
        if (m_pOpt->GetBool("SUMin") || m_nCmdShow == SW_SHOWMINIMIZED || m_nCmdShow == SW_MINIMIZE ||
            m_nCmdShow == SW_SHOWMINNOACTIVE)
            m_nCmdShow = SW_MINIMIZE;
        else
            m_nCmdShow = SW_SHOWNORMAL;
    }

    // 20. devices
    InitDevices();

    // 21. wave schemes
    if (IsEdition("ALKOR") || IsEdition("EVLAN") || IsEdition("GUNT")) {
        if (!InitSchem()) {
            theLastError.AddPoint("CMainApp::InitInstance_12");
            ReportError();
        }
    }

    // 22. hot keys
    {
        // the table takes the bare edition code ("ALKOR")
        CString code = m_softInst.GetEdition();
        // The prefix is 8 characters long, so "EDITION_ALKOR" becomes "ALKOR". The length test
        // keeps a code that is nothing but the prefix from turning into an empty string.
        if (code.GetLength() > 8 && ::strncasecmp(code, "EDITION_", 8) == 0)
            code = code.Mid(8);
        std::vector<HotKeyDef> defs = MakeDefHotKeys(m_bPlayerOnly, code);
        m_pHotKeys = std::make_unique<CHotKeys>("HKValue", defs.data(), static_cast<int>(defs.size()));
        m_pHotKeys->Load(m_pOpt->GetActiveOptions());
    }

    // 23. main window
    auto* frame = new CMainFrame;
    // Set before LoadFrame so that code running while the window is created can already reach the
    // frame through GetMainFrame. If creation fails it is cleared again, and later boxes do not
    // take it as owner.
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
    frame->InitialUpdateFrame(nullptr, FALSE);
    frame->FitToView();
    frame->SetTitleText(frame->ViewTitleName(), -2);
    if (m_bServer)
        GetServerHolder()->SetView(frame);
    // Needs the created window, because a stop request is carried out by posting WM_CLOSE to it.
    TakeStopRequests(frame->GetSafeHwnd());

    // 24. start-up file (or what a crash left unsaved)
    if (m_pOpt->IsAutomation())
        frame->ViewNewFile(TRUE);
    else if (!OfferRecoveredSound())
        OpenStartupFile();

    // 25. hot keys on the main window
    if (m_pOpt->GetBool("HKUse") && !m_pOpt->IsAutomation())
        m_pHotKeys->Register(frame->m_hWnd);

    // 26. thread priority
    SetPriority();

    // 27. showing
    ShowMainWindow();

    m_bInitialized = TRUE;
    return TRUE;
}

// Reads what the installation recorded, compares its version with this program, converts older
// settings and then loads the options. A missing entry keeps its default, while any other read
// error ends the start. FALSE also ends it when the versions differ. Automation skips all of this,
// so its options do not come from this path.
BOOL CMainApp::StartInteractiveChecks() {
    const CString key = GetProductKey();
    auto failed = [](const char* point) {
        theLastError.AddPoint(point);
        theApp.ReportError();
        return FALSE;
    };
    // each value is taken only when it was read; "not found" (code 2) keeps the default
    auto read = [](BOOL ok, int got, int& into) {
        if (ok)
            into = got;
        return ok || theLastError.GetCode() == ERROR_FILE_NOT_FOUND;
    };
    int major = 0, minor = 0, value = 0;
    m_nInstMajor = m_nInstMinor = 0;
    // An entry that is not found leaves the version at 0.0, which the comparison further down then
    // refuses unless the program itself is 0.0.
    BOOL ok = ReadProductVersion(key, major, minor);
    if (ok) {
        m_nInstMajor = major;
        m_nInstMinor = minor;
    } else if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND) {
        return failed("CMainApp::InitInstance_2");
    }
    m_nCommonReg = 0;
    if (!read(ReadComRegInstalled(key, value), value, m_nCommonReg))
        return failed("CMainApp::InitInstance_3");
    m_nCommonSet = 0;
    if (m_nCommonReg != 0 && !read(ReadProductComSet(key, value), value, m_nCommonSet))
        return failed("CMainApp::InitInstance_4");
    // Stays at -1 when the access is not asked for, that is, when m_nCommonReg or m_nCommonSet is
    // 0. In the reports this differs from an access that was read as 0.
    m_nSetAccess = -1;
    if (m_nCommonReg != 0 && m_nCommonSet != 0 && !read(GetComSetAccess(key, value), value, m_nSetAccess))
        return failed("CMainApp::InitInstance_5");
    // Drops the "not found" errors tolerated above; otherwise a later ReportError could show one
    // of them as a real failure.
    theLastError.Clear();
    // Major and minor are joined into one number, so 4 and 12 give 412; this is unambiguous while
    // minor stays below 100. An installation that is newer is refused just like one that is older.
    if (m_nInstMajor * 100 + m_nInstMinor != m_softInst.GetMajor() * 100 + m_softInst.GetMinor()) {
        DoMessageBox(FormatRes(58659, m_softInst.GetTitle(FALSE)), MB_SYSTEMMODAL | MB_ICONWARNING, 0);
        return FALSE;
    }
    SettingsConvParams conv;
    conv.productKey = key;
    conv.edition = m_softInst.GetEdition();
    conv.curMajor = m_nInstMajor;
    conv.curMinor = m_nInstMinor;
    conv.installedComSet = m_nCommonSet;
    conv.installedComReg = m_nCommonReg;
    conv.programName = m_softInst.GetProdName();
    conv.report = [] { theApp.ReportError(); };
    // Has to run before ReadRegOpt, so that the options are read from settings that have already
    // been converted.
    ConvRegistry(conv);
    // Only m_nCommonSet == 1 selects the machine-wide settings; other values use those of the
    // current user. A failed read is shown, but the program still starts.
    if (!m_pOpt->ReadRegOpt(key, m_nCommonSet == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER)) {
        theLastError.AddPoint("CMainApp::InitInstance_6");
        ReportError();
    }
    return TRUE;
}

void CMainApp::OpenTraceFiles() {
    bool failed = false;
    if (m_pOpt->GetBool("DebugUse1")) {
        m_pTrace1 = std::make_unique<CDebugProt>(m_pOpt->GetStr("DebugFile1"));
        if (!m_pTrace1->GetStream()) {
            failed = true;
        } else {
            WriteProtHeader(m_pTrace1.get(), TRUE);
            // The report goes straight to the stream and not through WriteProt, so the trace's
            // lock is held here to keep lines of other threads from landing in the middle of it.
            std::lock_guard<std::recursive_mutex> g(m_pTrace1->Lock());
            m_pOpt->GetProfiles().WriteReport(m_pTrace1->GetStream());
            std::fflush(m_pTrace1->GetStream());
        }
    }
    if (!failed && m_pOpt->GetBool("DebugUse2")) {
        m_pTrace2 = std::make_unique<CDebugProt>(m_pOpt->GetStr("DebugFile2"));
        if (!m_pTrace2->GetStream())
            failed = true;
        else
            WriteProtHeader(m_pTrace2.get(), TRUE);
    }
    // The traces work together or not at all: if the first cannot be opened the second is not
    // tried, and if the second fails the first is closed too.
    if (failed) {
        // a trace that opened is ended, and kept: it holds the history of earlier runs
        for (auto* t : {&m_pTrace1, &m_pTrace2}) {
            if (*t && (*t)->GetStream()) {
                Trace(t->get(), "abort stop protocol\r\n", TRUE);
                (*t)->Close();
            }
            t->reset();
        }
        theLastError.AddPoint("CMainApp::InitInstance_7");
        // A sharing violation means that another process has the file open, which may be over by
        // the next start. It passes without a box and leaves the options on. Any other error is
        // shown and switches both trace options off.
        if (theLastError.GetCode() != ERROR_SHARING_VIOLATION) {
            ReportError();
            m_pOpt->SetBool("DebugUse1", FALSE, TRUE);
            m_pOpt->SetBool("DebugUse2", FALSE, TRUE);
        }
    }
    // the lines follow the general trace through its slot; the sound trace goes to the recordings
    dict::audio::SetSoundTrace(m_pTrace2.get());
}

// Returns FALSE only when this copy has passed its request to the running one and should end. It
// has to run before this process registers its classes and creates its main window, or FindWindow
// could find our own window.
BOOL CMainApp::LookForOtherCopy() {
    const CString cls = m_softInst.GetWndClass(SOFTCLASS_MAIN);
    if (cls.IsEmpty())
        return TRUE;
    HWND other = ::FindWindow(cls, nullptr);
    if (other) {
        if (m_pOpt->GetBool("SULastCopy")) {
            CString file = m_pOpt->GetStr("SULoadFile");
            std::vector<char> data;
            COPYDATASTRUCT cds{};
            cds.dwData = m_pOpt->GetBool("SUPlay") ? 1 : 0;
            if (!file.IsEmpty()) {
                // the name, its terminating zero and one zero more (the receiver checks both)
                data.assign(file.GetString(), file.GetString() + file.GetLength());
                // The name "a.wav" is sent as 5 + 2 = 7 bytes. Without a file cbData stays 0 and
                // the message is still sent. SendMessage returns only after the receiver has
                // handled it, so the local buffer lives long enough.
                data.push_back(0);
                data.push_back(0);
                cds.cbData = static_cast<DWORD>(data.size());
                cds.lpData = data.data();
            }
            // this copy ends here: with 0 when the running one took the file
            const LRESULT taken = ::SendMessage(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
            m_nExitCode = taken ? 0 : 1;
            return FALSE;
        }
        ::GetWindowRect(other, &m_rcOtherMain);
    }
    const CString thin = m_softInst.GetWndClass(SOFTCLASS_THIN);
    if (!thin.IsEmpty()) {
        if (HWND t = ::FindWindow(thin, nullptr))
            ::GetWindowRect(t, &m_rcOtherThin);
    }
    return TRUE;
}

void CMainApp::RegisterWindowClasses() {
    WNDCLASS wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = ::DefWindowProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hIcon = LoadIcon(IDI_CLASS);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    // Windows takes a system colour index plus one in place of a brush; the added one keeps index
    // 0 from looking like no brush at all.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    // The name has to live until AfxRegisterClass has returned, as wc only points to it.
    // Automation registers another kind of class than the SOFTCLASS_MAIN that LookForOtherCopy
    // searches for.
    CString name = m_softInst.GetWndClass(m_pOpt->IsAutomation() ? SOFTCLASS_AUTOMATION : SOFTCLASS_MAIN);
    wc.lpszClassName = name.GetString();
    if (!name.IsEmpty())
        AfxRegisterClass(&wc);
    CString thin = m_softInst.GetWndClass(SOFTCLASS_THIN);
    if (!thin.IsEmpty()) {
        wc.lpszClassName = thin.GetString();
        AfxRegisterClass(&wc);
    }
}

// The result is the address of a token, good for testing against null and for passing on to the
// error dialog. It must never be given to FreeLibrary or GetProcAddress.
HMODULE CMainApp::InitMail() {
    m_hMail = nullptr;
    // mail goes through the suite's own mail layer; it is there when it can send
    if (dict::mapi::MailAvailable())
        m_hMail = reinterpret_cast<HMODULE>(&g_mailToken);
    return m_hMail;
}

void CMainApp::InitDevices() {
    if (!m_bPlayerOnly)
        m_waveIn.DevInitialize(WAVEDEV_RECORDING);
    m_waveOut.DevInitialize(WAVEDEV_PLAYBACK);
    if (m_pOpt->GetBool("MixerInit"))
        m_mixers.DevInitialize();
    // Built after the lists are initialised and before the telephone devices, which add their
    // lookups to it. A player-only copy passes null in place of the recording list, so users of
    // the link have to expect that.
    m_pDevLink = std::make_unique<CAudioDevLink>(m_bPlayerOnly ? nullptr : &m_waveIn, &m_waveOut, &m_mixers);
    if (m_bModemEdition && !m_bPlayerOnly && m_pOpt->GetBool("TAPIInit") && GetOSKind(&m_osVersion) != 4) {
        m_tapiDevs.InitTD();
        m_tapiDevs.LinkLookups(*m_pDevLink);
    }
    dict::SetWaveDevLink(m_pDevLink.get());
    // playback device names are checked against the list from now on
    CAppOptProf::SetPlayDevCheck(&IsPlayDevKnown);
    if (m_bServer) {
        ServerDevices devs;
        devs.waveIn = m_bPlayerOnly ? nullptr : &m_waveIn;
        devs.waveOut = &m_waveOut;
        devs.mixers = &m_mixers;
        GetServerHolder()->SetDevices(devs);
    }
}

// Makes sure that the active scheme exists and has a usable format, creating or repairing it where
// needed. Returns FALSE only when changed settings could not be written; the caller reports that
// and goes on.
BOOL CMainApp::InitSchem() {
    if (m_bPlayerOnly)
        return TRUE;
    CMapWSchem& schemes = m_pOpt->GetSchemes();
    BOOL changed = FALSE;
    int active = m_pOpt->GetInt("ActiveSchem");
    if (active == -1 || !schemes.CheckSchem(active)) {
        CWSchem scheme;
        // The id is -1 when either creating or saving failed; ActiveSchem then keeps its old
        // value.
        int id = schemes.CreateSchem(scheme, -1, -1) ? schemes.SaveSchem(&scheme) : -1;
        if (id >= 0) {
            m_pOpt->SetInt("ActiveSchem", id, FALSE);
            changed = TRUE;
            // the Audio Wizard of the first start is not part of this program
        }
    }
    // Read again because the block above may have just stored a new id.
    active = m_pOpt->GetInt("ActiveSchem");
    if (active != -1 && !schemes.CheckSchemWFmt(active) && schemes.RepairSchem(active))
        changed = TRUE;
    // Without write access the change is not an error: the new or repaired scheme simply applies
    // to this run only.
    if (changed && TestRegAccess(GetProductKey(), m_nCommonSet)) {
        if (!m_pOpt->WriteRegOpt()) {
            theLastError.AddPoint("CMainApp::InitSchem_1");
            return FALSE;
        }
    }
    return TRUE;
}

// Looks for work files left by a run that did not end properly and offers them to the user. TRUE
// means that a sound was opened, and the caller then skips the normal start-up file.
BOOL CMainApp::OfferRecoveredSound() {
    CMainFrame* frame = GetMainFrame();
    CString folder;
    if (!frame || m_bPlayerOnly || dict::audio::GetWorkFolder(folder) != 0)
        return FALSE;
    BOOL opened = FALSE;
    for (const CString& path : dict::audio::FindLeftWorkFiles(folder, dict::audio::GetFilePrefix(), ".wav")) {
        ULONGLONG bytes = 0;
        if (!RepairWavHeader(path, &bytes) || bytes == 0) {
            ::unlink(path); // nothing of a sound in it
            continue;
        }
        // Tested after the repair, so leftovers without any sound are still removed once one has
        // been opened. At most one sound is opened per start.
        if (opened)
            continue; // the next start offers the others
        struct stat st {};
        SYSTEMTIME when{};
        if (::stat(path, &st) == 0) {
            FILETIME ft{}, local{};
            // Converts Unix time to FILETIME: 11644473600 seconds lie between 1601 and 1970, and a
            // second has 10000000 units of 100 ns. A time of 0 thus becomes 116444736000000000,
            // which is then split into two 32-bit halves.
            const ULONGLONG t = (static_cast<ULONGLONG>(st.st_mtime) + 11644473600ull) * 10000000ull;
            ft.dwLowDateTime = static_cast<DWORD>(t);
            ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
            ::FileTimeToLocalFileTime(&ft, &local);
            ::FileTimeToSystemTime(&local, &when);
        }
        // The time is written with dots because the stamp also becomes part of a file name, where
        // Windows does not allow colons. If stat failed, the stamp consists of zeros.
        const CString stamp = FormatStr("%04u-%02u-%02u %02u.%02u.%02u", when.wYear, when.wMonth, when.wDay,
                                        when.wHour, when.wMinute, when.wSecond);
        const CString text = FormatStr("The program ended on %s without saving the sound it was recording "
                                       "or editing.\n\nOpen that sound now? (No deletes it.)",
                                       stamp.GetString());
        if (DoMessageBox(text, MB_YESNO | MB_ICONQUESTION, 0) != IDYES) {
            ::unlink(path);
            continue;
        }
        // a name of its own, which no clean-up of temporary files takes
        CString kept = FormatStr("%s/Recovered %s.wav", folder.GetString(), stamp.GetString());
        for (int n = 2; IsFileExist(kept) && n < 1000; ++n)
            kept = FormatStr("%s/Recovered %s (%d).wav", folder.GetString(), stamp.GetString(), n);
        // If renaming fails the sound is opened under its old name, so the user still gets it.
        if (::rename(path, kept) != 0)
            kept = path;
        opened = frame->ViewOpenFile(TRUE, kept);
    }
    return opened;
}

void CMainApp::OpenStartupFile() {
    CMainFrame* frame = GetMainFrame();
    if (!frame)
        return;
    CString name;
    // A file named for this start comes before the last file used; SULoadLast is not looked at
    // when SULoadThis is set, even if the name is empty.
    if (m_pOpt->GetBool("SULoadThis")) {
        name = m_pOpt->GetStr("SULoadFile");
        char ext[8] = {};
        if (!name.IsEmpty() && SplitPath(name).ext.IsEmpty() &&
            FindSoundFile(name, static_cast<DWORD>(m_nFileKindMask), ext))
            name += ext;
    } else if (m_pOpt->GetBool("SULoadLast") && !m_recent.empty() && !m_recent.front().IsEmpty()) {
        // A copy, not a reference: RemoveRecentFile erases the list entry while it still compares
        // with this text.
        name = m_recent.front();
        if (!IsFileExist(name)) {
            RemoveRecentFile(name);
            name.Empty();
        }
    }
    if (!name.IsEmpty())
        frame->ViewOpenFile(TRUE, name);
    else if (m_bPlayerOnly)
        frame->ViewCloseFile(TRUE);
    else
        frame->ViewNewFile(TRUE);
}

void CMainApp::ShowMainWindow() {
    CMainFrame* frame = GetMainFrame();
    if (!frame || m_nCmdShow == SW_HIDE)
        return;
    // Step 19 has already reduced the command to hide, minimise or show normally, so no other
    // value has to be handled here.
    if (m_nCmdShow == SW_MINIMIZE) {
        if (m_pOpt->GetInt("MinMode") == 2 &&
            (m_pOpt->GetBool("MinHideMes") || m_pOpt->GetBool("MinHideEff"))) {
            frame->ShowWindow(SW_SHOWNORMAL);
            frame->UpdateWindow();
        }
        frame->Minimize();
        return;
    }
    frame->ShowWindow(SW_SHOWNORMAL);
    frame->SetForegroundWindow();
    frame->UpdateWindow();
}

// Affects only the calling thread. Returns 0 also when the priority was already right, and -1
// after a reported failure, which does not stop the start.
int CMainApp::SetPriority() {
    const int want = m_pOpt->GetBool("RecHighPrior") ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL;
    HANDLE thread = ::GetCurrentThread();
    if (::GetThreadPriority(thread) == want)
        return 0;
    if (!::SetThreadPriority(thread, want)) {
        DWORD code = ::GetLastError();
        CString details = HexDumpText(&thread, 4);
        details += HexDumpText(&want, 4);
        theLastError.Set("CMainApp::SetPriority_1", code, GetWinErrText(code), details, 0);
        ReportError();
        return -1;
    }
    return 0;
}

void CMainApp::WriteProtHeader(CDebugProt* file, BOOL automatic) {
    if (!file)
        return;
    CString cmd;
    for (int i = 0; i < g_argc; ++i) {
        // The brackets keep arguments apart that contain spaces or are empty: the two arguments x
        // and "my file" appear as <x><my file>.
        cmd += "<";
        cmd += g_argv[i];
        cmd += ">";
    }
    Trace(file, "\r\n", FALSE);
    Trace(file, FormatStr("%s start protocol\r\n", automatic ? "auto" : "manual"), TRUE);
    CString block = FormatStr("System: %s\r\n", GetOSText(&m_osVersion));
    block += FormatStr("Product: %s\r\n", m_softInst.GetTitle(TRUE));
    block += FormatStr("Type install: reg=%d set=%d acc=%d\r\n", m_nCommonReg, m_nCommonSet, m_nSetAccess);
    block += FormatStr("CommLine: %s\r\n", cmd);
    Trace(file, block, FALSE);
}

// ---------------------------------------------------------------- exit

namespace {
// The main window that a stop request from outside closes.
std::atomic<HWND> g_stopTarget{nullptr};

// Ctrl+C, SIGTERM or the terminal gone: the first closes the main window as File -> Exit does;
// a second one, while that runs, ends the program at once.
BOOL OnStopRequest(DWORD) {
    static std::atomic<bool> asked{false};
    HWND frame = g_stopTarget.load();
    // The window is tested first, so a request that comes without one does not use up the single
    // orderly close. FALSE leaves the request to the default handling, which ends the process.
    if (!frame || asked.exchange(true))
        return FALSE;
    return ::PostMessage(frame, WM_CLOSE, 0, 0);
}
} // namespace

void CMainApp::TakeStopRequests(HWND frame) {
    // Stored before the handler is installed, so that a request arriving right after that finds
    // its window.
    g_stopTarget.store(frame);
    SetConsoleCtrlHandler(&OnStopRequest, TRUE);
}

int CMainApp::ExitInstance() {
    // From here on a stop request no longer reaches the window, which may already be gone, and
    // ends the process instead.
    g_stopTarget.store(nullptr);
    m_hMail = nullptr;
    // IsServerStarted also catches a server that is running although m_bServer was not set.
    if (m_bServer || IsServerStarted()) {
        if (GetServerHolder())
            GetServerHolder()->SetView(nullptr);
        m_pOpt->SetOverridePack(nullptr);
        ExitServer();
        m_bServer = FALSE;
    }
    return CWinApp::ExitInstance();
}

// ---------------------------------------------------------------- boxes and reports

BOOL CMainApp::PrepareShow(const char* text, UINT type, BOOL recordBox) {
    CMainFrame* frame = GetMainFrame();
    if (!frame || !frame->m_hWnd || frame->GetState() == FRAME_NORMAL)
        return TRUE;
    // With the window hidden and MinHideErr off nothing may pop up. The text of a plain message
    // box is then kept in theLastError; ReportError passes FALSE for recordBox because its own
    // error is stored there and would be overwritten.
    if (frame->GetState() == FRAME_HIDDEN && !m_pOpt->GetBool("MinHideErr")) {
        if (recordBox)
            theLastError.Set("CMainApp::DoMessageBox_2", 0, text, "", type);
        return FALSE;
    }
    // Brings the window back before the box opens, since GetSafeOwner accepts only a visible
    // window as owner.
    frame->Restore();
    return TRUE;
}

// Under automation the text goes to the server object first, and its dialog flag decides whether a
// box appears as well. A box that is not shown answers IDOK whatever its buttons, so a caller
// asking yes or no can get a reply that is neither.
int CMainApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
    if (m_bServer && GetServerHolder() && GetServerHolder()->GetObject()) {
        CMurCore* core = GetServerHolder()->GetObject();
        core->SetErrInfo(prompt ? prompt : "");
        if (!core->GetDialogFlag())
            return IDOK;
    } else if (!PrepareShow(prompt ? prompt : "", type, TRUE)) {
        return IDOK;
    }
    if ((type & MB_ICONMASK) == 0) {
        // Chosen only if the caller gave no icon: boxes that merely state a failure get the error
        // icon, while questions such as MB_YESNO or MB_OKCANCEL get the warning icon.
        UINT kind = type & MB_TYPEMASK;
        type |= (kind == MB_OK || kind == MB_ABORTRETRYIGNORE || kind == MB_RETRYCANCEL) ? MB_ICONERROR
                                                                                         : MB_ICONWARNING;
    }
    HWND reenable = nullptr;
    HWND owner = GetSafeOwner(nullptr, &reenable);
    int r = ::MessageBox(owner, prompt, m_pszAppName, type);
    if (reenable)
        ::EnableWindow(reenable, TRUE);
    return r;
}

CString CMainApp::BuildReportText() {
    CString report = FormatStr("Product: %s\r\n", m_softInst.GetTitle(TRUE));
    report += FormatStr("Type install: %s\r\n",
                        FormatStr("reg=%d set=%d acc=%d", m_nCommonReg, m_nCommonSet, m_nSetAccess));
    report += FormatStr("System: %s\r\n", GetOSText(&m_osVersion));
    // Taken once, so that the local and the UTC line describe the same moment.
    FILETIME t = theLastError.GetTime();
    report += FormatStr("Time loc: %s\r\n", FileTimeToText(t, 0));
    report += FormatStr("Time utc: %s\r\n", FileTimeToText(t, FTT_UTC));
    report += FormatStr("Point: %s\r\n", theLastError.GetPoint());
    report += FormatStr("Code: 0x%X(%u)\r\n", theLastError.GetCode(), theLastError.GetCode());
    report += theLastError.GetDetails();
    return report;
}

int CMainApp::ReportError() {
    if (!theLastError.IsSet())
        return 0;
    // A value other than 0 goes back to the caller and nothing is shown or cleared.
    if (int keep = theLastError.GetKeepFirst())
        return keep;
    CString report = BuildReportText();
    CString text = theLastError.GetText();
    if (m_bServer && GetServerHolder() && GetServerHolder()->GetObject()) {
        CMurCore* core = GetServerHolder()->GetObject();
        // The server object receives the text and the full report even when its dialog flag then
        // suppresses the dialog.
        core->SetErrInfo(text, report);
        if (!core->GetDialogFlag())
            return 0;
    } else if (!PrepareShow(text, 0, FALSE)) {
        return 0;
    }
    HWND reenable = nullptr;
    HWND owner = GetSafeOwner(nullptr, &reenable);
    CString caption = m_pszAppName ? m_pszAppName : "";
    if (caption.GetLength() > 520)
        caption = caption.Left(520);
    ShowErrorDlg(CWnd::FromHandle(owner), caption, text, report, m_hMail, theLastError.GetFlags());
    if (reenable)
        ::EnableWindow(reenable, TRUE);
    return 0;
}

// Goes up to the top-level window, because a modal box has to block the whole window and not one
// child. Null is a normal answer: there is no window yet, or it is hidden, and the box then opens
// without an owner.
HWND CMainApp::GetSafeOwner(CWnd* parent, HWND* reenable) {
    if (reenable)
        *reenable = nullptr;
    HWND owner = parent ? parent->m_hWnd : (m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr);
    if (owner)
        owner = ::GetAncestor(owner, GA_ROOT);
    if (owner && !::IsWindowVisible(owner))
        return nullptr;
    return owner;
}

BOOL CMainApp::PreTranslateMessage(MSG* msg) {
    if (g_WaitState.load() != 0) {
        const UINT m = msg->message;
        // The ranges cover keyboard messages from WM_KEYDOWN, mouse messages in the client area
        // and mouse messages in the window frame. TRUE swallows them, so the user cannot start
        // anything during a wait, while painting and timers go on.
        if ((m >= WM_KEYDOWN && m <= 0x108) || (m >= 0x200 && m <= 0x209) || (m >= 0xA0 && m <= 0xA9))
            return TRUE;
    }
    return CWinApp::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- recent files

void CMainApp::LoadRecentFiles() {
    m_recent.clear();
    HKEY h = nullptr;
    CString key = GetProductKey() + "\\" + kRecentSection;
    if (::RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return;
    for (int i = 1; i <= kRecentCount; ++i) {
        char buf[4096];
        // One byte less than the buffer, because a registry string may be stored without its
        // terminating zero and one is added below. The size is set anew for each value, as the
        // query overwrites it.
        DWORD type = 0, size = sizeof buf - 1;
        // Missing values and values of another type are skipped and the list closes up: with only
        // File1 and File3 present, File3 becomes the second entry.
        if (::RegQueryValueEx(h, FormatStr("File%d", i), nullptr, &type, reinterpret_cast<BYTE*>(buf),
                              &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        buf[size < sizeof buf ? size : sizeof buf - 1] = 0;
        if (buf[0])
            m_recent.emplace_back(buf);
    }
    ::RegCloseKey(h);
}

void CMainApp::SaveRecentFiles() {
    HKEY h = nullptr;
    CString key = GetProductKey() + "\\" + kRecentSection;
    if (::RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return;
    // Goes through all five names even if the list is shorter. With two entries, File3 to File5
    // are deleted; otherwise removed files would come back at the next start.
    for (int i = 1; i <= kRecentCount; ++i) {
        CString name = FormatStr("File%d", i);
        if (static_cast<size_t>(i) <= m_recent.size()) {
            const CString& v = m_recent[static_cast<size_t>(i - 1)];
            ::RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.GetString()),
                            static_cast<DWORD>(v.GetLength() + 1));
        } else {
            ::RegDeleteValue(h, name);
        }
    }
    ::RegCloseKey(h);
}

void CMainApp::AddToRecentFileList(LPCTSTR path) {
    if (m_pOpt->IsAutomation() || !path || !*path)
        return;
    // Removing the old entry first keeps the list free of duplicates: adding C to A, B, C gives C,
    // A, B. The path must not point into m_recent, since this erase comes before the text is
    // copied.
    std::erase_if(m_recent, [path](const CString& e) { return e == path; });
    m_recent.insert(m_recent.begin(), CString(path));
    if (m_recent.size() > static_cast<size_t>(kRecentCount))
        m_recent.resize(kRecentCount);
    SaveRecentFiles();
}

void CMainApp::RemoveRecentFile(LPCTSTR path) {
    if (!path)
        return;
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (dict::SamePath(*it, path)) {
            // The erase makes the iterator invalid, so the loop has to be left at once.
            m_recent.erase(it);
            SaveRecentFiles();
            return;
        }
    }
}

// The command id is an offset into the list: ID_FILE_MRU_FIRST + 2 is the third entry. An id
// outside the list gives an empty string, which OnOpenRecentFile treats as nothing to do.
CString CMainApp::GetRecentFile(UINT id) const {
    if (m_recent.empty() || m_recent.front().IsEmpty() || id < ID_FILE_MRU_FIRST ||
        id >= ID_FILE_MRU_FIRST + m_recent.size())
        return CString();
    return m_recent[id - ID_FILE_MRU_FIRST];
}

void CMainApp::RemoveRecentCmd(UINT id) {
    if (id >= ID_FILE_MRU_FIRST && id < ID_FILE_MRU_FIRST + m_recent.size()) {
        m_recent.erase(m_recent.begin() + (id - ID_FILE_MRU_FIRST));
        SaveRecentFiles();
    }
}

BOOL CMainApp::OnOpenRecentFile(UINT id) {
    CMainFrame* frame = GetMainFrame();
    if (frame)
        frame->ViewStop();
    CString path = GetRecentFile(id);
    if (path.IsEmpty())
        return TRUE;
    if (IsFileExist(path)) {
        // the user's choice: the clipboard and unsaved changes are asked about first
        if (frame)
            frame->ViewOpenFile(FALSE, path);
    } else {
        DoMessageBox(FormatRes(58754, path), MB_OK | MB_ICONWARNING, 0);
        RemoveRecentCmd(id);
    }
    return TRUE;
}

// The path is both the suggested name and the result; when the user cancels it stays unchanged and
// FALSE is returned.
BOOL CMainApp::DoOpenFileDlg(CString& path, UINT titleId) {
    CString folder = m_pOpt->GetDefFolder();
    CString filter = FormatRes(m_pDSS ? 58843 : 58841);
    // The dialog expects its filter parts to be separated by zero characters, which a string
    // resource holds as '|'. The loop goes by length, so the zeros already put in do not end it.
    for (int i = 0; i < filter.GetLength(); ++i)
        if (filter[i] == '|')
            filter.SetAt(i, '\0');
    CString title;
    title.LoadString(titleId);
    char file[MAX_PATH] = {};
    // A longer name is cut so that the last byte of the zero-filled buffer remains as terminator.
    const int n = path.GetLength() < MAX_PATH - 1 ? path.GetLength() : MAX_PATH - 1;
    for (int i = 0; i < n; ++i)
        file[i] = path[i];
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    ofn.lpstrFilter = filter.GetString();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.GetString();
    ofn.lpstrTitle = title.IsEmpty() ? nullptr : title.GetString();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!::GetOpenFileName(&ofn))
        return FALSE;
    path = file;
    return TRUE;
}

// Reads a time in seconds, or in minutes if the text contains an 'm'. Null or a text without
// digits gives 0, and other characters are passed over, so "12 s" gives 12.
double ParseSeconds(const char* text) {
    if (!text)
        return 0.0;
    // Digits are collected as one whole number and divided at the end: "1.5m" gives value 15 and
    // divisor 10, so 1.5, and then times 60 makes 90 seconds.
    double value = 0.0, divisor = 1.0;
    bool fraction = false, minutes = false;
    for (const char* p = text; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            if (fraction)
                divisor *= 10;
        } else if (*p == '.') {
            fraction = true;
        } else if (*p == 'm') {
            minutes = true;
        }
    }
    double r = value / divisor;
    return minutes ? r * 60 : r;
}
