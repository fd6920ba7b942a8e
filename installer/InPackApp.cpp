/*
 * Takes the setup from its start checks through the wizard to the exit code. InitInstance calls
 * CheckStart, which goes through its checks in order and stops at the first failure or refusal,
 * and then RunWizard, which shows the pages modally. It returns FALSE either way, so the framework
 * goes on to ExitInstance without a message loop of its own. CheckStart fills the members on the
 * installed version and folder from which RunWizard chooses its pages, so it must come first.
 */
#include "InPackApp.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "InPackFrame.h"
#include "InstallFiles.h"
#include "InstalledProduct.h"
#include "MyRegKey.h"
#include "PageFolder.h"
#include "PageInfo.h"
#include "PageLicense.h"
#include "PageProcess.h"
#include "PageReady.h"
#include "PageUsage.h"
#include "PageWelcome.h"
#include "SetupStrings.h"
#include "TextHelpers.h"
#include "WizardReport.h"
#include "setupres.h"

#include <unistd.h>

namespace {
CString g_programPath;

// A usage value as the wizard keeps it: 0 or 1, anything else is unknown.
int Usage01(int value) {
    return value == 0 || value == 1 ? value : -1;
}
} // namespace

CInPackApp* GetInPackApp() {
    return static_cast<CInPackApp*>(AfxGetApp());
}

void CInPackApp::SetProgramPath(const char* path) {
    // Has to be set before CheckStart, which takes the module's own path when this is empty.
    g_programPath = path ? path : "";
}

CInPackApp::CInPackApp() {
    // The record can be null; the later uses test for that.
    m_pRecord = m_softInst.FindVer(0, 0);
}

CInPackApp::~CInPackApp() {
    if (m_hSideBitmap)
        ::DeleteObject(m_hSideBitmap);
}

int CInPackApp::ExitInstance() {
    if (m_pFrame && m_pFrame->m_hWnd)
        m_pFrame->DestroyWindow();
    // Cleared before the frame is released, so that the framework is not left with a pointer to a
    // deleted window.
    m_pMainWnd = nullptr;
    m_pFrame.reset();
    // The exit code is 0 only when m_bInstalled is set; a cancelled or refused setup gives 1.
    return m_bInstalled ? 0 : 1;
}

BOOL CInPackApp::IsFileByFlag(DWORD mask) const {
    return !m_softInst.GetFileByFlag(mask).IsEmpty();
}

void CInPackApp::ShowError() {
    ShowWizardError(m_softInst, "Setup", m_osVersion);
}

