/*
 * Helpers shared by dialogs: owner windows, resource texts and pictures, spin steps and hot key
 * queries. The program supplies its hot keys and product name through SetAppQueries, or a separate
 * lookup through SetHotKeyLookup; until then the queries give null, an empty text or 0. Pictures
 * have two kinds of owner: SetPicture deletes the one it replaces, while WizardHeader keeps its
 * large picture for itself and deletes it at its end.
 */
#include "DlgHelpers.h"

#include "HotKeys.h"
#include "TextHelpers.h"

#include "CommCtrl.h"
#include "DataExchange.h"

#include "Gdi.h"
#include "WinApp.h"
#include "Wnd.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace dict::options {

// An owner must be a top-level window, hence the climb to the root. The main window stands in only
// for a missing parent; a hidden parent gives no owner at all.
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
    // The resource text is the format itself, so it may hold at most one conversion, and that a
    // %s.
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
    // The control hands back its previous bitmap, which is deleted unless it is the same one set
    // again. A bitmap used elsewhere must therefore not be shown through this function.
    if (old && old != bitmap)
        ::DeleteObject(old);
}

BOOL IsLargeFonts() {
    HDC dc = ::GetDC(nullptr);
    const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ::ReleaseDC(nullptr, dc);
    // 120 dpi is 125 percent of the usual 96, which is also assumed when there is no screen
    // context.
    return dpi >= 120;
}

WizardHeader::WizardHeader(UINT picture, UINT largePicture) : m_picture(picture) {
    if (IsLargeFonts())
        m_large = LoadPicture(largePicture);
}

WizardHeader::~WizardHeader() {
    if (m_large)
        ::DeleteObject(m_large);
}

void WizardHeader::Show(HWND control) const {
    if (!control)
        return;
    // The large picture may be shown in several controls and belongs to this object, so it is sent
    // directly, past SetPicture and its deletion. The small one is loaded anew for each call and
    // left to the control. It also serves if the large one failed to load.
    if (m_large)
        ::SendMessage(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_large));
    else
        SetPicture(control, LoadPicture(m_picture));
}

CString SecText(double seconds) {
    return StrArg(58680, SecToText(seconds < 0 ? 0 : seconds, 1, 14).GetString());
}

} // namespace dict::options

namespace dict::options {
double SpinStep(double value, int delta, double step, double lo, double hi) {
    // Only the sign of delta counts, so a faster spin does not take larger steps.
    const double v = value + (delta > 0 ? step : -step);
    return v < lo ? lo : v > hi ? hi : v;
}

double SpinWhole(double value, int delta, double lo, double hi) {
    // Adding 0.49 before cutting off the fraction lands on whole numbers: 3 goes up to 4 (4.49)
    // and down to 2 (2.49), while 3.7 goes up to 5 (5.19) and down to 3 (3.19).
    const double v = std::trunc(value + (delta > 0 ? 1.0 : -1.0) + 0.49);
    return v <= lo ? lo : v > hi ? hi : v; // (no -0 below a bound of 0)
}

void DDV_NumberLength(CDataExchange* dx, double value, int decimals, int count) {
    char text[64];
    // Sign and decimal point do not count towards the limit: -12.5 with one decimal is checked as
    // "125", three digits.
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    CString digits;
    for (const char* p = text; *p; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    DDV_MaxChars(dx, digits, count);
}
} // namespace dict::options

namespace dict::options {
namespace {
HotKeyLookup g_hotKeys = nullptr;
AppQueries g_app;
} // namespace
void SetAppQueries(AppQueries queries) {
    g_app = std::move(queries);
}
CHotKeys* AppHotKeys() {
    return g_app.hotKeys ? g_app.hotKeys() : nullptr;
}
CString AppProdName() {
    return g_app.prodName ? g_app.prodName() : CString();
}
void SetHotKeyLookup(HotKeyLookup lookup) {
    g_hotKeys = lookup;
}
DWORD RegisteredHotKey(WORD command) {
    // A lookup that has been set replaces the hot key table entirely, even when it answers 0.
    if (g_hotKeys)
        return g_hotKeys(command);
    CHotKeys* keys = AppHotKeys();
    return keys && keys->IsCmdRegistered(command) ? keys->GetCmdCode(command) : 0;
}
} // namespace dict::options

namespace dict::options {
HBRUSH TextColour(CDC* dc, DWORD colour) {
    dc->SetTextColor(colour);
    dc->SetBkMode(TRANSPARENT);
    // The brush belongs to the system and must not be deleted. With the transparent mode above, it
    // shows behind the text.
    return ::GetSysColorBrush(COLOR_BTNFACE);
}
} // namespace dict::options

namespace dict::options {
void SpinDuration(CWnd* dlg, const DurationEdits& d, UINT spinId, const NMHDR* nm) {
    for (int i = 0; i < 3; ++i) {
        if (d.spins[i] != static_cast<int>(spinId))
            continue;
        // What was typed is read first, so the step starts from it. Unreadable input or a disabled
        // edit leaves the value as it is.
        if (!dlg->UpdateData(TRUE) || !::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, d.edits[i])))
            return;
        d.values[i] = SpinWhole(d.values[i], reinterpret_cast<const NMUPDOWN*>(nm)->iDelta, d.lows[i], 1000);
        dlg->UpdateData(FALSE);
    }
}
} // namespace dict::options
