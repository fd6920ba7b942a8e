#pragma once
// "Playback with automatic pauses": how long playback runs, how long each automatic pause
// lasts and how far playback steps back after it. It works on the Playback page's values.

#include "Dialog.h"

class CAPausePlayDlg : public CDialog {
public:
    CAPausePlayDlg(CWnd* parent, double& playSec, double& pauseSec, double& stepSec);
    ~CAPausePlayDlg() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

protected:
    afx_msg void OnSpin(UINT id, NMHDR* nm, LRESULT* result);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    double& m_playOut;
    double& m_pauseOut;
    double& m_stepOut;
    double m_value[3];
    HBITMAP m_pic[3] = {};
};
