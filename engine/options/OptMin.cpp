/*
 * Keeps the chosen minimise mode and the hidden mode's three switches, and explains the chosen
 * mode in a hint. A click takes the controls into the members, marks the page modified and then
 * corrects whatever depends on the new value. The hint is worked out from the owner's instance
 * lock for the mode and, in hidden mode, from the hot-key table, so it is refreshed on showing and
 * activating the page as well as on a change of mode.
 */
#include "OptMin.h"

#include "AppOptProf.h"
#include "DataExchange.h"
#include "Gdi.h"
#include "Handle.h"
#include "HotKeys.h"
#include "Opt.h"
#include "Sync.h"
#include "TextHelpers.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptMin, COptPage)
ON_BN_CLICKED(IDC_MIN_TASKBAR, &COptMin::OnMode)
ON_BN_CLICKED(IDC_MIN_TRAY, &COptMin::OnMode)
ON_BN_CLICKED(IDC_MIN_HIDE, &COptMin::OnMode)
ON_BN_CLICKED(IDC_MIN_HIDEMES, &COptMin::OnHideMes)
ON_BN_CLICKED(IDC_MIN_HIDEEFF, &COptMin::OnHideEff)
ON_BN_CLICKED(IDC_MIN_HIDEERR, &COptMin::OnSetModified)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

COptMin::COptMin() : COptPage(IDD_OPT_MIN) {}

void COptMin::Load() {
    CAppOptProf& w = Work();
    m_mode = w.GetInt("MinMode");
    m_hideMes = w.GetBool("MinHideMes");
    m_hideEff = w.GetBool("MinHideEff");
    m_hideErr = w.GetBool("MinHideErr");
}

void COptMin::DoDataExchange(CDataExchange* dx) {
    // The number is the position in the radio group, and the rest of the page relies on it: 1 is
    // the tray and 2 the hidden mode, the same numbers GetInstanceLock takes.
    DDX_Radio(dx, IDC_MIN_TASKBAR, m_mode);
    DDX_Check(dx, IDC_MIN_HIDEMES, m_hideMes);
    DDX_Check(dx, IDC_MIN_HIDEEFF, m_hideEff);
    DDX_Check(dx, IDC_MIN_HIDEERR, m_hideErr);
}

void COptMin::UpdateControls() {
    for (int id : {IDC_MIN_HIDEMES, IDC_MIN_HIDEEFF, IDC_MIN_HIDEERR})
        EnableItem(id, m_mode == 2);
}

void COptMin::OnShow(int cmd) {
    if (cmd == SW_SHOW)
        UpdateHint();
}

void COptMin::OnMode() {
    UpdateData(TRUE);
    SetModified();
    UpdateControls();
    UpdateHint();
}

void COptMin::OnHideMes() {
    UpdateData(TRUE);
    // The box just clicked wins: with both set, the other one is cleared and shown again. Both may
    // be off.
    if (m_hideMes && m_hideEff) {
        m_hideEff = 0;
        UpdateData(FALSE);
    }
    SetModified();
}

void COptMin::OnHideEff() {
    UpdateData(TRUE);
    if (m_hideMes && m_hideEff) {
        m_hideMes = 0;
        UpdateData(FALSE);
    }
    SetModified();
}

CString COptMin::LockText(int mode, bool& free) const {
    free = false;
    HANDLE lock = GetSheet()->GetOwner()->GetInstanceLock(mode);
    if (!lock) {
        CString s;
        s.LoadString(58833);
        return s;
    }
    // Waiting 0 ms only probes the mutex. An abandoned mutex is granted to the waiter too, so both
    // results must be followed by a release. A mutex this thread already owns is granted again and
    // therefore reads as free.
    const DWORD taken = ::WaitForSingleObject(lock, 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
        ::ReleaseMutex(lock);
        free = true;
        return CString();
    }
    CString s;
    s.LoadString(58715);
    return s;
}

void COptMin::UpdateHint() {
    ShowItem(IDC_MIN_TRAYHINT, m_mode == 1);
    ShowItem(IDC_MIN_HIDEHINT, m_mode == 2);
    bool free = false;
    if (m_mode == 1) {
        SetDlgItemText(IDC_MIN_TRAYHINT, LockText(1, free));
    } else if (m_mode == 2) {
        CString text = LockText(2, free);
        // The restore key matters only when the mode can be used; otherwise the lock's message
        // stays. Command 1 is the one whose key is named.
        if (free) {
            CHotKeys* keys = GetSheet()->GetOwner()->GetHotKeys();
            if (keys && keys->IsCmdRegistered(1))
                text = FormatRes(58718, HotKeyToText(keys->GetCmdCode(1)).GetString());
            else
                text.LoadString(58719);
        }
        SetDlgItemText(IDC_MIN_HIDEHINT, text);
    }
}

HBRUSH COptMin::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = COptPage::OnCtlColor(dc, wnd, ctlColor);
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id == IDC_MIN_TRAYHINT || id == IDC_MIN_HIDEHINT)
        dc->SetTextColor(RGB(0, 0, 255));
    return brush;
}

BOOL COptMin::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetInt("MinMode", m_mode, FALSE);
    w.SetBool("MinHideMes", m_hideMes, FALSE);
    w.SetBool("MinHideEff", m_hideEff, FALSE);
    w.SetBool("MinHideErr", m_hideErr, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptMin::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_mode = w.GetDefInt("MinMode");
    m_hideMes = w.GetDefBool("MinHideMes");
    m_hideEff = w.GetDefBool("MinHideEff");
    m_hideErr = w.GetDefBool("MinHideErr");
    COptPage::RestoreDefaults();
}

BOOL COptMin::IsDefault() {
    CAppOptProf& w = Work();
    return m_mode == w.GetDefInt("MinMode") && m_hideMes == w.GetDefBool("MinHideMes") &&
           m_hideEff == w.GetDefBool("MinHideEff") && m_hideErr == w.GetDefBool("MinHideErr");
}
