// Control bars: the toolbar control over Qt tool buttons, the class library's toolbar and
// status bar, and the frame's side of docking, floating, layout and the saved bar state.

#include "ControlBar.h"

#include "CommCtrlImpl.h"
#include "Gdi.h"
#include "Resource.h"
#include "UiCore.h"
#include "WinApp.h"

#include <QApplication>
#include <QBitmap>
#include <QFrame>
#include <QTimer>
#include <QIcon>
#include <QRubberBand>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace dict::ui {
namespace {

// ---- the toolbar control ----

struct TbButton {
    // For a button this is the index handed to Image(); for a separator it is a length in pixels,
    // read by SeparatorWidth().
    int image = 0;
    // The command sent on a click. A separator with id 0 shows its groove, one with another id
    // stays blank.
    int id = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_BUTTON;
    DWORD_PTR data = 0;
    // The place Layout() gave the button, in client coordinates. It is null while the button is
    // hidden, and hit testing and the rectangle queries take null as "not there".
    QRect rect;
    // The Qt widgets are children of the bar's client widget, so Qt may delete them with it.
    // QPointer then turns null instead of dangling.
    QPointer<QToolButton> widget;
    QPointer<QFrame> line; // a separator's groove
    // Gives up the Qt widgets of this record. deleteLater is needed because this can run inside
    // the button's own clicked signal: Clicked() sends the command synchronously, and its handler
    // may rebuild the bar. Erasing a record without calling this leaves its widget on the bar.
    void Drop() {
        if (widget)
            widget->deleteLater();
        if (line)
            line->deleteLater();
        widget = nullptr;
        line = nullptr;
    }
};

// The record behind one toolbar window, made at WM_CREATE and freed at WM_NCDESTROY. The TB_
// messages and CToolBar both write its fields directly. A change of sizes, borders, direction or
// the button list needs Layout() afterwards; a change of one button's look needs just Sync().
struct ToolBarState {
    HWND hwnd = nullptr;
    HWND owner = nullptr; // where the commands go; the parent unless set
    HWND tips = nullptr;
    std::vector<TbButton> buttons;
    // Images cut from bitmap strips, indexed by TbButton::image. They are used as long as no image
    // list is set.
    std::vector<QPixmap> images;
    HIMAGELIST imageList = nullptr;
    // The two defaults belong together: a 16 by 16 image with 7 pixels added across and 6 down
    // gives 23 by 22, the same margins CToolBar::SetSizes enforces.
    QSize button{23, 22};
    QSize bitmap{16, 16};
    DWORD exStyle = 0;
    // Set by CToolBar::CalcFixedLayout when the bar is measured for a side; no toolbar message
    // changes it.
    bool vertical = false;
    QMargins borders{0, 0, 0, 0};

    // a separator's image number is its width when set (room for a control placed there)
    static int SeparatorWidth(const TbButton& b) { return b.image > 0 ? b.image : 8; }
    // A separator's width runs along the bar and its other side is a full button. With the default
    // sizes and image 0 it is 8 by 22 in a horizontal bar and 23 by 8 in a vertical one.
    QSize Extent(const TbButton& b) const {
        if (b.style & TBSTYLE_SEP)
            return vertical ? QSize(button.width(), SeparatorWidth(b))
                            : QSize(SeparatorWidth(b), button.height());
        return button;
    }
    // The room the buttons need (borders included).
    QSize Content() const {
        // Hidden buttons take no room here, as in Layout(), so the two must skip the same ones.
        // Three 23 by 22 buttons and an 8 pixel separator with borders 4, 2, 4, 1 give 3 * 23 + 8
        // + 8 = 85 across and 22 + 3 = 25 down.
        int along = 0;
        for (const TbButton& b : buttons) {
            if (b.state & TBSTATE_HIDDEN)
                continue;
            QSize e = Extent(b);
            along += vertical ? e.height() : e.width();
        }
        if (vertical)
            return {button.width() + borders.left() + borders.right(),
                    along + borders.top() + borders.bottom()};
        return {along + borders.left() + borders.right(), button.height() + borders.top() + borders.bottom()};
    }
    // An image list, once set, hides the strip images completely. An index out of range gives a
    // null pixmap, which Sync() shows as a button without an icon.
    QPixmap Image(int index) const {
        if (imageList) {
            std::vector<QPixmap> l = ImageListImages(imageList);
            return index >= 0 && static_cast<size_t>(index) < l.size() ? l[static_cast<size_t>(index)]
                                                                       : QPixmap();
        }
        return index >= 0 && static_cast<size_t>(index) < images.size() ? images[static_cast<size_t>(index)]
                                                                        : QPixmap();
    }
    // Null when the window is not known or has no client widget. Sync() then creates nothing, and
    // a later Sync() tries again.
    QWidget* Host() const {
        auto w = Find(hwnd);
        return w ? w->client.data() : nullptr;
    }
    // Makes the Qt side agree with the record: a separator owns a groove and no button, any other
    // style a button and no groove, so a changed style swaps the one for the other. Widgets are
    // created here on first need but not placed; their geometry is set by Layout().
    void Sync(TbButton& b) {
        if (b.style & TBSTYLE_SEP) {
            if (b.widget)
                b.widget->deleteLater();
            b.widget = nullptr;
            QWidget* host = Host();
            if (!b.line && host)
                b.line = new QFrame(host);
            if (b.line) {
                b.line->setFrameShape(vertical ? QFrame::HLine : QFrame::VLine);
                b.line->setFrameShadow(QFrame::Sunken);
                b.line->setVisible((b.state & TBSTATE_HIDDEN) == 0 && b.id == 0);
            }
            return;
        }
        if (b.line)
            b.line->deleteLater();
        b.line = nullptr;
        if (!b.widget) {
            QWidget* host = Host();
            if (!host)
                return;
            b.widget = new QToolButton(host);
            b.widget->setAutoRaise(true);
            b.widget->setFocusPolicy(Qt::NoFocus);
            b.widget->setMouseTracking(true);
            // The slot keeps the window and the command by value. A pointer to the record would go
            // stale as soon as the vector grows or the bar is destroyed, so Clicked() looks both
            // up again.
            HWND self = hwnd;
            int id = b.id;
            QObject::connect(b.widget.data(), &QToolButton::clicked, b.widget.data(),
                             [self, id]() { Clicked(self, id); });
        }
        QPixmap img = Image(b.image);
        b.widget->setIcon(img.isNull() ? QIcon() : QIcon(img));
        b.widget->setIconSize(bitmap);
        // Qt ignores setChecked on a button that is not checkable, so a plain button with the
        // checked state is made checkable too, and this must come before setChecked. Setting the
        // check from code does not emit clicked, so Sync() sends no command.
        b.widget->setCheckable((b.style & TBSTYLE_CHECK) || (b.state & TBSTATE_CHECKED));
        b.widget->setChecked((b.state & TBSTATE_CHECKED) != 0);
        b.widget->setDown((b.state & TBSTATE_PRESSED) != 0);
        b.widget->setEnabled((b.state & TBSTATE_ENABLED) != 0);
        b.widget->setVisible((b.state & TBSTATE_HIDDEN) == 0);
        b.widget->setProperty("dictCommand", b.id);
    }
    // Places the buttons in one row or column from the top-left border, without wrapping. With a
    // left border of 4, two 23 pixel buttons start at 4 and 27, a default separator at 50 and the
    // next button at 58.
    void Layout() {
        int x = borders.left(), y = borders.top();
        for (TbButton& b : buttons) {
            if (b.state & TBSTATE_HIDDEN) {
                // The null rectangle takes the button out of hit testing, and as x and y stay put
                // the following buttons close the gap.
                b.rect = QRect();
                Sync(b);
                continue;
            }
            QSize e = Extent(b);
            b.rect = QRect(QPoint(x, y), e);
            if (vertical)
                y += e.height();
            else
                x += e.width();
            // Sync() comes before the geometry because it is what creates the widget or the
            // groove.
            Sync(b);
            if (b.widget)
                b.widget->setGeometry(b.rect);
            // The groove is inset from the separator's rectangle: 8 by 22 leaves a line frame of 4
            // by 16, and 23 by 8 in a vertical bar leaves 19 by 4.
            if (b.line)
                b.line->setGeometry(vertical ? b.rect.adjusted(2, 2, -2, -2) : b.rect.adjusted(2, 3, -2, -3));
        }
    }
    // Finds a button by its command. Separators are passed over, so their ids are not reachable
    // this way, and of two buttons with the same command the first one is found. -1 means none.
    int IndexOf(int id) const {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].id == id && !(buttons[i].style & TBSTYLE_SEP))
                return static_cast<int>(i);
        return -1;
    }
    static void Clicked(HWND hwnd, int id);
};

// The records are held by pointer, so a ToolBarState keeps its address while other toolbars come
// and go.
std::map<HWND, std::unique_ptr<ToolBarState>>& ToolBars() {
    static std::map<HWND, std::unique_ptr<ToolBarState>> m;
    return m;
}

// Null for a window that is not a live toolbar of this class, including a null handle. Callers use
// this as their test for "no bar yet".
ToolBarState* TbState(HWND hwnd) {
    auto it = ToolBars().find(hwnd);
    return it == ToolBars().end() ? nullptr : it->second.get();
}

