/*
 * Takes the installed product away in three steps that DoSteps runs from a table: files, menu
 * entries, registry. What a step cannot remove goes as a line into m_leftOver and the work goes
 * on; a step or hook that returns FALSE ends the run. The file step also fills the app's delete
 * script, which DoSteps writes after the last step and OnDestroy runs. The file step has to come
 * before the registry step, because it reads the number of folders setup made from the product key
 * that the registry step deletes.
 */
#include "PageUnProcess.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "InstallFiles.h"
#include "MyRegKey.h"
#include "PageProcess.h"
#include "RunProc.h"
#include "ShellFolders.h"
#include "TextHelpers.h"
#include "UnPackApp.h"
#include "UnPackStrings.h"
#include "WizardPage.h"
#include "vantrelres.h"

#include <chrono>
#include <thread>

BEGIN_MESSAGE_MAP(CPageUnProcess, CStepPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

DWORD CPageUnProcess::s_stepPause = 500;

namespace {
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// how long an engine may take to remove its registration
constexpr DWORD kUnregisterTimeout = 120000;

BOOL Exists(const CString& path) {
    return ::GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

// The result names the registry call that failed, so the caller can show it next to the error
// text. A key that still holds something is left alone and reported without an error.
RegResult RegDeleteKeyIfEmpty(HKEY root, const char* subKey) {
    RegResult r;
    HKEY key = nullptr;
    LONG rc = ::RegOpenKeyEx(root, subKey, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return r;
    if (rc != ERROR_SUCCESS) {
        r.error = rc;
        r.call.Format("RegOpenKeyEx(%s)", subKey);
        return r;
    }
    DWORD subKeys = 0, values = 0;
    rc = ::RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                           nullptr, nullptr, nullptr);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        r.error = rc;
        r.call.Format("RegQueryInfoKey(%s)", subKey);
        return r;
    }
    // Values count as well as subkeys, so a key that holds nothing but a value of its own stays.
    if (subKeys || values)
        return r;
    rc = ::RegDeleteKey(root, subKey);
    if (rc != ERROR_SUCCESS) {
        r.error = rc;
        r.call.Format("RegDeleteKey(%s)", subKey);
    }
    return r;
}

CPageUnProcess::CPageUnProcess() : CStepPage(IDD_PAGE_UNPROCESS) {}

BOOL CPageUnProcess::OnInitDialog() {
    CStepPage::OnInitDialog();
    CUnPackApp* app = GetUnPackApp();
    InitSteps(IDB_UNCHECK, {IDC_UN_MARK1, IDC_UN_MARK2, IDC_UN_MARK3});
    if (app) {
        SetSideBitmap(m_hWnd, IDC_UN_SIDE, app->m_hSideBitmap);
        FillControlText(m_hWnd, IDC_UN_INTRO, app->m_softInst.GetTitle(FALSE));
    }
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_UN_DONE), SW_HIDE);
    return TRUE;
}

BOOL CPageUnProcess::OnSetActive() {
    PrepareFinish(IDS_UN_FINISH);
    return CStepPage::OnSetActive();
}

// The script waits until the page is destroyed, which is after DoSteps has queued its files and
// folders and written it.
void CPageUnProcess::OnDestroy() {
    if (CUnPackApp* app = GetUnPackApp())
        app->m_deleteBat.Run();
    CStepPage::OnDestroy();
}

void CPageUnProcess::Pause() {
    ShowProgress(s_stepPause);
}

