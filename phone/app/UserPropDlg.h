#pragma once
// "User properties": the values of the user logged in on a line, shown read-only on the user
// property page. The dialog shows its own copy of the record.

#include "DlgContainer.h"
#include "UserPrm.h"

class CPropUserDlg;

class CUserPropDlg : public CDlgContainer {
public:
    explicit CUserPropDlg(const CUserPrm& prm, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    CPropUserDlg* GetPropPage() const;

private:
    CUserPrm m_prm;
};
