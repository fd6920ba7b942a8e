/*
 * Keeps one page's values in members between the sheet's working copy and the controls: Load fills
 * them, DoDataExchange moves them to and from the controls, and Save writes them back if the page
 * is modified. Validate has to run before Save, because it trims the texts and records whether a
 * missing folder may be created. Folder, prefix and type also remember the value last loaded or
 * saved; Save compares against these to decide whether to test the folder and reset the owner's
 * auto-save number.
 */
#include "OptAutoSave.h"

#include "ASNotifyDlg.h"
#include "AppOptProf.h"
#include "DataExchange.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "Gdi.h"
#include "Handle.h"
#include "Opt.h"
#include "Time.h"
#include "optionsres.h"

#include <cstring>

BEGIN_MESSAGE_MAP(COptAutoSave, COptPage)
ON_BN_CLICKED(IDC_AS_WHENSTART, &COptAutoSave::OnWhenStart)
ON_BN_CLICKED(IDC_AS_WHENPAUSE, &COptAutoSave::OnWhenPause)
ON_EN_CHANGE(IDC_AS_MINSIZE, &COptAutoSave::OnSetModified)
ON_EN_CHANGE(IDC_AS_FOLDER, &COptAutoSave::OnSetModified)
ON_EN_CHANGE(IDC_AS_PREFIX, &COptAutoSave::OnSetModified)
ON_EN_CHANGE(IDC_AS_PAUSESIZE, &COptAutoSave::OnSetModified)
ON_BN_CLICKED(IDC_AS_SEQUENTIAL, &COptAutoSave::OnSetModified)
ON_BN_CLICKED(IDC_AS_TIMESTAMP, &COptAutoSave::OnSetModified)
ON_BN_CLICKED(IDC_AS_BROWSE, &COptAutoSave::OnBrowse)
ON_BN_CLICKED(IDC_AS_NOTIFY, &COptAutoSave::OnNotify)
END_MESSAGE_MAP()

BOOL IsPlainFileNamePart(const CString& text) {
    if (text.IsEmpty())
        return TRUE;
    // These two consist of allowed characters but name folders, so the loop below would let them
    // through.
    if (text == "." || text == "..")
        return FALSE;
    for (const char* p = text.GetString(); *p; ++p) {
        // Unsigned, so that bytes from 0x80 up pass the control character test; as a signed char
        // they would be negative and refused.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c))
            return FALSE;
    }
    return TRUE;
}

COptAutoSave::COptAutoSave() : COptPage(IDD_OPT_AUTOSAVE) {}

// The page owns the bitmap from InitPage; the handle is still null if InitPage never ran.
COptAutoSave::~COptAutoSave() {
    if (m_picture)
        ::DeleteObject(m_picture);
}

void COptAutoSave::InitPage() {
    m_picture = LoadPicture(IDB_OPT_AUTOSAVE, TRUE);
    SetStaticPicture(IDC_AS_PICTURE, nullptr);
}

void COptAutoSave::Load() {
    CAppOptProf& w = Work();
    m_whenStart = w.GetBool("ASWhenStart");
    m_whenPause = w.GetBool("ASWhenPause");
    m_pauseSize = w.GetDouble("ASPauseSize");
    m_minSize = w.GetInt("ASMinSize");
    // Starting with an empty asked name and no permission to create means that a missing folder is
    // asked about afresh after each load.
    m_folder = COptFold::Folder{w.GetStr("ASWhereFold"), {}, {}, FALSE};
    m_folder.stored = m_folder.value;
    m_prefix = m_prefixStored = w.GetStr("ASWherePrefix");
    m_type = m_typeStored = w.GetInt("ASWhereTypeGen");
    m_flash = w.GetBool("ASNotifyFlash");
    m_beep = w.GetBool("ASNotifyBeep");
    m_hertz = w.GetInt("ASNotifyHertz");
    m_msec = w.GetInt("ASNotifyMSec");
    m_play = w.GetBool("ASNotifyPlay");
    m_file = w.GetStr("ASNotifyFile");
}

void COptAutoSave::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_AS_WHENSTART, m_whenStart);
    DDX_Check(dx, IDC_AS_WHENPAUSE, m_whenPause);
    DDX_Text(dx, IDC_AS_PAUSESIZE, m_pauseSize);
    DDX_Text(dx, IDC_AS_MINSIZE, m_minSize);
    DDX_Text(dx, IDC_AS_FOLDER, m_folder.value);
    DDX_Text(dx, IDC_AS_PREFIX, m_prefix);
    // The value is the zero-based position in the radio group, so 0 is the sequential button.
    DDX_Radio(dx, IDC_AS_SEQUENTIAL, m_type);
}

