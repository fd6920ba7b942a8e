/*
 * Builds its message once, in OnInitDialog, by comparing the installed version with the one being
 * set up; later visits only set the wizard buttons again.
 */
#include "PageInfo.h"

#include "FileHelpers.h"
#include "InPackApp.h"
#include "SetupStrings.h"
#include "TextHelpers.h"
#include "WizardPage.h"
#include "setupres.h"

CPageInfo::CPageInfo() : CPropertyPage(IDD_PAGE_INFO) {}

BOOL CPageInfo::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    SetSideBitmap(m_hWnd, IDC_SIDE, app->m_hSideBitmap);
    const CString name = app->m_softInst.GetProdName();
    CString text;
    if (app->InstalledVersion() == app->ThisVersion()) {
        text = FormatRes(IDS_SETUP_INFO_REINSTALL, name, kPromptFolderName, kPromptBackupName,
                         kPromptBackupName);
    } else {
        text = FormatRes(IDS_SETUP_INFO_UPGRADE, name) + "\r\n";
        // The sentence about the backup appears only if the recorded folder really holds a prompt
        // folder.
        if (IsDirExist(app->m_strInstFolder + kPromptFolderName))
            text += FormatRes(IDS_SETUP_INFO_BACKUP, kPromptFolderName, kPromptBackupName);
    }
    // Covers the break added above as well as those inside the resource texts.
    text.Replace("\r\n", "\n");
    ::SetDlgItemText(m_hWnd, IDC_INFO_TEXT, text);
    return TRUE;
}

BOOL CPageInfo::OnSetActive() {
    SetWizButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

BOOL CPageInfo::OnQueryCancel() {
    return GetInPackApp()->ConfirmExit();
}
