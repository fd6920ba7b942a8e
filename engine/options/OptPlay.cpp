/*
 * Runs an options page for playback: the output device with its device settings, speed steps,
 * step-back size, auto-pause values and speed method. Load copies the working options into
 * value/stored pairs, the controls and handlers change only the value half, and Save writes back
 * what differs and then levels the pair. The device settings in m_set go another way: they sit in
 * a list inside the working options, which the handlers reach under a write lock before any Save.
 * The chosen device name is also mirrored in the sheet's m_chosenPlayDev.
 */
#include "OptPlay.h"

#include "AppOptProf.h"
#include "CommCtrl.h"
#include "DataExchange.h"
#include "Opt.h"
#include "PageDialogs.h"
#include "WaveDevs.h"
#include "optionsres.h"

#include <cmath>

BEGIN_MESSAGE_MAP(COptPlay, COptPage)
ON_CBN_SELCHANGE(IDC_PLAY_DEVICE, &COptPlay::OnDevice)
ON_EN_CHANGE(IDC_PLAY_PLUS, &COptPlay::OnSetModified)
ON_EN_CHANGE(IDC_PLAY_MINUS, &COptPlay::OnSetModified)
ON_EN_CHANGE(IDC_PLAY_STEPSIZE, &COptPlay::OnSetModified)
ON_BN_CLICKED(IDC_PLAY_KEEP, &COptPlay::OnSetModified)
ON_BN_CLICKED(IDC_PLAY_SIMPLE, &COptPlay::OnSetModified)
ON_BN_CLICKED(IDC_PLAY_PERFECT, &COptPlay::OnSetModified)
ON_BN_CLICKED(IDC_PLAY_STEPUSE, &COptPlay::OnValueChangedCmd)
ON_NOTIFY(UDN_DELTAPOS, IDC_PLAY_PLUSSPIN, &COptPlay::OnSpinPlus)
ON_NOTIFY(UDN_DELTAPOS, IDC_PLAY_MINUSSPIN, &COptPlay::OnSpinMinus)
ON_BN_CLICKED(IDC_PLAY_ADVANCED, &COptPlay::OnAdvanced)
ON_BN_CLICKED(IDC_PLAY_APAUSE, &COptPlay::OnAPause)
END_MESSAGE_MAP()

namespace {
CString SystemDefaultText() {
    CString s;
    s.LoadString(IDS_SYSTEM_DEFAULT_DEVICE);
    return s;
}

// The values that take and compare their defaults with the device (the sound-processing method
// keeps its own): the numbers and the two switches with their options.
struct NumberValue {
    const char* option;
    COptPlay::Kept<double> COptPlay::*member;
};
// Load, RestoreDefaults and IsDefault walk these tables, but Save names each option itself, so a
// new row also needs a put line there.
const NumberValue kNumbers[] = {
    {"PlaySpeedPlus", &COptPlay::m_plus},        {"PlaySpeedMinus", &COptPlay::m_minus},
    {"PlayStepBackSize", &COptPlay::m_stepSize}, {"PlayAPausePlay", &COptPlay::m_apPlay},
    {"PlayAPauseSize", &COptPlay::m_apSize},     {"PlayAPauseStep", &COptPlay::m_apStep},
};
struct SwitchValue {
    const char* option;
    COptPlay::Kept<int> COptPlay::*member;
};
const SwitchValue kSwitches[] = {{"PlayKeepSpeed", &COptPlay::m_keep},
                                 {"PlayStepBackUse", &COptPlay::m_stepUse}};
} // namespace

COptPlay::COptPlay(UINT templateId) : COptPage(templateId) {}

