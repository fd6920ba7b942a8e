#pragma once
// The "Sound Act." page: sound-activated recording, its trigger level and silence limit, and
// behind "Show Advanced" the analysis intervals and threshold; its wizard finds the level.

#include "OptPage.h"

class COptSndAct : public COptPage {
public:
    COptSndAct();
    ~COptSndAct() override;
    DECLARE_OPT_PAGE_VALUES();
    void InitPage() override;

    int m_enable = 0;
    int m_showAdv = 0;
    double m_noiseLevel = 4;
    double m_sizePause = 5;
    double m_sizeWnd = 1;
    double m_sizeAtom = 0.1;
    double m_noisePeak = 90;

protected:
    afx_msg void OnEnable();
    afx_msg void OnShowAdv();
    afx_msg void OnWizard();
    DECLARE_MESSAGE_MAP()

private:
    void ShowAdvanced();
    HBITMAP m_picture = nullptr;
};
