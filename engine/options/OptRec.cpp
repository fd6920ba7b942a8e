/*
 * Keeps one working wave scheme (device, mixer line and format) in step with the controls of an
 * options page. Load picks the active scheme, a change of device or line swaps in a stored scheme
 * or a new one, and edits go straight to the scheme map of the working profile, with the id
 * published on the sheet for other pages. When the device changes, CompleteSet, OpenMixer and
 * ShowSchem must run in that order: the device settings decide which mixer is opened, and the open
 * mixer supplies the list of lines.
 */
#include "OptRec.h"

#include "AdvRecDlg.h"
#include "AppOptProf.h"
#include "ErrorRecord.h"
#include "Opt.h"
#include "PageDialogs.h"
#include "RecFmt.h"
#include "TextHelpers.h"
#include "WFmt.h"
#include "WaveDevs.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptRec, COptPage)
ON_CBN_SELCHANGE(IDC_REC_DEVICE, &COptRec::OnDevice)
ON_CBN_SELCHANGE(IDC_REC_LINE, &COptRec::OnLine)
ON_BN_CLICKED(IDC_REC_CHANGE, &COptRec::OnChangeFormat)
ON_BN_CLICKED(IDC_REC_WIZARD, &COptRec::OnWizard)
ON_BN_CLICKED(IDC_REC_ADVANCED, &COptRec::OnAdvanced)
END_MESSAGE_MAP()

COptRec::COptRec() : COptPage(IDD_OPT_REC) {}

CMapWSchem& COptRec::Schemes() {
    return Work().GetSchemes();
}

namespace {
const CWaveDevs* InDevs(COptPage* page) {
    return page->GetSheet()->GetOwner()->GetWaveInDevs();
}
} // namespace

void COptRec::InitPage() {
    const CWaveDevs* in = InDevs(this);
    // Names go in by device index, because OnDevice passes the selected position straight to
    // GetID; a box that sorted its entries would break this.
    for (int i = 0; in && i < in->GetListCount(); ++i)
        SendDlgItemMessage(IDC_REC_DEVICE, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(in->GetName(i).GetString()));
}

// Takes the write lock itself; callers leave their own locked block first. The id that comes back
// is kept, since a new scheme arrives with -1, and the copy on the sheet lets the sound activation
// wizard use the scheme chosen here.
void COptRec::SaveSchem() {
    CAppOptProf& w = Work();
    auto lock = w.LockForWrite();
    m_schem.m_id = Schemes().SaveSchem(&m_schem);
    GetSheet()->m_recSchemId = m_schem.m_id;
}

void COptRec::CompleteSet(const CString& deviceName) {
    CAppOptProf& w = Work();
    // Nothing of the previous device may survive, so the set is emptied and completed from the
    // name alone.
    m_set.Clear();
    m_set.WDevName = deviceName;
    auto lock = w.LockForWrite();
    w.GetDevSetsIn().CheckDevSet(m_set, TRUE);
}

// Reads m_set, so CompleteSet must have run. The old mixer is closed even if the new device uses
// none.
void COptRec::OpenMixer() {
    m_mixer.MixClose();
    if (m_set.IsUseMDev())
        m_mixer.MixInitialize(m_set.m_mixerId, nullptr, 0);
}

void COptRec::Load() {
    CAppOptProf& w = Work();
    {
        auto lock = w.LockForWrite();
        m_defSchem.Clear();
        // This scheme, with no particular device or line (-1, -1), is what RestoreDefaults copies
        // and IsDefault compares with.
        Schemes().CreateSchem(m_defSchem, -1, -1);
    }
    m_highPrior = w.GetBool("RecHighPrior");
    int id = w.GetInt("ActiveSchem");
    {
        auto lock = w.LockForWrite();
        // Without a usable active scheme a fresh one is saved first, so LoadSchem below gets an id
        // that the map knows.
        if (id == -1 || !Schemes().CheckSchem(id)) {
            CWSchem fresh;
            Schemes().CreateSchem(fresh, -1, -1);
            id = Schemes().SaveSchem(&fresh);
            w.SetInt("ActiveSchem", id, FALSE);
        }
        GetSheet()->m_recSchemId = id;
        Schemes().LoadSchem(m_schem, id);
    }
    CompleteSet(m_schem.DeviceName);
    OpenMixer();
    // Quiet, so that merely opening the page reports no error for a format the device cannot
    // deliver.
    ShowSchem(TRUE);
}

