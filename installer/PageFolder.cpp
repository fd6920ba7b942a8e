/*
 * Settles where the product is installed and leaves the answer on the app object, as m_strDestPath
 * without a closing slash and m_strDestFolder with one. OnInitDialog works out a proposal,
 * OnSetActive writes it into the edit field whenever the page is shown, and browsing changes only
 * that field. What stands in the field counts once OnWizardNext has checked it, normalised it and
 * found that the folder can be created.
 */
#include "PageFolder.h"

#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "InPackApp.h"
#include "InstallFiles.h"
#include "MyRegKey.h"
#include "SetupStrings.h"
#include "TextHelpers.h"
#include "WizardPage.h"
#include "setupres.h"

BEGIN_MESSAGE_MAP(CPageFolder, CPropertyPage)
ON_BN_CLICKED(IDC_FOLDER_BROWSE, &CPageFolder::OnBrowse)
END_MESSAGE_MAP()

namespace {
constexpr int kFolderChars = 240;

// The buffer is larger than the typing limit set in OnInitDialog, so a typed path of the full 240
// characters comes back whole with its terminator.
CString FieldText(HWND page) {
    char text[kFolderChars + 16] = {};
    ::GetDlgItemText(page, IDC_FOLDER_EDIT, text, sizeof text);
    return CString(text);
}
} // namespace

CPageFolder::CPageFolder() : CPropertyPage(IDD_PAGE_FOLDER) {}

BOOL CPageFolder::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    SetSideBitmap(m_hWnd, IDC_SIDE, app->m_hSideBitmap);
    FillControlText(m_hWnd, IDC_FOLDER_INTRO, app->m_softInst.GetProdName());
    FillControlText(m_hWnd, IDC_FOLDER_CANCEL_NOTE, app->m_softInst.GetProdName());

    // an administrator may name another programs folder in the machine's settings; without it the
    // default is the system's (or the user's own) programs folder
    CString programs;
    {
        CMyRegKey key;
        RegResult r =
            key.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", KEY_QUERY_VALUE);
        if (r.error == ERROR_SUCCESS)
            r = key.QueryStr("ProgramFilesDir", programs);
        // A missing key or value is the ordinary case and stays silent. Other errors are shown,
        // but the page still opens with the default folder. An open key at this point means that
        // the query failed, not the opening, and the tag records which.
        if (r.error != ERROR_SUCCESS && r.error != ERROR_FILE_NOT_FOUND) {
            const char* tag = key.GetKey() ? "CPageFolder::OnInitDialog_2" : "CPageFolder::OnInitDialog_1";
            theLastError.Set(tag, static_cast<DWORD>(r.error), GetWinErrText(static_cast<DWORD>(r.error)),
                             HexDumpTextSz(r.call), 0);
            app->ShowError();
        }
        if (r.error != ERROR_SUCCESS)
            programs.Empty();
    }
    if (programs.IsEmpty())
        programs = DefaultProgramsFolder();
    // Closing slashes go because the names are joined on with their own: "/opt//" becomes "/opt".
    // A lone "/" is kept.
    while (programs.GetLength() > 1 && programs.Right(1) == "/")
        programs = programs.Left(programs.GetLength() - 1);
    // a recorded folder that failed the trust test is not proposed
    if (app->m_strInstFolder.IsEmpty() || !app->m_bInstFolderTrusted) {
        const CSoftVer* rec = app->Record();
        app->m_strDestFolder =
            programs + "/" + (rec ? rec->dirCompany : CString()) + "/" + (rec ? rec->dirProduct : CString());
    } else {
        char buffer[520] = {};
        SetTrailSlash(app->m_strInstFolder, 1, buffer, sizeof buffer);
        app->m_strDestFolder = buffer;
    }
    ::SendDlgItemMessage(m_hWnd, IDC_FOLDER_EDIT, EM_LIMITTEXT, kFolderChars, 0);
    return TRUE;
}

