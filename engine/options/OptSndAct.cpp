/*
 * Runs an options page with two switches and five numbers. A table ties each number to its option
 * name, edit box, member and limits, and loading, dialog exchange, saving, restoring and the
 * default test loop over it, so they cannot drift apart. Values pass from the working profile into
 * the members in Load, to and from the controls in DoDataExchange, and back in Save. The wizard
 * works with the devices chosen on other pages, read from the sheet, or with the stored options if
 * the sheet has none.
 */
#include "OptSndAct.h"

#include "AppOptProf.h"
#include "DataExchange.h"
#include "Opt.h"
#include "PageDialogs.h"
#include "WaveDevs.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptSndAct, COptPage)
ON_EN_CHANGE(IDC_SA_NOISELEVEL, &COptSndAct::OnSetModified)
ON_EN_CHANGE(IDC_SA_SIZEPAUSE, &COptSndAct::OnSetModified)
ON_EN_CHANGE(IDC_SA_SIZEWND, &COptSndAct::OnSetModified)
ON_EN_CHANGE(IDC_SA_SIZEATOM, &COptSndAct::OnSetModified)
ON_EN_CHANGE(IDC_SA_NOISEPEAK, &COptSndAct::OnSetModified)
ON_BN_CLICKED(IDC_SA_ENABLE, &COptSndAct::OnEnable)
ON_BN_CLICKED(IDC_SA_SHOWADV, &COptSndAct::OnShowAdv)
ON_BN_CLICKED(IDC_SA_WIZARD, &COptSndAct::OnWizard)
END_MESSAGE_MAP()

namespace {
// The five numbers of the page: option, edit, range, decimals and characters of the length check.
struct NumberField {
    const char* option;
    int id;
    // A pointer to member, so one constant table serves whichever page object applies it with
    // this->*.
    double COptSndAct::*member;
    double lo, hi;
    int decimals, chars;
};
// in the order the controls are read
const NumberField kFields[] = {
    {"SBSizeWnd", IDC_SA_SIZEWND, &COptSndAct::m_sizeWnd, 0.1, 10, 1, 4},
    {"SBSizeAtom", IDC_SA_SIZEATOM, &COptSndAct::m_sizeAtom, 0.01, 0.1, 2, 4},
    {"SBNoisePeak", IDC_SA_NOISEPEAK, &COptSndAct::m_noisePeak, 1, 100, 1, 4},
    {"SBNoiseLevel", IDC_SA_NOISELEVEL, &COptSndAct::m_noiseLevel, 0, 100, 1, 5},
    {"SBSizePause", IDC_SA_SIZEPAUSE, &COptSndAct::m_sizePause, 0.1, 1000, 1, 4},
};
} // namespace

COptSndAct::COptSndAct() : COptPage(IDD_OPT_SNDACT) {}

COptSndAct::~COptSndAct() {
    if (m_picture)
        ::DeleteObject(m_picture);
}

void COptSndAct::InitPage() {
    // The page owns this bitmap until its destructor deletes it; UpdateControls merely lends it to
    // the control while the feature is enabled.
    m_picture = LoadPicture(IDB_OPT_SNDACT, TRUE);
    SetStaticPicture(IDC_SA_PICTURE, nullptr);
}

void COptSndAct::Load() {
    CAppOptProf& w = Work();
    m_enable = w.GetBool("SBEnable");
    m_showAdv = w.GetBool("SBShowAdv");
    for (const NumberField& f : kFields)
        this->*f.member = w.GetDouble(f.option);
    ShowAdvanced();
}

void COptSndAct::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_SA_ENABLE, m_enable);
    DDX_Check(dx, IDC_SA_SHOWADV, m_showAdv);
    for (const NumberField& f : kFields) {
        DDX_Text(dx, f.id, this->*f.member);
        // The checks must directly follow their DDX_Text: on failure MFC returns the focus to the
        // control exchanged last.
        DDV_MinMaxDouble(dx, this->*f.member, f.lo, f.hi);
        DDV_FixedDigits(dx, this->*f.member, f.decimals, f.chars);
    }
}

