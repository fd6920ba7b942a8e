/*
 * Edits the foot control settings as plain members that the list handlers, two dialogs and the
 * wizard change, and writes them to the working profile only in Save. InitPage must fill both
 * lists before Load runs, because ShowSelections finds the stored device and pedal count among the
 * list entries. Those entries carry the device ID and pedal count as item data, so the handlers
 * read values from there and not from the text. A change of device or of the enable state is
 * followed by UpdateBusy, which depends on both.
 */
#include "OptFCtrl.h"

#include "AppOptProf.h"
#include "FootMap.h"
#include "Gdi.h"
#include "Opt.h"
#include "PageDialogs.h"
#include "optionsres.h"

#include <algorithm>
#include <cstring>

BEGIN_MESSAGE_MAP(COptFCtrl, COptPage)
ON_BN_CLICKED(IDC_FC_ENABLE, &COptFCtrl::OnEnable)
ON_CBN_SELCHANGE(IDC_FC_DEVICE, &COptFCtrl::OnDevice)
ON_CBN_SELCHANGE(IDC_FC_PEDALS, &COptFCtrl::OnPedals)
ON_BN_CLICKED(IDC_FC_FUNCS, &COptFCtrl::OnFuncs)
ON_BN_CLICKED(IDC_FC_WIZARD, &COptFCtrl::OnWizard)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

COptFCtrl::COptFCtrl() : COptPage(IDD_OPT_FCTRL) {}

void COptFCtrl::InitPage() {
    for (const FootFound& dev : GetSheet()->GetFootDevs()) {
        const LRESULT at =
            SendDlgItemMessage(IDC_FC_DEVICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(dev.szName));
        // The ID goes to the index CB_ADDSTRING returned, which stays right even if the list box
        // sorts its entries.
        SendDlgItemMessage(IDC_FC_DEVICE, CB_SETITEMDATA, static_cast<WPARAM>(at),
                           static_cast<LPARAM>(dev.dwID));
    }
    // ShowSelections relies on this order: index 0 stands for two pedals and index 1 for three.
    for (int n : {2, 3}) {
        const char text[2] = {static_cast<char>('0' + n), 0};
        const LRESULT at = SendDlgItemMessage(IDC_FC_PEDALS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessage(IDC_FC_PEDALS, CB_SETITEMDATA, static_cast<WPARAM>(at), n);
    }
}

void COptFCtrl::DefaultFuncs() {
    // Clearing first means a slot that GetDefArr leaves alone holds 0 and not the user's former
    // choice.
    std::fill(std::begin(m_func), std::end(m_func), 0);
    Work().GetDefArr("FCPedalFunc", m_func, 5);
}

void COptFCtrl::Load() {
    CAppOptProf& w = Work();
    m_enable = w.GetBool("FCEnable");
    m_devName = w.GetStr("FCDevName");
    m_devId = w.GetInt("FCDevMainID");
    m_pedals = w.GetInt("FCNumbPedal");
    m_backStep = w.GetDouble("FCBackStep");
    m_forwStep = w.GetDouble("FCForwStep");
    m_backSpeed = w.GetDouble("FCBackSpeed");
    m_forwSpeed = w.GetDouble("FCForwSpeed");
    m_stopStep = w.GetDouble("FCStopStep");
    std::fill(std::begin(m_func), std::end(m_func), 0);
    std::fill(std::begin(m_event), std::end(m_event), 0);
    w.GetArr("FCPedalFunc", m_func, 5);
    w.GetArr("FCPedalEvent", m_event, 5);
    // ShowSelections may replace the loaded device with one that is present, so the busy check has
    // to come after it.
    ShowSelections();
    UpdateBusy();
    CheckDlgButton(IDC_FC_ENABLE, m_enable ? BST_CHECKED : BST_UNCHECKED);
}

// Selects the entries that match the members, then copies the selected entries back into the
// members, so that what is shown is what Save would write. This does not mark the page as
// modified. With no device in the list the stored name and ID stay as they are.
void COptFCtrl::ShowSelections() {
    const LRESULT count = SendDlgItemMessage(IDC_FC_DEVICE, CB_GETCOUNT);
    // If no entry matches the stored device, the first one in the list is taken.
    LRESULT pick = 0;
    for (LRESULT i = 0; i < count; ++i) {
        const CString name = ComboText(IDC_FC_DEVICE, i);
        const DWORD id =
            static_cast<DWORD>(SendDlgItemMessage(IDC_FC_DEVICE, CB_GETITEMDATA, static_cast<WPARAM>(i)));
        if (IsSameFCtrl(id, name, static_cast<DWORD>(m_devId), m_devName)) {
            pick = i;
            break;
        }
    }
    if (count > 0) {
        SendDlgItemMessage(IDC_FC_DEVICE, CB_SETCURSEL, static_cast<WPARAM>(pick));
        m_devName = ComboText(IDC_FC_DEVICE, pick);
        m_devId =
            static_cast<int>(SendDlgItemMessage(IDC_FC_DEVICE, CB_GETITEMDATA, static_cast<WPARAM>(pick)));
    }
    // A count other than 3 ends up as two pedals: a stored 5 selects index 0, whose item data then
    // sets m_pedals to 2.
    const LRESULT pedal = m_pedals == 3 ? 1 : 0;
    SendDlgItemMessage(IDC_FC_PEDALS, CB_SETCURSEL, static_cast<WPARAM>(pedal));
    m_pedals =
        static_cast<int>(SendDlgItemMessage(IDC_FC_PEDALS, CB_GETITEMDATA, static_cast<WPARAM>(pedal)));
}

// The text stays empty when foot control is off, when there is no map or when the device is free,
// and setting it then removes an earlier message.
void COptFCtrl::UpdateBusy() {
    CString text;
    CFootMap* map = GetSheet()->GetOwner()->GetFootMap();
    if (m_enable && map && map->IsDevBusy(static_cast<DWORD>(m_devId), m_devName))
        text.LoadString(58785);
    SetDlgItemText(IDC_FC_BUSY, text);
}

HBRUSH COptFCtrl::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    // The base class chooses the background brush first; only the text colour of the busy message
    // is changed afterwards, to blue.
    HBRUSH brush = COptPage::OnCtlColor(dc, wnd, ctlColor);
    if (wnd && wnd->GetDlgCtrlID() == IDC_FC_BUSY)
        dc->SetTextColor(RGB(0, 0, 255));
    return brush;
}

