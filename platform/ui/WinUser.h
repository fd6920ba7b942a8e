/*
 * Declares the interface through which a program creates windows and exchanges messages with them.
 * A WNDCLASS given to RegisterClass ties a class name to a window procedure, and CreateWindowEx
 * makes windows of that class. Queued messages come out of GetMessage as a MSG, pass through
 * TranslateMessage and reach the procedure by DispatchMessage; what it does not handle goes on to
 * DefWindowProc. Controls are windows too, driven by their own message codes and answering their
 * parent through WM_COMMAND or WM_NOTIFY. Dialogs, menus, accelerators and the clipboard build on
 * the same handles and messages.
 */
#pragma once
// The window and message system: messages, window classes, windows, timers, dialogs
// and the basic controls, with the platform's names, codes and values.
//
// One GUI thread per process owns every window; PostMessage and PostThreadMessage work
// from any thread, SendMessage from another thread waits until the window's thread has
// handled the message. FindWindow, EnumWindows, registered messages and WM_COPYDATA also
// reach the top-level windows of the user's other processes.

#include "Keyboard.h"
#include "WinTypes.h"

// ---- messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Ends a message loop: GetMessage returns 0 when it takes this one out, with the exit code in
// wParam.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
// Comes after WM_DESTROY as the window's last message, so data tied to the window is released
// here.
#define WM_NCDESTROY 0x0082
#define WM_NCPAINT 0x0085
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
// Made by TranslateMessage from a key press; a loop that skips that call gets no characters.
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
// The seven WM_CTLCOLOR codes run without a gap from 0x0132 to 0x0138, so a range test covers
// them.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
// Sent in place of the second button-down, and just to windows whose class has CS_DBLCLKS.
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_SIZING 0x0214
#define WM_MOVING 0x0216
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_DEVICECHANGE 0x0219
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_RENDERFORMAT 0x0305
#define WM_HOTKEY 0x0312
#define WM_APP 0x8000
// Codes from here up to 0x7FFF belong to the window class, those from WM_APP to the application.
// Dialogs already use WM_USER + 0 and + 1 (DM_GETDEFID, DM_SETDEFID), so a dialog's own messages
// must avoid these two.
#define WM_USER 0x0400

// ---- window styles ----
#define WS_OVERLAPPED 0x00000000L
// The window styles fill the high 16 bits; the low 16 are left to the class, as the BS_, ES_, SS_,
// CBS_ and LBS_ values below. WS_OVERLAPPED is 0 and cannot be tested with &.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Both WS_BORDER and WS_DLGFRAME (0x00800000 | 0x00400000). To test for a caption, mask and
// compare with the full value, since a plain border sets one of the bits.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Same bits as WS_GROUP and WS_TABSTOP: on a framed top-level window they mean the two boxes, on a
// control the dialog's group and tab order.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

// The extended styles are a separate word (exStyle, GWL_EXSTYLE). Their bits overlap the ordinary
// ones: WS_EX_CONTROLPARENT equals WS_TABSTOP, so the two words must not be mixed.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L

// dialog styles
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L

// button styles, messages and notifications
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
// The low four bits are a number, not flags. BS_AUTORADIOBUTTON (9) & BS_USERBUTTON (8) is not 0
// though the types differ, so mask first and then compare.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// BS_LEFT and BS_RIGHT together; testing one of them alone also matches a centred button.
#define BS_CENTER 0x00000300L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// A flag beside the check state in the low two bits: 0x0005 from BM_GETSTATE is checked and
// pushed, and & 0x0003 leaves BST_CHECKED.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
// Notification codes arrive in the high word of WM_COMMAND's wParam. A menu command has 0 there
// too; lParam tells them apart, being the control's window or null for a menu.
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1