// Runs when Qt reports a click. The check state is brought up to date first and the command sent
// last, so the handler already sees the new state. Nothing of the record may be touched after the
// send, as the handler can change the buttons or destroy the bar.
void ToolBarState::Clicked(HWND hwnd, int id) {
    ToolBarState* s = TbState(hwnd);
    if (!s)
        return;
    int i = s->IndexOf(id);
    if (i < 0)
        return;
    TbButton& b = s->buttons[static_cast<size_t>(i)];
    if (!(b.state & TBSTATE_ENABLED))
        return;
    // The check-group style is made of more than one bit, so the whole mask is compared; a
    // non-zero test would also accept a plain check button.
    if ((b.style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
        // a check group: this button goes down and the others of its run come up
        size_t first = static_cast<size_t>(i), last = static_cast<size_t>(i);
        // The group is the unbroken run of neighbours with this style, and a separator or any
        // other button ends it. With group buttons at 2, 3 and 4, a click on 3 gives first 2 and
        // last 4.
        while (first > 0 && (s->buttons[first - 1].style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP)
            --first;
        while (last + 1 < s->buttons.size() &&
               (s->buttons[last + 1].style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP)
            ++last;
        for (size_t k = first; k <= last; ++k) {
            s->buttons[k].state = static_cast<BYTE>(s->buttons[k].state & ~TBSTATE_CHECKED);
            s->Sync(s->buttons[k]);
        }
        b.state |= TBSTATE_CHECKED;
    } else if (b.style & TBSTYLE_CHECK) {
        b.state ^= TBSTATE_CHECKED;
    }
    // Qt has already flipped a checkable button by itself before it emits clicked. This puts the
    // button back to what the record says, which matters for a group button clicked while it is
    // down.
    s->Sync(b);
    // A set owner wins over the window's parent. CToolBar sets it, so commands keep their target
    // when the bar moves into a floating frame and its parent changes.
    HWND target = s->owner ? s->owner : ::GetParent(hwnd);
    if (!target)
        return;
    CallbackScope scope;
    ::SendMessage(target, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

// Splits a strip of images side by side into images of the bitmap size; the light grey of
// classic button bitmaps shows the button face.
std::vector<QPixmap> SplitStrip(QPixmap strip, QSize size, int count) {
    // Takes the strip by value, so the mask set below does not alter the caller's pixmap. An empty
    // result means nothing usable, and callers treat it as failure.
    std::vector<QPixmap> out;
    if (strip.isNull() || size.width() <= 0)
        return out;
    // A strip with its own transparency is left as it is; the grey becomes transparent just in
    // strips without it.
    if (!strip.hasAlphaChannel()) {
        QBitmap mask = strip.createMaskFromColor(QColor(192, 192, 192), Qt::MaskInColor);
        strip.setMask(mask);
    }
    // A remainder at the right end is dropped: 100 pixels at 16 each give 6 images. A count above
    // zero limits the number further, and zero takes as many as fit.
    int n = strip.width() / size.width();
    if (count > 0)
        n = std::min(n, count);
    for (int i = 0; i < n; ++i)
        out.push_back(strip.copy(i * size.width(), 0, size.width(), std::min(size.height(), strip.height())));
    return out;
}

BYTE SetBits(BYTE v, BYTE bits, bool on) {
    return static_cast<BYTE>(on ? (v | bits) : (v & ~bits));
}

// The window procedure of the toolbar class. Messages that arrive before WM_CREATE or after
// WM_NCDESTROY find no record and get the default handling. In between, the TB_ messages edit the
// record and then call Sync() or Layout() to show it.
LRESULT ToolBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto s = std::make_unique<ToolBarState>();
        s->hwnd = hwnd;
        ToolBars()[hwnd] = std::move(s);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        ToolBars().erase(hwnd);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    ToolBarState* s = TbState(hwnd);
    if (!s)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    // The pointer leads into the button vector and holds until a button is inserted or erased.
    auto byId = [&](WPARAM id) -> TbButton* {
        int i = s->IndexOf(static_cast<int>(id));
        return i < 0 ? nullptr : &s->buttons[static_cast<size_t>(i)];
    };
    // Sets or clears state bits of the button whose command is in wParam. Hiding or showing moves
    // the buttons after it, so that needs a full Layout(); the other bits change just the one
    // widget. An unknown command gives FALSE.
    auto setState = [&](BYTE bits, bool on) -> LRESULT {
        TbButton* b = byId(wParam);
        if (!b)
            return FALSE;
        BYTE old = b->state;
        b->state = SetBits(b->state, bits, on);
        if ((old ^ b->state) & TBSTATE_HIDDEN)
            s->Layout();
        else
            s->Sync(*b);
        return TRUE;
    };
    // An unknown command also answers FALSE, so the caller cannot tell it from a cleared bit.
    auto hasState = [&](BYTE bits) -> LRESULT {
        TbButton* b = byId(wParam);
        return b ? ((b->state & bits) != 0 ? TRUE : FALSE) : FALSE;
    };
    switch (msg) {
    case TB_ENABLEBUTTON:
        return setState(TBSTATE_ENABLED, LOWORD(lParam) != 0);
    case TB_CHECKBUTTON:
        return setState(TBSTATE_CHECKED, LOWORD(lParam) != 0);
    case TB_PRESSBUTTON:
        return setState(TBSTATE_PRESSED, LOWORD(lParam) != 0);
    case TB_HIDEBUTTON:
        return setState(TBSTATE_HIDDEN, LOWORD(lParam) != 0);
    case TB_INDETERMINATE:
        return setState(TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
    case TB_ISBUTTONENABLED:
        return hasState(TBSTATE_ENABLED);
    case TB_ISBUTTONCHECKED:
        return hasState(TBSTATE_CHECKED);
    case TB_ISBUTTONPRESSED:
        return hasState(TBSTATE_PRESSED);
    case TB_ISBUTTONHIDDEN:
        return hasState(TBSTATE_HIDDEN);
    case TB_ISBUTTONINDETERMINATE:
        return hasState(TBSTATE_INDETERMINATE);
    // Replaces the whole state byte, unlike the messages above. A caller that leaves out
    // TBSTATE_ENABLED disables the button.
    case TB_SETSTATE: {
        TbButton* b = byId(wParam);
        if (!b)
            return FALSE;
        bool relayout = ((b->state ^ static_cast<BYTE>(LOWORD(lParam))) & TBSTATE_HIDDEN) != 0;
        b->state = static_cast<BYTE>(LOWORD(lParam));
        if (relayout)
            s->Layout();
        else
            s->Sync(*b);
        return TRUE;
    }
    case TB_GETSTATE: {
        TbButton* b = byId(wParam);
        return b ? b->state : -1;
    }
    // Appends a strip to the images and returns the index of its first one, which the caller adds
    // to its own image numbers. -1 is failure.
    case TB_ADDBITMAP: {
        auto* ab = reinterpret_cast<const TBADDBITMAP*>(lParam);
        if (!ab)
            return -1;
        // With a module handle nID is a resource number; without one it is the bitmap handle
        // itself.
        HBITMAP bmp = ab->hInst ? ::LoadBitmap(ab->hInst, MAKEINTRESOURCE(ab->nID))
                                : reinterpret_cast<HBITMAP>(ab->nID);
        if (!bmp && !ab->hInst)
            return -1;
        // A number the module does not have is tried once more without a module.
        if (!bmp)
            bmp = ::LoadBitmap(nullptr, MAKEINTRESOURCE(ab->nID));
        std::vector<QPixmap> add = SplitStrip(PixmapOf(bmp), s->bitmap, static_cast<int>(wParam));
        if (add.empty())
            return -1;
        int first = static_cast<int>(s->images.size());
        s->images.insert(s->images.end(), add.begin(), add.end());
        // Buttons that already named one of the new indexes had no icon until now; the layout
        // gives it to them.
        s->Layout();
        return first;
    }
    // The two messages read wParam differently: as the number of buttons when adding, as the
    // position when inserting, which takes exactly one button.
    case TB_ADDBUTTONS:
    case TB_INSERTBUTTON: {
        int count = msg == TB_ADDBUTTONS ? static_cast<int>(wParam) : 1;
        auto* tb = reinterpret_cast<const TBBUTTON*>(lParam);
        // The count decides how far the caller's array is read, so zero, negative and absurdly
        // large values are turned away before the loop.
        if (!tb || count <= 0 || count > 4096)
            return FALSE;
        size_t at = s->buttons.size();
        // A negative position, or one past the end, appends: with 3 buttons both -1 and 10 insert
        // at 3.
        if (msg == TB_INSERTBUTTON && static_cast<int>(wParam) >= 0)
            at = std::min(at, static_cast<size_t>(wParam));
        std::vector<TbButton> add;
        for (int i = 0; i < count; ++i) {
            TbButton b;
            b.image = tb[i].iBitmap;
            b.id = tb[i].idCommand;
            b.state = tb[i].fsState;
            b.style = tb[i].fsStyle;
            b.data = tb[i].dwData;
            add.push_back(b);
        }
        s->buttons.insert(s->buttons.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
        s->Layout();
        return TRUE;
    }
    case TB_DELETEBUTTON: {
        size_t i = wParam;
        if (i >= s->buttons.size())
            return FALSE;
        // Must come before the erase, which would let go of the pointers and leave the widgets on
        // the bar.
        s->buttons[i].Drop();
        s->buttons.erase(s->buttons.begin() + static_cast<std::ptrdiff_t>(i));
        s->Layout();
        return TRUE;
    }
    case TB_GETBUTTON: {
        size_t i = wParam;
        auto* tb = reinterpret_cast<TBBUTTON*>(lParam);
        if (i >= s->buttons.size() || !tb)
            return FALSE;
        const TbButton& b = s->buttons[i];
        *tb = TBBUTTON{};
        tb->iBitmap = b.image;
        tb->idCommand = b.id;
        tb->fsState = b.state;
        tb->fsStyle = b.style;
        tb->dwData = b.data;
        return TRUE;
    }
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(s->buttons.size());
    case TB_COMMANDTOINDEX:
        return s->IndexOf(static_cast<int>(wParam));
    // Here wParam is an index for TB_GETITEMRECT and a command for TB_GETRECT. The + 1 below turns
    // Qt's inclusive right and bottom into the exclusive ones of a RECT: a 23 pixel button at 4
    // has right() 26 and gives 27.
    case TB_GETITEMRECT:
    case TB_GETRECT: {
        int i = msg == TB_GETRECT ? s->IndexOf(static_cast<int>(wParam)) : static_cast<int>(wParam);
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (i < 0 || static_cast<size_t>(i) >= s->buttons.size() || !r)
            return FALSE;
        const QRect& q = s->buttons[static_cast<size_t>(i)].rect;
        // A hidden button has no place: the caller gets an empty rectangle along with FALSE.
        if (q.isNull()) {
            *r = RECT{0, 0, 0, 0};
            return FALSE;
        }
        *r = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
        return TRUE;
    }
    // The size is accepted and ignored; the handlers read TBBUTTON in the layout they are built
    // with.
    case TB_BUTTONSTRUCTSIZE:
        return 0;
    case TB_SETBUTTONSIZE:
        s->button = QSize(std::max(1, static_cast<int>(LOWORD(lParam))),
                          std::max(1, static_cast<int>(HIWORD(lParam))));
        s->Layout();
        return TRUE;
    case TB_GETBUTTONSIZE:
        return MAKELONG(s->button.width(), s->button.height());
    case TB_SETBITMAPSIZE:
        // At least 1 in both directions, since SplitStrip() divides by the width. Images already
        // cut keep their size and are merely shown at the new one; CToolBar::SetSizes cuts its
        // strip again itself.
        s->bitmap = QSize(std::max(1, static_cast<int>(LOWORD(lParam))),
                          std::max(1, static_cast<int>(HIWORD(lParam))));
        s->Layout();
        return TRUE;
    case TB_AUTOSIZE:
        s->Layout();
        return 0;
    case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(s->tips);
    case TB_SETTOOLTIPS:
        s->tips = reinterpret_cast<HWND>(wParam);
        return 0;
    // Redirects the commands and does not move the window. Null goes back to the window's parent,
    // and the result is the target used until now.
    case TB_SETPARENT: {
        HWND old = s->owner ? s->owner : ::GetParent(hwnd);
        s->owner = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_SETCMDID: {
        size_t i = wParam;
        if (i >= s->buttons.size())
            return FALSE;
        s->buttons[i].id = static_cast<int>(lParam);
        s->Sync(s->buttons[i]);
        return TRUE;
    }
    // Just the handle is stored, and nothing here frees it. Null brings the images cut from strips
    // back into use.
    case TB_SETIMAGELIST: {
        HIMAGELIST old = s->imageList;
        s->imageList = reinterpret_cast<HIMAGELIST>(lParam);
        s->Layout();
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(s->imageList);
    // A button answers with its index, a separator at index i with -i - 1, and a point outside
    // with minus the count minus 1. With five entries a separator at 2 gives -3 and a miss gives
    // -6, so a negative result means no button was hit.
    case TB_HITTEST: {
        auto* pt = reinterpret_cast<const POINT*>(lParam);
        if (!pt)
            return -1;
        for (size_t i = 0; i < s->buttons.size(); ++i) {
            const QRect& q = s->buttons[i].rect;
            if (!q.isNull() && q.contains(pt->x, pt->y))
                return (s->buttons[i].style & TBSTYLE_SEP) ? -static_cast<LRESULT>(i) - 1
                                                           : static_cast<LRESULT>(i);
        }
        return -static_cast<LRESULT>(s->buttons.size()) - 1;
    }
    case TB_SETEXTENDEDSTYLE: {
        DWORD old = s->exStyle;
        s->exStyle = static_cast<DWORD>(lParam);
        return old;
    }
    case TB_GETEXTENDEDSTYLE:
        return s->exStyle;
    // lParam replaces the entire window style, so it has to carry the window's own bits too.
    // Without WS_VISIBLE the frame would stop giving the bar room.
    case TB_SETSTYLE:
        ::SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(lParam));
        return 0;
    case TB_GETSTYLE:
        return ::GetWindowLong(hwnd, GWL_STYLE);
    case WM_SIZE:
        s->Layout();
        return 0;
    case WM_GETDLGCODE:
        return 0;
    default:
        break;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---- the small frame a floating bar lives in ----

class CMiniDockFrame : public CWnd {
public:
    // Neither pointer is owned. The frame is made and filled in by CFrameWnd::FloatControlBar.
    CControlBar* m_bar = nullptr;
    CFrameWnd* m_site = nullptr;
    // The object goes with its window, so it has to be allocated with new, and no pointer to it
    // may be used after the window is destroyed.
    void PostNcDestroy() override { delete this; }

protected:
    // Closing hides the bar and this frame together and destroys neither, so the bar can be shown
    // again at the same place.
    afx_msg void OnClose() {
        if (m_site && m_bar)
            m_site->ShowControlBar(m_bar, FALSE, FALSE);
    }
    // The bar fills the client area. The parent test matters because sizes also arrive while the
    // bar is not a child here: during creation, before it is moved in, and after docking has taken
    // it out.
    afx_msg void OnSize(UINT, int cx, int cy) {
        if (m_bar && m_bar->m_hWnd && ::GetParent(m_bar->m_hWnd) == m_hWnd)
            ::MoveWindow(m_bar->m_hWnd, 0, 0, cx, cy, TRUE);
    }
    // moved by its caption and let go over a side of the frame: the bar docks there
    afx_msg LRESULT OnExitSizeMove(WPARAM, LPARAM) {
        POINT pt{};
        if (!m_site || !m_bar || !::GetCursorPos(&pt))
            return 0;
        const UINT side = m_bar->DockSideAt(pt);
        if (!side)
            return 0;
        // docking destroys this small frame: after its loop has ended
        HWND site = m_site->m_hWnd, bar = m_bar->m_hWnd;
        // Window handles are captured and not pointers, since either window may be gone when the
        // timer fires. IsFloating() is asked again because the bar may have been docked in the
        // meantime, and docking it twice would change its place in the order.
        QTimer::singleShot(0, qApp, [site, bar, side] {
            auto* f = dynamic_cast<CFrameWnd*>(AttachedWnd(site));
            auto* b = dynamic_cast<CControlBar*>(AttachedWnd(bar));
            if (f && b && b->IsFloating())
                f->DockControlBar(b, side);
        });
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMiniDockFrame, CWnd)
ON_WM_CLOSE()
ON_WM_SIZE()
ON_MESSAGE(WM_EXITSIZEMOVE, &CMiniDockFrame::OnExitSizeMove)
END_MESSAGE_MAP()

UINT SideOfAlign(DWORD align) {
    // With several bits set the first match wins, in the order top, bottom, left, right. Zero
    // means the style names no side.
    if (align & CBRS_ALIGN_TOP)
        return AFX_IDW_DOCKBAR_TOP;
    if (align & CBRS_ALIGN_BOTTOM)
        return AFX_IDW_DOCKBAR_BOTTOM;
    if (align & CBRS_ALIGN_LEFT)
        return AFX_IDW_DOCKBAR_LEFT;
    if (align & CBRS_ALIGN_RIGHT)
        return AFX_IDW_DOCKBAR_RIGHT;
    return 0;
}

// Gives 0 for the floating id and any unknown one, so a caller that masks the result with the
// allowed sides rejects them without a further test.
DWORD AlignOfSide(UINT side) {
    switch (side) {
    case AFX_IDW_DOCKBAR_TOP:
        return CBRS_ALIGN_TOP;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return CBRS_ALIGN_BOTTOM;
    case AFX_IDW_DOCKBAR_LEFT:
        return CBRS_ALIGN_LEFT;
    case AFX_IDW_DOCKBAR_RIGHT:
        return CBRS_ALIGN_RIGHT;
    default:
        return 0;
    }
}

// The border a side gets: the one facing the frame's client area.
DWORD BorderOfSide(UINT side) {
    switch (side) {
    case AFX_IDW_DOCKBAR_TOP:
        return CBRS_BORDER_BOTTOM;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return CBRS_BORDER_TOP;
    case AFX_IDW_DOCKBAR_LEFT:
        return CBRS_BORDER_RIGHT;
    case AFX_IDW_DOCKBAR_RIGHT:
        return CBRS_BORDER_LEFT;
    default:
        return 0;
    }
}

// Reads the window's own style bit. It does not depend on the parents being shown, so bars get
// their room in a frame that is itself still hidden.
bool StyleVisible(HWND hwnd) {
    return hwnd && (::GetWindowLong(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Without a widget to measure with, 7 pixels are taken for each byte of the text, so "OVR" counts
// as 21.
int TextWidth(HWND hwnd, const std::string& text) {
    auto w = Find(hwnd);
    QWidget* widget = w ? (w->client ? w->client.data() : w->widget.data()) : nullptr;
    if (!widget)
        return static_cast<int>(text.size()) * 7;
    return widget->fontMetrics().horizontalAdvance(Q(text));
}

// Falls back to 16 when there is no widget, which makes a status bar 16 + 8 = 24 high.
int TextHeight(HWND hwnd) {
    auto w = Find(hwnd);
    QWidget* widget = w ? (w->client ? w->client.data() : w->widget.data()) : nullptr;
    return widget ? widget->fontMetrics().height() : 16;
}
} // namespace

// Called ahead of each toolbar creation; the flag makes repeated calls return at once.
void RegisterToolBarClass() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterCommonControlClasses();
    commctrl::RegisterOne(TOOLBARCLASSNAME, &ToolBarProc);
}
} // namespace dict::ui

using namespace dict::ui;

// ---- CToolBarCtrl ----

BOOL CToolBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The class must exist before CreateEx names it. From here on the members mostly pack their
    // arguments into one TB_ message, and the state stays with the window's record, so several
    // wrappers on one handle agree.
    RegisterToolBarClass();
    return CreateEx(0, TOOLBARCLASSNAME, "", style, rect, parent, id);
}
// The handler reads the low 16 bits of the flag, here and in the four setters that follow.
BOOL CToolBarCtrl::EnableButton(int id, BOOL enable) {
    return static_cast<BOOL>(SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(id), MAKELONG(enable, 0)));
}
BOOL CToolBarCtrl::CheckButton(int id, BOOL check) {
    return static_cast<BOOL>(SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(id), MAKELONG(check, 0)));
}
BOOL CToolBarCtrl::PressButton(int id, BOOL press) {
    return static_cast<BOOL>(SendMessage(TB_PRESSBUTTON, static_cast<WPARAM>(id), MAKELONG(press, 0)));
}
BOOL CToolBarCtrl::HideButton(int id, BOOL hide) {
    return static_cast<BOOL>(SendMessage(TB_HIDEBUTTON, static_cast<WPARAM>(id), MAKELONG(hide, 0)));
}
BOOL CToolBarCtrl::Indeterminate(int id, BOOL indeterminate) {
    return static_cast<BOOL>(
        SendMessage(TB_INDETERMINATE, static_cast<WPARAM>(id), MAKELONG(indeterminate, 0)));
}
BOOL CToolBarCtrl::IsButtonEnabled(int id) const {
    return static_cast<BOOL>(SendMessage(TB_ISBUTTONENABLED, static_cast<WPARAM>(id)));
}
BOOL CToolBarCtrl::IsButtonChecked(int id) const {
    return static_cast<BOOL>(SendMessage(TB_ISBUTTONCHECKED, static_cast<WPARAM>(id)));
}
BOOL CToolBarCtrl::IsButtonPressed(int id) const {
    return static_cast<BOOL>(SendMessage(TB_ISBUTTONPRESSED, static_cast<WPARAM>(id)));
}
BOOL CToolBarCtrl::IsButtonHidden(int id) const {
    return static_cast<BOOL>(SendMessage(TB_ISBUTTONHIDDEN, static_cast<WPARAM>(id)));
}
// The state replaces the old one as a whole, so the enabled bit has to be included to keep the
// button usable.
BOOL CToolBarCtrl::SetState(int id, UINT state) {
    return static_cast<BOOL>(SendMessage(TB_SETSTATE, static_cast<WPARAM>(id), MAKELONG(state, 0)));
}
int CToolBarCtrl::GetState(int id) const {
    return static_cast<int>(SendMessage(TB_GETSTATE, static_cast<WPARAM>(id)));
}
int CToolBarCtrl::AddBitmap(int count, UINT bitmapId) {
    TBADDBITMAP ab{AfxGetInstanceHandle(), bitmapId};
    // In TB_ADDBITMAP a null module means that nID is a bitmap handle. Without an instance handle
    // the number must therefore be turned into a handle here first.
    if (!ab.hInst) {
        ab.nID = reinterpret_cast<UINT_PTR>(::LoadBitmap(nullptr, MAKEINTRESOURCE(bitmapId)));
        if (!ab.nID)
            return -1;
    }
    return static_cast<int>(
        SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&ab)));
}
int CToolBarCtrl::AddBitmap(int count, HBITMAP bitmap) {
    // The null module marks the second member as a handle and not a resource number.
    TBADDBITMAP ab{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
    return static_cast<int>(
        SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&ab)));
}
BOOL CToolBarCtrl::AddButtons(int count, const TBBUTTON* buttons) {
    return static_cast<BOOL>(
        SendMessage(TB_ADDBUTTONS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons)));
}
BOOL CToolBarCtrl::InsertButton(int index, const TBBUTTON* button) {
    return static_cast<BOOL>(
        SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button)));
}
BOOL CToolBarCtrl::DeleteButton(int index) {
    return static_cast<BOOL>(SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index)));
}
BOOL CToolBarCtrl::GetButton(int index, TBBUTTON* button) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button)));
}
int CToolBarCtrl::GetButtonCount() const {
    return static_cast<int>(SendMessage(TB_BUTTONCOUNT));
}
// A command that is not found comes back as -1 turned unsigned, a very large value, and not as 0.
UINT CToolBarCtrl::CommandToIndex(UINT id) const {
    return static_cast<UINT>(SendMessage(TB_COMMANDTOINDEX, id));
}
BOOL CToolBarCtrl::GetItemRect(int index, LPRECT rect) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}
BOOL CToolBarCtrl::GetRect(int id, LPRECT rect) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETRECT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(rect)));
}
void CToolBarCtrl::SetButtonStructSize(int size) {
    SendMessage(TB_BUTTONSTRUCTSIZE, static_cast<WPARAM>(size));
}
BOOL CToolBarCtrl::SetButtonSize(CSize size) {
    return static_cast<BOOL>(SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(size.cx, size.cy)));
}
BOOL CToolBarCtrl::SetBitmapSize(CSize size) {
    return static_cast<BOOL>(SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(size.cx, size.cy)));
}
CSize CToolBarCtrl::GetButtonSize() const {
    DWORD v = static_cast<DWORD>(SendMessage(TB_GETBUTTONSIZE));
    return CSize(LOWORD(v), HIWORD(v));
}
void CToolBarCtrl::AutoSize() {
    SendMessage(TB_AUTOSIZE);
}
int CToolBarCtrl::HitTest(LPPOINT pt) const {
    return static_cast<int>(SendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(pt)));
}
// Null unless the stored handle belongs to a CToolTipCtrl object that is attached to it.
CToolTipCtrl* CToolBarCtrl::GetToolTips() const {
    HWND h = reinterpret_cast<HWND>(SendMessage(TB_GETTOOLTIPS));
    return h ? dynamic_cast<CToolTipCtrl*>(CWnd::FromHandlePermanent(h)) : nullptr;
}
void CToolBarCtrl::SetToolTips(CToolTipCtrl* tips) {
    SendMessage(TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tips ? tips->m_hWnd : nullptr));
}
void CToolBarCtrl::SetOwner(CWnd* owner) {
    SendMessage(TB_SETPARENT, reinterpret_cast<WPARAM>(owner ? owner->m_hWnd : nullptr));
}
// The result is null whatever was set before. A caller that wants the earlier list back has to
// remember it.
CImageList* CToolBarCtrl::SetImageList(CImageList* list) {
    SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
}
DWORD CToolBarCtrl::SetExtendedStyle(DWORD exStyle) {
    return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(exStyle)));
}
DWORD CToolBarCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(SendMessage(TB_GETEXTENDEDSTYLE));
}
DWORD CToolBarCtrl::GetStyle() const {
    return static_cast<DWORD>(SendMessage(TB_GETSTYLE));
}
void CToolBarCtrl::SetStyle(DWORD style) {
    SendMessage(TB_SETSTYLE, 0, static_cast<LPARAM>(style));
}

