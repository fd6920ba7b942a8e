/*
 * Shows what program this is and how it was installed, and opens its licence text in a second
 * modal dialog. Both dialogs take their data from theApp's product record: BuildInfoText turns it
 * into lines, and LoadAgreement finds the licence file's name in it by flag. The web link works in
 * two steps, a click posting a message whose handler opens the address. The picture is loaded when
 * the dialog starts and stays the dialog's property until its destructor runs.
 */
#include "AboutBox.h"

#include "MainApp.h"
#include "appres.h"

#include "FileHelpers.h"
#include "InstalledProduct.h"
#include "TextHelpers.h"

#include "File.h"
#include "FileApi.h"
#include "ShellApi.h"

#include <vector>

BEGIN_MESSAGE_MAP(CAboutBox, CDialog)
ON_BN_CLICKED(IDC_ABOUT_LICENSE, &CAboutBox::OnLicense)
ON_STN_CLICKED(IDC_ABOUT_LINK, &CAboutBox::OnLinkClicked)
ON_MESSAGE(WM_ABOUTLINK, &CAboutBox::OnAboutLink)
END_MESSAGE_MAP()

CAboutBox::CAboutBox(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

CAboutBox::~CAboutBox() {
    // A static control does not free a bitmap given to it with STM_SETIMAGE, so the dialog has to.
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
}

// commonSet counts only when commonReg is 1, and setAccess only when both are 1; there -1 leaves
// the access remark out. For example (1, 1, 0) puts text 58797, a space and text 58803 on one
// line.
CString CAboutBox::BuildInfoText(int commonReg, int commonSet, int setAccess) {
    CSoftInst& product = theApp.Product();
    auto line = [](UINT id) {
        CString s;
        s.LoadString(id);
        return s;
    };
    CString text = product.GetTitle(TRUE) + "\r\n";
    if (commonReg == 1) {
        text += line(58793) + "\r\n";
        if (commonSet == 1) {
            text += line(58797);
            if (setAccess != -1)
                text += " " + line(setAccess == 1 ? 58804 : 58803);
            text += "\r\n";
        } else {
            text += line(58898) + "\r\n";
        }
    } else {
        text += line(58794) + "\r\n";
        text += line(58899) + "\r\n";
    }
    text += product.m_rights + "\r\n";
    if (!theApp.IsEdition("FOTRA")) {
        const CString key = theApp.GetProductKey();
        FILETIME date{0, 0};
        CString dateText;
        // Without a date the text stays empty, but its line is still written, so the number of
        // lines does not change.
        if (GetDateInst(key, date))
            dateText = FileTimeToText(date, 0);
        CString folder;
        // Emptied on failure, so that nothing left by the failed call is shown as a path.
        if (!GetPathInst(key, folder, product.GetFileByFlag(SOFTFILE_MAIN)))
            folder.Empty();
        text += FormatRes(58847, dateText) + "\r\n";
        text += FormatRes(58846, folder) + "\r\n";
    }
    return text;
}

BOOL CAboutBox::OnInitDialog() {
    CSoftInst& product = theApp.Product();
    ::SetDlgItemText(m_hWnd, IDC_ABOUT_INFO,
                     BuildInfoText(theApp.m_nCommonReg, theApp.m_nCommonSet, theApp.m_nSetAccess));
    // The label's own text from the dialog template serves as the format into which the company
    // name is put.
    char label[256] = {};
    ::GetDlgItemText(m_hWnd, IDC_ABOUT_LINKLABEL, label, sizeof label);
    ::SetDlgItemText(m_hWnd, IDC_ABOUT_LINKLABEL, FormatStr(label, product.m_company));
    // the web address stands in the link line; a click opens it
    if (HWND link = ::GetDlgItem(m_hWnd, IDC_ABOUT_LINK)) {
        ::SetWindowText(link, product.m_webSite);
        ::SetWindowLong(link, GWL_STYLE, ::GetWindowLong(link, GWL_STYLE) | SS_NOTIFY);
    }
    if (theApp.IsEdition("FOTRA")) {
        if (HWND lic = ::GetDlgItem(m_hWnd, IDC_ABOUT_LICENSE))
            ::ShowWindow(lic, SW_HIDE);
    }
    m_hBitmap =
        static_cast<HBITMAP>(::LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(IDB_ABOUT), IMAGE_BITMAP, 0,
                                         0, LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    if (m_hBitmap) {
        HGDIOBJ old = reinterpret_cast<HGDIOBJ>(::SendDlgItemMessage(
            m_hWnd, IDC_ABOUT_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hBitmap)));
        // The control hands back the picture it showed before, which nobody else would free; the
        // comparison keeps the new bitmap from being deleted.
        if (old && old != m_hBitmap)
            ::DeleteObject(old);
    }
    return CDialog::OnInitDialog();
}

void CAboutBox::OnLicense() {
    CAgreementDlg dlg(this);
    dlg.DoModal();
}

// The static control reports clicks only because OnInitDialog gave it SS_NOTIFY. Posting lets this
// notification return before the address is opened.
void CAboutBox::OnLinkClicked() {
    PostMessage(WM_ABOUTLINK);
}

LRESULT CAboutBox::OnAboutLink(WPARAM, LPARAM) {
    ::ShellExecute(m_hWnd, nullptr, theApp.Product().m_webSite, nullptr, nullptr, 0);
    return 0;
}

// ---------------------------------------------------------------- agreement

CAgreementDlg::CAgreementDlg(CWnd* parent) : CDialog(IDD_AGREEMENT, parent) {}

// The error text is loaded first, because every way of failing returns it.
CString CAgreementDlg::LoadAgreement() {
    CString error;
    error.LoadString(58800);
    char module[MAX_PATH] = {};
    if (::GetModuleFileName(nullptr, module, MAX_PATH) == 0)
        return error;
    CString name = theApp.Product().GetFileByFlag(SOFTFILE_LICENCE);
    if (name.IsEmpty())
        return error;
    // The name is appended without a separator, so driveDir has to end in one.
    CString path = SplitPath(module).driveDir + name;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone))
        return error;
    try {
        ULONGLONG len = file.GetLength();
        // Up to 16777216 bytes are accepted, which also keeps the casts of the length below
        // lossless.
        if (len > 16u * 1024 * 1024)
            return error;
        std::vector<char> buf(static_cast<size_t>(len) + 1, 0);
        UINT got = file.Read(buf.data(), static_cast<UINT>(len));
        // The end is set by the bytes really read, which may be fewer than the length asked for;
        // the buffer has one byte spare for it.
        buf[got] = 0;
        return CString(buf.data());
    } catch (CException* e) {
        // MFC exceptions arrive as pointers, and the handler that keeps one must delete it.
        e->Delete();
        return error;
    } catch (const std::bad_alloc&) {
        return error;
    }
}

BOOL CAgreementDlg::OnInitDialog() {
    BOOL r = CDialog::OnInitDialog();
    ::SetDlgItemText(m_hWnd, IDC_AGREEMENT_TEXT, LoadAgreement());
    return r;
}

LRESULT CAgreementDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC &&
        reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_AGREEMENT_TEXT)) {
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOW));
        // Gives the agreement text the window background instead of the dialog's grey. A system
        // colour brush belongs to the system and must not be deleted.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
