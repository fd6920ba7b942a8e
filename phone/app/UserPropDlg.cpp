/*
 * Shows a user record on a CPropUserDlg page placed inside a container dialog. The constructor
 * copies the record, so the page is filled from m_prm and not from the caller's object.
 */
#include "UserPropDlg.h"

#include "PropUserDlg.h"
#include "accountsres.h"

CUserPropDlg::CUserPropDlg(const CUserPrm& prm, CWnd* parent) : CDlgContainer(IDD_USER_PROPS, parent) {
    m_afterPageId = IDOK;
    m_beforePageId = IDCANCEL;
    m_prm.Copy(prm);
}

CPropUserDlg* CUserPropDlg::GetPropPage() const {
    return static_cast<CPropUserDlg*>(GetPage());
}

BOOL CUserPropDlg::OnInitDialog() {
    CDlgContainer::OnInitDialog();
    auto* page = new CPropUserDlg(this, &m_afterPageId, &m_beforePageId);
    page->CreatePage();
    page->ShowUser(&m_prm, TRUE);
    PlacePage(page, IDC_UP_PLACE);
    if (CWnd* first = page->GetNextDlgTabItem(nullptr))
        first->SetFocus();
    // FALSE keeps the dialog manager from moving the focus set above.
    return FALSE;
}
