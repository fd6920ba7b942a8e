/*
 * Shows an edit control as a clickable link. Create makes the window, gives it an underlined copy
 * of the parent's font and installs the colour handling. The parent passes its colour requests to
 * OnParentCtlColor, which answers for this window alone. WindowProc follows a press through to its
 * release and then posts the message chosen in Create, so the parent acts on it after the mouse
 * handling has ended.
 */
#include "HyperLink.h"

#include "CtlColor.h"

CHyperLink::CHyperLink() {
    m_selectOnFocus = FALSE;
}

CHyperLink::~CHyperLink() {
    // The window goes before the font, because an edit keeps using the handle given by WM_SETFONT
    // and does not own it.
    if (m_hWnd)
        DestroyWindow();
    if (m_font)
        ::DeleteObject(m_font);
}

BOOL CHyperLink::Create(CWnd* parent, CWnd* replace, const RECT* rect, const char* text, HCURSOR cursor,
                        UINT message, DWORD extraStyles) {
    if (!parent)
        return FALSE;
    CRect r;
    if (replace) {
        replace->ShowWindow(SW_HIDE);
        replace->GetWindowRect(&r);
        parent->ScreenToClient(&r);
    } else if (rect) {
        r = *rect;
    } else {
        return FALSE;
    }
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_READONLY | extraStyles;
    if (!CreateEx(0, "EDIT", text ? text : "", style, r, parent, 0))
        return FALSE;
    HFONT parentFont = reinterpret_cast<HFONT>(parent->SendMessage(WM_GETFONT));
    LOGFONT lf{};
    // A parent without a font of its own answers null; the edit then keeps its default font,
    // without the underline.
    if (parentFont && ::GetObject(parentFont, sizeof lf, &lf)) {
        lf.lfUnderline = TRUE;
        m_font = ::CreateFontIndirect(&lf);
        if (m_font)
            SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    }
    dict::ui::InstallCtlColor(m_hWnd);
    m_cursor = cursor;
    m_message = message;
    return TRUE;
}

BOOL CHyperLink::OnParentCtlColor(HDC dc, HWND control, HBRUSH* brush) const {
    if (!m_hWnd || control != m_hWnd)
        return FALSE;
    ::SetTextColor(dc, RGB(0, 0, 255));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    if (brush)
        *brush = ::GetSysColorBrush(COLOR_BTNFACE);
    return TRUE;
}

LRESULT CHyperLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
        if (m_cursor) {
            ::SetCursor(m_cursor);
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        m_pressed = TRUE;
        break;
    // A move between press and release cancels the click.
    case WM_MOUSEMOVE:
        m_pressed = FALSE;
        break;
    // The second press of a double click arrives here, so its release finds m_pressed FALSE and
    // the pair posts only once. Returning 0 also keeps the edit from selecting a word.
    case WM_LBUTTONDBLCLK:
        m_pressed = FALSE;
        return 0;
    case WM_LBUTTONUP: {
        const BOOL click = m_pressed;
        m_pressed = FALSE;
        if (click && m_message) {
            if (CWnd* p = GetParent())
                p->PostMessage(m_message, 0, 0);
        }
        break;
    }
    default:
        break;
    }
    return CNoSelEdit::WindowProc(message, wParam, lParam);
}