void COptRec::ShowSchem(BOOL quiet) {
    const CWaveDevs* in = InDevs(this);
    const LRESULT devices = in ? in->GetListCount() : 0;
    LRESULT count = SendDlgItemMessage(IDC_REC_DEVICE, CB_GETCOUNT);
    // Appends the "no device" entry just once. With two devices the count is 2 and the entry lands
    // at position 2; on the next call the count is 3 and nothing is added. OnDevice ignores that
    // position because it is not below the device count.
    if (m_schem.m_waveId == -1 && count == devices) {
        CString none;
        none.LoadString(58673);
        SendDlgItemMessage(IDC_REC_DEVICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.GetString()));
        ++count;
    }
    const int at = in ? in->FindByID(m_schem.m_waveId) : -1;
    SendDlgItemMessage(IDC_REC_DEVICE, CB_SETCURSEL, static_cast<WPARAM>(at >= 0 ? at : count - 1));

    SendDlgItemMessage(IDC_REC_LINE, CB_RESETCONTENT);
    CString noLine;
    noLine.LoadString(58666);
    // Lines count only if the set uses a mixer and that mixer is open; otherwise the box holds one
    // placeholder and is disabled.
    const int lines = m_set.IsUseMDev() && m_mixer.GetHandle() ? m_mixer.GetLineCount(MIXSIDE_RECORDING) : 0;
    if (lines == 0) {
        SendDlgItemMessage(IDC_REC_LINE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(noLine.GetString()));
        SendDlgItemMessage(IDC_REC_LINE, CB_SETCURSEL, 0);
        EnableItem(IDC_REC_LINE, FALSE);
    } else {
        for (int i = 0; i < lines; ++i)
            SendDlgItemMessage(
                IDC_REC_LINE, CB_ADDSTRING, 0,
                reinterpret_cast<LPARAM>(m_mixer.GetLineName(MIXSIDE_RECORDING, i).GetString()));
        // The placeholder goes after the real lines, so positions below the line count remain
        // valid mixer indexes for OnLine. With two lines it is entry 2, selected below as total -
        // 1.
        if (m_schem.LineID == -1)
            SendDlgItemMessage(IDC_REC_LINE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(noLine.GetString()));
        const int line = m_mixer.FindLineByID(MIXSIDE_RECORDING, m_schem.LineID);
        const LRESULT total = SendDlgItemMessage(IDC_REC_LINE, CB_GETCOUNT);
        SendDlgItemMessage(IDC_REC_LINE, CB_SETCURSEL, static_cast<WPARAM>(line >= 0 ? line : total - 1));
        EnableItem(IDC_REC_LINE, TRUE);
    }

    const WAVEFORMATEX* fmt = m_schem.GetWFmt();
    // Blanks the three fields, or they would still show the previous scheme's format.
    if (!fmt) {
        for (int id : {IDC_REC_FORMAT, IDC_REC_ATTRIB, IDC_REC_HWFORMAT})
            SetDlgItemText(id, "");
        return;
    }
    CString tag, details;
    QueryTagNameWFmt(fmt, tag);
    QueryDetailsWFmt(fmt, details);
    SetDlgItemText(IDC_REC_FORMAT, tag);
    SetDlgItemText(IDC_REC_ATTRIB, details);
    SetDlgItemText(IDC_REC_HWFORMAT, GetNameRealFmt(quiet));
}

CString COptRec::GetNameRealFmt(BOOL quiet) {
    const WAVEFORMATEX* fmt = m_schem.GetWFmt();
    if (!fmt)
        return CString();
    CMapRecFmts cache;
    if (CRecFmt* chain = cache.GetRecFmt(m_schem.m_waveId, 1, 0, fmt)) {
        CString text;
        if (QueryNameWFmt(chain->GetDevFmt(), text) != 0)
            return "???";
        if (chain->GetIntermFmt() && !IsEqualWFmt(chain->GetIntermFmt(), chain->GetDevFmt())) {
            CString interm;
            if (QueryNameWFmt(chain->GetIntermFmt(), interm) != 0)
                return "???";
            text += " -> " + interm;
        }
        return text;
    }
    if (!quiet) {
        // Code 0 means no cause was recorded, so device and format are named; code 3 gets a text
        // with the device alone, and other codes keep the text they have.
        if (theLastError.GetCode() == 0)
            theLastError.SetText(
                FormatRes(58836, m_schem.DeviceName.GetString(), GetNameWFmt(fmt).GetString()));
        else if (theLastError.GetCode() == 3)
            theLastError.SetText(FormatRes(58755, m_schem.DeviceName.GetString()));
        theLastError.AddPoint("COptRec::GetNameRealFmt_1");
        GetSheet()->GetOwner()->ReportError();
    }
    return "???";
}

void COptRec::OnDevice() {
    const LRESULT sel = SendDlgItemMessage(IDC_REC_DEVICE, CB_GETCURSEL);
    const CWaveDevs* in = InDevs(this);
    if (sel < 0 || !in || sel >= in->GetListCount())
        return;
    const int device = in->GetID(static_cast<int>(sel));
    // Picking the same device again must not replace the current scheme, with its line and format,
    // by another one stored for that device.
    if (device == m_schem.m_waveId)
        return;
    {
        CAppOptProf& w = Work();
        auto lock = w.LockForWrite();
        CWSchem found;
        // A stored scheme comes back with its own id and format; otherwise a new one is made for
        // the device with no line chosen (-1).
        if (Schemes().FindSchemByDev(found, device) && Schemes().CheckSchem(found.m_id)) {
            m_schem = found;
        } else {
            m_schem.Clear();
            Schemes().CreateSchem(m_schem, device, -1);
        }
        if (m_schem.m_id == -1 || !Schemes().CheckSchemWFmt(m_schem.m_id))
            Schemes().CreateSchemWFmt(&m_schem);
    }
    SaveSchem();
    CompleteSet(in->GetNameByID(device));
    OpenMixer();
    ShowSchem(FALSE);
    SetModified();
}

