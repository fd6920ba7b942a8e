#pragma once
// The "Foot Control" page when foot controls are present: whether a foot control drives
// playback, which one, how many pedals it has, and (through two dialogs) what each pedal does
// and which code it sends.

#include "OptPage.h"

class COptFCtrl : public COptPage {
public:
    COptFCtrl();
    void RestoreDefaults() override;
    BOOL IsDefault() override;
    void UpdateControls() override;
    BOOL Save() override;
    void InitPage() override;
    void Load() override;
    void OnShow(int cmd) override;

    int m_enable = 0;
    CString m_devName;
    int m_devId = 0;
    int m_pedals = 3;
    double m_backStep = 5.0, m_forwStep = 5.0, m_backSpeed = 1.5, m_forwSpeed = 1.5, m_stopStep = 2.0;
    int m_func[5]{};
    int m_event[5]{};
    BOOL m_bWizardRun = FALSE;

protected:
    afx_msg void OnEnable();
    afx_msg void OnDevice();
    afx_msg void OnPedals();
    afx_msg void OnFuncs();
    afx_msg void OnWizard();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void ShowSelections();
    void UpdateBusy();
    void DefaultFuncs();
};