// ---- CControlBar ----

CControlBar::CControlBar() = default;

// The frame keeps plain pointers to its bars, so a bar must leave the list before it dies.
// WM_NCDESTROY does the same; whichever comes first clears m_pDockSite and the other finds nothing
// left to do.
CControlBar::~CControlBar() {
    if (m_pDockSite) {
        auto& l = m_pDockSite->m_listControlBars;
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
        m_pDockSite = nullptr;
    }
}

void CControlBar::SetBarStyle(DWORD style) {
    // Compared before m_dwStyle is overwritten, since tooltips are switched just when their bit
    // changes.
    if (m_hWnd && ((m_dwStyle ^ style) & CBRS_TOOLTIPS))
        EnableToolTips((style & CBRS_TOOLTIPS) ? TRUE : FALSE);
    m_dwStyle = style & (CBRS_ALL | CBRS_BORDER_3D);
    if (m_pDockSite && m_hWnd)
        m_pDockSite->RecalcLayout();
}

// These are the sides the bar accepts. It docks where the frame's own EnableDocking allows the
// same side, and without any side here it cannot be dragged at all.
void CControlBar::EnableDocking(DWORD dockStyle) {
    m_dwDockStyle = dockStyle & (CBRS_ALIGN_ANY | CBRS_FLOAT_MULTI);
}

