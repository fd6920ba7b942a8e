/*
 * Edits two folder paths and the choice between the last used and a fixed folder. Validate asks
 * about folders that do not exist and records the answers, while the folders themselves are
 * created in Save, before any value is written. Each folder remembers the path last asked about,
 * so repeated validation does not repeat the question.
 */
#include "OptFold.h"

#include "AppOptProf.h"
#include "DataExchange.h"
#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "Opt.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptFold, COptPage)
ON_EN_CHANGE(IDC_FOLD_TEMP, &COptFold::OnSetModified)
ON_EN_CHANGE(IDC_FOLD_THIS, &COptFold::OnSetModified)
ON_BN_CLICKED(IDC_FOLD_LAST, &COptFold::OnTypeClicked)
ON_BN_CLICKED(IDC_FOLD_USETHIS, &COptFold::OnTypeClicked)
ON_BN_CLICKED(IDC_FOLD_TEMPBROWSE, &COptFold::OnBrowseTemp)
ON_BN_CLICKED(IDC_FOLD_THISBROWSE, &COptFold::OnBrowseThis)
END_MESSAGE_MAP()

int AskCreateFolder(COptPage* page, const CString& folder, UINT buttons) {
    // The focus is read before the message box opens, since the box takes it away.
    HWND focus = ::GetFocus();
    COpt* sheet = page->GetSheet();
    auto is = [&](int id) {
        CWnd* ctl = sheet ? sheet->GetDlgItem(id) : nullptr;
        return ctl && ctl->m_hWnd == focus;
    };
    const UINT text = (is(IDOK) || is(IDC_OPT_APPLY)) ? 58789 : 58787;
    return AfxMessageBox(FormatRes(text, folder.GetString()), MB_ICONWARNING | buttons);
}

BOOL CreateAskedFolder(COptPage* page, const CString& folder, int focusId) {
    // CreateFoldUp is tried only for a missing folder. If it fails, the focus goes to the field
    // with the path and the reason is left in m_strError.
    if (IsDirExist(folder) || CreateFoldUp(folder, nullptr))
        return TRUE;
    if (CWnd* ctl = page->GetDlgItem(focusId))
        ctl->SetFocus();
    page->m_strError = FormatRes(58788, folder.GetString()) + "\r\n" + theLastError.GetText();
    return FALSE;
}

COptFold::COptFold() : COptPage(IDD_OPT_FOLD) {}

void COptFold::InitPage() {
    SetButtonImage(IDC_FOLD_TEMPBROWSE, static_cast<int>(OptPicture::Browse));
}

void COptFold::Load() {
    CAppOptProf& work = Work();
    m_temp = Folder{work.GetStr("FoldTemp"), {}, {}, FALSE};
    m_this = Folder{work.GetStr("FoldDefThis"), {}, {}, FALSE};
    // The stored copies let Save write only the values that differ from what was loaded or last
    // saved.
    m_temp.stored = m_temp.value;
    m_this.stored = m_this.value;
    m_type = m_typeStored = work.GetInt("FoldDefType");
}

void COptFold::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_FOLD_TEMP, m_temp.value);
    // The radio buttons map to their position in the group: 0 is the last used folder, 1 the fixed
    // one.
    DDX_Radio(dx, IDC_FOLD_LAST, m_type);
    DDX_Text(dx, IDC_FOLD_THIS, m_this.value);
}

void COptFold::UpdateControls() {
    EnableItem(IDC_FOLD_THIS, m_type == 1);
    EnableItem(IDC_FOLD_THISBROWSE, m_type == 1);
    SetButtonImage(IDC_FOLD_THISBROWSE, static_cast<int>(OptPicture::Browse));
}

void COptFold::OnTypeClicked() {
    SetModified();
    // UpdateControls goes by m_type, so the clicked button must be read into it first.
    UpdateData(TRUE);
    UpdateControls();
}

void COptFold::OnBrowseTemp() {
    BrowseForFolder(m_temp.value, 58655);
}
void COptFold::OnBrowseThis() {
    BrowseForFolder(m_this.value, 58656);
}

