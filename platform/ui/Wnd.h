/*
 * Declares the window classes and the macros that connect messages to their member functions.
 * DECLARE_MESSAGE_MAP in a class and BEGIN_MESSAGE_MAP to END_MESSAGE_MAP in its source give it a
 * static table linked to its base class's table. Each ON_ macro writes one row: what to match, how
 * to read the outcome, and a small function that casts the target back to its class and unpacks
 * wParam and lParam. CCmdTarget routes commands through the tables, CCmdUI carries an item's state
 * during an update request, and CWnd adds the window handle and the message route.
 */
#pragma once
// The class library's windows: CCmdTarget with message maps and CWnd.
//
// A message map is a table built by macros; each entry holds a small function that calls
// the handler with the message's arguments unpacked. Handlers are named with their class:
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_BN_CLICKED(IDC_GO, &CMyDlg::OnGo)
//       ON_MESSAGE(WM_USER + 5, &CMyDlg::OnJob)
//       ON_WM_TIMER()
//   END_MESSAGE_MAP()

#include "AfxTypes.h"
#include "CString.h"
#include "Object.h"
#include "WinUser.h"

#include <map>

class CCmdTarget;
class CWnd;
class CDC;
class CMenu;
class CDataExchange;
class CCmdUI;
struct TOOLINFO;

#define afx_msg
// The code of a command from a menu or an accelerator. BN_CLICKED is 0 as well, so a button's
// click also matches an ON_COMMAND row with the button's id.
#define CN_COMMAND 0
// The largest UINT. A control's code comes from a 16-bit word and is at most 65535, so the two
// cannot be confused.
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))

using AFX_PMSG = LRESULT (*)(CCmdTarget* self, WPARAM wParam, LPARAM lParam);

namespace dict::ui {
// Tells OnCmdMsg and OnNotify how to call a row's function and what its return value means.
// OnWndMsg does not look at the kind for plain window messages.
enum EntryKind : int {
    kMessage = 0,   // pfn(self, wParam, lParam) is the result
    kCommand = 1,   // a command handler; wParam carries the id
    kCommandEx = 2, // handled when pfn gives TRUE
    kUpdateUi = 3,  // lParam is the CCmdUI
    kNotify = 4,    // wParam is the NMHDR, lParam the LRESULT to set
    kNotifyEx = 5,  // as kNotify; handled when pfn gives TRUE
    kNotifyReflect = 6,  // a control's own notification, handed back to it by its parent
};
// Comes to 0xBC4E, which differs from WM_NOTIFY (0x004E), so the lookup in the parent's map passes
// over reflecting rows. OnNotify finds them in the control's map by kind and code.
constexpr UINT kReflectedNotify = 0xBC00 + 0x004E;  // the reflected WM_NOTIFY
} // namespace dict::ui
namespace dict::ui {
} // namespace dict::ui

// One row of a message map. Rows are searched in order and the first match is used, so a row for a
// single id must stand before a range that includes it if it is to win.
struct AFX_MSGMAP_ENTRY {
    // Not compared when pRegistered is set.
    UINT nMessage;
    UINT nCode;
    // First id of an inclusive range that ends at nLastID; the macros for a single id store it in
    // both. Ids are compared only for commands and notifications.
    UINT nID;
    UINT nLastID;
    int kind;
    // Null marks the closing row, where the search of a table stops.
    AFX_PMSG pfn;
    const UINT* pRegistered; // ON_REGISTERED_MESSAGE: the variable holding the message id
};

struct AFX_MSGMAP {
    // A function and not a pointer to the map, so the base table is built when first asked for,
    // whatever order the source files are initialised in. Null only at the root.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Leaves the class in its protected section, so members declared after it need their own access
// label. The static function names this class's own map for derived classes to link to; the
// virtual one gives the map of the object's real class, where a search starts.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function body and an array that END_MESSAGE_MAP closes, so only row macros may stand
// between the two. Because the rows' lambdas sit inside a member function, they may call protected
// handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing row and the link to the base map. The base class must therefore have a
// GetThisMessageMap too, from these macros or written by hand as in CCmdTarget.
#define END_MESSAGE_MAP()                                                                                    \
    {0, 0, 0, 0, 0, nullptr, nullptr}                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// An unchecked downcast. It holds because a table is searched only for objects of its own class or
// of classes derived from it.
#define DICT_SELF static_cast<ThisClass*>(self)
// A lambda without captures converts to the plain function pointer AFX_PMSG, so it can hold no
// state and the handler is fixed at compile time. The body is one macro argument: a comma outside
// parentheses would split it.
#define DICT_THUNK(body) [](CCmdTarget * self, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT { body }

// commands and control notifications
#define ON_COMMAND(id, fn)                                                                                   \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), dict::ui::kCommand,               \
     DICT_THUNK((DICT_SELF->*(fn))(); return 0;), nullptr},
