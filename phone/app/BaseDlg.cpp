/*
 * Catches Ctrl+A before a dialog's normal key handling and turns it into a select-all message for
 * the edit control.
 */
#include "BaseDlg.h"

#include "WndHelpers.h"

CBaseDlg::CBaseDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CBaseDlg::~CBaseDlg() {
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

BOOL CBaseDlg::PreTranslateMessage(MSG* msg) {
    // Shift is not looked at: Ctrl+Shift+A selects too
    if (msg->message == WM_KEYDOWN && msg->wParam == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000) &&
        IsWndClass(msg->hwnd, "Edit")) {
        ::SendMessage(msg->hwnd, EM_SETSEL, 0, -1);
        // TRUE ends the handling, so the edit never gets the key.
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}
