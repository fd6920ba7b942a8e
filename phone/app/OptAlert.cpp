/*
 * Keeps an edited copy of the alert settings in m_values and moves it between the controls and the
 * options store. ReadParam loads the copy, FillControls shows it, and the change handlers pull
 * each edit back into it. The store object is changed only in OnOKExt. There is no dirty flag:
 * IsModified and SetStates compare the copy with a fresh Read of the stored or default values.
 */
#include "OptAlert.h"

#include "AlertCopyControls.h"
#include "AppStrings.h"
#include "FieldCheck.h"
#include "MailServerDlg.h"
#include "PhoneProduct.h"
#include "phone/data/RegFields.h"
#include "RegOpt.h"
#include "accountsres.h"
#include "configres.h"

// A click reaches OnButton only if the control's id lies between IDC_UA_PLAY and IDC_UA_LOOP, so
// new buttons need an id in that range.
BEGIN_MESSAGE_MAP(COptAlert, OptionPage)
ON_CONTROL_RANGE(BN_CLICKED, IDC_UA_PLAY, IDC_UA_LOOP, &COptAlert::OnButton)
ON_EN_CHANGE(IDC_UA_FILE, &COptAlert::OnTextChanged)
ON_EN_CHANGE(IDC_UA_ADDRESS, &COptAlert::OnTextChanged)
ON_EN_CHANGE(IDC_UA_SUBJECT, &COptAlert::OnTextChanged)
ON_EN_CHANGE(IDC_UA_BODY, &COptAlert::OnTextChanged)
END_MESSAGE_MAP()

bool COptAlert::Values::operator==(const Values& o) const {
    // The negations reduce each BOOL to true or false, so 1 and 2 count as equal.
    return !isLoop == !o.isLoop && SameAlertPrm(alert, o.alert);
}

COptAlert::Values COptAlert::Read(CRegOpt& s, BOOL defaults) {
    Values v;
    dict::phone::RegRead read(s, "", defaults != FALSE);
    // Write passes its writer to the same Fields function, so both directions share one field
    // list.
    CAlertPrm::Fields(v.alert, read);
    read.Bool("AlertIsLoop", v.isLoop);
    return v;
}

void COptAlert::Write(CRegOpt& s, const Values& v) {
    dict::phone::RegWrite write(s);
    CAlertPrm::Fields(v.alert, write);
    write.Bool("AlertIsLoop", v.isLoop);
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
    // Setting an edit text fires EN_CHANGE. Without the flag OnTextChanged would read controls not
    // filled yet and overwrite m_values with their old texts.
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
    // Takes over what was typed first; otherwise FillControls after a browse would put back older
    // values.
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
        // The dialog gets a pointer to the page's own SMTP values, so its changes still wait for
        // Apply.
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
    // The values are fetched before checking. An empty file name is reported before a missing
    // file, and both matter only while the sound is switched on.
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
    // A page that is not live leaves the stored values alone and still counts as a success.
    if (IsLive())
        Write(AppOptions(), m_values);
    return TRUE;
}
