#pragma once
// For the tests of the recorder's dialogs: running one modally while a test acts on it, the
// checks every shown window gets (screenshot, layout, not blank), message boxes answered and
// recorded, and control texts.

#include "TestRoot.h"
#include "UiTest.h"
#include "WindowHooks.h"

#include "CommCtrl.h"
#include "Dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace dlgtest {

inline std::string Text(HWND dlg, int id) {
    char t[4096] = "";
    ::GetDlgItemText(dlg, id, t, sizeof t);
    return t;
}

inline void SetText(HWND dlg, int id, const std::string& text) {
    ::SetDlgItemText(dlg, id, text.c_str());
}

inline bool Enabled(HWND dlg, int id) {
    return ::IsWindowEnabled(::GetDlgItem(dlg, id)) != FALSE;
}

inline bool Visible(HWND dlg, int id) {
    HWND c = ::GetDlgItem(dlg, id);
    return c && ::IsWindowVisible(c);
}

inline void CheckShown(HWND w, const std::string& name) {
    const std::string png = dict::ui::test::Screenshot(w, name);
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png)) << name;
    const std::vector<std::string> problems = dict::ui::test::LayoutProblems(w);
    EXPECT_TRUE(problems.empty()) << name << ": " << (problems.empty() ? "" : problems[0]);
    const std::vector<std::string> cut = dict::ui::test::CutWrappedTexts(w);
    EXPECT_TRUE(cut.empty()) << name << ": " << (cut.empty() ? "" : cut[0]);
}

// A spin click: up (+1) or down (-1) as the up-down control tells its parent.
inline void Spin(HWND dlg, int spinId, int delta) {
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = ::GetDlgItem(dlg, spinId);
    nm.hdr.idFrom = static_cast<UINT_PTR>(spinId);
    nm.hdr.code = UDN_DELTAPOS;
    nm.iDelta = delta;
    ::SendMessage(dlg, WM_NOTIFY, static_cast<WPARAM>(spinId), reinterpret_cast<LPARAM>(&nm));
}

// Types text over the whole text of an edit, as a person clicks into it, selects all and types.
inline void TypeOver(HWND edit, const std::string& text) {
    dict::ui::test::Click(edit);
    dict::ui::test::PressCtrlKey(edit, 'A');
    dict::ui::test::Pump(10);
    dict::ui::test::TypeText(edit, text);
    dict::ui::test::Pump(10);
}

// A mouse click on the box of a check box or radio button, where a person clicks it (the middle
// of a wide control may lie beyond its text, where a click does nothing).
inline void ClickBox(HWND button) {
    RECT r{};
    ::GetClientRect(button, &r);
    const POINT at{std::min<LONG>(6, r.right / 2), r.bottom / 2};
    dict::ui::test::DragMouse(button, at, at);
    dict::ui::test::Pump(10);
}

// A push button pressed from the keyboard: the focus on it, then the space bar (where the
// focus matters: a person's mouse click also puts it there).
inline void PressButton(HWND button) {
    ::SetFocus(button);
    dict::ui::test::PressKey(button, VK_SPACE);
    dict::ui::test::Pump(30);
}

// A mouse click on the up (up: true) or the down arrow of an up-down control (right and left
// for a horizontal one).
inline void ClickArrow(HWND spin, bool up) {
    ASSERT_TRUE(dict::ui::test::ClickSpinArrow(spin, up)) << "the up-down control has no such arrow";
    dict::ui::test::Pump(10);
}

inline void Click(HWND dlg, int id) {
    ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
}

// Message boxes answered with a fixed button, their texts kept.
struct Boxes {
    std::vector<std::string> texts;
    int answer = IDOK;
    Boxes() {
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            texts.push_back(text ? text : "");
            if (answer == IDYES && !(type & MB_YESNO))
                return IDOK;
            return answer;
        });
    }
    ~Boxes() { dict::ui::SetMessageBoxHook(nullptr); }
};

// Runs fn on the active window once it is the one that holds the control (a dialog that a
// long computation shows at its end); looked for in each modal loop that starts, for up to 20 s.
inline void WhenShown(int controlId, std::function<void(HWND)> fn, int tries = 400) {
    dict::ui::test::WhenModal([controlId, fn, tries] {
        // the loop may run before its window has become the active one
        HWND w = nullptr;
        dict::ui::test::Pump(2000, [&] {
            w = ::GetActiveWindow();
            return w && ::GetDlgItem(w, controlId);
        });
        if (w && ::GetDlgItem(w, controlId)) {
            fn(w);
            return;
        }
        if (tries > 0)
            WhenShown(controlId, fn, tries - 1);
        else
            ADD_FAILURE() << "no window with control " << controlId << " was shown";
    });
}

// Waits (bounded) until the window is the active one: a modal loop may start before its
// window is up, and clicks and keys reach only a window that is.
inline void UntilActive(HWND w) {
    dict::ui::test::Pump(5000, [w] { return ::GetActiveWindow() == w; });
}

// Runs the dialog modally; act runs inside its modal loop with its window. A dialog that act
// leaves open is cancelled. Gives DoModal's result.
inline INT_PTR RunModal(CDialog& dlg, const std::function<void(HWND)>& act) {
    dict::ui::test::WhenModal([&dlg, act] {
        HWND h = dlg.m_hWnd;
        UntilActive(h);
        act(h);
        if (::IsWindow(h) && ::IsWindowVisible(h))
            dlg.EndDialog(IDCANCEL);
    });
    return dlg.DoModal();
}
} // namespace dlgtest
