#pragma once
// "Advanced Recording Settings": the voice-modem line and the mixer that belong to the
// recording device, the recording priority and the microphone's settings of the scheme.

#include "Dialog.h"

#include <functional>

class COptRec;
class CWDevSet;

class CAdvRecDlg : public CDialog {
public:
    CAdvRecDlg(COptRec* page, CWDevSet* set, BOOL withTapi);
    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    afx_msg void OnEnabling() { UpdateEnabling(); }
    DECLARE_MESSAGE_MAP()

private:
    void UpdateEnabling();
    void Fill(int listId, int noneId, int checkId, int count, const std::function<CString(int)>& name,
              const CString& current, BOOL use);
    CString Selected(int listId) const;
    COptRec* m_page;
    CWDevSet* m_set;
    HFONT m_bold = nullptr;
};
