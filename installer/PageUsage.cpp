/*
 * Lets the user choose single or common use, the sharing of the options and the access to a common
 * set. The choices live in the app's m_nCommonReg, m_nCommonSet and m_nSetAccess, where -1 stands
 * for unknown or not applicable. OnInitDialog fills them from the earlier install or the record's
 * defaults, and OnSetActive copies them to the buttons. Clicks change only the buttons and what is
 * visible; OnWizardNext writes the choices back.
 */
#include "PageUsage.h"

#include "InPackApp.h"
#include "SetupStrings.h"
#include "WizardPage.h"
#include "setupres.h"

BEGIN_MESSAGE_MAP(CPageUsage, CPropertyPage)
ON_BN_CLICKED(IDC_USAGE_SINGLE, &CPageUsage::OnUsageClicked)
ON_BN_CLICKED(IDC_USAGE_COMMON, &CPageUsage::OnUsageClicked)
ON_BN_CLICKED(IDC_USAGE_EACHUSER, &CPageUsage::OnSharingClicked)
ON_BN_CLICKED(IDC_USAGE_ALLUSERS, &CPageUsage::OnSharingClicked)
ON_BN_CLICKED(IDC_USAGE_HELP, &CPageUsage::OnHelpInfo)
END_MESSAGE_MAP()

namespace {
// A chosen value, or the record's default where it is unknown.
int OrDefault(int value, int fallback) {
    return value == -1 ? fallback : value;
}
} // namespace

CPageUsage::CPageUsage() : CPropertyPage(IDD_PAGE_USAGE) {
    // The app object may not exist yet at this point, so the pointer is tested first; OnInitDialog
    // sets the flag again.
    m_bPlatformNT = GetInPackApp() && GetInPackApp()->m_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

BOOL CPageUsage::IsChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
}
void CPageUsage::Check(int id, BOOL on) {
    ::CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED);
}
void CPageUsage::Show(int id, BOOL on) {
    ::ShowWindow(::GetDlgItem(m_hWnd, id), on ? SW_SHOW : SW_HIDE);
}

BOOL CPageUsage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    // the app's platform id is known by now (the page may be made before the start-up ran)
    m_bPlatformNT = app->m_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT;
    SetSideBitmap(m_hWnd, IDC_SIDE, app->m_hSideBitmap);
    FillControlText(m_hWnd, IDC_USAGE_LABEL, app->m_softInst.GetProdName());
    if (!m_bPlatformNT)
        for (int id : {IDC_USAGE_LINE, IDC_USAGE_ACCESS_LABEL, IDC_USAGE_READONLY, IDC_USAGE_FULL})
            Show(id, FALSE);
    const CSoftVer* rec = app->Record();
    const int defReg = rec ? rec->defComReg : 0, defSet = rec ? rec->defComSet : 0,
              defAcc = rec ? rec->defAccess : 0;
    // Each value depends on the one before it, so the order matters. With nothing known from an
    // earlier install and defaults of 1, 1 and 0, the NT family gets 1, 1 and 0. A single-user
    // default gives 0, 0 and -1 instead.
    app->m_nCommonReg = OrDefault(app->m_nInstCommonReg, defReg);
    app->m_nCommonSet = app->m_nCommonReg == 0 ? 0 : OrDefault(app->m_nInstCommonSet, defSet);
    app->m_nSetAccess =
        (!m_bPlatformNT || app->m_nCommonSet <= 0) ? -1 : OrDefault(app->m_nInstSetAccess, defAcc);
    return TRUE;
}