BOOL CControlBar::IsFloating() const {
    return m_nDockBarID == AFX_IDW_DOCKBAR_FLOAT ? TRUE : FALSE;
}

// A floating bar needs both its own style bit and that of the small frame around it.
BOOL CControlBar::IsVisible() const {
    if (!StyleVisible(m_hWnd))
        return FALSE;
    if (IsFloating())
        return StyleVisible(::GetParent(m_hWnd)) ? TRUE : FALSE;
    return TRUE;
}

CFrameWnd* CControlBar::GetDockingFrame() const {
    return m_pDockSite;
}

// A plain bar takes no room across. 32767 stands for "as long as there is", and callers that
// stretch a bar use just the other dimension: the height for top and bottom, the width for left
// and right.
CSize CControlBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    CSize s(0, 0);
    if (stretch)
        (horz ? s.cx : s.cy) = 32767;
    return s;
}

// Splits the one style a caller passes: the bar's bits are kept in m_dwStyle, and what remains is
// for the window. The CBRS bits must not get through, as the creating methods put the control's
// own styles into the low word.
DWORD CControlBar::TakeBarStyle(DWORD style) {
    m_dwStyle = style & (CBRS_ALL | CBRS_BORDER_3D);
    return style & ~static_cast<DWORD>(CBRS_ALL);
}

// Enters the bar at the end of the list of the frame that is or contains the parent; the order of
// that list is the order in which bars get room. Without a frame the bar still works, but cannot
// dock or float. Call it once for each created window, since a second call would enter the bar
// twice.
void CControlBar::JoinFrame(CWnd* parent) {
    CFrameWnd* frame = dynamic_cast<CFrameWnd*>(parent);
    if (!frame)
        frame = GetParentFrameOf(parent);
    m_pDockSite = frame;
    if (frame)
        frame->m_listControlBars.push_back(this);
    if (m_dwStyle & CBRS_TOOLTIPS)
        EnableToolTips(TRUE);
}

// Tells which side a screen point would dock the bar to, or 0 for none. Dragging, its outline and
// the floating frame all ask here, so what the outline promises is what happens on release.
UINT CControlBar::DockSideAt(POINT pt) const {
    CFrameWnd* site = m_pDockSite;
    if (!site || !site->m_hWnd)
        return 0;
    const DWORD allowed = m_dwDockStyle & site->m_dwDockStyle & CBRS_ALIGN_ANY;
    RECT c{};
    ::GetClientRect(site->m_hWnd, &c);
    POINT tl{c.left, c.top}, br{c.right, c.bottom};
    ::ClientToScreen(site->m_hWnd, &tl);
    ::ClientToScreen(site->m_hWnd, &br);
    // a band along each side, as thick as a docked bar, reaching a little outside the frame
    CSize bar = const_cast<CControlBar*>(this)->CalcFixedLayout(FALSE, TRUE);
    // The band is as deep as the bar is high, kept between 20 and 48. For a bar 25 high and a
    // client area whose top is at 100, the top band takes y from 75 to 124.
    const LONG zone = std::max<LONG>(20, std::min<LONG>(bar.cy, 48));
    const bool inX = pt.x >= tl.x - zone && pt.x < br.x + zone;
    const bool inY = pt.y >= tl.y - zone && pt.y < br.y + zone;
    if (!inX || !inY)
        return 0;
    // A point in a corner lies in two bands. The list order decides, so top or bottom wins over
    // left or right, unless that side is not allowed.
    struct Band {
        UINT side;
        bool hit;
    } bands[] = {{AFX_IDW_DOCKBAR_TOP, pt.y < tl.y + zone},
                 {AFX_IDW_DOCKBAR_BOTTOM, pt.y >= br.y - zone},
                 {AFX_IDW_DOCKBAR_LEFT, pt.x < tl.x + zone},
                 {AFX_IDW_DOCKBAR_RIGHT, pt.x >= br.x - zone}};
    for (const Band& b : bands)
        if (b.hit && (AlignOfSide(b.side) & allowed))
            return b.side;
    return 0;
}

namespace {
// The outline a dragged bar shows where it would go.
std::map<HWND, QPointer<QRubberBand>>& DragOutlines() {
    static std::map<HWND, QPointer<QRubberBand>> m;
    return m;
}
// The outline is a top-level widget without a parent, so nobody else deletes it. The end of a drag
// and the end of the bar's window both come through here.
void HideDragOutline(HWND bar) {
    auto& m = DragOutlines();
    if (auto it = m.find(bar); it != m.end()) {
        if (it->second) {
            it->second->hide();
            it->second->deleteLater();
        }
        m.erase(it);
    }
}
} // namespace

