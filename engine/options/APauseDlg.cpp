/*
 * Edits three durations and an on/off switch held in the option store; parallel arrays indexed 0
 * to 2 tie each value to its key, controls and lower limit. OnInitDialog reads the store into
 * m_value and keeps a copy in m_open, and OnOK clamps, records the last values and writes back. OK
 * and Cancel both leave through Close, which ends a modal dialog or destroys a modeless window. A
 * modeless object must come from new, because PostNcDestroy deletes it once its window is gone.
 */
#include "APauseDlg.h"

#include "DlgHelpers.h"
#include "dialogsres.h"

#include "AppOptProf.h"
#include "AudioEnv.h"

#include "CommCtrl.h"
#include "DataExchange.h"
#include "Gdi.h"
#include "WinApp.h"

#include <cstring>

namespace {
const char* const kKey[3] = {"PlayAPausePlay", "PlayAPauseSize", "PlayAPauseStep"};
const int kEdit[3] = {IDC_AP_PLAY, IDC_AP_SIZE, IDC_AP_STEP};
const int kSpin[3] = {IDC_AP_PLAY_SPIN, IDC_AP_SIZE_SPIN, IDC_AP_STEP_SPIN};
const int kPic[3] = {IDC_AP_PLAY_PIC, IDC_AP_SIZE_PIC, IDC_AP_STEP_PIC};
const int kLast[3] = {IDC_AP_LAST_PLAY, IDC_AP_LAST_SIZE, IDC_AP_LAST_STEP};
const UINT kBitmap[3] = {IDB_APAUSE_PLAY, IDB_APAUSE_PAUSE, IDB_APAUSE_STEP};
const double kLow[3] = {1, 0, 0};

// Gives the address of the option object's own field, so OnOK can write through it; null when the
// store is no CAppOptProf.
double* LastValues(CAppOptProf* o, int i) {
    if (!o)
        return nullptr;
    return i == 0 ? &o->m_apausePlay : i == 1 ? &o->m_apauseSize : &o->m_apauseStep;
}
} // namespace

BEGIN_MESSAGE_MAP(CAPauseDlg, CDialog)
ON_BN_CLICKED(IDC_AP_USE, &CAPauseDlg::OnUse)
ON_NOTIFY_RANGE(UDN_DELTAPOS, IDC_AP_PLAY_SPIN, IDC_AP_STEP_SPIN, &CAPauseDlg::OnSpin)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAPauseDlg::CAPauseDlg(BOOL modal) : CDialog(), m_modal(modal) {
    m_nIDTemplate = IDD_APAUSE;
}

CAPauseDlg::CAPauseDlg(BOOL modal, CWnd* parent) : CDialog(IDD_APAUSE, parent), m_modal(modal) {}

CAPauseDlg::~CAPauseDlg() {
    for (HBITMAP b : m_pic)
        if (b)
            ::DeleteObject(b);
}

CString CAPauseDlg::LastValueText(double v) {
    if (v == -1.0)
        return CString();
    // written with a point whatever the user's locale, as the dialog's fields read it
    CString text = FormatStr("%.1f", v);
    // Only a zero decimal is cut: 12.04 prints as 12.0 and shows 12, while 2.46 shows 2.5.
    if (text.GetLength() >= 2 && text.Right(2) == ".0")
        text = text.Left(text.GetLength() - 2);
    return text;
}

