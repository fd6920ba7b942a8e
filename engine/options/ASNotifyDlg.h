#pragma once
// "Notification method for saved files": how the Auto Save page's user hears that a file was
// saved (a flashing task-bar icon, a tone, a sound file). Works on the page's values and
// gives them back on OK.

#include "Dialog.h"
#include "ToneGen.h"

class COptAutoSave;
struct NMHDR;

class CASNotifyDlg : public CDialog {
public:
    explicit CASNotifyDlg(COptAutoSave* page);
    ~CASNotifyDlg() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

    // The value a spin click gives: one step up or down on the step's grid, kept in range.
    static int SpinValue(int value, int step, bool up, int lo, int hi);

    int m_hertz;
    int m_msec;
    CString m_file;

protected:
    afx_msg void OnCheck();
    afx_msg void OnTest();
    afx_msg void OnPlay();
    afx_msg void OnStop();
    afx_msg void OnBrowse();
    afx_msg void OnSpinHertz(NMHDR* nm, LRESULT* result);
    afx_msg void OnSpinMsec(NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void UpdateEnabling();
    void Spin(NMHDR* nm, int editId, int& value, int step, int lo, int hi);
    void SetImage(int id, int picture);
    COptAutoSave* m_page;
    CToneGen m_tone;
};