// BOOL fn(UINT id): FALSE leaves the command unhandled, whereas an ON_COMMAND handler settles it
// just by being called.
#define ON_COMMAND_EX(id, fn)                                                                                \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), dict::ui::kCommandEx,             \
     DICT_THUNK(return (DICT_SELF->*(fn))(static_cast<UINT>(wParam));), nullptr},
// fn(UINT id) gets the id that really came: with a range of 100 to 109, command 104 calls fn(104).
#define ON_COMMAND_RANGE(id, idLast, fn)                                                                     \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), dict::ui::kCommand,           \
     DICT_THUNK((DICT_SELF->*(fn))(static_cast<UINT>(wParam)); return 0;), nullptr},
// fn() is not told which control sent the code. When several controls share a handler,
// ON_CONTROL_RANGE passes the id.
#define ON_CONTROL(code, id, fn)                                                                             \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), dict::ui::kCommand,  \
     DICT_THUNK((DICT_SELF->*(fn))(); return 0;), nullptr},
#define ON_CONTROL_RANGE(code, id, idLast, fn)                                                               \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast),                  \
     dict::ui::kCommand, DICT_THUNK((DICT_SELF->*(fn))(static_cast<UINT>(wParam)); return 0;), nullptr},
// fn(CCmdUI*): the row differs from the command's own row only in its code and kind, so one id can
// have both.
#define ON_UPDATE_COMMAND_UI(id, fn)                                                                         \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), dict::ui::kUpdateUi,    \
     DICT_THUNK((DICT_SELF->*(fn))(reinterpret_cast<CCmdUI*>(lParam)); return 0;), nullptr},
// The handler gets no separate id; it reads m_nID of the CCmdUI to learn which item of the range
// is being updated.
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn)                                                           \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(idLast),                     \
     dict::ui::kUpdateUi, DICT_THUNK((DICT_SELF->*(fn))(reinterpret_cast<CCmdUI*>(lParam)); return 0;),      \
     nullptr},
// fn(NMHDR*, LRESULT*): the message's result is set through the second pointer. OnWndMsg starts it
// at 0, so a handler that writes nothing answers 0.
#define ON_NOTIFY(code, id, fn)                                                                              \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), dict::ui::kNotify,    \
     DICT_THUNK((DICT_SELF->*(fn))(reinterpret_cast<NMHDR*>(wParam), reinterpret_cast<LRESULT*>(lParam));    \
                return 0;),                                                                                  \
     nullptr},
// fn(UINT id, NMHDR*, LRESULT*): the id is the sender's (idFrom)
#define ON_NOTIFY_RANGE(code, id, idLast, fn)                                                                \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), dict::ui::kNotify, \
     DICT_THUNK(auto* nm_ = reinterpret_cast<NMHDR*>(wParam);                                                 \
                (DICT_SELF->*(fn))(static_cast<UINT>(nm_->idFrom), nm_, reinterpret_cast<LRESULT*>(lParam));  \
                return 0;),                                                                                  \
     nullptr},
// BOOL fn(UINT id, NMHDR*, LRESULT*): FALSE leaves the notification unhandled
#define ON_NOTIFY_EX(code, id, fn)                                                                           \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), dict::ui::kNotifyEx,  \
     DICT_THUNK(auto* nm_ = reinterpret_cast<NMHDR*>(wParam);                                                 \
                return (DICT_SELF->*(fn))(static_cast<UINT>(nm_->idFrom), nm_,                                \
                                          reinterpret_cast<LRESULT*>(lParam));),                             \
     nullptr},
// The range is compared with the id that OnNotify worked out, which for tool tip codes is the tip
// window's own id. The handler still receives idFrom, the tool's id.
#define ON_NOTIFY_EX_RANGE(code, id, idLast, fn)                                                             \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast),                   \
     dict::ui::kNotifyEx,                                                                                    \
     DICT_THUNK(auto* nm_ = reinterpret_cast<NMHDR*>(wParam);                                                 \
                return (DICT_SELF->*(fn))(static_cast<UINT>(nm_->idFrom), nm_,                                \
                                          reinterpret_cast<LRESULT*>(lParam));),                             \
     nullptr},
