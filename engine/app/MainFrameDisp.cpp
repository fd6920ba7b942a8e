// What the main view's display asks of the main frame: the menu that follows the markers
// panel, the thin frame's window and the active profile's name for the Options tip.

#include "MainFrame.h"

#include "BookFrame.h"
#include "MainApp.h"
#include "ThinView.h"

#if CORVANE_HAVE_VIEW
void CMainFrame::OnMarkPanel(BOOL shown) {
    SetFrameMenu(!shown);
}

HWND CMainFrame::GetThinFrame() {
    if (m_thinWnd && !::IsWindow(m_thinWnd))
        m_thinWnd = nullptr;
    return m_thinWnd;
}

void CMainFrame::ToggleThinView() {
    if (HWND strip = GetThinFrame()) {
        // back to the full window: the strip goes without closing the program
        if (auto* thin = dynamic_cast<CThinFrame*>(CWnd::FromHandlePermanent(strip)))
            thin->m_closeMain = FALSE;
        ::DestroyWindow(strip);
        m_thinWnd = nullptr;
        ShowWindow(SW_SHOW);
        SetForegroundWindow();
        ViewUpdate();
        return;
    }
    auto* thin = new CThinFrame;
    if (!thin->CreateThin(this, GetMainView())) {
        delete thin;
        return;
    }
    m_thinWnd = thin->m_hWnd;
    ShowWindow(SW_HIDE);
    ViewUpdate();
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

void CMainFrame::AddAccelTexts(HMENU menu) {
    CMenu m;
    if (!menu || !m.Attach(menu))
        return;
    AddAccelTexts(m);
    m.Detach();
}

CString CMainFrame::GetProfileTipName() {
    CAppOptProf& opt = theApp.Options();
    if (opt.GetActiveProf() < 0)
        return CString();
    const CString name = opt.GetActiveProfName();
    return name.IsEmpty() ? CString("???") : name;
}
#endif
