#include "UserAlertDlg.h"

#include "AlertCopyControls.h"
#include "FieldCheck.h"
#include "MailServerDlg.h"
#include "accountsres.h"

BEGIN_MESSAGE_MAP(CUserAlertDlg, CBaseDlg)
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
    : CBaseDlg(IDD_USER_ALERT, parent), m_alert(*prm), m_prm(prm), m_readOnly(readOnly) {}

void CUserAlertDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    DDX_AlertPrm(dx, m_alert);
}

BOOL CUserAlertDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    CheckRadioButton(IDC_UA_THIS, IDC_UA_GLOBAL, m_alert.TypeFile == 1 ? IDC_UA_GLOBAL : IDC_UA_THIS);
    CheckRadioButton(IDC_UA_MAPI, IDC_UA_SMTP, m_alert.MailType == 2 ? IDC_UA_SMTP : IDC_UA_MAPI);
    PlayRule();
    m_alert.MailType = AlertEmailRule(*this);
    if (m_readOnly) {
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
    m_alert.TypeFile = IsDlgButtonChecked(IDC_UA_THIS) == BST_CHECKED ? 0 : 1;
    const BOOL own = play && m_alert.TypeFile == 0;
    GetDlgItem(IDC_UA_FILE)->EnableWindow(own);
    m_images.Set(*this, IDC_UA_BROWSE, own && !m_readOnly);
}

void CUserAlertDlg::OnPlayClicked() {
    UpdateData(TRUE);
    PlayRule();
}

void CUserAlertDlg::OnEmailClicked() {
    UpdateData(TRUE);
    m_alert.MailType = AlertEmailRule(*this);
}

void CUserAlertDlg::OnFileTypeClicked() {
    PlayRule();
}

void CUserAlertDlg::OnMailTypeClicked() {
    m_alert.MailType = AlertEmailRule(*this);
}

void CUserAlertDlg::OnBrowse() {
    UpdateData(TRUE);
    if (BrowseSoundFile(*this, m_alert.File))
        UpdateData(FALSE);
}

void CUserAlertDlg::OnSettings() {
    // on the dialog's own copy: the record changes only with this dialog's OK
    CMailServerDlg dlg(&m_alert.Smtp, 0, m_readOnly, this);
    dlg.DoModal();
}

void CUserAlertDlg::OnOK() {
    if (m_readOnly) {
        EndDialog(IDOK);
        return;
    }
    if (!UpdateData(TRUE))
        return;
    PlayRule();
    m_alert.MailType = AlertEmailRule(*this);
    if (m_alert.IsPlay && m_alert.TypeFile == 0 && !RequireFile(*this, IDC_UA_FILE, m_alert.File))
        return;
    if (!CheckAlertMail(*this, m_alert))
        return;
    *m_prm = m_alert;
    EndDialog(IDOK);
}
