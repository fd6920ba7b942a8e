#pragma once
// The user property page: one user record shown in a container window (the user accounts window
// or the user properties dialog) and edited there. The page never owns the record; it tells the
// container of every change through the container's notification operations.

#include "BaseDlg.h"

class CDlgContainer;
class CUserPrm;

class CPropUserDlg : public CBaseDlg {
public:
    // afterId and beforeId: the container's controls that follow and precede the page.
    CPropUserDlg(CDlgContainer* container, const int* afterId, const int* beforeId);

    // Creates the page's window as a child of the container.
    BOOL CreatePage();
    // Shows a record (editable or read-only), or clears and disables the page.
    void ShowUser(CUserPrm* prm, BOOL readOnly);
    // Checks the record shown before the container changes the selection, adds or applies.
    BOOL CheckCurPrm();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void DoDataExchange(CDataExchange* dx) override;
    // Enter and Esc belong to the container.
    void OnOK() override {}
    void OnCancel() override {}

    CUserPrm* GetShown() const { return m_prm; }

    // The hint beside the password for a password type (2 none, 3 one for all), the shared
    // password masked with a mask of fixed length.
    static CString PasswordHint(int passwordType);

protected:
    afx_msg void OnNameChanged();
    afx_msg void OnIdChanged();
    afx_msg void OnValueChanged();
    afx_msg void OnIsTime();
    afx_msg void OnIsSize();
    afx_msg void OnDefault(UINT id);
    afx_msg void OnPriority(UINT id);
    afx_msg void OnCustomize(UINT id);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    void EnableStep(BOOL on);
    void SetCustomizeStates();
    // Reads every control into the record with its range checks (FALSE: refused, message shown).
    BOOL ReadControls();
    // After a click: read the controls and tell the container that something changed.
    void AfterClick();
    BOOL Editable() const { return m_prm && !m_readOnly && !m_filling; }

    CDlgContainer* m_container;
    const int* m_afterId;
    const int* m_beforeId;
    CUserPrm* m_prm = nullptr;
    BOOL m_readOnly = FALSE;
    BOOL m_filling = FALSE;
    int m_passwordType = 1;
    int m_saveModeType = 1;
    int m_saveLastLevel = 0;
    int m_fnRuleType = 1;
};