// edit styles, messages and notifications
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
// Start in wParam, end in lParam; 0 and -1 select the whole text.
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_REPLACESEL 0x00C2
// The first WORD of the buffer must hold its size before the message is sent, as there is no other
// parameter for it.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
// Another name for the same code; a switch cannot have a case for both.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
// Comes before the changed text is drawn, EN_CHANGE after.
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// static styles and messages
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// Low five bits, again a number: SS_BITMAP (0x0E) contains the bit of SS_RIGHT (0x02), so compare
// the masked value.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// combo box
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// Equals CBS_SIMPLE | CBS_DROPDOWN as bits but is a third kind; compare the low two bits as a
// number.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
// Answers of list messages are signed: an index is 0 or more, and CB_GETCURSEL gives -1 when
// nothing is selected.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Carries no buffer size, so ask CB_GETLBTEXTLEN first and allocate one more for the terminator.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
// Matches the beginning of an item, CB_FINDSTRINGEXACT the whole of it. The search starts after
// the index in wParam; -1 starts at the top.
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_ERRSPACE (-1)
// Reports the user's choice; CB_SETCURSEL from the program does not cause it.
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// list box
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_HASSTRINGS 0x0040L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_EXTENDEDSEL 0x0800L
// Mixes list box bits with window styles; the value is 0x00A00003.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
// For lists with multiple selection; LB_SETCURSEL and LB_GETCURSEL serve the single-selection
// ones.
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
// The same number as CBN_SETFOCUS: a notification code has meaning only together with the kind of
// control that sent it.
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// dialog codes and messages
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// High word of the answer to DM_GETDEFID, with the button's id in the low word: 0x534B0001 means a
// default button with id 1. The mark tells a real answer from 0.
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS; the control may look at the message passed with WM_GETDLGCODE
// and claim just that key.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
// Offsets into the dialog window's extra bytes. A dialog procedure returns whether it handled the
// message and leaves the message's own result here; DWLP_USER at 16 follows two 8-byte slots.
#define DWLP_MSGRESULT 0
#define DWL_MSGRESULT 0
#define DWLP_USER 16
#define IDCLOSE 8
#define IDHELP 9

// ShowWindow, SetWindowPos, GetWindowLong
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// The SWP_NO flags switch parts off, so flags of 0 apply position, size and z-order together.
// After a style change, 0x0027 (no size, move or z-order, frame changed) has the frame
// recalculated and nothing else altered.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
#define HWND_TOP (reinterpret_cast<HWND>(0))
// These are markers, not windows. HWND_TOP and HWND_DESKTOP are both 0, so the parameter they are
// passed in decides the meaning.
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_BROADCAST (reinterpret_cast<HWND>(0xffff))
#define HWND_DESKTOP (reinterpret_cast<HWND>(0))
// Negative indexes name the window's built-in fields; from 0 up an index is a byte offset into the
// class's cbWndExtra space.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// The system uses the low four bits of WM_SYSCOMMAND's wParam itself, so compare wParam & 0xFFF0
// with these.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
// WM_SETCURSOR: where the pointer is (low word of lParam)
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTCLOSE 20
// WM_SIZING: the edge being dragged
#define WMSZ_LEFT 1
#define WMSZ_RIGHT 2
#define WMSZ_TOP 3
// Corners are the sum of their edges: top 3 + left 1 = 4, bottom 6 + right 2 = 8. They are
// numbers, not bits.
#define WMSZ_TOPLEFT 4
#define WMSZ_TOPRIGHT 5
#define WMSZ_BOTTOM 6
#define WMSZ_BOTTOMLEFT 7
#define WMSZ_BOTTOMRIGHT 8
// WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED: lParam points to the change (which the first
// may alter)
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    // SWP_ bits. With SWP_NOMOVE x and y mean nothing, with SWP_NOSIZE cx and cy, so check them
    // before using the fields.
    UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
// Held buttons and keys in the wParam of mouse messages; for WM_MOUSEWHEEL just the low word, as
// the high word is the wheel's turn.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// virtual keys: Keyboard.h

