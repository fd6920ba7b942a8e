#pragma once
// The pages that decide how callers' recordings are named, grouped and protected: "File name
// rules", "Save mode", "Access authorities" and "Password setting". Three settings exclude each
// other ("Save calls as one file" with "Use file name template" or with access to every recording
// of the user's folder); each page takes its siblings' values live when they are shown, else from
// the Options store, and keeps the settings apart when it is shown.

#include "FNFrmt.h"
#include "FnTemplate.h"
#include "OptionPage.h"

class COptFnRule : public OptionPage {
public:
    explicit COptFnRule(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnOKExt() override;
    void ShowPage(int cmd) override;

    int GetFnRuleType() const { return m_fnRuleType; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnRule();
    afx_msg void OnFormatSpec();
    afx_msg void OnTemplSpec();
    DECLARE_MESSAGE_MAP()

private:
    void TakeSiblings();
    void ShowExample();
    void ReadPrompts(CRegData& store, TemplPrompts& prompts, BOOL defaults);

    int m_fnRuleType = 1;
    CString m_templ;
    TemplPrompts m_prompts{};
    CFNFrmt m_frmt;
    int m_saveModeType = 1;
    CString m_foldRoot;
    BOOL m_templValid = TRUE;
};

class COptSaveMode : public OptionPage {
public:
    explicit COptSaveMode(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;
    void ShowPage(int cmd) override;

    int GetSaveModeType() const { return m_saveModeType; }
    int GetSaveLastLevel() const { return m_saveLastLevel; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnMode();
    afx_msg void OnKind();
    afx_msg void OnPriority();
    afx_msg void OnEditChange(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    int ModeFromRadios() const;
    int KindFromRadios() const;
    void EnableKinds();
    BOOL Differs(CRegData& store, BOOL defaults);

    int m_saveModeType = 1, m_saveFileType = 1, m_saveModeTypeRead = 1, m_askPriority = 0;
    int m_saveFileCall = 1, m_saveFileSize = 1, m_saveFileTime = 1, m_saveLastLevel = 1;
    int m_accessType = 2, m_fnRuleType = 1;
};

class COptAccess : public OptionPage {
public:
    explicit COptAccess(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnOKExt() override;
    void ShowPage(int cmd) override;

    int GetAccessType() const;

protected:
    afx_msg void OnScope();
    afx_msg void OnAuthority();
    DECLARE_MESSAGE_MAP()

private:
    int UpdateTypeFromRadios() const;

    int m_accessType = 2, m_accessUpdateType = 1, m_saveModeType = 1;
};

class COptPassword : public OptionPage {
public:
    explicit COptPassword(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnType(UINT id);
    afx_msg void OnEditChange(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    int TypeFromRadios() const;
    void ClickType(int type);

    CString m_global;
    int m_type = 1;
    int m_invId = 3;
    int m_shownType = 1; // the type the radios showed before the last click
};

// The value of a sibling page when it is live, else the stored one.
int SiblingSaveModeType(COpt* sheet);
int SiblingSaveLastLevel(COpt* sheet);
int SiblingFnRuleType(COpt* sheet);
int SiblingAccessType(COpt* sheet);
CString SiblingFoldRoot(COpt* sheet);
