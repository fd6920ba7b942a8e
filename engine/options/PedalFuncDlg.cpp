/*
 * Shows a column of radio buttons for each pedal and turns the chosen rows into function codes and
 * back. Edits go to member copies: DoDataExchange moves them between controls and members, Enable
 * opens only the values that a chosen function uses, and OnOK alone writes to the caller's struct.
 * Rows must be worked out before the base class fills the controls, and they mean something only
 * together with the template, since the same row can stand for different codes.
 */
#include "PedalFuncDlg.h"

#include "DlgHelpers.h"
#include "dialogsres.h"

#include "CommCtrl.h"
#include "DataExchange.h"

#include <cmath>

namespace {
// The index is the row and the entry its function code. Code 5 is row 4 here but row 3 in the
// shorter table, which has no code 6.
const int kCodes6[] = {1, 2, 3, 6, 5, 4};
const int kCodes5[] = {1, 2, 3, 5, 4};
// These are the first buttons of the columns; column p belongs to entry p + 1 of pedalFunc.
const int kColumn[3] = {IDC_PF_LEFT0, IDC_PF_MIDDLE0, IDC_PF_RIGHT0};

struct ValueCtl {
    int code, edit, spin;
    double lo, hi, step;
};
// the values' controls, ranges and spin steps, by the function that uses them
const ValueCtl kValues[] = {
    {1, IDC_PF_BACKSTEP, IDC_PF_BACKSTEP_SPIN, 1, 999, 1},
    {2, IDC_PF_BACKSPEED, IDC_PF_BACKSPEED_SPIN, 0.5, 3.0, 0.1},
    {5, IDC_PF_FORWSTEP, IDC_PF_FORWSTEP_SPIN, 1, 999, 1},
    {4, IDC_PF_FORWSPEED, IDC_PF_FORWSPEED_SPIN, 0.5, 3.0, 0.1},
};
} // namespace

BEGIN_MESSAGE_MAP(CPedalFuncDlg, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PF_LEFT0, IDC_PF_RIGHT0 + 5, &CPedalFuncDlg::OnRadio)
ON_NOTIFY_RANGE(UDN_DELTAPOS, IDC_PF_BACKSTEP_SPIN, IDC_PF_FORWSTEP_SPIN, &CPedalFuncDlg::OnSpin)
END_MESSAGE_MAP()

UINT CPedalFuncDlg::TemplateOf(const CString& edition) {
    // The whole name must match, so a longer name that merely begins with one of these gets the
    // six-row template.
    for (const char* e : {"EDITION_ALKOR", "EDITION_EVLAN", "EDITION_FOTRA", "EDITION_GUNT"})
        if (edition == e)
            return IDD_PEDALFUNC5;
    return IDD_PEDALFUNC;
}

// The tables differ in length, so a caller must keep its index below the returned row count.
const int* CPedalFuncDlg::RowCodes(UINT templateId, int& rows) {
    rows = templateId == IDD_PEDALFUNC5 ? 5 : 6;
    return templateId == IDD_PEDALFUNC5 ? kCodes5 : kCodes6;
}

// Any pedal count other than 2 is treated as 3. The caller's struct is held by reference and must
// outlive the dialog.
CPedalFuncDlg::CPedalFuncDlg(CWnd* parent, const CString& edition, int pedalCount, PedalFuncValues& values)
    : CDialog(TemplateOf(edition), parent), m_values(values), m_pedals(pedalCount == 2 ? 2 : 3),
      m_backStep(values.backStep), m_forwStep(values.forwStep), m_backSpeed(values.backSpeed),
      m_forwSpeed(values.forwSpeed), m_stopStep(values.stopStep) {}

// A code without a row gives -1, for example 6 in the five-row template; DDX_Radio then checks no
// button.
int CPedalFuncDlg::RowOf(int code) const {
    int rows = 0;
    const int* codes = RowCodes(m_nIDTemplate, rows);
    for (int r = 0; r < rows; ++r)
        if (codes[r] == code)
            return r;
    return -1;
}

// Row -1 gives code 0, so a pedal without a choice is stored as 0.
int CPedalFuncDlg::CodeOf(int row) const {
    int rows = 0;
    const int* codes = RowCodes(m_nIDTemplate, rows);
    return row >= 0 && row < rows ? codes[row] : 0;
}

BOOL CPedalFuncDlg::OnInitDialog() {
    // This has to precede the base call, which runs the first data exchange and sets the radio
    // buttons from m_row.
    for (int p = 0; p < 3; ++p)
        m_row[p] = RowOf(m_values.pedalFunc[p + 1]);
    if (m_pedals == 2)
        m_row[1] = -1;
    CDialog::OnInitDialog();
    // An upper limit above the lower one makes the up arrow report a positive delta. The control's
    // own position is not used, as OnSpin cancels its moves.
    for (const ValueCtl& v : kValues)
        ::SendDlgItemMessage(m_hWnd, v.spin, UDM_SETRANGE, 0, MAKELPARAM(1, 0));
    if (m_pedals == 2) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PF_MIDDLETITLE), SW_HIDE);
        // All six IDs are tried, and the null check passes over one that the five-row template
        // lacks.
        for (int r = 0; r < 6; ++r)
            if (HWND b = ::GetDlgItem(m_hWnd, IDC_PF_MIDDLE0 + r))
                ::ShowWindow(b, SW_HIDE);
    }
    Enable();
    return TRUE;
}

void CPedalFuncDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // The radio buttons are exchanged before the numbers, so m_row is already current when a
    // number further down is refused. With two pedals the hidden middle column is skipped and its
    // row stays -1.
    for (int p = 0; p < 3; ++p)
        if (p != 1 || m_pedals == 3)
            DDX_Radio(dx, kColumn[p], m_row[p]);
    // Step sizes are whole seconds: their length check counts the digits of the whole number,
    // so that every step the range and the spins allow (up to 999) is accepted.
    DDX_Text(dx, IDC_PF_BACKSTEP, m_backStep);
    // A range check has to follow the exchange of its own field directly, because a failure puts
    // the focus on the control exchanged last.
    DDV_MinMaxDouble(dx, m_backStep, 1, 999);
    dict::options::DDV_NumberLength(dx, m_backStep, 0, 3);
    DDX_Text(dx, IDC_PF_BACKSPEED, m_backSpeed);
    DDV_MinMaxDouble(dx, m_backSpeed, 0.5, 3.0);
    dict::options::DDV_NumberLength(dx, m_backSpeed, 1, 3);
    DDX_Text(dx, IDC_PF_FORWSPEED, m_forwSpeed);
    DDV_MinMaxDouble(dx, m_forwSpeed, 0.5, 3.0);
    dict::options::DDV_NumberLength(dx, m_forwSpeed, 1, 3);
    DDX_Text(dx, IDC_PF_FORWSTEP, m_forwStep);
    DDV_MinMaxDouble(dx, m_forwStep, 1, 999);
    dict::options::DDV_NumberLength(dx, m_forwStep, 0, 3);
    // Where the template has no such field, the stored value stays in the member and goes back
    // unchanged on OK.
    if (::GetDlgItem(m_hWnd, IDC_PF_STOPSTEP))
        DDX_Text(dx, IDC_PF_STOPSTEP, m_stopStep);
}

void CPedalFuncDlg::Enable() {
    // A code is in use when any visible pedal has it. With left on row 0 and right on row 5 of
    // six, codes 1 and 4 are in use, which opens the back step and the forward speed.
    auto used = [this](int code) {
        for (int p = 0; p < 3; ++p)
            if ((p != 1 || m_pedals == 3) && CodeOf(m_row[p]) == code)
                return TRUE;
        return FALSE;
    };
    for (const ValueCtl& v : kValues) {
        ::EnableWindow(::GetDlgItem(m_hWnd, v.edit), used(v.code));
        ::EnableWindow(::GetDlgItem(m_hWnd, v.spin), used(v.code));
    }
    if (HWND e = ::GetDlgItem(m_hWnd, IDC_PF_STOPSTEP))
        ::EnableWindow(e, used(6));
}

// The result of UpdateData is not needed: even if a number is refused, the rows have been read and
// Enable can follow them.
void CPedalFuncDlg::OnRadio(UINT) {
    UpdateData(TRUE);
    Enable();
}

double* CPedalFuncDlg::ValueOf(int spinId) {
    switch (spinId) {
    case IDC_PF_BACKSTEP_SPIN:
        return &m_backStep;
    case IDC_PF_BACKSPEED_SPIN:
        return &m_backSpeed;
    case IDC_PF_FORWSPEED_SPIN:
        return &m_forwSpeed;
    case IDC_PF_FORWSTEP_SPIN:
        return &m_forwStep;
    default:
        return nullptr;
    }
}

void CPedalFuncDlg::OnSpin(UINT id, NMHDR* nm, LRESULT* result) {
    *result = 1; // the value is stepped here, not by the control
    // Reading the fields first makes a number just typed the starting point of the step.
    if (!UpdateData(TRUE))
        return;
    for (const ValueCtl& v : kValues) {
        // Arrows of a value that no pedal uses do nothing.
        if (v.spin != static_cast<int>(id) || !::IsWindowEnabled(::GetDlgItem(m_hWnd, v.edit)))
            continue;
        double* value = ValueOf(v.spin);
        const int delta = reinterpret_cast<NMUPDOWN*>(nm)->iDelta;
        *value = dict::options::SpinStep(*value, delta, v.step, v.lo, v.hi);
        // the speeds move in tenths: no binary residue may build up
        *value = std::round(*value * 10.0) / 10.0;
        UpdateData(FALSE);
    }
}

// A refused value returns before anything is copied, so the dialog stays open and the caller's
// struct is untouched.
void CPedalFuncDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    m_values.backStep = m_backStep;
    m_values.forwStep = m_forwStep;
    m_values.backSpeed = m_backSpeed;
    m_values.forwSpeed = m_forwSpeed;
    m_values.stopStep = m_stopStep;
    m_values.pedalFunc[1] = CodeOf(m_row[0]);
    // With two pedals the middle entry is not written and keeps its stored code; entries 0 and 4
    // are not written in either case.
    if (m_pedals == 3)
        m_values.pedalFunc[2] = CodeOf(m_row[1]);
    m_values.pedalFunc[3] = CodeOf(m_row[2]);
    EndDialog(IDOK);
}
