#pragma once
// The "Playback" page: the playback device, the steps of the speed controls above and below
// normal speed, whether a changed speed stays, the speed change's method, the step back after
// a manual pause, and (through two dialogs) the automatic pauses and the device's mixer.

#include "MapWDevSet.h"
#include "OptPage.h"

struct NMHDR;

class COptPlay : public COptPage {
public:
    explicit COptPlay(UINT templateId);
    DECLARE_OPT_PAGE_VALUES();
    void InitPage() override;

    // One spin click: a step up or down on the step's grid, between 0.01 and the maximum.
    static double SpinStep(double value, double step, bool up, double maximum);

    // Each value with the copy last loaded or saved.
    template <typename T> struct Kept {
        T value{};
        T stored{};
    };
    Kept<CString> m_dev;
    Kept<double> m_plus, m_minus, m_stepSize, m_apPlay, m_apSize, m_apStep;
    Kept<int> m_keep, m_stepUse, m_method;
    CWDevSet m_set;
    CWDevSet m_setStored;

protected:
    afx_msg void OnDevice();
    afx_msg void OnSpinPlus(NMHDR* nm, LRESULT* result);
    afx_msg void OnSpinMinus(NMHDR* nm, LRESULT* result);
    afx_msg void OnAdvanced();
    afx_msg void OnAPause();
    DECLARE_MESSAGE_MAP()

private:
    void Spin(NMHDR* nm, int editId, double& value, double step, double maximum);
    void BuildSet(const CString& name, int entry);
    void SelectDevice();
};
