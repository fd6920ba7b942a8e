#pragma once
// "Autopause parameters": switches playback with automatic pauses on and off and sets its
// three durations while the user works, showing the values in force before the last change.
// It writes the program's option store directly. Modal over the program's active window, or
// modeless (then it goes away without saving as soon as another window is activated).

#include "Dialog.h"

// Posted to the main window when the dialog's window goes (wParam 0).
constexpr UINT WM_APAUSEDLG_CLOSED = WM_USER + 13;

class CAPauseDlg : public CDialog {
public:
    // modeless: the caller creates the window with Create(IDD_APAUSE)
    explicit CAPauseDlg(BOOL modal);
    CAPauseDlg(BOOL modal, CWnd* parent);
    ~CAPauseDlg() override;

    // The text of a last value: empty for none (-1), else one decimal without a ".0".
    static CString LastValueText(double v);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    afx_msg void OnUse();
    afx_msg void OnSpin(UINT id, NMHDR* nm, LRESULT* result);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void Enable();
    void Close(int result);

    HBITMAP m_pic[3] = {};
    double m_value[3] = {15, 5, 3};
    double m_open[3] = {15, 5, 3};
    BOOL m_destroying = FALSE;
    BOOL m_modal;
};
