/*
 * Carries out the install in three visible steps: files and engine registration, menu entries,
 * registry. DoSteps fixes their order, calls the product's hooks in between and stops at the first
 * failure. The steps note what they create in member lists and counters, and on a first install
 * RollBack reads those notes to undo the work. Details of a failure travel in theLastError, to
 * which each level may add its own tag before the message is shown.
 */
#include "PageProcess.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "InPackApp.h"
#include "InstallFiles.h"
#include "MyRegKey.h"
#include "RegAccess.h"
#include "RunProc.h"
#include "SetupStrings.h"
#include "ShellApi.h"
#include "ShellFolders.h"
#include "TextHelpers.h"
#include "Time.h"
#include "WizardPage.h"
#include "setupres.h"

// In milliseconds: an engine gets two minutes to register or unregister itself.
DWORD CPageProcess::s_regServerTimeout = 120000;

namespace {
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// RemoveOldFiles appends bare file names to the result, so it has to end with a slash.
CString FolderOf(const CString& path) {
    return SplitPath(path).driveDir;
}

// The programs folder of the menu entries (one folder here for single and common installs).
BOOL ProgramsFolder(int commonReg, DWORD platform, CString& folder, std::pair<HRESULT, CString>* failure) {
    // The common folder needs both the common choice and an NT platform; otherwise the user's own
    // programs folder is asked for.
    const int csidl =
        commonReg == 1 && platform == VER_PLATFORM_WIN32_NT ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
    auto r = GetSpecialFolder(csidl, folder);
    if (failure)
        *failure = r;
    // An empty folder counts as a failure even when the call reports success, so a caller may find
    // the code 0 in the failure pair.
    return r.first == 0 && !folder.IsEmpty();
}

// A registry failure of the registry step: its code, text and the call's text.
BOOL RegFail(const char* tag, const RegResult& r) {
    theLastError.Set(tag, static_cast<DWORD>(r.error), GetWinErrText(static_cast<DWORD>(r.error)),
                     HexDumpTextSz(r.call), 0);
    return FALSE;
}
} // namespace

CPageProcess::CPageProcess() : CStepPage(IDD_PAGE_PROCESS) {}

BOOL CPageProcess::OnInitDialog() {
    CStepPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    InitSteps(IDB_CHECK, {IDC_PROCESS_MARK1, IDC_PROCESS_MARK2, IDC_PROCESS_MARK3});
    SetSideBitmap(m_hWnd, IDC_SIDE, app->m_hSideBitmap);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROCESS_DONE), SW_HIDE);
    FillControlText(m_hWnd, IDC_PROCESS_INTRO, app->m_softInst.GetProdName());
    return TRUE;
}

BOOL CPageProcess::OnSetActive() {
    PrepareFinish(IDS_SETUP_FINISH);
    return CStepPage::OnSetActive();
}

// Closes what DoSteps opened with SetStepFont(labelId, TRUE) at the beginning of the step.
void CPageProcess::StepDone(int markId, int labelId) {
    ::ShowWindow(::GetDlgItem(m_hWnd, markId), SW_SHOW);
    SetStepFont(labelId, FALSE);
}

BOOL CPageProcess::DoSteps() {
    CInPackApp* app = GetInPackApp();
    CSoftInst& soft = app->m_softInst;
    // This is the version found on the machine, not the one being set up. Major 0 means that none
    // is installed, and RollBack and the removal of old files and menus depend on that.
    const int maj = app->m_nInstMajor, min = app->m_nInstMinor;
    SetStepFont(IDC_PROCESS_STEP1, TRUE);
    // the prompts are kept inside the recorded folder: never in one that may have been planted
    const BOOL keepPrompts = app->m_strInstFolder.IsEmpty() || app->m_bInstFolderTrusted;
    // Has to run before StepCopyFiles, which deletes the old version's files. A failure returns
    // without RollBack because this page has created nothing yet.
    if (keepPrompts && !soft.StepInstFile1(maj, min))
        return FALSE;
    // a fresh install that fails leaves nothing behind; an upgrade keeps the installed record
    auto failed = [&] {
        if (app->m_nInstMajor == 0)
            RollBack();
        return FALSE;
    };
    // The conditions run from left to right and stop at the first failure, so their order is the
    // order of the install.
    if (!StepCopyFiles() || !soft.StepInstHook2(maj, min))
        return failed();
    StepDone(IDC_PROCESS_MARK1, IDC_PROCESS_STEP1);
    SetStepFont(IDC_PROCESS_STEP2, TRUE);
    if (!soft.StepInstHook3(maj, min) || !StepCreateMenu() || !soft.StepInstHook4(maj, min))
        return failed();
    StepDone(IDC_PROCESS_MARK2, IDC_PROCESS_STEP2);
    SetStepFont(IDC_PROCESS_STEP3, TRUE);
    if (!soft.StepInstHook5(maj, min) || !StepUpdateReg())
        return failed();
    StepDone(IDC_PROCESS_MARK3, IDC_PROCESS_STEP3);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROCESS_DONE), SW_SHOW);
    // Set only after every step has succeeded.
    app->m_bInstalled = TRUE;
    EnableFinish();
    // The menu folder is empty if the product has no shortcuts. The result is ignored: a folder
    // window that does not open does not spoil a finished install.
    if (!m_strMenuFolder.IsEmpty())
        ::ShellExecute(m_hWnd, nullptr, m_strMenuFolder, nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
}

