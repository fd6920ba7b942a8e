/*
 * Defines the numbers and structures that programs and the common controls exchange, and the
 * wrapper classes that give those exchanges typed methods. Requests travel to a control as
 * messages; events travel back to its parent as WM_NOTIFY with a structure that starts with an
 * NMHDR, or as scroll messages carrying a code and a position. Message numbers have meaning only
 * together with the window class that receives them, since several controls count up from WM_USER.
 * The window classes must be registered before a control can be created; registration runs once
 * and later calls return at once.
 */
#pragma once
// The common controls: list view, trackbar, progress bar, up-down, hot-key control and
// status bar, with their messages, styles and WM_NOTIFY notifications, plus image lists.
// Each is a window class of its own ("SysListView32", "msctls_trackbar32" ...), so dialog
// templates can name them; the class library's wrappers (CListCtrl, CSliderCtrl ...) are
// thin senders of those messages.

#include "CString.h"
#include "CtlColor.h"
#include "Wnd.h"

#include <cstdint>

// ---- class names ----
#define WC_LISTVIEW "SysListView32"
#define TRACKBAR_CLASS "msctls_trackbar32"
#define PROGRESS_CLASS "msctls_progress32"
#define UPDOWN_CLASS "msctls_updown32"
#define HOTKEY_CLASS "msctls_hotkey32"
#define STATUSCLASSNAME "msctls_statusbar32"

// InitCommonControlsEx checks the pointer for null and reads neither field, so the whole set of
// classes is registered whichever ICC_ bits are given.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_BAR_CLASSES 0x00000004
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
// Covers the single bits above: 0x01, 0x04, 0x10, 0x20 and 0x40 all lie within 0xFF.
#define ICC_WIN95_CLASSES 0x000000FF
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

// ---- common notifications ----
#define NM_FIRST 0U
// Notification codes count down from zero in unsigned arithmetic, so NM_CLICK is 0xFFFFFFFE.
// Compare them as UINT, the type of NMHDR's code; the LVN_ and UDN_ codes start lower down so that
// the groups stay apart.
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

// ---- image lists ----
DICT_DECLARE_HANDLE(HIMAGELIST);
// A flag that can be combined with a colour depth. The ILC_COLOR values from 4 up are the bits per
// pixel themselves (0x18 is 24) and leave bit 0 free for it.
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
// This and CLR_DEFAULT have a nonzero top byte, which an RGB colour leaves at zero, so no real
// colour can be mistaken for them.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the bitmap's images (its width / cx of them); index of the first, -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Takes the transparent pixels from a colour in the image instead of from a second bitmap.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, DWORD maskColor);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Remove(HIMAGELIST list, int index);

// ---- list view ----
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view is a two-bit number, not a set of flags: mask the style with this and compare. Testing
// LVS_REPORT as a bit would also accept LVS_LIST, since 3 & 1 is 1, and LVS_ICON is 0 and has no
// bit to test.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDATA 0x1000
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000
// Extended styles are a separate set with overlapping values: LVS_EX_CHECKBOXES is 4, and so is
// LVS_SINGLESEL. Pass them through LVM_SETEXTENDEDLISTVIEWSTYLE, not in the window style.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_INFOTIP 0x00000400
#define LVS_EX_LABELTIP 0x00004000

// The LVIF_ bits go into LVITEM's mask and say which of its fields are filled in or asked for.
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIF_DI_SETITEM 0x1000
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
// Bits 12 to 15 of the state hold a number, the state image counted from one: image 2 is 2 << 12,
// or 0x2000, and 0 means no image.
#define LVIS_STATEIMAGEMASK 0xF000
// A marker with all bits set, not an address. Compare a text pointer with it before reading
// through the pointer.
#define LPSTR_TEXTCALLBACK (reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1)))
#define I_IMAGECALLBACK (-1)
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// Negative so that it cannot be confused with a width in pixels; it is passed in place of one.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVSICF_NOINVALIDATEALL 0x00000001
#define LVSICF_NOSCROLL 0x00000002

// List view messages start at 0x1000, well above WM_USER (0x0400), so they do not collide with the
// small WM_USER offsets the other controls use.
#define LVM_FIRST 0x1000
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEM (LVM_FIRST + 5)
#define LVM_SETITEM (LVM_FIRST + 6)
#define LVM_INSERTITEM (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEM (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_GETCOLUMN (LVM_FIRST + 25)
#define LVM_SETCOLUMN (LVM_FIRST + 26)
#define LVM_INSERTCOLUMN (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXT (LVM_FIRST + 45)
#define LVM_SETITEMTEXT (LVM_FIRST + 46)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)

// Wraps to 0xFFFFFF9C, that is -100 read as signed; LVN_KEYDOWN, 55 below it, is -155.
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_GETDISPINFO (LVN_FIRST - 50)
#define LVN_SETDISPINFO (LVN_FIRST - 51)
#define LVN_KEYDOWN (LVN_FIRST - 55)

