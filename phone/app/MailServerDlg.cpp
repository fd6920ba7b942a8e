/*
 * Edits SMTP settings on a copy, m_work, taken in the constructor. DoDataExchange moves values
 * between the copy and the controls, EnableLogin opens the login fields according to the check
 * box, and OnOK validates the copy before it replaces the caller's record. A refused or cancelled
 * dialog thus leaves that record as it was.
 */
#include "MailServerDlg.h"

#include "AppStrings.h"
#include "DataExchange.h"
#include "FieldCheck.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "accountsres.h"
#include "configres.h"

BEGIN_MESSAGE_MAP(CMailServerDlg, CBaseDlg)
ON_BN_CLICKED(IDC_MS_AUTH, &CMailServerDlg::OnAuthClicked)
END_MESSAGE_MAP()

CMailServerDlg::CMailServerDlg(CSmtpPrm* prm, int helpOffset, BOOL readOnly, CWnd* parent)
    : CBaseDlg(IDD_MAIL_SERVER, parent), m_prm(prm), m_helpOffset(helpOffset), m_readOnly(readOnly) {
    if (m_prm)
        m_work = *m_prm;
}

void CMailServerDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    // DDX_Check works on an int, so the flag passes through a local that serves both loading and
    // saving.
    int aut = m_work.Aut ? 1 : 0;
    DDX_Check(dx, IDC_MS_AUTH, aut);
    m_work.Aut = aut ? TRUE : FALSE;
    DDX_Text(dx, IDC_MS_SERVER, m_work.Server);
    DDX_Text(dx, IDC_MS_ADDRESS, m_work.Address);
    DDX_Text(dx, IDC_MS_ACCOUNT, m_work.Account);
    DDX_Text(dx, IDC_MS_PASSWORD, m_work.Password);
    DDX_Text(dx, IDC_MS_PORT, m_work.Port);
}

BOOL CMailServerDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    EnableLogin();
    // Has to follow EnableLogin, which may have enabled the login fields. The loop takes every id
    // from the address to the check box and passes over numbers without a control.
    if (m_readOnly)
        for (int id = IDC_MS_ADDRESS; id <= IDC_MS_AUTH; ++id)
            if (CWnd* w = GetDlgItem(id))
                w->EnableWindow(FALSE);
    return TRUE;
}

void CMailServerDlg::EnableLogin() {
    const BOOL on = IsDlgButtonChecked(IDC_MS_AUTH) == BST_CHECKED;
    GetDlgItem(IDC_MS_ACCOUNT)->EnableWindow(on);
    GetDlgItem(IDC_MS_PASSWORD)->EnableWindow(on);
    // the login goes in the clear unless the server offers STARTTLS: said while there is one
    GetDlgItem(IDC_MS_TLS_NOTE)->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void CMailServerDlg::OnAuthClicked() {
    if (!UpdateData(TRUE))
        return;
    EnableLogin();
}

void CMailServerDlg::OnOK() {
    if (m_readOnly) {
        EndDialog(IDOK);
        return;
    }
    if (!UpdateData(TRUE))
        return;
    // The first empty field ends the check, in the order server, address, account, password; the
    // last two count only with authentication on.
    if (!RequireField(*this, IDC_MS_SERVER_LABEL, IDC_MS_SERVER, m_work.Server, 0) ||
        !RequireField(*this, IDC_MS_ADDRESS_LABEL, IDC_MS_ADDRESS, m_work.Address, 0))
        return;
    if (m_work.Aut && (!RequireField(*this, IDC_MS_ACCOUNT_LABEL, IDC_MS_ACCOUNT, m_work.Account, 0) ||
                       !RequireField(*this, IDC_MS_PASSWORD_LABEL, IDC_MS_PASSWORD, m_work.Password, 0)))
        return;
    if (m_prm)
        *m_prm = m_work;
    EndDialog(IDOK);
}
