// The basic controls: button, edit, static, combo box and list box, each a Qt widget that
// answers the control's messages and tells its parent of events with WM_COMMAND.

#include "CtlColor.h"
#include "UiCore.h"
#include "Gdi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

#include <cstring>
#include <type_traits>

namespace dict::ui {
// The Qt font of a logical font description (Gdi.cpp).
QFont QFontOf(const LOGFONT& lf);
} // namespace dict::ui

namespace dict::ui {
namespace {

// The type is one number in the low bits and not a set of flags, so it has to be masked out and
// compared as a whole.
DWORD ButtonType(DWORD style) { return style & BS_TYPEMASK; }

// Looks at the type alone, so a check box drawn as a push button counts too; CreateControlWidget
// tests BS_PUSHLIKE itself.
bool IsCheckType(DWORD t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadioType(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Check boxes and radio buttons change their state on a click only in their automatic styles. A
// click anywhere in the control's rectangle is a click of the button, beside its text too. With
// BS_MULTILINE the text is broken into lines at spaces where it is wider than the control (the
// window text stays as it was set).
template <typename Base> class WrappingButton : public Base {
public:
    using Base::Base;
    // Set this before SetFullText: Rewrap reads it there, and a later change would not show until
    // the next resize.
    bool multiLine = false;
    // Keeps the unbroken text and shows a wrapped copy of it. Text set on the base class directly
    // would last only until the next resize, when Rewrap writes m_full back.
    void SetFullText(const QString& text) {
        m_full = text;
        Rewrap();
    }

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
    // The line breaks depend on the width, so each new size is wrapped afresh from the full text
    // and not from the copy already broken.
    void resizeEvent(QResizeEvent* e) override {
        Base::resizeEvent(e);
        Rewrap();
    }

private:
    void Rewrap() {
        if (!multiLine) {
            Base::setText(m_full);
            return;
        }
        const bool radio = std::is_same_v<Base, QRadioButton>;
        QStyle* st = this->style();
        // What is left for the text beside the mark. A control 100 wide with a mark of 16 and a
        // gap of 6 leaves 100 - 16 - 6 - 4 = 74. In a very narrow control this turns negative, and
        // the words then stand on lines of their own.
        const int room =
            this->width() -
            st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr,
                            this) -
            st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                            nullptr, this) -
            4;
        const QFontMetrics fm(this->font());
        QString out, line;
        // Fills each line with as many words as fit. If "one two" fits but "one two three" does
        // not, "one two" and a line break go to out and line starts again with "three".
        for (const QString& word : m_full.split(' ')) {
            const QString wider = line.isEmpty() ? word : line + ' ' + word;
            // The test for an empty line lets a word wider than the room stand alone, unbroken,
            // without an empty line before it.
            if (!line.isEmpty() && fm.horizontalAdvance(wider) > room) {
                out += line + '\n';
                line = word;
            } else {
                line = wider;
            }
        }
        // The loop writes a line out only when the next word does not fit, so the last one is
        // still in line and is added here.
        Base::setText(out + line);
    }
    // The text without added line breaks. The constructor's text goes to the base class and does
    // not arrive here, so whoever makes the button must call SetFullText too, or the first resize
    // would blank it.
    QString m_full;
};

class CheckBox : public WrappingButton<QCheckBox> {
public:
    using WrappingButton<QCheckBox>::WrappingButton;
    bool autoCheck = true;

protected:
    // Qt calls this on a click, before it emits clicked. Without autoCheck the state stays as it
    // is but clicked still follows, so the parent gets BN_CLICKED and can set the state itself
    // with BM_SETCHECK.
    void nextCheckState() override {
        if (autoCheck)
            QCheckBox::nextCheckState();
    }
};

class RadioButton : public WrappingButton<QRadioButton> {
public:
    using WrappingButton<QRadioButton>::WrappingButton;
    bool autoCheck = true;

protected:
    // Sets the state and does not toggle it, so a click on the checked button leaves it checked.
    // The others of the group are cleared afterwards by the clicked handler in
    // CreateControlWidget.
    void nextCheckState() override {
        if (autoCheck)
            setChecked(true);
    }
};

class ComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // The parent is told before the list opens, so it can still fill the list in its CBN_DROPDOWN
    // handler.
    void showPopup() override {
        if (HWND h = HwndOfWidget(this))
            NotifyParent(h, CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    // The other way round from showPopup: the list is closed first and the parent told afterwards.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (HWND h = HwndOfWidget(this))
            NotifyParent(h, CBN_CLOSEUP);
    }
};

// Focus and click events of a control: WM_SETFOCUS / WM_KILLFOCUS to the control (which
// tells its parent), clicks on notifying statics.
class ControlEvents : public QObject {
public:
    explicit ControlEvents(QObject* parent) : QObject(parent) {}
    // Answers false on every path, so the widget still handles the event itself; the filter only
    // adds messages. Objects that are no widgets, or belong to no window handle, are passed over.
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!obj->isWidgetType())
            return false;
        HWND h = HwndOfWidget(static_cast<QWidget*>(obj));
        if (!h)
            return false;
        CallbackScope scope;
        switch (e->type()) {
        // Focus changes go to the control as messages and not straight to the parent. The
        // control's own procedure turns them into the notification of its kind, and checks the
        // notify style where one is needed.
        case QEvent::FocusIn: ::SendMessage(h, WM_SETFOCUS, 0, 0); break;
        case QEvent::FocusOut: ::SendMessage(h, WM_KILLFOCUS, 0, 0); break;
        case QEvent::MouseButtonRelease:
            // Statics only: buttons report clicks through Qt's clicked signal and list boxes their
            // double clicks through itemDoubleClicked, so a notification from here would come
            // twice.
            if (auto w = Find(h); w && w->kind == WidgetKind::Static && (w->style & SS_NOTIFY))
                NotifyParent(h, STN_CLICKED);
            break;
        case QEvent::MouseButtonDblClick:
            if (auto w = Find(h); w && w->kind == WidgetKind::Static && (w->style & SS_NOTIFY))
                NotifyParent(h, STN_DBLCLK);
            break;
        default: break;
        }
        return false;
    }
};