// One structure serves for setting and for reading an item. Fields whose LVIF_ bit is missing from
// mask do not count, so they may hold anything; iItem and iSubItem say which cell is meant, and
// subitem 0 is the item itself.
struct LVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    // Picks the state bits that a change touches; the others keep their value. State 0 with mask
    // LVIS_SELECTED deselects the item and leaves its focus alone.
    UINT stateMask;
    LPSTR pszText;
    // The size of the buffer at pszText when text is read, closing zero included; it plays no part
    // when text is set.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
using LPLVITEM = LVITEM*;
using LV_ITEM = LVITEM;

struct LVCOLUMN {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};
using LPLVCOLUMN = LVCOLUMN*;
using LV_COLUMN = LVCOLUMN;

// The flags decide which field is compared: LVFI_PARAM uses lParam, LVFI_STRING and LVFI_PARTIAL
// use psz.
struct LVFINDINFO {
    UINT flags;
    LPCSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};

// The header must stay the first member here and in the other notification structures: Notify
// sends the address of the NMHDR, and the parent casts it to the full structure once it has looked
// at the code.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // Compare with uOldState to see what changed: an item has just been selected when
    // LVIS_SELECTED is set here and clear there.
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;
using NM_LISTVIEW = NMLISTVIEW;

// Repeats the members of NMLISTVIEW in the same order and adds uKeyFlags at the end; keep the two
// in step so that code reading the common part works with either.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

// Works in both directions: the control sets item.mask to what it needs and the parent writes the
// answer into item. SendMessage returns after the parent has handled the notification, so the
// control can read the answer straight away.
struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
};
using LV_DISPINFO = NMLVDISPINFO;

struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
using LV_KEYDOWN = NMLVKEYDOWN;

using PFNLVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

// ---- trackbar ----
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
// Shares its value with TBS_TOP, so it has to be read together with TBS_VERT; the styles equal to
// 0 are the defaults and cannot be tested as bits.
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100
// These offsets are reused below with other meanings: WM_USER + 1 is TBM_GETRANGEMIN for a
// trackbar, PBM_SETRANGE for a progress bar, HKM_SETHOTKEY for a hot-key control and SB_SETTEXT
// for a status bar. A message sent to the wrong kind of window is therefore misread, not rejected.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
// The TB_ codes match the SB_ codes below number for number, so a WM_HSCROLL or WM_VSCROLL handler
// can treat trackbars and scroll bars alike.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
// SendScroll puts the position into the upper 16 bits of wParam, so 70000 would arrive as 4464 and
// -1 as 65535. For wider or negative ranges ask the control itself for its position.
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8
#define SB_LINEUP 0
// The horizontal names repeat the vertical values; which direction is meant follows from the
// message, WM_HSCROLL or WM_VSCROLL.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// ---- progress bar ----
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
// Takes full int limits, where PBM_SETRANGE packs both limits into one parameter as 16-bit halves.
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
struct PBRANGE {
    int iLow;
    int iHigh;
};

// ---- up-down ----
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UD_MAXVAL 0x7fff
// -32767 rather than -32768, which keeps the limits symmetrical and both within a signed 16-bit
// value.
#define UD_MINVAL (-UD_MAXVAL)
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)
// Sent before the position changes: iPos is the current value and iDelta the step proposed. The
// parent may alter iDelta, or return nonzero to refuse the step.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;
using NM_UPDOWN = NMUPDOWN;

// ---- hot-key control (its HOTKEYF_ modifiers are in Keyboard.h) ----
#define HKCOMB_NONE 0x0001
#define HKCOMB_S 0x0002
#define HKCOMB_C 0x0004
#define HKCOMB_A 0x0008
#define HKM_SETHOTKEY (WM_USER + 1)
// The result has the virtual key in its low byte and the modifiers in the next: Ctrl + Shift + F5
// is key 0x74 with modifiers 3, so 0x0374.
#define HKM_GETHOTKEY (WM_USER + 2)
#define HKM_SETRULES (WM_USER + 3)

// ---- status bar ----
#define SBARS_SIZEGRIP 0x0100
// A message of the status bar, despite sharing the SB_ prefix with the scroll codes above.
#define SB_SETTEXT (WM_USER + 1)
#define SB_GETTEXT (WM_USER + 2)
#define SB_GETTEXTLENGTH (WM_USER + 3)
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_SIMPLE (WM_USER + 9)
// The SBT_ types start above the low byte because they share a word with the pane number: pane 2
// without borders is 0x0102.
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200

namespace dict::ui {
// Registers the common control classes (the window layer does so when it starts).
void RegisterCommonControlClasses();
} // namespace dict::ui

// ---- the class library's wrappers ----