BOOL CPageUnProcess::DoSteps() {
    CUnPackApp* app = GetUnPackApp();
    if (!app)
        return FALSE;
    CSoftInst& soft = app->m_softInst;
    // Each row ties a label and its mark to the step and to the product's hooks that run before
    // and after it.
    struct Step {
        int label, mark;
        BOOL (CPageUnProcess::*run)();
        BOOL (CSoftInfo::*before)();
        BOOL (CSoftInfo::*after)();
    };
    const Step steps[] = {{IDC_UN_STEP1, IDC_UN_MARK1, &CPageUnProcess::StepDeleteFiles,
                           &CSoftInfo::StepDelHook1, &CSoftInfo::StepDelHook2},
                          {IDC_UN_STEP2, IDC_UN_MARK2, &CPageUnProcess::StepDeleteMenu,
                           &CSoftInfo::StepDelHook3, &CSoftInfo::StepDelHook4},
                          {IDC_UN_STEP3, IDC_UN_MARK3, &CPageUnProcess::StepUpdateReg,
                           &CSoftInfo::StepDelHook5, &CSoftInfo::StepDelHook6}};
    for (const Step& s : steps) {
        SetStepFont(s.label, TRUE);
        Pause();
        // The order is hook, step, hook, and the first FALSE skips the rest. The run then ends
        // before the mark is shown, Finish is enabled or the script is written.
        if (!(soft.*s.before)() || !(this->*s.run)() || !(soft.*s.after)())
            return FALSE;
        Pause();
        ::ShowWindow(::GetDlgItem(m_hWnd, s.mark), SW_SHOW);
        SetStepFont(s.label, FALSE);
    }
    // Leftovers do not make the run fail: the user gets a warning with one line for each of them
    // and a different closing text, and DoSteps still returns TRUE. m_bRemoved is set only when
    // the list is empty.
    if (!m_leftOver.empty()) {
        // what could not be removed is said, not passed over
        CString details;
        for (const CString& line : m_leftOver)
            details += line + "\r\n";
        theLastError.Set("CPageUnProcess::DoSteps_1", 0, FormatRes(IDS_UN_INCOMPLETE, soft.GetProdName()),
                         details, MB_ICONWARNING);
        app->ShowError();
        CString text;
        text.LoadString(IDS_UN_NOT_COMPLETED);
        ::SetDlgItemText(m_hWnd, IDC_UN_DONE, text);
    } else {
        app->m_bRemoved = TRUE;
    }
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_UN_DONE), SW_SHOW);
    EnableFinish();
    app->m_deleteBat.CreateBatFile();
    return TRUE;
}

// Runs the engine itself to remove its registration, so the file must still be there. IsFinish
// also returns TRUE when the wait went wrong, hence the test of IsFailed before the exit code is
// looked at. A failure is noted and does not keep the caller from deleting the file.
void CPageUnProcess::Unregister(const CString& path) {
    CString line;
    line.Format("%s /UnregServer", CRunProc::QuoteArg(path).GetString());
    CRunProc runner;
    if (!runner.RunProc(line) || !runner.IsFinish(kUnregisterTimeout) || runner.IsFailed() ||
        runner.GetExitCode() != 0) {
        CString why;
        why.Format("the registration of %s (%s)", path.GetString(), line.GetString());
        m_leftOver.push_back(why);
    }
}

