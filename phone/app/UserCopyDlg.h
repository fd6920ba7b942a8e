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

    // The folder text as the folder browser gets it: trimmed, without one trailing slash unless
    // it is the root.
    static CString BrowseStart(const CString& folder);

protected:
    afx_msg void OnFoldClicked();
    afx_msg void OnFtpClicked();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

private:
    void FoldRule();
    void FtpRule();

    CCopyPrm m_copy;
    CCopyPrm* m_prm;
    CBrowseImages m_images;
    BOOL m_readOnly;
};
