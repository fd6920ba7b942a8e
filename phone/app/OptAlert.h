#pragma once
// The "Alerts" page of the configuration sheet: what alerts the operator after a recording is
// saved (a sound, a pop-up, an e-mail by MAPI or SMTP), the global values of the Options store.

#include "BrowseImages.h"
#include "OptionPage.h"
#include "UserPrm.h"

class CRegOpt;

class COptAlert : public OptionPage {
public:
    explicit COptAlert(COpt* sheet);

    void ReadParam() override;
    void FillControls() override;
    void SetStates() override;
    void RestoreDefault() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The fifteen values as a store holds them, or as its defaults.
    struct Values {
        CAlertPrm alert; // TypeFile is not part of the global settings
        BOOL isLoop = FALSE;
        bool operator==(const Values& o) const;
    };
    static Values Read(CRegOpt& store, BOOL defaults);
    static void Write(CRegOpt& store, const Values& values);
    const Values& GetValues() const { return m_values; }

protected:
    afx_msg void OnButton(UINT id);
    afx_msg void OnTextChanged();
    DECLARE_MESSAGE_MAP()

private:
    void PlayRule();

    Values m_values;
    BOOL m_filling = FALSE; // the controls are being set from the values
    CBrowseImages m_images;
};
