/*
 * Edits the page's notification settings on copies and lets the user hear them before accepting.
 * The tone numbers and the file name travel through DoDataExchange, while the three check boxes
 * are read and set by hand. Handlers that need the fields call UpdateData(TRUE) first and stop if
 * it fails, so they work on values within the limits. OnOK alone writes to the page, which must
 * outlive the dialog.
 */
#include "ASNotifyDlg.h"

#include "CommCtrl.h"
#include "CommDlg.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "MmSystem.h"
#include "Opt.h"
#include "OptAutoSave.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(CASNotifyDlg, CDialog)
ON_BN_CLICKED(IDC_ASN_BEEP, &CASNotifyDlg::OnCheck)
ON_BN_CLICKED(IDC_ASN_PLAY, &CASNotifyDlg::OnCheck)
ON_BN_CLICKED(IDC_ASN_TEST, &CASNotifyDlg::OnTest)
ON_BN_CLICKED(IDC_ASN_PLAYFILE, &CASNotifyDlg::OnPlay)
ON_BN_CLICKED(IDC_ASN_STOP, &CASNotifyDlg::OnStop)
ON_BN_CLICKED(IDC_ASN_BROWSE, &CASNotifyDlg::OnBrowse)
ON_NOTIFY(UDN_DELTAPOS, IDC_ASN_HERTZSPIN, &CASNotifyDlg::OnSpinHertz)
ON_NOTIFY(UDN_DELTAPOS, IDC_ASN_MSECSPIN, &CASNotifyDlg::OnSpinMsec)
END_MESSAGE_MAP()

CASNotifyDlg::CASNotifyDlg(COptAutoSave* page)
    : CDialog(IDD_OPT_ASNOTIFY, page), m_hertz(page->m_hertz), m_msec(page->m_msec), m_file(page->m_file),
      m_page(page) {}

// A file started by OnPlay runs on asynchronously, so it is stopped here when the dialog goes.
CASNotifyDlg::~CASNotifyDlg() {
    ::sndPlaySound(nullptr, 0);
}

BOOL CASNotifyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Upper limit 1 and lower limit 0 make the up arrow send a positive delta, which Spin takes as
    // a step up.
    SendDlgItemMessage(IDC_ASN_HERTZSPIN, UDM_SETRANGE, 0, MAKELPARAM(1, 0));
    SendDlgItemMessage(IDC_ASN_MSECSPIN, UDM_SETRANGE, 0, MAKELPARAM(1, 0));
    CheckDlgButton(IDC_ASN_FLASH, m_page->m_flash ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ASN_BEEP, m_page->m_beep ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ASN_PLAY, m_page->m_play ? BST_CHECKED : BST_UNCHECKED);
    UpdateEnabling();
    return TRUE;
}

void CASNotifyDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_ASN_HERTZ, m_hertz);
    // Each check directly follows the exchange of its own field, since a failing check returns the
    // focus to the field exchanged last.
    DDV_MinMaxInt(dx, m_hertz, 100, 5000);
    DDX_Text(dx, IDC_ASN_MSEC, m_msec);
    DDV_MinMaxInt(dx, m_msec, 10, 1000);
    DDX_Text(dx, IDC_ASN_FILE, m_file);
}

void CASNotifyDlg::SetImage(int id, int picture) {
    CWnd* button = GetDlgItem(id);
    COpt* sheet = m_page->GetSheet();
    if (!button || !sheet)
        return;
    HBITMAP image = sheet->GetPicture(static_cast<OptPicture>(picture), button->IsWindowEnabled());
    button->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
}

void CASNotifyDlg::UpdateEnabling() {
    const BOOL beep = IsDlgButtonChecked(IDC_ASN_BEEP) == BST_CHECKED;
    const BOOL play = IsDlgButtonChecked(IDC_ASN_PLAY) == BST_CHECKED;
    for (int id : {IDC_ASN_HERTZ, IDC_ASN_HERTZSPIN, IDC_ASN_MSEC, IDC_ASN_MSECSPIN, IDC_ASN_TEST})
        GetDlgItem(id)->EnableWindow(beep);
    for (int id : {IDC_ASN_FILE, IDC_ASN_PLAYFILE, IDC_ASN_STOP, IDC_ASN_BROWSE})
        GetDlgItem(id)->EnableWindow(play);
    // The pictures are chosen by whether a button is enabled, so they are set after the
    // EnableWindow calls above.
    SetImage(IDC_ASN_TEST, static_cast<int>(OptPicture::Play));
    SetImage(IDC_ASN_PLAYFILE, static_cast<int>(OptPicture::Play));
    SetImage(IDC_ASN_STOP, static_cast<int>(OptPicture::Stop));
    SetImage(IDC_ASN_BROWSE, static_cast<int>(OptPicture::Browse));
}

