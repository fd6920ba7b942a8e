#pragma once
// For the dialog tests: runs a modal dialog, acts inside it as the operator would, then presses OK;
// when OK keeps the dialog open (a check refused it), the id of the control that then has the
// focus goes to *focus and Cancel closes it.

#include "Dialog.h"
#include "UiTest.h"
#include "WinUser.h"

#include <functional>

inline INT_PTR RunThenOk(CDialog& dlg, const std::function<void(HWND)>& act, int* focus) {
    dict::ui::test::WhenModal([&] {
        HWND h = dlg.GetSafeHwnd();
        act(h);
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        if (::IsWindow(h) && ::IsWindowVisible(h)) {
            if (focus)
                *focus = ::GetDlgCtrlID(::GetFocus());
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    });
    return dlg.DoModal();
}
