#pragma once
// "Administrator alerts" of one user: the user's own alert values (sound, pop-up, e-mail) in a
// user record held by the calling page. OK writes them back into that record, never into a
// store; the mail server settings edited through "Settings..." go back with them, so that Cancel
// leaves the whole record as it was.

#include "AlertCopyControls.h"
#include "RecordDlg.h"

class CUserAlertDlg : public CRecordDlg<CAlertPrm, DDX_AlertPrm> {
public:
    CUserAlertDlg(CAlertPrm* prm, BOOL readOnly, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

protected:
    afx_msg void OnPlayClicked();
    afx_msg void OnEmailClicked();
    afx_msg void OnFileTypeClicked();
    afx_msg void OnMailTypeClicked();
    afx_msg void OnBrowse();
    afx_msg void OnSettings();
    DECLARE_MESSAGE_MAP()

private:
    // the sound file when the user's own is played, then the e-mail values
    BOOL CheckValue() override;
    void PlayRule();
};