void CASNotifyDlg::OnCheck() {
    UpdateEnabling();
}

int CASNotifyDlg::SpinValue(int value, int step, bool up, int lo, int hi) {
    // Integer division drops the value onto a multiple of step: 150 with step 100 goes up to 250 /
    // 100 * 100 = 200. At 5000 a step up gives 5100, which the upper limit brings back to 5000.
    // step must not be 0.
    int v = (up ? value + step : value - step) / step * step;
    return v < lo ? lo : v > hi ? hi : v;
}

void CASNotifyDlg::Spin(NMHDR* nm, int editId, int& value, int step, int lo, int hi) {
    // value refers to m_hertz or m_msec, so UpdateData(TRUE) also refreshes it with what the user
    // has typed before the step is taken.
    if (!GetDlgItem(editId)->IsWindowEnabled() || !UpdateData(TRUE))
        return;
    const auto* ud = reinterpret_cast<NMUPDOWN*>(nm);
    value = SpinValue(value, step, ud->iDelta > 0, lo, hi);
    UpdateData(FALSE);
}

void CASNotifyDlg::OnSpinHertz(NMHDR* nm, LRESULT* result) {
    Spin(nm, IDC_ASN_HERTZ, m_hertz, 100, 100, 5000);
    *result = 1;
}

void CASNotifyDlg::OnSpinMsec(NMHDR* nm, LRESULT* result) {
    Spin(nm, IDC_ASN_MSEC, m_msec, 10, 10, 1000);
    *result = 1;
}

void CASNotifyDlg::OnTest() {
    if (!UpdateData(TRUE))
        return;
    m_tone.SetTone(TRUE, m_hertz, 100, m_msec);
    const BYTE* image = m_tone.GetImage();
    // SND_SYNC returns only when the tone has ended, so the image in m_tone is not replaced while
    // it is being played.
    if (!image || !::sndPlaySound(reinterpret_cast<LPCSTR>(image), SND_MEMORY | SND_SYNC | SND_NODEFAULT))
        AfxMessageBox(58792, MB_ICONWARNING);
}

void CASNotifyDlg::OnPlay() {
    if (!UpdateData(TRUE))
        return;
    // A folder's path is refused as well and gets the same message as a missing file.
    if (IsFileExist(m_file) && !IsDirExist(m_file)) {
        // SND_ASYNC returns at once and leaves the Stop button usable. SND_NODEFAULT keeps the
        // system's default sound from standing in for a file that cannot be played.
        if (!::sndPlaySound(m_file, SND_ASYNC | SND_NODEFAULT))
            AfxMessageBox(FormatRes(58753, m_file.GetString()), MB_ICONWARNING);
    } else {
        AfxMessageBox(FormatRes(58754, m_file.GetString()), MB_ICONWARNING);
        GetDlgItem(IDC_ASN_FILE)->SetFocus();
    }
}

void CASNotifyDlg::OnStop() {
    ::sndPlaySound(nullptr, 0);
}

void CASNotifyDlg::OnBrowse() {
    // The fields are read first because UpdateData(FALSE) below rewrites them all; otherwise a
    // tone number just typed would be lost.
    if (!UpdateData(TRUE))
        return;
    CString filter;
    filter.LoadString(58752);
    CFileDialog dlg(TRUE, nullptr, m_file, OFN_HIDEREADONLY, filter, this);
    if (dlg.DoModal() == IDOK) {
        m_file = dlg.GetPathName();
        UpdateData(FALSE);
    }
}

void CASNotifyDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    // The file matters only if it is to be played, so a missing one does not block OK while that
    // box is clear.
    if (IsDlgButtonChecked(IDC_ASN_PLAY) == BST_CHECKED && !IsFileExist(m_file)) {
        AfxMessageBox(FormatRes(58754, m_file.GetString()), MB_ICONWARNING);
        GetDlgItem(IDC_ASN_FILE)->SetFocus();
        return;
    }
    // Nothing reaches the page before both checks have passed, so a refused OK leaves its settings
    // whole.
    m_page->m_hertz = m_hertz;
    m_page->m_msec = m_msec;
    m_page->m_file = m_file;
    m_page->m_flash = IsDlgButtonChecked(IDC_ASN_FLASH) == BST_CHECKED;
    m_page->m_beep = IsDlgButtonChecked(IDC_ASN_BEEP) == BST_CHECKED;
    m_page->m_play = IsDlgButtonChecked(IDC_ASN_PLAY) == BST_CHECKED;
    EndDialog(IDOK);
}
