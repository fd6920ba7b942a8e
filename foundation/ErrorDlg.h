#pragma once
// The error report window: an icon, the message, a Close button, and on request the full
// report in a fixed-pitch box with buttons that copy it to the clipboard and mail it to
// the maker's support address.

#include "CString.h"
#include "Dialog.h"

#include <string>

class CErrorDlg : public CDialog {
public:
    CErrorDlg(CWnd* owner, LPCTSTR title, LPCTSTR message, LPCTSTR report, HMODULE mapiModule, DWORD flags);
    ~CErrorDlg() override;

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    // The text copied and mailed: the message and the report between lines of 30 hyphens.
    CString GetReportText() const;
    // TRUE when mail took the message (sent or cancelled by the user).
    BOOL SendMapiMail();

    afx_msg void OnDetails();
    afx_msg void OnCopy();
    afx_msg void OnSendMail();

    // The support address the mail and the mailto link go to (a setting).
    static CString SupportAddress();
    // The address of the text of errorreport.conf (control characters give none).
    static CString SupportAddressOf(const std::string& text);

    CWnd m_icon, m_message, m_details, m_closeButton, m_detailsButton, m_mailButton, m_copyButton;
    CString m_title, m_messageText, m_reportText;
    HMODULE m_mapiModule;
    BOOL m_mapiLoaded = FALSE;
    DWORD m_flags;
    CRect m_collapsedRect, m_expandedRect;
    DLGTEMPLATE m_template{};
    BYTE m_templateBytes[24]{};

protected:
    DECLARE_MESSAGE_MAP()
};

// Builds the report window and runs it modally; returns when the user closes it.
void ShowErrorDlg(CWnd* owner, LPCTSTR title, LPCTSTR message, LPCTSTR report, HMODULE mapiModule, DWORD flags);