void COptAutoSave::UpdateControls() {
    SetStaticPicture(IDC_AS_PICTURE, m_whenStart ? m_picture : nullptr);
    for (int id :
         {IDC_AS_MINSIZE, IDC_AS_FOLDER, IDC_AS_PREFIX, IDC_AS_SEQUENTIAL, IDC_AS_TIMESTAMP, IDC_AS_BROWSE})
        EnableItem(id, m_whenStart);
    EnableItem(IDC_AS_PAUSESIZE, m_whenPause);
    EnableItem(IDC_AS_NOTIFY, m_whenPause);
    SetButtonImage(IDC_AS_BROWSE, static_cast<int>(OptPicture::Browse));
}

void COptAutoSave::OnWhenStart() {
    UpdateData(TRUE);
    // Saving on pause may not stay on without the main switch: clearing the main box while both
    // are ticked clears the pause box too. OnWhenPause keeps the same rule from the other side by
    // ticking the main box.
    if (!m_whenStart && m_whenPause) {
        m_whenPause = 0;
        UpdateData(FALSE);
    }
    SetModified();
    UpdateControls();
}

void COptAutoSave::OnWhenPause() {
    UpdateData(TRUE);
    if (m_whenPause && !m_whenStart) {
        m_whenStart = 1;
        UpdateData(FALSE);
    }
    SetModified();
    UpdateControls();
}

void COptAutoSave::OnBrowse() {
    BrowseForFolder(m_folder.value, 58703);
}

void COptAutoSave::OnNotify() {
    CASNotifyDlg dlg(this);
    // The dialog works on this page's members, and Save skips an unmodified page, so OK has to
    // mark it; Cancel leaves the flag as it was.
    if (dlg.DoModal() == IDOK)
        SetModified();
}

BOOL COptAutoSave::Validate() {
    if (!UpdateData(TRUE))
        return FALSE;
    m_folder.value.Trim();
    m_prefix.Trim();
    // Nothing is asked when auto save is off, the folder is empty or present, or this same name
    // was already answered for. A "no" therefore counts as an answer, and the next Apply does not
    // repeat the question.
    if (!m_whenStart || m_folder.value.IsEmpty() || IsDirExist(m_folder.value) ||
        m_folder.value.CompareNoCase(m_folder.asked) == 0)
        return TRUE;
    const int answer = AskCreateFolder(this, m_folder.value, MB_YESNOCANCEL);
    if (answer == IDCANCEL) {
        GetDlgItem(IDC_AS_FOLDER)->SetFocus();
        return FALSE;
    }
    m_folder.asked = m_folder.value;
    m_folder.create = answer == IDYES;
    // Without this a page with no other change, such as one whose stored folder has vanished from
    // the disk, would leave Save at its first test and the folder would not be made.
    if (answer == IDYES)
        SetModified();
    return TRUE;
}

