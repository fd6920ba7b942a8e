#pragma once
// The Sound Activation Wizard: an explanation, the recording page that finds the recording
// trigger level, and the outcome. The options' Sound Activation page and the automation engine
// run it; both take the level when the wizard ends with Finish and the level is not 0.

#include "DlgHelpers.h"
#include "StandWizRecPage.h"

#include "PropSheet.h"

class CStandWizStartPage : public CPropertyPage {
public:
    CStandWizStartPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
};

class CStandWizEndPage : public CPropertyPage {
public:
    CStandWizEndPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
};

// What the callers hand the wizard before it runs.
struct StandWizParams {
    double* result = nullptr;
    CWDevSet play;
    CWSchem scheme;
    CWDevSet rec;
    CString folder;
    StandParams analysis;
};

class CStandWizSheet : public CPropertySheet {
public:
    explicit CStandWizSheet(CWnd* parent = nullptr);
    ~CStandWizSheet() override;

    void SetParams(const StandWizParams& params);
    // Puts the large-font header picture into a page's header control.
    void SetHeaderBitmap(HWND control);
    const CString& GetTempFolder() const { return m_folder; }
    CStandWizRecPage& RecPage() { return m_rec; }

    double* m_pResult = nullptr;
    double m_min = 0.0;
    double m_max = 0.0;
    int m_success = 0;

private:
    CStandWizStartPage m_start;
    CStandWizRecPage m_rec;
    CStandWizEndPage m_end;
    CString m_folder;
    dict::options::WizardHeader m_header;
};

// The search's outcome: success (dialog with the advice to listen) or failure.
class CStandWizResDlg : public CDialog {
public:
    CStandWizResDlg(int success, CWnd* parent);
    BOOL OnInitDialog() override;

private:
    int m_success;
};

namespace dict::options {
// Runs the wizard modally over the owner; the button that ended it and the level found.
int RunStandWizard(HWND owner, const StandWizParams& params, double* level);
} // namespace dict::options
