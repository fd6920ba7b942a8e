#include "DlgHelpers.h"

#include "TextHelpers.h"

#include "Gdi.h"
#include "WinApp.h"
#include "Wnd.h"

namespace dict::options {

HWND SafeOwner(CWnd* parent) {
    HWND owner = parent ? parent->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main ? main->m_hWnd : nullptr;
    }
    if (owner)
        owner = ::GetAncestor(owner, GA_ROOT);
    if (owner && !::IsWindowVisible(owner))
        return nullptr;
    return owner;
}

CString Str(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

CString StrArg(UINT id, const char* arg) {
    CString s;
    s.Format(Str(id).GetString(), arg ? arg : "");
    return s;
}

HBITMAP LoadPicture(UINT id) {
    return static_cast<HBITMAP>(::LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0,
                                            LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
}

void SetPicture(HWND control, HBITMAP bitmap) {
    if (!control)
        return;
    HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
        ::SendMessage(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    if (old && old != bitmap)
        ::DeleteObject(old);
}

CString SecText(double seconds) {
    return StrArg(58680, SecToText(seconds < 0 ? 0 : seconds, 1, 14).GetString());
}

} // namespace dict::options
