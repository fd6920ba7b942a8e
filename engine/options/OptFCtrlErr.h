#pragma once
// The "Foot Control" page when the configured foot control fails: what went wrong, and three
// ways out (another foot control, none, help).

#include "ErrorRecord.h"
#include "OptPage.h"

class COptFCtrlErr : public COptPage {
public:
    COptFCtrlErr();
    ~COptFCtrlErr() override;
    void InitPage() override { InitDlg(); }
    void InitDlg();

    ErrorRecord m_err;

protected:
    afx_msg void OnDetails();
    afx_msg void OnAnother() { Drop(FALSE); }
    afx_msg void OnNone() { Drop(TRUE); }
    afx_msg void OnNotSure();
    afx_msg void OnLink();
    DECLARE_MESSAGE_MAP()

private:
    // Closes the device and forgets it in the options (and turns foot control off).
    void Drop(BOOL disable);
    HBITMAP m_bitmaps[4]{};
};