// "&File" shows as File with F underlined; the text the window holds keeps the ampersand.
QString LabelText(const std::string& s, DWORD style) {
    QString t = Q(s);
    if (style & SS_NOPREFIX)
        return t.toHtmlEscaped();
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        // Two ampersands in a row stand for one: "Cut && Paste" shows as "Cut & Paste", and the
        // extra step of i passes the second. A single one at the very end marks nothing and is
        // shown as it is.
        if (t[i] == '&' && i + 1 < t.size()) {
            if (t[i + 1] == '&') {
                out += "&amp;";
                ++i;
            } else {
                out += "<u>" + QString(t[i + 1]).toHtmlEscaped() + "</u>";
                ++i;
            }
        } else {
            // The label shows rich text, so characters with a meaning in markup must be escaped,
            // or a less-than sign in the text would start a tag.
            out += QString(t[i]).toHtmlEscaped();
        }
    }
    // CR LF must be replaced before the single LF; in the other order the LF would go first and
    // leave its CR behind.
    return out.replace("\r\n", "<br>").replace("\n", "<br>");
}

// Multi-line edits hold CR LF line ends, as the platform's do.
std::string ToCrLf(const QString& s) {
    std::string u = U(s);
    std::string out;
    // A guess of one line end in 16 bytes, to save copying while the string grows. More line ends
    // than that still fit, as the string grows by itself.
    out.reserve(u.size() + u.size() / 16);
    // "a", LF, "b" is three bytes long and comes out as four. The input must have bare LF line
    // ends, as Qt's plain text has; a CR already there would be doubled.
    for (char c : u) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The way back from ToCrLf, for text that goes into a Qt editor. It drops every CR, also one
// without an LF after it.
QString FromCrLf(const std::string& s) {
    QString q = Q(s);
    q.remove('\r');
    return q;
}

std::string ItemText(const QString& s) { return U(s); }

// Copies the text with its ending zero and returns the length without it. The messages that use
// this carry no buffer size, so the caller must provide the length from CB_GETLBTEXTLEN or
// LB_GETTEXTLEN plus one byte. A null buffer gives -1, the value of CB_ERR and LB_ERR.
LRESULT CopyOut(const std::string& s, LPARAM buffer) {
    if (!buffer)
        return static_cast<LRESULT>(-1);
    std::memcpy(reinterpret_cast<char*>(buffer), s.c_str(), s.size() + 1);
    return static_cast<LRESULT>(s.size());
}

// Finds the next item that equals the text, or begins with it when exact is false; case does not
// matter. The search starts behind the item start and wraps round, so that item is looked at last.
// Returns -1 for no match, no items or no text.
int FindItem(const QStringList& items, WPARAM start, const char* text, bool exact) {
    if (!text)
        return -1;
    QString t = Q(text);
    int n = static_cast<int>(items.size());
    if (n == 0)
        return -1;
    // A start of -1 arrives as a huge unsigned number; the casts make it -1 again.
    int first = static_cast<int>(static_cast<INT_PTR>(start));
    // With 4 items and start 2 the order is 3, 0, 1, 2. With start 3 from becomes 4, and the
    // remainder in the loop brings it back to 0. A start outside the list means from the first
    // item.
    int from = first < 0 || first >= n ? 0 : first + 1;
    for (int k = 0; k < n; ++k) {
        int i = (from + k) % n;
        const QString& it = items[i];
        bool hit = exact ? it.compare(t, Qt::CaseInsensitive) == 0 : it.startsWith(t, Qt::CaseInsensitive);
        if (hit)
            return i;
    }
    return -1;
}

// The place for a new text in a list that is already sorted. Equal texts are passed, so the new
// one goes behind them: "pear" added to "apple" and "Pear" gets position 2.
int SortedPos(const QStringList& items, const QString& t) {
    int i = 0;
    while (i < items.size() && items[i].compare(t, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

// A copy of the item texts, which lets combo boxes and list boxes share FindItem and SortedPos.
QStringList ComboItems(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

QStringList ListItems(QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Radio buttons of one group: the siblings from the last WS_GROUP before it to the next.
std::vector<HWND> RadioGroup(HWND hwnd) {
    std::vector<HWND> out;
    auto w = Find(hwnd);
    if (!w || !w->parent)
        return out;
    auto p = Find(w->parent);
    if (!p)
        return out;
    auto& kids = p->children;
    auto it = std::find(kids.begin(), kids.end(), hwnd);
    if (it == kids.end())
        return out;
    auto start = it;
    // Goes back from the button to the nearest sibling with WS_GROUP, the button itself included,
    // or to the first child if there is none.
    while (start != kids.begin()) {
        auto sw = Find(*start);
        if (sw && (sw->style & WS_GROUP))
            break;
        --start;
    }
    // The first member may carry WS_GROUP itself, so the style ends the group only on later
    // siblings. For children A (group), B, C, D (group) and a call for C, start is A and the
    // result is A, B, C.
    for (auto i = start; i != kids.end(); ++i) {
        auto sw = Find(*i);
        if (!sw)
            continue;
        if (i != start && (sw->style & WS_GROUP))
            break;
        // Other controls between the radio buttons are left out but do not end the group.
        if (sw->kind == WidgetKind::Button && IsRadioType(ButtonType(sw->style)))
            out.push_back(*i);
    }
    return out;
}

bool g_quiet = false;  // changes made by messages, not by the user
// Marks a change as made by the program for as long as the object lives. It puts back the earlier
// value and not false, so a scope inside another does not end the outer one.
struct Quiet {
    bool old;
    Quiet() : old(g_quiet) { g_quiet = true; }
    ~Quiet() { g_quiet = old; }
};

// Works out the whole look from the style bits, so it can be called again after any style change;
// creation, ApplyStyle and EM_SETREADONLY all come here. The two branches serve the single-line
// and the multi-line widget.
void ApplyEditStyle(Window& w) {
    DWORD s = w.style;
    // If both bits are set, right wins over centre.
    Qt::Alignment align = (s & ES_RIGHT) ? Qt::AlignRight : (s & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (auto* e = qobject_cast<QLineEdit*>(w.widget.data())) {
        e->setReadOnly(s & ES_READONLY);
        e->setEchoMode((s & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        e->setAlignment(align | Qt::AlignVCenter);
        e->setFrame((s & WS_BORDER) || (w.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)));
        // The pattern lets in digits and also the empty text, so the field can be cleared. The
        // edit owns the validator as its parent.
        if (s & ES_NUMBER)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        else
            e->setValidator(nullptr);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w.widget.data())) {
        m->setReadOnly(s & ES_READONLY);
        m->setFrameShape((s & WS_BORDER) || (w.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) ? QFrame::StyledPanel
                                                                                                 : QFrame::NoFrame);
        m->setVerticalScrollBarPolicy((s & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        m->setHorizontalScrollBarPolicy((s & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // An edit that scrolls sideways keeps its long lines; without either style the text wraps
        // at the width of the widget.
        m->setLineWrapMode((s & (WS_HSCROLL | ES_AUTOHSCROLL)) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    }
}

void ApplyStaticStyle(Window& w) {
    auto* l = qobject_cast<QLabel*>(w.widget.data());
    if (!l)
        return;
    DWORD t = w.style & SS_TYPEMASK;
    // The frame is taken off first, so a static changed from a frame type to a text type does not
    // keep its old border.
    l->setFrameShape(QFrame::NoFrame);
    switch (t) {
    case SS_CENTER: l->setAlignment(Qt::AlignHCenter | Qt::AlignTop); break;
    case SS_RIGHT: l->setAlignment(Qt::AlignRight | Qt::AlignTop); break;
    case SS_ETCHEDHORZ:
        l->setFrameShape(QFrame::HLine);
        l->setFrameShadow(QFrame::Sunken);
        break;
    case SS_ETCHEDVERT:
        l->setFrameShape(QFrame::VLine);
        l->setFrameShadow(QFrame::Sunken);
        break;
    case SS_ETCHEDFRAME:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        l->setFrameShape(QFrame::Box);
        l->setFrameShadow(t == SS_ETCHEDFRAME ? QFrame::Sunken : QFrame::Plain);
        break;
    case SS_ICON:
    case SS_BITMAP: l->setAlignment((w.style & SS_CENTERIMAGE) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop); break;
    default: l->setAlignment(Qt::AlignLeft | Qt::AlignTop); break;
    }
    // Comes after the switch so that the sunken panel replaces whatever frame the type has set.
    if (w.style & SS_SUNKEN) {
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
    }
    if (t == SS_BLACKRECT || t == SS_GRAYRECT || t == SS_WHITERECT) {
        // A label does not fill its background by itself; without this the colour set in the
        // palette would not show.
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, t == SS_BLACKRECT ? Qt::black : t == SS_GRAYRECT ? Qt::gray : Qt::white);
        l->setPalette(p);
    }
    // Just these three text types break long lines at the width of the label.
    bool wrap = t == SS_LEFT || t == SS_CENTER || t == SS_RIGHT;
    l->setWordWrap(wrap);
    // LabelText returns escaped markup, so the label must read it as rich text; as plain text the
    // tags would be seen.
    l->setTextFormat(Qt::RichText);
}

void ShowStaticText(Window& w) {
    auto* l = qobject_cast<QLabel*>(w.widget.data());
    if (!l)
        return;
    DWORD t = w.style & SS_TYPEMASK;
    // A picture static shows its image in place of the text. Nothing is drawn here for a handle
    // that gives no pixmap.
    if (t == SS_ICON || t == SS_BITMAP) {
        QPixmap p = PixmapOf(w.image);
        if (!p.isNull())
            l->setPixmap(p);
        return;
    }
    // Lines, frames and filled rectangles show no text. The window keeps it in w.text all the
    // same, where WM_GETTEXT finds it.
    if (t == SS_ETCHEDHORZ || t == SS_ETCHEDVERT || t == SS_ETCHEDFRAME || t == SS_BLACKFRAME ||
        t == SS_GRAYFRAME || t == SS_WHITEFRAME || t == SS_BLACKRECT || t == SS_GRAYRECT || t == SS_WHITERECT)
        return;
    l->setText(LabelText(w.text, w.style));
}

// Button: push, default, check, radio, group box, image.
LRESULT ButtonProc(Window& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for a group box, since QGroupBox is no QAbstractButton; the cases below test for that.
    auto* b = qobject_cast<QAbstractButton*>(w.widget.data());
    DWORD type = ButtonType(w.style);
    switch (msg) {
    case BM_GETCHECK:
        // A check box is asked for its check state because isChecked is true for a partly checked
        // box as well and could not tell the two apart.
        if (auto* c = qobject_cast<QCheckBox*>(w.widget.data()))
            return c->checkState() == Qt::Checked ? BST_CHECKED
                   : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                             : BST_UNCHECKED;
        return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (auto* c = qobject_cast<QCheckBox*>(w.widget.data())) {
            // The third state is taken only with a three-state type; on a two-state box
            // BST_INDETERMINATE clears the mark.
            c->setCheckState(wParam == BST_CHECKED ? Qt::Checked
                             : wParam == BST_INDETERMINATE && (type == BS_3STATE || type == BS_AUTO3STATE)
                                 ? Qt::PartiallyChecked
                                 : Qt::Unchecked);
        } else if (b && b->isCheckable()) {
            b->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    // Adds flags to the check state, which uses the lowest two bits. A checked button that is held
    // down and has the focus gives 1 + 4 + 8 = 13.
    case BM_GETSTATE: {
        LRESULT s = ButtonProc(w, hwnd, BM_GETCHECK, 0, 0);
        if (b && b->isDown())
            s |= BST_PUSHED;
        if (b && b->hasFocus())
            s |= BST_FOCUS;
        return s;
    }
    case BM_SETSTATE:
        if (b)
            b->setDown(wParam != 0);
        return 0;
    // Lets a push button change between plain and default. Other types would need another widget
    // class and are passed over. w.style is kept in step, since WM_GETDLGCODE answers from it.
    case BM_SETSTYLE: {
        DWORD nt = static_cast<DWORD>(wParam) & BS_TYPEMASK;
        if (auto* p = qobject_cast<QPushButton*>(w.widget.data());
            p && (nt == BS_PUSHBUTTON || nt == BS_DEFPUSHBUTTON)) {
            w.style = (w.style & ~BS_TYPEMASK) | nt;
            p->setDefault(nt == BS_DEFPUSHBUTTON);
        }
        return 0;
    }
    case BM_CLICK:
        // Goes the way of a real click: the state changes, Qt emits clicked, and the parent gets
        // BN_CLICKED. A disabled button does nothing.
        if (b && b->isEnabled()) {
            CallbackScope scope;
            b->click();
        }
        return 0;
    // Stores the handle and returns the one before it, so the caller can decide what becomes of
    // the old image.
    case BM_SETIMAGE: {
        HANDLE old = w.image;
        w.image = reinterpret_cast<HANDLE>(lParam);
        if (b) {
            QPixmap p = PixmapOf(w.image);
            b->setIcon(QIcon(p));
            if (!p.isNull())
                b->setIconSize(p.size());
            // Only the face of an image button loses its text; w.text stays and is still what
            // WM_GETTEXT returns.
            if (w.style & (BS_BITMAP | BS_ICON))
                b->setText(QString());
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(w.image);
    // A dialog asks this to steer the keyboard: which button is the default one, and which are
    // radio buttons that the arrow keys walk through.
    case WM_GETDLGCODE:
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadioType(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        return DLGC_BUTTON;
    case WM_SETFOCUS:
        // Focus reports need BS_NOTIFY; BN_CLICKED is sent without it.
        if (w.style & BS_NOTIFY)
            NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (w.style & BS_NOTIFY)
            NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// An edit is either a QLineEdit or a QPlainTextEdit, so of e and m one is set and the other null.
// Most cases therefore test both and act on the one that exists.
LRESULT EditProc(Window& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* e = qobject_cast<QLineEdit*>(w.widget.data());
    auto* m = qobject_cast<QPlainTextEdit*>(w.widget.data());
    // Without a selection QLineEdit gives -1 as its start, and the caret position then stands for
    // both ends. The text cursor of the multi-line widget does the same by itself.
    auto selection = [&](int& s, int& t) {
        if (e) {
            s = e->selectionStart() < 0 ? e->cursorPosition() : e->selectionStart();
            t = e->selectionStart() < 0 ? s : e->selectionEnd();
        } else if (m) {
            s = m->textCursor().selectionStart();
            t = m->textCursor().selectionEnd();
        } else {
            s = t = 0;
        }
    };
    switch (msg) {
    case EM_GETSEL: {
        int s, t;
        selection(s, t);
        // Either pointer may be null. The return value has 16 bits for each end, so positions
        // above 65535 come out right only through the pointers.
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(t);
        return MAKELRESULT(s, t);
    }
    case EM_SETSEL: {
        int len = e ? static_cast<int>(e->text().size()) : m ? static_cast<int>(m->toPlainText().size()) : 0;
        int s = static_cast<int>(static_cast<INT_PTR>(wParam));
        int t = static_cast<int>(lParam);
        if (s < 0) {  // -1 removes the selection
            if (e)
                e->deselect();
            if (m) {
                auto c = m->textCursor();
                c.clearSelection();
                m->setTextCursor(c);
            }
            return 0;
        }
        // An end of -1 or past the text means the end of the text. With 5 characters, 0 and -1
        // select all five, and 2 and 99 select the last three.
        if (t < 0 || t > len)
            t = len;
        s = std::min(s, len);
        if (e)
            e->setSelection(s, t - s);
        if (m) {
            auto c = m->textCursor();
            // The first call puts the anchor at s, the second moves only the caret to t; what lies
            // between them is selected.
            c.setPosition(s);
            c.setPosition(t, QTextCursor::KeepAnchor);
            m->setTextCursor(c);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        // A null pointer counts as an empty text. Inserting replaces the selection, so an empty
        // text just deletes it.
        QString t = FromCrLf(lParam ? reinterpret_cast<const char*>(lParam) : "");
        if (e)
            e->insert(t);
        if (m)
            m->insertPlainText(t);
        return 0;
    }
    case EM_LIMITTEXT:
        // The number is kept besides being given to QLineEdit, because QPlainTextEdit has no limit
        // of its own: its change handler in CreateControlWidget reads w.limitText. 0 stands for
        // the default.
        w.limitText = static_cast<int>(wParam);
        if (e)
            e->setMaxLength(wParam ? static_cast<int>(wParam) : 32767);
        return 0;
    case EM_GETLIMITTEXT: return w.limitText ? w.limitText : (m ? 65535 : 32767);
    case EM_SETREADONLY:
        if (wParam)
            w.style |= ES_READONLY;
        else
            w.style &= ~ES_READONLY;
        // The style bit is changed first, as ApplyEditStyle takes the read-only state from it.
        ApplyEditStyle(w);
        return TRUE;
    case EM_GETMODIFY:
        if (e)
            return e->isModified() ? TRUE : FALSE;
        if (m)
            return m->document()->isModified() ? TRUE : FALSE;
        return FALSE;
    case EM_SETMODIFY:
        if (e)
            e->setModified(wParam != 0);
        if (m)
            m->document()->setModified(wParam != 0);
        return 0;
    // Counts text blocks, so a long line that is wrapped on the screen counts once. A single-line
    // edit always has one.
    case EM_GETLINECOUNT: return m ? m->document()->blockCount() : 1;
    case EM_GETLINE: {
        // A single-line edit ignores the line number. A number past the last line gives an empty
        // text and so the answer 0.
        QString line = e ? e->text() : m && static_cast<int>(wParam) < m->document()->blockCount()
                                          ? m->document()->findBlockByNumber(static_cast<int>(wParam)).text()
                                          : QString();
        auto* buf = reinterpret_cast<char*>(lParam);
        if (!buf)
            return 0;
        WORD cap;
        // The buffer is both input and output, so its size must be read before the text overwrites
        // it. With a size of 4 and the line "hello", "hell" is copied and 4 returned; no ending
        // zero is written.
        std::memcpy(&cap, buf, sizeof cap);  // the first word holds the buffer's size
        std::string u = U(line);
        size_t n = std::min<size_t>(u.size(), cap);
        std::memcpy(buf, u.data(), n);
        return static_cast<LRESULT>(n);
    }
    case EM_SETPASSWORDCHAR:
        if (e)
            e->setEchoMode(wParam ? QLineEdit::Password : QLineEdit::Normal);
        return 0;
    case EM_CANUNDO: return e ? e->isUndoAvailable() : m ? m->document()->isUndoAvailable() : FALSE;
    case EM_UNDO:
    case WM_UNDO:
        if (e)
            e->undo();
        if (m)
            m->undo();
        return TRUE;
    case EM_SCROLLCARET:
        if (m)
            m->ensureCursorVisible();
        return TRUE;
    case WM_CUT:
        if (e)
            e->cut();
        if (m)
            m->cut();
        return 0;
    case WM_COPY:
        if (e)
            e->copy();
        if (m)
            m->copy();
        return 0;
    case WM_PASTE:
        if (e)
            e->paste();
        if (m)
            m->paste();
        return 0;
    case WM_CLEAR:
        if (e)
            e->del();
        if (m)
            m->textCursor().removeSelectedText();
        return 0;
    case WM_GETDLGCODE: {
        LRESULT c = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (m)
            c |= DLGC_WANTALLKEYS;
        // With a key message at hand the answer depends on the key. A multi-line edit leaves Tab
        // and Escape to the dialog, and Enter too unless it has ES_WANTRETURN, so Enter can press
        // the default button. Asked without a message, it does not claim all keys.
        if (lParam) {
            auto* k = reinterpret_cast<const MSG*>(lParam);
            if (m && k->message == WM_KEYDOWN && k->wParam == VK_RETURN && !(w.style & ES_WANTRETURN))
                c &= ~DLGC_WANTALLKEYS;
            if (m && k->message == WM_KEYDOWN && (k->wParam == VK_TAB || k->wParam == VK_ESCAPE))
                c &= ~DLGC_WANTALLKEYS;
        } else if (m) {
            c &= ~DLGC_WANTALLKEYS;
        }
        return c;
    }
    // An edit reports its focus without a notify style, unlike buttons and list boxes.
    case WM_SETFOCUS: NotifyParent(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(hwnd, EN_KILLFOCUS); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(Window& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case STM_SETICON:
    case STM_SETIMAGE: {
        HANDLE old = w.image;
        // The two messages carry the handle in different places: STM_SETICON in wParam,
        // STM_SETIMAGE in lParam.
        w.image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
        ShowStaticText(w);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(w.image);
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT ComboProc(Window& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* c = qobject_cast<QComboBox*>(w.widget.data());
    if (!c)
        return CB_ERR;
    Quiet quiet;
    // The count before the message acts, so after an insertion or removal it is out of date;
    // CB_DELETESTRING asks again for its answer.
    int n = c->count();
    int idx = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        QString t = Q(lParam ? reinterpret_cast<const char*>(lParam) : "");
        // CBS_SORT counts only for added strings. An inserted string goes to the index given, or
        // to the end for -1.
        int pos = msg == CB_ADDSTRING ? ((w.style & CBS_SORT) ? SortedPos(ComboItems(c), t) : n)
                                      : (idx < 0 || idx > n ? n : idx);
        if (msg == CB_INSERTSTRING && idx > n)
            return CB_ERR;
        c->insertItem(pos, t);
        c->setItemData(pos, QVariant::fromValue<qlonglong>(0));
        // Qt selects the first item put into an empty combo box that cannot be edited. A
        // CB_ADDSTRING must not select anything, so the selection is taken away again when the
        // count has just become 1.
        if (c->currentIndex() >= 0 && c->count() == 1 && !c->isEditable())
            c->setCurrentIndex(-1);
        return pos;
    }
    case CB_DELETESTRING:
        if (idx < 0 || idx >= n)
            return CB_ERR;
        c->removeItem(idx);
        return c->count();
    case CB_RESETCONTENT: c->clear(); return 0;
    case CB_GETCOUNT: return n;
    case CB_GETCURSEL: return c->currentIndex();
    case CB_SETCURSEL:
        // An index of -1 is the usual way to clear the selection. It lands here and is answered
        // with CB_ERR although it has done its work.
        if (idx < 0 || idx >= n) {
            c->setCurrentIndex(-1);
            if (c->isEditable())
                c->setEditText(QString());
            return CB_ERR;
        }
        c->setCurrentIndex(idx);
        return idx;
    case CB_GETLBTEXT:
        if (idx < 0 || idx >= n)
            return CB_ERR;
        return CopyOut(ItemText(c->itemText(idx)), lParam);
    case CB_GETLBTEXTLEN:
        if (idx < 0 || idx >= n)
            return CB_ERR;
        return static_cast<LRESULT>(ItemText(c->itemText(idx)).size());
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        return FindItem(ComboItems(c), wParam, reinterpret_cast<const char*>(lParam), msg == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        // Matches the beginning of the text. Without a match the selection stays as it was and -1,
        // the value of CB_ERR, is returned.
        int i = FindItem(ComboItems(c), wParam, reinterpret_cast<const char*>(lParam), false);
        if (i >= 0)
            c->setCurrentIndex(i);
        return i;
    }
    case CB_GETITEMDATA:
        if (idx < 0 || idx >= n)
            return CB_ERR;
        return static_cast<LRESULT>(c->itemData(idx).toLongLong());
    case CB_SETITEMDATA:
        if (idx < 0 || idx >= n)
            return CB_ERR;
        // Stored as a 64-bit number, so a pointer passed as item data comes back whole.
        c->setItemData(idx, QVariant::fromValue<qlonglong>(lParam));
        return 0;
    case CB_SHOWDROPDOWN:
        if (wParam)
            c->showPopup();
        else
            c->hidePopup();
        return TRUE;
    case CB_GETDROPPEDSTATE: return c->view() && c->view()->isVisible() ? TRUE : FALSE;
    case CB_LIMITTEXT:
        w.limitText = static_cast<int>(wParam);
        if (c->lineEdit())
            c->lineEdit()->setMaxLength(wParam ? static_cast<int>(wParam) : 32767);
        return TRUE;
    case CB_GETEDITSEL:
        if (auto* e = c->lineEdit()) {
            int s = e->selectionStart() < 0 ? e->cursorPosition() : e->selectionStart();
            int t = e->selectionStart() < 0 ? s : e->selectionEnd();
            return MAKELRESULT(s, t);
        }
        return CB_ERR;
    case CB_SETEDITSEL:
        if (auto* e = c->lineEdit()) {
            // Both ends come in one parameter as 16-bit halves. Read as short, 0xFFFF becomes -1,
            // which removes the selection as a start and means the end of the text as an end.
            int s = static_cast<short>(LOWORD(lParam)), t = static_cast<short>(HIWORD(lParam));
            int len = static_cast<int>(e->text().size());
            if (s < 0) {
                e->deselect();
                return TRUE;
            }
            if (t < 0 || t > len)
                t = len;
            // QLineEdit wants a start and a length. With 5 characters, a start of 3 and an end of
            // 99, the end becomes 5 and the length 2.
            e->setSelection(std::min(s, len), t - std::min(s, len));
            return TRUE;
        }
        return CB_ERR;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: NotifyParent(hwnd, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(hwnd, CBN_KILLFOCUS); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT ListProc(Window& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* l = qobject_cast<QListWidget*>(w.widget.data());
    if (!l)
        return LB_ERR;
    // Selecting rows below makes Qt emit itemSelectionChanged during the call. The handler tests
    // g_quiet, so LBN_SELCHANGE goes out for the user's choices and not for these.
    Quiet quiet;
    int n = l->count();
    int idx = static_cast<int>(static_cast<INT_PTR>(wParam));
    bool multi = w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
    switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString t = Q(lParam ? reinterpret_cast<const char*>(lParam) : "");
        if (msg == LB_INSERTSTRING && idx > n)
            return LB_ERR;
        // The position is also the answer, as with LBS_SORT the caller cannot know where the
        // string went.
        int pos = msg == LB_ADDSTRING ? ((w.style & LBS_SORT) ? SortedPos(ListItems(l), t) : n)
                                      : (idx < 0 ? n : idx);
        auto* item = new QListWidgetItem(t);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(0));
        // From here on the list widget owns the item.
        l->insertItem(pos, item);
        return pos;
    }
    case LB_DELETESTRING:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        // takeItem hands the item back to the caller, so it must be deleted here.
        delete l->takeItem(idx);
        return l->count();
    case LB_RESETCONTENT: l->clear(); return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL:
        // With multiple selection this is the row that has the focus, selected or not.
        if (multi)
            return l->currentRow();
        // Asks for the selected row and not the current one, since a row can be current without
        // being selected.
        return l->selectedItems().isEmpty() ? LB_ERR : l->row(l->selectedItems().front());
    case LB_SETCURSEL:
        if (multi)
            return LB_ERR;
        if (idx < 0 || idx >= n) {
            l->clearSelection();
            l->setCurrentRow(-1);
            return idx == -1 ? LB_ERR : LB_ERR;
        }
        // Makes the row current and selects it, as LB_GETCURSEL reads the selection in a list with
        // single choice.
        l->setCurrentRow(idx);
        l->item(idx)->setSelected(true);
        return idx;
    case LB_SETSEL:
        if (!multi)
            return LB_ERR;
        // Here wParam is the new state and lParam the row; -1 as the row means the whole list.
        if (static_cast<int>(lParam) == -1) {
            for (int i = 0; i < n; ++i)
                l->item(i)->setSelected(wParam != 0);
            return 0;
        }
        if (lParam < 0 || lParam >= n)
            return LB_ERR;
        l->item(static_cast<int>(lParam))->setSelected(wParam != 0);
        return 0;
    case LB_GETSEL:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        return l->item(idx)->isSelected() ? 1 : 0;
    case LB_GETSELCOUNT:
        if (!multi)
            return LB_ERR;
        return static_cast<LRESULT>(l->selectedItems().size());
    case LB_GETSELITEMS: {
        if (!multi)
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int k = 0;
        // For this message wParam is the number of ints the caller's array can hold. With rows 1,
        // 3 and 4 selected and room for two, 1 and 3 are written and 2 is returned.
        for (int i = 0; i < n && k < idx; ++i)
            if (l->item(i)->isSelected())
                out[k++] = i;
        return k;
    }
    case LB_GETTEXT:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        return CopyOut(ItemText(l->item(idx)->text()), lParam);
    case LB_GETTEXTLEN:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        return static_cast<LRESULT>(ItemText(l->item(idx)->text()).size());
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return FindItem(ListItems(l), wParam, reinterpret_cast<const char*>(lParam), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        int i = FindItem(ListItems(l), wParam, reinterpret_cast<const char*>(lParam), false);
        // A list with multiple selection gets the index only; its selection stays as it was.
        if (i >= 0 && !multi) {
            l->setCurrentRow(i);
            l->item(i)->setSelected(true);
        }
        return i;
    }
    case LB_GETITEMDATA:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        return static_cast<LRESULT>(l->item(idx)->data(Qt::UserRole).toLongLong());
    case LB_SETITEMDATA:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        l->item(idx)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lParam));
        return 0;
    case LB_GETTOPINDEX: {
        // The first visible row is the one under a point just inside the top left corner of the
        // view. An empty list has none and answers 0.
        auto* item = l->itemAt(2, 2);
        return item ? l->row(item) : 0;
    }
    case LB_SETTOPINDEX:
        if (idx < 0 || idx >= n)
            return LB_ERR;
        l->scrollToItem(l->item(idx), QAbstractItemView::PositionAtTop);
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
        if (w.style & LBS_NOTIFY)
            NotifyParent(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (w.style & LBS_NOTIFY)
            NotifyParent(hwnd, LBN_KILLFOCUS);
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

// Sends WM_COMMAND with the control's id in the low word, the code in the high word and the
// control's handle as lParam. Qt can still emit signals while a window is taken down; the
// destroying flag keeps those from the parent.
void NotifyParent(HWND hwnd, int code) {
    auto w = Find(hwnd);
    if (!w || !w->parent || w->destroying)
        return;
    CallbackScope scope;
    ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(w->id, static_cast<WORD>(code)), reinterpret_cast<LPARAM>(hwnd));
}

// The user can change the text of edits and combo boxes, so their widget is asked and w.text may
// be out of date. It serves when there is no widget to ask. Other kinds answer from w.text, which
// still has its ampersands and lacks the breaks of WrappingButton.
std::string ControlText(const Window& w) {
    switch (w.kind) {
    case WidgetKind::Edit:
        if (auto* e = qobject_cast<QLineEdit*>(w.widget.data()))
            return U(e->text());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w.widget.data()))
            return ToCrLf(m->toPlainText());
        return w.text;
    case WidgetKind::ComboBox:
        if (auto* c = qobject_cast<QComboBox*>(w.widget.data()))
            return U(c->currentText());
        return w.text;
    default: return w.text;
    }
}

void SetControlText(Window& w, const std::string& text) {
    // Stored first, because ShowStaticText takes the text from here.
    w.text = text;
    Quiet quiet;
    CallbackScope scope;
    switch (w.kind) {
    case WidgetKind::Button:
        // The order of the casts matters. CheckBox and RadioButton are QAbstractButtons too, and
        // setText in the last branch would go past their full text. They have no Q_OBJECT of their
        // own, so dynamic_cast has to tell them apart.
        if (auto* g = qobject_cast<QGroupBox*>(w.widget.data()))
            g->setTitle(Q(text));
        else if (auto* c = dynamic_cast<CheckBox*>(w.widget.data()))
            c->SetFullText(Q(text));
        else if (auto* r = dynamic_cast<RadioButton*>(w.widget.data()))
            r->SetFullText(Q(text));
        else if (auto* b = qobject_cast<QAbstractButton*>(w.widget.data()))
            b->setText(Q(text));
        break;
    case WidgetKind::Edit:
        if (auto* e = qobject_cast<QLineEdit*>(w.widget.data())) {
            QString t = Q(text);
            // The new text is cut to the limit set with EM_LIMITTEXT; a limit of 0 cuts nothing.
            if (w.limitText > 0 && t.size() > w.limitText)
                t.truncate(w.limitText);
            e->setText(t);  // a single-line edit tells its parent of this change too
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w.widget.data())) {
            // No EN_CHANGE follows from a multi-line edit: its change handler returns while Quiet
            // is in force.
            m->setPlainText(FromCrLf(text));
        }
        break;
    case WidgetKind::Static: ShowStaticText(w); break;
    case WidgetKind::ComboBox:
        if (auto* c = qobject_cast<QComboBox*>(w.widget.data())) {
            // A combo box that cannot be edited shows the text of its current item, so setting a
            // text does not alter what it shows.
            if (c->isEditable())
                c->setEditText(Q(text));
        }
        break;
    default: break;
    }
}

QWidget* CreateControlWidget(Window& w, QWidget* parent) {
    // The handlers below capture the handle and not the Window, and look it up on each call, so a
    // signal that comes after the window is gone finds nothing and ends there.
    HWND hwnd = w.hwnd;
    QWidget* widget = nullptr;
    DWORD s = w.style;
    switch (w.kind) {
    case WidgetKind::Button: {
        DWORD t = ButtonType(s);
        if (t == BS_GROUPBOX) {
            widget = new QGroupBox(Q(w.text), parent);
        } else if (IsCheckType(t) && !(s & BS_PUSHLIKE)) {
            auto* c = new CheckBox(Q(w.text), parent);
            c->multiLine = (s & BS_MULTILINE) != 0;
            c->SetFullText(Q(w.text));
            c->autoCheck = t == BS_AUTOCHECKBOX || t == BS_AUTO3STATE;
            c->setTristate(t == BS_3STATE || t == BS_AUTO3STATE);
            widget = c;
        } else if (IsRadioType(t) && !(s & BS_PUSHLIKE)) {
            auto* r = new RadioButton(Q(w.text), parent);
            r->multiLine = (s & BS_MULTILINE) != 0;
            r->SetFullText(Q(w.text));
            // Qt would treat all radio buttons of one parent as a single group. Here WS_GROUP
            // divides them, so Qt's grouping is switched off and the clicked handler clears the
            // others.
            r->setAutoExclusive(false);
            r->autoCheck = t == BS_AUTORADIOBUTTON;
            widget = r;
        } else {
            // Also serves check boxes and radio buttons with BS_PUSHLIKE, which are made checkable
            // below. An image button starts without text on its face.
            auto* p = new QPushButton((s & (BS_BITMAP | BS_ICON)) ? QString() : Q(w.text), parent);
            // In a dialog Qt would otherwise make a push button the default one when it gets the
            // focus; here BS_DEFPUSHBUTTON decides.
            p->setAutoDefault(false);
            p->setDefault(t == BS_DEFPUSHBUTTON);
            if (IsCheckType(t) || IsRadioType(t))
                p->setCheckable(true);
            widget = p;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            QObject::connect(b, &QAbstractButton::clicked, b, [hwnd] {
                auto win = Find(hwnd);
                if (!win)
                    return;
                // The clicked button is checked by now. The rest of its group is cleared before
                // the parent hears of the click, so a BN_CLICKED handler that reads the states
                // finds just one set. BM_SETCHECK emits no clicked signal, so this does not call
                // itself.
                if (ButtonType(win->style) == BS_AUTORADIOBUTTON)
                    for (HWND other : RadioGroup(hwnd))
                        if (other != hwnd)
                            ::SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
                NotifyParent(hwnd, BN_CLICKED);
            });
        }
        break;
    }
    case WidgetKind::Edit:
        if (s & ES_MULTILINE) {
            auto* m = new QPlainTextEdit(parent);
            // Tab moves on to the next control and is not typed into the text.
            m->setTabChangesFocus(true);
            // The text is set before the handler is connected, so the parent hears nothing of the
            // first text.
            m->setPlainText(FromCrLf(w.text));
            QObject::connect(m, &QPlainTextEdit::textChanged, m, [hwnd] {
                auto win = Find(hwnd);
                if (!win || g_quiet)
                    return;
                if (win->limitText > 0) {
                    auto* mm = qobject_cast<QPlainTextEdit*>(win->widget.data());
                    // Runs after the text has changed, so text over the limit is taken back with
                    // undo. That changes the text once more; Quiet makes the nested call return at
                    // its first test. The parent gets EN_MAXTEXT in place of the two change codes.
                    if (mm && mm->toPlainText().size() > win->limitText) {
                        Quiet q;
                        mm->undo();
                        NotifyParent(hwnd, EN_MAXTEXT);
                        return;
                    }
                }
                // EN_UPDATE comes before EN_CHANGE, as on the platform.
                NotifyParent(hwnd, EN_UPDATE);
                NotifyParent(hwnd, EN_CHANGE);
            });
            widget = m;
        } else {
            auto* e = new QLineEdit(Q(w.text), parent);
            // Unlike the multi-line handler this one does not look at g_quiet, so text set by
            // WM_SETTEXT is reported as well.
            QObject::connect(e, &QLineEdit::textChanged, e, [hwnd] {
                NotifyParent(hwnd, EN_UPDATE);
                NotifyParent(hwnd, EN_CHANGE);
            });
            widget = e;
        }
        break;
    case WidgetKind::Static: {
        auto* l = new QLabel(parent);
        widget = l;
        break;
    }
    case WidgetKind::ComboBox: {
        auto* c = new ComboBox(parent);
        // The low two bits are a number: 1 is CBS_SIMPLE, 2 CBS_DROPDOWN and 3 CBS_DROPDOWNLIST,
        // the one that cannot be edited.
        DWORD t = s & 3;
        c->setEditable(t == CBS_DROPDOWN || t == CBS_SIMPLE);
        // Otherwise Enter in an editable combo box would add the typed text to the list as a new
        // item.
        c->setInsertPolicy(QComboBox::NoInsert);
        // Qt emits activated for a choice by the user and not for setCurrentIndex, so CB_SETCURSEL
        // causes no CBN_SELCHANGE and no test of g_quiet is needed.
        QObject::connect(c, &QComboBox::activated, c, [hwnd](int) {
            NotifyParent(hwnd, CBN_SELCHANGE);
            NotifyParent(hwnd, CBN_SELENDOK);
        });
        if (c->lineEdit()) {
            // textEdited comes for typing only, so text set by the program is not reported. A
            // combo box that is not editable has no line edit to connect.
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [hwnd](const QString&) {
                NotifyParent(hwnd, CBN_EDITUPDATE);
                NotifyParent(hwnd, CBN_EDITCHANGE);
            });
        }
        widget = c;
        break;
    }
    case WidgetKind::ListBox: {
        auto* l = new QListWidget(parent);
        // If both bits are set, the extended mode wins.
        l->setSelectionMode((s & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                            : (s & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                    : QAbstractItemView::SingleSelection);
        l->setFrameShape((s & WS_BORDER) || (w.exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
        QObject::connect(l, &QListWidget::itemSelectionChanged, l, [hwnd] {
            auto win = Find(hwnd);
            if (win && !g_quiet && (win->style & LBS_NOTIFY))
                NotifyParent(hwnd, LBN_SELCHANGE);
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [hwnd](QListWidgetItem*) {
            auto win = Find(hwnd);
            if (win && (win->style & LBS_NOTIFY))
                NotifyParent(hwnd, LBN_DBLCLK);
        });
        widget = l;
        break;
    }
    default: widget = new QWidget(parent); break;
    }
    // Must be done before the calls below: the style and text functions find their widget through
    // w.
    w.widget = w.client = widget;
    // The widget is the parent of the filter, so both go together.
    auto* events = new ControlEvents(widget);
    widget->installEventFilter(events);
    // Events in the text field of an editable combo box arrive at that inner widget, so it gets
    // the filter too.
    if (auto* c = qobject_cast<QComboBox*>(widget); c && c->lineEdit())
        c->lineEdit()->installEventFilter(events);
    // Without WS_TABSTOP a control is left out of the Tab order but a click can still give it the
    // focus; a static takes none. Edits, combo boxes and list boxes keep Qt's own policy.
    if (!(s & WS_TABSTOP) && w.kind != WidgetKind::Edit && w.kind != WidgetKind::ComboBox &&
        w.kind != WidgetKind::ListBox)
        widget->setFocusPolicy(w.kind == WidgetKind::Static ? Qt::NoFocus : Qt::ClickFocus);
    if (w.kind == WidgetKind::Edit)
        ApplyEditStyle(w);
    if (w.kind == WidgetKind::Static) {
        // The text format is set here before the text goes in.
        ApplyStaticStyle(w);
        ShowStaticText(w);
    }
    InstallCtlColor(hwnd);  // the parent's WM_CTLCOLOR... answer colours the control
    if (w.kind == WidgetKind::Static)
        InstallPaintMessages(hwnd);  // a subclassed static draws itself
    return widget;
}

// Takes over a new style on a living control. The widget class was chosen at creation and stays,
// so bits that choose another class, such as ES_MULTILINE, have no such effect here.
void ApplyStyle(HWND hwnd, DWORD style) {
    auto w = Find(hwnd);
    if (!w)
        return;
    w->style = style;
    if (w->widget)
        w->widget->setEnabled(!(style & WS_DISABLED));
    if (w->kind == WidgetKind::Edit)
        ApplyEditStyle(*w);
    if (w->kind == WidgetKind::Static) {
        ApplyStaticStyle(*w);
        ShowStaticText(*w);
    }
    // Check boxes, radio buttons and group boxes are no QPushButton and are left alone.
    if (w->kind == WidgetKind::Button)
        if (auto* p = qobject_cast<QPushButton*>(w->widget.data()))
            p->setDefault(ButtonType(style) == BS_DEFPUSHBUTTON);
}

// Entry for all control messages. Text and font work alike for every kind and are answered first;
// the rest goes to the procedure of the kind, which passes what it does not know to DefWindowProc.
// An unknown handle answers 0.
LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_SETTEXT: SetControlText(*w, lParam ? reinterpret_cast<const char*>(lParam) : ""); return TRUE;
    case WM_SETFONT: {
        // A null font, or a handle that gives no description, leaves the present font in place.
        LOGFONT lf{};
        if (w->widget && wParam && FontOf(reinterpret_cast<HFONT>(wParam), lf))
            w->widget->setFont(QFontOf(lf));
        return 0;
    }
    case WM_GETTEXT: {
        // A size of 0 must be caught here, as wParam is unsigned and wParam - 1 would wrap to a
        // huge number.
        if (wParam == 0 || !lParam)
            return 0;
        std::string t = ControlText(*w);
        auto* buf = reinterpret_cast<char*>(lParam);
        // One byte of the buffer is kept for the ending zero. "Hello" with a size of 4 gives "Hel"
        // and the answer 3.
        size_t n = std::min(t.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buf, t.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    // Counts the same text that WM_GETTEXT copies, with the CRs of a multi-line edit but without
    // the ending zero, so a buffer needs one byte more.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(ControlText(*w).size());
    default: break;
    }
    switch (w->kind) {
    case WidgetKind::Button: return ButtonProc(*w, hwnd, msg, wParam, lParam);
    case WidgetKind::Edit: return EditProc(*w, hwnd, msg, wParam, lParam);
    case WidgetKind::Static: return StaticProc(*w, hwnd, msg, wParam, lParam);
    case WidgetKind::ComboBox: return ComboProc(*w, hwnd, msg, wParam, lParam);
    case WidgetKind::ListBox: return ListProc(*w, hwnd, msg, wParam, lParam);
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace dict::ui