// Where the bar would go if let go at the screen point: the side's band, or its own
// rectangle moved by the drag.
void CControlBar::ShowDragOutline(POINT pt) {
    RECT r{};
    if (UINT side = DockSideAt(pt)) {
        RECT c{};
        ::GetClientRect(m_pDockSite->m_hWnd, &c);
        POINT tl{c.left, c.top}, br{c.right, c.bottom};
        ::ClientToScreen(m_pDockSite->m_hWnd, &tl);
        ::ClientToScreen(m_pDockSite->m_hWnd, &br);
        const bool horz = side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
        CSize size = CalcFixedLayout(TRUE, horz ? TRUE : FALSE);
        // Starts as the frame's whole client area, then one edge is pulled in to the bar's
        // thickness. At the top a bar 25 high leaves a strip from r.top to r.top + 25.
        r = RECT{tl.x, tl.y, br.x, br.y};
        if (side == AFX_IDW_DOCKBAR_TOP)
            r.bottom = r.top + size.cy;
        else if (side == AFX_IDW_DOCKBAR_BOTTOM)
            r.top = r.bottom - size.cy;
        else if (side == AFX_IDW_DOCKBAR_LEFT)
            r.right = r.left + size.cx;
        else
            r.left = r.right - size.cx;
    } else {
        ::GetWindowRect(IsFloating() ? ::GetParent(m_hWnd) : m_hWnd, &r);
        // The window itself stays where it is during the drag, so the whole distance from the
        // start point is added each time, not the step since the last move.
        const LONG dx = pt.x - m_ptDragStart.x, dy = pt.y - m_ptDragStart.y;
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    QPointer<QRubberBand>& band = DragOutlines()[m_hWnd];
    if (!band)
        band = new QRubberBand(QRubberBand::Rectangle);
    // A QRect built from two points includes both corners, hence the - 1 on right and bottom.
    band->setGeometry(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    band->show();
}

// Finishes a drag. The flag, the outline and the capture are cleared before anything else, because
// docking or floating below gives the bar a new parent and sends further messages.
void CControlBar::EndDrag(POINT pt) {
    m_bDragging = false;
    HideDragOutline(m_hWnd);
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    const LONG dx = pt.x - m_ptDragStart.x, dy = pt.y - m_ptDragStart.y;
    // Both distances must stay under 4 pixels to count as a click: 3 and 3 leave the bar alone, 4
    // and 0 move it.
    if (std::labs(dx) < 4 && std::labs(dy) < 4)
        return; // a click, not a drag
    CFrameWnd* site = m_pDockSite;
    if (!site)
        return;
    if (UINT side = DockSideAt(pt)) {
        site->DockControlBar(this, side);
        return;
    }
    // it floats where it was let go: its top-left corner moved by the drag
    RECT r{};
    // For a floating bar the small frame is what moves; the bar inside it has a different top-left
    // corner.
    HWND moved = IsFloating() ? ::GetParent(m_hWnd) : m_hWnd;
    ::GetWindowRect(moved, &r);
    // A bar whose style has vertical bits and no horizontal ones floats as a column; any other
    // floats as a row.
    const bool horz = (m_dwStyle & CBRS_ORIENT_VERT) == 0 || (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
    site->FloatControlBar(this, CPoint(r.left + dx, r.top + dy), horz ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT);
}

// Handles what the bars have in common: dragging by the bar's own surface, the idle update, and
// passing on what its parts report. Points are turned into screen coordinates, the system in which
// DockSideAt() and the outline work.
LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        if (m_pDockSite && (m_dwDockStyle & CBRS_ALIGN_ANY)) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(m_hWnd, &pt);
            m_ptDragStart = pt;
            m_bDragging = true;
            ::SetCapture(m_hWnd);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (m_bDragging && (wParam & MK_LBUTTON)) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(m_hWnd, &pt);
            ShowDragOutline(pt);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (m_bDragging) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(m_hWnd, &pt);
            EndDrag(pt);
            return 0;
        }
        break;
    // Toggles between docked and floating. A floating bar returns to the side it was last docked
    // on, or asks for the top if there was none; DockControlBar picks another side if that one is
    // not allowed.
    case WM_LBUTTONDBLCLK:
        if (m_pDockSite && (m_dwDockStyle & CBRS_ALIGN_ANY)) {
            m_bDragging = false;
            if (IsFloating()) {
                m_pDockSite->DockControlBar(this, m_nLastDockBarID ? m_nLastDockBarID : AFX_IDW_DOCKBAR_TOP);
            } else {
                RECT r{};
                ::GetWindowRect(m_hWnd, &r);
                m_pDockSite->FloatControlBar(this, CPoint(r.left, r.top), m_dwStyle & CBRS_ORIENT_ANY);
            }
            return 0;
        }
        break;
    case WM_IDLEUPDATECMDUI:
        // A hidden bar is skipped, so its command states are brought up to date at the first idle
        // update after it is shown.
        if (m_pDockSite && m_hWnd && IsVisible())
            OnUpdateCmdUI(m_pDockSite, static_cast<BOOL>(wParam));
        return 0;
    case WM_NOTIFY:
    case WM_COMMAND: {
        // what the bar's parts say goes to the frame (also from a floating bar)
        LRESULT r = 0;
        if (OnWndMsg(message, wParam, lParam, &r))
            return r;
        // The frame and not the window's parent, which for a floating bar is the small frame that
        // knows nothing of these commands. The bar's own handlers had the first chance above.
        HWND owner = m_pDockSite ? m_pDockSite->m_hWnd : ::GetParent(m_hWnd);
        return owner ? ::SendMessage(owner, message, wParam, lParam) : 0;
    }
    case WM_NCDESTROY:
        // The object may outlive its window, so it leaves the frame now and does not wait for the
        // destructor. Otherwise the frame would go on treating it as one of its bars.
        HideDragOutline(m_hWnd);
        if (m_pDockSite) {
            auto& l = m_pDockSite->m_listControlBars;
            l.erase(std::remove(l.begin(), l.end(), this), l.end());
            m_pDockSite = nullptr;
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CControlBar::PostNcDestroy() {
    // Set for bars made with new and left to themselves. A bar that is a member of another object
    // must keep it off.
    if (m_bAutoDelete)
        delete this;
}

// ---- CToolBar ----

namespace {
// The command state of one toolbar button.
class CToolCmdUI : public CCmdUI {
public:
    CToolBar* m_bar = nullptr;
    void Enable(BOOL on) override {
        // Notes that a handler has decided about the button, whichever way it decided.
        m_bEnableChanged = TRUE;
        UINT style = m_bar->GetButtonStyle(static_cast<int>(m_nIndex));
        UINT next = on ? (style & ~static_cast<UINT>(TBBS_DISABLED)) : (style | TBBS_DISABLED);
        // Idle updates come again and again, so the style is written just when it differs.
        if (next != style)
            m_bar->SetButtonStyle(static_cast<int>(m_nIndex), next);
    }
    // 1 checks, 2 marks as undetermined and 0 clears both. The check box style given to a plain
    // button stays when it is cleared again.
    void SetCheck(int check) override {
        UINT style = m_bar->GetButtonStyle(static_cast<int>(m_nIndex));
        UINT next = style & ~static_cast<UINT>(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (check == 1)
            next |= TBBS_CHECKED;
        else if (check == 2)
            next |= TBBS_INDETERMINATE;
        // a plain button that is checked shows as a check box
        if (check != 0 && !(next & TBBS_CHECKBOX))
            next |= TBBS_CHECKBOX;
        if (next != style)
            m_bar->SetButtonStyle(static_cast<int>(m_nIndex), next);
    }
    void SetText(LPCTSTR) override {}
};
} // namespace

CToolBar::CToolBar() {
    m_cxLeftBorder = 4;
    m_cxRightBorder = 4;
    m_cyTopBorder = 2;
    m_cyBottomBorder = 1;
}

CToolBar::~CToolBar() {
    // The control object merely borrows the bar's handle. Cleared here, its own destructor finds
    // no window to act on.
    m_ctrl.m_hWnd = nullptr;
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, 0, style, CRect(0, 0, 0, 0), id);
}

// Creates the window, whose WM_CREATE makes the toolbar record; only then can the sizes and
// borders held in this object be copied into it. Joining the frame comes before its layout, or the
// bar would get no room.
BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect borders, UINT id) {
    if (!parent || !parent->m_hWnd)
        return FALSE;
    RegisterToolBarClass();
    // Four zeros mean "not given" and keep the constructor's borders.
    if (borders.left || borders.top || borders.right || borders.bottom) {
        m_cxLeftBorder = borders.left;
        m_cxRightBorder = borders.right;
        m_cyTopBorder = borders.top;
        m_cyBottomBorder = borders.bottom;
    }
    // The control's styles fill the low word. The last two keep the control from placing or sizing
    // itself, since the frame does both.
    DWORD winStyle = TakeBarStyle(style) | (ctrlStyle & 0xFFFF) | WS_CHILD | CCS_NOPARENTALIGN | CCS_NORESIZE;
    CRect r(0, 0, 100, m_sizeButton.cy + m_cyTopBorder + m_cyBottomBorder);
    if (!CWnd::CreateEx(0, TOOLBARCLASSNAME, "", winStyle, r, parent, id))
        return FALSE;
    m_ctrl.m_hWnd = m_hWnd;
    if (ToolBarState* s = TbState(m_hWnd)) {
        // The owner is fixed to the first parent, so commands still reach it when the bar is put
        // into a floating frame.
        s->owner = parent->m_hWnd;
        s->borders = QMargins(m_cxLeftBorder, m_cyTopBorder, m_cxRightBorder, m_cyBottomBorder);
        s->button = QSize(m_sizeButton.cx, m_sizeButton.cy);
        s->bitmap = QSize(m_sizeImage.cx, m_sizeImage.cy);
    }
    JoinFrame(parent);
    if (m_pDockSite)
        m_pDockSite->RecalcLayout();
    return TRUE;
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
    // Attached anew on every call, as the window may have been created or destroyed since the last
    // one.
    m_ctrl.m_hWnd = m_hWnd;
    return m_ctrl;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
    // A button is never smaller than its image plus 7 across and 6 down: a 16 by 15 image asked
    // for in 16 by 16 buttons gives 23 by 21.
    m_sizeButton = CSize(std::max(button.cx, image.cx + 7), std::max(button.cy, image.cy + 6));
    m_sizeImage = CSize(image.cx, image.cy);
    if (ToolBarState* s = TbState(m_hWnd)) {
        s->button = QSize(m_sizeButton.cx, m_sizeButton.cy);
        s->bitmap = QSize(m_sizeImage.cx, m_sizeImage.cy);
        // The strip was cut at the old image width, so it is cut again at the new one. The bitmap
        // handle given to SetBitmap therefore has to stay valid.
        if (m_hBitmap)
            s->images = SplitStrip(PixmapOf(m_hBitmap), s->bitmap, 0);
        s->Layout();
    }
    if (m_pDockSite)
        m_pDockSite->RecalcLayout();
}

void CToolBar::SetHeight(int height) {
    // The bottom border takes up the difference. With 22 pixel buttons and a top border of 2, a
    // height of 30 gives a border of 6; a height of 20 gives 0 and the bar stays 24 high.
    m_cyBottomBorder = std::max(0, height - m_sizeButton.cy - m_cyTopBorder);
    if (ToolBarState* s = TbState(m_hWnd)) {
        s->borders.setBottom(m_cyBottomBorder);
        s->Layout();
    }
    if (m_pDockSite)
        m_pDockSite->RecalcLayout();
}

BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || !bitmap)
        return FALSE;
    // Cut into a local list first, so a bitmap that yields no image leaves the old ones in place.
    // On success the new images replace the old ones, where TB_ADDBITMAP would append.
    std::vector<QPixmap> images = SplitStrip(PixmapOf(bitmap), s->bitmap, 0);
    if (images.empty())
        return FALSE;
    m_hBitmap = bitmap;
    s->images = std::move(images);
    s->Layout();
    return TRUE;
}

