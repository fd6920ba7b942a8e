/*
 * Keeps a page of five switches and a file name in step with the working profile: Load fills the
 * members, DoDataExchange moves them to and from the controls, and Save writes them back. Playing
 * excludes recording, and loading the last file excludes loading a given one; the click handlers
 * enforce both through one helper. Validate looks for the given file and may complete its name, so
 * it has to run before Save.
 */
#include "OptStartUp.h"

#include "AppOptProf.h"
#include "CommDlg.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "Opt.h"
#include "WinApp.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptStartUp, COptPage)
ON_BN_CLICKED(IDC_SU_MIN, &COptStartUp::OnSetModified)
ON_EN_CHANGE(IDC_SU_FILE, &COptStartUp::OnSetModified)
ON_BN_CLICKED(IDC_SU_REC, &COptStartUp::OnRec)
ON_BN_CLICKED(IDC_SU_PLAY, &COptStartUp::OnPlay)
ON_BN_CLICKED(IDC_SU_LOADLAST, &COptStartUp::OnLoadLast)
ON_BN_CLICKED(IDC_SU_LOADTHIS, &COptStartUp::OnLoadThis)
ON_BN_CLICKED(IDC_SU_BROWSE, &COptStartUp::OnBrowse)
END_MESSAGE_MAP()

COptStartUp::COptStartUp(UINT templateId) : COptPage(templateId) {}

void COptStartUp::Load() {
    CAppOptProf& w = Work();
    m_min = w.GetBool("SUMin");
    m_play = w.GetBool("SUPlay");
    m_rec = w.GetBool("SURec");
    m_loadLast = w.GetBool("SULoadLast");
    m_loadThis = w.GetBool("SULoadThis");
    m_file = w.GetStr("SULoadFile");
}

void COptStartUp::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_SU_MIN, m_min);
    DDX_Check(dx, IDC_SU_PLAY, m_play);
    // The dialog template is chosen by the caller and may lack this box; m_rec then keeps its
    // loaded value, and Save writes that back.
    if (HasItem(IDC_SU_REC))
        DDX_Check(dx, IDC_SU_REC, m_rec);
    DDX_Check(dx, IDC_SU_LOADLAST, m_loadLast);
    DDX_Check(dx, IDC_SU_LOADTHIS, m_loadThis);
    DDX_Text(dx, IDC_SU_FILE, m_file);
}

void COptStartUp::UpdateControls() {
    EnableItem(IDC_SU_FILE, m_loadThis);
    EnableItem(IDC_SU_BROWSE, m_loadThis);
    SetButtonImage(IDC_SU_BROWSE, static_cast<int>(OptPicture::Browse));
}

// Both arguments must be references to the members, because UpdateData(TRUE) changes them after
// the call begins. If recording is ticked while playing is set, both read 1, the other becomes 0
// and the controls are refreshed. Both may be 0.
void COptStartUp::Exclusive(const int& self, int& other) {
    UpdateData(TRUE);
    if (self && other) {
        other = 0;
        UpdateData(FALSE);
    }
    SetModified();
}

void COptStartUp::OnRec() {
    Exclusive(m_rec, m_play);
}
void COptStartUp::OnPlay() {
    Exclusive(m_play, m_rec);
}

void COptStartUp::OnLoadLast() {
    Exclusive(m_loadLast, m_loadThis);
    // Runs after Exclusive, which has brought m_loadThis up to date for enabling the file box.
    UpdateControls();
}

void COptStartUp::OnLoadThis() {
    Exclusive(m_loadThis, m_loadLast);
    UpdateControls();
}

void COptStartUp::OnBrowse() {
    // Reads pending edits first, so the dialog starts from the typed name and the later
    // UpdateData(FALSE) does not overwrite them.
    UpdateData(TRUE);
    CString filter;
    filter.LoadString(58716);
    CFileDialog dlg(TRUE, nullptr, m_file, OFN_HIDEREADONLY, filter, this);
    if (dlg.DoModal() == IDOK) {
        m_file = dlg.GetPathName();
        SetModified();
        UpdateData(FALSE);
    }
}

BOOL COptStartUp::Validate() {
    if (!m_bModified)
        return TRUE;
    if (!UpdateData(TRUE))
        return FALSE;
    if (!m_loadThis)
        return TRUE;
    char ext[8] = {};
    if (!m_file.IsEmpty() && FindSoundFile(m_file, SNDEXT_WAV | SNDEXT_MP3 | SNDEXT_DSS, ext)) {
        // A non-empty ext is the ending under which the file was found: "memo" with ".mp3" becomes
        // "memo.mp3". An empty one leaves the name as typed.
        if (ext[0]) {
            m_file += ext;
            UpdateData(FALSE);
        }
        return TRUE;
    }
    AfxMessageBox(58717, MB_ICONERROR);
    GetDlgItem(IDC_SU_FILE)->SetFocus();
    return FALSE;
}

BOOL COptStartUp::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetBool("SUMin", m_min, FALSE);
    w.SetBool("SUPlay", m_play, FALSE);
    w.SetBool("SURec", m_rec, FALSE);
    w.SetBool("SULoadLast", m_loadLast, FALSE);
    w.SetBool("SULoadThis", m_loadThis, FALSE);
    w.SetStr("SULoadFile", m_file, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptStartUp::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_min = w.GetDefBool("SUMin");
    m_play = w.GetDefBool("SUPlay");
    m_rec = w.GetDefBool("SURec");
    m_loadLast = w.GetDefBool("SULoadLast");
    m_loadThis = w.GetDefBool("SULoadThis");
    m_file = w.GetDefStr("SULoadFile");
    COptPage::RestoreDefaults();
}

BOOL COptStartUp::IsDefault() {
    CAppOptProf& w = Work();
    // File names are compared without regard to case, as Windows treats them.
    return m_min == w.GetDefBool("SUMin") && m_play == w.GetDefBool("SUPlay") &&
           m_rec == w.GetDefBool("SURec") && m_loadLast == w.GetDefBool("SULoadLast") &&
           m_loadThis == w.GetDefBool("SULoadThis") && m_file.CompareNoCase(w.GetDefStr("SULoadFile")) == 0;
}
