/*
 * Edits a line's wave device settings in a private copy, which goes back to the caller's record
 * only on OK. The device lists are filled and selected once at start, and a changed check box runs
 * through the data exchange into the enabling of its list.
 */
#include "AdwDlg.h"

#include "DataExchange.h"
#include "WaveDevs.h"
#include "configres.h"

BEGIN_MESSAGE_MAP(CAdwDlg, CDialog)
ON_BN_CLICKED(IDC_ADW_AUTOIN, &CAdwDlg::OnCheck)
ON_BN_CLICKED(IDC_ADW_AUTOOUT, &CAdwDlg::OnCheck)
END_MESSAGE_MAP()

CAdwDlg::CAdwDlg(CAdwPrm* prm, CWnd* parent) : CDialog(IDD_ADW, parent), m_prm(prm), m_edit(*prm) {}

void CAdwDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_ADW_AUTOIN, m_edit.AdwCheckIn);
    DDX_Check(dx, IDC_ADW_AUTOOUT, m_edit.AdwCheckOut);
    // The lists are only read here; FillDevices sets their entries and selection.
    if (dx->m_bSaveAndValidate) {
        DDX_CBString(dx, IDC_ADW_IN, m_edit.WaveIn);
        DDX_CBString(dx, IDC_ADW_OUT, m_edit.WaveOut);
    }
}

namespace {
// Fills a device list and selects the first name that begins with the wanted one (without case),
// or, with "auto" set, the first entry.
void FillDevices(HWND combo, const CWaveDevs& devs, BOOL input, const CString& want, BOOL autoOn) {
    const int n = input ? devs.GetCountIn() : devs.GetCountOut();
    int found = -1;
    for (int i = 0; i < n; ++i) {
        const CString name = input ? devs.GetNameIn(i) : devs.GetNameOut(i);
        ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        // A prefix is enough: "Modem" finds "modem 2 Line". An empty wanted name is ruled out
        // because it would match the first entry.
        if (found < 0 && !want.IsEmpty() && name.GetLength() >= want.GetLength() &&
            name.Left(want.GetLength()).CompareNoCase(want) == 0)
            found = i;
    }
    // With no match and no "auto", found stays -1, which leaves the list without a selection.
    if (found < 0 && autoOn && n > 0)
        found = 0;
    ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}
} // namespace

BOOL CAdwDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    FillDevices(::GetDlgItem(m_hWnd, IDC_ADW_IN), AppWaveDevs(), TRUE, m_edit.WaveIn, m_edit.AdwCheckIn);
    FillDevices(::GetDlgItem(m_hWnd, IDC_ADW_OUT), AppWaveDevs(), FALSE, m_edit.WaveOut, m_edit.AdwCheckOut);
    SetStates();
    return TRUE;
}

void CAdwDlg::SetStates() {
    GetDlgItem(IDC_ADW_IN)->EnableWindow(!m_edit.AdwCheckIn);
    GetDlgItem(IDC_ADW_OUT)->EnableWindow(!m_edit.AdwCheckOut);
}

void CAdwDlg::OnCheck() {
    if (UpdateData(TRUE))
        SetStates();
}

void CAdwDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    *m_prm = m_edit;
    EndDialog(IDOK);
}
