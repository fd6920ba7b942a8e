#pragma once
// The "Copy recordings" page of the configuration sheet: the global copy of every saved recording
// to a folder and to an FTP site, and whether the original then goes.

#include "BrowseImages.h"
#include "OptionPage.h"
#include "UserPrm.h"

class CRegOpt;

class COptCopy : public OptionPage {
public:
    explicit COptCopy(COpt* sheet);

    void ReadParam() override;
    void FillControls() override;
    void SetStates() override;
    void RestoreDefault() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The eight values as a store holds them.
    static CCopyPrm Read(CRegOpt& store);
    static void Write(CRegOpt& store, const CCopyPrm& copy);
    const CCopyPrm& GetValues() const { return m_copy; }

protected:
    afx_msg void OnButton(UINT id);
    afx_msg void OnTextChanged(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    CCopyPrm m_copy;
    BOOL m_filling = FALSE; // the controls are being set from the values
    CBrowseImages m_images;
};
