#pragma once
// Dialog data exchange: DDX_ moves a value between a control and a member, DDV_ checks it.
// A failed check tells the user, puts the focus on the control and ends the exchange
// (UpdateData gives FALSE).

#include "CString.h"
#include "WinUser.h"

class CWnd;

namespace dict::ui {
struct DataExchangeFailure {};
} // namespace dict::ui

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_idLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Puts the focus on the last control and ends the exchange.
    [[noreturn]] void Fail();
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, BYTE& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the group that starts at id (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
// Attaches the object to the control (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* dx, long value, long minVal, long maxVal);
inline void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD minVal, DWORD maxVal) { DDV_MinMaxUInt(dx, value, minVal, maxVal); }
void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double minVal, double maxVal);
void DDV_MinMaxFloat(CDataExchange* dx, const float& value, float minVal, float maxVal);

// String ids of the exchange's messages to the user; %1 and %2 stand for the bounds.
constexpr UINT IDS_DDX_PARSE_INT = 61712;
constexpr UINT IDS_DDX_PARSE_REAL = 61713;
constexpr UINT IDS_DDX_RANGE_INT = 61714;
constexpr UINT IDS_DDX_RANGE_REAL = 61715;
constexpr UINT IDS_DDX_MAX_CHARS = 61716;
constexpr UINT IDS_DDX_PARSE_UINT = 61719;

// The message text with %1 and %2 replaced by the arguments.
CString FormatDdxMessage(UINT id, const CString& arg1, const CString& arg2 = CString());
