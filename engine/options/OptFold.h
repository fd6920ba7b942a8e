#pragma once
// The "Folders" page: the folder of temporary files and the default folder of the file
// dialogs (the one used last, or a fixed one). A typed folder that does not exist is created
// when the sheet saves, if the user wants it.

#include "OptPage.h"

class COptFold : public COptPage {
public:
    COptFold();
    DECLARE_OPT_PAGE_VALUES();
    BOOL Validate() override;
    void InitPage() override;

    // One folder of the page: as edited, as stored, last asked about, to be created.
    struct Folder {
        CString value;
        CString stored;
        CString asked;
        BOOL create = FALSE;
    };
    Folder m_temp;
    Folder m_this;
    int m_type = 0;
    int m_typeStored = 0;

protected:
    afx_msg void OnTypeClicked();
    afx_msg void OnBrowseTemp();
    afx_msg void OnBrowseThis();
    DECLARE_MESSAGE_MAP()
};

// Asks whether to create a folder that does not exist, in the wording for where the focus is
// (on the sheet's OK or Apply: now; elsewhere: when the dialog closes).
int AskCreateFolder(COptPage* page, const CString& folder, UINT buttons);
// Creates a folder the user asked for; on failure the page's error text names it.
BOOL CreateAskedFolder(COptPage* page, const CString& folder, int focusId);