BOOL CPageUsage::OnSetActive() {
    CInPackApp* app = GetInPackApp();
    SetWizButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
    Check(IDC_USAGE_SINGLE, app->m_nCommonReg == 0);
    Check(IDC_USAGE_COMMON, app->m_nCommonReg == 1);
    if (app->m_nCommonReg == 1) {
        Check(IDC_USAGE_EACHUSER, app->m_nCommonSet == 0);
        Check(IDC_USAGE_ALLUSERS, app->m_nCommonSet == 1);
        if (m_bPlatformNT) {
            Check(IDC_USAGE_READONLY, app->m_nSetAccess == 0);
            Check(IDC_USAGE_FULL, app->m_nSetAccess == 1);
        }
    }
    ApplyVisibility();
    return CPropertyPage::OnSetActive();
}

// 0 checks read-only and 1 checks full; -1 matches neither and so clears both.
void CPageUsage::SetAccessButtons(int value) {
    if (!m_bPlatformNT)
        return;
    Check(IDC_USAGE_READONLY, value == 0);
    Check(IDC_USAGE_FULL, value == 1);
}

// Works from the buttons' present state, so callers set the checks first. The access buttons are
// visible for any common application but can be used only when all users share one set.
void CPageUsage::ApplyVisibility() {
    const BOOL common = IsChecked(IDC_USAGE_COMMON);
    Show(IDC_USAGE_ONEUSER, !common);
    for (int id : {IDC_USAGE_EACHUSER, IDC_USAGE_OR, IDC_USAGE_ALLUSERS})
        Show(id, common);
    if (m_bPlatformNT) {
        for (int id : {IDC_USAGE_LINE, IDC_USAGE_ACCESS_LABEL, IDC_USAGE_READONLY, IDC_USAGE_FULL})
            Show(id, common);
        const BOOL all = IsChecked(IDC_USAGE_ALLUSERS);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_USAGE_READONLY), all);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_USAGE_FULL), all);
    }
}

void CPageUsage::OnUsageClicked() {
    CInPackApp* app = GetInPackApp();
    const CSoftVer* rec = app->Record();
    if (IsChecked(IDC_USAGE_COMMON)) {
        // The sharing and access buttons are set from the values stored in the app, not from what
        // was last clicked on the page.
        const int set = OrDefault(app->m_nCommonSet, rec ? rec->defComSet : 0);
        Check(IDC_USAGE_EACHUSER, set == 0);
        Check(IDC_USAGE_ALLUSERS, set == 1);
        SetAccessButtons(set == 0 ? -1 : OrDefault(app->m_nSetAccess, rec ? rec->defAccess : 0));
    }
    ApplyVisibility();
}

void CPageUsage::OnSharingClicked() {
    CInPackApp* app = GetInPackApp();
    const CSoftVer* rec = app->Record();
    // Access has a meaning only for a set shared by all users, so choosing one set for each user
    // clears both access buttons.
    SetAccessButtons(!IsChecked(IDC_USAGE_ALLUSERS) ? -1
                                                    : OrDefault(app->m_nSetAccess, rec ? rec->defAccess : 0));
    ApplyVisibility();
}

void CPageUsage::OnHelpInfo() {
    CString text;
    text.LoadString(IDS_SETUP_USAGE_HELP);
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

LRESULT CPageUsage::OnWizardNext() {
    CInPackApp* app = GetInPackApp();
    // Common, all users and full access give 1, 1 and 1 on the NT family, and 1, 1 and -1
    // elsewhere. Single use gives 0, 0 and -1, even if a hidden sharing button is still checked.
    app->m_nCommonReg = IsChecked(IDC_USAGE_COMMON) ? 1 : 0;
    app->m_nCommonSet = app->m_nCommonReg == 1 && IsChecked(IDC_USAGE_ALLUSERS) ? 1 : 0;
    app->m_nSetAccess = (m_bPlatformNT && app->m_nCommonSet == 1) ? (IsChecked(IDC_USAGE_FULL) ? 1 : 0) : -1;
    return CPropertyPage::OnWizardNext();
}

BOOL CPageUsage::OnKillActive() {
    return CPropertyPage::OnKillActive();
}

BOOL CPageUsage::OnQueryCancel() {
    return GetInPackApp()->ConfirmExit();
}
