#pragma once
// The About box (product, version and build, how and where the program was installed, the
// maker's web address) and the viewer of the software agreement shipped with the program.

#include "Dialog.h"
#include "Gdi.h"

class CAboutBox : public CDialog {
public:
    explicit CAboutBox(CWnd* parent = nullptr);
    ~CAboutBox() override;

    BOOL OnInitDialog() override;
    // The information text (one line each, CR LF ended).
    static CString BuildInfoText(int commonReg, int commonSet, int setAccess);

protected:
    afx_msg void OnLicense();
    afx_msg LRESULT OnAboutLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkClicked();
    DECLARE_MESSAGE_MAP()

private:
    HBITMAP m_hBitmap = nullptr;
};

class CAgreementDlg : public CDialog {
public:
    explicit CAgreementDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The agreement text, or the error text when it cannot be read.
    static CString LoadAgreement();
};
