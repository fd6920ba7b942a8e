#pragma once
// The Foot Control Wizard: the user chooses a foot control, connects it, and presses and
// releases its pedals one by one while the device learns the code of each; the learned map is
// checked and, on Finish, the device, its pedal count and the map go back to the caller (the
// Foot Control page). The connection stays open in the program's pedal map.

#include "DlgHelpers.h"
#include "FootMap.h"
#include "foundation/GradCaption.h"

#include "Dialog.h"
#include "PropSheet.h"

#include <vector>

class CFCWizSheet;

// The Foot Control page's values the wizard reads and, on Finish, writes.
struct FCWizValues {
    std::vector<FootFound> devices; // the foot controls present
    int devId = 0;
    CString devName;
    int pedals = 3;
    int pedalMap[5] = {};
};

class CFCWizStartPage : public CPropertyPage {
public:
    CFCWizStartPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
};

class CFCWizDevPage : public CPropertyPage {
public:
    CFCWizDevPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
};

class CFCWizActPage : public CPropertyPage {
public:
    CFCWizActPage();
    ~CFCWizActPage() override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;
    BOOL IsCapturing() const { return m_capturing; }
    const CString& GetPromptText() const { return m_prompt.GetCaptionText(); }

protected:
    afx_msg void OnStart();
    afx_msg LRESULT OnPedal(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void StopCapture(BOOL withResult);
    void Prompt(UINT text, UINT pedal);
    void ShowPedal(int control, HBITMAP image);
    void Layout();

    BOOL m_capturing = FALSE;
    int m_pedals = 3;
    HBITMAP m_bmp[9] = {}; // idle, pressed, released of the left, middle and right pedal
    RECT m_rect[3] = {};   // the pedal pictures as the dialog lays them out
    CGradCaption m_prompt; // what the user is to do with which pedal
};

class CFCWizEndPage : public CPropertyPage {
public:
    CFCWizEndPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;
};

class CFCWizSheet : public CPropertySheet {
public:
    CFCWizSheet(CWnd* parent, FCWizValues& values, CFootMap& map);
    ~CFCWizSheet() override;
    void SetHeaderBitmap(HWND control);

    FCWizValues& m_values;
    CFootMap& m_map;
    int m_handle = 0;
    BOOL m_success = FALSE;

private:
    CFCWizStartPage m_start;
    CFCWizDevPage m_dev;
    CFCWizActPage m_act;
    CFCWizEndPage m_end;
    dict::options::WizardHeader m_header;
};

// The outcome of one capture: the learned map is valid (0), incomplete (1) or has a code twice (2).
class CFCWizResDlg : public CDialog {
public:
    CFCWizResDlg(int result, CWnd* parent);
    BOOL OnInitDialog() override;

private:
    int m_result;
};
