/*
 * Shows start-up progress in a modeless dialog; CreateLoading has to come first, since SetText and
 * SetPos do nothing without a window and keep no value for later.
 */
#include "LoadingDlg.h"

#include "App.h"
#include "appres.h"

BEGIN_MESSAGE_MAP(CLoadingDlg, CDialog)
END_MESSAGE_MAP()

CLoadingDlg::CLoadingDlg() : CDialog(IDD_LOADING, nullptr) {}

BOOL CLoadingDlg::CreateLoading() {
    return Create(IDD_LOADING, nullptr);
}

BOOL CLoadingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(GetProductDescriptor().GetProdName());
    if (auto* bar = static_cast<CProgressCtrl*>(GetDlgItem(IDC_LOADING_PROGRESS)))
        ::SendMessage(bar->GetSafeHwnd(), PBM_SETRANGE32, 0, 100);
    return TRUE;
}

void CLoadingDlg::SetText(const char* text) {
    if (GetSafeHwnd())
        SetDlgItemText(IDC_LOADING_TEXT, text ? text : "");
}

void CLoadingDlg::SetPos(int pos) {
    if (!GetSafeHwnd())
        return;
    // Positions are held to the range that OnInitDialog gives the bar: -5 is sent as 0 and 130 as
    // 100.
    if (CWnd* bar = GetDlgItem(IDC_LOADING_PROGRESS))
        ::SendMessage(bar->GetSafeHwnd(), PBM_SETPOS,
                      static_cast<WPARAM>(pos < 0     ? 0
                                          : pos > 100 ? 100
                                                      : pos),
                      0);
}
