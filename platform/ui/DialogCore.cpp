// Dialogs: creation from templates, the default dialog procedure, keyboard navigation
// (tab order, default button, Escape) and the modal run.

#include "CtlColor.h"
#include "Resource.h"
#include "UiCore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <cstring>

namespace dict::ui {
namespace {

// For these messages the dialog procedure's return value is itself the answer, such as a brush or
// a key code. For others it only says whether the message was handled, and the answer is in
// msgResult.
bool ReturnsValueDirectly(UINT msg) {
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_GETDLGCODE;
}

// Hidden and disabled controls don't count, so the keyboard passes over them.
bool IsTabStop(HWND h) {
    auto w = Find(h);
    return w && (w->style & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h);
}

// Gives a copy, so a caller's loop isn't disturbed when a message changes the dialog's children.
// An unknown window gives an empty list.
std::vector<HWND> ChildrenOf(HWND dlg) {
    auto d = Find(dlg);
    return d ? d->children : std::vector<HWND>{};
}

// The order of the children is the tab order.
HWND FirstTabStop(HWND dlg) {
    for (HWND c : ChildrenOf(dlg))
        if (IsTabStop(c))
            return c;
    return nullptr;
}

void FocusControl(HWND dlg, HWND ctl) {
    if (!ctl)
        return;
    LRESULT code = SendMessage(ctl, WM_GETDLGCODE, 0, 0);
    SetFocus(ctl);
    // Controls that report a text selection get all their text selected, so typing replaces it.
    if (code & DLGC_HASSETSEL)
        SendMessage(ctl, EM_SETSEL, 0, -1);
    (void)dlg;
}

// DS_CENTER or a position of 0, 0 centres the dialog over the visible owner, else over the screen:
// 300 by 200 over an 800 by 600 owner at 100, 50 lands at 350, 250. Without DS_ABSALIGN another
// position counts from the top left corner of that area, so 20, 30 gives 120, 80. With DS_ABSALIGN
// it is taken as screen coordinates.
QPoint PlaceDialog(const DialogRes& r, HWND owner, int width, int height, int px, int py) {
    QRect area(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    QRect over = area;
    if (auto o = Find(owner); o && o->widget && o->widget->isVisible())
        over = o->widget->frameGeometry();
    if ((r.style & DS_CENTER) || (px == 0 && py == 0) || !(r.style & DS_ABSALIGN)) {
        if (!(r.style & DS_CENTER) && (px != 0 || py != 0)) {
            QPoint origin = over.topLeft();
            return origin + QPoint(px, py);
        }
        return QPoint(over.x() + (over.width() - width) / 2, over.y() + (over.height() - height) / 2);
    }
    return QPoint(px, py);
}

} // namespace

// Builds the window hidden, sends WM_CREATE, places it, adds the controls and then sends
// WM_INITDIALOG. Handlers run in between and may destroy the window, so it is tested again after
// each of these two messages; null tells the caller that there is no dialog.
HWND CreateDialogFromRes(const DialogRes& r, HWND parent, DLGPROC proc, LPARAM init, bool forceHidden) {
    EnsureApp();
    QFont font = QApplication::font();
    int points = r.fontSize > 0 ? r.fontSize : 8;
    // the platform's dialog font is 8 points at 96 pixels per inch; ours is scaled alike
    font.setPointSizeF(points * 1.0);
    int bx = 6, by = 13;
    DialogBaseUnits(font, bx, by);
    // Template units are quarters of the base width and eighths of the base height. With a base of
    // 6 by 13, 50 units across are 75 pixels and 14 down are 22, the fraction being dropped.
    auto toX = [&](int v) { return v * bx / 4; };
    auto toY = [&](int v) { return v * by / 8; };
    int width = toX(r.cx), height = toY(r.cy);
    DWORD style = r.style;
    bool child = (style & WS_CHILD) != 0;
    // WS_VISIBLE is held back so that the dialog doesn't appear empty and at the wrong place; the
    // style is looked at again at the end.
    HWND hwnd = CreateWindowEx(r.exStyle, "#32770", r.caption ? r.caption : "", style & ~WS_VISIBLE, 0, 0, width,
                               height, parent, nullptr, nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    auto w = Find(hwnd);
    w->dlgProc = proc;
    w->baseX = bx;
    w->baseY = by;
    w->widget->setFont(font);
    InstallCtlColor(hwnd);  // WM_CTLCOLORDLG colours the dialog's background
    // as on the platform, a dialog gets WM_CREATE (a form view's start-up steps) before its controls
    CREATESTRUCT cs = MakeCreateStruct(r.exStyle, "#32770", r.caption, style, 0, 0, width, height, parent,
                                       nullptr, nullptr, reinterpret_cast<LPVOID>(init));
    // An answer of -1 refuses the creation, as for other windows.
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    if (child) {
        // A child dialog keeps its template position within the parent. Only a top-level one is
        // placed on the screen and can get a menu.
        w->widget->move(toX(r.x), toY(r.y));
    } else {
        QPoint at = PlaceDialog(r, parent, width, height, toX(r.x), toY(r.y));
        w->widget->move(at);
        if (r.menuId)
            SetMenu(hwnd, LoadMenu(nullptr, MAKEINTRESOURCE(r.menuId)));
    }
    for (int i = 0; i < r.count; ++i) {
        const DialogItemRes& it = r.items[i];
        DWORD istyle = it.style | WS_CHILD;
        std::string cls = it.className ? it.className : "STATIC";
        bool iconStatic = false;
        std::string text = it.text ? it.text : "";
        int iconId = 0;
        if ((cls == "STATIC" || cls == "Static") && (istyle & SS_TYPEMASK) == SS_ICON) {
            iconStatic = true;
            // For an icon control the text is the icon's number, as "#128" or "128", both giving
            // 128. It is then cleared so that it isn't used as a caption.
            iconId = text.empty() ? 0 : std::atoi(text.c_str() + (text[0] == '#' ? 1 : 0));
            text.clear();
        }
        HWND c = CreateWindowEx(it.exStyle, cls.c_str(), text.c_str(), istyle, toX(it.x), toY(it.y), toX(it.cx),
                                toY(it.cy), hwnd, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(it.id)),
                                nullptr, nullptr);
        // A control that can't be created is left out and the others still follow.
        if (!c)
            continue;
        if (auto cw = Find(c); cw && cw->widget)
            cw->widget->setFont(font);
        if (iconStatic && iconId) {
            HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(iconId));
            if (icon)
                SendMessage(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
        // Should several buttons have the default style, the last one's id stays.
        if ((cls == "BUTTON" || cls == "Button") && (istyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            w->defId = static_cast<UINT>(it.id);
    }
    // Sent only now, when the controls exist and can be filled. The first tab stop is looked up
    // again afterwards, because the handler may have hidden or disabled controls.
    HWND first = FirstTabStop(hwnd);
    if (SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) && IsWindow(hwnd))
        FocusControl(hwnd, FirstTabStop(hwnd));
    if (!IsWindow(hwnd))
        return nullptr;
    // Modal callers force the dialog to stay hidden, as they show it themselves after disabling
    // the owner.
    if ((style & WS_VISIBLE) && !forceHidden)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// The header of an in-memory template: a dialog without controls, menu or class.
bool ResFromTemplate(LPCDLGTEMPLATE t, DialogRes& r) {
    // A template that announces controls is refused, because only its header is read here.
    if (!t || t->cdit != 0)
        return false;
    r = DialogRes{};
    r.style = t->style;
    r.exStyle = t->dwExtendedStyle;
    r.x = t->x;
    r.y = t->y;
    r.cx = t->cx;
    r.cy = t->cy;
    r.caption = "";
    return true;
}

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    if (w->dlgProc) {
        // Reset before each call, so that an answer left by an earlier message isn't returned for
        // this one.
        w->msgResult = 0;
        INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam);
        if (r) {
            if (ReturnsValueDirectly(msg))
                return r;
            // Looked up afresh, because the procedure may have destroyed the window.
            auto again = Find(hwnd);
            return again ? again->msgResult : 0;
        }
    }
    switch (msg) {
    // Closing becomes a Cancel command and destroys nothing here. A disabled Cancel button blocks
    // it, while a dialog without such a button still gets the command.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hwnd, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND target;
        // A non-zero low word in lParam means that wParam is the control itself. Otherwise wParam
        // is the direction from the current focus, non-zero for backwards.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
        FocusControl(hwnd, target);
        return 0;
    }
    case DM_GETDEFID: return MAKELRESULT(w->defId, DC_HASDEFID);
    case DM_SETDEFID: {
        // The old button gives up the default look before its id is overwritten. The button codes
        // are tested first, so a control that isn't a push button keeps its style.
        HWND old = GetDlgItem(hwnd, static_cast<int>(w->defId));
        if (old && (SendMessage(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        w->defId = static_cast<UINT>(wParam);
        HWND now = GetDlgItem(hwnd, static_cast<int>(wParam));
        if (now && (SendMessage(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
            SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case WM_INITDIALOG: return TRUE;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace dict::ui

using namespace dict::ui;

HWND CreateDialogParam(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init) {
    // Templates are found by number only; a name given as a string is looked up as 0.
    int id = IS_INTRESOURCE(templateName) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(templateName)) : 0;
    const DialogRes* r = FindDialogRes(id);
    if (!r) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogFromRes(*r, parent, proc, init, false);
}

HWND CreateDialogIndirectParam(HINSTANCE, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc, LPARAM init) {
    DialogRes r;
    if (!ResFromTemplate(tmpl, r)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateDialogFromRes(r, parent, proc, init, false);
}

// Runs a dialog until EndDialog marks it as ended, and gives its result, or -1 when it couldn't be
// created. The owner is disabled meanwhile, but only if it was enabled, so nested dialogs don't
// enable a window that an outer one has blocked.
static INT_PTR RunDialog(const DialogRes& r, HWND parent, DLGPROC proc, LPARAM init) {
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    HWND dlg = CreateDialogFromRes(r, owner, proc, init, true);
    if (!dlg)
        return -1;
    auto w = Find(dlg);
    // The procedure may end the dialog during WM_INITDIALOG; then it isn't shown at all.
    if (!w->dialogEnded) {
        if (ownerWasEnabled)
            EnableWindow(owner, FALSE);
        ShowWindow(dlg, SW_SHOW);
        RunModalLoop([dlg] {
            auto d = Find(dlg);
            // The loop also ends when the window has been destroyed without EndDialog.
            return !d || d->dialogEnded;
        }, dlg);
        if (ownerWasEnabled)
            EnableWindow(owner, TRUE);
    }
    INT_PTR result = w->dialogResult;
    // The owner is enabled before this, so that it can take over the activation when the dialog
    // goes.
    DestroyWindow(dlg);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init) {
    int id = IS_INTRESOURCE(templateName) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(templateName)) : 0;
    const DialogRes* r = FindDialogRes(id);
    if (!r) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    return RunDialog(*r, parent, proc, init);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc, LPARAM init) {
    DialogRes r;
    if (!ResFromTemplate(tmpl, r)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return RunDialog(r, parent, proc, init);
}

// Only marks the dialog as ended, keeps the result and hides the window. RunDialog and
// CDialog::DoModal destroy it after their loop; a modeless dialog still has to be destroyed by its
// user.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    auto w = Find(dlg);
    if (!w) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->dialogEnded = true;
    w->dialogResult = result;
    if (w->widget)
        w->widget->hide();
    PostMessage(dlg, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

// FALSE means that the message isn't for this dialog or its children and is still the caller's to
// dispatch. TRUE means that it is done with, either used as a navigation key or dispatched below.
BOOL IsDialogMessage(HWND dlg, LPMSG msg) {
    if (!msg || !dlg || (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The control says which keys it wants for itself. For those the cases below break out of
        // the switch, and the key is dispatched like other messages.
        LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        QKeyEvent* e = KeyEventOf(msg->lPrivate);
        bool shift = e && (e->modifiers() & Qt::ShiftModifier);
        switch (msg->wParam) {
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
                break;
            SendMessage(dlg, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
            return TRUE;
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS)
                break;
            int id;
            HWND ctl;
            // Enter on a push button presses that button. From another control it goes to the
            // dialog's default button, or to IDOK if none is reported.
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                ctl = msg->hwnd;
                id = GetDlgCtrlID(ctl);
            } else {
                LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
                id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                ctl = GetDlgItem(dlg, id);
            }
            // A disabled button gets no command, yet the key is used up. Without a control of that
            // id the command is still sent.
            if (!ctl || IsWindowEnabled(ctl))
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
            return TRUE;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS)
                break;
            HWND cancel = GetDlgItem(dlg, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))
                break;
            HWND next = GetNextDlgGroupItem(dlg, msg->hwnd, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            // A group with no other usable control gives back the same one, and nothing moves. A
            // radio button is clicked as well as focused, so the arrow keys also change the
            // choice.
            if (next && next != msg->hwnd) {
                SetFocus(next);
                if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                    SendMessage(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        default: break;
        }
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

// Searches direct children only. When several have the same id, the first one is found.
HWND GetDlgItem(HWND dlg, int id) {
    auto d = Find(dlg);
    if (!d)
        return nullptr;
    for (HWND c : d->children)
        if (auto w = Find(c); w && static_cast<int>(w->id) == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? static_cast<int>(w->id) : 0;
}

// A missing control gives 0, which can't be told from a control's own answer of 0.
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dlg, int id, LPSTR buffer, int size) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // The buffer is made an empty string, so that callers such as GetDlgItemInt can read it
        // even when the control is missing.
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowText(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    // With the sign, 4294967295 is written as -1.
    std::string t = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemText(dlg, id, t.c_str());
}

// Accepts blanks, for signed numbers a minus, then digits and blanks up to the end. Any other text
// gives 0 and sets translated to FALSE; a caller that passes no translated can't tell this from a
// real 0.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    char buf[64];
    GetDlgItemText(dlg, id, buf, sizeof buf);
    const char* p = buf;
    while (*p == ' ')
        ++p;
    bool neg = false;
    if (isSigned && *p == '-') {
        neg = true;
        ++p;
    }
    if (!(*p >= '0' && *p <= '9')) {
        if (translated)
            *translated = FALSE;
        return 0;
    }
    unsigned long long v = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // The signed limit is 2147483648, one more than the largest int, because that is right
        // after a minus; without one it is refused below. The flag stays set, so a long row of
        // digits can't pass by wrapping round to a small number.
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull))
            overflow = true;
    }
    while (*p == ' ')
        ++p;
    if (*p || overflow || (isSigned && !neg && v > 0x7FFFFFFFull)) {
        if (translated)
            *translated = FALSE;
        return 0;
    }
    if (translated)
        *translated = TRUE;
    // Negated as long long, since 2147483648 doesn't fit an int.
    return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c)
        return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends are included and ids without a control are skipped. A check outside the range clears
// all the buttons.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dlg, id))
            SendMessage(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

// Goes round the tab stops once, starting beside ctl, and returns ctl if no stop is found. It
// gives null if there is nothing to choose from.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    auto kids = ChildrenOf(dlg);
    std::vector<HWND> stops;
    for (HWND c : kids)
        if (IsTabStop(c) || c == ctl)
            stops.push_back(c);
    if (stops.empty())
        return nullptr;
    auto it = std::find(stops.begin(), stops.end(), ctl);
    size_t n = stops.size();
    // Without ctl the start is chosen so that the first step lands on an end. With 3 stops,
    // forwards from 2 gives 0 and backwards from 0 gives 2.
    size_t i = it == stops.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(it - stops.begin());
    for (size_t k = 1; k <= n; ++k) {
        size_t j = previous ? (i + n - k) % n : (i + k) % n;
        if (IsTabStop(stops[j]))
            return stops[j];
    }
    return ctl;
}

// Goes round the group of ctl and skips hidden and disabled controls. From the first of 3
// backwards, (0 + 3 - 1) % 3 gives the last. A ctl that isn't a direct child gives null.
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    auto kids = ChildrenOf(dlg);
    auto it = std::find(kids.begin(), kids.end(), ctl);
    if (it == kids.end())
        return nullptr;
    // the group: from the item with WS_GROUP at or before ctl to the item before the next WS_GROUP
    auto start = it;
    while (start != kids.begin()) {
        auto w = Find(*start);
        if (w && (w->style & WS_GROUP))
            break;
        --start;
    }
    // Starts after ctl, whose own WS_GROUP opens the group and must not end it.
    auto end = it + 1;
    while (end != kids.end()) {
        auto w = Find(*end);
        if (w && (w->style & WS_GROUP))
            break;
        ++end;
    }
    std::vector<HWND> group(start, end);
    size_t n = group.size();
    size_t i = static_cast<size_t>(std::find(group.begin(), group.end(), ctl) - group.begin());
    for (size_t k = 1; k <= n; ++k) {
        size_t j = previous ? (i + n - k) % n : (i + k) % n;
        if (IsWindowVisible(group[j]) && IsWindowEnabled(group[j]))
            return group[j];
    }
    return ctl;
}

// Turns template units into pixels in place, with the base sizes kept when the dialog was created,
// so the result matches its controls.
BOOL MapDialogRect(HWND dlg, LPRECT rect) {
    auto w = Find(dlg);
    if (!w || !rect)
        return FALSE;
    rect->left = rect->left * w->baseX / 4;
    rect->right = rect->right * w->baseX / 4;
    rect->top = rect->top * w->baseY / 8;
    rect->bottom = rect->bottom * w->baseY / 8;
    return TRUE;
}

// Measured with the application's font at 8 points, not with a particular dialog's font. The width
// is in the low word and the height in the high word.
LONG GetDialogBaseUnits() {
    EnsureApp();
    QFont f = QApplication::font();
    f.setPointSize(8);
    int bx, by;
    DialogBaseUnits(f, bx, by);
    return MAKELONG(bx, by);
}
