#pragma once
// The class library's form view: a view whose window is a child dialog made from a dialog
// template, with dialog data exchange and dialog keyboard navigation.

#include "View.h"

class CFormView : public CView {
public:
    explicit CFormView(UINT templateId);
    ~CFormView() override;

    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    // Moves the members into the controls (UpdateData(FALSE)).
    void OnInitialUpdate() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp = 0;
    DICT_DECLARE_RUNTIME_CLASS(CFormView)

protected:
    UINT m_nIDTemplate;
    afx_msg void OnOK() {}      // Enter and Escape do not end a form
    afx_msg void OnCancel() {}
    DECLARE_MESSAGE_MAP()
};
