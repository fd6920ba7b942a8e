#include "UserAlertDlg.h"

#include "AppStrings.h"
#include "CommDlg.h"
#include "DataExchange.h"
#include "FieldCheck.h"
#include "MailServerDlg.h"
#include "WinApp.h"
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
    : CBaseDlg(IDD_USER_ALERT, parent), m_isPlay(prm->IsPlay), m_isWnd(prm->IsWnd), m_isEmail(prm->IsEmail),
      m_typeFile(prm->TypeFile), m_mailType(prm->MailType), m_file(prm->File), m_address(prm->Address),
      m_subject(prm->Subject), m_body(prm->Body), m_smtp(prm->Smtp), m_prm(prm), m_readOnly(readOnly) {}

void CUserAlertDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    int play = m_isPlay, wnd = m_isWnd, email = m_isEmail;
    DDX_Check(dx, IDC_UA_PLAY, play);
    DDX_Check(dx, IDC_UA_WND, wnd);
    DDX_Check(dx, IDC_UA_EMAIL, email);
    m_isPlay = play ? TRUE : FALSE;
    m_isWnd = wnd ? TRUE : FALSE;
    m_isEmail = email ? TRUE : FALSE;
    DDX_Text(dx, IDC_UA_FILE, m_file);
    DDX_Text(dx, IDC_UA_ADDRESS, m_address);
    DDX_Text(dx, IDC_UA_SUBJECT, m_subject);
    DDX_Text(dx, IDC_UA_BODY, m_body);
}

BOOL CUserAlertDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    CheckRadioButton(IDC_UA_THIS, IDC_UA_GLOBAL, m_typeFile == 1 ? IDC_UA_GLOBAL : IDC_UA_THIS);
    CheckRadioButton(IDC_UA_MAPI, IDC_UA_SMTP, m_mailType == 2 ? IDC_UA_SMTP : IDC_UA_MAPI);
    PlayRule();
    EmailRule();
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
    m_typeFile = IsDlgButtonChecked(IDC_UA_THIS) == BST_CHECKED ? 0 : 1;
    const BOOL own = play && m_typeFile == 0;
    GetDlgItem(IDC_UA_FILE)->EnableWindow(own);
    m_images.Set(*this, IDC_UA_BROWSE, own && !m_readOnly);
}

void CUserAlertDlg::EmailRule() {
    const BOOL email = IsDlgButtonChecked(IDC_UA_EMAIL) == BST_CHECKED;
    for (int id : {IDC_UA_ADDRESS_LABEL, IDC_UA_ADDRESS, IDC_UA_SUBJECT_LABEL, IDC_UA_SUBJECT,
                   IDC_UA_BODY_LABEL, IDC_UA_BODY, IDC_UA_MAPI, IDC_UA_SMTP})
        GetDlgItem(id)->EnableWindow(email);
    m_mailType =
        IsDlgButtonChecked(IDC_UA_MAPI) == BST_CHECKED || IsDlgButtonChecked(IDC_UA_SMTP) != BST_CHECKED ? 1
                                                                                                         : 2;
    GetDlgItem(IDC_UA_SETTINGS)->EnableWindow(m_mailType == 2 && email);
}

void CUserAlertDlg::OnPlayClicked() {
    UpdateData(TRUE);
    PlayRule();
}

void CUserAlertDlg::OnEmailClicked() {
    UpdateData(TRUE);
    EmailRule();
}

void CUserAlertDlg::OnFileTypeClicked() {
    PlayRule();
}

void CUserAlertDlg::OnMailTypeClicked() {
    EmailRule();
}

void CUserAlertDlg::OnBrowse() {
    UpdateData(TRUE);
    CFileDialog dlg(TRUE, nullptr, m_file, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, ResText(IDS_SOUND_FILTER),
                    this);
    const CString title = ResText(IDS_SOUND_TITLE);
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK)
        return;
    m_file = dlg.GetPathName();
    UpdateData(FALSE);
}

void CUserAlertDlg::OnSettings() {
    // on the dialog's own copy: the record changes only with this dialog's OK
    CMailServerDlg dlg(&m_smtp, 0, m_readOnly, this);
    dlg.DoModal();
}

BOOL CUserAlertDlg::SmtpComplete(const CSmtpPrm& smtp) {
    return !smtp.Server.IsEmpty() && !smtp.Address.IsEmpty() &&
           (!smtp.Aut || (!smtp.Account.IsEmpty() && !smtp.Password.IsEmpty()));
}

void CUserAlertDlg::OnOK() {
    if (m_readOnly) {
        EndDialog(IDOK);
        return;
    }
    if (!UpdateData(TRUE))
        return;
    PlayRule();
    EmailRule();
    if (m_isPlay && m_typeFile == 0 && !RequireFile(*this, IDC_UA_FILE, m_file))
        return;
    if (m_isEmail && !RequireField(*this, IDC_UA_ADDRESS_LABEL, IDC_UA_ADDRESS, m_address, MB_ICONWARNING))
        return;
    if (m_isEmail && m_mailType == 2 && !SmtpComplete(m_smtp)) {
        AfxMessageBox(ResText(IDS_NEED_MAIL_SERVER), MB_OK);
        return;
    }
    m_prm->IsPlay = m_isPlay;
    m_prm->IsWnd = m_isWnd;
    m_prm->IsEmail = m_isEmail;
    m_prm->TypeFile = m_typeFile;
    m_prm->MailType = m_mailType;
    m_prm->File = m_file;
    m_prm->Address = m_address;
    m_prm->Subject = m_subject;
    m_prm->Body = m_body;
    m_prm->Smtp = m_smtp;
    EndDialog(IDOK);
}