// message boxes: the types, icons and answers not in WinTypes.h
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_SERVICE_NOTIFICATION 0x00200000L
// The default button is a number in these bits: MB_DEFBUTTON4 is 0x300, and 0x300 >> 8 = 3 is the
// fourth button counted from 0.
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// cursors and icons (resource ids of the system's own)
#define IDC_ARROW (reinterpret_cast<LPCSTR>(32512))
// Ids dressed as string pointers, which must not be read as text. The numbers repeat among the
// IDI_ names (32513 is also IDI_HAND); LoadCursor or LoadIcon decides which is meant.
#define IDC_IBEAM (reinterpret_cast<LPCSTR>(32513))
#define IDC_WAIT (reinterpret_cast<LPCSTR>(32514))
#define IDC_CROSS (reinterpret_cast<LPCSTR>(32515))
#define IDC_SIZEWE (reinterpret_cast<LPCSTR>(32644))
#define IDC_SIZENS (reinterpret_cast<LPCSTR>(32645))
#define IDC_HAND (reinterpret_cast<LPCSTR>(32649))
#define IDI_APPLICATION (reinterpret_cast<LPCSTR>(32512))
#define IDI_HAND (reinterpret_cast<LPCSTR>(32513))
#define IDI_ERROR IDI_HAND
#define IDI_QUESTION (reinterpret_cast<LPCSTR>(32514))
#define IDI_EXCLAMATION (reinterpret_cast<LPCSTR>(32515))
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ASTERISK (reinterpret_cast<LPCSTR>(32516))
#define IDI_INFORMATION IDI_ASTERISK
// The WORD cast cuts the id to 16 bits: 101 becomes the pointer value 0x65, and so would 0x10065.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// True when nothing is set above the low 16 bits, which includes a null pointer. Test this before
// treating a name as text.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

// accelerators
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// menus
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_DEFAULT 0x00001000L
// Shares its value with MF_CHANGE, as MF_DEFAULT does with MF_REMOVE; the place where the flag is
// used tells which is meant.
#define MF_END 0x00000080L
// MF_GRAYED and MF_DISABLED together.
#define MFS_GRAYED 0x00000003L
#define MFS_CHECKED MF_CHECKED
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
// TrackPopupMenu then returns the chosen command, or 0 for none, in place of the usual BOOL.
#define TPM_RETURNCMD 0x0100L

// clipboard formats and global memory
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_WAVE 12
#define CF_UNICODETEXT 13
#define CF_HDROP 15
#define GMEM_FIXED 0x0000
// Such memory is reached through GlobalLock; the clipboard expects this kind.
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
#define GMEM_SHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// The step through the unsigned DWORD keeps a set top bit from spreading: words 0 and 0x8000 give
// 0x80000000, with zeros above it in a 64-bit value.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The cast to short keeps the sign: a low word of 0xFFF6 is -10, as happens left of the origin or
// with the mouse captured.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct MSG {
    // Null for a message from PostThreadMessage. DispatchMessage has no window to give it to, so
    // the loop must handle it itself.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    DWORD lPrivate; // the layer's own: a key message's original keyboard event
};
using LPMSG = MSG*;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Extra bytes for each window of the class, reached by GetWindowLongPtr with offsets from 0.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
using WNDCLASSA = WNDCLASS;
using LPWNDCLASS = WNDCLASS*;
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

