#pragma once
// The base of the dialogs that embed one child page (the user windows): Tab and Shift+Tab move the
// focus between the container's own controls and the page, the container owns the page, and the
// page tells the container of changes through the notification operations below.
//
// EmbeddedPageKeys holds the keyboard rules of a page that sits inside another window (an
// embedded page, an option page of the configuration sheet): Enter and Esc act on the container,
// and Tab leaves the page at its ends.

#include "Dialog.h"
#include "WinTypes.h"

class CUserPrm;

class CDlgContainer : public CDialog {
public:
    explicit CDlgContainer(UINT templateId, CWnd* parent = nullptr);
    ~CDlgContainer() override;

    BOOL PreTranslateMessage(MSG* msg) override;

    // Called by the embedded page when the user changes a value of the record it shows.
    virtual void OnChangeName(LPCTSTR name);
    virtual void OnChangeIsTime(BOOL on);
    virtual void OnChangeIsSize(BOOL on);
    virtual void OnChangeIsAlDef(BOOL on);
    virtual void OnChangeIsCopyDef(BOOL on);
    virtual void OnChangeIsFfnDef(BOOL on);
    // 1 use default, 2 allow, 3 do not allow
    virtual void OnChangePriority(int type);
    virtual void OnChangePrm();
    // Whether the record's values are unique among the records the container holds.
    virtual BOOL CheckUniquePrm(CUserPrm* prm);

    CDialog* GetPage() const { return m_page; }

protected:
    // Puts the page (owned from here on, its window already created as a child of this one) on the
    // hidden placeholder control's rectangle and shows it.
    void PlacePage(CDialog* page, int placeholderId);

    int m_afterPageId = IDOK;
    int m_beforePageId = IDCANCEL;
    CDialog* m_page = nullptr;
};

// The control a key message is about: its own window or, for a child of a control (the edit field
// of a combo box), that control.
HWND KeyControlOf(HWND dlg, HWND hwnd);

// The container's side of the tab ring, for its PreTranslateMessage: Tab on the control before the
// page goes to the page's first tab stop, Shift+Tab on the control after it to the page's last.
// TRUE when the message was consumed.
BOOL ContainerTabKeys(HWND container, HWND page, int afterId, int beforeId, MSG* msg);

// The keyboard rules of a page inside a container window, for the page's PreTranslateMessage:
// TRUE when the message was consumed. afterId and beforeId (null: no tab rules) are the ids of the
// container's controls that follow and precede the page in the tab order.
BOOL EmbeddedPageKeys(CDialog& page, HWND container, const int* afterId, const int* beforeId, MSG* msg);
