/*
 * Spells out the Win32 tree-view vocabulary for the layer: constants, the structures that travel
 * with the messages, and a CWnd-derived wrapper. A caller describes an item in a TVITEM, whose
 * mask says which fields count, and gets back an opaque HTREEITEM to hand to later calls. The
 * parent window hears of changes through an NMTREEVIEW, which carries both the item left behind
 * and the one taking its place. The numbers are the platform's own, so code written against the
 * Win32 headers meets the values it expects.
 */
#pragma once
// The tree view control ("SysTreeView32") over a Qt tree: items with text, images, state and
// data under a root, the TVM_ messages, and the TVN_ notifications, among them
// TVN_SELCHANGING, whose handler may veto a change of the selection by answering TRUE, and
// TVN_SELCHANGED after it. CTreeCtrl is the class library's wrapper.

#include "CommCtrl.h"
#include "Wnd.h"

#define WC_TREEVIEW "SysTreeView32"
#define ICC_TREEVIEW_CLASSES 0x00000002

DICT_DECLARE_HANDLE(HTREEITEM);
// The negative int is sign-extended on its way to ULONG_PTR, so with 64-bit pointers this is
// 0xFFFFFFFFFFFF0000. That lies at the very top of the address range, away from ordinary heap
// pointers.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
// Places the new item by its text among its siblings, instead of next to a given one.
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))

// styles
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_NOTOOLTIPS 0x0080
#define TVS_TRACKSELECT 0x0200
#define TVS_SINGLEEXPAND 0x0400
#define TVS_FULLROWSELECT 0x1000

// item fields and states
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIS_FOCUSED 0x0001
#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040

// The item to read or write. A field whose TVIF_ bit is missing from mask is ignored, so callers
// may leave it unset.
struct TVITEM {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    // Picks the bits of state that count, so one flag can change while the others stay.
    UINT stateMask;
    LPSTR pszText;
    // Size of the buffer at pszText when text is read; it has no meaning when text is set.
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
using LPTVITEM = TVITEM*;

// hParent chooses the level; hInsertAfter chooses the place among that parent's children, as a
// sibling's handle or one of TVI_FIRST, TVI_LAST and TVI_SORT.
struct TVINSERTSTRUCT {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEM item;
};
using LPTVINSERTSTRUCT = TVINSERTSTRUCT*;

// messages
#define TV_FIRST 0x1100
// The offsets are fixed platform numbers with gaps, such as +3 and +14; closing a gap would change
// the meaning of messages sent by number.
#define TVM_INSERTITEM (TV_FIRST + 0)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEM (TV_FIRST + 12)
#define TVM_SETITEM (TV_FIRST + 13)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Equals TVE_COLLAPSE | TVE_EXPAND (1 | 2 = 3), so compare the whole code: a test of the
// TVE_EXPAND bit alone would match a toggle too.
#define TVE_TOGGLE 0x0003

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

// pt goes in, in client coordinates; flags and hItem come back.
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
// Comes to 0x0046, so test it with &: a hit on the icon gives 0x0002, which an equality test would
// miss.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | 0x0040)
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020

// notifications
#define TVN_FIRST (0U - 400U)
// TVN_FIRST wraps in unsigned arithmetic to 4294966896, which makes this 4294966895. The codes
// count downwards from there.
#define TVN_SELCHANGING (TVN_FIRST - 1)
#define TVN_SELCHANGED (TVN_FIRST - 2)
#define TVN_ITEMEXPANDING (TVN_FIRST - 5)
#define TVN_ITEMEXPANDED (TVN_FIRST - 6)
#define TVN_DELETEITEM (TVN_FIRST - 9)
#define TVN_KEYDOWN (TVN_FIRST - 12)

// what caused a selection change
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

// hdr must stay the first member: handlers receive an NMHDR pointer and cast it to this type.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action; // TVC_ for selection changes, TVE_ for expansions
    // Also carries the item that goes away in TVN_DELETEITEM.
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEW = NMTREEVIEW*;

namespace dict::ui {
void RegisterTreeViewClass();
} // namespace dict::ui

class CTreeCtrl : public CWnd {
public:
    using CWnd::Create;
    // The using-declaration above keeps the inherited Create overloads callable; this declaration
    // would otherwise hide them by name.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    HTREEITEM InsertItem(LPTVINSERTSTRUCT insert);
    HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(UINT mask, LPCTSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                         LPARAM param, HTREEITEM parent, HTREEITEM after);
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();
    UINT GetCount() const;
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCTSTR text);
    // Answers 0 for an unknown handle, which looks the same as an item whose data is 0.
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    BOOL GetItem(TVITEM* item) const;
    BOOL SetItem(TVITEM* item);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    // Selects the item (null: none) through the TVN_SELCHANGING veto; FALSE when vetoed.
    BOOL SelectItem(HTREEITEM item);
    HTREEITEM GetSelectedItem() const;
    // FALSE when the parent refuses or the handle is unknown; collapsing a leaf still gives TRUE.
    BOOL Expand(HTREEITEM item, UINT code);
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
    BOOL ItemHasChildren(HTREEITEM item) const;
    BOOL EnsureVisible(HTREEITEM item);
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;
    HTREEITEM HitTest(CPoint pt, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;
    BOOL SortChildren(HTREEITEM item);
    CImageList* SetImageList(CImageList* list, int kind);
    UINT GetIndent() const;
    void SetIndent(UINT indent);
    DICT_DECLARE_RUNTIME_CLASS(CTreeCtrl)

private:
    // Three slots leave room for TVSIL_NORMAL (0) and TVSIL_STATE (2) as direct indexes.
    CImageList* m_lists[3] = {nullptr, nullptr, nullptr};
};