// A control's own notifications, reflected to it before its parent's map sees them:
// fn(NMHDR*, LRESULT*); the _EX form's BOOL fn(NMHDR*, LRESULT*) lets the parent have it on FALSE.
#define ON_NOTIFY_REFLECT(code, fn)                                                                          \
    {dict::ui::kReflectedNotify, static_cast<UINT>(code), 0, 0, dict::ui::kNotifyReflect,                     \
     DICT_THUNK((DICT_SELF->*(fn))(reinterpret_cast<NMHDR*>(wParam), reinterpret_cast<LRESULT*>(lParam));    \
                return TRUE;),                                                                               \
     nullptr},
// Passes on the handler's own BOOL, while ON_NOTIFY_REFLECT answers TRUE every time and so keeps
// the notification from the parent.
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                                       \
    {dict::ui::kReflectedNotify, static_cast<UINT>(code), 0, 0, dict::ui::kNotifyReflect,                     \
     DICT_THUNK(return (DICT_SELF->*(fn))(reinterpret_cast<NMHDR*>(wParam), reinterpret_cast<LRESULT*>(lParam));), \
     nullptr},
// Shorthands for ON_CONTROL with the code filled in, for buttons (BN), edit fields (EN), combo
// boxes (CBN), list boxes (LBN) and static controls (STN). They belong in the parent's map, since
// a control sends its WM_COMMAND to its parent.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_BN_SETFOCUS(id, fn) ON_CONTROL(BN_SETFOCUS, id, fn)
#define ON_BN_KILLFOCUS(id, fn) ON_CONTROL(BN_KILLFOCUS, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_MAXTEXT(id, fn) ON_CONTROL(EN_MAXTEXT, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_DBLCLK(id, fn) ON_CONTROL(CBN_DBLCLK, id, fn)
#define ON_CBN_SETFOCUS(id, fn) ON_CONTROL(CBN_SETFOCUS, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_EDITUPDATE(id, fn) ON_CONTROL(CBN_EDITUPDATE, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_LBN_SETFOCUS(id, fn) ON_CONTROL(LBN_SETFOCUS, id, fn)
#define ON_LBN_KILLFOCUS(id, fn) ON_CONTROL(LBN_KILLFOCUS, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_STN_DBLCLK(id, fn) ON_CONTROL(STN_DBLCLK, id, fn)

// user and registered messages: LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(msg, fn)                                                                                  \
    {static_cast<UINT>(msg), 0, 0, 0, dict::ui::kMessage, DICT_THUNK(return (DICT_SELF->*(fn))(wParam, lParam);), nullptr},
// The table keeps the address of var, so var must live as long as the table and may be filled in
// later. The lookup reads var and does not compare the 0xC000.
#define ON_REGISTERED_MESSAGE(var, fn)                                                                       \
    {0xC000, 0, 0, 0, dict::ui::kMessage, DICT_THUNK(return (DICT_SELF->*(fn))(wParam, lParam);), &(var)},