// Steps first, then rounds to the nearest multiple of step, so an off-grid entry snaps to the
// grid: 0.37 up by 0.1 gives 0.47 / 0.1 + 0.49 = 5.19, floor 5, hence 0.5. Going down from 0.05 by
// 0.05 gives 0, which the lower limit turns into 0.01; the next step up returns to 0.05.
double COptPlay::SpinStep(double value, double step, bool up, double maximum) {
    double v = std::floor((up ? value + step : value - step) / step + 0.49) * step;
    if (v < 0.01)
        v = 0.01;
    if (v > maximum)
        v = maximum;
    // Removes the binary residue of the multiplication: 3 * 0.1 is 0.30000000000000004, and this
    // makes it 0.3 again. Save and IsDefault compare doubles exactly, so the residue would count
    // as a change.
    return std::round(v * 100.0) / 100.0;
}

void COptPlay::InitPage() {
    const CWaveDevs* out = GetSheet()->GetOwner()->GetWaveOutDevs();
    CString first = SystemDefaultText();
    if (out && out->GetDefDev() != -1) {
        const CString def = out->GetNameByID(out->GetDefDev());
        if (!def.IsEmpty())
            first += "  /  " + def;
    }
    // Entry 0 has to be the system default with the devices after it in list order, because
    // OnDevice takes entry n as device n - 1.
    SendDlgItemMessage(IDC_PLAY_DEVICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first.GetString()));
    for (int i = 0; out && i < out->GetListCount(); ++i)
        SendDlgItemMessage(IDC_PLAY_DEVICE, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(out->GetName(i).GetString()));
    // The low word is the maximum, so the range runs from 0 to 1 and the up arrow reports a
    // positive iDelta, whose sign is all that Spin reads.
    SendDlgItemMessage(IDC_PLAY_PLUSSPIN, UDM_SETRANGE, 0, MAKELPARAM(1, 0));
    SendDlgItemMessage(IDC_PLAY_MINUSSPIN, UDM_SETRANGE, 0, MAKELPARAM(1, 0));
}

// A name that is not among the devices, such as one that has been unplugged, shows as entry 0,
// while m_dev.value keeps the name.
void COptPlay::SelectDevice() {
    const LRESULT count = SendDlgItemMessage(IDC_PLAY_DEVICE, CB_GETCOUNT);
    LRESULT pick = 0;
    for (LRESULT i = 1; i < count; ++i) {
        if (m_dev.value == ComboText(IDC_PLAY_DEVICE, i)) {
            pick = i;
            break;
        }
    }
    SendDlgItemMessage(IDC_PLAY_DEVICE, CB_SETCURSEL, static_cast<WPARAM>(pick));
}

void COptPlay::Load() {
    CAppOptProf& w = Work();
    m_dev.value = m_dev.stored = w.GetStr("PlayDev");
    m_set.Clear();
    m_set.WDevName = m_dev.value;
    {
        auto lock = w.LockForWrite();
        w.GetDevSetsOut().CheckDevSet(m_set, TRUE);
    }
    // Copied after CheckDevSet has worked on m_set, so that Save compares against the set as this
    // page starts out with it.
    m_setStored = m_set;
    GetSheet()->m_chosenPlayDev = m_dev.value;
    auto take = [&](auto& kept, auto value) { kept.value = kept.stored = value; };
    for (const NumberValue& n : kNumbers)
        take(this->*n.member, w.GetDouble(n.option));
    for (const SwitchValue& v : kSwitches)
        take(this->*v.member, w.GetBool(v.option));
    take(m_method, w.GetInt("PlaySpeedMethod"));
    SelectDevice();
}

