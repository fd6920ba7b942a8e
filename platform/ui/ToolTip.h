#pragma once
// Tool tips: the tool-tip control (a small top-level window that shows a tool's text after
// the mouse has rested on it), the tool records it keeps, the TTN_NEEDTEXT request that asks a
// window for a tool's text, and the class library's wrapper CToolTipCtrl.
//
// A window's own tips: CWnd::EnableToolTips makes the layer watch the mouse over the window;
// when it rests, the window's OnToolHitTest names the tool and, for a tool whose text is
// LPSTR_TEXTCALLBACK, the window gets WM_NOTIFY TTN_NEEDTEXT (idFrom the tool's id, or the
// control's handle with TTF_IDISHWND) to fill in the text.

#include "CommCtrl.h"
#include "Wnd.h"

#define TOOLTIPS_CLASS "tooltips_class32"

// tool flags
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
// the class library's own flags: the tip shows even while the application is not active;
// the tool is no button (no fly-by text on a press)
#define TTF_ALWAYSTIP 0x40000000L
#define TTF_NOTBUTTON 0x80000000L

// control styles
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02

// delay kinds
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

struct TOOLINFO {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;    // the window that owns the tool (and gets its notifications)
    UINT_PTR uId; // the tool's id; the tool window's handle with TTF_IDISHWND
    RECT rect;    // the tool's area in hwnd's client coordinates (not with TTF_IDISHWND)
    HINSTANCE hinst;
    LPSTR lpszText; // the text, a string id with hinst, or LPSTR_TEXTCALLBACK
    LPARAM lParam;
};
using LPTOOLINFO = TOOLINFO*;
#define TTTOOLINFO_V1_SIZE (sizeof(TOOLINFO) - sizeof(LPARAM))

// messages
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOL (WM_USER + 4)
#define TTM_DELTOOL (WM_USER + 5)
#define TTM_NEWTOOLRECT (WM_USER + 6)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLINFO (WM_USER + 8)
#define TTM_SETTOOLINFO (WM_USER + 9)
#define TTM_GETTEXT (WM_USER + 11)
#define TTM_UPDATETIPTEXT (WM_USER + 12)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_WINDOWFROMPOINT (WM_USER + 16)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_POPUP (WM_USER + 34)
#define TTM_GETCURRENTTOOL (WM_USER + 15)

// notifications
#define TTN_FIRST (0U - 520U)
#define TTN_NEEDTEXTA (TTN_FIRST - 0)
#define TTN_NEEDTEXTW (TTN_FIRST - 10)
#define TTN_NEEDTEXT TTN_NEEDTEXTA
#define TTN_GETDISPINFO TTN_NEEDTEXT
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)

// The text request: the handler sets lpszText (kept valid until the tip has read it), copies
// into szText and points lpszText there, or names a string with hinst and lpszText.
struct NMTTDISPINFO {
    NMHDR hdr;
    LPSTR lpszText;
    char szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
using TOOLTIPTEXT = NMTTDISPINFO;
using TOOLTIPTEXTA = NMTTDISPINFO;
using LPTOOLTIPTEXT = NMTTDISPINFO*;
using LPNMTTDISPINFO = NMTTDISPINFO*;
// The wide request has the same shape with 16-bit characters; the layer sends the narrow one.
struct NMTTDISPINFOW {
    NMHDR hdr;
    char16_t* lpszText;
    char16_t szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
using TOOLTIPTEXTW = NMTTDISPINFOW;

class CToolTipCtrl : public CWnd {
public:
    using CWnd::Create;
    CToolTipCtrl() = default;
    ~CToolTipCtrl() override = default;
    // The tip window, owned by parent (its notifications go there).
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tool that is a rectangle of wnd's client area (the whole client area when rect is
    // null), or, with toolId 0 and no rectangle, the window wnd itself.
    BOOL AddTool(CWnd* wnd, LPCTSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* wnd, UINT_PTR toolId = 0);
    int GetToolCount() const;
    BOOL GetToolInfo(TOOLINFO& ti, CWnd* wnd, UINT_PTR toolId = 0) const;
    void SetToolInfo(const TOOLINFO* ti);
    void UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId = 0);
    void GetText(CString& text, CWnd* wnd, UINT_PTR toolId = 0) const;
    void SetToolRect(CWnd* wnd, UINT_PTR toolId, LPCRECT rect);
    // An inactive control shows no tips.
    void Activate(BOOL activate);
    // Hands the control a mouse message of a tool's window (it watches moves and presses).
    void RelayEvent(LPMSG msg);
    void SetDelayTime(UINT delay);
    void SetDelayTime(DWORD kind, int time);
    int GetDelayTime(DWORD kind) const;
    int SetMaxTipWidth(int width);
    void Pop();
    void Popup();
    void Update();
    // Whether the tip is showing now, and its text (for tests and automation).
    BOOL IsTipShown() const;
    CString GetShownText() const;
    DICT_DECLARE_RUNTIME_CLASS(CToolTipCtrl)
};

namespace dict::ui {
void RegisterToolTipClass();
// The tip text of a command: the part of its string after the first line break (all of it
// when there is none); empty when there is no string.
CString CommandTipText(UINT id);
// The tip window the layer uses for a window's own tips (EnableToolTips), or null.
HWND ToolTipWindowOf(HWND hwnd);
} // namespace dict::ui
