/*
 * Decides whether the product may be removed and, if so, shows the modal wizard that does it.
 * InitInstance calls CheckStart, which asks the user, reads the registry and compares version and
 * folder; RunWizard follows only when all of that has passed and the members describing the
 * installation are filled in. InitInstance returns FALSE in either case, since the wizard's own
 * modal loop is all the program needs. ExitInstance then destroys the frame and turns m_bRemoved
 * into the exit code.
 */
#include "UnPackApp.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "InPackFrame.h"
#include "InstallFiles.h"
#include "InstalledProduct.h"
#include "MyRegKey.h"
#include "PageUnProcess.h"
#include "TextHelpers.h"
#include "UnPackStrings.h"
#include "WizardReport.h"
#include "vantrelres.h"

namespace {
CString g_programPath;
CUnPackApp* g_unpack = nullptr;

CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}
} // namespace

CUnPackApp* GetUnPackApp() {
    return g_unpack;
}

void CUnPackApp::SetProgramPath(const char* path) {
    // Null becomes the empty string, which makes CheckStart ask the system for this process's own
    // path.
    g_programPath = path ? path : "";
}

CUnPackFrame::CUnPackFrame() {
    m_bAutoDelete = FALSE; // the application owns it
}

BOOL CUnPackFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    // Set after the base class has filled in cs, so that its choice does not replace this one.
    // CheckStart looks for a running wizard by this class name.
    cs.lpszClass = kSetupWndClass;
    return TRUE;
}

CUnPackApp::CUnPackApp() {
    g_unpack = this;
}

CUnPackApp::~CUnPackApp() {
    if (m_hSideBitmap)
        ::DeleteObject(m_hSideBitmap);
    if (g_unpack == this)
        g_unpack = nullptr;
}

int CUnPackApp::ExitInstance() {
    if (m_pFrame && m_pFrame->m_hWnd)
        m_pFrame->DestroyWindow();
    // Cleared before the frame is freed, so that the base class is not left with a dangling
    // pointer.
    m_pMainWnd = nullptr;
    m_pFrame.reset();
    return m_bRemoved ? 0 : 1;
}

void CUnPackApp::ShowError() {
    ShowWizardError(m_softInst, "Uninstall", m_osVersion);
}

BOOL CUnPackApp::Report(const char* tag) {
    // The reader has already recorded its error; this adds the place it was called from before the
    // report is shown.
    theLastError.AddPoint(tag);
    ShowError();
    return FALSE;
}

BOOL CUnPackApp::InitInstance() {
    if (CheckStart())
        RunWizard();
    return FALSE;
}