void COptPlay::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_PLAY_KEEP, m_keep.value);
    // These controls are optional in the dialog template; without them the loaded values stay as
    // they are.
    if (HasItem(IDC_PLAY_STEPUSE)) {
        DDX_Check(dx, IDC_PLAY_STEPUSE, m_stepUse.value);
        DDX_Text(dx, IDC_PLAY_STEPSIZE, m_stepSize.value);
        DDV_MinMaxDouble(dx, m_stepSize.value, 0.1, 1000);
    }
    DDX_Text(dx, IDC_PLAY_PLUS, m_plus.value);
    DDV_MinMaxDouble(dx, m_plus.value, 0.01, PLAY_SPEED_STEP_UP_MAX);
    // MFC applies this to the edit box of the preceding DDX call, so the order matters. Its use
    // here is to limit typing to 4 characters; the range check above judges the number.
    DDV_MaxChars(dx, CString(), 4);
    DDX_Text(dx, IDC_PLAY_MINUS, m_minus.value);
    DDV_MinMaxDouble(dx, m_minus.value, 0.01, PLAY_SPEED_STEP_DOWN_MAX);
    DDV_MaxChars(dx, CString(), 4);
    if (HasItem(IDC_PLAY_SIMPLE))
        DDX_Radio(dx, IDC_PLAY_SIMPLE, m_method.value);
}

void COptPlay::UpdateControls() {
    EnableItem(IDC_PLAY_STEPSIZE, m_stepUse.value);
}

// For entry 0 the name argument is ignored and the set is made for the device that is the system
// default at this moment.
void COptPlay::BuildSet(const CString& name, int entry) {
    CAppOptProf& w = Work();
    m_set.Clear();
    if (entry == 0) {
        const CWaveDevs* out = GetSheet()->GetOwner()->GetWaveOutDevs();
        m_set.WDevName = out ? out->GetNameByID(out->GetDefDev()) : CString();
    } else {
        m_set.WDevName = name;
    }
    auto lock = w.LockForWrite();
    w.GetDevSetsOut().CheckDevSet(m_set, TRUE);
}

void COptPlay::OnDevice() {
    const LRESULT sel = SendDlgItemMessage(IDC_PLAY_DEVICE, CB_GETCURSEL);
    if (sel < 0)
        return;
    // The bare text is used for entry 0, not the combo box line, which may also carry the current
    // default device's name.
    CString name = SystemDefaultText();
    if (sel > 0) {
        const CWaveDevs* out = GetSheet()->GetOwner()->GetWaveOutDevs();
        name = out ? out->GetName(static_cast<int>(sel) - 1) : CString();
    }
    // Picking the same entry again must not rebuild m_set or mark the page as modified.
    if (name == m_dev.value)
        return;
    m_dev.value = name;
    GetSheet()->m_chosenPlayDev = name;
    BuildSet(name, static_cast<int>(sel));
    SetModified();
}

// value refers to a member that UpdateData(TRUE) refreshes, so typed text is taken in before the
// step is added. If validation fails, no step is made.
void COptPlay::Spin(NMHDR* nm, int editId, double& value, double step, double maximum) {
    if (!GetDlgItem(editId)->IsWindowEnabled() || !UpdateData(TRUE))
        return;
    value = SpinStep(value, step, reinterpret_cast<NMUPDOWN*>(nm)->iDelta > 0, maximum);
    UpdateData(FALSE);
    SetModified();
}

// A result of 1 keeps the up-down control from moving its own position; the number lives in the
// edit box alone.
void COptPlay::OnSpinPlus(NMHDR* nm, LRESULT* result) {
    Spin(nm, IDC_PLAY_PLUS, m_plus.value, 0.1, PLAY_SPEED_STEP_UP_MAX);
    *result = 1;
}

void COptPlay::OnSpinMinus(NMHDR* nm, LRESULT* result) {
    Spin(nm, IDC_PLAY_MINUS, m_minus.value, 0.05, PLAY_SPEED_STEP_DOWN_MAX);
    *result = 1;
}

// The accepted set enters the working list at once. m_setStored stays behind, which lets Save
// notice the change even when the device name is the same.
void COptPlay::OnAdvanced() {
    if (!RunAdvPlayDlg(this, m_set))
        return;
    CAppOptProf& w = Work();
    {
        auto lock = w.LockForWrite();
        w.GetDevSetsOut().AddDevSet(m_set);
    }
    SetModified();
}