struct CREATESTRUCT {
    // The last argument of CreateWindowEx. It lets WM_CREATE receive a pointer to the program's
    // own object, which is commonly then kept under GWLP_USERDATA.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width and y before x, the reverse of CreateWindowEx's arguments; take
    // care with positional initialisers.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    // Valid just while WM_COPYDATA is being handled; the receiver copies the cbData bytes if it
    // needs them later. Pointers inside the data mean nothing in another process.
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// Head of the WM_NOTIFY data. Larger notification structures begin with it, so read code first and
// cast lParam afterwards.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

struct ACCEL {
    // FVIRTKEY and the modifier bits: FVIRTKEY | FCONTROL (0x09) with key 'S' is Ctrl+S. Without
    // FVIRTKEY, key is a character code.
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
using LPACCEL = ACCEL*;

struct MINMAXINFO {
    POINT ptReserved;
    // WM_GETMINMAXINFO brings the fields filled with defaults, so a handler changes just the
    // limits it cares about.
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// The smallest int, which no real position uses.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ---- messages and queues ----
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends, and gives up after timeout ms when the window's thread (or process) does not answer.
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           DWORD_PTR* result);
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
// Returns once the message is queued, so pointers in its parameters must stay valid until it is
// handled; the result tells nothing about the handling.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// May return -1 on error besides 0 for WM_QUIT, so a loop tests for > 0. Two zero filters let all
// messages through.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL WaitMessage();
BOOL InSendMessage();
DWORD GetMessageTime();
// The same name gives the same number in other processes, but the number is known just at run time
// and cannot be a case label.
UINT RegisterWindowMessage(LPCSTR name);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the procedure that SetWindowLongPtr with GWLP_WNDPROC returned, so a replacement can pass
// on what it does not handle.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// With a null proc the timer arrives as WM_TIMER with the id in wParam. The same window and id
// again replaces the running timer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
DWORD GetCurrentGuiThreadId();

// ---- classes and windows ----
WORD RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, LPWNDCLASS wc);
int GetClassName(HWND hwnd, LPSTR buffer, int size);
// menuOrId is a menu for a top-level window, but for a child the control id cast to HMENU, the one
// GetDlgItem looks for.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
// A null window stands for the screen. A RECT converts in one call as two points, count 2.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
// size counts the terminator, the returned length does not: a buffer for GetWindowTextLength needs
// one more.
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// Gives back the former value. Pointers need this form, as a LONG is too narrow for a 64-bit one.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
// For a popup this gives the owner; GetAncestor with GA_PARENT gives the true parent.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND parent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);
HWND GetDesktopWindow();
HWND GetAncestor(HWND hwnd, UINT flags);
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
// Mouse messages then go to this window even when the pointer is outside it, until ReleaseCapture,
// so pair the two around a drag.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND FindWindow(LPCSTR className, LPCSTR windowName);
HWND FindWindowEx(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
BOOL FlashWindow(HWND hwnd, BOOL invert);
int GetSystemMetrics(int index);
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50
BOOL GetCursorPos(LPPOINT pt);
BOOL SetCursorPos(int x, int y);
// The high bit is set while the key (a virtual-key code) is down; bit 0 of GetKeyState while a
// lock key is on.
SHORT GetKeyState(int vk);
// The key's state at this moment, while GetKeyState goes by the messages taken from the queue so
// far.
SHORT GetAsyncKeyState(int vk);
BOOL MessageBeep(UINT type);

// ---- dialogs ----
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    // Number of control items that follow. The template is the head of a longer block: its fields
    // end at byte 18 (4 + 4 + 2 + 4 times 2), while sizeof may round up to 20.
    WORD cdit;
    // Position and size are in dialog units, not pixels; MapDialogRect converts.
    short x;
    short y;
    short cx;
    short cy;
};
using LPCDLGTEMPLATE = const DLGTEMPLATE*;
// Modeless: returns at once, relies on IsDialogMessage in the program's loop for its keys, and is
// closed with DestroyWindow, not EndDialog.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init);
HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc,
                               LPARAM init);
// Modal: runs its own message loop and returns the value given to EndDialog.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc,
                               LPARAM init);
BOOL EndDialog(HWND dlg, INT_PTR result);
// TRUE means the message has been dealt with and must not go to TranslateMessage or
// DispatchMessage again.
BOOL IsDialogMessage(HWND dlg, LPMSG msg);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hwnd);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text);
UINT GetDlgItemText(HWND dlg, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
// 0 may be a real number or a failure; translated tells which.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
// Checks one button and clears the others with ids from first to last, so a group needs
// consecutive ids.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
// Four units make one base width and eight one base height: with a base of 8 by 16, 50 units
// across are 50 * 8 / 4 = 100 pixels.
BOOL MapDialogRect(HWND dlg, LPRECT rect);
LONG GetDialogBaseUnits();

// ---- message boxes ----
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- menus and accelerators ----
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
// With MF_POPUP idOrPopup is the submenu's handle, otherwise the command id.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Detaches a submenu and leaves it alive for the caller; DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
// The menu's default item (drawn bold; one per menu): by command, or by position when byPos
// is TRUE; (UINT)-1 takes the default away. GetMenuDefaultItem gives (UINT)-1 when none.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPos);
UINT GetMenuDefaultItem(HMENU menu, UINT byPos, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
HACCEL CreateAcceleratorTable(LPACCEL accel, int count);
BOOL DestroyAcceleratorTable(HACCEL accel);
// Call it before TranslateMessage. Nonzero means the key became a command and the message needs
// nothing more.
int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg);

// ---- cursors and icons ----
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
// The cursor the program set last (null: the windows' own).
HCURSOR GetCursor();
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);

// ---- global memory and the clipboard ----
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL mem);
// Pair with GlobalUnlock; the pointer is for use between the two.
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// On success the memory belongs to the clipboard and must not be freed by the caller. The order is
// OpenClipboard, EmptyClipboard, this, CloseClipboard.
HANDLE SetClipboardData(UINT format, HANDLE mem);
// The handle stays the clipboard's: copy the contents before CloseClipboard and do not free it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
