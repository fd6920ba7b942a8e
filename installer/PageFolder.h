#pragma once
// The destination page: the folder the product goes into, typed or browsed for.

#include "PropSheet.h"

class CPageFolder : public CPropertyPage {
public:
    CPageFolder();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    BOOL OnQueryCancel() override;

    // The folder the browser's choice becomes: the company and product words are appended as far
    // as the chosen folder does not name them already.
    static CString BrowsedFolder(const CString& chosen, const CString& company, const CString& product);
    // TRUE for a folder text an install may go to: an absolute path below the root folder, not a
    // network path ("//host/...").
    static BOOL IsValidFolderText(const CString& text);

protected:
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()
};