// The order matters: engines are unregistered while their files can still be run, and files go
// before the folders that hold them. Results are ignored, so one failed removal does not keep the
// later ones from being tried.
void CPageProcess::RollBack() {
    CInPackApp* app = GetInPackApp();
    theLastError.PushKeepFirst(0);
    for (const CString& engine : m_registered)
        RegServer(engine, FALSE);
    for (const CString& link : m_links)
        ::DeleteFile(link);
    // The menu path is built again from the record because m_strMenuFolder is set only after the
    // last shortcut, which a failed run may not have reached.
    if (!m_links.empty()) {
        const CSoftVer* rec = app->Record();
        CString programs;
        if (rec && ProgramsFolder(app->m_nCommonReg, app->m_osVersion.dwPlatformId, programs, nullptr))
            RemoveFoldUp(programs + "/" + rec->group, FolderLevels(rec->group));
    }
    for (const CString& file : m_copied)
        ::DeleteFile(file);
    // Backwards, because later entries can lie inside earlier ones. If "a" was made first and
    // "a/b" after it, "a" can only be removed once "a/b" has gone.
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it)
        RemoveFoldUp(it->first, it->second);
    if (m_nFoldersMade > 0)
        RemoveFoldUp(app->m_strDestPath, m_nFoldersMade);
    if (m_bPedalRuleMade)
        RemovePedalRule();
    RemoveOldReg();
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, app->m_softInst.GetRegKey());
    theLastError.Clear();
    theLastError.PopKeepFirst();
    // The notes are emptied so that nothing is undone twice.
    m_registered.clear();
    m_links.clear();
    m_copied.clear();
    m_madeFolders.clear();
    m_nFoldersMade = 0;
    m_bPedalRuleMade = FALSE;
}

// Deletes files by joining names from the old version's record to the recorded folder, so it does
// nothing unless a version is installed and that folder is known and trusted. A version without a
// record is left alone too.
void CPageProcess::RemoveOldFiles() {
    CInPackApp* app = GetInPackApp();
    if (app->m_nInstMajor == 0 || app->m_strInstFolder.IsEmpty() || !app->m_bInstFolderTrusted)
        return;
    const CSoftVer* old = app->m_softInst.FindVer(app->m_nInstMajor, app->m_nInstMinor);
    if (!old)
        return;
    theLastError.PushKeepFirst(0);
    for (const CSoftFile& f : old->files) {
        const CString path = app->m_strInstFolder + f.name;
        // The engine unregisters itself, so it has to run before its file is deleted.
        if ((f.flags & SOFTFILE_COMSERVER) && IsFileExist(path))
            RegServer(path, FALSE);
        ::DeleteFile(path);
        // the folders inside the program folder only: the program folder stays for the new files
        RemoveFoldUp(FolderOf(path), LevelsInside(f.name));
    }
    for (const CSoftCleanup& c : old->cleanup) {
        // Patterns with no flags set are not cleaned up.
        if (c.flags == 0)
            continue;
        const CString pattern = app->m_strInstFolder + c.pattern;
        const CString folder = FolderOf(pattern);
        WIN32_FIND_DATA fd{};
        HANDLE h = ::FindFirstFile(pattern, &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // The search returns names without their folder, hence the prefix. Folders that
                // match the pattern are passed over.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    ::DeleteFile(folder + fd.cFileName);
            } while (::FindNextFile(h, &fd));
            ::FindClose(h);
        }
        RemoveFoldUp(folder, LevelsInside(c.pattern));
    }
    // Old files that could not be removed do not stop the install, so their errors are dropped
    // here.
    theLastError.Clear();
    theLastError.PopKeepFirst();
}

