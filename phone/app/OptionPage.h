#pragma once
// The base of the configuration sheet's pages. A page reads its values and sets up its controls on
// its first show, tells the sheet of every change (for the Apply button), checks itself before it
// is left and stores its values in the sheet's apply step; a page that was never shown stores
// nothing. Each page has a bold banner in place of its title label, a "Restore default" button,
// and the keyboard ring with the sheet (Enter is the sheet's OK, Esc its Cancel, Tab leaves the
// page at its ends).

#include "BaseDlg.h"
#include "CString.h"
#include "Gdi.h"
#include "foundation/GradCaption.h"

#include <vector>

class COpt;

class OptionPage : public CBaseDlg {
public:
    OptionPage(UINT templateId, COpt* sheet);
    ~OptionPage() override;

    // Puts every value of the page back to its store default, shows it, calls OnModified.
    virtual void RestoreDefault();
    // Enables the controls from the current values (and "Restore default" while a value differs
    // from its default).
    virtual void SetStates();
    // One-time set-up of the controls (lists, ranges, radio buttons) from the values.
    virtual void FillControls();
    // Reads the page's values from the stores (or from the values in force).
    virtual void ReadParam();
    // TRUE when a shown value differs from what is stored.
    virtual BOOL IsModified();
    // Checks the page before it is left or applied; shows its own message and puts the focus on
    // the faulty field.
    virtual BOOL OnKillActive();
    // Stores the page's values and carries out their effects; FALSE stops the apply.
    virtual BOOL OnOKExt();
    // First-show set-up, then shows or hides the window (SW_SHOW, SW_HIDE).
    virtual void ShowPage(int cmd);

    // Every page calls it after any change of a value.
    void OnModified();
    // Creates the page's window as a child of the sheet (from an empty template when the program
    // has none of that id).
    BOOL CreatePage(CWnd* parent);

    BOOL IsRead() const { return m_read; }
    BOOL IsFilled() const { return m_filled; }
    // Read and filled: the page's members hold the values the user sees.
    BOOL IsLive() const { return m_read && m_filled; }
    COpt* GetSheet() const { return m_sheet; }
    UINT GetTemplateId() const { return m_nIDTemplate; }
    const CString& GetApplyError() const { return m_applyError; }
    void ClearApplyError() { m_applyError.Empty(); }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Enter and Esc inside a page belong to the sheet.
    void OnOK() override;
    void OnCancel() override;

protected:
    // Enables "Restore default".
    void EnableRestore(BOOL enable);
    // Enables a browse button and gives it its picture for that state.
    void EnableBrowse(int id, BOOL enable);
    // Shows an information text only while it applies.
    void ShowInfo(int id, BOOL show);
    afx_msg void OnRestoreDefaultCmd();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

    CString m_applyError;

private:
    COpt* m_sheet;
    CGradCaption m_banner;
    HBITMAP m_browse = nullptr;
    HBITMAP m_browseDis = nullptr;
    BOOL m_filled = FALSE;
    BOOL m_read = FALSE;
    std::vector<int> m_infoIds; // the blue information texts
};
