#pragma once
// The "Folders" page: the temporary folder and the root folder of all recordings. A folder that
// does not exist is created on the administrator's word before the page can be left.

#include "OptionPage.h"

class COptFold : public OptionPage {
public:
    explicit COptFold(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;

    const CString& GetFoldRoot() const { return m_foldRoot; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnEditChange(UINT id);
    afx_msg void OnBrowse(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    BOOL CheckOne(CString& folder, const char* option, int editId, BOOL emptyTakesDefault);

    CString m_foldTemp;
    CString m_foldRoot;
};
