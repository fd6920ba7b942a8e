#pragma once
// "Outgoing mail server settings": the SMTP part of an alert settings record (server, sender,
// port and the optional login). It edits a working copy; only OK in the editable mode writes the
// copy back into the caller's record.

#include "BaseDlg.h"
#include "UserPrm.h"

class CMailServerDlg : public CBaseDlg {
public:
    CMailServerDlg(CSmtpPrm* prm, int helpOffset, BOOL readOnly, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

    const CSmtpPrm& GetWorking() const { return m_work; }

protected:
    afx_msg void OnAuthClicked();
    DECLARE_MESSAGE_MAP()

private:
    void EnableLogin();

    CSmtpPrm m_work;
    CSmtpPrm* m_prm;
    int m_helpOffset;
    BOOL m_readOnly;
};
