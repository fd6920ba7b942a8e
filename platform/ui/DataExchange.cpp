/*
 * Moves values between a dialog's controls and the members behind them, in the direction given by
 * m_bSaveAndValidate, and checks them when they are saved. A DDX_ call for a value first records
 * its control in the CDataExchange, and a DDV_ check relies on that record for the length limit
 * and the focus, so it must directly follow the transfer of its control. Numbers go through shared
 * parsing and formatting helpers. A failed check shows a message and then throws
 * DataExchangeFailure, which skips the rest of the exchange; members stored before it keep their
 * new values.
 */
#include "DataExchange.h"

#include "Wnd.h"
#include "WinApp.h"
#include "CLocale.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {
CString Text(CDataExchange* dx, int id) {
    CString s;
    dx->m_pDlgWnd->GetDlgItemText(id, s);
    return s;
}

// The box comes first and the focus second, so that the control has the focus once the user has
// closed the box.
[[noreturn]] void FailWith(CDataExchange* dx, const CString& message) {
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    dx->Fail();
}

CString Message(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Reads a whole number with convert (blanks around it allowed); false for anything else, and
// for a value out of the type's range.
template <typename T, typename Convert> bool ParseWhole(const CString& text, T& out, Convert convert) {
    const char* p = SkipBlanks(text.GetString());
    if (!*p)
        return false;
    // The conversion doesn't clear errno, so an ERANGE left by an earlier call would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const T v = convert(p, &end);
    // With "12 " only a blank is left after the number and it passes; with "12x" the x is left
    // over and it fails. The output is written only after these tests.
    if (end == p || errno == ERANGE || *SkipBlanks(end))
        return false;
    out = v;
    return true;
}

// Reads a whole integer (blanks around it allowed); false for anything else.
bool ParseInt(const CString& text, long long& out, bool allowSign) {
    // The caller's range test would catch -5 but not -0, so an unsigned field refuses the sign
    // itself.
    if (!allowSign && *SkipBlanks(text.GetString()) == '-')
        return false;
    return ParseWhole(text, out, [](const char* p, char** end) { return std::strtoll(p, end, 10); });
}

// Reads a whole finite real number (blanks around it allowed).
bool ParseReal(const CString& text, double& out) {
    double v = 0;
    if (!ParseWhole(text, v, dict::StrToDouble) || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The text is parsed as long long and compared with the bounds before the cast, so nothing is cut
// off: 300 for a BYTE fails against 255 instead of becoming 44. An empty control fails too. The
// member then keeps its old value, since FailWith throws.
template <typename T> void IntExchange(CDataExchange* dx, int id, T& value, bool isSigned, long long lo, long long hi) {
    dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        long long v = 0;
        if (!ParseInt(Text(dx, id), v, isSigned) || v < lo || v > hi)
            FailWith(dx, Message(isSigned ? IDS_DDX_PARSE_INT : IDS_DDX_PARSE_UINT));
        value = static_cast<T>(v);
    } else {
        CString s;
        if (isSigned)
            s.Format("%lld", static_cast<long long>(value));
        else
            s.Format("%llu", static_cast<unsigned long long>(value));
        dx->m_pDlgWnd->SetDlgItemText(id, s);
    }
}

template <typename T> void RealExchange(CDataExchange* dx, int id, T& value, int digits) {
    dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        double v = 0;
        if (!ParseReal(Text(dx, id), v))
            FailWith(dx, Message(IDS_DDX_PARSE_REAL));
        value = static_cast<T>(v);
    } else {
        CString s;
        // The count is of significant digits. A float 0.1 widened to double is about
        // 0.100000001490116; the 6 digits used for float show it as 0.1 again.
        s.Format("%.*g", digits, static_cast<double>(value));
        dx->m_pDlgWnd->SetDlgItemText(id, s);
    }
}
} // namespace

// Walks the text once and doesn't look again at what it inserted, so a %2 inside arg1 stays as it
// is. Other percent signs are copied unchanged.
CString FormatDdxMessage(UINT id, const CString& arg1, const CString& arg2) {
    std::string in = Message(id).GetString(), out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 1 < in.size() && (in[i + 1] == '1' || in[i + 1] == '2')) {
            out += (in[i + 1] == '1' ? arg1 : arg2).GetString();
            ++i;
        } else {
            out += in[i];
        }
    }
    return CString(out);
}

// Clears the edit mark, which the previous control may have set; PrepareEditCtrl sets it again
// after this call. A missing control is recorded as null, and Fail then leaves the focus alone.
HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_idLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND h = PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail() {
    if (!m_bSaveAndValidate)
        throw dict::ui::DataExchangeFailure{};
    if (m_idLastControl) {
        ::SetFocus(m_idLastControl);
        // The range 0 to -1 selects the whole text, so that typing replaces the refused entry.
        if (m_bEditLastControl)
            ::SendMessage(m_idLastControl, EM_SETSEL, 0, -1);
    }
    throw dict::ui::DataExchangeFailure{};
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = Text(dx, id);
    else
        dx->m_pDlgWnd->SetDlgItemText(id, value);
}
void DDX_Text(CDataExchange* dx, int id, int& v) { IntExchange(dx, id, v, true, INT32_MIN, INT32_MAX); }
// The bounds are those of 32 bits even where long is wider.
void DDX_Text(CDataExchange* dx, int id, long& v) { IntExchange(dx, id, v, true, INT32_MIN, INT32_MAX); }
void DDX_Text(CDataExchange* dx, int id, short& v) { IntExchange(dx, id, v, true, INT16_MIN, INT16_MAX); }
void DDX_Text(CDataExchange* dx, int id, UINT& v) { IntExchange(dx, id, v, false, 0, UINT32_MAX); }
void DDX_Text(CDataExchange* dx, int id, BYTE& v) { IntExchange(dx, id, v, false, 0, 255); }
void DDX_Text(CDataExchange* dx, int id, double& v) { RealExchange(dx, id, v, 15); }
void DDX_Text(CDataExchange* dx, int id, float& v) { RealExchange(dx, id, v, 6); }

