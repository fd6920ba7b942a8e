#pragma once
// Control bars of a frame: the toolbar control ("ToolbarWindow32") with its TB_ messages and
// the wrapper CToolBarCtrl; the class library's bars CControlBar, CToolBar and CStatusBar that a
// frame lays out along its edges, docks, floats, shows and hides, and whose state it saves
// (CFrameWnd::EnableDocking, DockControlBar, FloatControlBar, ShowControlBar, LoadBarState,
// SaveBarState, declared in FrameWnd.h and implemented with the bars).
//
// A toolbar's button sends WM_COMMAND (its command id, BN_CLICKED) to the bar's owner, the
// frame. While the program is idle each bar asks the frame's command route for the state of
// its buttons or panes (WM_IDLEUPDATECMDUI), so the frame's ON_UPDATE_COMMAND_UI handlers
// enable, disable and check toolbar buttons as they do menu items.

#include "CommCtrl.h"
#include "FrameWnd.h"
#include "ToolTip.h"

#include <string>
#include <vector>

#define TOOLBARCLASSNAME "ToolbarWindow32"

#ifndef ID_SEPARATOR
#define ID_SEPARATOR 0
#endif
#define AFX_IDW_CONTROLBAR_FIRST 0xE800
#define AFX_IDW_CONTROLBAR_LAST 0xE8FF
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E
#define AFX_IDW_DOCKBAR_FLOAT 0xE81F
#define WM_IDLEUPDATECMDUI 0x0363

// the status bar's indicator ids
#define ID_INDICATOR_EXT 0xE700
#define ID_INDICATOR_CAPS 0xE701
#define ID_INDICATOR_NUM 0xE702
#define ID_INDICATOR_SCRL 0xE703
#define ID_INDICATOR_OVR 0xE704
#define ID_INDICATOR_REC 0xE705

// ---- control bar styles (CBRS_) ----
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_BORDER_3D 0x00800000L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_SIZE_DYNAMIC 0x0004L
#define CBRS_SIZE_FIXED 0x0002L
#define CBRS_FLOATING 0x0001L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_ORIENT_ANY (CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT)
#define CBRS_ALL 0x0040FFFFL
#define CBRS_NOALIGN 0x00000000L
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)

// ---- toolbar control ----
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20

#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define TBSTYLE_NOPREFIX 0x0020
#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_CUSTOMERASE 0x2000
#define TBSTYLE_TRANSPARENT 0x8000
#define BTNS_BUTTON TBSTYLE_BUTTON
#define BTNS_SEP TBSTYLE_SEP
#define BTNS_CHECK TBSTYLE_CHECK
#define BTNS_GROUP TBSTYLE_GROUP
#define BTNS_CHECKGROUP TBSTYLE_CHECKGROUP
#define CCS_TOP 0x0001L
#define CCS_NOMOVEY 0x0002L
#define CCS_BOTTOM 0x0003L
#define CCS_NORESIZE 0x0004L
#define CCS_NOPARENTALIGN 0x0008L
#define CCS_NODIVIDER 0x0040L

struct TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    BYTE bReserved[2];
    DWORD_PTR dwData;
    INT_PTR iString;
};
using LPTBBUTTON = TBBUTTON*;
using LPCTBBUTTON = const TBBUTTON*;

// TB_ADDBITMAP: with hInst null, nID is the HBITMAP of the images side by side.
struct TBADDBITMAP {
    HINSTANCE hInst;
    UINT_PTR nID;
};

#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_ISBUTTONINDETERMINATE (WM_USER + 13)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBITMAP (WM_USER + 19)
#define TB_ADDBUTTONS (WM_USER + 20)
#define TB_INSERTBUTTON (WM_USER + 21)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_GETITEMRECT (WM_USER + 29)
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_GETTOOLTIPS (WM_USER + 35)
#define TB_SETTOOLTIPS (WM_USER + 36)
#define TB_SETPARENT (WM_USER + 37)
#define TB_SETCMDID (WM_USER + 42)
#define TB_GETBITMAP (WM_USER + 44)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_GETRECT (WM_USER + 51)
#define TB_SETSTYLE (WM_USER + 56)
#define TB_GETSTYLE (WM_USER + 57)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_HITTEST (WM_USER + 69)
#define TB_SETEXTENDEDSTYLE (WM_USER + 84)
#define TB_GETEXTENDEDSTYLE (WM_USER + 85)
#define TBSTYLE_EX_DRAWDDARROWS 0x00000001

