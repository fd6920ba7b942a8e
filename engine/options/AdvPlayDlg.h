#pragma once
// "Advanced Playback Settings": whether the playback device has a mixer device of its own and
// which one. It works on the Playback page's device set and changes it on OK.

#include "Dialog.h"
#include "MapWDevSet.h"

class CMixerDevs;

class CAdvPlayDlg : public CDialog {
public:
    // The mixers offered: the given list (null: the system's, read now).
    CAdvPlayDlg(CWnd* parent, CWDevSet& set, const CMixerDevs* mixers = nullptr);
    ~CAdvPlayDlg() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    afx_msg void OnUseMixer();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Enable();
    CWDevSet& m_set;
    const CMixerDevs* m_mixers;
    CMixerDevs* m_own = nullptr;
    HFONT m_bold = nullptr;
};