void COptSndAct::UpdateControls() {
    SetStaticPicture(IDC_SA_PICTURE, m_enable ? m_picture : nullptr);
    for (const NumberField& f : kFields)
        EnableItem(f.id, m_enable);
    const CWaveDevs* in = GetSheet()->GetOwner()->GetWaveInDevs();
    const unsigned count = in ? static_cast<unsigned>(in->GetListCount()) : 0u;
    // The cast turns an id of -1 into 4294967295, so "no device" fails the same test as an id that
    // is too large; without a device list the count is 0 and the button stays disabled.
    EnableItem(IDC_SA_WIZARD, static_cast<unsigned>(GetSheet()->GetOwner()->GetRecWaveId()) < count);
}

void COptSndAct::ShowAdvanced() {
    for (int id : {IDC_SA_LBLWND, IDC_SA_LBLATOM, IDC_SA_LBLPEAK, IDC_SA_SIZEWND, IDC_SA_SIZEATOM,
                   IDC_SA_NOISEPEAK, IDC_SA_UNITWND, IDC_SA_UNITATOM, IDC_SA_UNITPEAK, IDC_SA_ADVGROUP})
        ShowItem(id, m_showAdv);
}

void COptSndAct::OnEnable() {
    // UpdateControls goes by m_enable, so the click has to be read into it first.
    UpdateData(TRUE);
    SetModified();
    UpdateControls();
}

// Does not mark the page as modified: Save stores this switch only along with another change, and
// RestoreDefaults and IsDefault leave it out.
void COptSndAct::OnShowAdv() {
    UpdateData(TRUE);
    ShowAdvanced();
}

void COptSndAct::OnWizard() {
    UpdateData(TRUE);
    CAppOptProf& w = Work();
    COpt* sheet = GetSheet();
    const CString temp = w.GetStr("FoldTemp");
    CWDevSet play;
    // A playback device picked on the sheet wins over the stored option, which may still hold the
    // earlier one.
    play.WDevName = sheet->m_chosenPlayDev.IsEmpty() ? w.GetStr("PlayDev") : sheet->m_chosenPlayDev;
    CWSchem scheme;
    CWDevSet rec;
    {
        auto lock = w.LockForWrite();
        w.GetDevSetsOut().CheckDevSet(play, TRUE);
        CMapWSchem& schemes = w.GetSchemes();
        // The sheet's scheme id comes first, then the stored one; if neither is usable, a new
        // scheme is created and made active, as COptRec::Load does.
        int id = sheet->m_recSchemId != -1 ? sheet->m_recSchemId : w.GetInt("ActiveSchem");
        if (id == -1 || !schemes.CheckSchem(id)) {
            CWSchem fresh;
            schemes.CreateSchem(fresh, -1, -1);
            id = schemes.SaveSchem(&fresh);
            w.SetInt("ActiveSchem", id, FALSE);
        }
        // The scheme and both device sets are local, filled under the lock, which is released
        // before the wizard starts.
        schemes.LoadSchem(scheme, id);
        rec.WDevName = scheme.DeviceName;
        w.GetDevSetsIn().CheckDevSet(rec, TRUE);
    }
    const SndActWizParams params{m_sizeWnd, m_sizeAtom, m_noisePeak, 0.0, 1.0, 0.0};
    double level = 0.0;
    if (RunSndActWizard(this, level, play, scheme, rec, temp, params)) {
        // A level still at 0.0 means the wizard set none, so the old value stays.
        if (level != 0.0)
            m_noiseLevel = level;
        UpdateData(FALSE);
        SetModified();
    }
}

BOOL COptSndAct::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetBool("SBEnable", m_enable, FALSE);
    w.SetBool("SBShowAdv", m_showAdv, FALSE);
    for (const NumberField& f : kFields)
        w.SetDouble(f.option, this->*f.member, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptSndAct::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_enable = w.GetDefBool("SBEnable");
    for (const NumberField& f : kFields)
        this->*f.member = w.GetDefDouble(f.option);
    COptPage::RestoreDefaults();
}

BOOL COptSndAct::IsDefault() {
    CAppOptProf& w = Work();
    if (m_enable != w.GetDefBool("SBEnable"))
        return FALSE;
    for (const NumberField& f : kFields)
        if (this->*f.member != w.GetDefDouble(f.option))
            return FALSE;
    return TRUE;
}