BOOL CInPackApp::ConfirmExit() {
    CString text;
    text.LoadString(IDS_SETUP_CONFIRM_EXIT);
    // No is the default button, so a stray Enter does not end the setup.
    return AfxMessageBox(text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

BOOL CInPackApp::InitInstance() {
    if (CheckStart())
        RunWizard();
    return FALSE;
}

// Steps 1 to 15 of the start: FALSE when the program is to end (its message has been shown).
BOOL CInPackApp::CheckStart() {
    const CString name = m_softInst.GetProdName();
    // GetVersionEx needs the structure's size filled in before the call.
    m_osVersion.dwOSVersionInfoSize = sizeof m_osVersion;
    if (!::GetVersionEx(&m_osVersion)) {
        const DWORD code = ::GetLastError();
        theLastError.Set("CInPackApp::InitInstance_1", code, GetWinErrText(code), "", 0);
        ShowError();
        return FALSE;
    }
    if (m_osVersion.dwMajorVersion == 4 && m_osVersion.dwMinorVersion == 0) {
        AfxMessageBox(FormatRes(IDS_SETUP_OLD_WINDOWS, name), MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    m_strTitle = FormatRes(IDS_SETUP_TITLE, name);
    // This points into m_strTitle's buffer, so the title must not be changed while the name is in
    // use.
    m_pszAppName = m_strTitle.GetString();

    // The search comes before this setup makes its own frame, which it could otherwise find.
    if (HWND other = ::FindWindow(kSetupWndClass, nullptr)) {
        CString text;
        text.LoadString(IDS_SETUP_IN_USE);
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        ::SetForegroundWindow(other);
        return FALSE;
    }
    RegisterSetupWndClass(LoadIcon(IDI_SETUP));
    m_pFrame = std::make_unique<CInPackFrame>(m_softInst, m_strTitle);
    m_pMainWnd = m_pFrame.get();
    m_pFrame->ShowWindow(SW_SHOWNORMAL);
    m_pFrame->UpdateWindow();

    {
        CMyRegKey software;
        // The open is only a probe for the right to write there; errors other than a denied access
        // do not stop the setup here.
        if (software.Open(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_WRITE).error == ERROR_ACCESS_DENIED) {
            CString text;
            text.LoadString(IDS_SETUP_NO_ADMIN);
            AfxMessageBox(text, MB_OK | MB_ICONWARNING);
            return FALSE;
        }
    }
    // Retry tests again, so the loop ends when the product has been closed or the user cancels.
    while (m_softInst.IsRunning()) {
        if (AfxMessageBox(FormatRes(IDS_SETUP_RUNNING, name), MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return FALSE;
    }

    // the distribution lies in the program's folder
    CString program = g_programPath;
    if (program.IsEmpty()) {
        char self[MAX_PATH] = {};
        ::GetModuleFileName(nullptr, self, sizeof self);
        program = self;
    }
    const CString folder = SplitPath(program).driveDir;
    // The record's file names are used below without a folder, so the working directory must be
    // the distribution's before they are checked.
    if (!folder.IsEmpty() && ::chdir(folder) != 0) {
        const DWORD code = ERROR_PATH_NOT_FOUND;
        theLastError.Set("CInPackApp::InitInstance_2", code, GetWinErrText(code), HexDumpTextSz(folder), 0);
        ShowError();
        return FALSE;
    }

    const CString key = m_softInst.GetRegKey();
    if (!ReadProductVersion(key, m_nInstMajor, m_nInstMinor)) {
        // A version that is not found is no error and the start goes on; any other code ends it.
        if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND) {
            theLastError.AddPoint("CInPackApp::InitInstance_3");
            ShowError();
            return FALSE;
        }
    }
    // Only a newer installed version is refused here; an equal one is dealt with after the files
    // are checked.
    if (InstalledVersion() > ThisVersion()) {
        CString text;
        text.LoadString(IDS_SETUP_NEWER);
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    // the usage values: -1 where unknown or not applicable
    auto readUsage = [&](auto reader, int& value, const char* tag) -> BOOL {
        value = -1;
        // A missing value leaves -1 and the start goes on; a stored value such as 5 becomes -1 as
        // well.
        if (!reader(key, value)) {
            if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND) {
                theLastError.AddPoint(tag);
                ShowError();
                return FALSE;
            }
            value = -1;
        }
        value = Usage01(value);
        return TRUE;
    };
    if (!readUsage(ReadComRegInstalled, m_nInstCommonReg, "CInPackApp::InitInstance_4"))
        return FALSE;
    // Each value is read only when the one before it is 1. A registration value of 0 gives a set
    // value of 0 and an access value of -1 with no further reads.
    if (m_nInstCommonReg == -1)
        m_nInstCommonSet = -1;
    else if (m_nInstCommonReg == 0)
        m_nInstCommonSet = 0;
    else if (!readUsage(ReadProductComSet, m_nInstCommonSet, "CInPackApp::InitInstance_5"))
        return FALSE;
    if (m_nInstCommonSet != 1)
        m_nInstSetAccess = -1;
    else if (!readUsage(GetComSetAccess, m_nInstSetAccess, "CInPackApp::InitInstance_6"))
        return FALSE;

    CString installed;
    if (!GetPathInst(key, installed, nullptr)) {
        theLastError.AddPoint("CInPackApp::InitInstance_7");
        ShowError();
        return FALSE;
    }
    if (!installed.IsEmpty()) {
        char buffer[520] = {};
        // File names are appended directly to this folder later, so it has to end in a slash.
        SetTrailSlash(installed, 0, buffer, sizeof buffer);
        m_strInstFolder = buffer;
        // the folder whose old files the install removes must be the product's, and this
        // account's (another account could have written the value)
        CString why;
        m_bInstFolderTrusted =
            CheckInstallFolder(m_strInstFolder, m_softInst.GetFileByFlag(SOFTFILE_UNINSTALL), nullptr, why);
        // A failed check does not stop the setup: the result is kept in the member, and the
        // warning is shown only when an installed version was found.
        if (!m_bInstFolderTrusted && m_nInstMajor != 0)
            AfxMessageBox(FormatRes(IDS_SETUP_UNTRUSTED, name, why), MB_OK | MB_ICONWARNING);
    }

    if (m_pRecord) {
        // Every file of the record must be present before the first page is shown, so an
        // incomplete distribution ends here.
        for (const CSoftFile& f : m_pRecord->files) {
            if (!IsFileExist(f.name)) {
                CString text;
                text.LoadString(IDS_SETUP_BAD_DISTRIBUTION);
                AfxMessageBox(text, MB_OK | MB_ICONWARNING);
                return FALSE;
            }
        }
    }
    if (InstalledVersion() == ThisVersion() && m_nInstMajor != 0) {
        // The question is asked only when no file differs; one difference lets the setup go on
        // without it. With no record there is nothing to compare, and the question is asked.
        BOOL same = TRUE;
        if (m_pRecord)
            for (const CSoftFile& f : m_pRecord->files)
                if (!IsSameFile(f.name, m_strInstFolder + f.name)) {
                    same = FALSE;
                    break;
                }
        if (same) {
            CString text;
            text.LoadString(IDS_SETUP_REINSTALL);
            if (AfxMessageBox(text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
                return FALSE;
        }
    }

    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    // A screen at 96 dots per inch gets the small picture, one at 120 or more the large. The
    // destructor deletes the bitmap.
    m_hSideBitmap = static_cast<HBITMAP>(
        ::LoadImage(nullptr, MAKEINTRESOURCE(dpi >= 120 ? IDB_SIDE_LARGE : IDB_SIDE_SMALL), IMAGE_BITMAP, 0,
                    0, LR_LOADMAP3DCOLORS));
    return TRUE;
}

void CInPackApp::RunWizard() {
    // The sheet keeps pointers to its pages, so all of them are locals that live until DoModal has
    // returned.
    CPropertySheet sheet("", m_pFrame.get());
    CPageWelcome welcome;
    CPageLicense license;
    CPageUsage usage;
    CPageFolder folder;
    CPageInfo info;
    CPageReady ready;
    CPageProcess process;
    sheet.AddPage(&welcome);
    if (IsFileByFlag(SOFTFILE_LICENCE))
        sheet.AddPage(&license);
    if (m_pRecord && m_pRecord->askUsage)
        sheet.AddPage(&usage);
    sheet.AddPage(&folder);
    // Shown for an installed version that differs from this one, or for the same version when its
    // prompt folder exists; without an installed version it is left out.
    if (m_nInstMajor != 0 &&
        (InstalledVersion() != ThisVersion() || IsDirExist(m_strInstFolder + kPromptFolderName)))
        sheet.AddPage(&info);
    sheet.AddPage(&ready);
    sheet.AddPage(&process);
    sheet.SetWizardMode();
    // Points to a local, so it is set only while the sheet runs and cleared before the sheet goes.
    m_pWizard = &sheet;
    sheet.DoModal();
    m_pWizard = nullptr;
}
