/*
 * Helpers for wizard pages that keep no state between calls and work through window messages and
 * dialog functions. A bitmap handed in stays with its picture control until another replaces it,
 * while a font made here belongs to the caller.
 */
#include "WizardPage.h"

#include "WinUser.h"

void SetSideBitmap(HWND page, int id, HBITMAP bitmap) {
    HWND picture = ::GetDlgItem(page, id);
    if (!picture)
        return;
    HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
        ::SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    // STM_SETIMAGE returns the previous bitmap; setting the same one again must not delete the
    // picture now on show.
    if (old && old != bitmap)
        ::DeleteObject(old);
}

HFONT CopyPageFont(HWND page, LONG weight) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessage(page, WM_GETFONT, 0, 0));
    LOGFONT lf{};
    // WM_GETFONT gives null for a page in the system font; lf is then still zeroed and gets a
    // height and a charset here.
    if (!font || !::GetObject(font, sizeof lf, &lf)) {
        lf.lfHeight = -11;
        lf.lfCharSet = DEFAULT_CHARSET;
    }
    lf.lfWeight = weight;
    return ::CreateFontIndirect(&lf);
}

void FillControlText(HWND page, int id, const char* value) {
    // Takes up to 1023 characters. The filled text replaces the format in the control, so a second
    // call no longer finds the original "%s".
    char format[1024] = {};
    ::GetDlgItemText(page, id, format, sizeof format);
    ::SetDlgItemText(page, id, FormatStr(format, value ? value : ""));
}

void SetWizButtons(CPropertyPage& page, DWORD flags) {
    if (CPropertySheet* sheet = page.GetSheet())
        ::PostMessage(sheet->m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

HBRUSH WindowColourField(HWND page, int id, WPARAM dc, LPARAM control, HBRUSH brush) {
    if (reinterpret_cast<HWND>(control) != ::GetDlgItem(page, id))
        return nullptr;
    ::SetBkColor(reinterpret_cast<HDC>(dc), ::GetSysColor(COLOR_WINDOW));
    return brush;
}
