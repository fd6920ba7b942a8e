#include "OptAlert.h"

#include "AlertCopyControls.h"
#include "AppStrings.h"
#include "FieldCheck.h"
#include "MailServerDlg.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "accountsres.h"
#include "configres.h"

BEGIN_MESSAGE_MAP(COptAlert, OptionPage)
ON_CONTROL_RANGE(BN_CLICKED, IDC_UA_PLAY, IDC_UA_LOOP, &COptAlert::OnButton)
ON_EN_CHANGE(IDC_UA_FILE, &COptAlert::OnTextChanged)
ON_EN_CHANGE(IDC_UA_ADDRESS, &COptAlert::OnTextChanged)
ON_EN_CHANGE(IDC_UA_SUBJECT, &COptAlert::OnTextChanged)
ON_EN_CHANGE(IDC_UA_BODY, &COptAlert::OnTextChanged)
END_MESSAGE_MAP()

bool COptAlert::Values::operator==(const Values& o) const {
    return !isLoop == !o.isLoop && SameAlertPrm(alert, o.alert);
}

COptAlert::Values COptAlert::Read(CRegOpt& s, BOOL defaults) {
    auto flag = [&](const char* n) { return defaults ? s.GetDefBool(n) : s.GetBool(n); };
    auto num = [&](const char* n) { return defaults ? s.GetDefInt(n) : s.GetInt(n); };
    auto text = [&](const char* n) { return defaults ? s.GetDefStr(n) : s.GetStr(n); };
    Values v;
    v.alert.IsPlay = flag("AlertIsPlay");
    v.alert.IsWnd = flag("AlertIsWnd");
    v.alert.IsEmail = flag("AlertIsEmail");
    v.isLoop = flag("AlertIsLoop");
    v.alert.MailType = num("AlertMailType");
    v.alert.File = text("AlertFile");
    v.alert.Address = text("AlertAddress");
    v.alert.Subject = text("AlertSubject");
    v.alert.Body = text("AlertBody");
    v.alert.Smtp.Server = text("AlertSmtpServer");
    v.alert.Smtp.Address = text("AlertSmtpAddress");
    v.alert.Smtp.Account = text("AlertSmtpAccount");
    v.alert.Smtp.Password = text("AlertSmtpPassword");
    v.alert.Smtp.Port = num("AlertSmtpPort");
    v.alert.Smtp.Aut = flag("AlertSmtpAut");
    return v;
}

void COptAlert::Write(CRegOpt& s, const Values& v) {
    s.SetBool("AlertIsPlay", v.alert.IsPlay);
    s.SetBool("AlertIsWnd", v.alert.IsWnd);
    s.SetBool("AlertIsEmail", v.alert.IsEmail);
    s.SetBool("AlertIsLoop", v.isLoop);
    s.SetInt("AlertMailType", v.alert.MailType);
    s.SetStr("AlertFile", v.alert.File);
    s.SetStr("AlertAddress", v.alert.Address);
    s.SetStr("AlertSubject", v.alert.Subject);
    s.SetStr("AlertBody", v.alert.Body);
    s.SetStr("AlertSmtpServer", v.alert.Smtp.Server);
    s.SetStr("AlertSmtpAddress", v.alert.Smtp.Address);
    s.SetStr("AlertSmtpAccount", v.alert.Smtp.Account);
    s.SetStr("AlertSmtpPassword", v.alert.Smtp.Password);
    s.SetInt("AlertSmtpPort", v.alert.Smtp.Port);
    s.SetBool("AlertSmtpAut", v.alert.Smtp.Aut);
}

COptAlert::COptAlert(COpt* sheet) : OptionPage(IDD_OPT_ALERTS, sheet) {}

void COptAlert::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_AlertPrm(dx, m_values.alert);
    int loop = m_values.isLoop ? 1 : 0;
    DDX_Check(dx, IDC_UA_LOOP, loop);
    m_values.isLoop = loop ? TRUE : FALSE;
}

void COptAlert::ReadParam() {
    m_values = Read(AppOptions(), FALSE);
}

void COptAlert::FillControls() {
    m_filling = TRUE;
    UpdateData(FALSE);
    m_filling = FALSE;
    CheckRadioButton(IDC_UA_MAPI, IDC_UA_SMTP, m_values.alert.MailType == 2 ? IDC_UA_SMTP : IDC_UA_MAPI);
    PlayRule();
    m_values.alert.MailType = AlertEmailRule(*this);
}

void COptAlert::PlayRule() {
    const BOOL play = IsDlgButtonChecked(IDC_UA_PLAY) == BST_CHECKED;
    for (int id : {IDC_UA_FILE, IDC_UA_LOCATION_LABEL, IDC_UA_LOOP})
        GetDlgItem(id)->EnableWindow(play);
    m_images.Set(*this, IDC_UA_BROWSE, play);
}

void COptAlert::OnTextChanged() {
    if (!IsFilled() || m_filling)
        return;
    GetDlgItemText(IDC_UA_FILE, m_values.alert.File);
    GetDlgItemText(IDC_UA_ADDRESS, m_values.alert.Address);
    GetDlgItemText(IDC_UA_SUBJECT, m_values.alert.Subject);
    GetDlgItemText(IDC_UA_BODY, m_values.alert.Body);
    OnModified();
}

void COptAlert::OnButton(UINT id) {
    if (!IsFilled())
        return;
    UpdateData(TRUE);
    switch (id) {
    case IDC_UA_PLAY:
        PlayRule();
        break;
    case IDC_UA_BROWSE:
        if (BrowseSoundFile(*this, m_values.alert.File))
            FillControls();
        break;
    case IDC_UA_SETTINGS: {
        CMailServerDlg dlg(&m_values.alert.Smtp, 1, FALSE, this);
        dlg.DoModal();
        break;
    }
    default:
        break;
    }
    m_values.alert.MailType = AlertEmailRule(*this);
    OnModified();
}

void COptAlert::SetStates() {
    EnableRestore(!(m_values == Read(AppOptions(), TRUE)));
}

void COptAlert::RestoreDefault() {
    m_values = Read(AppOptions(), TRUE);
    FillControls();
    OnModified();
}

BOOL COptAlert::IsModified() {
    return IsLive() && !(m_values == Read(AppOptions(), FALSE));
}

BOOL COptAlert::OnKillActive() {
    if (!IsLive())
        return TRUE;
    if (!UpdateData(TRUE))
        return FALSE;
    m_values.alert.MailType = AlertEmailRule(*this);
    if (m_values.alert.IsPlay &&
        !RequireField(*this, IDC_UA_LOCATION_LABEL, IDC_UA_FILE, m_values.alert.File, MB_ICONWARNING))
        return FALSE;
    if (m_values.alert.IsPlay && !RequireFile(*this, IDC_UA_FILE, m_values.alert.File))
        return FALSE;
    return CheckAlertMail(*this, m_values.alert);
}

BOOL COptAlert::OnOKExt() {
    if (IsLive())
        Write(AppOptions(), m_values);
    return TRUE;
}
