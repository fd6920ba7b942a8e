/*
 * Runs a page's work unattended, in the window's own thread. PrepareFinish arms a timer, OnTimer
 * answers it by calling the derived class's DoSteps, and ShowProgress dispatches waiting messages
 * in between so that the page can paint. InitSteps has to come before SetStepFont, because it
 * makes the fonts used there. m_bRunning is set for as long as DoSteps runs, which is what holds
 * off a cancel.
 */
#include "StepPage.h"

#include "Gdi.h"
#include "WizardPage.h"

#include <algorithm>
#include <chrono>
#include <thread>

BEGIN_MESSAGE_MAP(CStepPage, CPropertyPage)
ON_WM_TIMER()
END_MESSAGE_MAP()

CStepPage::CStepPage(UINT templateId) : CPropertyPage(templateId) {}

namespace {
// The steps start this long after the page is shown: the desktop shows the wizard first.
constexpr UINT kStartDelay = 100;
constexpr UINT_PTR kStartTimer = 1;
} // namespace

void CStepPage::ShowProgress(DWORD ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessage has already taken the quit message off the queue, so it is posted again
            // for the outer message loop to end on.
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
        // With ms 0 the queue is emptied once without sleeping; with 25 each pass sleeps at least
        // 10 ms, so about three passes run.
        if (ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(10, ms)));
    } while (std::chrono::steady_clock::now() < end);
}

void CStepPage::OnTimer(UINT_PTR) {
    ::KillTimer(m_hWnd, kStartTimer);
    if (m_bStarted)
        return;
    // Set before any message is dispatched: ShowProgress and DoSteps may pump the queue, and a
    // second timer message arriving there must not start the steps again.
    m_bStarted = TRUE;
    m_bRunning = TRUE;
    ::UpdateWindow(m_hWnd);
    ShowProgress(0);
    const BOOL ok = DoSteps();
    m_bRunning = FALSE;
    if (!ok)
        if (CPropertySheet* sheet = GetSheet())
            sheet->EndDialog(IDCANCEL);
}

CStepPage::~CStepPage() {
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(m_hNormalFont), static_cast<HGDIOBJ>(m_hBoldFont),
                      static_cast<HGDIOBJ>(m_hCheck)})
        if (o)
            ::DeleteObject(o);
}

void CStepPage::InitSteps(UINT checkBitmap, std::initializer_list<int> marks) {
    m_hNormalFont = CopyPageFont(m_hWnd, FW_NORMAL);
    m_hBoldFont = CopyPageFont(m_hWnd, FW_BOLD);
    // One bitmap serves all the marks, so it is kept until the destructor deletes it.
    m_hCheck = static_cast<HBITMAP>(::LoadImage(nullptr, MAKEINTRESOURCE(checkBitmap), IMAGE_BITMAP, 0, 0,
                                                LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    for (int id : marks) {
        HWND mark = ::GetDlgItem(m_hWnd, id);
        ::ShowWindow(mark, SW_HIDE);
        ::SendMessage(mark, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hCheck));
    }
}

void CStepPage::SetStepFont(int labelId, BOOL bold) {
    ::SendMessage(::GetDlgItem(m_hWnd, labelId), WM_SETFONT,
                  reinterpret_cast<WPARAM>(bold ? m_hBoldFont : m_hNormalFont), TRUE);
    ::UpdateWindow(m_hWnd);
    ShowProgress(0);
}

void CStepPage::PrepareFinish(UINT finishText) {
    SetWizButtons(*this, 0);
    if (CPropertySheet* sheet = GetSheet()) {
        CString finish;
        finish.LoadString(finishText);
        ::SetDlgItemText(sheet->m_hWnd, IDCANCEL, finish);
        ::EnableWindow(::GetDlgItem(sheet->m_hWnd, IDCANCEL), FALSE);
    }
    ::SetTimer(m_hWnd, kStartTimer, kStartDelay, nullptr);
}

void CStepPage::EnableFinish() {
    if (CPropertySheet* sheet = GetSheet()) {
        HWND finish = ::GetDlgItem(sheet->m_hWnd, IDCANCEL);
        ::EnableWindow(finish, TRUE);
        ::SendMessage(m_hWnd, DM_SETDEFID, IDCANCEL, 0);
        ::SetFocus(finish);
    }
}
