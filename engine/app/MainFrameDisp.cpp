// What the main view's display asks of the main frame: the menu that follows the markers
// panel, the thin frame's window and the active profile's name for the Options tip.

#include "MainFrame.h"

#include "BookFrame.h"
#include "MainApp.h"

#if CORVANE_HAVE_VIEW
void CMainFrame::OnMarkPanel(BOOL shown) {
    SetFrameMenu(!shown);
}

HWND CMainFrame::GetThinFrame() {
    return nullptr;
}

BOOL CMainFrame::ShowBookWnd(BOOL show) {
    if (!show) {
        if (m_bookFrame && ::IsWindow(m_bookFrame->m_hWnd))
            m_bookFrame->DestroyWindow();
        m_bookFrame = nullptr;
        return TRUE;
    }
    if (m_bookFrame && ::IsWindow(m_bookFrame->m_hWnd)) {
        m_bookFrame->ShowWindow(SW_SHOW);
        return TRUE;
    }
    auto* frame = new CBookFrame(this);
    if (!frame->CreateFrame()) {
        delete frame;
        m_bookFrame = nullptr;
        return FALSE;
    }
    m_bookFrame = frame;
    return TRUE;
}

CString CMainFrame::GetProfileTipName() {
    CAppOptProf& opt = theApp.Options();
    if (opt.GetActiveProf() < 0)
        return CString();
    const CString name = opt.GetActiveProfName();
    return name.IsEmpty() ? CString("???") : name;
}
#endif