// ---- the class library's toolbar button styles (the state in the high word) ----
#define TBBS_BUTTON MAKELONG(TBSTYLE_BUTTON, 0)
#define TBBS_SEPARATOR MAKELONG(TBSTYLE_SEP, 0)
#define TBBS_CHECKBOX MAKELONG(TBSTYLE_CHECK, 0)
#define TBBS_GROUP MAKELONG(TBSTYLE_GROUP, 0)
#define TBBS_CHECKGROUP MAKELONG(TBSTYLE_CHECKGROUP, 0)
#define TBBS_CHECKED MAKELONG(0, TBSTATE_CHECKED)
#define TBBS_PRESSED MAKELONG(0, TBSTATE_PRESSED)
#define TBBS_DISABLED MAKELONG(0, TBSTATE_ENABLED)
#define TBBS_INDETERMINATE MAKELONG(0, TBSTATE_INDETERMINATE)
#define TBBS_HIDDEN MAKELONG(0, TBSTATE_HIDDEN)
#define TBBS_WRAPPED MAKELONG(0, TBSTATE_WRAP)

// ---- the class library's status bar pane styles ----
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS SBT_NOBORDERS
#define SBPS_POPOUT SBT_POPOUT
#define SBPS_OWNERDRAW 0x1000
#define SBPS_DISABLED 0x04000000
#define SBPS_STRETCH 0x08000000

namespace dict::ui {
void RegisterToolBarClass();
} // namespace dict::ui

class CToolBarCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL EnableButton(int id, BOOL enable = TRUE);
    BOOL CheckButton(int id, BOOL check = TRUE);
    BOOL PressButton(int id, BOOL press = TRUE);
    BOOL HideButton(int id, BOOL hide = TRUE);
    BOOL Indeterminate(int id, BOOL indeterminate = TRUE);
    BOOL IsButtonEnabled(int id) const;
    BOOL IsButtonChecked(int id) const;
    BOOL IsButtonPressed(int id) const;
    BOOL IsButtonHidden(int id) const;
    BOOL SetState(int id, UINT state);
    int GetState(int id) const;
    // Adds images from a bitmap resource or a bitmap: count images side by side.
    int AddBitmap(int count, UINT bitmapId);
    int AddBitmap(int count, HBITMAP bitmap);
    BOOL AddButtons(int count, const TBBUTTON* buttons);
    BOOL InsertButton(int index, const TBBUTTON* button);
    BOOL DeleteButton(int index);
    BOOL GetButton(int index, TBBUTTON* button) const;
    int GetButtonCount() const;
    UINT CommandToIndex(UINT id) const;
    BOOL GetItemRect(int index, LPRECT rect) const;
    BOOL GetRect(int id, LPRECT rect) const;
    void SetButtonStructSize(int size);
    BOOL SetButtonSize(CSize size);
    BOOL SetBitmapSize(CSize size);
    CSize GetButtonSize() const;
    void AutoSize();
    // The button at a client point: its index, or a negative number when none.
    int HitTest(LPPOINT pt) const;
    CToolTipCtrl* GetToolTips() const;
    void SetToolTips(CToolTipCtrl* tips);
    void SetOwner(CWnd* owner);
    CImageList* SetImageList(CImageList* list);
    DWORD SetExtendedStyle(DWORD exStyle);
    DWORD GetExtendedStyle() const;
    DWORD GetStyle() const;
    void SetStyle(DWORD style);
    DICT_DECLARE_RUNTIME_CLASS(CToolBarCtrl)
};

