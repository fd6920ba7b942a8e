/*
 * Edits where a user's recordings are copied, with CopyRules enabling the controls that fit the
 * two check boxes and CheckCopyPrm testing the values. Both work on m_value, the dialog's own
 * value, and the same rules run on opening and after a click on either box.
 */
#include "UserCopyDlg.h"

#include "AlertCopyControls.h"
#include "WndHelpers.h"
#include "accountsres.h"

using CUserCopyDlgBase = CRecordDlg<CCopyPrm, DDX_CopyPrm>;

BEGIN_MESSAGE_MAP(CUserCopyDlg, CUserCopyDlgBase)
ON_BN_CLICKED(IDC_UC_IS_FOLD, &CUserCopyDlg::OnCopyClicked)
ON_BN_CLICKED(IDC_UC_IS_FTP, &CUserCopyDlg::OnCopyClicked)
ON_BN_CLICKED(IDC_UC_BROWSE, &CUserCopyDlg::OnBrowse)
END_MESSAGE_MAP()

CUserCopyDlg::CUserCopyDlg(CCopyPrm* prm, BOOL readOnly, CWnd* parent)
    : CUserCopyDlgBase(IDD_USER_COPY, prm, readOnly, parent) {}

BOOL CUserCopyDlg::OnInitDialog() {
    CUserCopyDlgBase::OnInitDialog();
    CopyRules(*this, m_images, !m_readOnly);
    if (m_readOnly) {
        // the texts stay readable and can be copied; nothing else can be used
        for (int id = IDC_UC_IS_FOLD; id <= IDC_UC_IS_DEL; ++id) {
            CWnd* w = GetDlgItem(id);
            if (!w)
                continue;
            if (IsWndClass(w->GetSafeHwnd(), "Edit")) {
                // CopyRules may have disabled this field. It is enabled again because a disabled
                // edit control does not let its text be selected.
                w->EnableWindow(TRUE);
                w->SendMessage(EM_SETREADONLY, TRUE, 0);
            } else {
                w->EnableWindow(FALSE);
            }
        }
    }
    return TRUE;
}

void CUserCopyDlg::OnCopyClicked() {
    UpdateData(TRUE);
    CopyRules(*this, m_images, !m_readOnly);
}

void CUserCopyDlg::OnBrowse() {
    BrowseCopyFolder(*this, m_value);
}

BOOL CUserCopyDlg::CheckValue() {
    return CheckCopyPrm(*this, m_value);
}
