#include "AlertDlg.h"

#include "App.h"
#include "AppStrings.h"
#include "appres.h"

BEGIN_MESSAGE_MAP(CAlertDlg, CDialog)
END_MESSAGE_MAP()

CAlertDlg::CAlertDlg() : CDialog(IDD_ALERT, nullptr) {}

void CAlertDlg::SetText(const char* text, int buttonKind) {
    m_text = text ? text : "";
    m_button = buttonKind;
}

void CAlertDlg::SetSound(CListPlayFile* player, const char* file) {
    // a sound without a file name is no sound: the button then only closes the pop-up
    if (player && file && *file) {
        m_player = player;
        m_file = file;
    } else {
        m_player = nullptr;
        m_file.Empty();
    }
}

BOOL CAlertDlg::CreateAlert() {
    return Create(IDD_ALERT, nullptr);
}

BOOL CAlertDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(GetProductDescriptor().GetProdName());
    if (m_button == 1)
        SetDlgItemText(IDOK, ResText(IDS_BUTTON_OK));
    else if (m_button == 2)
        SetDlgItemText(IDOK, ResText(IDS_BUTTON_CANCEL));
    SetDlgItemText(IDC_ALERT_TEXT, m_text);
    CenterWindow(nullptr);
    return TRUE;
}

void CAlertDlg::OnOK() {
    // the window's end frees this object: take what the button stops first
    CListPlayFile* player = m_player;
    const CString file = m_file;
    m_player = nullptr;
    DestroyWindow();
    if (player)
        AlertRemoveSound(player, file);
}

void CAlertDlg::OnCancel() {
    OnOK();
}

void CAlertDlg::PostNcDestroy() {
    CDialog::PostNcDestroy();
    delete this;
}