// A control's number that one message reads and another (with the number as its wParam) sets.
static void MessageExchange(CDataExchange* dx, int id, int& value, UINT get, UINT set) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(h, get, 0, 0));
    else
        ::SendMessage(h, set, static_cast<WPARAM>(value), 0);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    MessageExchange(dx, id, value, BM_GETCHECK, BM_SETCHECK);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND first = dx->PrepareCtrl(id);
    if (!first)
        return;
    if (dx->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    HWND dlg = dx->m_pDlgWnd->m_hWnd;
    HWND h = first;
    // The first button may carry WS_GROUP itself, so the style is tested only after stepping to
    // the next window. Controls that aren't radio buttons take no index: button, label, button
    // gives 0 and 1.
    do {
        if (::SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (dx->m_bSaveAndValidate) {
                if (::SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    value = index;
            } else {
                ::SendMessage(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++index;
        }
        h = ::GetWindow(h, GW_HWNDNEXT);
    } while (h && !(::GetWindowLong(h, GWL_STYLE) & WS_GROUP));
    (void)dlg;
}

// The value -1 makes the round trip: it is read when nothing is selected, and setting it clears
// the selection. DDX_LBIndex works alike.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    MessageExchange(dx, id, index, CB_GETCURSEL, CB_SETCURSEL);
}

static void ComboString(CDataExchange* dx, int id, CString& value, bool exact) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = Text(dx, id);
        return;
    }
    // CB_SELECTSTRING finds an item by its beginning and selects it in one step;
    // CB_FINDSTRINGEXACT only finds, so the selection follows separately. The -1 searches from the
    // first item. Text that matches no item is written as the control's own text.
    LRESULT i = ::SendMessage(h, exact ? CB_FINDSTRINGEXACT : CB_SELECTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(value.GetString()));
    if (exact && i != CB_ERR)
        ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    if (i == CB_ERR)
        ::SetWindowText(h, value);
}
void DDX_CBString(CDataExchange* dx, int id, CString& value) { ComboString(dx, id, value, false); }
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) { ComboString(dx, id, value, true); }

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
    MessageExchange(dx, id, index, LB_GETCURSEL, LB_SETCURSEL);
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        LRESULT i = ::SendMessage(h, LB_GETCURSEL, 0, 0);
        // Emptied first, so that the member is empty when the list has no selection.
        value.Empty();
        if (i != LB_ERR) {
            LRESULT n = ::SendMessage(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            // The list box writes a closing zero after the n characters, hence the extra byte,
            // which is cut off again afterwards.
            std::string buf(static_cast<size_t>(n) + 1, '\0');
            ::SendMessage(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
            buf.resize(static_cast<size_t>(n));
            value = CString(buf);
        }
    } else {
        ::SendMessage(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
    }
}

// An object that already has a window is left as it is, so repeated exchanges don't attach it
// twice.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd)
        return;
    HWND h = dx->PrepareCtrl(id);
    if (h)
        control.SubclassWindow(h);
}

// When saving, a text longer than count fails; exactly count characters pass. When loading, the
// limit is given to the edit control just prepared, so that the user can't type more.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
    if (dx->m_bSaveAndValidate) {
        if (value.GetLength() > count) {
            CString n;
            n.Format("%d", count);
            FailWith(dx, FormatDdxMessage(IDS_DDX_MAX_CHARS, n));
        }
    } else if (dx->m_idLastControl && dx->m_bEditLastControl) {
        ::SendMessage(dx->m_idLastControl, EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
    }
}

// The long long parameters hold the int and UINT ranges in full, so a UINT of 4294967295 stays
// positive here and one comparison serves the integer checks.
static void RangeInt(CDataExchange* dx, long long v, long long lo, long long hi) {
    if (!dx->m_bSaveAndValidate || (v >= lo && v <= hi))
        return;
    CString a, b;
    a.Format("%lld", lo);
    b.Format("%lld", hi);
    FailWith(dx, FormatDdxMessage(IDS_DDX_RANGE_INT, a, b));
}
void DDV_MinMaxInt(CDataExchange* dx, int v, int lo, int hi) {
    RangeInt(dx, v, lo, hi);
}
void DDV_MinMaxLong(CDataExchange* dx, long v, long lo, long hi) {
    RangeInt(dx, v, lo, hi);
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT v, UINT lo, UINT hi) {
    RangeInt(dx, v, lo, hi);
}
// The test asks for a value inside the bounds, so a NaN, for which both comparisons are false,
// fails too.
void DDV_MinMaxDouble(CDataExchange* dx, const double& v, double lo, double hi) {
    if (!dx->m_bSaveAndValidate || (v >= lo && v <= hi))
        return;
    CString a, b;
    a.Format("%g", lo);
    b.Format("%g", hi);
    FailWith(dx, FormatDdxMessage(IDS_DDX_RANGE_REAL, a, b));
}
// Value and bounds are widened alike and without loss, so a float equal to its bound still passes.
void DDV_MinMaxFloat(CDataExchange* dx, const float& v, float lo, float hi) {
    double d = v;
    DDV_MinMaxDouble(dx, d, lo, hi);
}
