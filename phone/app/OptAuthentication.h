#pragma once
// The "Authentication" page of the configuration sheet: whether callers log in or are taken as
// the anonymous user, and the anonymous user's own settings (name, limits, the three "Use
// default" switches with their dialogs, priority). The anonymous user is edited only here.

#include "OptionPage.h"
#include "UserPrm.h"

class COptAuthentication : public OptionPage {
public:
    explicit COptAuthentication(COpt* sheet);

    void ReadParam() override;
    void FillControls() override;
    void SetStates() override;
    void RestoreDefault() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;
    void ShowPage(int cmd) override;
    void DoDataExchange(CDataExchange* dx) override;

    int GetAuthType() const { return m_authType; }
    const CUserPrm& GetAnonym() const { return m_anon; }
    BOOL HasAnonym() const { return m_hasAnon; }

protected:
    afx_msg void OnAuthClicked(UINT id);
    afx_msg void OnButton(UINT id);
    afx_msg void OnTextChanged(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    static bool SameValues(const CUserPrm& a, const CUserPrm& b);
    // The type the two radio buttons give.
    int RadioAuthType() const;
    int RadioPriority() const;
    void EnableRule();

    int m_authType = 1;
    BOOL m_hasAnon = FALSE;
    CUserPrm m_anon; // the anonymous user's own values (not the ones in force)
    int m_saveModeType = 1;
    int m_saveLastLevel = 0;
    int m_fnRuleType = 1;
    BOOL m_filling = FALSE;
};