BOOL CToolBar::LoadBitmap(UINT id) {
    return LoadBitmap(MAKEINTRESOURCE(id));
}
BOOL CToolBar::LoadBitmap(LPCTSTR name) {
    return SetBitmap(::LoadBitmap(AfxGetInstanceHandle(), name));
}

// One number names both the button list and the bitmap. The sizes must be set first because the
// strip is cut by them. A failure later on leaves the new sizes in force.
BOOL CToolBar::LoadToolBar(UINT id) {
    const ToolBarRes* res = FindToolBarRes(static_cast<int>(id));
    if (!res || !m_hWnd)
        return FALSE;
    // An image of 16 by 15 gives buttons of 23 by 22.
    SetSizes(CSize(res->cx + 7, res->cy + 7), CSize(res->cx, res->cy));
    if (!LoadBitmap(id))
        return FALSE;
    return SetButtons(res->items, res->count);
}

BOOL CToolBar::LoadToolBar(LPCTSTR name) {
    auto v = reinterpret_cast<std::uintptr_t>(name);
    if (v == 0 || v > 0xFFFF)
        return FALSE; // toolbars are named by number
    return LoadToolBar(static_cast<UINT>(v));
}

// Replaces all buttons. Without ids it makes count separators, placeholders to be filled in with
// SetButtonInfo. Images are numbered over the real buttons alone: for a command, a separator and
// another command the images are 0, none and 1.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || count < 0 || count > 4096)
        return FALSE;
    for (TbButton& b : s->buttons)
        b.Drop();
    s->buttons.clear();
    int image = 0;
    for (int i = 0; i < count; ++i) {
        TbButton b;
        if (!ids || ids[i] == ID_SEPARATOR) {
            b.style = TBSTYLE_SEP;
            b.id = 0;
            b.image = 0;
        } else {
            b.id = static_cast<int>(ids[i]);
            b.image = image++;
        }
        s->buttons.push_back(b);
    }
    s->Layout();
    if (m_pDockSite)
        m_pDockSite->RecalcLayout();
    return TRUE;
}

int CToolBar::CommandToIndex(UINT id) const {
    ToolBarState* s = TbState(m_hWnd);
    return s ? s->IndexOf(static_cast<int>(id)) : -1;
}

UINT CToolBar::GetItemID(int index) const {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->buttons.size())
        return 0;
    const TbButton& b = s->buttons[static_cast<size_t>(index)];
    return (b.style & TBSTYLE_SEP) ? ID_SEPARATOR : static_cast<UINT>(b.id);
}

void CToolBar::GetItemRect(int index, LPRECT rect) const {
    if (rect && !m_ctrl.m_hWnd)
        m_ctrl.m_hWnd = m_hWnd;
    if (rect && !GetToolBarCtrl().GetItemRect(index, rect))
        *rect = RECT{0, 0, 0, 0};
}

// An enabled button in no other state has a high word of 0, so its value is simply its style. An
// index out of range also gives 0.
UINT CToolBar::GetButtonStyle(int index) const {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->buttons.size())
        return 0;
    const TbButton& b = s->buttons[static_cast<size_t>(index)];
    // the state in the high word, with "disabled" in place of "enabled"
    return static_cast<UINT>(MAKELONG(b.style, b.state ^ TBSTATE_ENABLED));
}

// Takes the form GetButtonStyle returns and flips the enabled bit back. Becoming or ceasing to be
// a separator changes the length, and hiding changes the places, so both need a full layout; other
// changes touch one widget.
void CToolBar::SetButtonStyle(int index, UINT style) {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->buttons.size())
        return;
    TbButton& b = s->buttons[static_cast<size_t>(index)];
    BYTE newStyle = static_cast<BYTE>(LOWORD(style));
    BYTE newState = static_cast<BYTE>(HIWORD(style) ^ TBSTATE_ENABLED);
    if (b.style == newStyle && b.state == newState)
        return;
    bool relayout = ((b.style ^ newStyle) & TBSTYLE_SEP) || ((b.state ^ newState) & TBSTATE_HIDDEN);
    b.style = newStyle;
    b.state = newState;
    if (relayout)
        s->Layout();
    else
        s->Sync(b);
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->buttons.size()) {
        id = 0;
        style = 0;
        image = 0;
        return;
    }
    const TbButton& b = s->buttons[static_cast<size_t>(index)];
    id = (b.style & TBSTYLE_SEP) ? ID_SEPARATOR : static_cast<UINT>(b.id);
    style = GetButtonStyle(index);
    image = b.image;
}

// Sets everything about one entry at once; for a separator the image is its width in pixels. The
// click slot of an existing widget holds the command it was created with, which is why the widget
// is given up and the layout makes a new one.
void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
    ToolBarState* s = TbState(m_hWnd);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->buttons.size())
        return;
    TbButton& b = s->buttons[static_cast<size_t>(index)];
    b.id = static_cast<int>(id);
    b.image = image;
    b.style = static_cast<BYTE>(LOWORD(style));
    b.state = static_cast<BYTE>(HIWORD(style) ^ TBSTATE_ENABLED);
    b.Drop(); // made again for the new command
    s->Layout();
}

int CToolBar::GetCount() const {
    ToolBarState* s = TbState(m_hWnd);
    return s ? static_cast<int>(s->buttons.size()) : 0;
}

// More than a measurement: it also turns the buttons into a row or a column, so the last call
// decides how the bar looks. The turn must come before Content(), which reads the direction.
// Stretching replaces just the length along the bar.
CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    ToolBarState* s = TbState(m_hWnd);
    if (!s)
        return CSize(0, 0);
    bool vertical = !horz;
    if (s->vertical != vertical) {
        s->vertical = vertical;
        s->Layout();
    }
    QSize c = s->Content();
    CSize size(c.width(), c.height());
    if (stretch)
        (horz ? size.cx : size.cy) = 32767;
    return size;
}

// Asks the target about each button in turn through one reused CToolCmdUI, which writes the answer
// back with SetButtonStyle. Separators have no command and are left out.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CToolCmdUI state;
    state.m_bar = this;
    state.m_pOther = this;
    int n = GetCount();
    for (int i = 0; i < n; ++i) {
        UINT id = 0, style = 0;
        int image = 0;
        GetButtonInfo(i, id, style, image);
        if (LOWORD(style) & TBSTYLE_SEP)
            continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = id;
        state.DoUpdate(target, disableIfNoHandler);
    }
}

// Gives the command under the point as the tool's number, or -1. The negative answers of
// TB_HITTEST cover both separators and misses.
INT_PTR CToolBar::OnToolHitTest(CPoint point, TOOLINFO* ti) const {
    ToolBarState* s = TbState(m_hWnd);
    if (!s)
        return -1;
    POINT pt{point.x, point.y};
    LRESULT hit = ::SendMessage(m_hWnd, TB_HITTEST, 0, reinterpret_cast<LPARAM>(&pt));
    if (hit < 0 || static_cast<size_t>(hit) >= s->buttons.size())
        return -1;
    const TbButton& b = s->buttons[static_cast<size_t>(hit)];
    if ((b.style & TBSTYLE_SEP) || b.id == 0)
        return -1;
    // The caller's size is checked before anything is written, as a smaller structure has no room
    // for these fields.
    if (ti && ti->cbSize >= TTTOOLINFO_V1_SIZE) {
        ti->hwnd = m_hWnd;
        ti->uId = static_cast<UINT_PTR>(b.id);
        ti->rect = RECT{b.rect.left(), b.rect.top(), b.rect.right() + 1, b.rect.bottom() + 1};
        // The text is not given here but asked for when the tip is about to show.
        ti->lpszText = LPSTR_TEXTCALLBACK;
    }
    return b.id;
}

// ---- CStatusBar ----

namespace {
// Writes a command's state into one status pane: disabled blanks the pane, checked gives it the
// raised look, and text goes through when it differs from what the pane holds.
class CStatusCmdUI : public CCmdUI {
public:
    CStatusBar* m_bar = nullptr;
    void Enable(BOOL on) override {
        m_bEnableChanged = TRUE;
        UINT style = m_bar->GetPaneStyle(static_cast<int>(m_nIndex));
        UINT next = on ? (style & ~static_cast<UINT>(SBPS_DISABLED)) : (style | SBPS_DISABLED);
        if (next != style)
            m_bar->SetPaneStyle(static_cast<int>(m_nIndex), next);
    }
    void SetCheck(int check) override {
        UINT style = m_bar->GetPaneStyle(static_cast<int>(m_nIndex));
        UINT next = check ? (style | SBPS_POPOUT) : (style & ~static_cast<UINT>(SBPS_POPOUT));
        if (next != style)
            m_bar->SetPaneStyle(static_cast<int>(m_nIndex), next);
    }
    void SetText(LPCTSTR text) override {
        CString now = m_bar->GetPaneText(static_cast<int>(m_nIndex));
        if (now != (text ? text : ""))
            m_bar->SetPaneText(static_cast<int>(m_nIndex), text);
    }
};
} // namespace

CStatusBar::CStatusBar() {
    m_cxLeftBorder = 0;
    m_cxRightBorder = 0;
    m_cyTopBorder = 2;
    m_cyBottomBorder = 0;
}

CStatusBar::~CStatusBar() {
    m_ctrl.m_hWnd = nullptr;
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, 0, style, id);
}