BOOL COptFold::Validate() {
    if (!UpdateData(TRUE))
        return FALSE;
    m_temp.value.Trim();
    m_this.value.Trim();
    // An empty temporary folder is replaced by the one from GetTempFolder, whereas an empty fixed
    // folder is accepted as it is.
    if (m_temp.value.IsEmpty())
        m_temp.value = GetTempFolder();
    UpdateData(FALSE);
    // A path is asked about once, ignoring case: after a yes to D:\Work, d:\work passes without a
    // question, but D:\Work2 is asked about again. Cancel leaves the remembered path unchanged, so
    // the next attempt asks again.
    if (!m_temp.value.IsEmpty() && !IsDirExist(m_temp.value) &&
        m_temp.value.CompareNoCase(m_temp.asked) != 0) {
        if (AskCreateFolder(this, m_temp.value, MB_OKCANCEL) == IDCANCEL) {
            GetDlgItem(IDC_FOLD_TEMP)->SetFocus();
            return FALSE;
        }
        m_temp.asked = m_temp.value;
        m_temp.create = TRUE;
        SetModified();
    }
    if (m_type == 1 && !m_this.value.IsEmpty() && !IsDirExist(m_this.value) &&
        m_this.value.CompareNoCase(m_this.asked) != 0) {
        // Here No is a valid answer: the path is kept without creating the folder. The question
        // comes only while the fixed folder is chosen.
        const int answer = AskCreateFolder(this, m_this.value, MB_YESNOCANCEL);
        if (answer == IDCANCEL) {
            GetDlgItem(IDC_FOLD_THIS)->SetFocus();
            return FALSE;
        }
        m_this.asked = m_this.value;
        m_this.create = answer == IDYES;
        if (answer == IDYES)
            SetModified();
    }
    return TRUE;
}

BOOL COptFold::Save() {
    if (!m_bModified)
        return TRUE;
    // The folder may have appeared since Validate, hence the new check. A failure returns before
    // any setting is written, and m_bModified stays set so that saving can be tried again.
    if (m_temp.create && !IsDirExist(m_temp.value) && !CreateAskedFolder(this, m_temp.value, IDC_FOLD_TEMP))
        return FALSE;
    if (m_this.create && !IsDirExist(m_this.value) && !CreateAskedFolder(this, m_this.value, IDC_FOLD_THIS))
        return FALSE;
    CAppOptProf& work = Work();
    if (m_temp.value != m_temp.stored) {
        work.SetStr("FoldTemp", m_temp.value, FALSE);
        m_temp.stored = m_temp.value;
    }
    if (m_this.value != m_this.stored) {
        work.SetStr("FoldDefThis", m_this.value, FALSE);
        m_this.stored = m_this.value;
    }
    if (m_type != m_typeStored) {
        work.SetInt("FoldDefType", m_type, FALSE);
        m_typeStored = m_type;
    }
    m_bModified = FALSE;
    return TRUE;
}

void COptFold::RestoreDefaults() {
    CAppOptProf& work = Work();
    // The default goes through CorrectStr, and IsDefault compares against the same corrected
    // value, so the page counts as default after a reset.
    m_temp.value = work.CorrectStr("FoldTemp", work.GetDefStr("FoldTemp"));
    m_this.value = work.GetDefStr("FoldDefThis");
    m_type = work.GetDefInt("FoldDefType");
    COptPage::RestoreDefaults();
}

BOOL COptFold::IsDefault() {
    CAppOptProf& work = Work();
    // Paths are compared without case here but exactly in Save, so a change of case alone is
    // stored and still counts as default.
    return m_temp.value.CompareNoCase(work.CorrectStr("FoldTemp", work.GetDefStr("FoldTemp"))) == 0 &&
           m_this.value.CompareNoCase(work.GetDefStr("FoldDefThis")) == 0 &&
           m_type == work.GetDefInt("FoldDefType");
}