class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override;
    // Copying is ruled out since the object holds a bare handle, and two objects with the same one
    // could both try to destroy it.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // From a bitmap resource: images of width cx side by side, maskColor transparent.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF maskColor);
    BOOL DeleteImageList();
    int Add(HBITMAP bitmap, COLORREF maskColor);
    int Add(HICON icon);
    int GetImageCount() const;
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    // Lets the object be passed straight to the ImageList_ functions; the handle is null until a
    // list has been created.
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST m_hImageList = nullptr;
};

class CListCtrl : public CWnd {
public:
    using CWnd::Create;
    // Declaring Create here would hide the overloads of CWnd, which is why the using line above
    // brings them back; the other wrappers do the same.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertColumn(int col, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int InsertColumn(int col, const LVCOLUMN* column);
    BOOL DeleteColumn(int col);
    int GetColumnWidth(int col) const;
    BOOL SetColumnWidth(int col, int cx);
    int InsertItem(int item, LPCTSTR text);
    int InsertItem(int item, LPCTSTR text, int image);
    int InsertItem(const LVITEM* item);
    int InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image, LPARAM param);
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    BOOL SetItemCount(int count);
    BOOL SetItemText(int item, int subItem, LPCTSTR text);
    CString GetItemText(int item, int subItem) const;
    int GetItemText(int item, int subItem, LPTSTR buffer, int size) const;
    BOOL SetItem(const LVITEM* item);
    BOOL GetItem(LVITEM* item) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    // Searches after the given item, so start with -1 and pass each result back in until -1 is
    // returned.
    int GetNextItem(int item, int flags) const;
    UINT GetSelectedCount() const;
    POSITION GetFirstSelectedItemPosition() const;
    // Returns the item at pos and moves pos on to the next selected one; pos turns null after the
    // last, which ends the loop begun with GetFirstSelectedItemPosition.
    int GetNextSelectedItem(POSITION& pos) const;
    int GetSelectionMark() const;
    int SetSelectionMark(int item);
    BOOL EnsureVisible(int item, BOOL partialOk);
    int FindItem(LVFINDINFO* info, int start = -1) const;
    // The comparison gets the lParam values of two items, not their indexes, with data as its
    // third argument, so set the item data before sorting.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
    BOOL RedrawItems(int first, int last);
    BOOL Update(int item);
    DWORD SetExtendedStyle(DWORD exStyle);
    DWORD GetExtendedStyle() const;
    CImageList* SetImageList(CImageList* list, int kind);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL GetItemRect(int item, LPRECT rect, UINT code) const;
    DICT_DECLARE_RUNTIME_CLASS(CListCtrl)

private:
    // Room for the kinds LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE, numbered 0 to 2; a further
    // kind would need a longer array. The pointers are plain ones, so they do not keep the lists
    // alive.
    CImageList* m_lists[3] = {nullptr, nullptr, nullptr};
};

class CSliderCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetPos() const;
    void SetPos(int pos);
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    int SetLineSize(int size);
    int GetLineSize() const;
    int SetPageSize(int size);
    int GetPageSize() const;
    void SetTicFreq(int freq);
    BOOL SetTic(int pos);
    void ClearTics(BOOL redraw = FALSE);
    void SetSelection(int first, int last);
    void GetSelection(int& first, int& last) const;
    void ClearSel(BOOL redraw = FALSE);
    DICT_DECLARE_RUNTIME_CLASS(CSliderCtrl)
};

class CProgressCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The limits are short, so a range up to 40000 does not fit and needs SetRange32.
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int GetPos() const;
    int SetPos(int pos);
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();
    DICT_DECLARE_RUNTIME_CLASS(CProgressCtrl)
};

class CSpinButtonCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);
    int GetPos() const;
    int SetPos32(int pos);
    int GetPos32(BOOL* error = nullptr) const;
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const;
    DICT_DECLARE_RUNTIME_CLASS(CSpinButtonCtrl)
};

class CHotKeyCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetHotKey(WORD virtualKey, WORD modifiers);
    DWORD GetHotKey() const;
    void GetHotKey(WORD& virtualKey, WORD& modifiers) const;
    void SetRules(WORD invalid, WORD modifiers);
    // The name of a key combination, such as "Ctrl + Shift + F5".
    static CString GetHotKeyName(WORD virtualKey, WORD modifiers);
    CString GetHotKeyName() const;
    DICT_DECLARE_RUNTIME_CLASS(CHotKeyCtrl)
};

class CStatusBarCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The array holds right edges measured from the bar's left side, not widths: panes 100 and 50
    // wide followed by one that fills the rest are 100, 150, -1.
    BOOL SetParts(int count, const int* rightEdges);
    int GetParts(int count, int* rightEdges) const;
    BOOL SetText(LPCTSTR text, int pane, int type = 0);
    CString GetText(int pane, int* type = nullptr) const;
    void SetSimple(BOOL simple = TRUE);
    DICT_DECLARE_RUNTIME_CLASS(CStatusBarCtrl)
};