// Finds out whether the folder accepts a file with this prefix by really creating one. CREATE_NEW
// fails on an existing name, so the delete below can only hit the file made here.
BOOL COptAutoSave::TryPrefix() {
    if (!IsPlainFileNamePart(m_prefix))
        return FALSE;
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    CString name;
    // With folder "/rec" and prefix "Memo" at 14:07:09 the name ends in "_140709" after the date;
    // an empty prefix simply leaves a name that begins with the underscore.
    name.Format("%s/%s_%04u%02u%02u_%02u%02u%02u", m_folder.value.GetString(), m_prefix.GetString(), t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    // made new: a file that happens to have this name already is never touched
    HANDLE file = ::CreateFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    ::CloseHandle(file);
    ::DeleteFile(name);
    return TRUE;
}

// Every step that can fail comes before the first write, so a refused save leaves the working copy
// unchanged and the page still modified.
BOOL COptAutoSave::Save() {
    if (!m_bModified)
        return TRUE;
    if (m_whenStart) {
        if (!IsDirExist(m_folder.value) && m_folder.create &&
            !CreateAskedFolder(this, m_folder.value, IDC_AS_FOLDER))
            return FALSE;
        // The test file is tried only for a folder that exists and only when folder or prefix
        // differs from the stored one. A folder the user declined to create gets no test and is
        // still stored.
        if (IsDirExist(m_folder.value) && (m_folder.value.CompareNoCase(m_folder.stored) != 0 ||
                                           m_prefix.CompareNoCase(m_prefixStored) != 0)) {
            if (!TryPrefix()) {
                GetDlgItem(IDC_AS_PREFIX)->SetFocus();
                m_strError.LoadString(58721);
                return FALSE;
            }
        }
    }
    // This must stay ahead of the writes below, which bring the stored values up to date and would
    // make the comparison find no change.
    if (m_folder.value.CompareNoCase(m_folder.stored) != 0 || m_prefix.CompareNoCase(m_prefixStored) != 0 ||
        m_type != m_typeStored) {
        if (COptOwner* owner = GetSheet()->GetOwner())
            owner->ResetAutoSaveNumber();
    }
    CAppOptProf& w = Work();
    if (m_folder.value != m_folder.stored) {
        w.SetStr("ASWhereFold", m_folder.value, FALSE);
        m_folder.stored = m_folder.value;
    }
    if (m_prefix.CompareNoCase(m_prefixStored) != 0) {
        w.SetStr("ASWherePrefix", m_prefix, FALSE);
        m_prefixStored = m_prefix;
    }
    if (m_type != m_typeStored) {
        w.SetInt("ASWhereTypeGen", m_type, FALSE);
        m_typeStored = m_type;
    }
    w.SetBool("ASWhenStart", m_whenStart, FALSE);
    w.SetBool("ASWhenPause", m_whenPause, FALSE);
    w.SetDouble("ASPauseSize", m_pauseSize, FALSE);
    w.SetInt("ASMinSize", m_minSize, FALSE);
    w.SetBool("ASNotifyFlash", m_flash, FALSE);
    w.SetBool("ASNotifyBeep", m_beep, FALSE);
    w.SetInt("ASNotifyHertz", m_hertz, FALSE);
    w.SetInt("ASNotifyMSec", m_msec, FALSE);
    w.SetBool("ASNotifyPlay", m_play, FALSE);
    w.SetStr("ASNotifyFile", m_file, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

// The stored folder, prefix and type are left alone on purpose of comparison: the next Save still
// sees how the defaults differ from what was saved.
void COptAutoSave::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_whenStart = w.GetDefBool("ASWhenStart");
    m_whenPause = w.GetDefBool("ASWhenPause");
    m_pauseSize = w.GetDefDouble("ASPauseSize");
    m_minSize = w.GetDefInt("ASMinSize");
    m_folder.value = w.GetDefStr("ASWhereFold");
    m_prefix = w.GetDefStr("ASWherePrefix");
    m_type = w.GetDefInt("ASWhereTypeGen");
    m_flash = w.GetDefBool("ASNotifyFlash");
    m_beep = w.GetDefBool("ASNotifyBeep");
    m_hertz = w.GetDefInt("ASNotifyHertz");
    m_msec = w.GetDefInt("ASNotifyMSec");
    m_play = w.GetDefBool("ASNotifyPlay");
    m_file = w.GetDefStr("ASNotifyFile");
    COptPage::RestoreDefaults();
}

// Compares the members, not the controls, so it reflects the last data exchange. Texts are
// compared without regard to case, the pause size exactly.
BOOL COptAutoSave::IsDefault() {
    CAppOptProf& w = Work();
    return m_whenStart == w.GetDefBool("ASWhenStart") && m_whenPause == w.GetDefBool("ASWhenPause") &&
           m_pauseSize == w.GetDefDouble("ASPauseSize") && m_minSize == w.GetDefInt("ASMinSize") &&
           m_folder.value.CompareNoCase(w.GetDefStr("ASWhereFold")) == 0 &&
           m_prefix.CompareNoCase(w.GetDefStr("ASWherePrefix")) == 0 &&
           m_type == w.GetDefInt("ASWhereTypeGen") && m_flash == w.GetDefBool("ASNotifyFlash") &&
           m_beep == w.GetDefBool("ASNotifyBeep") && m_hertz == w.GetDefInt("ASNotifyHertz") &&
           m_msec == w.GetDefInt("ASNotifyMSec") && m_play == w.GetDefBool("ASNotifyPlay") &&
           m_file.CompareNoCase(w.GetDefStr("ASNotifyFile")) == 0;
}
