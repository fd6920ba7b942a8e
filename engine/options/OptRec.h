#pragma once
// The "Recording" page: the recording device and its input line, the recording format, the
// Audio Wizard and the advanced settings; the result is a wave scheme of the working copy,
// whose id is the active scheme.

#include "MapWDevSet.h"
#include "MapWSchem.h"
#include "Mixer.h"
#include "OptPage.h"

class COptRec : public COptPage {
public:
    COptRec();
    void RestoreDefaults() override;
    BOOL IsDefault() override;
    BOOL Save() override;
    void InitPage() override;
    void Load() override;

    void ShowSchem(BOOL quiet);
    CString GetNameRealFmt(BOOL quiet);
    void ChangeFormat();

    CWSchem m_defSchem;
    int m_highPrior = 0;
    CWDevSet m_set;
    CWSchem m_schem;
    CMixer m_mixer;

protected:
    afx_msg void OnDevice();
    afx_msg void OnLine();
    afx_msg void OnChangeFormat() { ChangeFormat(); }
    afx_msg void OnWizard();
    afx_msg void OnAdvanced();
    DECLARE_MESSAGE_MAP()

private:
    void SaveSchem();
    void CompleteSet(const CString& deviceName);
    void OpenMixer();
    CMapWSchem& Schemes();
};