// window messages with the handlers' usual names and arguments
#define DICT_ON_WM(msg, body) {msg, 0, 0, 0, dict::ui::kMessage, DICT_THUNK(body), nullptr},
// The handler's value is the message's result: -1 makes the system give up the window, and
// CreateEx then returns FALSE.
#define ON_WM_CREATE() DICT_ON_WM(WM_CREATE, return DICT_SELF->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
// These macros choose the handler by name, and the call is bound to the class of the map, as the
// default handlers are not virtual. A derived class that defines its own OnDestroy needs its own
// row, or the base version keeps being called.
#define ON_WM_DESTROY() DICT_ON_WM(WM_DESTROY, DICT_SELF->OnDestroy(); return 0;)
#define ON_WM_NCDESTROY() DICT_ON_WM(WM_NCDESTROY, DICT_SELF->OnNcDestroy(); return 0;)
#define ON_WM_CLOSE() DICT_ON_WM(WM_CLOSE, DICT_SELF->OnClose(); return 0;)
#define ON_WM_TIMER() DICT_ON_WM(WM_TIMER, DICT_SELF->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define ON_WM_PAINT() DICT_ON_WM(WM_PAINT, DICT_SELF->OnPaint(); return 0;)
// Width and height are read as unsigned words: lParam 0x012C0190 gives cx 400 and cy 300.
#define ON_WM_SIZE()                                                                                         \
    DICT_ON_WM(WM_SIZE, DICT_SELF->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
// Positions can be negative, for instance on a monitor to the left of the main one, so the words
// are read as signed: 0xFFF6 gives -10, where LOWORD would give 65526.
#define ON_WM_MOVE() DICT_ON_WM(WM_MOVE, DICT_SELF->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)
// The flags tell which buttons and modifier keys are down. The point is signed because a window
// that captured the mouse also hears of positions left of or above its client area.
#define DICT_ON_MOUSE(msg, name)                                                                             \
    DICT_ON_WM(msg, DICT_SELF->name(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); \
               return 0;)
#define ON_WM_LBUTTONDOWN() DICT_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() DICT_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() DICT_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() DICT_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() DICT_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() DICT_ON_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEMOVE() DICT_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
// The low word of lParam is the repeat count and the high word holds the key flags: 0x001E0002
// gives a repeat of 2 and flags of 0x001E.
#define ON_WM_KEYDOWN()                                                                                      \
    DICT_ON_WM(WM_KEYDOWN, DICT_SELF->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_KEYUP()                                                                                        \
    DICT_ON_WM(WM_KEYUP, DICT_SELF->OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
// Here the first argument is a character code, while ON_WM_KEYDOWN and ON_WM_KEYUP pass a virtual
// key code.
#define ON_WM_CHAR()                                                                                         \
    DICT_ON_WM(WM_CHAR, DICT_SELF->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
// The position is a 16-bit word, so it reaches 65535 at most. The last argument is nullptr when
// the window's own scroll bar was used, as lParam is then 0.
#define ON_WM_HSCROLL()                                                                                      \
    DICT_ON_WM(WM_HSCROLL, DICT_SELF->OnHScroll(LOWORD(wParam), HIWORD(wParam),                              \
                                                CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));           \
               return 0;)
#define ON_WM_VSCROLL()                                                                                      \
    DICT_ON_WM(WM_VSCROLL, DICT_SELF->OnVScroll(LOWORD(wParam), HIWORD(wParam),                              \
                                                CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));           \
               return 0;)
// The window that lost the focus, nullptr if there was none. It may be a temporary object, so a
// handler should not store it.
#define ON_WM_SETFOCUS()                                                                                     \
    DICT_ON_WM(WM_SETFOCUS, DICT_SELF->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KILLFOCUS()                                                                                    \
    DICT_ON_WM(WM_KILLFOCUS, DICT_SELF->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_SHOWWINDOW()                                                                                   \
    DICT_ON_WM(WM_SHOWWINDOW, DICT_SELF->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)
#define ON_WM_ENABLE() DICT_ON_WM(WM_ENABLE, DICT_SELF->OnEnable(static_cast<BOOL>(wParam)); return 0;)
#define ON_WM_SYSCOMMAND()                                                                                   \
    DICT_ON_WM(WM_SYSCOMMAND, DICT_SELF->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
#define ON_WM_ACTIVATEAPP()                                                                                  \
    DICT_ON_WM(WM_ACTIVATEAPP, DICT_SELF->OnActivateApp(static_cast<BOOL>(wParam), static_cast<DWORD>(lParam)); return 0;)
// The handler's BOOL goes back to the sender. The data may be read only while the message is being
// handled, so copy whatever must last.
#define ON_WM_COPYDATA()                                                                                     \
    DICT_ON_WM(WM_COPYDATA, return DICT_SELF->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),    \
                                                         reinterpret_cast<COPYDATASTRUCT*>(lParam));)
// The handler changes the structure in place, and the system takes the size limits from it
// afterwards.
#define ON_WM_GETMINMAXINFO()                                                                                \
    DICT_ON_WM(WM_GETMINMAXINFO, DICT_SELF->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;)
#define ON_WM_SYSCOLORCHANGE() DICT_ON_WM(WM_SYSCOLORCHANGE, DICT_SELF->OnSysColorChange(); return 0;)
#define ON_WM_ENTERSIZEMOVE() DICT_ON_WM(WM_ENTERSIZEMOVE, DICT_SELF->OnEnterSizeMove(); return 0;)
#define ON_WM_EXITSIZEMOVE() DICT_ON_WM(WM_EXITSIZEMOVE, DICT_SELF->OnExitSizeMove(); return 0;)
#define ON_WM_HOTKEY()                                                                                       \
    DICT_ON_WM(WM_HOTKEY, DICT_SELF->OnHotKey(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
// The result tells dialog navigation which keys the control wants for itself, such as the arrows
// or Tab.
#define ON_WM_GETDLGCODE() DICT_ON_WM(WM_GETDLGCODE, return static_cast<LRESULT>(DICT_SELF->OnGetDlgCode());)
// Low word of lParam: where the pointer is, as a hit-test code; high word: the mouse message that
// caused this. TRUE from the handler stops further processing, so the cursor it set stays.
#define ON_WM_SETCURSOR()                                                                                    \
    DICT_ON_WM(WM_SETCURSOR, return DICT_SELF->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),  \
                                                           LOWORD(lParam), HIWORD(lParam));)
// The second argument is the popup's position in its parent menu; the third is nonzero for the
// window's system menu.
#define ON_WM_INITMENUPOPUP()                                                                                \
    DICT_ON_WM(WM_INITMENUPOPUP, DICT_SELF->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), \
                                                            LOWORD(lParam), HIWORD(lParam));                 \
               return 0;)
#define ON_WM_DEVICECHANGE()                                                                                 \
    DICT_ON_WM(WM_DEVICECHANGE, return DICT_SELF->OnDeviceChange(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));)