class CControlBar : public CWnd {
public:
    CControlBar();
    ~CControlBar() override;

    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD style);
    // The sides the bar may dock to (CBRS_ALIGN_ bits; CBRS_FLOAT_MULTI).
    void EnableDocking(DWORD dockStyle);
    BOOL IsFloating() const;
    // Shown: the bar's window is visible (in its frame or floating).
    BOOL IsVisible() const;
    CFrameWnd* GetDockingFrame() const;
    // The frame's side the bar is on: an AFX_IDW_DOCKBAR_ id, 0 when not docked.
    UINT GetDockBarID() const { return m_nDockBarID; }
    // The size the bar wants: across its frame's side (stretch) or only as long as its content.
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
    // Asks target for the state of the bar's items.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

    BOOL m_bAutoDelete = FALSE;
    DWORD m_dwStyle = 0;     // CBRS_ styles
    DWORD m_dwDockStyle = 0; // where it may dock
    CFrameWnd* m_pDockSite = nullptr;
    UINT m_nDockBarID = 0;
    int m_cxLeftBorder = 6, m_cxRightBorder = 0, m_cyTopBorder = 2, m_cyBottomBorder = 2;
    DICT_DECLARE_RUNTIME_CLASS(CControlBar)

    // Dragging with the mouse (on the bar, not on one of its buttons): let go near a side of
    // the frame the bar may dock to, it docks there; elsewhere it floats where it was let go.
    // A double click floats a docked bar and docks a floating one where it was last docked.
    // The side of the frame under a screen point (an AFX_IDW_DOCKBAR_ id), 0 for none.
    UINT DockSideAt(POINT screen) const;
    UINT m_nLastDockBarID = 0;

protected:
    bool m_bDragging = false;
    POINT m_ptDragStart{0, 0}; // screen
    void EndDrag(POINT screen);
    void ShowDragOutline(POINT screen);
    // Splits the CBRS_ bits of a creation style from the window's own; registers the bar.
    DWORD TakeBarStyle(DWORD style);
    void JoinFrame(CWnd* parent);
    friend class CFrameWnd;
};

class CToolBar : public CControlBar {
public:
    using CWnd::Create;
    CToolBar();
    ~CToolBar() override;

    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect borders = CRect(0, 0, 0, 0),
                  UINT id = AFX_IDW_TOOLBAR);
    // The buttons and images of a toolbar resource (the bitmap of the same id).
    BOOL LoadToolBar(UINT id);
    BOOL LoadToolBar(LPCTSTR name);
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCTSTR name);
    BOOL SetBitmap(HBITMAP bitmap);
    // Buttons for the ids (ID_SEPARATOR gives a separator); images in order. Null ids: count
    // empty separators, to be filled with SetButtonInfo.
    BOOL SetButtons(const UINT* ids, int count);
    // Button size (image size + 7 x 6 at least) and image size.
    void SetSizes(SIZE button, SIZE image);
    void SetHeight(int height);
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    void GetItemRect(int index, LPRECT rect) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
    void SetButtonInfo(int index, UINT id, UINT style, int image);
    int GetCount() const;
    CToolBarCtrl& GetToolBarCtrl() const;

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;
    DICT_DECLARE_RUNTIME_CLASS(CToolBar)

protected:
    mutable CToolBarCtrl m_ctrl; // the same window seen as its control
    CSize m_sizeButton{23, 22}, m_sizeImage{16, 16};
    HBITMAP m_hBitmap = nullptr;
};

class CStatusBar : public CControlBar {
public:
    using CWnd::Create;
    CStatusBar();
    ~CStatusBar() override;

    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                  UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id; a pane's text starts as the string of its id (ID_SEPARATOR: empty).
    // The first pane stretches when its id is ID_SEPARATOR.
    BOOL SetIndicators(const UINT* ids, int count);
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    void GetItemRect(int index, LPRECT rect) const;
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    UINT GetPaneStyle(int index) const;
    void SetPaneStyle(int index, UINT style);
    CString GetPaneText(int index) const;
    void GetPaneText(int index, CString& text) const;
    BOOL SetPaneText(int index, LPCTSTR text, BOOL update = TRUE);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    CStatusBarCtrl& GetStatusBarCtrl() const;

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DICT_DECLARE_RUNTIME_CLASS(CStatusBar)

protected:
    struct Pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0; // pixels, without the border
        std::string text;
    };
    std::vector<Pane> m_panes;
    mutable CStatusBarCtrl m_ctrl;
    // Tells the control the panes' right edges from their widths and the bar's width.
    void UpdateParts();
    friend class CStatusCmdUI;
};