BOOL CUnPackApp::CheckStart() {
    m_osVersion.dwOSVersionInfoSize = sizeof m_osVersion;
    if (!::GetVersionEx(&m_osVersion)) {
        // Read first, before another call can change it.
        const DWORD code = ::GetLastError();
        theLastError.Set("CUnPackApp::InitInstance_1", code, GetWinErrText(code), "", 0);
        ShowError();
        return FALSE;
    }
    const CString name = m_softInst.GetProdName();
    m_strTitle = FormatRes(IDS_UN_TITLE, name);
    // This points into m_strTitle's own buffer, so the title must not be changed or destroyed
    // while the name is in use.
    m_pszAppName = m_strTitle.GetString();
    {
        CMyRegKey software;
        // Opening the key for writing is the test for administrator rights. Other errors do not
        // stop the program here.
        if (software.Open(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_WRITE).error == ERROR_ACCESS_DENIED) {
            AfxMessageBox(Res(IDS_UN_NO_ADMIN), MB_OK | MB_ICONWARNING);
            return FALSE;
        }
    }
    // This has to come before the program's own frame is created, or the search could find that
    // frame.
    if (HWND other = ::FindWindow(kSetupWndClass, nullptr)) {
        AfxMessageBox(Res(IDS_UN_IN_USE), MB_OK | MB_ICONWARNING);
        ::SetForegroundWindow(other);
        return FALSE;
    }
    RegisterSetupWndClass(LoadIcon(IDI_VANTREL));
    m_pFrame = std::make_unique<CUnPackFrame>();
    m_pFrame->Create(nullptr, m_strTitle, 0x00CF0000);
    m_pMainWnd = m_pFrame.get();

    if (AfxMessageBox(FormatRes(IDS_UN_CONFIRM, m_softInst.GetTitle(FALSE)),
                      MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
        return FALSE;

    const CString key = m_softInst.GetRegKey();
    while (m_softInst.IsRunning()) {
        if (AfxMessageBox(FormatRes(IDS_UN_RUNNING, name), MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return FALSE;
    }
    // A missing version is no error here; it is left to the comparison below, which refuses it as
    // a different version.
    if (!ReadProductVersion(key, m_nInstMajor, m_nInstMinor) &&
        theLastError.GetCode() != ERROR_FILE_NOT_FOUND)
        return Report("CUnPackApp::InitInstance_2");
    // -1 stands for not known: it is used when the value is missing and for anything but 0 or 1,
    // so a recorded 7 also ends as -1.
    m_nCommonReg = -1;
    if (!ReadComRegInstalled(key, m_nCommonReg)) {
        if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND)
            return Report("CUnPackApp::InitInstance_3");
        m_nCommonReg = -1;
    }
    if (m_nCommonReg != 0 && m_nCommonReg != 1)
        m_nCommonReg = -1;
    m_nCommonSet = -1;
    if (!ReadProductComSet(key, m_nCommonSet)) {
        if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND)
            return Report("CUnPackApp::InitInstancet_4");
        m_nCommonSet = -1;
    }
    if (m_nCommonSet != 0 && m_nCommonSet != 1)
        m_nCommonSet = -1;
    // A 0 in m_nCommonReg overrides whatever was read for m_nCommonSet, even 1 or -1.
    if (m_nCommonReg == 0)
        m_nCommonSet = 0;
    // Major 1 and minor 20 give 120 on both sides when they match; a recorded 1 and 10 give 110
    // and are refused.
    if (m_nInstMajor * 100 + m_nInstMinor != m_softInst.GetMajor() * 100 + m_softInst.GetMinor()) {
        AfxMessageBox(FormatRes(IDS_UN_OTHER_VERSION, name), MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    CString folder;
    // A FALSE return is reported only with an error code or an empty folder. An empty folder after
    // a TRUE return goes on to CheckInstallFolder.
    if (!GetPathInst(key, folder, nullptr) && (theLastError.GetCode() != 0 || folder.IsEmpty()))
        return Report("CUnPackApp::InitInstance_5");

    // what is removed lies in the install folder: it must be the folder of this very program, of
    // this account, and no other account may have chosen it
    CString self = g_programPath;
    if (self.IsEmpty()) {
        char buffer[MAX_PATH] = {};
        ::GetModuleFileName(nullptr, buffer, sizeof buffer);
        self = buffer;
    }
    CString why;
    if (!CheckInstallFolder(folder, m_softInst.GetFileByFlag(SOFTFILE_UNINSTALL), self, why)) {
        AfxMessageBox(FormatRes(IDS_UN_UNTRUSTED, name, why), MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    char buffer[520] = {};
    SetTrailSlash(folder, 0, buffer, sizeof buffer);
    m_strInstFolder = buffer;
    SetTrailSlash(folder, 1, buffer, sizeof buffer);
    m_strInstPath = buffer;

    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    // At 96 dpi the small picture is loaded, from 120 dpi on the large one. The destructor deletes
    // it.
    m_hSideBitmap = static_cast<HBITMAP>(
        ::LoadImage(nullptr, MAKEINTRESOURCE(dpi < 120 ? IDB_UNSIDE_SMALL : IDB_UNSIDE_LARGE), IMAGE_BITMAP,
                    0, 0, LR_LOADMAP3DCOLORS));
    return TRUE;
}

void CUnPackApp::RunWizard() {
    CPropertySheet sheet("", m_pFrame.get());
    CPageUnProcess page;
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    m_pFrame->ShowWindow(SW_SHOWMINIMIZED);
    // The sheet lives on this stack frame, so the pointer is valid only during DoModal and is
    // cleared straight after.
    m_pWizard = &sheet;
    sheet.DoModal();
    m_pWizard = nullptr;
}