// Starts with a single stretching pane for the frame's messages, so text can be shown before
// SetIndicators is called. Sizes that arrive during creation find no panes, and UpdateParts() then
// returns at once.
BOOL CStatusBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id) {
    if (!parent || !parent->m_hWnd)
        return FALSE;
    RegisterCommonControlClasses();
    DWORD winStyle = TakeBarStyle(style) | (ctrlStyle & 0xFFFF) | WS_CHILD;
    int h = TextHeight(parent->m_hWnd) + 8;
    if (!CWnd::CreateEx(0, STATUSCLASSNAME, "", winStyle, CRect(0, 0, 100, h), parent, id))
        return FALSE;
    m_ctrl.m_hWnd = m_hWnd;
    m_panes.assign(1, Pane{});
    m_panes[0].style = SBPS_STRETCH | SBPS_NOBORDERS;
    JoinFrame(parent);
    UpdateParts();
    if (m_pDockSite)
        m_pDockSite->RecalcLayout();
    return TRUE;
}

CStatusBarCtrl& CStatusBar::GetStatusBarCtrl() const {
    m_ctrl.m_hWnd = m_hWnd;
    return m_ctrl;
}

// Replaces all panes. Without ids each one is a separator, and separators stretch. The limit of
// 255 fits the way texts are sent: the pane's index shares one value with the style flags above
// it.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    if (!m_hWnd || count <= 0 || count > 255)
        return FALSE;
    std::vector<Pane> panes(static_cast<size_t>(count));
    BOOL ok = TRUE;
    for (int i = 0; i < count; ++i) {
        Pane& p = panes[static_cast<size_t>(i)];
        p.id = ids ? ids[i] : ID_SEPARATOR;
        if (p.id == ID_SEPARATOR) {
            p.style = SBPS_STRETCH | SBPS_NOBORDERS;
            continue;
        }
        CString text;
        if (!text.LoadString(p.id))
            ok = FALSE; // the pane stays, empty
        p.text = text.GetString();
        // The width comes from the string resource and stays fixed: later texts do not resize the
        // pane, so the string should be as wide as what it will show.
        p.width = TextWidth(m_hWnd, p.text);
    }
    m_panes = std::move(panes);
    UpdateParts();
    return ok;
}

// Turns pane widths into right edges and sends them with the texts. For a window 400 wide with a
// stretching pane and panes of 40 and 30, the fixed part is 46 + 36 = 82, the stretching pane gets
// 318, and the edges are 318, 364 and 400.
void CStatusBar::UpdateParts() {
    if (!m_hWnd || m_panes.empty())
        return;
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    const int total = rc.right - rc.left;
    const int border = 6; // a pane's frame and padding
    int fixed = 0, stretchy = 0;
    for (const Pane& p : m_panes) {
        if (p.style & SBPS_STRETCH)
            ++stretchy;
        else
            fixed += p.width + border;
    }
    int spare = std::max(0, total - fixed);
    std::vector<int> edges;
    int x = 0, given = 0, seen = 0;
    for (const Pane& p : m_panes) {
        int w = p.width + border;
        if (p.style & SBPS_STRETCH) {
            ++seen;
            // The last stretching pane takes what the division left over: 101 spare pixels for two
            // panes become 50 and 51.
            int share = seen == stretchy ? spare - given : spare / std::max(1, stretchy);
            given += share;
            // A pane does not shrink below its own width, so in a narrow window the edges may run
            // past the right side.
            w = std::max(w, share);
        }
        x += w;
        edges.push_back(x);
    }
    if (stretchy == 0 && !edges.empty())
        edges.back() = -1; // the last pane runs to the end
    ::SendMessage(m_hWnd, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    for (size_t i = 0; i < m_panes.size(); ++i) {
        const Pane& p = m_panes[i];
        // A disabled pane shows nothing but keeps its text, which returns when it is enabled.
        const char* t = (p.style & SBPS_DISABLED) ? "" : p.text.c_str();
        ::SendMessage(m_hWnd, SB_SETTEXT, i | (p.style & (SBPS_NOBORDERS | SBPS_POPOUT)),
                      reinterpret_cast<LPARAM>(t));
    }
}

int CStatusBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id)
            return static_cast<int>(i);
    return -1;
}

UINT CStatusBar::GetItemID(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_panes.size() ? m_panes[static_cast<size_t>(index)].id
                                                                     : 0;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
    if (!rect)
        return;
    *rect = RECT{0, 0, 0, 0};
    if (index < 0 || static_cast<size_t>(index) >= m_panes.size())
        return;
    std::vector<int> edges(m_panes.size(), 0);
    ::SendMessage(m_hWnd, SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    int left = index == 0 ? 0 : edges[static_cast<size_t>(index) - 1];
    // An edge of -1 stands for "to the end", so the client area's right side takes its place.
    int right = edges[static_cast<size_t>(index)] < 0 ? rc.right : edges[static_cast<size_t>(index)];
    *rect = RECT{left, rc.top, right, rc.bottom};
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
    if (index < 0 || static_cast<size_t>(index) >= m_panes.size()) {
        id = 0;
        style = 0;
        width = 0;
        return;
    }
    const Pane& p = m_panes[static_cast<size_t>(index)];
    id = p.id;
    style = p.style;
    width = p.width;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (index < 0 || static_cast<size_t>(index) >= m_panes.size())
        return;
    Pane& p = m_panes[static_cast<size_t>(index)];
    p.id = id;
    p.style = style;
    // A negative width would pull the following edges back to the left, so it counts as 0.
    p.width = std::max(0, width);
    UpdateParts();
}

UINT CStatusBar::GetPaneStyle(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_panes.size()
               ? m_panes[static_cast<size_t>(index)].style
               : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
    if (index < 0 || static_cast<size_t>(index) >= m_panes.size())
        return;
    m_panes[static_cast<size_t>(index)].style = style;
    UpdateParts();
}

CString CStatusBar::GetPaneText(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_panes.size()
               ? CString(m_panes[static_cast<size_t>(index)].text.c_str())
               : CString();
}

void CStatusBar::GetPaneText(int index, CString& text) const {
    text = GetPaneText(index);
}

// Sends just this pane's text and leaves the edges alone. Text set on a disabled pane is stored
// and stays unseen until the pane is enabled.
BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL) {
    if (index < 0 || static_cast<size_t>(index) >= m_panes.size())
        return FALSE;
    Pane& p = m_panes[static_cast<size_t>(index)];
    p.text = text ? text : "";
    const char* shown = (p.style & SBPS_DISABLED) ? "" : p.text.c_str();
    ::SendMessage(m_hWnd, SB_SETTEXT, static_cast<WPARAM>(index) | (p.style & (SBPS_NOBORDERS | SBPS_POPOUT)),
                  reinterpret_cast<LPARAM>(shown));
    return TRUE;
}

// A status bar is a row, so stretching has an effect in the horizontal case alone. A text height
// of 16 makes it 24 high.
CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    CSize s(0, TextHeight(m_hWnd) + 8);
    if (stretch && horz)
        s.cx = 32767;
    return s;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CStatusCmdUI state;
    state.m_bar = this;
    state.m_pOther = this;
    for (size_t i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].id == ID_SEPARATOR)
            continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = m_panes[i].id;
        // panes without a handler keep their state
        state.DoUpdate(target, FALSE);
    }
    (void)disableIfNoHandler;
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && !m_panes.empty()) {
        // the frame's message text is the first pane's
        m_panes[0].text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    }
    LRESULT r = CControlBar::WindowProc(message, wParam, lParam);
    // After the base class, so that the control has taken its new size before the edges are worked
    // out from it.
    if (message == WM_SIZE)
        UpdateParts();
    return r;
}

// ---- the frame's side ----

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
    // Goes by the control id of the window, so a bar whose window is gone is not found.
    // LoadBarState relies on this to match saved entries to bars.
    for (CControlBar* bar : m_listControlBars)
        if (bar->m_hWnd && static_cast<UINT>(::GetDlgCtrlID(bar->m_hWnd)) == id)
            return bar;
    return nullptr;
}

void CFrameWnd::EnableDocking(DWORD dockStyle) {
    m_dwDockStyle = dockStyle & (CBRS_ALIGN_ANY | CBRS_FLOAT_MULTI);
}

// Docks the bar on the given side, or on the first common one if that is 0, unknown or not
// allowed. The bar is made a child of the frame again, takes the last place on its side, and keeps
// its shown or hidden state.
void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, LPCRECT) {
    if (!bar || !bar->m_hWnd)
        return;
    DWORD allowed = bar->m_dwDockStyle & m_dwDockStyle & CBRS_ALIGN_ANY;
    UINT side = dockBarId;
    // The range test needs the left and right ids to lie between those of top and bottom;
    // LoadBarState uses the same test.
    if (side < AFX_IDW_DOCKBAR_TOP || side > AFX_IDW_DOCKBAR_BOTTOM || !(AlignOfSide(side) & allowed)) {
        // the first side both allow, in the order top, bottom, left, right
        side = 0;
        for (UINT s :
             {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT})
            if (AlignOfSide(s) & allowed) {
                side = s;
                break;
            }
        if (!side)
            return; // docking not enabled on a common side
    }
    bool visible = StyleVisible(bar->m_hWnd);
    // Read before SetParent below, after which the bar no longer leads to its small frame.
    HWND mini = bar->IsFloating() ? ::GetParent(bar->m_hWnd) : nullptr;
    if (::GetParent(bar->m_hWnd) != m_hWnd)
        ::SetParent(bar->m_hWnd, m_hWnd);
    // The bar must be out by now: destroying the small frame destroys its children.
    if (mini && mini != m_hWnd)
        ::DestroyWindow(mini);
    // The second copy is left alone by FloatControlBar, so a double click can bring the bar back
    // to this side.
    bar->m_nDockBarID = side;
    bar->m_nLastDockBarID = side;
    bar->m_dwStyle =
        (bar->m_dwStyle & ~static_cast<DWORD>(CBRS_ALIGN_ANY | CBRS_BORDER_ANY | CBRS_FLOATING)) |
        AlignOfSide(side) | BorderOfSide(side);
    // the bar goes after the bars already on that side
    auto& l = m_listControlBars;
    l.erase(std::remove(l.begin(), l.end(), bar), l.end());
    l.push_back(bar);
    bar->m_pDockSite = this;
    if (visible)
        ::ShowWindow(bar->m_hWnd, SW_SHOWNA);
    RecalcLayout();
}

