#pragma once
// "Specify file name format": edits a copy of a file-name format (the global one or a user's) with
// an example path that follows every change; the caller's record changes only on an accepted OK.
// Read-only, it only shows the format.

#include "BaseDlg.h"
#include "FNFrmt.h"

class CFNFrmtDlg : public CBaseDlg {
public:
    CFNFrmtDlg(CFNFrmt* frmt, BOOL readOnly, CWnd* parent = nullptr);
    ~CFNFrmtDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    const CFNFrmt& GetEdited() const { return m_edit; }

protected:
    afx_msg void OnChange(UINT id);
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowValues();
    void SetStates();
    void ShowExample();
    // The digit fields in range; FALSE with the message and the focus on the failing field.
    BOOL Validate();

    HBITMAP m_browse = nullptr, m_browseDis = nullptr;
    CFNFrmt m_edit;
    CFNFrmt* m_frmt;
    int m_failedId = 0;
    BOOL m_initialized = FALSE;
    BOOL m_readOnly;
};