// Works like OnDevice, but the device stays the same, so the device set and the open mixer remain
// valid and are not rebuilt.
void COptRec::OnLine() {
    if (!m_set.IsUseMDev() || !m_mixer.GetHandle())
        return;
    const LRESULT sel = SendDlgItemMessage(IDC_REC_LINE, CB_GETCURSEL);
    if (sel < 0 || sel >= m_mixer.GetLineCount(MIXSIDE_RECORDING))
        return;
    const int line = m_mixer.GetLineID(MIXSIDE_RECORDING, static_cast<int>(sel));
    if (line == m_schem.LineID)
        return;
    {
        CAppOptProf& w = Work();
        auto lock = w.LockForWrite();
        // Saved before Clear empties m_schem, because both the search and CreateSchem need the
        // device.
        const int device = m_schem.m_waveId;
        CWSchem found;
        if (Schemes().FindSchemByDevLine(found, device, line)) {
            m_schem = found;
        } else {
            m_schem.Clear();
            Schemes().CreateSchem(m_schem, device, line);
        }
        if (m_schem.m_id == -1 || !Schemes().CheckSchemWFmt(m_schem.m_id))
            Schemes().CreateSchemWFmt(&m_schem);
    }
    SaveSchem();
    ShowSchem(FALSE);
    SetModified();
}

void COptRec::ChangeFormat() {
    WFmtPtr chosen;
    switch (ChooseWFmtDlg(m_hWnd, chosen, m_schem.GetWFmt())) {
    case 1:
        // SaveSchem and the redraw are needed only for a format that really differs; the page
        // counts as modified either way.
        if (!IsEqualWFmt(chosen.get(), m_schem.GetWFmt())) {
            m_schem.SetWFmt(chosen.get());
            SaveSchem();
            ShowSchem(FALSE);
        }
        SetModified();
        break;
    case -1:
        theLastError.AddPoint("COptRec::ChangeFormat_1");
        GetSheet()->GetOwner()->ReportError();
        break;
    default:
        break;
    }
}

void COptRec::OnWizard() {
    if (!RunAudioWizard(this, m_schem, Work()))
        return;
    SaveSchem();
    // The wizard may have ended on another device, so its set and mixer are fetched again.
    CompleteSet(m_schem.DeviceName);
    OpenMixer();
    ShowSchem(FALSE);
    SetModified();
}

void COptRec::OnAdvanced() {
    CAdvRecDlg dlg(this, &m_set, GetSheet()->GetOwner()->GetTapiDevs() != nullptr);
    if (dlg.DoModal() != IDOK)
        return;
    SaveSchem();
    {
        CAppOptProf& w = Work();
        auto lock = w.LockForWrite();
        w.GetDevSetsIn().AddDevSet(m_set);
    }
    SetModified();
    // The dialog edits the set that names the mixer, so the mixer is reopened before the lines are
    // listed again.
    OpenMixer();
    ShowSchem(TRUE);
}

BOOL COptRec::Save() {
    if (!m_bModified)
        return TRUE;
    Work().SetBool("RecHighPrior", m_highPrior, FALSE);
    // Comes before the next line, which needs the id that SaveSchem settles.
    SaveSchem();
    Work().SetInt("ActiveSchem", m_schem.m_id, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptRec::RestoreDefaults() {
    m_highPrior = Work().GetDefBool("RecHighPrior");
    m_schem = m_defSchem;
    m_schem.m_id = -1;
    SaveSchem();
    {
        CAppOptProf& w = Work();
        auto lock = w.LockForWrite();
        // Stored sets are dropped before CompleteSet, so the default device does not pick up its
        // earlier settings.
        w.GetDevSetsIn().RemoveAll();
    }
    CompleteSet(m_defSchem.DeviceName);
    OpenMixer();
    ShowSchem(FALSE);
    COptPage::RestoreDefaults();
}

BOOL COptRec::IsDefault() {
    // A scratch set for the default device is the yardstick for m_set; m_defSchem must already be
    // filled by Load.
    CWDevSet def;
    def.WDevName = m_defSchem.DeviceName;
    {
        CAppOptProf& w = Work();
        auto lock = w.LockForWrite();
        w.GetDevSetsIn().CheckDevSet(def, FALSE);
    }
    return def.IsEqual(&m_set, FALSE) && m_highPrior == Work().GetDefBool("RecHighPrior") &&
           m_schem.IsEqual(m_defSchem);
}
