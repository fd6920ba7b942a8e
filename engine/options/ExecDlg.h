#pragma once
// The modeless "Executing..." window of a long computation on the GUI thread: it shows the
// progress and lets the user cancel. Its owner is disabled while it exists, so that only its
// Cancel button can be reached.

#include "Dialog.h"

class CExecDlg : public CDialog {
public:
    CExecDlg();
    ~CExecDlg() override;
    CExecDlg(const CExecDlg&) = delete;
    CExecDlg& operator=(const CExecDlg&) = delete;

    // Pumps the thread's waiting messages first, so that the window is painted and its Cancel
    // button works while the computation runs; FALSE before the window runs.
    BOOL IsCancelled();
    // The progress bar (0..100, clamped); only while running.
    void SetPos(int percent);
    int GetState() const { return m_state; }
    HWND GetOwnerHwnd() const { return m_owner; }

    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    int m_state = 0; // 0 not yet shown, 1 running, 2 cancelled
    HWND m_owner = nullptr;
    DECLARE_MESSAGE_MAP()
};
