// The hot-key control over a QLineEdit: the key combination the user presses, and its name.

#include "CommCtrlImpl.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace dict::ui::commctrl {
namespace {

// Letters and digits are their own virtual key codes, so 'K' is its own name. The others are found
// by offset or by table: VK_F5 gives F5 and 0x61 gives Num 1. Keys missing here are offered to
// CursorKeyName, and what remains is shown by number, 186 as #186.
std::string KeyName(UINT vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return std::string(1, static_cast<char>(vk));
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return "F" + std::to_string(vk - VK_F1 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return "Num " + std::to_string(vk - 0x60);
    switch (vk) {
    case VK_BACK:
        return "Backspace";
    case VK_TAB:
        return "Tab";
    case VK_RETURN:
        return "Enter";
    case VK_PAUSE:
        return "Pause";
    case VK_ESCAPE:
        return "Esc";
    case VK_SPACE:
        return "Space";
    case VK_PRIOR:
        return "Page Up";
    case VK_NEXT:
        return "Page Down";
    case VK_INSERT:
        return "Insert";
    case VK_DELETE:
        return "Delete";
    case 0x6A:
        return "Num *";
    case 0x6B:
        return "Num +";
    case 0x6D:
        return "Num -";
    case 0x6E:
        return "Num Del";
    case 0x6F:
        return "Num /";
    default:
        break;
    }
    if (const char* cursor = CursorKeyName(vk))
        return cursor;
    // Room for the # sign, the ten digits of the largest 32-bit value and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%u", vk);
    return buf;
}

struct HotKey;

// The line edit only displays the combination. Presses are diverted to the HotKey control, and
// releases are swallowed, so letting go of the keys changes nothing.
class HotKeyEdit : public QLineEdit {
public:
    HotKeyEdit(QWidget* parent, HotKey* hk) : QLineEdit(parent), m_hk(hk) { setReadOnly(true); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent*) override {}

private:
    HotKey* m_hk;
};

// Holds the virtual key, its HOTKEYF_ modifiers and the rules from HKM_SETRULES. A key press
// passes the rules and is reported to the parent; a value set by message is stored as given,
// without rules or notification.
struct HotKey : Control {
    HotKeyEdit* edit = nullptr;
    WORD vk = 0;
    WORD mods = 0;
    WORD invalid = 0, fallback = 0;

    void Create() {
        QWidget* host = HostOf(hwnd);
        edit = new HotKeyEdit(host, this);
        inner = edit;
        host->setFocusProxy(edit);
        Show();
        edit->show();
    }
    void Show() {
        if (edit)
            edit->setText(vk || mods ? Q(Name(vk, mods)) : QString("None"));
    }
    // Static, so that a combination can be named without a control. Key 0 leaves the key part
    // empty.
    static std::string Name(WORD key, WORD m) {
        return HotKeyCombinationName(m, " + ", key ? KeyName(key) : "");
    }
    // The rules: a combination of only the invalid modifiers gets the fallback ones.
    WORD Apply(WORD m) const {
        // No modifier or a single one is checked against invalid; two or more give 0 and pass
        // unchanged. With invalid HKCOMB_S and a fallback of Ctrl and Alt, Shift+K becomes
        // Ctrl+Alt+K: the fallback replaces Shift and is not added to it.
        WORD plain = m & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT);
        WORD comb = plain == 0                 ? HKCOMB_NONE
                    : plain == HOTKEYF_SHIFT   ? HKCOMB_S
                    : plain == HOTKEYF_CONTROL ? HKCOMB_C
                    : plain == HOTKEYF_ALT     ? HKCOMB_A
                                               : 0;
        return comb && (invalid & comb) ? static_cast<WORD>((m & HOTKEYF_EXT) | fallback) : m;
    }
    void KeyPressed(QKeyEvent* e) {
        WORD m = 0;
        if (e->modifiers() & Qt::ShiftModifier)
            m |= HOTKEYF_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            m |= HOTKEYF_CONTROL;
        if (e->modifiers() & Qt::AltModifier)
            m |= HOTKEYF_ALT;
        UINT key = VirtualKeyOf(e);
        // A key without a virtual code is treated like a modifier pressed alone: vk becomes 0 and
        // only the held modifiers are stored.
        bool modifierOnly = key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == 0;
        // Without a modifier these three clear the combination; with one, as in Ctrl+Delete, they
        // are stored like other keys.
        if (!m && (key == VK_BACK || key == VK_DELETE || key == VK_SPACE)) {
            vk = 0;
            mods = 0;
        } else if (!m && (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)) {
            return; // dialog keys keep their meaning
        } else if (modifierOnly) {
            vk = 0;
            mods = m;
        } else {
            vk = static_cast<WORD>(key);
            mods = Apply(m);
        }
        Show();
        NotifyParent(hwnd, EN_CHANGE);
    }
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = true;
        switch (msg) {
        case HKM_SETHOTKEY:
            vk = LOBYTE(LOWORD(wParam));
            mods = HIBYTE(LOWORD(wParam));
            Show();
            return 0;
        case HKM_GETHOTKEY:
            // The key is in the low byte and the modifiers in the high byte, the same layout that
            // HKM_SETHOTKEY takes.
            return MAKEWORD(vk, mods);
        case HKM_SETRULES:
            invalid = static_cast<WORD>(wParam);
            fallback = static_cast<WORD>(LOWORD(lParam));
            return 0;
        default:
            handled = false;
            return 0;
        }
    }
};

// Tab, Enter and Esc pressed alone are ignored, which makes Qt offer them to the parent widget. If
// they were accepted here, the keyboard could not leave or close the dialog while this control has
// the focus.
void HotKeyEdit::keyPressEvent(QKeyEvent* e) {
    UINT key = VirtualKeyOf(e);
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) &&
        (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)) {
        e->ignore(); // the dialog's keys
        return;
    }
    if (m_hk)
        m_hk->KeyPressed(e);
}
} // namespace

void RegisterHotKeyClass() {
    RegisterOne(HOTKEY_CLASS, &ControlWndProc<HotKey>);
}
} // namespace dict::ui::commctrl

using namespace dict::ui;
using namespace dict::ui::commctrl;

BOOL CHotKeyCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, HOTKEY_CLASS, style, rect, parent, id);
}
// Each value is cut to a byte, because the message carries both in one word.
void CHotKeyCtrl::SetHotKey(WORD virtualKey, WORD modifiers) {
    SendMessage(HKM_SETHOTKEY, MAKEWORD(static_cast<BYTE>(virtualKey), static_cast<BYTE>(modifiers)));
}
DWORD CHotKeyCtrl::GetHotKey() const {
    return static_cast<DWORD>(SendMessage(HKM_GETHOTKEY));
}
void CHotKeyCtrl::GetHotKey(WORD& virtualKey, WORD& modifiers) const {
    DWORD k = GetHotKey();
    virtualKey = LOBYTE(LOWORD(k));
    modifiers = HIBYTE(LOWORD(k));
}
// invalid takes HKCOMB_ bits, while modifiers takes the HOTKEYF_ bits used in their place.
void CHotKeyCtrl::SetRules(WORD invalid, WORD modifiers) {
    SendMessage(HKM_SETRULES, invalid, MAKELPARAM(modifiers, 0));
}
CString CHotKeyCtrl::GetHotKeyName(WORD virtualKey, WORD modifiers) {
    return CString(HotKey::Name(virtualKey, modifiers).c_str());
}
CString CHotKeyCtrl::GetHotKeyName() const {
    WORD vk = 0, mods = 0;
    GetHotKey(vk, mods);
    return GetHotKeyName(vk, mods);
}
