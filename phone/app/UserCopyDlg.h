#pragma once
// "Copy recordings" of one user: the user's own copy settings (a folder, an FTP site, deleting
// the original) in a user record held by the calling page; OK writes them back into the record.

#include "BaseDlg.h"
#include "BrowseImages.h"
#include "UserPrm.h"

class CUserCopyDlg : public CBaseDlg {
public:
    CUserCopyDlg(CCopyPrm* prm, BOOL readOnly, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

protected:
    afx_msg void OnCopyClicked();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

private:
    CBrowseImages m_images;
    CCopyPrm m_copy;
    CCopyPrm* m_prm;
    BOOL m_readOnly;
};
