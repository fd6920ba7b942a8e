#pragma once
// The class library's frame window: a top-level window with a menu bar, a status bar slot
// and the views that fill its client area. LoadFrame builds it from the resources of one
// id: the title (string table), the menu, the accelerator table and the icon.

#include "CString.h"
#include "RuntimeClass.h"
#include "Wnd.h"

#include <vector>

class CView;
class CFrameWnd;
class CControlBar;

// The framework's own messages and child-window ids.
#define WM_SETMESSAGESTRING 0x0362
#define WM_INITIALUPDATE 0x0364
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_PANE_FIRST 0xE900
#define FWS_ADDTOTITLE 0x00008000L

// What a frame is to create inside itself.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
    CView* m_pLastView = nullptr;
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    static const CRect rectDefault;

    using CWnd::Create;
    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCTSTR menuName = nullptr,
                DWORD exStyle = 0, CCreateContext* context = nullptr);
    // Creates the frame from the resources of id: title, menu, accelerators and icon.
    virtual BOOL LoadFrame(UINT idResource, DWORD defaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);
    // Creates the view the context names, as a child with this id.
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    // Sends the initial update to every view and makes the first pane the active view;
    // shows the frame when asked to.
    virtual void InitialUpdateFrame(void* document, BOOL makeVisible);
    virtual void ActivateFrame(int cmdShow = -1);

    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view, BOOL notify = TRUE);
    // Lays the status bar (id AFX_IDW_STATUS_BAR) along the bottom and the first pane over the rest.
    virtual void RecalcLayout(BOOL notify = TRUE);
    // The text of the status bar, when the frame has one.
    void SetMessageText(LPCTSTR text);
    void SetMessageText(UINT id);
    CWnd* GetMessageBar();

    // Control bars (ControlBar.h; implemented in ControlBar.cpp): the sides bars may dock to
    // (CBRS_ALIGN_ bits), docking a bar to a side (an AFX_IDW_DOCKBAR_ id; 0: the first side
    // both allow), floating it in a small window of its own at a screen point, showing or
    // hiding it, and the bars' saved state (side, floating place, visibility) in the
    // application's profile section.
    void EnableDocking(DWORD dockStyle);
    void DockControlBar(CControlBar* bar, UINT dockBarId = 0, LPCRECT rect = nullptr);
    void FloatControlBar(CControlBar* bar, CPoint point, DWORD style = 0x2000L /* CBRS_ALIGN_TOP */);
    void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
    CControlBar* GetControlBar(UINT id) const;
    void LoadBarState(LPCTSTR profileName);
    void SaveBarState(LPCTSTR profileName) const;
    // Asks every bar for the state of its items (the idle update).
    void UpdateControlBars();
    std::vector<CControlBar*> m_listControlBars;
    DWORD m_dwDockStyle = 0;

    void SetTitle(LPCTSTR title);
    CString GetTitle() const { return m_strTitle; }
    virtual void OnUpdateFrameTitle(BOOL addToTitle);

    HACCEL m_hAccelTable = nullptr;
    // The object is deleted when its window is gone (frames are made with new); an owner
    // that keeps the object elsewhere clears it.
    BOOL m_bAutoDelete = TRUE;
    BOOL m_bAutoMenuEnable = TRUE;  // menu items without a handler are greyed
    UINT m_nIDHelp = 0;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    void PostNcDestroy() override;
    DICT_DECLARE_RUNTIME_CLASS(CFrameWnd)

protected:
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);

    CString m_strTitle;
    CView* m_pViewActive = nullptr;
    HMENU m_hMenuDefault = nullptr;
    HICON m_hIcon = nullptr;
    DECLARE_MESSAGE_MAP()

private:
    CCreateContext* m_pCreating = nullptr;  // the context of the creation under way
    // Lays the bars along the sides of the client rectangle and takes their room from it.
    void RepositionControlBars(CRect& client);
    bool m_ownsAccel = false;
};

// The frame a window sits in (itself when it is one), or null.
CFrameWnd* GetParentFrameOf(const CWnd* wnd);