BOOL CPageProcess::StepCopyFiles() {
    CInPackApp* app = GetInPackApp();
    // Comes before the copying, since old and new files may share names and the folder.
    RemoveOldFiles();
    const CSoftVer* rec = app->Record();
    // With no files to install, the engine registration and the pedal rule below are skipped as
    // well.
    if (!rec || rec->files.empty())
        return TRUE;
    auto fail = [&] {
        app->ShowError();
        return FALSE;
    };
    // the levels of the program folder made here are the ones the uninstaller may remove
    if (!CreateFoldUp(app->m_strDestPath, &m_nFoldersMade)) {
        theLastError.AddPoint("CPageProcess::StepCopyFiles_1");
        return fail();
    }
    OpenFolderLevels(app->m_strDestPath, m_nFoldersMade);
    for (const CSoftFile& f : rec->files) {
        const CString target = app->m_strDestFolder + f.name;
        int made = 0;
        if (!CreateFoldUp(FolderOf(target), &made)) {
            theLastError.AddPoint("CPageProcess::StepCopyFiles_1");
            return fail();
        }
        // new folders are private to their maker: the program's are for every account
        OpenFolderLevels(FolderOf(target), made);
        if (made > 0)
            m_madeFolders.emplace_back(FolderOf(target), made);
        // Noted before the copy so that RollBack also deletes a file that was only partly written.
        // A file already in place is not listed, because this install did not create it.
        if (!IsFileExist(target))
            m_copied.push_back(target);
        // The source name is relative, so the current directory has to be the distribution's
        // folder. FALSE lets the copy replace an existing file.
        if (!::CopyFile(f.name, target, FALSE)) {
            // Read at once, before another call can change the thread's last error.
            const DWORD code = ::GetLastError();
            theLastError.Set("CPageProcess::StepCopyFiles_2", code, GetWinErrText(code),
                             HexDumpTextSz(f.name) + HexDumpTextSz(target), 0);
            return fail();
        }
    }
    // Registration is a second pass, so that every file is in place before the first engine is
    // started.
    for (const CSoftFile& f : rec->files) {
        if (!(f.flags & SOFTFILE_COMSERVER))
            continue;
        if (!RegServer(app->m_strDestFolder + f.name, TRUE)) {
            theLastError.AddPoint("CPageProcess::StepCopyFiles_3");
            return fail();
        }
        m_registered.push_back(app->m_strDestFolder + f.name);
    }
    BOOL written = FALSE;
    // Has to be asked before the write, after which the file may exist either way. RollBack
    // removes the rule only if this run wrote it and none was there before.
    const BOOL ruleBefore = IsFileExist(PedalRulePath());
    const BOOL ruleWritten = WritePedalRule(written);
    // Set before the result is checked, so a rule that was written by a call that then failed is
    // still rolled back.
    m_bPedalRuleMade = written && !ruleBefore;
    if (!ruleWritten) {
        const DWORD code = ::GetLastError();
        theLastError.Set("CPageProcess::StepCopyFiles_4", code, GetWinErrText(code),
                         HexDumpTextSz(PedalRulePath()), 0);
        return fail();
    }
    return TRUE;
}

// Runs the engine itself with the usual switch of a COM server program. Success means that it
// started, ended within the time limit and returned exit code 0; the other outcomes leave their
// reason in theLastError. The path is quoted because it may contain spaces.
BOOL CPageProcess::RegServer(const CString& file, BOOL registerIt) {
    CString line;
    line.Format("%s %s", CRunProc::QuoteArg(file).GetString(), registerIt ? "/RegServer" : "/UnregServer");
    CRunProc runner;
    if (!runner.RunProc(line)) {
        theLastError.AddPoint("CPageProcess::RegServer_1");
        return FALSE;
    }
    if (!runner.IsFinish(s_regServerTimeout)) {
        // still running: the registration counts as failed, the engine is left to end by itself
        theLastError.Set("CPageProcess::RegServer_3", WAIT_TIMEOUT,
                         FormatRes(IDS_SETUP_REG_TIMEOUT, static_cast<unsigned>(s_regServerTimeout / 1000)),
                         HexDumpTextSz(line), 0);
        return FALSE;
    }
    if (runner.IsFailed()) {
        theLastError.AddPoint("CPageProcess::RegServer_2");
        return FALSE;
    }
    if (runner.GetExitCode() != 0) {
        // The engine's exit code is recorded as the error code.
        theLastError.Set("CPageProcess::RegServer_2", runner.GetExitCode(),
                         FormatRes(IDS_SETUP_REG_FAILED, static_cast<unsigned>(runner.GetExitCode())),
                         HexDumpTextSz(line), 0);
        return FALSE;
    }
    return TRUE;
}

