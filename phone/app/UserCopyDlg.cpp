#include "UserCopyDlg.h"

#include "AlertCopyControls.h"
#include "WndHelpers.h"
#include "accountsres.h"

BEGIN_MESSAGE_MAP(CUserCopyDlg, CBaseDlg)
ON_BN_CLICKED(IDC_UC_IS_FOLD, &CUserCopyDlg::OnCopyClicked)
ON_BN_CLICKED(IDC_UC_IS_FTP, &CUserCopyDlg::OnCopyClicked)
ON_BN_CLICKED(IDC_UC_BROWSE, &CUserCopyDlg::OnBrowse)
END_MESSAGE_MAP()

CUserCopyDlg::CUserCopyDlg(CCopyPrm* prm, BOOL readOnly, CWnd* parent)
    : CBaseDlg(IDD_USER_COPY, parent), m_copy(*prm), m_prm(prm), m_readOnly(readOnly) {}

void CUserCopyDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    DDX_CopyPrm(dx, m_copy);
}

BOOL CUserCopyDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    CopyRules(*this, m_images, !m_readOnly);
    if (m_readOnly) {
        // the texts stay readable and can be copied; nothing else can be used
        for (int id = IDC_UC_IS_FOLD; id <= IDC_UC_IS_DEL; ++id) {
            CWnd* w = GetDlgItem(id);
            if (!w)
                continue;
            if (IsWndClass(w->GetSafeHwnd(), "Edit")) {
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
    BrowseCopyFolder(*this, m_copy);
}

void CUserCopyDlg::OnOK() {
    if (m_readOnly) {
        EndDialog(IDOK);
        return;
    }
    if (!UpdateData(TRUE) || !CheckCopyPrm(*this, m_copy))
        return;
    *m_prm = m_copy;
    EndDialog(IDOK);
}
