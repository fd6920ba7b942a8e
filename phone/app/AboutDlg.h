#pragma once
// The About dialog: the product title with its build, the maker's notice and a link label with
// the maker's web address, which the shell opens when it is clicked.

#include "Dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

protected:
    afx_msg void OnLinkClicked();
    afx_msg LRESULT OnMessLink(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    CString m_address;
};