void CPageProcess::RemoveOldMenu() {
    CInPackApp* app = GetInPackApp();
    if (app->m_nInstMajor == 0)
        return;
    const CSoftVer* old = app->m_softInst.FindVer(app->m_nInstMajor, app->m_nInstMinor);
    if (!old || old->shortcuts.empty())
        return;
    CString programs;
    // Uses the installed version's common or single choice, not the new one, because the old
    // entries lie where that install put them.
    if (!ProgramsFolder(app->m_nInstCommonReg, app->m_osVersion.dwPlatformId, programs, nullptr))
        return;
    const CString menu = programs + "/" + old->group;
    for (const CSoftShortcut& s : old->shortcuts)
        ::DeleteFile(menu + "/" + s.link);
    // only the menu's own folders: the programs folder above belongs to the desktop
    RemoveFoldUp(menu, FolderLevels(old->group));
}

BOOL CPageProcess::StepCreateMenu() {
    CInPackApp* app = GetInPackApp();
    theLastError.PushKeepFirst(0);
    // The old entries go first: removed later, they would take new links of the same name with
    // them. Errors from this removal are cleared and do not end the step.
    RemoveOldMenu();
    theLastError.Clear();
    theLastError.PopKeepFirst();
    const CSoftVer* rec = app->Record();
    if (!rec || rec->shortcuts.empty())
        return TRUE;
    CString programs;
    std::pair<HRESULT, CString> failure;
    if (!ProgramsFolder(app->m_nCommonReg, app->m_osVersion.dwPlatformId, programs, &failure)) {
        // Gives the error record a failing code when the call reported success but returned no
        // folder.
        const DWORD code = static_cast<DWORD>(failure.first ? failure.first : E_FAIL);
        theLastError.Set("CPageProcess::StepCreateMenu_1", code, GetWinErrText(code),
                         HexDumpTextSz(failure.second), 0);
        app->ShowError();
        return FALSE;
    }
    const CString menu = programs + "/" + rec->group;
    // The number of levels made is not kept; RollBack goes by the levels in the group name
    // instead.
    if (!CreateFoldUp(menu, nullptr)) {
        theLastError.AddPoint("CPageProcess::StepCreateMenu_3");
        app->ShowError();
        return FALSE;
    }
    for (const CSoftShortcut& s : rec->shortcuts) {
        // As with the copied files, a link is noted before it is made, and only if it was not
        // there before.
        if (!IsFileExist(menu + "/" + s.link))
            m_links.push_back(menu + "/" + s.link);
        if (!CreateShortcut(app->m_strDestFolder + s.target, menu + "/" + s.link)) {
            theLastError.AddPoint("CPageProcess::StepCreateMenu_4");
            app->ShowError();
            return FALSE;
        }
    }
    // Set only when all shortcuts exist; DoSteps opens this folder at the end.
    m_strMenuFolder = menu;
    return TRUE;
}

BOOL CPageProcess::CreateShortcut(const CString& target, const CString& link) {
    if (target.IsEmpty()) {
        theLastError.Set("CPageProcess::CreateShortcut_3", ERROR_INVALID_PARAMETER,
                         GetWinErrText(ERROR_INVALID_PARAMETER), HexDumpTextSz(target), 0);
        return FALSE;
    }
    if (!WriteDesktopEntry(target, link)) {
        const DWORD code = ::GetLastError();
        theLastError.Set("CPageProcess::CreateShortcut_8", code, GetWinErrText(code), HexDumpTextSz(link), 0);
        return FALSE;
    }
    return TRUE;
}

