#pragma once
// "Pedal Functions": the function of each pedal of the foot control and the step sizes and
// wind speeds those functions use. It works on the Foot Control page's values and gives them
// back on OK.

#include "CString.h"
#include "Dialog.h"

struct PedalFuncValues {
    double backStep = 3;   // FCBackStep, seconds
    double forwStep = 3;   // FCForwStep, seconds
    double backSpeed = 2;  // FCBackSpeed, times normal speed
    double forwSpeed = 2;  // FCForwSpeed
    double stopStep = 1;   // FCStopStep, seconds
    int pedalFunc[5] = {}; // FCPedalFunc: entries 1, 2, 3 the left, middle and right pedal
};

class CPedalFuncDlg : public CDialog {
public:
    CPedalFuncDlg(CWnd* parent, const CString& edition, int pedalCount, PedalFuncValues& values);

    // The template of an edition: five functions (no "Play / Step back") in four editions.
    static UINT TemplateOf(const CString& edition);
    // The function codes of the rows of a template.
    static const int* RowCodes(UINT templateId, int& rows);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

protected:
    afx_msg void OnRadio(UINT id);
    afx_msg void OnSpin(UINT id, NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    int RowOf(int code) const;
    int CodeOf(int row) const;
    void Enable();
    double* ValueOf(int spinId);

    PedalFuncValues& m_values;
    int m_pedals;
    int m_row[3] = {-1, -1, -1};
    double m_backStep, m_forwStep, m_backSpeed, m_forwSpeed, m_stopStep;
};