void COptPlay::OnAPause() {
    if (RunAPausePlayDlg(this, m_apPlay.value, m_apSize.value, m_apStep.value))
        SetModified();
}

BOOL COptPlay::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    if (m_dev.value != m_dev.stored || !m_set.IsEqual(&m_setStored, TRUE)) {
        w.SetStr("PlayDev", m_dev.value, FALSE);
        m_dev.stored = m_dev.value;
        m_setStored = m_set;
    }
    // Levelling stored after the write means a second Save without further edits writes nothing.
    auto put = [&](const char* name, auto& kept, auto setter) {
        if (kept.value != kept.stored) {
            (w.*setter)(name, kept.value, FALSE);
            kept.stored = kept.value;
        }
    };
    put("PlaySpeedPlus", m_plus, &CAppOptProf::SetDouble);
    put("PlaySpeedMinus", m_minus, &CAppOptProf::SetDouble);
    put("PlayKeepSpeed", m_keep, &CAppOptProf::SetBool);
    put("PlayStepBackUse", m_stepUse, &CAppOptProf::SetBool);
    put("PlayStepBackSize", m_stepSize, &CAppOptProf::SetDouble);
    // One changed value is enough to reset all three playback overrides, though put still writes
    // only those that differ. The test has to precede the put calls, since they make the pairs
    // equal.
    if (m_apPlay.value != m_apPlay.stored || m_apSize.value != m_apSize.stored ||
        m_apStep.value != m_apStep.stored) {
        // the values entered during playback no longer stand
        CAppOptProf& program = GetSheet()->GetProgramOptions();
        program.m_apausePlay = program.m_apauseSize = program.m_apauseStep = -1.0;
        put("PlayAPausePlay", m_apPlay, &CAppOptProf::SetDouble);
        put("PlayAPauseSize", m_apSize, &CAppOptProf::SetDouble);
        put("PlayAPauseStep", m_apStep, &CAppOptProf::SetDouble);
    }
    put("PlaySpeedMethod", m_method, &CAppOptProf::SetInt);
    m_bModified = FALSE;
    return TRUE;
}

// Only the value halves change, so Save can still see what differs from stored. The device list is
// emptied before BuildSet, which would otherwise check the new set against the old entries.
void COptPlay::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_dev.value = w.GetDefStr("PlayDev");
    GetSheet()->m_chosenPlayDev = m_dev.value;
    SendDlgItemMessage(IDC_PLAY_DEVICE, CB_SETCURSEL, 0);
    {
        auto lock = w.LockForWrite();
        w.GetDevSetsOut().RemoveAll();
    }
    BuildSet(m_dev.value, 0);
    for (const NumberValue& n : kNumbers)
        (this->*n.member).value = w.GetDefDouble(n.option);
    for (const SwitchValue& v : kSwitches)
        (this->*v.member).value = w.GetDefBool(v.option);
    COptPage::RestoreDefaults();
}

// The comparison set is built for the current system default device, as BuildSet does for entry 0.
// The speed method is not compared here.
BOOL COptPlay::IsDefault() {
    CAppOptProf& w = Work();
    if (m_dev.value != w.GetDefStr("PlayDev"))
        return FALSE;
    CWDevSet def;
    const CWaveDevs* out = GetSheet()->GetOwner()->GetWaveOutDevs();
    def.WDevName = out ? out->GetNameByID(out->GetDefDev()) : CString();
    {
        auto lock = w.LockForWrite();
        w.GetDevSetsOut().CheckDevSet(def, FALSE);
    }
    if (!m_set.IsEqual(&def, FALSE))
        return FALSE;
    for (const NumberValue& n : kNumbers)
        if ((this->*n.member).value != w.GetDefDouble(n.option))
            return FALSE;
    for (const SwitchValue& v : kSwitches)
        if ((this->*v.member).value != w.GetDefBool(v.option))
            return FALSE;
    return TRUE;
}
