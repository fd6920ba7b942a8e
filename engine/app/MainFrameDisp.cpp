// What the main view's display asks of the main frame: the menu that follows the markers
// panel, the thin frame's window and the active profile's name for the Options tip.

#include "MainFrame.h"

#include "MainApp.h"

#if CORVANE_HAVE_VIEW
void CMainFrame::OnMarkPanel(BOOL shown) {
    SetFrameMenu(!shown);
}

HWND CMainFrame::GetThinFrame() {
    return nullptr;
}

CString CMainFrame::GetProfileTipName() {
    CAppOptProf& opt = theApp.Options();
    if (opt.GetActiveProf() < 0)
        return CString();
    const CString name = opt.GetActiveProfName();
    return name.IsEmpty() ? CString("???") : name;
}
#endif