// Deletes the recorded files, then what matches the cleanup patterns, and last queues the program
// folder for the script. Without a version record there is nothing to go by, and the step counts
// as done.
BOOL CPageUnProcess::StepDeleteFiles() {
    CUnPackApp* app = GetUnPackApp();
    const CSoftVer* rec = app->m_softInst.FindVer(0, 0);
    if (!rec)
        return TRUE;
    const CString& folder = app->m_strInstFolder;
    for (const CSoftFile& f : rec->files) {
        const CString path = folder + f.name;
        if ((f.flags & SOFTFILE_COMSERVER) && Exists(path))
            Unregister(path);
        if (f.flags & SOFTFILE_UNINSTALL)
            app->m_deleteBat.AddFile(path);
        ::DeleteFile(path);
        // The test is whether the file is still there, not what DeleteFile returned, so a file
        // that was already missing is not listed as left over.
        if (Exists(path))
            m_leftOver.push_back(path);
        RemoveFoldUp(SplitPath(path).driveDir, LevelsInside(f.name));
    }
    for (const CSoftCleanup& c : rec->cleanup) {
        const CString pattern = folder + c.pattern;
        // The search returns bare file names, so the folder part of the pattern is kept to build
        // full paths from them.
        const CString dir = SplitPath(pattern).driveDir;
        WIN32_FIND_DATA fd{};
        HANDLE h = ::FindFirstFile(pattern, &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // In this do-while loop, continue goes on to FindNextFile, so a folder that
                // matches is passed over without ending the search.
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                const CString path = dir + fd.cFileName;
                if (!::DeleteFile(path))
                    m_leftOver.push_back(path);
            } while (::FindNextFile(h, &fd));
            ::FindClose(h);
        }
        RemoveFoldUp(dir, LevelsInside(c.pattern));
    }
    if (!RemovePedalRule())
        m_leftOver.push_back(PedalRulePath());
    // the emptied program folder and the folders above it that setup made, no further: a folder
    // that was there before the install stays (an install of an earlier setup recorded none:
    // only the program folder goes)
    DWORD made = 1;
    {
        CMyRegKey key;
        // If the key opens but holds no readable value, the count is set back to 1, whatever the
        // failed query left in it. If the key does not open, it keeps its starting value of 1.
        if (key.Open(HKEY_LOCAL_MACHINE, app->m_softInst.GetRegKey(), KEY_READ).error == ERROR_SUCCESS &&
            key.QueryDWORD(CPageProcess::kFoldersMadeValue, made).error != ERROR_SUCCESS)
            made = 1;
    }
    CString queued = app->m_strInstPath;
    // Goes upwards from the program folder, one level per round. With made = 2 and the path
    // /opt/a/b it queues /opt/a/b, then /opt/a, and stops. A cut below 1 means that only the root
    // or nothing is left above, so the root is never queued.
    for (DWORD level = 0; level < made && queued.GetLength() > 1; ++level) {
        app->m_deleteBat.AddFolder(queued);
        const int cut = queued.ReverseFind('/');
        if (cut < 1)
            break;
        queued = queued.Left(cut);
    }
    return TRUE;
}

BOOL CPageUnProcess::StepDeleteMenu() {
    CUnPackApp* app = GetUnPackApp();
    const CSoftVer* rec = app->m_softInst.FindVer(0, 0);
    if (!rec || rec->shortcuts.empty())
        return TRUE;
    // The menu entries are looked for in the programs folder of all users only for a common
    // application on the NT family; otherwise in the current user's.
    const int csidl = app->m_nCommonReg == 1 && app->m_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT
                          ? CSIDL_COMMON_PROGRAMS
                          : CSIDL_PROGRAMS;
    CString programs;
    if (GetSpecialFolder(csidl, programs).first != 0 || programs.IsEmpty())
        return TRUE;
    const CString menu = programs + "/" + rec->group;
    for (const CSoftShortcut& s : rec->shortcuts) {
        const CString link = menu + "/" + s.link;
        ::DeleteFile(link);
        if (Exists(link))
            m_leftOver.push_back(link);
    }
    // the menu's own folders only: the programs folder above belongs to the desktop
    RemoveFoldUp(menu, FolderLevels(rec->group));
    return TRUE;
}

// Removes the product's keys from the machine branch and from the current user's branch. Each
// deletion is tried even if an earlier one failed.
BOOL CPageUnProcess::StepUpdateReg() {
    CUnPackApp* app = GetUnPackApp();
    const CSoftVer* rec = app->m_softInst.FindVer(0, 0);
    if (!rec)
        return TRUE;
    const CString productKey = app->m_softInst.GetRegKey();
    const CString company = CString("Software\\") + rec->regCompany;
    // Turns a failed result into a leftover line made of the call and the system's error text; a
    // success adds nothing.
    auto note = [&](const RegResult& r) {
        if (r.error != ERROR_SUCCESS)
            m_leftOver.push_back(r.call + ": " + GetWinErrText(static_cast<DWORD>(r.error)));
    };
    note(RegDeleteKeyTree(HKEY_LOCAL_MACHINE,
                          CString(kAppPaths) + app->m_softInst.GetFileByFlag(SOFTFILE_MAIN)));
    note(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, CString(kUninstall) + rec->regProduct));
    note(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, productKey));
    // The company key comes after the product key and goes only if it is empty by then, so
    // whatever else is kept under it survives.
    note(RegDeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, company));
    note(RegDeleteKeyTree(HKEY_CURRENT_USER, productKey));
    note(RegDeleteKeyIfEmpty(HKEY_CURRENT_USER, company));
    return TRUE;
}
