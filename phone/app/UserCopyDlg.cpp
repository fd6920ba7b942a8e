#include "UserCopyDlg.h"

#include "App.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "FieldCheck.h"
#include "FileHelpers.h"
#include "WndHelpers.h"
#include "WinApp.h"
#include "accountsres.h"

BEGIN_MESSAGE_MAP(CUserCopyDlg, CBaseDlg)
ON_BN_CLICKED(IDC_UC_IS_FOLD, &CUserCopyDlg::OnFoldClicked)
ON_BN_CLICKED(IDC_UC_IS_FTP, &CUserCopyDlg::OnFtpClicked)
ON_BN_CLICKED(IDC_UC_BROWSE, &CUserCopyDlg::OnBrowse)
END_MESSAGE_MAP()

CUserCopyDlg::CUserCopyDlg(CCopyPrm* prm, BOOL readOnly, CWnd* parent)
    : CBaseDlg(IDD_USER_COPY, parent), m_copy(*prm), m_prm(prm), m_readOnly(readOnly) {}

void CUserCopyDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    int fold = m_copy.IsCopyFold, ftp = m_copy.IsCopyFtp, del = m_copy.IsDel;
    DDX_Check(dx, IDC_UC_IS_FOLD, fold);
    DDX_Check(dx, IDC_UC_IS_FTP, ftp);
    DDX_Check(dx, IDC_UC_IS_DEL, del);
    m_copy.IsCopyFold = fold ? TRUE : FALSE;
    m_copy.IsCopyFtp = ftp ? TRUE : FALSE;
    m_copy.IsDel = del ? TRUE : FALSE;
    DDX_Text(dx, IDC_UC_FOLD, m_copy.Fold);
    DDX_Text(dx, IDC_UC_FTP_ADDRESS, m_copy.FtpAddress);
    DDX_Text(dx, IDC_UC_FTP_FOLD, m_copy.FtpFold);
    DDX_Text(dx, IDC_UC_FTP_ACCOUNT, m_copy.FtpAccount);
    DDX_Text(dx, IDC_UC_FTP_PASSWORD, m_copy.FtpPassword);
}

BOOL CUserCopyDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    FoldRule();
    FtpRule();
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

void CUserCopyDlg::FoldRule() {
    const BOOL on = IsDlgButtonChecked(IDC_UC_IS_FOLD) == BST_CHECKED;
    GetDlgItem(IDC_UC_FOLD)->EnableWindow(on);
    m_images.Set(*this, IDC_UC_BROWSE, on && !m_readOnly);
    GetDlgItem(IDC_UC_IS_DEL)->EnableWindow(on || IsDlgButtonChecked(IDC_UC_IS_FTP) == BST_CHECKED);
}

void CUserCopyDlg::FtpRule() {
    const BOOL on = IsDlgButtonChecked(IDC_UC_IS_FTP) == BST_CHECKED;
    for (int id = IDC_UC_FTP_ADDRESS_LABEL; id <= IDC_UC_FTP_PASSWORD; ++id)
        GetDlgItem(id)->EnableWindow(on);
    GetDlgItem(IDC_UC_IS_DEL)->EnableWindow(on || IsDlgButtonChecked(IDC_UC_IS_FOLD) == BST_CHECKED);
}

void CUserCopyDlg::OnFoldClicked() {
    UpdateData(TRUE);
    FoldRule();
}

void CUserCopyDlg::OnFtpClicked() {
    UpdateData(TRUE);
    FtpRule();
}

CString CUserCopyDlg::BrowseStart(const CString& folder) {
    CString text = folder;
    text.Trim(" ");
    if (text.GetLength() > 1 && text.Right(1) == "/")
        text = text.Left(text.GetLength() - 1);
    return text;
}

void CUserCopyDlg::OnBrowse() {
    UpdateData(TRUE);
    if (!m_copy.Fold.IsEmpty()) {
        m_copy.Fold = BrowseStart(m_copy.Fold);
        UpdateData(FALSE);
    }
    CString folder = m_copy.Fold;
    if (!BrowseFolder(GetSafeHwnd(), ResText(IDS_COPY_FOLDER_TITLE), folder))
        return;
    m_copy.Fold = folder;
    UpdateData(FALSE);
    if (CWnd* field = GetDlgItem(IDC_UC_FOLD)) {
        field->SetFocus();
        field->SendMessage(EM_SETSEL, 0, -1);
    }
}

void CUserCopyDlg::OnOK() {
    if (m_readOnly) {
        EndDialog(IDOK);
        return;
    }
    if (!UpdateData(TRUE))
        return;
    if (m_copy.IsCopyFold) {
        if (m_copy.Fold.IsEmpty()) {
            AfxMessageBox(ResText(IDS_FIELD_EMPTY_PLAIN), MB_OK | MB_ICONWARNING);
            GotoDlgCtrl(GetDlgItem(IDC_UC_FOLD));
            return;
        }
        App* app = GetTheApp();
        if (app && !app->CheckFoldApp(m_copy.Fold)) {
            CWnd* field = GetDlgItem(IDC_UC_FOLD);
            field->SetFocus();
            field->SendMessage(EM_SETSEL, 0, -1);
            return;
        }
    }
    if (m_copy.IsCopyFtp &&
        (!RequireField(*this, IDC_UC_FTP_ADDRESS_LABEL, IDC_UC_FTP_ADDRESS, m_copy.FtpAddress, 0) ||
         !RequireField(*this, IDC_UC_FTP_FOLD_LABEL, IDC_UC_FTP_FOLD, m_copy.FtpFold, 0) ||
         !RequireField(*this, IDC_UC_FTP_ACCOUNT_LABEL, IDC_UC_FTP_ACCOUNT, m_copy.FtpAccount, 0) ||
         !RequireField(*this, IDC_UC_FTP_PASSWORD_LABEL, IDC_UC_FTP_PASSWORD, m_copy.FtpPassword, 0)))
        return;
    *m_prm = m_copy;
    EndDialog(IDOK);
}
