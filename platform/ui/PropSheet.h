#pragma once
// The class library's property sheet and its pages, also as a wizard.
//
// A sheet is a modal dialog holding one page at a time: with tabs and OK, Cancel and
// Apply in the ordinary mode; with Back, Next (or Finish) and Cancel in wizard mode. A page
// is a child dialog made from its template the first time it is shown (OnInitDialog), and
// hears of its life through the virtual calls below: OnSetActive when it is shown,
// OnKillActive when it is left (FALSE keeps it), OnWizardNext / OnWizardBack (0: the
// neighbour, -1: stay, else the template id of the page to go to), OnWizardFinish (FALSE
// keeps the sheet open), OnQueryCancel (FALSE keeps it open), OnOK / OnApply and OnCancel /
// OnReset. A wizard that ends with Finish returns ID_WIZFINISH from DoModal.

#include "Dialog.h"

#include <vector>

#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLE (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETFINISHTEXT (WM_USER + 121)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_SETCURSELID (WM_USER + 114)

#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_WIZARD 0x00000020
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_HASHELP 0x00000200
#define PSH_WATERMARK 0x00008000
#define PSH_HEADER 0x00080000
#define PSH_WIZARD97 0x01000000

#define PSP_DEFAULT 0x00000000
#define PSP_USETITLE 0x00000008
#define PSP_HASHELP 0x00000020
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000

struct PROPSHEETHEADER {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    HICON hIcon;
    LPCSTR pszCaption;
    UINT nPages;
    UINT nStartPage;
    HBITMAP hbmWatermark;
    HBITMAP hbmHeader;
};

struct PROPSHEETPAGE {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    LPCSTR pszTemplate;
    LPCSTR pszTitle;
    LPARAM lParam;
    LPCSTR pszHeaderTitle;
    LPCSTR pszHeaderSubTitle;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    ~CPropertyPage() override;

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual void OnOK() override;
    virtual void OnCancel() override;
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel();
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    virtual BOOL OnWizardFinish();
    // Marks the page changed (enables Apply); the sheet applies it with the others.
    void SetModified(BOOL changed = TRUE);
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);

    PROPSHEETPAGE m_psp{};
    CString m_strCaption;
    // The sheet the page is in (null before it is added).
    CPropertySheet* GetSheet() const { return m_pSheet; }
    DICT_DECLARE_RUNTIME_CLASS(CPropertyPage)

protected:
    // Enter and Escape in a page are the sheet's default and cancel buttons.
    afx_msg void OnEnterKey();
    afx_msg void OnEscapeKey();
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertySheet;
    BOOL CreatePage(CPropertySheet* sheet);
    CPropertySheet* m_pSheet = nullptr;
    BOOL m_bChanged = FALSE;
    BOOL m_bFirstSetActive = TRUE;
};

class CPropertySheet : public CDialog {
public:
    CPropertySheet();
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void Construct(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    void Construct(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    void AddPage(CPropertyPage* page);
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(LPCTSTR title, UINT style = 0);
    void SetWizardMode();
    BOOL IsWizard() const;
    void SetWizardButtons(DWORD flags);
    void SetFinishText(LPCTSTR text);
    void PressButton(int button);
    void EndDialog(int result);

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    PROPSHEETHEADER m_psh{};
    DICT_DECLARE_RUNTIME_CLASS(CPropertySheet)

protected:
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyPage;
    void Layout();
    void ShowWizardButtons();
    // Leaves the active page for index (KillActive, SetActive; a page that refuses the
    // activation passes it on in the direction of travel).
    BOOL Activate(int index, int direction);
    void Next();
    void Back();
    void Finish();
    void Ok();
    bool Apply();
    void Cancel();
    void PageChanged(CPropertyPage* page, BOOL changed);

    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    CString m_strCaption;
    DWORD m_wizButtons = PSWIZB_NEXT;
    CString m_finishText;
    DLGTEMPLATE m_template{};
    void* m_tabs = nullptr;  // the tab bar (ordinary mode)
    RECT m_pageRect{};
};
