#pragma once
// "Copy recordings" of one user: the user's own copy settings (a folder, an FTP site, deleting
// the original) in a user record held by the calling page; OK writes them back into the record.

#include "AlertCopyControls.h"
#include "RecordDlg.h"

class CUserCopyDlg : public CRecordDlg<CCopyPrm, DDX_CopyPrm> {
public:
    CUserCopyDlg(CCopyPrm* prm, BOOL readOnly, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

protected:
    afx_msg void OnCopyClicked();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

private:
    BOOL CheckValue() override;
};