BOOL CAPauseDlg::OnInitDialog() {
    COptProf* opts = dict::audio::GetOptions();
    // Filled before the base call, which moves m_value into the edit fields through
    // DoDataExchange.
    for (int i = 0; i < 3; ++i)
        m_open[i] = m_value[i] = opts ? opts->GetDouble(kKey[i]) : m_value[i];
    CDialog::OnInitDialog();
    if (!m_modal)
        CenterWindow();
    auto* app = dynamic_cast<CAppOptProf*>(opts);
    for (int i = 0; i < 3; ++i) {
        m_pic[i] = dict::options::LoadPicture(kBitmap[i]);
        ::SendDlgItemMessage(m_hWnd, kPic[i], STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_pic[i]));
        const double* last = LastValues(app, i);
        ::SetDlgItemText(m_hWnd, kLast[i], LastValueText(last ? *last : -1.0));
        ::SendDlgItemMessage(m_hWnd, kSpin[i], UDM_SETRANGE, 0, MAKELPARAM(1, 0));
    }
    ::CheckDlgButton(m_hWnd, IDC_AP_USE,
                     opts && opts->GetBool("PlayAPauseUse") ? BST_CHECKED : BST_UNCHECKED);
    Enable();
    return TRUE;
}

void CAPauseDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int i = 0; i < 3; ++i)
        DDX_Text(dx, kEdit[i], m_value[i]);
}

void CAPauseDlg::Enable() {
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, IDC_AP_USE) == BST_CHECKED;
    for (int i = 0; i < 3; ++i) {
        ::EnableWindow(::GetDlgItem(m_hWnd, kEdit[i]), on);
        ::EnableWindow(::GetDlgItem(m_hWnd, kSpin[i]), on);
    }
}

void CAPauseDlg::OnUse() {
    Enable();
}

// A result of 1 keeps the up-down control from moving its own position; the number lives in
// m_value and the edit field.
void CAPauseDlg::OnSpin(UINT id, NMHDR* nm, LRESULT* result) {
    *result = 1;
    dict::options::SpinDuration(this, {kEdit, kSpin, kLow, m_value}, id, nm);
}

void CAPauseDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    // A value out of range is put right and shown instead of saved, so the user confirms it with a
    // second OK: a play value of 0 becomes 1, and 1500 becomes 1000.
    bool clamped = false;
    for (int i = 0; i < 3; ++i) {
        const double v = m_value[i] < kLow[i] ? kLow[i] : m_value[i] > 1000 ? 1000 : m_value[i];
        if (v != m_value[i]) {
            m_value[i] = v;
            clamped = true;
        }
    }
    if (clamped) {
        UpdateData(FALSE);
        return;
    }
    COptProf* opts = dict::audio::GetOptions();
    if (opts) {
        opts->SetBool("PlayAPauseUse", ::IsDlgButtonChecked(m_hWnd, IDC_AP_USE) == BST_CHECKED, FALSE);
        // One changed value is enough to replace all three last values with those read at opening.
        // The check box does not count as a change.
        bool changed = false;
        for (int i = 0; i < 3; ++i)
            changed = changed || m_value[i] != m_open[i];
        if (auto* app = dynamic_cast<CAppOptProf*>(opts); app && changed)
            for (int i = 0; i < 3; ++i)
                *LastValues(app, i) = m_open[i];
        for (int i = 0; i < 3; ++i)
            opts->SetDouble(kKey[i], m_value[i], FALSE);
    }
    Close(IDOK);
}

void CAPauseDlg::OnCancel() {
    Close(IDCANCEL);
}

void CAPauseDlg::Close(int result) {
    if (m_modal) {
        EndDialog(result);
        return;
    }
    if (!m_destroying) {
        // Set before DestroyWindow, which can deactivate the window and bring WindowProc a
        // WM_ACTIVATE that would destroy it a second time. The object is deleted during the call,
        // so no member may be used after it.
        m_destroying = TRUE;
        DestroyWindow();
    }
}

LRESULT CAPauseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // a modeless dialog that loses the activation goes without saving
    if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && !m_modal && !m_destroying) {
        m_destroying = TRUE;
        DestroyWindow();
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// The message is posted, so the main window handles it only after this handler has returned. It is
// skipped when the dialog itself is the main window.
void CAPauseDlg::OnDestroy() {
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd && main->m_hWnd != m_hWnd)
        ::PostMessage(main->m_hWnd, WM_APAUSEDLG_CLOSED, 0, 0);
}

void CAPauseDlg::PostNcDestroy() {
    if (!m_modal)
        delete this;
}