// Something that commands can be routed to by id, whether or not it has a window. A class can
// override OnCmdMsg to pass on what its own map does not handle.
class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;
    // Not copyable: a copied window object would hold the same handle, and both destructors would
    // set out to destroy that window.
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    // Routes a command (or its update-UI request, nCode CN_UPDATE_COMMAND_UI with the CCmdUI
    // in pExtra) through this object's message map.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    void BeginWaitCursor();
    void EndWaitCursor();
    DICT_DECLARE_RUNTIME_CLASS(CCmdTarget)

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    // Where a search starts. A class without DECLARE_MESSAGE_MAP inherits its base's version and
    // so adds no rows of its own.
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// The state of one menu item (or control) a command's update handler sets.
class CCmdUI {
public:
    UINT m_nID = 0;
    // The item's position in m_pMenu, counted from 0, and not its id.
    UINT m_nIndex = 0;
    // The menu that holds the item; for a control, set m_pOther instead. If both are set the menu
    // is used, and with neither the setters have nothing to change.
    CMenu* m_pMenu = nullptr;
    CWnd* m_pOther = nullptr;
    // Records that Enable was called during this update, which keeps DoUpdate from choosing the
    // state itself.
    BOOL m_bEnableChanged = FALSE;
    virtual ~CCmdUI() = default;
    // Virtual, so a class for another kind of item can show the state its own way. Such an
    // override has to set m_bEnableChanged too, since DoUpdate relies on it.
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    // Uses the ordinary check mark. It does not clear the other items of a group; their own update
    // handlers do that with FALSE.
    virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
    virtual void SetText(LPCTSTR text);
    // Asks target for the state; FALSE when it has no handler for the id.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// Pairs a C++ object with a window. An object gets its window by creation, Attach or
// SubclassWindow and then owns it: deleting the object destroys the window. If the window goes
// first, AfxWndProc clears the handle, and the object lives on unless PostNcDestroy deletes it.
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    // Null before creation and after destruction. Attach, Detach, the creation hook and AfxWndProc
    // change it together with the handle's attached object, so assigning it directly would leave
    // FromHandle and this field in disagreement.
    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Compares handles and not objects, so two objects that have no window are equal.
    bool operator==(const CWnd& o) const { return m_hWnd == o.m_hWnd; }

    // The object of a window: its own CWnd, or a temporary one (valid while the window lives).
    static CWnd* FromHandle(HWND hwnd);
    // Gives an attached object or nullptr, never a temporary one. Message routing uses it because
    // a temporary is a plain CWnd with no handlers of its own to offer.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // FALSE for a null handle or when this object already has a window. The window procedure is
    // left alone, so messages arrive here only if the window already runs AfxWndProc;
    // SubclassWindow sees to both.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Routes a window's messages through this object (its own procedure handles the rest).
    BOOL SubclassWindow(HWND hwnd);
    // For a control that already exists in a dialog. FALSE when parent is null or has no control
    // with this id.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* context = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param = nullptr);
    // Destroys the window and not the object; FALSE when there is no window.
    virtual BOOL DestroyWindow();

