/*
 * Edits the sound and e-mail parts of a user's alerts and keeps the enabled controls in step with
 * the choices made. Opening the dialog and clicking its buttons run PlayRule for the sound part
 * and AlertEmailRule for the mail part, and both carry the radio buttons' state into m_value.
 * CheckValue runs the two again before testing anything, so the checks see the choices on screen.
 */
#include "UserAlertDlg.h"

#include "AlertCopyControls.h"
#include "FieldCheck.h"
#include "MailServerDlg.h"
#include "accountsres.h"

using CUserAlertDlgBase = CRecordDlg<CAlertPrm, DDX_AlertPrm>;

BEGIN_MESSAGE_MAP(CUserAlertDlg, CUserAlertDlgBase)
ON_BN_CLICKED(IDC_UA_PLAY, &CUserAlertDlg::OnPlayClicked)
ON_BN_CLICKED(IDC_UA_EMAIL, &CUserAlertDlg::OnEmailClicked)
ON_BN_CLICKED(IDC_UA_THIS, &CUserAlertDlg::OnFileTypeClicked)
ON_BN_CLICKED(IDC_UA_GLOBAL, &CUserAlertDlg::OnFileTypeClicked)
ON_BN_CLICKED(IDC_UA_MAPI, &CUserAlertDlg::OnMailTypeClicked)
ON_BN_CLICKED(IDC_UA_SMTP, &CUserAlertDlg::OnMailTypeClicked)
ON_BN_CLICKED(IDC_UA_BROWSE, &CUserAlertDlg::OnBrowse)
ON_BN_CLICKED(IDC_UA_SETTINGS, &CUserAlertDlg::OnSettings)
END_MESSAGE_MAP()

CUserAlertDlg::CUserAlertDlg(CAlertPrm* prm, BOOL readOnly, CWnd* parent)
    : CUserAlertDlgBase(IDD_USER_ALERT, prm, readOnly, parent) {}

BOOL CUserAlertDlg::OnInitDialog() {
    CUserAlertDlgBase::OnInitDialog();
    CheckRadioButton(IDC_UA_THIS, IDC_UA_GLOBAL, m_value.TypeFile == 1 ? IDC_UA_GLOBAL : IDC_UA_THIS);
    CheckRadioButton(IDC_UA_MAPI, IDC_UA_SMTP, m_value.MailType == 2 ? IDC_UA_SMTP : IDC_UA_MAPI);
    // The radio buttons must be set before this call, because PlayRule reads them back into
    // m_value.TypeFile.
    PlayRule();
    m_value.MailType = AlertEmailRule(*this);
    if (m_readOnly) {
        // Relies on the control ids running from IDC_UA_PLAY to IDC_UA_BODY. The Settings button
        // keeps the state AlertEmailRule gave it, as the server dialog is itself opened with
        // m_readOnly.
        for (int id = IDC_UA_PLAY; id <= IDC_UA_BODY; ++id)
            if (id != IDC_UA_SETTINGS)
                if (CWnd* w = GetDlgItem(id))
                    w->EnableWindow(FALSE);
    }
    return TRUE;
}

void CUserAlertDlg::PlayRule() {
    const BOOL play = IsDlgButtonChecked(IDC_UA_PLAY) == BST_CHECKED;
    GetDlgItem(IDC_UA_THIS)->EnableWindow(play);
    GetDlgItem(IDC_UA_GLOBAL)->EnableWindow(play);
    m_value.TypeFile = IsDlgButtonChecked(IDC_UA_THIS) == BST_CHECKED ? 0 : 1;
    const BOOL own = play && m_value.TypeFile == 0;
    GetDlgItem(IDC_UA_FILE)->EnableWindow(own);
    m_images.Set(*this, IDC_UA_BROWSE, own && !m_readOnly);
}

void CUserAlertDlg::OnPlayClicked() {
    UpdateData(TRUE);
    PlayRule();
}

void CUserAlertDlg::OnEmailClicked() {
    UpdateData(TRUE);
    m_value.MailType = AlertEmailRule(*this);
}

void CUserAlertDlg::OnFileTypeClicked() {
    PlayRule();
}

void CUserAlertDlg::OnMailTypeClicked() {
    m_value.MailType = AlertEmailRule(*this);
}

void CUserAlertDlg::OnBrowse() {
    // Takes in what has been typed, since UpdateData(FALSE) below rewrites the controls from
    // m_value.
    UpdateData(TRUE);
    if (BrowseSoundFile(*this, m_value.File))
        UpdateData(FALSE);
}

void CUserAlertDlg::OnSettings() {
    // on the dialog's own copy: the record changes only with this dialog's OK
    CMailServerDlg dlg(&m_value.Smtp, 0, m_readOnly, this);
    dlg.DoModal();
}

BOOL CUserAlertDlg::CheckValue() {
    PlayRule();
    m_value.MailType = AlertEmailRule(*this);
    // With the global sound (TypeFile 1) an empty File passes.
    if (m_value.IsPlay && m_value.TypeFile == 0 && !RequireFile(*this, IDC_UA_FILE, m_value.File))
        return FALSE;
    return CheckAlertMail(*this, m_value);
}
