/*
 * Runs a three-page modal wizard and hands one level back to its caller. The sheet owns the pages
 * and holds the state they share: the result pointer, the acceptable range and the success flag.
 * SetParams has to come before DoModal, because it clears that state and passes the devices and
 * analysis settings to the recording page. The last page reads the outcome through the sheet each
 * time it is shown, and a level of 0 there means that nothing was found.
 */
#include "StandWizSheet.h"

#include "DlgHelpers.h"
#include "wizardsres.h"

#include "AppOptProf.h"
#include "AudioEnv.h"

#include "Gdi.h"
#include "WinApp.h"

using dict::options::Str;

namespace dict::options {
int RunStandWizard(HWND owner, const StandWizParams& params, double* level) {
    // The sheet writes through a pointer to this local, so a result pointer in the caller's params
    // is replaced in the copy and never written.
    double found = 0.0;
    StandWizParams p = params;
    p.result = &found;
    CStandWizSheet sheet(owner ? CWnd::FromHandle(owner) : nullptr);
    sheet.SetParams(p);
    const int end = static_cast<int>(sheet.DoModal());
    // Written whichever button ended the wizard, so a level found before Cancel arrives here too;
    // the caller has to look at the returned ID as well.
    if (level)
        *level = found;
    return end;
}
} // namespace dict::options

namespace {
BOOL IsAutomationMode() {
    // Options that are null or of another type give a null cast, and the engine flag alone then
    // decides.
    auto* opts = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions());
    return (opts && opts->IsAutomation()) || dict::audio::IsAutomationEngine();
}
} // namespace

// ---------------------------------------------------------------- sheet

CStandWizSheet::CStandWizSheet(CWnd* parent)
    : CPropertySheet(Str(58620).GetString(), parent), m_header(IDB_SW_HEADER, IDB_SW_HEADER_LARGE) {
    m_rec.SetSheet(this);
    SetWizardMode();
    AddPage(&m_start);
    AddPage(&m_rec);
    AddPage(&m_end);
    // as the class library's sheets, with help; the engine that a client drives has none
    m_psh.dwFlags |= PSH_HASHELP;
    if (IsAutomationMode()) {
        // Cleared on the sheet and on each page, since a page's PSP_HASHELP asks for the button by
        // itself.
        m_psh.dwFlags &= ~PSH_HASHELP;
        for (CPropertyPage* p : {static_cast<CPropertyPage*>(&m_start), static_cast<CPropertyPage*>(&m_rec),
                                 static_cast<CPropertyPage*>(&m_end)})
            p->m_psp.dwFlags &= ~PSP_HASHELP;
    }
}

CStandWizSheet::~CStandWizSheet() {}

void CStandWizSheet::SetParams(const StandWizParams& params) {
    // The pointer is kept, not the value, so the caller's double has to outlive the wizard.
    m_pResult = params.result;
    if (m_pResult)
        *m_pResult = 0.0;
    m_min = m_max = 0.0;
    m_success = 0;
    m_rec.Params() = params.analysis;
    m_folder = params.folder;
    m_rec.SetPlayDevices(params.play);
    m_rec.SetRecDevices(params.scheme, params.rec);
}

void CStandWizSheet::SetHeaderBitmap(HWND control) {
    m_header.Show(control);
}

// ---------------------------------------------------------------- pages

CStandWizStartPage::CStandWizStartPage() : CPropertyPage(IDD_SW_START) {}

BOOL CStandWizStartPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ::SetDlgItemText(m_hWnd, IDC_SW_STARTTEXT, Str(58639) + Str(58640));
    if (auto* s = dynamic_cast<CStandWizSheet*>(GetSheet()))
        s->SetHeaderBitmap(::GetDlgItem(m_hWnd, IDC_SW_HEADER));
    return TRUE;
}

BOOL CStandWizStartPage::OnSetActive() {
    if (GetSheet())
        GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

CStandWizEndPage::CStandWizEndPage() : CPropertyPage(IDD_SW_END) {}

BOOL CStandWizEndPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (auto* s = dynamic_cast<CStandWizSheet*>(GetSheet()))
        s->SetHeaderBitmap(::GetDlgItem(m_hWnd, IDC_SW_HEADER));
    return TRUE;
}

BOOL CStandWizEndPage::OnSetActive() {
    auto* s = dynamic_cast<CStandWizSheet*>(GetSheet());
    const double level = s && s->m_pResult ? *s->m_pResult : 0.0;
    if (level != 0.0) {
        s->SetWizardButtons(PSWIZB_FINISH);
        // A level may be nonzero and still lie outside the range found. With a range of 0 to 30,
        // 15 gets the first title; 40 gets the second, yet Finish stays enabled.
        const bool found = s->m_success && s->m_min <= level && level <= s->m_max;
        ::SetDlgItemText(m_hWnd, IDC_SW_ENDTITLE, Str(found ? 58623 : 58644));
        ::SetDlgItemText(m_hWnd, IDC_SW_ENDTEXT, Str(58624));
        ::SendDlgItemMessage(m_hWnd, IDC_SW_ENDICON, STM_SETICON,
                             reinterpret_cast<WPARAM>(::LoadIcon(nullptr, IDI_INFORMATION)), 0);
    } else {
        if (s)
            s->SetWizardButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
        ::SetDlgItemText(m_hWnd, IDC_SW_ENDTITLE, Str(58621));
        ::SetDlgItemText(m_hWnd, IDC_SW_ENDTEXT, Str(58622));
        ::SendDlgItemMessage(m_hWnd, IDC_SW_ENDICON, STM_SETICON,
                             reinterpret_cast<WPARAM>(::LoadIcon(nullptr, IDI_WARNING)), 0);
    }
    return CPropertyPage::OnSetActive();
}

// ---------------------------------------------------------------- result dialog

CStandWizResDlg::CStandWizResDlg(int success, CWnd* parent)
    : CDialog(success ? IDD_SW_RESULT_OK : IDD_SW_RESULT_FAIL, parent), m_success(success) {}

BOOL CStandWizResDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetDlgItemText(m_hWnd, IDC_SW_RESTEXT, Str(m_success ? 58638 : 58637));
    dict::options::SetPicture(::GetDlgItem(m_hWnd, IDC_SW_RESBMP),
                              dict::options::LoadPicture(m_success ? IDB_RESULT_OK : IDB_RESULT_FAIL));
    return TRUE;
}