// Puts the bar into a small frame whose top-left corner is at the screen point. A bar that already
// floats keeps its frame and is just moved and turned.
void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD style) {
    if (!bar || !bar->m_hWnd || !m_hWnd)
        return;
    bool visible = StyleVisible(bar->m_hWnd);
    bool horz = (style & CBRS_ORIENT_VERT) == 0 || (style & CBRS_ORIENT_HORZ) != 0;
    HWND mini = bar->IsFloating() ? ::GetParent(bar->m_hWnd) : nullptr;
    if (!mini) {
        auto* frame = new CMiniDockFrame;
        frame->m_bar = bar;
        frame->m_site = this;
        CString title;
        bar->GetWindowText(title);
        if (!frame->CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), title,
                             WS_POPUP | WS_CAPTION | WS_SYSMENU, point.x, point.y, 100, 40, m_hWnd,
                             nullptr)) {
            // No window was made, so nothing else would delete the object. The bar has not been
            // touched yet and stays docked.
            delete frame;
            return;
        }
        mini = frame->m_hWnd;
        ::SetParent(bar->m_hWnd, mini);
    }
    bar->m_nDockBarID = AFX_IDW_DOCKBAR_FLOAT;
    bar->m_dwStyle = (bar->m_dwStyle & ~static_cast<DWORD>(CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) |
                     CBRS_FLOATING | (horz ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT);
    // Not stretched, as a floating bar has its natural length.
    CSize size = bar->CalcFixedLayout(FALSE, horz ? TRUE : FALSE);
    // the small frame's client area is the bar
    RECT wr{}, cr{};
    ::GetWindowRect(mini, &wr);
    ::GetClientRect(mini, &cr);
    // What the caption and edges add to the client area. A window of 100 by 40 with a client area
    // of 94 by 14 adds 6 and 26, so a bar of 85 by 25 needs a window of 91 by 51.
    int extraX = (wr.right - wr.left) - (cr.right - cr.left),
        extraY = (wr.bottom - wr.top) - (cr.bottom - cr.top);
    ::MoveWindow(mini, point.x, point.y, size.cx + extraX, size.cy + extraY, TRUE);
    ::MoveWindow(bar->m_hWnd, 0, 0, size.cx, size.cy, TRUE);
    // A hidden bar keeps its new frame hidden as well; ShowControlBar later shows both.
    if (visible) {
        ::ShowWindow(bar->m_hWnd, SW_SHOWNA);
        ::ShowWindow(mini, SW_SHOWNA);
    }
    RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
    if (!bar || !bar->m_hWnd)
        return;
    ::ShowWindow(bar->m_hWnd, show ? SW_SHOWNA : SW_HIDE);
    // Showing the bar alone would leave it invisible inside a hidden frame, and hiding it alone
    // would leave an empty frame on the screen.
    if (bar->IsFloating())
        if (HWND mini = ::GetParent(bar->m_hWnd))
            ::ShowWindow(mini, show ? SW_SHOWNA : SW_HIDE);
    RecalcLayout();
}

void CFrameWnd::RepositionControlBars(CRect& client) {
    // status bars at the very bottom, then each docked bar in its order along its side
    std::vector<CControlBar*> bars = m_listControlBars;
    // Works on a copy, so the frame's own order is untouched. The partition is stable, which keeps
    // the bars of a side in docking order.
    std::stable_partition(bars.begin(), bars.end(),
                          [](CControlBar* b) { return dynamic_cast<CStatusBar*>(b) != nullptr; });
    for (CControlBar* bar : bars) {
        // Hidden and floating bars take no room, nor do bars whose window lies inside something
        // other than the frame.
        if (!bar->m_hWnd || bar->IsFloating() || !StyleVisible(bar->m_hWnd) ||
            ::GetParent(bar->m_hWnd) != m_hWnd)
            continue;
        // A bar that was never docked by a call is placed by the alignment in its creation style.
        UINT side = bar->m_nDockBarID ? bar->m_nDockBarID : SideOfAlign(bar->m_dwStyle);
        if (!side)
            continue;
        bool horz = side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
        // Each bar takes its strip from what the earlier ones left. From 800 by 600, a status bar
        // of 24 leaves 576 below, a top bar of 25 moves the top to 25, and a left bar then gets a
        // height of 551. A left bar entered before the top bar would reach the full 576.
        CSize size = bar->CalcFixedLayout(TRUE, horz ? TRUE : FALSE);
        switch (side) {
        case AFX_IDW_DOCKBAR_TOP:
            ::MoveWindow(bar->m_hWnd, client.left, client.top, client.Width(), size.cy, TRUE);
            client.top += size.cy;
            break;
        case AFX_IDW_DOCKBAR_BOTTOM:
            ::MoveWindow(bar->m_hWnd, client.left, client.bottom - size.cy, client.Width(), size.cy, TRUE);
            client.bottom -= size.cy;
            break;
        case AFX_IDW_DOCKBAR_LEFT:
            ::MoveWindow(bar->m_hWnd, client.left, client.top, size.cx,
                         std::max(0L, static_cast<long>(client.Height())), TRUE);
            client.left += size.cx;
            break;
        case AFX_IDW_DOCKBAR_RIGHT:
            ::MoveWindow(bar->m_hWnd, client.right - size.cx, client.top, size.cx,
                         std::max(0L, static_cast<long>(client.Height())), TRUE);
            client.right -= size.cx;
            break;
        default:
            break;
        }
        // Bars larger than the window would turn the rectangle inside out. It is held at empty,
        // and bars placed later get no length.
        if (client.bottom < client.top)
            client.bottom = client.top;
        if (client.right < client.left)
            client.right = client.left;
    }
}

void CFrameWnd::UpdateControlBars() {
    // A command handler may create or destroy bars while this runs, so it walks a copy. Each
    // pointer is looked up in the live list before it is used; this works because a bar leaves the
    // list when its window or object goes.
    std::vector<CControlBar*> bars = m_listControlBars;
    for (CControlBar* bar : bars)
        if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) != m_listControlBars.end() &&
            bar->m_hWnd)
            ::SendMessage(bar->m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
}

// The saved state: "<name>-Summary" holds the count of bars, "<name>-Bar<i>" each bar's id,
// visibility, side or floating place.
void CFrameWnd::SaveBarState(LPCTSTR profileName) const {
    CWinApp* app = AfxGetApp();
    if (!app || !profileName || !*profileName)
        return;
    CString base = profileName;
    // The old count is read before it is overwritten, to find the sections that are no longer
    // needed.
    int old = static_cast<int>(app->GetProfileInt(base + "-Summary", "Bars", 0));
    int n = 0;
    for (CControlBar* bar : m_listControlBars) {
        if (!bar->m_hWnd)
            continue;
        UINT id = static_cast<UINT>(::GetDlgCtrlID(bar->m_hWnd));
        if (id == 0)
            continue;
        CString section;
        // The number advances for saved bars alone, so the sections have no gaps.
        section.Format("%s-Bar%d", base.GetString(), n++);
        // Null for the key clears the whole section. Otherwise a bar that was floating would leave
        // its old position beside the new docked side.
        app->WriteProfileString(section, nullptr, nullptr);
        app->WriteProfileInt(section, "BarID", static_cast<int>(id));
        app->WriteProfileInt(section, "Visible", bar->IsVisible() ? 1 : 0);
        app->WriteProfileInt(section, "Floating", bar->IsFloating() ? 1 : 0);
        if (bar->IsFloating()) {
            RECT r{};
            ::GetWindowRect(::GetParent(bar->m_hWnd), &r);
            app->WriteProfileInt(section, "XPos", r.left);
            app->WriteProfileInt(section, "YPos", r.top);
            app->WriteProfileInt(section, "Horz", (bar->m_dwStyle & CBRS_ORIENT_VERT) ? 0 : 1);
        } else {
            app->WriteProfileInt(
                section, "DockBarID",
                static_cast<int>(bar->m_nDockBarID ? bar->m_nDockBarID : SideOfAlign(bar->m_dwStyle)));
        }
    }
    // Removes what a longer earlier state left behind: with 5 bars before and 3 now, sections 3
    // and 4 go.
    for (int i = n; i < old && i < 256; ++i) {
        CString section;
        section.Format("%s-Bar%d", base.GetString(), i);
        app->WriteProfileString(section, nullptr, nullptr);
    }
    app->WriteProfileInt(base + "-Summary", "Bars", n);
}

// The bars must already exist and have docking enabled, on themselves and on the frame, as this
// places existing bars and creates none. Entries whose id matches no bar are skipped. Docked bars
// are entered in saved order, and since each goes to the end of the list their order along a side
// comes back.
void CFrameWnd::LoadBarState(LPCTSTR profileName) {
    CWinApp* app = AfxGetApp();
    if (!app || !profileName || !*profileName || !m_hWnd)
        return;
    CString base = profileName;
    int n = static_cast<int>(app->GetProfileInt(base + "-Summary", "Bars", 0));
    n = std::clamp(n, 0, 256); // a damaged count reads no more than the bars there can be
    const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
    for (int i = 0; i < n; ++i) {
        CString section;
        section.Format("%s-Bar%d", base.GetString(), i);
        UINT id = app->GetProfileInt(section, "BarID", 0);
        CControlBar* bar = id ? GetControlBar(id) : nullptr;
        if (!bar)
            continue;
        bool visible = app->GetProfileInt(section, "Visible", 1) != 0;
        if (app->GetProfileInt(section, "Floating", 0) != 0 && (bar->m_dwDockStyle & CBRS_ALIGN_ANY)) {
            // Saved positions can lie outside the present screen. 40 pixels are kept within reach:
            // on a screen 1920 wide, a saved 2500 becomes 1880 and a negative value becomes 0.
            int x = static_cast<int>(app->GetProfileInt(section, "XPos", 0));
            int y = static_cast<int>(app->GetProfileInt(section, "YPos", 0));
            // keep the floating bar on the screen
            if (screenW > 0)
                x = std::clamp(x, 0, std::max(0, screenW - 40));
            if (screenH > 0)
                y = std::clamp(y, 0, std::max(0, screenH - 40));
            bool horz = app->GetProfileInt(section, "Horz", 1) != 0;
            FloatControlBar(bar, CPoint(x, y), horz ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT);
        } else {
            // A side that is out of range or no longer allowed leaves the bar where it is, while
            // its visibility is still restored below.
            UINT side = app->GetProfileInt(section, "DockBarID", 0);
            if (side >= AFX_IDW_DOCKBAR_TOP && side <= AFX_IDW_DOCKBAR_BOTTOM &&
                (bar->m_dwDockStyle & m_dwDockStyle & AlignOfSide(side)))
                DockControlBar(bar, side);
        }
        // Comes last because docking and floating carry the bar's present visibility along; a
        // floating bar's frame is shown or hidden with it here.
        ShowControlBar(bar, visible ? TRUE : FALSE, FALSE);
    }
    RecalcLayout();
}
