/*
 * Shows the product's texts in the About dialog and opens the maker's web address through the
 * shell. OnInitDialog fills the controls from the product descriptor and keeps the address; a
 * click on the link label posts a message, whose handler uses the kept address.
 */
#include "AboutDlg.h"

#include "App.h"
#include "Messages.h"
#include "ShellApi.h"
#include "appres.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_STN_CLICKED(IDC_ABOUT_LINK, &CAboutDlg::OnLinkClicked)
ON_MESSAGE(WM_MESS_LINK, &CAboutDlg::OnMessLink)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CSoftInst& soft = GetProductDescriptor();
    CString format;
    // The caption in the template is itself a format with a place for the product name, so it is
    // read, filled and set again.
    GetWindowText(format);
    CString caption;
    caption.Format(format, soft.GetProdName().GetString());
    SetWindowText(caption);
    SetDlgItemText(IDC_ABOUT_TITLE, soft.GetTitle(TRUE));
    CString line;
    GetDlgItemText(IDC_ABOUT_PRODUCTS, format);
    line.Format(format, soft.m_company.GetString());
    SetDlgItemText(IDC_ABOUT_PRODUCTS, line);
    m_address = soft.m_webSite;
    SetDlgItemText(IDC_ABOUT_LINK, m_address);
    return TRUE;
}

// The link label's click arrives as its notification; it becomes the link message.
void CAboutDlg::OnLinkClicked() {
    PostMessage(WM_MESS_LINK, 0, 0);
}

LRESULT CAboutDlg::OnMessLink(WPARAM, LPARAM) {
    if (!m_address.IsEmpty())
        ShellExecute(GetSafeHwnd(), nullptr, m_address, nullptr, nullptr, 0);
    return 0;
}

BOOL CAboutDlg::OnSetCursor(CWnd* wnd, UINT, UINT) {
    if (wnd && wnd->GetDlgCtrlID() == IDC_ABOUT_LINK) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the cursor handling here; otherwise default processing could replace the hand.
        return TRUE;
    }
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    return TRUE;
}
