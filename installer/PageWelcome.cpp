/*
 * Greets the user with the product's name, title and feature text, filled in once when the dialog
 * is made.
 */
#include "PageWelcome.h"

#include "InPackApp.h"
#include "WizardPage.h"
#include "setupres.h"

CPageWelcome::CPageWelcome() : CPropertyPage(IDD_PAGE_WELCOME) {}

CPageWelcome::~CPageWelcome() {
    if (m_hBoldFont)
        ::DeleteObject(m_hBoldFont);
}

BOOL CPageWelcome::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    SetSideBitmap(m_hWnd, IDC_SIDE, app->m_hSideBitmap);
    FillControlText(m_hWnd, IDC_WELCOME_THANKS, app->m_softInst.GetProdName());
    // WM_SETFONT does not hand the font over to the control, so the page keeps it and deletes it
    // in the destructor.
    m_hBoldFont = CopyPageFont(m_hWnd, FW_BOLD);
    ::SendMessage(::GetDlgItem(m_hWnd, IDC_WELCOME_THANKS), WM_SETFONT, reinterpret_cast<WPARAM>(m_hBoldFont),
                  TRUE);
    FillControlText(m_hWnd, IDC_WELCOME_TITLE, app->m_softInst.GetTitle(FALSE));
    // Without a record the features field is simply left empty.
    CString features = app->Record() ? app->Record()->description : CString();
    features.Replace("\r\n", "\n");
    ::SetDlgItemText(m_hWnd, IDC_WELCOME_FEATURES, features);
    return TRUE;
}

BOOL CPageWelcome::OnSetActive() {
    SetWizButtons(*this, PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

BOOL CPageWelcome::OnQueryCancel() {
    return GetInPackApp()->ConfirmExit();
}