BOOL CPageFolder::OnSetActive() {
    CInPackApp* app = GetInPackApp();
    CString shown = app->m_strDestFolder;
    // The field shows the folder without its closing slash. Text that was typed but not accepted
    // with Next is replaced here when the user comes back to the page.
    if (shown.GetLength() > 1 && shown.Right(1) == "/")
        shown = shown.Left(shown.GetLength() - 1);
    ::SetDlgItemText(m_hWnd, IDC_FOLDER_EDIT, shown);
    ::SendDlgItemMessage(m_hWnd, IDC_FOLDER_EDIT, EM_SETSEL, shown.GetLength(), shown.GetLength());
    SetWizButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

// Names are looked for anywhere in the path, ignoring case. With company "Firm" and product
// "Dict", "/opt" becomes "/opt/Firm/Dict", "/opt/firm" becomes "/opt/firm/Dict", and
// "/opt/firm/dict" is returned as it is.
CString CPageFolder::BrowsedFolder(const CString& chosen, const CString& company, const CString& product) {
    CString upper = chosen;
    upper.MakeUpper();
    CString c = company, p = product;
    c.MakeUpper();
    p.MakeUpper();
    CString tail;
    if (upper.Find(p) >= 0)
        return chosen;
    tail = upper.Find(c) >= 0 ? "/" + product : "/" + company + "/" + product;
    CString base = chosen;
    // The tail brings its own slash, so "/" shrinks to nothing here and gives "/Firm/Dict".
    if (base.Right(1) == "/")
        base = base.Left(base.GetLength() - 1);
    return base + tail;
}

void CPageFolder::OnBrowse() {
    CInPackApp* app = GetInPackApp();
    const CString current = FieldText(m_hWnd);
    CString folder = current;
    CString title;
    title.LoadString(IDS_SETUP_BROWSE_TITLE);
    // Choosing the folder already in the field changes nothing, so no names are appended to a path
    // the user has settled on.
    if (!BrowseFolder(m_hWnd, title, folder) || folder.IsEmpty() || folder.CompareNoCase(current) == 0)
        return;
    const CSoftVer* rec = app->Record();
    ::SetDlgItemText(
        m_hWnd, IDC_FOLDER_EDIT,
        BrowsedFolder(folder, rec ? rec->dirCompany : CString(), rec ? rec->dirProduct : CString()));
}

BOOL CPageFolder::IsValidFolderText(const CString& text) {
    // The length test comes first so that both indexed characters exist, and it refuses "/" alone.
    if (text.GetLength() < 2 || text[0] != '/' || text[1] == '/')
        return FALSE;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] != '/')
            return TRUE;
    return FALSE;
}

LRESULT CPageFolder::OnWizardNext() {
    CInPackApp* app = GetInPackApp();
    const CString text = FieldText(m_hWnd);
    // Callers fill theLastError first, since ShowError takes its message from there. The result -1
    // keeps the wizard on this page.
    auto stay = [&] {
        app->ShowError();
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_FOLDER_EDIT));
        return static_cast<LRESULT>(-1);
    };
    if (!IsValidFolderText(text)) {
        CString message;
        message.LoadString(IDS_SETUP_BAD_FOLDER);
        theLastError.Set("CPageFolder::OnWizardNext_1", 0, message, HexDumpTextSz(text), MB_ICONWARNING);
        return stay();
    }
    // the folder as the uninstaller will check it: normalised, or refused here with the reason
    CString path, why;
    if (!NormalInstallFolder(text, path, why)) {
        theLastError.Set("CPageFolder::OnWizardNext_3", 0,
                         FormatRes(IDS_SETUP_FOLDER_REFUSED, why.GetString()), HexDumpTextSz(text),
                         MB_ICONWARNING);
        return stay();
    }
    if (path != text)
        ::SetDlgItemText(m_hWnd, IDC_FOLDER_EDIT, path);
    // A trial run: a folder that cannot be made is found out here, while the user can still change
    // it. Only the levels just created are removed again, so with "/opt" present "/opt/Firm/Dict"
    // makes two and takes two away. CPageProcess creates them anew and keeps the count for the
    // uninstaller.
    int made = 0;
    if (!CreateFoldUp(path, &made)) {
        theLastError.AddPoint("CPageFolder::OnWizardNext_2");
        return stay();
    }
    if (made > 0)
        RemoveFoldUp(path, made);
    app->m_strDestPath = path;
    app->m_strDestFolder = path + "/";
    return CPropertyPage::OnWizardNext();
}

BOOL CPageFolder::OnQueryCancel() {
    return GetInPackApp()->ConfirmExit();
}
