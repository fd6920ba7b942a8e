#pragma once
// Small pieces the recorder's dialogs and wizards share: their owner window, resource strings
// and pictures, and the texts of durations.

#include "CString.h"
#include "WinUser.h"

#include <functional>

class CWnd;

namespace dict::options {
// The top-level window a dialog of the program goes over: the parent's, else the main
// window's; none when that window is hidden (an engine without a shown window).
HWND SafeOwner(CWnd* parent);
// A resource string; with one %s filled from arg when given.
CString Str(UINT id);
CString StrArg(UINT id, const char* arg);
// A bitmap of the program's resources in the dialog's 3-D colours with a transparent ground.
HBITMAP LoadPicture(UINT id);
// Puts a bitmap into a picture control and deletes the picture the control held before.
void SetPicture(HWND control, HBITMAP bitmap);
// Whether the display asks for large fonts (at least 120 logical pixels per inch).
BOOL IsLargeFonts();

// A wizard's header picture: with large fonts one large picture, loaded once and shown by every
// page; else each page's header control gets the ordinary picture of its own.
class WizardHeader {
public:
    WizardHeader(UINT picture, UINT largePicture);
    ~WizardHeader();
    WizardHeader(const WizardHeader&) = delete;
    WizardHeader& operator=(const WizardHeader&) = delete;
    void Show(HWND control) const;

private:
    UINT m_picture;
    HBITMAP m_large = nullptr;
};
// "%s sec." with the seconds at one decimal.
CString SecText(double seconds);
// The Win32 text colour (0x00BBGGRR) of the hint texts: blue.
constexpr DWORD kHintBlue = 0x00FF0000;
} // namespace dict::options

class CDataExchange;
namespace dict::options {
// A spin click on a value: one step in the click's direction (sign of delta), kept in range.
double SpinStep(double value, int delta, double step, double lo, double hi);
// A spin click on a duration in whole seconds: the whole part of (value +/- 1 + 0.49), kept
// in range (2.5 up gives 3, 2.6 up gives 4).
double SpinWhole(double value, int delta, double lo, double hi);
// The length check of a number: its digits, rounded to the decimals, without sign or point,
// may not be more than count (the framework's "Please enter no more than %1 characters.").
void DDV_NumberLength(CDataExchange* dx, double value, int decimals, int count);
} // namespace dict::options

namespace dict::options {
// The hot key of a command of the program's hot-key table (0: none); a test may install its
// own look-up.
using HotKeyLookup = DWORD (*)(WORD command);
void SetHotKeyLookup(HotKeyLookup lookup);
DWORD RegisteredHotKey(WORD command);
} // namespace dict::options

class CHotKeys;
namespace dict::options {
// What the dialogs and wizards ask of the application: the program's hot-key table and the
// product's display name. The main view passes them on from its host; without a host there
// is no table and no name.
struct AppQueries {
    std::function<CHotKeys*()> hotKeys;
    std::function<CString()> prodName;
};
void SetAppQueries(AppQueries queries);
CHotKeys* AppHotKeys();
CString AppProdName();
} // namespace dict::options

class CDC;
namespace dict::options {
// Answers a control's colour request with a text colour on the dialog's own ground.
HBRUSH TextColour(CDC* dc, DWORD colour);
} // namespace dict::options

struct NMHDR;
namespace dict::options {
// Three durations in whole seconds (up to 1000) with their edits and spins, as the two
// autopause dialogs show them; a spin click reads the controls, steps the value and shows it.
struct DurationEdits {
    const int* edits;
    const int* spins;
    const double* lows;
    double* values;
};
void SpinDuration(CWnd* dlg, const DurationEdits& d, UINT spinId, const NMHDR* nm);
} // namespace dict::options
