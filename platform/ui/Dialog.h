#pragma once
// The class library's dialog: modal (DoModal) and modeless (Create), from a dialog
// template of the program's resources or from an in-memory template.

#include "Wnd.h"

class CDialog : public CWnd {
public:
    using CWnd::Create;
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // modeless
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);
    // modal over an in-memory template (the template stays the caller's)
    BOOL InitModalIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* ctl);
    void SetDefID(UINT id);
    DWORD GetDefID() const;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
    DICT_DECLARE_RUNTIME_CLASS(CDialog)

protected:
    DECLARE_MESSAGE_MAP()
};

// The dialog procedure of the class library's dialogs.
INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