// Both key names come from the product, not from an installed version. The same call therefore
// clears earlier entries before new ones are written and removes the new ones in RollBack.
void CPageProcess::RemoveOldReg() {
    CInPackApp* app = GetInPackApp();
    const CSoftVer* rec = app->Record();
    if (!rec)
        return;
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, CString(kAppPaths) + app->m_softInst.GetFileByFlag(SOFTFILE_MAIN));
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, CString(kUninstall) + rec->regProduct);
}

// Failures on the App Paths, Uninstall and LastVersion keys are passed over. Failures on the
// product key, its version values, the user's key or the access rights end the step.
BOOL CPageProcess::StepUpdateReg() {
    CInPackApp* app = GetInPackApp();
    CSoftInst& soft = app->m_softInst;
    const CSoftVer* rec = app->Record();
    RemoveOldReg();
    auto fail = [&] {
        app->ShowError();
        return FALSE;
    };
    const CString mainFile = soft.GetFileByFlag(SOFTFILE_MAIN);
    {
        CMyRegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, CString(kAppPaths) + mainFile, KEY_READ | KEY_WRITE).error ==
            ERROR_SUCCESS) {
            // The empty name is the key's default value, where the shell looks for the program's
            // full path.
            key.SetStr("", app->m_strDestFolder + mainFile);
            key.SetStr("Path", app->m_strDestPath);
        }
    }
    {
        CMyRegKey key;
        if (rec &&
            key.Open(HKEY_LOCAL_MACHINE, CString(kUninstall) + rec->regProduct, KEY_READ | KEY_WRITE).error ==
                ERROR_SUCCESS) {
            key.SetStr("DisplayName", soft.GetTitle(FALSE));
            key.SetStr("UninstallString", app->m_strDestFolder + soft.GetFileByFlag(SOFTFILE_UNINSTALL));
        }
    }
    const CString productKey = soft.GetRegKey();
    {
        CMyRegKey key;
        RegResult r = key.Open(HKEY_LOCAL_MACHINE, productKey, KEY_READ | KEY_WRITE);
        // The comma runs RegFail first, to fill theLastError; fail() then shows it and supplies
        // the FALSE that is returned.
        if (r.error != ERROR_SUCCESS)
            return RegFail("CPageProcess::StepUpdateReg_1", r), fail();
        if ((r = key.SetStr("Path", app->m_strDestPath)).error != ERROR_SUCCESS)
            return RegFail("CPageProcess::StepUpdateReg_2", r), fail();
        // how far up the uninstaller removes emptied folders: the ones this install made, or an
        // earlier install into the same folder
        CString recorded = app->m_strInstFolder;
        // The recorded folder may end with a slash and m_strDestPath does not, so "/opt/Dict/" is
        // cut to "/opt/Dict" before the two are compared.
        if (recorded.GetLength() > 1 && recorded.Right(1) == "/")
            recorded = recorded.Left(recorded.GetLength() - 1);
        // Reinstalling into the same trusted folder makes no new levels. Writing 0 then would wipe
        // the earlier count: if the first install made 2, the value has to stay 2 for the
        // uninstaller.
        if (m_nFoldersMade > 0 || recorded != app->m_strDestPath || !app->m_bInstFolderTrusted)
            if ((r = key.SetDWORD(kFoldersMadeValue, static_cast<DWORD>(m_nFoldersMade))).error !=
                ERROR_SUCCESS)
                return RegFail("CPageProcess::StepUpdateReg_12", r), fail();
        // As with the other hooks, no message is shown from here.
        if (!soft.StepInstHook6(app->m_nInstMajor, app->m_nInstMinor))
            return FALSE;
        // A reinstall of the same version keeps the date already recorded.
        if (app->InstalledVersion() != app->ThisVersion()) {
            SYSTEMTIME now{};
            ::GetSystemTime(&now);
            BYTE bytes[16];
            const WORD fields[8] = {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                                    now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
            // Stores the time, in UTC, as the 16 bytes of a SYSTEMTIME, low byte first. The year
            // 2024 is 0x07E8 and becomes E8 07.
            for (int i = 0; i < 8; ++i) {
                bytes[2 * i] = static_cast<BYTE>(fields[i] & 0xFF);
                bytes[2 * i + 1] = static_cast<BYTE>(fields[i] >> 8);
            }
            if ((r = key.SetBin("InstDateLastVer", bytes, sizeof bytes)).error != ERROR_SUCCESS)
                return RegFail("CPageProcess::StepUpdateReg_3", r), fail();
        }
    }
    {
        CMyRegKey key;
        RegResult r = key.Open(HKEY_LOCAL_MACHINE, productKey + "\\ProductVersion", KEY_READ | KEY_WRITE);
        if (r.error != ERROR_SUCCESS)
            return RegFail("CPageProcess::StepUpdateReg_4", r), fail();
        const std::pair<const char*, int> values[] = {{"MajorVer", soft.GetMajor()},
                                                      {"MinorVer", soft.GetMinor()},
                                                      {"CommonReg", app->m_nCommonReg},
                                                      {"CommonSet", app->m_nCommonSet},
                                                      {"SetAccess", app->m_nSetAccess}};
        // Matched to the values above by index, so both lists and the loop's count have to change
        // together.
        static const char* const tags[] = {"CPageProcess::StepUpdateReg_5", "CPageProcess::StepUpdateReg_6",
                                           "CPageProcess::StepUpdateReg_7", "CPageProcess::StepUpdateReg_8",
                                           "CPageProcess::StepUpdateReg_9"};
        for (int i = 0; i < 5; ++i)
            if ((r = key.SetDWORD(values[i].first, static_cast<DWORD>(values[i].second))).error !=
                ERROR_SUCCESS)
                return RegFail(tags[i], r), fail();
    }
    {
        SYSTEMTIME local{};
        ::GetLocalTime(&local);
        CString stamp;
        // Fixed widths with leading zeros make the key names sort by time, as in
        // "2024-03-05-09-07-02-015". Unlike InstDateLastVer, this is local time.
        stamp.Format("%04i-%02i-%02i-%02i-%02i-%02i-%03i", local.wYear, local.wMonth, local.wDay, local.wHour,
                     local.wMinute, local.wSecond, local.wMilliseconds);
        CMyRegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, productKey + "\\LastVersion\\" + stamp, KEY_READ | KEY_WRITE)
                .error == ERROR_SUCCESS) {
            // Records the version and choices being replaced; on a first install the major version
            // is 0.
            key.SetDWORD("MajorVer", static_cast<DWORD>(app->m_nInstMajor));
            key.SetDWORD("MinorVer", static_cast<DWORD>(app->m_nInstMinor));
            key.SetDWORD("CommonReg", static_cast<DWORD>(app->m_nInstCommonReg));
            key.SetDWORD("CommonSet", static_cast<DWORD>(app->m_nInstCommonSet));
        }
    }
    {
        // No value is written: the step only requires that the user's own product key can be
        // opened.
        CMyRegKey key;
        RegResult r = key.Open(HKEY_CURRENT_USER, productKey, KEY_READ | KEY_WRITE);
        if (r.error != ERROR_SUCCESS)
            return RegFail("CPageProcess::StepUpdateReg_10", r), fail();
    }
    // Comes last, so that the values are written before access to the product key changes.
    if (!SetRights()) {
        theLastError.AddPoint("CPageProcess::StepUpdateReg_11");
        return fail();
    }
    return TRUE;
}