    // Called before the window exists. An override may change the class, style or size in cs, and
    // FALSE cancels the creation. The base supplies a window class when none is named.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // TRUE means the message is used up: the walk up the parents stops and the message is not
    // dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Receives the window's messages before the message map does. An override should hand those it
    // does not want to the base version, or their handlers will not run.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // FALSE sends the message on to DefWindowProc. The result pointer may be null, so check it
    // before writing.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // An override can deal with a command before the message map sees it and return TRUE; the base
    // version takes the id and code apart and calls OnCmdMsg.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The last call an object gets for its window, with m_hWnd already null. An object made with
    // new may delete itself in an override; one on the stack or inside another object must not.
    virtual void PostNcDestroy();
    // Lists the exchanges between controls and members once for both directions; UpdateData runs
    // it and catches the failure that a check throws.
    virtual void DoDataExchange(CDataExchange* dx);
    // Moves data between the controls and the members (save: controls to members); FALSE
    // when a value fails its check (the user was told and the control has the focus).
    BOOL UpdateData(BOOL save = TRUE);
    // The default handling of the message being handled.
    LRESULT Default();
    // the colour and background handlers' default: the platform's answer (drawing layer, Gdi.h)
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnEraseBkgnd(CDC* dc);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The innermost message this thread is handling, nullptr outside any.
    static const MSG* GetCurrentMessage();
    // Offers a message to the PreTranslateMessage of each window from its own up to stop.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(LPCTSTR text);
    // The size includes the terminating zero, so a buffer of 10 takes at most 9 characters.
    int GetWindowText(LPTSTR buffer, int size) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    BOOL ShowWindow(int cmd);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPPOINT pt) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT pt) const;
    void ClientToScreen(LPRECT rect) const;
    void CenterWindow(CWnd* alternateOwner = nullptr);
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void UpdateWindow();
    void BringWindowToTop();
    BOOL SetForegroundWindow();
    CWnd* SetFocus();
    // Like the other lookups that return a CWnd*, this goes through FromHandle: the result may be
    // a temporary object, to be used at once and not stored, or nullptr when there is no such
    // window.
    static CWnd* GetFocus();
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    // Since 0 is also a valid number, only translated can tell a failed reading from an entered 0.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);
    int GetCheckedRadioButton(int first, int last) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Without proc the timer comes as WM_TIMER and reaches OnTimer through the map. Using the id
    // of a running timer of this window replaces that timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    HICON SetIcon(HICON icon, BOOL big);
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
    BOOL IsChild(const CWnd* wnd) const;
    // The font of the window by family and point size.
    void SetFontFace(LPCTSTR family, int pointSize, BOOL fixedPitch = FALSE);

    static CWnd* GetActiveWindow();
    static CWnd* FindWindow(LPCTSTR className, LPCTSTR windowName);
    CWnd* GetNextDlgTabItem(CWnd* ctl, BOOL previous = FALSE) const;

    DICT_DECLARE_RUNTIME_CLASS(CWnd)

protected:
    // default handlers (they give the message its default handling)
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnLButtonDown(UINT flags, CPoint pt);
    afx_msg void OnLButtonUp(UINT flags, CPoint pt);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint pt);
    afx_msg void OnRButtonDown(UINT flags, CPoint pt);
    afx_msg void OnRButtonUp(UINT flags, CPoint pt);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint pt);
    afx_msg void OnMouseMove(UINT flags, CPoint pt);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CWnd* bar);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnActivateApp(BOOL active, DWORD thread);
    afx_msg BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnSysColorChange();
    afx_msg void OnEnterSizeMove();
    afx_msg void OnExitSizeMove();
    // key1 holds the modifier keys and key2 the virtual key code.
    afx_msg void OnHotKey(UINT id, UINT key1, UINT key2);
    afx_msg UINT OnGetDlgCode();
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    afx_msg BOOL OnDeviceChange(UINT event, DWORD_PTR data);

    // Null when the window already ran AfxWndProc as it was hooked or subclassed; DefWindowProc
    // then calls the system's default procedure.
    WNDPROC m_pfnSuper = nullptr;  // the window's own procedure, for what this object leaves
    // Set by FromHandle for the objects it makes itself; it keeps the destructor from destroying a
    // window the object does not own.
    bool m_temporary = false;

    // Needs access to m_pfnSuper, which it clears together with the handle when the window is
    // gone.
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class CDialog;
    DECLARE_MESSAGE_MAP()

public:
    // Makes this object the next window this thread creates (before its WM_CREATE).
    void HookNextCreation();

    // Tool tips (ToolTip.cpp): the tool under a client point, -1 when none; fills the tool's
    // information when ti is given (the base finds the child control there).
    virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const;
    // Shows tool tips for this window's tools (its children, or what OnToolHitTest finds).
    BOOL EnableToolTips(BOOL enable = TRUE);
    // Sends a message to every child window, and their children when deep.
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);
};

// The procedure of every window a CWnd handles.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
