#pragma once
// The "Minimize" page: what minimising the main window does (task-bar button, tray icon, or
// hidden until a hot key), the hidden mode's confirmation, fading and error behaviour, and a
// blue hint when another instance holds the mode or which key brings the window back.

#include "OptPage.h"

class COptMin : public COptPage {
public:
    COptMin();
    DECLARE_OPT_PAGE_VALUES();
    void OnActivate() override { UpdateHint(); }
    void OnShow(int cmd) override;

    int m_mode = 0;
    int m_hideMes = 0;
    int m_hideEff = 1;
    int m_hideErr = 1;

protected:
    afx_msg void OnMode();
    afx_msg void OnHideMes();
    afx_msg void OnHideEff();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void UpdateHint();
    // The hint for a mode's instance lock: "" free, "in use", or "no lock".
    CString LockText(int mode, bool& free) const;
};