BOOL CPageProcess::SetRights() {
    CInPackApp* app = GetInPackApp();
    if (app->m_osVersion.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return TRUE;
    const BOOL nt40 = GetOSKind(&app->m_osVersion) == 4;
    const int chosen = app->m_nSetAccess;
    // An upgrade changes the rights only if the choice differs from the recorded one and is not
    // -1. A first install does so for choice 0 on NT 4 and choice 1 on later systems; the other
    // combinations leave the key as it is.
    BOOL apply = FALSE;
    if (app->m_nInstMajor != 0)
        apply = chosen != app->m_nInstSetAccess && chosen != -1;
    else
        apply = (chosen == 0 && nt40) || (chosen == 1 && !nt40);
    DWORD mask = 0;
    if (chosen == 0)
        mask = KEY_READ;
    else if (chosen == 1)
        mask = KEY_READ | KEY_WRITE | DELETE;
    // A choice other than 0 or 1 has no mask. Having nothing to change counts as success.
    if (!apply || !mask)
        return TRUE;
    const CString key = app->m_softInst.GetRegKey();
    if (!(nt40 ? SetRegKeyAccess_NT40(key, mask) : SetRegKeyAccess_WIN2000(key, mask))) {
        theLastError.AddPoint("CPageProcess::SetRights_1");
        return FALSE;
    }
    return TRUE;
}
