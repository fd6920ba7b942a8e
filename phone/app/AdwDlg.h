#pragma once
// "Associated wave devices": a line's recording and playback devices, either the ones the modem
// brings with it or devices chosen by name.

#include "Dialog.h"
#include "OptDev.h"

class CAdwDlg : public CDialog {
public:
    CAdwDlg(CAdwPrm* prm, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnCheck();
    DECLARE_MESSAGE_MAP()

private:
    void SetStates();

    CAdwPrm* m_prm;
    CAdwPrm m_edit;
};
