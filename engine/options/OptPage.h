#pragma once
// The base of every page of the Options sheet: a child dialog in the sheet's page area that
// sets itself up once, loads its values on its first display, counts as modified after the
// first change, checks and saves into the sheet's working copy and restores its defaults.
// A plain COptPage shows the "no device" templates.

#include "Dialog.h"

class COpt;
class CAppOptProf;

class COptPage : public CDialog {
public:
    explicit COptPage(UINT templateId);
    ~COptPage() override;

    // The page's own operations; the base does what a page without values needs.
    virtual void RestoreDefaults();
    virtual BOOL IsDefault();
    virtual void UpdateControls() {}
    // The page's values taken with their checks (TRUE at once when unmodified).
    virtual BOOL Validate() { return ValidateData(); }
    virtual BOOL Save() { return TRUE; }
    virtual void OnActivate() {}
    virtual void InitPage() {}
    virtual void Load() {}
    virtual void OnShow(int /*cmd*/) {}

    // Called by the sheet: SW_SHOW for the page shown, SW_HIDE for the page left.
    void Show(int cmd);
    // A value of the page changed.
    void SetModified();
    // "Restore default" is enabled exactly while the page differs from its defaults.
    void UpdateRestoreDefault();
    // Handlers pages bind to their controls: take the values, mark modified, enabling rules.
    void OnValueChanged();
    // A ready Validate: the values taken with their checks (TRUE at once when unmodified).
    BOOL ValidateData();
    // Keeps the focus where it is (after a refused check) or moves it one control back.
    void KeepFocus();
    void FocusPrevious();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    COpt* GetSheet() const { return m_pSheet; }
    CAppOptProf& Work() const;

    CString m_strError;
    BOOL m_bLoaded = FALSE;
    BOOL m_bModified = FALSE;

protected:
    // The image of a sheet's button picture for the control's enabled state.
    void SetButtonImage(int id, int picture);
    // A picture of the program's resources (transparent background when `transparent`).
    static HBITMAP LoadPicture(UINT id, BOOL transparent);
    // A picture into a static picture control (null clears it); the old image is released.
    void SetStaticPicture(int id, HBITMAP bitmap);
    // Shows or hides a control when the template has it.
    void ShowItem(int id, BOOL show);
    void EnableItem(int id, BOOL enable);
    // The text of a drop-down list's entry ("" for none).
    CString ComboText(int id, LRESULT index) const;
    // Lets the user pick a folder, starting at `folder`; TRUE with the choice in it.
    BOOL BrowseForFolder(CString& folder, UINT titleId);
    BOOL HasItem(int id) const { return GetDlgItem(id) != nullptr; }
    afx_msg void OnRestoreDefault();
    afx_msg void OnDestroy();
    afx_msg void OnSetModified() { SetModified(); }
    afx_msg void OnValueChangedCmd() { OnValueChanged(); }
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_bInitialized = FALSE;
    HFONT m_captionFont = nullptr;
    COpt* m_pSheet = nullptr;
};

// The operations of a page with values of its own, declared (public) in the page's class and
// defined by each page: it loads its values from the sheet's working copy, exchanges them with
// its controls, saves them, restores and compares their defaults and keeps its controls'
// enabled states. A page that checks more than the exchange does declares its Validate too.
#define DECLARE_OPT_PAGE_VALUES()                                                                            \
public:                                                                                                      \
    void Load() override;                                                                                    \
    void DoDataExchange(CDataExchange* dx) override;                                                         \
    BOOL Save() override;                                                                                    \
    void RestoreDefaults() override;                                                                         \
    BOOL IsDefault() override;                                                                               \
    void UpdateControls() override

// The dialogs' font in bold, for section and page names (the caller deletes it).
HFONT BoldDialogFont();

// The length check of a number edit: the value rounded to `decimals` and written as its digits
// alone (no sign, no point) may not be longer than `chars`; when the value goes into the control
// the same count limits what can be typed.
void DDV_FixedDigits(CDataExchange* dx, double value, int decimals, int chars);
