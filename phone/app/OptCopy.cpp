/*
 * Edits one set of copy settings, m_copy, which ReadParam loads from the options and OnOKExt
 * writes back. The handlers keep m_copy in step with the controls, and IsModified compares it with
 * a fresh read of the options. OnKillActive checks the values before the page can be left.
 */
#include "OptCopy.h"

#include "AlertCopyControls.h"
#include "PhoneProduct.h"
#include "phone/data/RegFields.h"
#include "RegOpt.h"
#include "accountsres.h"
#include "configres.h"

BEGIN_MESSAGE_MAP(COptCopy, OptionPage)
ON_CONTROL_RANGE(BN_CLICKED, IDC_UC_IS_FOLD, IDC_UC_IS_DEL, &COptCopy::OnButton)
ON_CONTROL_RANGE(EN_CHANGE, IDC_UC_IS_FOLD, IDC_UC_IS_DEL, &COptCopy::OnTextChanged)
END_MESSAGE_MAP()

CCopyPrm COptCopy::Read(CRegOpt& s) {
    CCopyPrm c;
    // Read and Write pass different visitors to the same Fields list, so both cover the same
    // fields.
    dict::phone::RegRead read(s);
    CCopyPrm::Fields(c, read);
    return c;
}

void COptCopy::Write(CRegOpt& s, const CCopyPrm& c) {
    dict::phone::RegWrite write(s);
    CCopyPrm::Fields(c, write);
}

COptCopy::COptCopy(COpt* sheet) : OptionPage(IDD_OPT_COPY, sheet) {}

void COptCopy::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_CopyPrm(dx, m_copy);
}

void COptCopy::ReadParam() {
    m_copy = Read(AppOptions());
}

void COptCopy::FillControls() {
    // OnTextChanged reads all five boxes on any change. Without the flag, filling the first box
    // could copy the others, not yet filled, over values still waiting to be shown.
    m_filling = TRUE;
    UpdateData(FALSE);
    m_filling = FALSE;
    CopyRules(*this, m_images, TRUE);
}

void COptCopy::OnTextChanged(UINT) {
    if (!IsFilled() || m_filling)
        return;
    GetDlgItemText(IDC_UC_FOLD, m_copy.Fold);
    GetDlgItemText(IDC_UC_FTP_ADDRESS, m_copy.FtpAddress);
    GetDlgItemText(IDC_UC_FTP_FOLD, m_copy.FtpFold);
    GetDlgItemText(IDC_UC_FTP_ACCOUNT, m_copy.FtpAccount);
    GetDlgItemText(IDC_UC_FTP_PASSWORD, m_copy.FtpPassword);
    OnModified();
}

void COptCopy::OnButton(UINT id) {
    if (!IsFilled())
        return;
    // Comes first, so that browsing and the rules start from what is on the screen.
    UpdateData(TRUE);
    if (id == IDC_UC_BROWSE)
        BrowseCopyFolder(*this, m_copy);
    else if (id == IDC_UC_IS_FOLD || id == IDC_UC_IS_FTP)
        CopyRules(*this, m_images, TRUE);
    OnModified();
}

// Only the three switches have defaults worth going back to: the typed folder and FTP texts stay.
void COptCopy::SetStates() {
    EnableRestore(m_copy.IsCopyFold || m_copy.IsCopyFtp || m_copy.IsDel);
}

void COptCopy::RestoreDefault() {
    m_copy.IsCopyFold = m_copy.IsCopyFtp = m_copy.IsDel = FALSE;
    FillControls();
    OnModified();
}

BOOL COptCopy::IsModified() {
    return IsLive() && !SameCopyPrm(m_copy, Read(AppOptions()));
}

BOOL COptCopy::OnKillActive() {
    if (!IsLive())
        return TRUE;
    if (!UpdateData(TRUE) || !CheckCopyPrm(*this, m_copy))
        return FALSE;
    FillControls();
    return TRUE;
}

BOOL COptCopy::OnOKExt() {
    // A page that is not live leaves the options as they are.
    if (IsLive())
        Write(AppOptions(), m_copy);
    return TRUE;
}
