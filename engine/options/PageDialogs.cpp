#include "PageDialogs.h"

#include "WinApp.h"
#include "optionsres.h"

// Until these windows exist every button that opens one says so and changes nothing.
namespace {
BOOL NotAvailable() {
    AfxMessageBox(IDS_OPT_NOT_AVAILABLE, MB_ICONINFORMATION);
    return FALSE;
}
} // namespace

BOOL RunPedalFuncDlg(CWnd*, const CString&, int, double&, double&, double&, double&, double&, int[5]) {
    return NotAvailable();
}
BOOL RunAdvPlayDlg(CWnd*, CWDevSet&) { return NotAvailable(); }
BOOL RunAPausePlayDlg(CWnd*, double&, double&, double&) { return NotAvailable(); }
BOOL RunAudioWizard(CWnd*, CWSchem&, CAppOptProf&) { return NotAvailable(); }
BOOL RunSndActWizard(CWnd*, double&, CWDevSet&, CWSchem&, CWDevSet&, const CString&, const SndActWizParams&) {
    return NotAvailable();
}
BOOL RunFootCtrlWizard(CWnd*, const std::vector<FootFound>&, int&, CString&, int&, int[5]) { return NotAvailable(); }