void COptFCtrl::UpdateControls() {
    for (int id : {IDC_FC_DEVICE, IDC_FC_PEDALS, IDC_FC_FUNCS, IDC_FC_WIZARD})
        EnableItem(id, m_enable);
}

void COptFCtrl::OnShow(int cmd) {
    if (cmd != SW_SHOW)
        return;
    UpdateBusy();
    // The flag tells a rebuilt page that options were already changed outside its controls. It is
    // cleared on first use, and the page counts as modified so that the change can be applied.
    if (GetSheet()->m_bFCPageReset) {
        GetSheet()->m_bFCPageReset = FALSE;
        SetModified();
    }
}

void COptFCtrl::OnEnable() {
    m_enable = IsDlgButtonChecked(IDC_FC_ENABLE) == BST_CHECKED;
    UpdateBusy();
    SetModified();
    UpdateControls();
    // The wizard starts by itself only while the profile has no stored FCEnable value and no
    // wizard has run on this page object, so switching off and on again does not bring it back.
    if (m_enable && !Work().IsStored("FCEnable") && !m_bWizardRun)
        OnWizard();
}

void COptFCtrl::OnDevice() {
    const LRESULT sel = SendDlgItemMessage(IDC_FC_DEVICE, CB_GETCURSEL);
    if (sel < 0)
        return;
    m_devName = ComboText(IDC_FC_DEVICE, sel);
    m_devId = static_cast<int>(SendDlgItemMessage(IDC_FC_DEVICE, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
    UpdateBusy();
    SetModified();
}

void COptFCtrl::OnPedals() {
    const LRESULT sel = SendDlgItemMessage(IDC_FC_PEDALS, CB_GETCURSEL);
    if (sel < 0)
        return;
    const int n =
        static_cast<int>(SendDlgItemMessage(IDC_FC_PEDALS, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
    // Going from two pedals to three resets all five functions to the defaults. Going from three
    // to two copies slot 2 into slot 3: functions 0, 1, 5, 2, 0 become 0, 1, 5, 5, 0. Choosing the
    // same count again leaves the functions alone. The old m_pedals is needed for this, so it is
    // overwritten only afterwards.
    if (n == 3 && m_pedals == 2)
        DefaultFuncs();
    else if (n == 2 && m_pedals == 3)
        m_func[3] = m_func[2];
    m_pedals = n;
    SetModified();
}

void COptFCtrl::OnFuncs() {
    if (RunPedalFuncDlg(this, Work().GetEdition(), m_pedals, m_backStep, m_forwStep, m_backSpeed, m_forwSpeed,
                        m_stopStep, m_func))
        SetModified();
}

void COptFCtrl::OnWizard() {
    // Set before the wizard opens, so a cancelled run counts as well.
    m_bWizardRun = TRUE;
    if (RunFootCtrlWizard(this, GetSheet()->GetOwner()->GetFootMap(), GetSheet()->GetFootDevs(), m_devId,
                          m_devName, m_pedals, m_event)) {
        // The wizard works on the members, so the lists must be brought in line with them before
        // the busy text is worked out.
        ShowSelections();
        UpdateBusy();
        SetModified();
    }
}

BOOL COptFCtrl::Save() {
    // Without a change nothing is written, so a device that ShowSelections merely substituted does
    // not reach the profile by itself.
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetBool("FCEnable", m_enable, FALSE);
    w.SetStr("FCDevName", m_devName, FALSE);
    w.SetInt("FCDevMainID", m_devId, FALSE);
    w.SetInt("FCNumbPedal", m_pedals, FALSE);
    w.SetDouble("FCBackStep", m_backStep, FALSE);
    w.SetDouble("FCForwStep", m_forwStep, FALSE);
    w.SetDouble("FCBackSpeed", m_backSpeed, FALSE);
    w.SetDouble("FCForwSpeed", m_forwSpeed, FALSE);
    w.SetDouble("FCStopStep", m_stopStep, FALSE);
    w.SetArr("FCPedalFunc", m_func, 5, FALSE);
    w.SetArr("FCPedalEvent", m_event, 5, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptFCtrl::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_enable = w.GetDefBool("FCEnable");
    m_pedals = w.GetDefInt("FCNumbPedal");
    m_backStep = w.GetDefDouble("FCBackStep");
    m_forwStep = w.GetDefDouble("FCForwStep");
    m_backSpeed = w.GetDefDouble("FCBackSpeed");
    m_forwSpeed = w.GetDefDouble("FCForwSpeed");
    m_stopStep = w.GetDefDouble("FCStopStep");
    DefaultFuncs();
    std::fill(std::begin(m_event), std::end(m_event), 0);
    // There is no default device: ID 0 and an empty name go through the usual matching, and the
    // first listed device is taken if none fits.
    m_devId = 0;
    m_devName.Empty();
    ShowSelections();
    UpdateBusy();
    CheckDlgButton(IDC_FC_ENABLE, m_enable ? BST_CHECKED : BST_UNCHECKED);
    UpdateControls();
    COptPage::RestoreDefaults();
}

// The device and the event codes are not compared, so a page that differs from the defaults only
// in these still counts as default.
BOOL COptFCtrl::IsDefault() {
    CAppOptProf& w = Work();
    int def[5] = {};
    w.GetDefArr("FCPedalFunc", def, 5);
    return m_enable == w.GetDefBool("FCEnable") && m_pedals == w.GetDefInt("FCNumbPedal") &&
           m_backStep == w.GetDefDouble("FCBackStep") && m_forwStep == w.GetDefDouble("FCForwStep") &&
           m_backSpeed == w.GetDefDouble("FCBackSpeed") && m_forwSpeed == w.GetDefDouble("FCForwSpeed") &&
           m_stopStep == w.GetDefDouble("FCStopStep") && std::equal(std::begin(def), std::end(def), m_func);
}
